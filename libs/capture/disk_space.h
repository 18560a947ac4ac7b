#pragma once
// Free room on the volume that will hold a recording, whose folder may not exist yet.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "capture/error.h"

namespace pivra::capture::sys {

struct IoError {
  std::error_code code;
  std::string text;

  const std::string& message() const { return text; }
};

// Bytes available to unprivileged users on the volume of `path` or of its
// nearest existing parent.
std::expected<std::uint64_t, IoError> free_disk_space(std::string_view path);

// Whether an errno (or a negated one) says the disk, or the user's quota on it, has no room left.
bool is_full_disk(int code);

}  // namespace pivra::capture::sys

namespace pivra::capture {

// A write into `path` the disk refused with `need` bytes still to write: a
// DiskFull error with the space free on that disk now (0 when unknown).
CaptureError full_disk_error(const std::filesystem::path& path, std::uint64_t need);

}  // namespace pivra::capture
