#pragma once
// Shows a file in the desktop's file manager, selected, without waiting for
// it: the file manager's D-Bus interface (ShowItems), else the folder that
// holds the file opened with xdg-open. Runs on a thread of its own.

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace pivra::base {

// A file URI with every byte outside the unreserved set and "/" escaped, so
// it can stand inside a D-Bus string literal as it is.
std::string file_uri(const std::filesystem::path& path);

// Fails only when no thread can be started.
std::expected<void, std::error_code> reveal_in_file_manager(const std::filesystem::path& path);
// The same, waiting for it (off the UI thread): whether the file manager or
// the folder's opener took it; false where the desktop has neither.
bool show_in_file_manager(const std::filesystem::path& path);

}  // namespace pivra::base
