#include "base/rename_no_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace pivra::base {

namespace {

std::expected<void, RenameError> failure(int err, const std::filesystem::path& from, const std::filesystem::path& shown,
                                         std::string_view verb) {
  RenameError e;
  e.kind = err == EEXIST ? RenameError::Kind::Exists : RenameError::Kind::Failed;
  e.code = std::error_code(err, std::generic_category());
  e.text = fmt::format("cannot {} {} {} {}: {}", verb, from.string(), verb == "rename" ? "to" : "and", shown.string(),
                       std::strerror(err));
  return std::unexpected(std::move(e));
}

// A file system that takes no flags (NFS answers EINVAL): a file or a link
// gets its new name as a second hard link, which fails when the name is
// taken, and then loses the old one; a folder (or where the file system has
// no hard links) is renamed once the name is seen free, so that only a
// name taken in between, by a process not under the caller's lock, is
// replaced.
int rename_without_flags(const char* from, int to_folder, const char* to) {
  struct stat st{};
  if (::lstat(from, &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) {
    if (::linkat(AT_FDCWD, from, to_folder, to, 0) == 0) return ::unlink(from) == 0 ? 0 : errno;
    if (errno != EPERM && errno != EOPNOTSUPP) return errno;
  }
  struct stat there{};
  if (::fstatat(to_folder, to, &there, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::renameat(AT_FDCWD, from, to_folder, to) == 0 ? 0 : errno;
}

// `to` inside `to_folder` (AT_FDCWD: as it stands), `shown` in messages.
std::expected<void, RenameError> renameat2(const std::filesystem::path& from, int to_folder, const char* to,
                                           const std::filesystem::path& shown, unsigned flags, std::string_view verb) {
  // Debian 12's glibc has renameat2(); the raw call keeps older headers working too.
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), to_folder, to, flags) == 0) return {};
  int err = errno;
  if (err == EINVAL && flags == RENAME_NOREPLACE) {
    err = rename_without_flags(from.c_str(), to_folder, to);
    if (err == 0) return {};
  }
  return failure(err, from, shown, verb);
}

}  // namespace

std::expected<void, RenameError> rename_no_replace(const std::filesystem::path& from,
                                                   const std::filesystem::path& to) {
  return renameat2(from, AT_FDCWD, to.c_str(), to, RENAME_NOREPLACE, "rename");
}

std::expected<void, RenameError> rename_no_replace_into(const std::filesystem::path& from, int to_folder,
                                                        const std::string& name, const std::filesystem::path& shown) {
  return renameat2(from, to_folder, name.c_str(), shown, RENAME_NOREPLACE, "rename");
}

std::expected<void, RenameError> exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
  return renameat2(a, AT_FDCWD, b.c_str(), b, RENAME_EXCHANGE, "exchange");
}

}  // namespace pivra::base
