#pragma once
// Free room on the volume that will hold a recording, whose folder may not exist yet.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace pivra::capture::sys {

struct IoError {
  std::error_code code;
  std::string text;

  const std::string& message() const { return text; }
};

// Bytes available to unprivileged users on the volume of `path` or of its
// nearest existing parent.
std::expected<std::uint64_t, IoError> free_disk_space(std::string_view path);

}  // namespace pivra::capture::sys
