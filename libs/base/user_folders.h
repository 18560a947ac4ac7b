#pragma once
// The user's folders: home, and the XDG base folders under it.

#include <filesystem>
#include <optional>

namespace pivra::base {

// $HOME, else the password database's home of this user.
std::optional<std::filesystem::path> home_folder();

// The XDG base folder in `variable` when it is set to an absolute path (as
// the XDG base directory rules demand), else `fallback` under the home folder:
// xdg_folder("XDG_CACHE_HOME", ".cache").
std::optional<std::filesystem::path> xdg_folder(const char* variable, const char* fallback);

}  // namespace pivra::base
