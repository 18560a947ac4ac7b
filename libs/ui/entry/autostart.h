#pragma once
// Starting at login, on the desktops that read the XDG autostart folder:
// the application's desktop entry in it.

#include <expected>
#include <filesystem>
#include <string>

namespace pivra::desktop_entry {

// `config`/autostart/app.vantrel.cobrune.desktop.
std::filesystem::path autostart_entry(const std::filesystem::path& config);

// Writes the entry that starts `executable` (on) or removes it (off);
// removing an entry that is not there succeeds. The error's text on failure.
std::expected<void, std::string> set_autostart(const std::filesystem::path& config,
                                               const std::filesystem::path& executable, bool on);

}  // namespace pivra::desktop_entry
