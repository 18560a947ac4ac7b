#include "update/installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/child_process.h"
#include "base/diag.h"
#include "base/rename_no_replace.h"
#include "base/replace_file.h"
#include "base/unique_fd.h"
#include "update/client.h"
#include "update/download.h"

namespace pivra::installer {

namespace fs = std::filesystem;
using update::UpdateError;

namespace {

// The machine an ELF program is for (its header's e_machine); none for
// another kind of file (a script) or one that cannot be read.
std::optional<std::uint16_t> elf_machine(const fs::path& program) {
  base::UniqueFd fd(::open(program.c_str(), O_RDONLY | O_CLOEXEC));
  unsigned char header[20];
  if (!fd || ::pread(fd.get(), header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return std::nullopt;
  if (std::memcmp(header, "\x7f" "ELF", 4) != 0) return std::nullopt;
  // EI_DATA: 1 little-endian, 2 big-endian.
  if (header[5] == 1) return static_cast<std::uint16_t>(header[18] | header[19] << 8);
  if (header[5] == 2) return static_cast<std::uint16_t>(header[18] << 8 | header[19]);
  return std::nullopt;
}

std::unexpected<UpdateError> invalid(std::string text) {
  return update::fail(UpdateError::Kind::invalid_bundle, std::move(text));
}

std::unexpected<UpdateError> io_error(const fs::path& path, std::string_view what) {
  return update::fail(UpdateError::Kind::io, fmt::format("{} {}: {}", what, path.string(), std::strerror(errno)));
}

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// The steps of an entry's name; none when it is absolute or steps up.
std::optional<std::vector<std::string>> safe_steps(std::string_view name) {
  if (name.empty() || name.front() == '/') return std::nullopt;
  std::vector<std::string> steps;
  for (;;) {
    const auto slash = name.find('/');
    const std::string_view step = name.substr(0, slash);
    if (step == "..") return std::nullopt;
    if (!step.empty() && step != ".") steps.emplace_back(step);
    if (slash == std::string_view::npos) break;
    name.remove_prefix(slash + 1);
  }
  if (steps.empty()) return std::nullopt;
  return steps;
}

// Creates each missing folder of `steps` below `root`; an existing step
// must be a real folder, never a link.
Result<fs::path> make_folders(const fs::path& root, const std::vector<std::string>& steps, std::size_t count) {
  fs::path at = root;
  for (std::size_t i = 0; i < count; ++i) {
    at /= steps[i];
    struct stat st{};
    if (::lstat(at.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return invalid(fmt::format("zip: {} is not a folder", at.string()));
      continue;
    }
    if (::mkdir(at.c_str(), 0755) != 0 && errno != EEXIST) return io_error(at, "mkdir");
  }
  return at;
}

std::string joined(const std::vector<std::string>& steps) {
  std::string out;
  for (const std::string& step : steps) out += (out.empty() ? "" : "/") + step;
  return out;
}

// Where `target`, read in the folder `at` (steps below the root), leads when
// the kernel follows it through the folder's other links. An error when it
// climbs above the first `floor` steps, starts at "/", or passes 40 links
// (a loop).
std::expected<std::vector<std::string>, std::string_view> follow(const FolderLinks& links, std::vector<std::string> at,
                                                                 std::string_view target, std::size_t floor, int& hops) {
  if (target.empty() || target.front() == '/') return std::unexpected("leaves the release");
  while (!target.empty()) {
    const auto slash = target.find('/');
    const std::string_view step = target.substr(0, slash);
    target = slash == std::string_view::npos ? std::string_view() : target.substr(slash + 1);
    if (step.empty() || step == ".") continue;
    if (step == "..") {
      // Even a step up and back down names the release's own folder by a
      // name it will not keep once moved into place.
      if (at.size() <= floor) return std::unexpected("leaves the release");
      at.pop_back();
      continue;
    }
    at.emplace_back(step);
    const auto link = links.find(joined(at));
    if (link == links.end()) continue;
    if (++hops > 40) return std::unexpected("loops");
    at.pop_back();
    auto led = follow(links, std::move(at), link->second, floor, hops);
    if (!led) return led;
    at = std::move(*led);
  }
  return at;
}

// Writes entry `index`, which states `stated` bytes: one that holds more is
// refused at the first byte past them, one that holds fewer at its end.
Result<void> write_entry(zip_t* z, zip_uint64_t index, std::string_view name, std::uint64_t stated,
                         const fs::path& path, mode_t mode) {
  std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(z, index, 0));
  if (!in) return invalid(fmt::format("zip: {}", zip_strerror(z)));
  base::UniqueFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!out) return io_error(path, "create");
  std::vector<char> buffer(65536);
  std::uint64_t total = 0;
  for (;;) {
    // One byte past what is left, to see whether the entry holds more.
    const std::uint64_t left = stated - total;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left + 1));
    const zip_int64_t n = zip_fread(in.get(), buffer.data(), want);
    if (n < 0) return invalid(fmt::format("zip: {}", zip_file_strerror(in.get())));
    if (n == 0) break;
    if (static_cast<std::uint64_t>(n) > left)
      return invalid(fmt::format("zip: {} holds more than the {} bytes it states", name, stated));
    total += static_cast<std::uint64_t>(n);
    for (zip_int64_t written = 0; written < n;) {
      const ssize_t w = ::write(out.get(), buffer.data() + written, static_cast<std::size_t>(n - written));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return io_error(path, "write");
      written += w;
    }
  }
  if (total != stated) return invalid(fmt::format("zip: {} holds {} of the {} bytes it states", name, total, stated));
  // The mode asked for, whatever the umask took away of the execute bits.
  if (::fchmod(out.get(), mode) != 0) return io_error(path, "chmod");
  return {};
}

// What the archive's entries state they unpack to, checked against the
// signed archive size and the free space of `into`'s file system before
// anything is written.
Result<std::vector<std::uint64_t>> stated_sizes(zip_t* z, const fs::path& into, std::uint64_t signed_archive_size) {
  const zip_int64_t count = zip_get_num_entries(z, 0);
  std::vector<std::uint64_t> sizes;
  std::uint64_t whole = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
      return invalid(fmt::format("zip: entry {} states no size", i));
    if (st.size > std::numeric_limits<std::uint64_t>::max() - whole) return invalid("zip: its entries state more than any disk holds");
    whole += st.size;
    sizes.push_back(st.size);
  }
  if (signed_archive_size > 0 && whole / kMaxUnpackedPerArchiveByte > signed_archive_size)
    return invalid(fmt::format("zip: it states {} bytes unpacked from {} signed, more than {} times as many as a "
                               "release holds",
                               whole, signed_archive_size, kMaxUnpackedPerArchiveByte));
  struct statvfs room{};
  if (::statvfs(into.c_str(), &room) == 0) {
    const std::uint64_t free_bytes = static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize;
    if (whole + kUnpackReserveBytes > free_bytes)
      return update::fail(UpdateError::Kind::io,
                          fmt::format("the release takes {} bytes unpacked, and {} has {} free", whole, into.string(),
                                      free_bytes));
  }
  return sizes;
}

bool product_id(std::string_view id) {
  const std::string lower = base::ascii_lower(id);
  for (std::string_view word : {"tellwin", "vantrel", "cobrune", "pivra"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

std::mutex g_started_mutex;
std::set<std::string> g_started;  // versions whose helper runs

}  // namespace

std::string_view helper_script() {
  return R"(#!/bin/bash
# Update helper (written by the application): once the application has quit,
# its own executable swaps in the new release, starts it and keeps the old
# one (each step recorded in the state file beside this script).
# Arguments: the process to wait for, the program that runs the swap, the state file.
PID=$1
FINISH=$2
STATE=$3
exec "$FINISH" --finish-update "$STATE" "$PID" </dev/null >/dev/null 2>&1
)";
}

Installation Installation::running() {
  const fs::path executable = update::running_executable();
  return {executable, ::getpid(), download::updates_dir(), version::current(), executable};
}

std::optional<fs::path> current_bundle_path(const fs::path& executable) {
  auto place = install_place(executable);
  if (!place) return std::nullopt;
  return place->release;
}

Result<void> check_bundle(const fs::path& release) {
  // What the helper moves into place and the program's start reads: a link
  // there would be followed from wherever it lands.
  for (const fs::path& own : {release, release / version::kReleaseFile, release / "bin",
                              release / version::kReleaseExecutable}) {
    struct stat st{};
    if (::lstat(own.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return invalid(fmt::format("{} is a link", own.lexically_relative(release.parent_path()).string()));
  }
  std::error_code ec;
  if (!fs::exists(release / version::kReleaseFile, ec)) return invalid(fmt::format("no {}", version::kReleaseFile));
  auto info = version::read_release_info(release);
  if (!info || base::trim_space(info->id).empty()) return invalid("the release id cannot be read");
  if (!product_id(info->id)) return invalid(fmt::format("not a release id of this product: {}", info->id));
  if (::access((release / version::kReleaseExecutable).c_str(), X_OK) != 0)
    return invalid(fmt::format("no {}", version::kReleaseExecutable));
  // The manifest's architecture is not signed: the program itself says
  // which machine it is for.
  static const auto own = elf_machine("/proc/self/exe");
  if (const auto theirs = elf_machine(release / version::kReleaseExecutable); theirs && own && *theirs != *own)
    return update::fail(UpdateError::Kind::architecture_mismatch,
                        fmt::format("{} is for ELF machine {}, this one is {}", version::kReleaseExecutable, *theirs, *own));
  return {};
}

std::optional<LeavingLink> link_leaving(const FolderLinks& links, std::size_t floor) {
  for (const auto& [path, target] : links) {
    std::vector<std::string> folder;
    for (std::string_view rest = path; !rest.empty();) {
      const auto slash = rest.find('/');
      folder.emplace_back(rest.substr(0, slash));
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    folder.pop_back();
    int hops = 0;
    if (auto led = follow(links, std::move(folder), target, floor, hops); !led) return LeavingLink{path, led.error()};
  }
  return std::nullopt;
}

Result<void> extract(const fs::path& archive, const fs::path& into, const StepHook& hook,
                     std::uint64_t signed_archive_size) {
  int error = 0;
  std::unique_ptr<zip_t, ZipCloser> z(zip_open(archive.c_str(), ZIP_RDONLY, &error));
  if (!z) {
    zip_error_t e;
    zip_error_init_with_code(&e, error);
    std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    return invalid(fmt::format("zip: {}", text));
  }
  std::error_code ec;
  fs::remove_all(into, ec);
  fs::create_directories(into, ec);
  if (ec) return update::fail(UpdateError::Kind::io, fmt::format("{}: {}", into.string(), ec.message()));
  auto sizes = stated_sizes(z.get(), into, signed_archive_size);
  if (!sizes) return std::unexpected(sizes.error());

  struct Link {
    fs::path path;
    std::string target;
  };
  std::vector<Link> links;  // made last, so nothing is written through one
  FolderLinks by_path;
  const zip_int64_t count = zip_get_num_entries(z.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(z.get(), index, ZIP_FL_ENC_GUESS);
    if (!raw) return invalid(fmt::format("zip: {}", zip_strerror(z.get())));
    const std::string_view name = raw;
    auto steps = safe_steps(name);
    if (!steps) return invalid(fmt::format("zip: refused entry {}", name));
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    mode_t mode = 0;
    if (zip_file_get_external_attributes(z.get(), index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX)
      mode = static_cast<mode_t>(attributes >> 16);
    const bool folder = name.back() == '/' || S_ISDIR(mode);
    if (S_ISLNK(mode) && !folder && steps->size() == 1)
      return invalid(fmt::format("zip: the release folder {} is a link", name));
    auto parent = make_folders(into, *steps, folder ? steps->size() : steps->size() - 1);
    if (!parent) return std::unexpected(parent.error());
    if (folder) continue;
    const fs::path path = *parent / steps->back();
    if (S_ISLNK(mode)) {
      std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(z.get(), index, 0));
      if (!in) return invalid(fmt::format("zip: {}", zip_strerror(z.get())));
      std::string target(4096, '\0');
      const zip_int64_t n = zip_fread(in.get(), target.data(), target.size());
      if (n <= 0) return invalid(fmt::format("zip: unreadable link {}", name));
      target.resize(static_cast<std::size_t>(n));
      by_path.emplace(joined(*steps), target);
      links.push_back({path, std::move(target)});
      continue;
    }
    const mode_t permissions = mode ? (mode & 0777) : 0644;
    if (auto ok = write_entry(z.get(), index, name, (*sizes)[index], path, permissions); !ok) return ok;
    if (hook) hook("unpack file");
  }
  // Each link followed through the others, as whoever opens a path of the
  // release will follow them: one that leads through another out of its
  // release folder is refused as one that points there itself.
  if (auto leaving = link_leaving(by_path, 1))
    return invalid(fmt::format("zip: link {} {}", leaving->path, leaving->why));
  for (const Link& link : links) {
    if (::symlink(link.target.c_str(), link.path.c_str()) != 0) return io_error(link.path, "symlink");
  }
  return {};
}

std::string utc_timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (now == static_cast<std::time_t>(-1) || !::gmtime_r(&now, &tm)) return {};
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm) == 0) return {};
  return text;
}

namespace {

// The release folder that the archive unpacked into `unpacked` holds: the
// first entry of its top level that is a folder with a descriptor.
Result<fs::path> unpacked_release(const fs::path& unpacked) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(unpacked, ec)) {
    std::error_code entry_ec;
    if (entry.symlink_status(entry_ec).type() == fs::file_type::directory &&
        fs::is_regular_file(fs::symlink_status(entry.path() / version::kReleaseFile, entry_ec)))
      return entry.path();
  }
  if (ec) return update::fail(UpdateError::Kind::io, fmt::format("{}: {}", unpacked.string(), ec.message()));
  return invalid("the zip holds no release folder");
}

}  // namespace

Result<void> install(const update::UpdateManifest& m, const fs::path& archive, const Installation& at,
                     const StepHook& hook) {
  if (update::package_managed(at.executable)) return update::fail(UpdateError::Kind::package_managed);
  auto place = install_place(at.executable);
  if (!place) return update::fail(UpdateError::Kind::not_app_bundle);
  if (auto ok = update::require_usable_version(m.version); !ok) return ok;
  if (m.artifact.architecture != update::machine_architecture())
    return update::fail(UpdateError::Kind::architecture_mismatch, m.artifact.architecture);
  {
    std::lock_guard lock(g_started_mutex);
    if (g_started.contains(m.version)) return invalid(fmt::format("release {} is already being installed", m.version));
  }
  const fs::path staging = at.updates / m.version;
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) return update::fail(UpdateError::Kind::io, fmt::format("{}: {}", staging.string(), ec.message()));
  auto lock = InstallLock::take(staging, false);
  if (!lock && lock.error() == std::errc::operation_would_block)
    return invalid(fmt::format("release {} is already being installed", m.version));
  if (!lock)
    return update::fail(UpdateError::Kind::io, fmt::format("{}: {}", lock_file(staging).string(), lock.error().message()));

  // Into the place's releases folder, on the file system of the release in
  // use, where the new release stays: the switch is one link's rename.
  const fs::path root = place->root, releases = root / kReleasesFolder;
  fs::path previous = root;
  if (place->linked) {
    auto in_use = release_in_use(root);
    if (!in_use) return invalid(fmt::format("{} is not a link into {}", (root / kCurrentLink).string(), releases.string()));
    previous = *in_use;
  }
  const std::string name = fmt::format("{}+{}", m.version, m.build);
  UpdateState state;
  state.previous_version = at.current.version.text();
  state.previous_build = at.current.build;
  state.target_version = m.version;
  state.target_build = m.build;
  state.attempted_at = utc_timestamp();
  state.status = "unpacking";
  state.release = root.string();
  state.staged = (releases / name).string();
  state.unpacked = (releases / fmt::format(".{}.unpack", name)).string();
  state.swap = "link";
  state.previous = previous.string();
  if (fs::path(state.staged) == previous) return invalid(fmt::format("release {} is the one in use", name));
  const fs::path file = state_file(staging);
  const auto step = [&](std::string_view what) {
    diag::log(fmt::format("update: {} install: {}", m.version, what));
    if (hook) hook(what);
  };
  if (auto ok = write_state(file, state); !ok) return ok;
  step("state unpacking");

  // Any failure from here leaves nothing of the new release in the place.
  const auto abandon = [&](UpdateError error) -> Result<void> {
    (void)discard_new_release(state);
    state.status = "abandoned";
    state.detail = error.message();
    (void)write_state(file, state);
    return std::unexpected(std::move(error));
  };
  // What an earlier attempt left there goes first.
  if (auto ok = discard_new_release(state); !ok) return abandon(ok.error());
  fs::create_directory(releases, ec);
  if (ec) return abandon({UpdateError::Kind::io, fmt::format("{}: {}", releases.string(), ec.message())});
  if (auto ok = extract(archive, state.unpacked, hook, m.artifact.size); !ok) return abandon(ok.error());
  step("unpacked");
  auto found = unpacked_release(state.unpacked);
  if (!found) return abandon(found.error());
  if (auto ok = check_bundle(*found); !ok) return abandon(ok.error());
  if (auto moved = base::rename_no_replace(*found, state.staged); !moved)
    return abandon({UpdateError::Kind::io, moved.error().message()});
  fs::remove_all(state.unpacked, ec);
  // Started once where it will run.
  if (auto ok = check_starts(state.staged); !ok) return abandon(ok.error());
  step("checked");
  // Every file of it on the disk before the swap can be recorded.
  if (base::UniqueFd fd(::open(state.staged.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); fd) (void)::syncfs(fd.get());
  step("staged");
  state.status = "pending";
  if (auto ok = write_state(file, state); !ok) return abandon(ok.error());
  step("state pending");

  const fs::path script = staging / fmt::format("install-helper-{}.sh", m.version);
  base::ReplaceOptions executable;
  executable.new_file_mode = 0755;
  executable.keep_mode = false;
  if (auto ok = base::replace_file(script, helper_script(), executable); !ok)
    return abandon(UpdateError{UpdateError::Kind::io, ok.error().message()});
  // setsid forks the helper into a session of its own and returns at once:
  // the helper outlives this process and no terminal hang-up reaches it.
  base::SpawnOptions quiet;  // every stream on the null device
  auto started = base::run_to_end({"setsid", "-f", "/bin/bash", script.string(), std::to_string(at.pid),
                                   at.finisher.string(), file.string()},
                                  quiet, std::chrono::seconds(10));
  if (!started) return abandon({UpdateError::Kind::invalid_bundle, fmt::format("spawn helper: {}", started.error().message())});
  if (!started->status.success())
    return abandon({UpdateError::Kind::invalid_bundle, fmt::format("spawn helper: {}", started->status.text())});
  step("helper started");
  std::lock_guard started_lock(g_started_mutex);
  g_started.insert(m.version);
  return {};
}

}  // namespace pivra::installer
