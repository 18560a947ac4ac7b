#pragma once
// What the settings window's switches and rows of choice buttons change:
// each one flips or sets one value of the settings copy, by the clicked
// button's position in its row, and the state then persists the settings
// and tells every window that reads them to draw again.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "gui/app.h"
#include "gui/window.h"
#include "model/settings/settings.h"

namespace pivra::state {

class AppState;

// The switches of the recording page, each flipping one boolean.
enum class SettingSwitch : std::uint8_t {
  include_menu_bar,
  hide_system_icons,
  hide_desktop_icons,
  hide_dock,
  hide_menu_bar,
  hide_other_apps,
  hide_pivra,
  capture_keystrokes,
};

// One row of the menu-bar icon switches.
struct MenuBarIconSwitch {
  bool settings::HideMenuBarIcons::*icon;
};

// The rows of choice buttons.
enum class SettingChoice : std::uint8_t {
  countdown_secs,
  sys_audio_mode,
  theme,
  timed_delay_secs,
  overlay_auto_close_secs,
  history_retention_days,
  picker_dwell_ms,
  export_format,
  export_fps,
  export_resolution,
  export_compression,
};
struct ChoiceClick {
  SettingChoice row;
  std::size_t position = 0;  // 0 for the first button of the row
};

// The brand colour's remove button, carrying the colour text it belongs to.
struct RemoveBrandColor {
  std::string_view color;
};

// Any other switch of the settings window: the boolean it flips.
struct FlagSwitch {
  bool& (*flag)(settings::Settings&);
};
// Any other row of choice buttons: its setter, with the clicked position.
struct ChoiceSet {
  void (*set)(settings::Settings&, std::size_t position);
  std::size_t position = 0;
};

using SettingOption =
    std::variant<SettingSwitch, MenuBarIconSwitch, ChoiceClick, RemoveBrandColor, FlagSwitch, ChoiceSet>;

// The change alone.
void change_setting(settings::Settings& settings, const SettingOption& option);

// The handler: the change, then the proxy and settings.json (a failure told
// in `origin`, the settings window), then a notify.
void apply_setting_option(AppState& state, gui::Context<AppState>& cx, const SettingOption& option,
                          gui::WindowId origin = {});

}  // namespace pivra::state
