#include "base/folder_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

namespace pivra::base {

namespace fs = std::filesystem;

bool FolderState::read_only() const {
  const auto denied = [](const std::error_code& ec) {
    const int e = ec.value();
    return e == EROFS || e == EACCES || e == EPERM;
  };
  return denied(made) || denied(probe) || read_only_mount || read_only_mode;
}

std::error_code FolderState::refusal() const {
  if (!read_only()) return {};
  if (made) return made;
  if (read_only_mount) return std::make_error_code(std::errc::read_only_file_system);
  if (read_only_mode) return std::make_error_code(std::errc::permission_denied);
  return probe;
}

FolderState folder_state(const fs::path& folder) {
  FolderState out;
  std::error_code exists;
  if (!fs::is_directory(folder, exists)) fs::create_directories(folder, out.made);  // as a writer makes it
  if (out.made) return out;
  struct statvfs disk {};
  if (::statvfs(folder.c_str(), &disk) == 0) {
    out.read_only_mount = (disk.f_flag & ST_RDONLY) != 0;
    out.free_bytes = std::uint64_t(disk.f_bavail) * std::uint64_t(disk.f_frsize);
  }
  struct stat st {};
  out.read_only_mode = ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0222) == 0;
  if (out.read_only_mount || out.read_only_mode) return out;
  // A file made and taken away again: what a writer needs of the folder.
  const fs::path probe = folder / fmt::format(".cobrune-write-check-{}", ::getpid());
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno != EEXIST) out.probe = std::error_code(errno, std::generic_category());
    return out;
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return out;
}

}  // namespace pivra::base
