#pragma once

#include <filesystem>
#include <system_error>

namespace pivra::store {
// A path exists when its status can be read (links followed); any error
// counts as not existing.
inline bool path_exists(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}
}  // namespace pivra::store
