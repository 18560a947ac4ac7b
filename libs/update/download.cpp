#include "update/download.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/diag.h"
#include "base/unique_fd.h"
#include "update/sodium_init.h"

namespace pivra::download {

namespace fs = std::filesystem;
using update::UpdateError;

namespace {

std::unexpected<UpdateError> io_error(std::string_view what, const fs::path& path, int err) {
  return update::fail(UpdateError::Kind::io, fmt::format("{} {}: {}", what, path.string(), std::strerror(err)));
}

// The quoted form of a text: double quotes around it, a backslash before a
// quote or backslash inside, escapes for control characters.
std::string quoted_text(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
    else out += static_cast<char>(c);
  }
  return out + "\"";
}

// The last segment of an address's path; none when the address has no
// scheme and host, or the segment is empty or names a folder step.
std::optional<std::string> last_path_segment(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  std::string_view rest = url.substr(scheme_end + 3);
  rest = rest.substr(0, rest.find_first_of("?#"));
  const auto path_start = rest.find('/');
  if (path_start == 0 || path_start == std::string_view::npos) return std::nullopt;
  std::string_view segment = rest.substr(rest.rfind('/') + 1);
  if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
  return std::string(segment);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

fs::path updates_dir() {
  if (const char* dir = std::getenv("PIVRA_UPDATES_DIR")) return fs::path(dir);
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && fs::path(data).is_absolute())
    return fs::path(data) / "Vantrel" / "updates";
  if (const char* home = std::getenv("HOME"); home && *home)
    return fs::path(home) / ".local" / "share" / "Vantrel" / "updates";
  return fs::path(".") / "Vantrel" / "updates";
}

std::string archive_name(const update::UpdateManifest& m) {
  if (auto segment = last_path_segment(m.artifact.url)) return *segment;
  return quoted_text(m.app) + ".zip";
}

Result<fs::path> download(const update::UpdateManifest& m, const Progress& progress, const std::atomic<bool>& cancel,
                          const client::Connection& connection, const fs::path& updates) {
  if (auto ok = update::require_usable_version(m.version); !ok) return std::unexpected(ok.error());
  const fs::path folder = updates / m.version;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return update::fail(UpdateError::Kind::io, fmt::format("{}: {}", folder.string(), ec.message()));
  const std::string name = archive_name(m);
  const fs::path final_path = folder / name;
  const fs::path part_path = folder / (name + ".part");
  const std::uint64_t total = m.artifact.size;
  auto report = [&](std::uint64_t done) {
    if (progress) progress(done, total);
  };

  // Whatever lies at the final name is judged by the verification.
  if (fs::symlink_status(final_path, ec).type() != fs::file_type::not_found && !ec) {
    report(total);
    return final_path;
  }
  base::UniqueFd part(::open(part_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!part) return io_error("open", part_path, errno);
  // One writer per part file, in this process and in any other.
  if (::flock(part.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      return update::fail(UpdateError::Kind::io, fmt::format("another download is writing {}", part_path.string()));
    return io_error("lock", part_path, errno);
  }
  struct stat st{};
  if (::fstat(part.get(), &st) != 0) return io_error("stat", part_path, errno);
  std::uint64_t existing = static_cast<std::uint64_t>(st.st_size);
  auto finish = [&]() -> Result<fs::path> {
    if (::rename(part_path.c_str(), final_path.c_str()) != 0) return io_error("rename", part_path, errno);
    report(total);
    return final_path;
  };
  if (total != 0 && existing == total) return finish();
  // A part file longer than the archive can never be resumed: start over.
  if (total != 0 && existing > total) {
    if (::ftruncate(part.get(), 0) != 0) return io_error("truncate", part_path, errno);
    existing = 0;
  }

  http::Request request = client::https_get(connection, m.artifact.url);
  request.stall_limit = client::kStallLimit;
  if (existing > 0) request.headers.push_back({"Range", fmt::format("bytes={}-", existing)});
  std::uint64_t done = 0;
  std::optional<UpdateError> write_error;
  // More than the manifest announces is not the archive it signs: nothing
  // past its size is written, and the part file starts over next time.
  auto too_long = [&] {
    write_error = UpdateError{UpdateError::Kind::network,
                              fmt::format("the archive is longer than the {} bytes the release announces", total)};
    if (::ftruncate(part.get(), 0) != 0) diag::log(fmt::format("update: truncate {} failed", part_path.string()));
    return false;
  };
  http::BodySink sink;
  sink.head = [&](const http::Response& head) {
    if (existing > 0 && head.status == 206) {
      done = existing;
      if (::lseek(part.get(), 0, SEEK_END) < 0) return write_error = io_error("seek", part_path, errno).error(), false;
    } else {
      // The whole archive again (a 200 to the range, or no part file).
      done = 0;
      if (::ftruncate(part.get(), 0) != 0 || ::lseek(part.get(), 0, SEEK_SET) < 0)
        return write_error = io_error("truncate", part_path, errno).error(), false;
    }
    std::uint64_t length = 0;
    if (auto announced = head.header("content-length"); total != 0 && announced &&
        std::from_chars(announced->data(), announced->data() + announced->size(), length).ec == std::errc() &&
        length > total - done)
      return too_long();
    return !cancel.load(std::memory_order_relaxed);
  };
  sink.piece = [&](std::string_view piece) {
    if (cancel.load(std::memory_order_relaxed)) return false;
    if (total != 0 && piece.size() > total - done) return too_long();
    if (!write_all(part.get(), piece)) {
      write_error = io_error("write", part_path, errno ? errno : EIO).error();
      return false;
    }
    done += piece.size();
    report(done);
    return true;
  };
  sink.stop = [&] { return cancel.load(std::memory_order_relaxed); };
  auto sent = client::build_agent(connection, std::nullopt).stream(request, sink);
  if (write_error) return std::unexpected(*write_error);
  if (cancel.load(std::memory_order_relaxed)) return update::fail(UpdateError::Kind::cancelled);
  if (!sent) return std::unexpected(client::network_error(sent.error()));
  if (total != 0 && done != total)
    return update::fail(UpdateError::Kind::network, fmt::format("the download has the wrong size: {} != {}", done, total));
  return finish();
}

}  // namespace pivra::download

namespace pivra::verify {

namespace fs = std::filesystem;
using update::UpdateError;

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

Result<std::string> sha256_file(const fs::path& path) {
  (void)update::sodium_ready();
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return update::fail(UpdateError::Kind::io, fmt::format("{}: {}", path.string(), std::strerror(errno)));
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::string buffer(65536, '\0');
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return update::fail(UpdateError::Kind::io, fmt::format("{}: {}", path.string(), std::strerror(errno)));
    if (n == 0) break;
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                              static_cast<unsigned long long>(n));
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  return hex({reinterpret_cast<const char*>(digest), sizeof digest});
}

Result<void> verify_download(const fs::path& archive, const update::Artifact& artifact, std::string_view public_key) {
  std::error_code ec;
  const auto length = fs::file_size(archive, ec);
  if (ec) return update::fail(UpdateError::Kind::io, fmt::format("{}: {}", archive.string(), ec.message()));
  auto rejected = [&](UpdateError::Kind kind) {
    // A damaged archive would be found again by every later download.
    std::error_code ignored;
    fs::remove(archive, ignored);
    return update::fail(kind);
  };
  if (artifact.size != 0 && artifact.size != length) return rejected(UpdateError::Kind::sha256_mismatch);
  auto digest = sha256_file(archive);
  if (!digest) return std::unexpected(digest.error());
  if (!base::ascii_iequals(*digest, artifact.sha256)) return rejected(UpdateError::Kind::sha256_mismatch);
  auto key = signing::parse_public_key(public_key);
  if (!key) return std::unexpected(key.error());
  if (!signing::verify_with(*key, *digest, artifact.signature)) return rejected(UpdateError::Kind::bad_artifact_signature);
  return {};
}

}  // namespace pivra::verify
