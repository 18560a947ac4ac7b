#pragma once
// Moving a file or folder to a new name without ever replacing what is
// already there: the check and the move are one system call, so no other
// process can slip a file in between them. And swapping two names in one
// call, so that neither is ever missing.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace pivra::base {

struct RenameError {
  enum class Kind : std::uint8_t { Exists, Failed } kind = Kind::Failed;
  std::string text;  // "cannot rename /a to /b: File exists"
  std::error_code code;

  const std::string& message() const { return text; }
};

// Renames `from` to `to` on the same file system; refused with Kind::Exists
// when anything (a file, a folder, a dangling link) already has the name `to`.
// On a file system that takes no rename flags (NFS), a file or link moves by
// a hard link and an unlink, as atomic; a folder by a plain rename once the
// name is seen free.
std::expected<void, RenameError> rename_no_replace(const std::filesystem::path& from,
                                                   const std::filesystem::path& to);

// The same, `name` taken inside the open folder `to_folder` (so that the
// folder checked is the one moved into, whatever its path names meanwhile);
// `shown` is the path messages give for it.
std::expected<void, RenameError> rename_no_replace_into(const std::filesystem::path& from, int to_folder,
                                                        const std::string& name, const std::filesystem::path& shown);

// Swaps what the names `a` and `b` on one file system hold (files, folders
// or links, both of which must exist), atomically. A file system that cannot
// (NFS, FAT) fails with EINVAL.
std::expected<void, RenameError> exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace pivra::base
