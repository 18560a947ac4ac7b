#pragma once
// Names that files from outside (a project bundle, an AI tool call) give for
// files inside a folder of ours: joined to the folder only when they cannot
// reach outside it.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace pivra::base {

// A single path component: not empty, not ".", no "/", no NUL and no "..".
inline bool is_confined_file_name(std::string_view name) {
  return !name.empty() && name != "." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos && name.find("..") == std::string_view::npos;
}

// The entry `name` of `folder` when it exists and stays inside `root` (the
// folder itself, or a bundle around it): a confined name whose entry is not a
// link, or a link that resolves to a file under `root`. A crafted bundle's
// "assets/1-x.png -> /etc/shadow" gives none.
inline std::optional<std::filesystem::path> confined_file(const std::filesystem::path& folder,
                                                          std::string_view name,
                                                          const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  if (!is_confined_file_name(name)) return std::nullopt;
  fs::path p = folder / name;
  std::error_code ec;
  fs::file_status st = fs::symlink_status(p, ec);
  if (ec || !fs::exists(st)) return std::nullopt;
  if (!fs::is_symlink(st)) return p;
  fs::path real = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  fs::path top = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  auto [in_top, in_real] = std::mismatch(top.begin(), top.end(), real.begin(), real.end());
  if (in_top != top.end() || in_real == real.end()) return std::nullopt;
  return p;
}

inline std::optional<std::filesystem::path> confined_file(const std::filesystem::path& folder,
                                                          std::string_view name) {
  return confined_file(folder, name, folder);
}

}  // namespace pivra::base
