#include "base/replace_file.h"

#include "base/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <fmt/std.h>

namespace pivra::base {
namespace {

std::atomic<testing::WriteFunction> g_write{nullptr};

ssize_t do_write(int fd, const void* data, size_t size) {
  if (auto fn = g_write.load(std::memory_order_relaxed)) return fn(fd, data, size);
  return ::write(fd, data, size);
}

IoError io_error(std::string_view what, const std::filesystem::path& path, int err) {
  return IoError{fmt::format("failed to {} {}: {}", what, path.string(), std::strerror(err)),
                 std::error_code(err, std::generic_category())};
}

// Closes on scope exit; close errors on the success path are checked explicitly.
using Fd = base::UniqueFd;

std::expected<void, IoError> write_all(int fd, std::string_view bytes,
                                       const std::filesystem::path& path) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = do_write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error("write", path, errno));
    }
    if (n == 0) return std::unexpected(io_error("write", path, ENOSPC));
    p += n;
    left -= static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

std::expected<void, IoError> replace_file(const std::filesystem::path& target,
                                          std::string_view bytes,
                                          const ReplaceOptions& options) {
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";

  mode_t mode = options.new_file_mode;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

  std::filesystem::path temp;
  int raw_fd = -1;
  if (!options.temp_name.empty()) {
    temp = dir / options.temp_name;
    // O_NOFOLLOW: a planted symbolic link must not redirect the write.
    raw_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  } else {
    std::string pattern = (dir / ("." + target.filename().string() + ".XXXXXX.tmp")).string();
    raw_fd = ::mkstemps(pattern.data(), 4);
    temp = pattern;
  }
  if (raw_fd < 0) return std::unexpected(io_error("create", temp, errno));
  Fd fd(raw_fd);

  auto fail = [&](IoError e) -> std::expected<void, IoError> {
    ::unlink(temp.c_str());
    return std::unexpected(std::move(e));
  };

  if (::fchmod(fd.get(), mode) != 0) return fail(io_error("set the mode of", temp, errno));
  if (auto w = write_all(fd.get(), bytes, temp); !w) return fail(w.error());
  if (::fsync(fd.get()) != 0) return fail(io_error("sync", temp, errno));
  if (::close(fd.release()) != 0) return fail(io_error("close", temp, errno));
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(io_error("replace", target, errno));

  // The rename is durable only once the folder entry is on disk.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

std::expected<std::string, IoError> read_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(io_error("open", path, errno));
  std::string out;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error("read", path, errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

namespace testing {
void set_write_function(WriteFunction fn) { g_write.store(fn, std::memory_order_relaxed); }
}  // namespace testing

}  // namespace pivra::base
