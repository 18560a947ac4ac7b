#include "base/rename_no_replace.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace pivra::base {

std::expected<void, RenameError> rename_no_replace(const std::filesystem::path& from,
                                                   const std::filesystem::path& to) {
  // Debian 12's glibc has renameat2(); the raw call keeps older headers working too.
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int err = errno;
  RenameError e;
  e.kind = err == EEXIST ? RenameError::Kind::Exists : RenameError::Kind::Failed;
  e.code = std::error_code(err, std::generic_category());
  e.text = fmt::format("cannot rename {} to {}: {}", from.string(), to.string(), std::strerror(err));
  return std::unexpected(std::move(e));
}

}  // namespace pivra::base
