#include "base/rename_no_replace.h"

#include <fcntl.h>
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

// `to` inside `to_folder` (AT_FDCWD: as it stands), `shown` in messages.
std::expected<void, RenameError> renameat2(const std::filesystem::path& from, int to_folder, const char* to,
                                           const std::filesystem::path& shown, unsigned flags, std::string_view verb) {
  // Debian 12's glibc has renameat2(); the raw call keeps older headers working too.
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), to_folder, to, flags) == 0) return {};
  const int err = errno;
  RenameError e;
  e.kind = err == EEXIST ? RenameError::Kind::Exists : RenameError::Kind::Failed;
  e.code = std::error_code(err, std::generic_category());
  e.text = fmt::format("cannot {} {} {} {}: {}", verb, from.string(), verb == "rename" ? "to" : "and", shown.string(),
                       std::strerror(err));
  return std::unexpected(std::move(e));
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
