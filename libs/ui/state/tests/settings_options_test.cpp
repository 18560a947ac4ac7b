// The settings window's switches, choice rows and brand-colour removal, and
// the export dialog's menus, name field and GIF copy.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ui/state/export_dialog.h"
#include "ui/state/settings_options.h"
#include "ui/state/tests/fakes.h"

namespace pivra::state {
namespace {

using namespace fakes;
using settings::ExportFormat;

TEST(SettingsOptions, FormatChangesFitTheFrameRate) {
  struct Case {
    ExportFormat from;
    std::uint32_t fps;
    std::size_t format_position;
    std::uint32_t fitted;
  };
  const Case cases[] = {
      {ExportFormat::mp4, 60, 4, 15},  // to GIF from 30 or more
      {ExportFormat::gif, 24, 1, 30},  // to MOV: nearest movie rate
      {ExportFormat::gif, 12, 0, 30},
      {ExportFormat::gif, 45, 0, 30},  // tie between 30 and 60: the smaller
      {ExportFormat::mp4, 11, 4, 10},  // tie between 10 and 12
      {ExportFormat::mp4, 25, 4, 24},
      {ExportFormat::mp4, 20, 4, 20},  // a GIF rate stays
      {ExportFormat::gif, 60, 9, 60},  // positions past the end count as 5 (FCPXML)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.fps << " to position " << c.format_position);
    settings::Settings s;
    s.quick_export.format = c.from;
    s.quick_export.fps = c.fps;
    change_setting(s, ChoiceClick{SettingChoice::export_format, c.format_position});
    EXPECT_EQ(s.quick_export.format, static_cast<ExportFormat>(std::min<std::size_t>(c.format_position, 5)));
    EXPECT_EQ(s.quick_export.fps, c.fitted);
  }
}

TEST(SettingsOptions, ChoiceRowsMapPositionsToValues) {
  struct Case {
    SettingChoice row;
    std::vector<std::uint32_t> by_position;  // positions 0, 1, ... and one past the end
    std::function<std::uint32_t(const settings::Settings&)> read;
  };
  const Case cases[] = {
      {SettingChoice::countdown_secs, {0, 3, 5, 5}, [](auto& s) { return s.recording.countdown_secs; }},
      {SettingChoice::theme, {0, 1, 2, 2}, [](auto& s) { return static_cast<std::uint32_t>(s.general.theme); }},
      {SettingChoice::timed_delay_secs, {3, 5, 10, 10}, [](auto& s) { return s.screenshot.timed_delay_secs; }},
      {SettingChoice::overlay_auto_close_secs, {0, 5, 8, 15, 15},
       [](auto& s) { return s.screenshot.overlay_auto_close_secs; }},
      {SettingChoice::history_retention_days, {7, 30, 90, 90},
       [](auto& s) { return s.screenshot.history_retention_days; }},
      {SettingChoice::picker_dwell_ms, {0, 500, 1000, 1500, 2000, 2000},
       [](auto& s) { return s.screenshot.picker_dwell_ms; }},
      // original, 720p, 1080p, 4K, then original again
      {SettingChoice::export_resolution, {3, 0, 1, 2, 3},
       [](auto& s) { return static_cast<std::uint32_t>(s.quick_export.resolution); }},
      {SettingChoice::export_compression, {0, 1, 2, 3, 1},
       [](auto& s) { return static_cast<std::uint32_t>(s.quick_export.compression); }},
      // off, all apps, one app; sys_audio follows below
      {SettingChoice::sys_audio_mode, {0, 1, 2, 0},
       [](auto& s) { return static_cast<std::uint32_t>(s.recording.sys_audio_mode); }},
  };
  for (const auto& c : cases) {
    for (std::size_t p = 0; p < c.by_position.size(); ++p) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(c.row) << " at " << p);
      settings::Settings s;
      s.recording.sys_audio = p == 0;  // flipped below for the system-audio row
      change_setting(s, ChoiceClick{c.row, p});
      EXPECT_EQ(c.read(s), c.by_position[p]);
      if (c.row == SettingChoice::sys_audio_mode) {
        EXPECT_EQ(s.recording.sys_audio, p == 1 || p == 2);
      }
    }
  }
}

TEST(SettingsOptions, FrameRateButtonsSwitchesAndBrandColours) {
  settings::Settings s;
  s.quick_export.format = ExportFormat::gif;
  change_setting(s, ChoiceClick{SettingChoice::export_fps, 3});
  EXPECT_EQ(s.quick_export.fps, 20u);
  s.quick_export.format = ExportFormat::mp4;
  change_setting(s, ChoiceClick{SettingChoice::export_fps, 3});  // past the two movie rates
  EXPECT_EQ(s.quick_export.fps, 20u);
  change_setting(s, ChoiceClick{SettingChoice::export_fps, 1});
  EXPECT_EQ(s.quick_export.fps, 60u);

  const settings::RecordingSettings before = s.recording;
  change_setting(s, SettingSwitch::hide_dock);
  change_setting(s, SettingSwitch::hide_pivra);
  change_setting(s, MenuBarIconSwitch{&settings::HideMenuBarIcons::clock});
  EXPECT_NE(s.recording.hide_dock, before.hide_dock);
  EXPECT_NE(s.recording.hide_pivra, before.hide_pivra);
  EXPECT_NE(s.recording.hide_menu_bar_icons.clock, before.hide_menu_bar_icons.clock);
  EXPECT_EQ(s.recording.hide_menu_bar_icons.wifi, before.hide_menu_bar_icons.wifi);
  EXPECT_EQ(s.recording.hide_desktop_icons, before.hide_desktop_icons);
  change_setting(s, SettingSwitch::hide_dock);
  EXPECT_EQ(s.recording.hide_dock, before.hide_dock);

  s.general.brand_colors = {"#ff00aa", "#00FF00", "#FF00AA", "#Ff00Aa", "#ff00ab"};
  change_setting(s, RemoveBrandColor{"#ff00aa"});
  EXPECT_EQ(s.general.brand_colors, (std::vector<std::string>{"#00FF00", "#ff00ab"}));
}

TEST(SettingsOptions, EveryClickIsSavedAndNotified) {
  Harness h;
  h.build();
  int notified = 0;
  struct Watcher {
    gui::Subscription changes;
  };
  auto watcher = h.app.new_entity<Watcher>([&](gui::Context<Watcher>& cx) {
    return Watcher{cx.observe(h.state, [&](Watcher&, gui::Entity<AppState>, gui::Context<Watcher>&) { ++notified; })};
  });
  const int saves = h.desktop->saves;
  // A frame-rate position past the list changes nothing but is still saved.
  h.update([](AppState& s, gui::Context<AppState>& cx) {
    s.settings.quick_export.fps = 30;
    apply_setting_option(s, cx, ChoiceClick{SettingChoice::export_fps, 3});
  });
  EXPECT_EQ(h.desktop->saves, saves + 1);
  EXPECT_EQ(h.desktop->stored.quick_export.fps, 30u);
  h.update([](AppState& s, gui::Context<AppState>& cx) {
    apply_setting_option(s, cx, ChoiceClick{SettingChoice::theme, 1});
  });
  EXPECT_EQ(h.desktop->saves, saves + 2);
  EXPECT_EQ(h.desktop->stored.general.theme, settings::Theme::light);
  h.app.run_until([&] { return notified >= 2; }, std::chrono::seconds(1));
  EXPECT_GE(notified, 2);
}

// ---------------------------------------------------------------- export dialog

TEST(ExportDialog, MenusAndTheCloseButton) {
  ExportDialogState d;
  d.open = true;
  d.toggle_menu(ExportMenu::format);
  d.toggle_menu(ExportMenu::fps);  // opening one closes the other
  EXPECT_TRUE(d.fps_menu);
  EXPECT_FALSE(d.format_menu);
  d.toggle_menu(ExportMenu::fps);
  EXPECT_FALSE(d.fps_menu);
  d.toggle_menu(ExportMenu::quality);
  d.choose_quality(2);
  EXPECT_EQ(d.quality, 2);
  EXPECT_FALSE(d.quality_menu);
  d.toggle_menu(ExportMenu::resolution);
  d.choose_resolution(3);
  EXPECT_EQ(d.resolution, 3);
  EXPECT_FALSE(d.resolution_menu);
  d.choose_pip(1);
  EXPECT_FALSE(d.keep_pip);
  d.choose_pip(0);
  EXPECT_TRUE(d.keep_pip);
  d.toggle_menu(ExportMenu::resolution);
  d.name_editing = true;
  d.close();
  EXPECT_FALSE(d.open || d.resolution_menu || d.fps_menu || d.format_menu || d.quality_menu || d.name_editing);
}

TEST(ExportDialog, NameField) {
  struct Case {
    const char* name;
    bool editing, keep;
    std::size_t caret, anchor;
    bool select_all;
    std::size_t want_caret, want_anchor;
    float want_scroll;
  };
  // "Démo 视频" is 7 characters in 12 bytes.
  const Case cases[] = {
      {"first click: caret to the end", false, false, 1, 1, false, 7, 7, 0},
      {"kept selection, limited to the name", false, true, 9, 2, false, 7, 2, 40},
      {"already editing keeps the caret", true, true, 3, 1, false, 3, 1, 40},
      {"double click selects everything", false, false, 2, 2, true, 7, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExportDialogState d;
    d.name = "Démo 视频";
    d.name_editing = c.editing;
    d.keep_selection = c.keep;
    d.caret = c.caret;
    d.anchor = c.anchor;
    d.name_scroll = 40;
    d.format_menu = true;
    d.click_name_field(c.select_all);
    EXPECT_FALSE(d.format_menu);
    EXPECT_TRUE(d.name_editing);
    EXPECT_FALSE(d.keep_selection);
    EXPECT_EQ(d.caret, c.want_caret);
    EXPECT_EQ(d.anchor, c.want_anchor);
    EXPECT_EQ(d.name_scroll, c.want_scroll);
  }
}

TEST(ExportDialog, GifCopy) {
  pivra::testing::TempDir dir;
  struct Outcome {
    std::vector<std::string> toasts;
    std::vector<std::filesystem::path> exports;
  };
  auto host = [](Outcome& o, bool screen) {
    return GifCopyHost{screen, [&o](std::string_view id) { o.toasts.emplace_back(id); },
                       [&o](std::string text) { o.toasts.push_back("error: " + text); },
                       [&o](const std::filesystem::path& p) { o.exports.push_back(p); }};
  };
  settings::Settings s;
  s.advanced.recordings_folder = dir.path() / "a" / "b";
  struct Case {
    std::uint32_t fps;
    std::uint32_t want;
  };
  for (const auto& c : {Case{60, 15}, Case{25, 24}, Case{11, 10}, Case{12, 12}}) {
    SCOPED_TRACE(c.fps);
    ExportDialogState d;
    d.fps = c.fps;
    Outcome o;
    copy_gif(d, s, host(o, true));
    EXPECT_EQ(d.format, ExportFormat::gif);
    EXPECT_EQ(d.fps, c.want);
    EXPECT_EQ(o.exports, std::vector<std::filesystem::path>{dir.path() / "a" / "b"});
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "a" / "b"));
  }
  {
    ExportDialogState d;
    d.export_running = true;
    Outcome o;
    copy_gif(d, s, host(o, true));
    EXPECT_EQ(d.format, ExportFormat::mp4);
    EXPECT_EQ(d.fps, 60u);
    EXPECT_TRUE(o.exports.empty() && o.toasts.empty());
  }
  {
    ExportDialogState d;
    Outcome o;
    copy_gif(d, s, host(o, false));
    EXPECT_EQ(o.toasts, std::vector<std::string>{"editor-no-screen-export"});
    EXPECT_EQ(d.format, ExportFormat::mp4);
  }
  {
    std::ofstream(dir.path() / "file") << "x";
    s.advanced.recordings_folder = dir.path() / "file" / "inside";
    ExportDialogState d;
    Outcome o;
    copy_gif(d, s, host(o, true));
    ASSERT_EQ(o.toasts.size(), 1u);
    EXPECT_TRUE(o.toasts[0].starts_with("error: "));
    EXPECT_TRUE(o.exports.empty());
  }
}

}  // namespace
}  // namespace pivra::state
