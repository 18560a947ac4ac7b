// The slow half of an asset import: what the source is, whether it holds
// media, whether it fits, and its copy under a hidden part name in the
// project's assets folder. Listing it (AssetLibrary::add_staged) is quick and
// happens where the library is kept.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/byte_size.h"
#include "base/unique_fd.h"
#include "base/user_folders.h"
#include "base/utf8.h"
#include "i18n/manager.h"
#include "model/library/asset.h"
#include "model/library/asset_folder.h"

namespace pivra::asset {

namespace fs = std::filesystem;
using detail::extension_of;
using detail::prepare_assets_dir;
using detail::stem_of;

namespace {

constexpr base::PartFileKind kAssetPart{"cobrune-asset-", ".part"};
// How long a picture shows on the b-roll lane.
constexpr std::uint64_t kPictureMs = 2000;

using Refusal = std::unexpected<std::string>;

std::string shown_name(const fs::path& p) {
  const std::string name = p.filename().string();
  return name.empty() || !base::is_valid_utf8(name) ? "?" : name;
}

Refusal refuse(std::string_view id, const fs::path& source) {
  return Refusal(manager::t_with_name(id, shown_name(source)));
}

Refusal refuse_link(std::string_view id, const fs::path& source, const fs::path& target) {
  return Refusal(manager::translate(id, {{"name", shown_name(source)}, {"target", target.string()}}));
}

// Whether `path` is `folder` or lies under it (both canonical).
bool lies_in(const fs::path& path, const fs::path& folder) {
  const auto [end, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end();
}

// What a name stands for when it is not a regular file.
std::string_view not_a_file_message(mode_t mode) {
  if (S_ISDIR(mode)) return "error-asset-folder";
  if (S_ISFIFO(mode)) return "error-asset-fifo";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "error-asset-device";
  if (S_ISSOCK(mode)) return "error-asset-socket";
  return "error-asset-special";
}

std::string_view probe_failed_message(AssetKind kind) {
  switch (kind) {
    case AssetKind::video: return "error-asset-not-movie";
    case AssetKind::image: return "error-asset-not-picture";
    case AssetKind::audio: return "error-asset-not-sound";
  }
  return "error-asset-not-movie";
}

// A link may bring in a file of the user's, not one of the project's own
// files nor one outside the user's home (a system file, another user's). A
// link anywhere on the path counts (a linked folder as much as a linked
// file): the path is judged where it resolves to, whole.
std::expected<void, std::string> check_link(const fs::path& bundle, const fs::path& source) {
  std::error_code ec;
  const fs::path target = fs::canonical(source, ec);
  if (ec) return refuse("error-asset-missing", source);
  const fs::path named = fs::absolute(source, ec).lexically_normal();
  if (!ec && named == target) return {};
  if (const fs::path project = fs::weakly_canonical(bundle, ec); !ec && lies_in(target, project))
    return refuse_link("error-asset-link-into-project", source, target);
  const auto home = base::home_folder();
  const fs::path own = home ? fs::weakly_canonical(*home, ec) : fs::path();
  if (!home || ec || !lies_in(target, own)) return refuse_link("error-asset-link-outside", source, target);
  return {};
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Copies `length` bytes at `at` (both files' offsets); false with errno set.
bool copy_range(int from, int to, off_t at, off_t length) {
  off_t in = at, out = at;
  while (length > 0) {
    const ssize_t n = ::copy_file_range(from, &in, to, &out, static_cast<std::size_t>(length), 0);
    if (n > 0) {
      length -= n;
      continue;
    }
    if (n == 0) {  // the file shrank under the copy
      errno = ENODATA;
      return false;
    }
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return false;
    // No in-kernel copy between these files: through a buffer.
    char buffer[1 << 16];
    while (length > 0) {
      const ssize_t r = ::pread(from, buffer, static_cast<std::size_t>(std::min<off_t>(length, sizeof buffer)), in);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        if (r == 0) errno = ENODATA;
        return false;
      }
      for (ssize_t done = 0; done < r;) {
        const ssize_t w = ::pwrite(to, buffer + done, static_cast<std::size_t>(r - done), out);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return false;
        done += w;
        out += w;
      }
      in += r;
      length -= r;
    }
  }
  return true;
}

// The file's bytes, its holes left holes: only the ranges that hold data
// are copied, and the length set at the end.
bool copy_sparse(int from, int to, off_t size) {
  off_t at = 0;
  while (at < size) {
    off_t data = ::lseek(from, at, SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) break;  // only a hole is left
      if (errno != EINVAL) return false;
      data = at;  // a file system without holes: the rest as it is
    }
    off_t hole = ::lseek(from, data, SEEK_HOLE);
    if (hole < 0) hole = size;
    hole = std::min(hole, size);
    if (!copy_range(from, to, data, hole - data)) return false;
    at = hole;
  }
  return ::ftruncate(to, size) == 0;
}

// Writes `bytes` whole into the part file; false with errno set.
bool write_whole(int to, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(to, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::unexpected<std::string> copy_failed() {
  return std::unexpected(fmt::format("failed to copy asset: {}", std::generic_category().message(errno)));
}

}  // namespace

std::expected<StagedImport, std::string> stage_bytes(const fs::path& bundle, std::string_view bytes,
                                                     std::string_view extension, std::string_view name,
                                                     const MediaProbe& probe) {
  const auto kind = asset_kind_from_extension(extension);
  if (!kind) return std::unexpected(fmt::format("unsupported asset type: .{}", extension));
  auto dir = prepare_assets_dir(bundle);
  if (!dir) return std::unexpected(dir.error());
  base::remove_stale_parts(*dir, kAssetPart);
  StagedImport staged{base::PartFile(*dir, kAssetPart), *kind, std::string(extension), "clipboard",
                      std::string(name), std::nullopt};
  base::UniqueFd to(::open(staged.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!to) return copy_failed();
  if (!write_whole(to.get(), bytes) || ::fsync(to.get()) != 0) return copy_failed();
  if (::close(to.release()) != 0) return copy_failed();
  // Checked once written: the bytes have no name of their own to probe.
  if (probe) {
    if (auto probed = probe(staged.path(), *kind); !probed)
      return Refusal(manager::translate(probe_failed_message(*kind),
                                        {{"name", std::string(name)}, {"reason", std::move(probed.error())}}));
  }
  if (*kind == AssetKind::image) staged.duration_ms = kPictureMs;
  return staged;
}

std::expected<StagedImport, std::string> stage_import(const fs::path& bundle, const fs::path& source,
                                                      const MediaProbe& probe) {
  const std::string file_name = source.filename().string();
  const bool text = base::is_valid_utf8(file_name);
  const std::string_view ext = extension_of(file_name);
  const auto kind = asset_kind_from_extension(ext);
  if (!kind) return std::unexpected(fmt::format("unsupported asset type: .{}", ext));

  // What the name stands for, said as what it is.
  struct stat named {};
  if (::stat(source.c_str(), &named) != 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return refuse("error-asset-missing", source);
    return std::unexpected(fmt::format("{}: {}", shown_name(source), std::generic_category().message(errno)));
  }
  if (!S_ISREG(named.st_mode)) return refuse(not_a_file_message(named.st_mode), source);
  if (auto link = check_link(bundle, source); !link) return std::unexpected(std::move(link.error()));

  // Opened without waiting (a pipe swapped in since does not hang the
  // import) and held: what is copied is the file that was checked.
  base::UniqueFd from(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!from) return std::unexpected(fmt::format("{}: {}", shown_name(source), std::generic_category().message(errno)));
  struct stat opened {};
  if (::fstat(from.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || !same_file(named, opened))
    return refuse("error-asset-changed", source);

  // Nothing is copied of what does not decode.
  if (probe) {
    if (auto probed = probe(source, *kind); !probed)
      return Refusal(manager::translate(probe_failed_message(*kind),
                                        {{"name", shown_name(source)}, {"reason", std::move(probed.error())}}));
  }

  auto dir = prepare_assets_dir(bundle);
  if (!dir) return std::unexpected(dir.error());
  base::remove_stale_parts(*dir, kAssetPart);
  // The bytes the file really holds (a sparse file's holes take none).
  struct statvfs room {};
  const std::uint64_t needed = static_cast<std::uint64_t>(opened.st_blocks) * 512;
  if (::statvfs(dir->c_str(), &room) == 0) {
    const std::uint64_t free_bytes = static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize;
    if (needed > free_bytes)
      return Refusal(manager::translate("error-asset-no-space", {{"name", shown_name(source)},
                                                                 {"needed", base::format_bytes(needed)},
                                                                 {"free", base::format_bytes(free_bytes)}}));
  }

  StagedImport staged{base::PartFile(*dir, kAssetPart), *kind, std::string(ext),
                      text ? asset_file_stem(stem_of(file_name)) : "asset", text ? file_name : "Asset", std::nullopt};
  base::UniqueFd to(::open(staged.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!to) return copy_failed();
  if (!copy_sparse(from.get(), to.get(), opened.st_size) || ::fsync(to.get()) != 0) return copy_failed();
  struct stat after {};
  if (::fstat(from.get(), &after) != 0 || !same_file(opened, after)) return refuse("error-asset-changed", source);
  if (::close(to.release()) != 0) return copy_failed();
  if (*kind == AssetKind::image) staged.duration_ms = kPictureMs;
  return staged;
}

}  // namespace pivra::asset
