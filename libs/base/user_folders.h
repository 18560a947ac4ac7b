#pragma once
// The user's folders: home, and the XDG base folders under it.

#include <filesystem>
#include <optional>
#include <string_view>

namespace pivra::base {

// $HOME, else the password database's home of this user.
std::optional<std::filesystem::path> home_folder();

// The XDG base folder in `variable` when it is set to an absolute path (as
// the XDG base directory rules demand), else `fallback` under the home folder:
// xdg_folder("XDG_CACHE_HOME", ".cache").
std::optional<std::filesystem::path> xdg_folder(const char* variable, const char* fallback);

// A folder only this user can enter (0700) under an unpredictable name,
// "<prefix>XXXXXX" in $XDG_RUNTIME_DIR, else the temporary folder: for files
// handed to other programs, which no other local user can swap meanwhile.
// Made on each call; none when it cannot be made.
std::optional<std::filesystem::path> make_private_folder(std::string_view prefix);

}  // namespace pivra::base
