#pragma once
// Moving a file or folder to a new name without ever replacing what is
// already there: the check and the move are one system call, so no other
// process can slip a file in between them.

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
std::expected<void, RenameError> rename_no_replace(const std::filesystem::path& from,
                                                   const std::filesystem::path& to);

}  // namespace pivra::base
