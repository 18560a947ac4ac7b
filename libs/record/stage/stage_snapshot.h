#pragma once
// recording-stage.json: what the stage changed, saved before the first
// change so that a restore, in this process or after a crash, puts back
// exactly that.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/error.h"
#include "json/record.h"

namespace pivra::recording_stage {

// Desktop icons: whether they were shown before staging (none: no desktop
// setting to read).
struct DesktopQorm {
  std::optional<bool> previous;
  bool operator==(const DesktopQorm&) const = default;
};

// The panel that stands for the dock: whether it was hiding itself before.
// A delay is never changed on this desktop; it stays none when written here.
struct DockQorm {
  std::optional<bool> previous_autohide;
  std::optional<double> previous_delay;
  bool operator==(const DockQorm&) const = default;
};

// The top panel that stands for the menu bar.
struct MenuBarQorm {
  std::optional<bool> previous;
  bool operator==(const MenuBarQorm&) const = default;
};

// One desktop setting the stage changed: the id of a known setting (see
// desktop_settings.h) and its value before, as the setting's tool printed it.
struct SettingChange {
  std::string setting;
  std::string previous;
  bool operator==(const SettingChange&) const = default;
};

using ControlCenterEntry = std::pair<std::string, std::optional<std::int32_t>>;

struct StageRoduzeda {
  std::optional<DesktopQorm> desktop;
  // Per-item tray keys; no desktop here has them, so the stage writes none.
  std::optional<std::vector<ControlCenterEntry>> control_center;
  std::optional<DockQorm> dock;
  std::optional<MenuBarQorm> menu_bar;
  bool other_apps = false;
  // Every setting changed, in the order changed; a restore replays them.
  std::vector<SettingChange> changes;
  // The windows minimised, bottom of the stack first.
  std::vector<std::uint32_t> hidden_windows;
  // The one of them that had the keyboard focus.
  std::optional<std::uint32_t> focused_window;

  bool operator==(const StageRoduzeda&) const = default;

  static std::expected<StageRoduzeda, json::Error> from_slice(std::string_view bytes);
  std::expected<std::string, json::Error> serialize() const;
};

PIVRA_RECORD(DesktopQorm, "DesktopQorm", field("previous", &DesktopQorm::previous, optional));
PIVRA_RECORD(DockQorm, "DockQorm",
             field("previous_autohide", &DockQorm::previous_autohide, optional),
             field("previous_delay", &DockQorm::previous_delay, optional));
PIVRA_RECORD(MenuBarQorm, "MenuBarQorm", field("previous", &MenuBarQorm::previous, optional));
PIVRA_RECORD(SettingChange, "SettingChange", field("setting", &SettingChange::setting, required),
             field("previous", &SettingChange::previous, required));
PIVRA_RECORD(StageRoduzeda, "StageRoduzeda",
             field("desktop", &StageRoduzeda::desktop, optional),
             field("control_center", &StageRoduzeda::control_center, optional),
             field("dock", &StageRoduzeda::dock, optional),
             field("menu_bar", &StageRoduzeda::menu_bar, optional),
             field("other_apps", &StageRoduzeda::other_apps, defaulted),
             field("changes", &StageRoduzeda::changes, defaulted),
             field("hidden_windows", &StageRoduzeda::hidden_windows, defaulted),
             field("focused_window", &StageRoduzeda::focused_window, defaulted));

}  // namespace pivra::recording_stage
