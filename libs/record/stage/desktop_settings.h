#pragma once
// The desktop settings that the stage may change: desktop icons and panels of
// the common Linux desktops, each read and written through its own tool
// (gsettings, xfconf-query). A setting whose schema or property this desktop
// lacks fails its read and is left alone.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_runner.h"

namespace pivra::recording_stage {

enum class StagePart : std::uint8_t { desktop_icons, dock, menu_bar };

struct DesktopSetting {
  std::string_view id;      // stored in recording-stage.json
  StagePart part;
  std::string_view tool;    // "gsettings" or "xfconf-query"
  std::string_view where;   // gsettings schema (with ":path" when relocatable), xfconf channel
  std::string_view key;     // gsettings key, xfconf property
  std::string_view staged;  // the value that hides the thing
  std::string_view shown;   // the value that shows it when asked to (any value but `staged` counts as shown)
};

std::span<const DesktopSetting> desktop_settings();
const DesktopSetting* find_desktop_setting(std::string_view id);

// The value as the tool prints it, trimmed; none when the tool fails (no
// such setting on this desktop, or no tool).
std::optional<std::string> read_setting(CommandRunner& run, const DesktopSetting& s);
void write_setting(CommandRunner& run, const DesktopSetting& s, std::string_view value);

// The argument vectors, for tests and logs.
std::vector<std::string> read_command(const DesktopSetting& s);
std::vector<std::string> write_command(const DesktopSetting& s, std::string_view value);

}  // namespace pivra::recording_stage
