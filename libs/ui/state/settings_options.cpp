#include "ui/state/settings_options.h"

#include <algorithm>
#include <array>
#include <span>

#include "base/ascii.h"
#include "ui/state/app_state.h"

namespace pivra::state {
namespace {

using settings::Settings;

bool& switch_value(settings::RecordingSettings& r, SettingSwitch s) {
  switch (s) {
    case SettingSwitch::include_menu_bar: return r.include_menu_bar;
    case SettingSwitch::hide_system_icons: return r.hide_system_icons;
    case SettingSwitch::hide_desktop_icons: return r.hide_desktop_icons;
    case SettingSwitch::hide_dock: return r.hide_dock;
    case SettingSwitch::hide_menu_bar: return r.hide_menu_bar;
    case SettingSwitch::hide_other_apps: return r.hide_other_apps;
    case SettingSwitch::hide_pivra: return r.hide_pivra;
    case SettingSwitch::capture_keystrokes: return r.capture_keystrokes;
  }
  return r.capture_keystrokes;
}

// The value of a row by position; positions past the end take the last.
template <class T, std::size_t N>
T pick(const std::array<T, N>& values, std::size_t p) {
  return values[std::min(p, N - 1)];
}

void choose(Settings& s, ChoiceClick click) {
  using settings::ExportCompression;
  using settings::ExportFormat;
  using settings::ExportResolution;
  using settings::SysAudioMode;
  using settings::Theme;
  const std::size_t p = click.position;
  switch (click.row) {
    case SettingChoice::countdown_secs:
      s.recording.countdown_secs = pick(std::array<std::uint8_t, 3>{0, 3, 5}, p);
      return;
    case SettingChoice::sys_audio_mode:
      s.recording.sys_audio_mode = p == 1 ? SysAudioMode::all_apps : p == 2 ? SysAudioMode::app : SysAudioMode::off;
      s.recording.sys_audio = p == 1 || p == 2;
      return;
    case SettingChoice::theme:
      s.general.theme = pick(std::array{Theme::dark, Theme::light, Theme::system}, p);
      return;
    case SettingChoice::timed_delay_secs:
      s.screenshot.timed_delay_secs = pick(std::array<std::uint32_t, 3>{3, 5, 10}, p);
      return;
    case SettingChoice::overlay_auto_close_secs:
      s.screenshot.overlay_auto_close_secs = pick(std::array<std::uint32_t, 4>{0, 5, 8, 15}, p);
      return;
    case SettingChoice::history_retention_days:
      s.screenshot.history_retention_days = pick(std::array<std::uint32_t, 3>{7, 30, 90}, p);
      return;
    case SettingChoice::picker_dwell_ms:
      s.screenshot.picker_dwell_ms = pick(std::array<std::uint32_t, 5>{0, 500, 1000, 1500, 2000}, p);
      return;
    case SettingChoice::export_format:
      s.quick_export.format = static_cast<ExportFormat>(std::min<std::size_t>(p, 5));
      s.quick_export.normalize_fps();
      return;
    case SettingChoice::export_fps: {
      const auto rates = settings::export_fps_options(s.quick_export.format);
      if (p < rates.size()) s.quick_export.fps = rates[p];
      return;
    }
    case SettingChoice::export_resolution:
      s.quick_export.resolution = pick(std::array{ExportResolution::original, ExportResolution::p720,
                                                  ExportResolution::p1080, ExportResolution::uhd4k,
                                                  ExportResolution::original},
                                       p);
      return;
    case SettingChoice::export_compression:
      s.quick_export.compression = p < 4 ? static_cast<ExportCompression>(p) : ExportCompression::social;
      return;
  }
}

}  // namespace

void change_setting(Settings& s, const SettingOption& option) {
  struct Visit {
    Settings& s;
    void operator()(SettingSwitch sw) const {
      bool& v = switch_value(s.recording, sw);
      v = !v;
    }
    void operator()(MenuBarIconSwitch sw) const {
      bool& v = s.recording.hide_menu_bar_icons.*sw.icon;
      v = !v;
    }
    void operator()(ChoiceClick click) const { choose(s, click); }
    void operator()(RemoveBrandColor remove) const {
      std::erase_if(s.general.brand_colors,
                    [&](const std::string& c) { return base::ascii_iequals(c, remove.color); });
    }
    void operator()(FlagSwitch sw) const {
      bool& v = sw.flag(s);
      v = !v;
    }
    void operator()(ChoiceSet choice) const { choice.set(s, choice.position); }
  };
  std::visit(Visit{s}, option);
}

void apply_setting_option(AppState& state, gui::Context<AppState>& cx, const SettingOption& option,
                          gui::WindowId origin) {
  change_setting(state.settings, option);
  state.persist_settings(cx, origin);
  cx.notify();
}

}  // namespace pivra::state
