#pragma once
// What a writer needs to know of a folder before it writes there: whether it
// is there (made when missing), read-only, takes a new file, and how much
// room the disk under it has.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace pivra::base {

struct FolderState {
  std::error_code made;          // making it and its parents, where it was missing
  bool read_only_mount = false;  // on a file system mounted read-only
  bool read_only_mode = false;   // no write permission for anyone (which even root respects here)
  std::error_code probe;         // making a file in it and taking it away again
  std::optional<std::uint64_t> free_bytes;
  // No new file can go there for want of permission, whatever the cause.
  bool read_only() const;
  // Why, as the system says it ("Read-only file system"); none when it is not.
  std::error_code refusal() const;
};
// The folder's state, made first when it is missing.
FolderState folder_state(const std::filesystem::path& folder);

}  // namespace pivra::base
