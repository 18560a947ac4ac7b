#include "capture/disk_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>

namespace pivra::capture::sys {

namespace {
// Drops the last component ("name", "." or ".."); false when none is left.
bool drop_last_component(std::string& path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || path == "/") return false;
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) {
    path.clear();
  } else {
    path.erase(slash == 0 ? 1 : slash);
  }
  return true;
}
}  // namespace

std::expected<std::uint64_t, IoError> free_disk_space(std::string_view input) {
  if (input.find('\0') != std::string_view::npos)
    return std::unexpected(
        IoError{std::make_error_code(std::errc::invalid_argument), "path contains a NUL byte"});
  std::string path(input);
  struct stat st {};
  while (path.empty() || ::stat(path.c_str(), &st) != 0) {
    if (!drop_last_component(path))
      return std::unexpected(IoError{std::make_error_code(std::errc::no_such_file_or_directory),
                                     "no existing parent directory for disk space check"});
  }
  struct statvfs vfs {};
  if (::statvfs(path.c_str(), &vfs) != 0) {
    const auto code = std::error_code(errno, std::generic_category());
    return std::unexpected(IoError{code, code.message()});
  }
  return static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
}

bool is_full_disk(int code) {
  if (code < 0) code = -code;
  return code == ENOSPC || code == EDQUOT;
}

}  // namespace pivra::capture::sys

namespace pivra::capture {

CaptureError full_disk_error(const std::filesystem::path& path, std::uint64_t need) {
  const auto free = sys::free_disk_space(path.native());
  return CaptureError::disk_full(need, free ? *free : 0);
}

}  // namespace pivra::capture
