// The capture bar's dropdown's panels and their handlers: the camera, the clean
// desktop and the system audio.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>

#include "base/testing/logged.h"
#include "gui/text.h"
#include "ui/bar_dropdown/shot_files.h"
#include "i18n/manager.h"
#include "ui/bar_dropdown/tests/dropdown_harness.h"

namespace pivra::bar_dropdown {
namespace {

using namespace std::chrono_literals;
using settings::SysAudioMode;
using testing::Harness;
using Kind = BarDropdownKind;

// ---- camera panel

TEST(CameraPanelTest, TheCheckFollowsTheChosenCameraOnlyWhileTheCameraIsOn) {
  struct Case {
    bool on;
    std::optional<std::string> chosen;
    bool first, second, off;
  } const cases[] = {
      {true, std::nullopt, true, false, false},
      {true, "usb-2", false, true, false},
      {true, "unplugged", false, false, false},
      {false, "usb-2", false, false, true},
  };
  for (const auto& c : cases) {
    Harness h;
    h.desktop->cameras = {{"usb-1", "Front", 0}, {"usb-2", "Desk", 1}};
    h.update([&](state::AppState& s, auto&) {
      s.settings.recording.camera = c.on;
      s.settings.recording.camera_device = c.chosen;
    });
    ASSERT_NE(h.open(Kind::Camera), nullptr);
    ASSERT_TRUE(h.until([&] { return h.view()->cameras.has_value(); }));
    EXPECT_EQ(h.texts("cam-usb-1"), "Front (default)");
    EXPECT_EQ(h.checked("cam-usb-1"), c.first);
    EXPECT_EQ(h.checked("cam-usb-2"), c.second);
    EXPECT_EQ(h.checked(ids::kCameraOff), c.off);
    EXPECT_TRUE(h.until([&] { h.popup()->draw(); return h.window_size() == gui::Size{300, 135}; }));  // 28 x 4 + 14 + 9
  }
}

TEST(CameraPanelTest, LoadingThenEmptyAndAChosenCameraIsStoredAndTurnedOnInOneClick) {
  Harness h;
  ASSERT_NE(h.open(Kind::Camera), nullptr);
  ASSERT_TRUE(h.until([&] { return h.view()->cameras.has_value(); }));
  EXPECT_NE(h.texts(ids::kCameraMenu).find("No camera found"), std::string::npos);
  EXPECT_TRUE(h.until([&] { h.popup()->draw(); return h.window_size() == gui::Size{300, 107}; }));

  Harness on;
  on.desktop->cameras = {{"usb-1", "Front", 0}, {"usb-2", "Desk", 1}};
  ASSERT_NE(on.open(Kind::Camera), nullptr);
  ASSERT_TRUE(on.until([&] { return on.view()->cameras.has_value(); }));
  on.click("cam-usb-2");
  EXPECT_EQ(on.read().settings.recording.camera_device, "usb-2");
  EXPECT_TRUE(on.read().settings.recording.camera);
  EXPECT_EQ(on.desktop->stored.recording.camera_device, "usb-2");
  EXPECT_EQ(on.read().bar_dropdown, Kind::None);
  on.settle();
  EXPECT_EQ(on.popups(), 0u);
}

TEST(CameraPanelTest, WithoutCameraAccessTheChoiceIsStoredButTheCameraStaysOff) {
  Harness h;
  h.desktop->cameras = {{"usb-1", "Front", 0}};
  ASSERT_NE(h.open(Kind::Camera), nullptr);
  ASSERT_TRUE(h.until([&] { return h.view()->cameras.has_value(); }));
  h.update([](state::AppState& s, auto&) { s.permissions.camera = capture::PermissionState::Denied; });
  h.click("cam-usb-1");
  EXPECT_EQ(h.read().settings.recording.camera_device, "usb-1");
  EXPECT_FALSE(h.read().settings.recording.camera);
  EXPECT_EQ(h.read().bar_dropdown, Kind::None);
}

TEST(CameraPanelTest, CameraOffAndTheHidePreviewSwitch) {
  Harness h;
  h.update([](state::AppState& s, auto&) { s.settings.recording.camera = true; });
  ASSERT_NE(h.open(Kind::Camera), nullptr);
  h.click(ids::kCameraHidePreview);
  EXPECT_TRUE(h.read().settings.recording.hide_camera_preview);
  EXPECT_TRUE(h.checked(ids::kCameraHidePreview));
  h.click(ids::kCameraHidePreview);
  EXPECT_FALSE(h.read().settings.recording.hide_camera_preview);
  EXPECT_FALSE(h.checked(ids::kCameraHidePreview));
  // Only the change to hidden closes the bubble; the popup stays open throughout.
  EXPECT_EQ(std::count(h.ops->calls.begin(), h.ops->calls.end(), "close camera pip"), 1);
  EXPECT_EQ(h.read().bar_dropdown, Kind::Camera);
  EXPECT_EQ(h.desktop->saves, 2);

  h.click(ids::kCameraOff);
  EXPECT_FALSE(h.read().settings.recording.camera);
  EXPECT_EQ(h.read().bar_dropdown, Kind::None);
}

// ---- clean desktop

TEST(CleanDesktopPanelTest, EachRowFlipsItsOwnSettingSavesAndKeepsThePopupOpen) {
  const std::pair<std::string_view, bool settings::RecordingSettings::*> rows[] = {
      {"clean-desk", &settings::RecordingSettings::hide_desktop_icons},
      {"clean-dock", &settings::RecordingSettings::hide_dock},
      {"clean-menubar", &settings::RecordingSettings::hide_menu_bar},
      {"clean-apps", &settings::RecordingSettings::hide_other_apps},
  };
  Harness h;
  ASSERT_NE(h.open(Kind::CleanDesktop), nullptr);
  EXPECT_NE(h.texts(ids::kCleanMenu).find("Only applies when recording a full display"), std::string::npos);
  // No Linux panel hides single tray icons: no switch offers it.
  EXPECT_EQ(h.texts(ids::kCleanMenu).find("Hide system icons"), std::string::npos);
  int saves = h.desktop->saves;
  for (const auto& [id, flag] : rows) {
    EXPECT_FALSE(h.checked(id)) << id;
    h.click(id);
    EXPECT_TRUE(h.read().settings.recording.*flag) << id;
    EXPECT_TRUE(h.desktop->stored.recording.*flag) << id;
    EXPECT_TRUE(h.checked(id)) << id;
    EXPECT_EQ(h.desktop->saves, ++saves);
  }
  h.click("clean-dock");
  EXPECT_FALSE(h.read().settings.recording.hide_dock);
  EXPECT_TRUE(h.read().settings.recording.hide_menu_bar);  // the others stay
  EXPECT_EQ(h.read().bar_dropdown, Kind::CleanDesktop);
  EXPECT_NE(h.popup(), nullptr);
}

TEST(CleanDesktopPanelTest, AFailedSaveIsToldOnTheBarAndTheValueKept) {
  Harness h;
  ASSERT_NE(h.open(Kind::CleanDesktop), nullptr);
  h.desktop->save_error = "disk full";
  ::testing::internal::CaptureStderr();
  h.click("clean-apps");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("settings.json was not saved: disk full"), std::string::npos);
  EXPECT_TRUE(h.read().settings.recording.hide_other_apps);
  EXPECT_TRUE(h.checked("clean-apps"));
  // The popup is part of the bar: its row of the last failure says it.
  const std::string told = manager::t_with_error("error-settings-save", "disk full");
  EXPECT_EQ(h.read().notice, told);
  h.click("clean-dock");
  EXPECT_EQ(h.read().notice, told) << "one row while saves keep failing";
  h.desktop->save_error.reset();
  h.click("clean-dock");
  EXPECT_FALSE(h.read().notice) << "a save that succeeds takes the row away";
}

// Where no application may hide another's windows (a portal desktop:
// Wayland) the Hide other apps row says so under it, in the settings
// window's words; the popup grows by the note, so the last row still shows
// whole, and the switch keeps its setting for a desktop that can.
TEST(CleanDesktopPanelTest, HideOtherAppsSaysWhereTheDesktopCannotHideWindows) {
  const std::string note_id = fmt::format("clean-apps{}", ids::kCleanNoteSuffix);
  const struct {
    const char* locale;
    bool portal;
  } cases[] = {{"en-US", false}, {"en-US", true}, {"zh-CN", false}, {"zh-CN", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}{}", c.locale, c.portal ? " on a portal desktop" : ""));
    Harness h;
    manager::init(std::string_view(c.locale));
    h.desktop->start_asks = c.portal;
    ASSERT_NE(h.open(Kind::CleanDesktop), nullptr);
    const gui::Size want = dropdown_size(Kind::CleanDesktop, h.read(), {});
    ASSERT_TRUE(h.until([&] {
      h.popup()->draw();
      return h.window_size() == want;
    }));
    // Each lookup draws anew: the bounds are kept, not the nodes.
    auto bounds = [&](std::string_view id) -> std::optional<gui::Bounds> {
      const gui::Node* n = h.node(id);
      return n ? std::optional(n->bounds) : std::nullopt;
    };
    const auto note = bounds(note_id), card = bounds(ids::kCleanMenu), apps = bounds("clean-apps");
    ASSERT_EQ(note.has_value(), c.portal);
    ASSERT_TRUE(card && apps);
    // Nothing is squeezed or cut off at the card's bottom padding.
    for (const char* id : {"clean-desk", "clean-dock", "clean-menubar", "clean-apps"})
      EXPECT_EQ(bounds(id).value_or(gui::Bounds{}).size.height, 28) << id;
    EXPECT_NEAR((note ? note : apps)->bottom(), card->bottom() - 7, 0.5f) << "the last row ends the card";
    if (c.portal) {
      EXPECT_EQ(h.texts(note_id), manager::t("settings-hide-other-apps-hint-unable"));
      EXPECT_GE(note->origin.y, apps->bottom());
    }
    h.click("clean-apps");
    EXPECT_TRUE(h.read().settings.recording.hide_other_apps);
    EXPECT_TRUE(h.checked("clean-apps"));
  }
  manager::init(std::string_view("en-US"));
}

// ---- system audio

TEST(SysAudioPanelTest, TheOneAppModeKeepsThePopupOpenWithItsFlyoutAndAnAppRowChoosesAndCloses) {
  Harness h;
  dropdown_sources(h.app).apps = [] {
    return std::vector<capture::sources::AppInfo>{{"firefox", "Firefox"}, {"paplay", "paplay"}};
  };
  ASSERT_NE(h.open(Kind::SysAudio), nullptr);
  EXPECT_TRUE(h.checked(ids::kSysOff));
  EXPECT_EQ(h.node(ids::kSysFlyout), nullptr);
  h.click(ids::kSysApp);
  EXPECT_EQ(h.read().settings.recording.sys_audio_mode, SysAudioMode::app);
  EXPECT_TRUE(h.read().settings.recording.sys_audio);
  EXPECT_EQ(h.read().bar_dropdown, Kind::SysAudio);
  ASSERT_TRUE(h.until([&] { return h.view()->apps.has_value(); }));
  ASSERT_NE(h.node(ids::kSysFlyout), nullptr);
  EXPECT_EQ(h.window_size(), (gui::Size{sys_audio_menu_width(true), 107}));
  EXPECT_FALSE(h.checked("app-firefox"));  // none chosen yet
  // Each row spans the list and shows its whole name.
  const gui::Node* list = h.node(ids::kSysFlyoutList);
  ASSERT_NE(list, nullptr);
  for (const char* id : {"app-firefox", "app-paplay"}) {
    const gui::Node* row = h.node(id);
    ASSERT_NE(row, nullptr) << id;
    EXPECT_EQ(row->bounds.size.width, list->bounds.size.width) << id;
    const gui::Node* name = row;
    while (name->kind != gui::NodeKind::Text && !name->children.empty()) name = name->children.back().get();
    ASSERT_EQ(name->kind, gui::NodeKind::Text) << id;
    EXPECT_FALSE(name->text_layout->elided()) << id;
    EXPECT_GT(name->bounds.size.width, 20) << id;
  }
  h.click("app-paplay");
  EXPECT_EQ(h.read().settings.recording.sys_audio_app, "paplay");
  EXPECT_EQ(h.desktop->stored.recording.sys_audio_app, "paplay");
  EXPECT_EQ(h.read().bar_dropdown, Kind::None);
}

// The mode rows show their whole labels, in each language, in both widths.
TEST(SysAudioPanelTest, EachModeRowShowsItsWholeLabelInEachLanguage) {
  for (const char* locale : {"en-US", "zh-CN"}) {
    for (const SysAudioMode mode : {SysAudioMode::all_apps, SysAudioMode::app}) {
      SCOPED_TRACE(fmt::format("{} mode={}", locale, int(mode)));
      Harness h;
      manager::init(std::string_view(locale));
      dropdown_sources(h.app).apps = [] { return std::vector<capture::sources::AppInfo>{}; };
      h.update([&](state::AppState& s, auto&) { s.settings.recording.sys_audio_mode = mode; });
      ASSERT_NE(h.open(Kind::SysAudio), nullptr);
      ASSERT_TRUE(h.until([&] { return h.window_size().width >= sys_audio_menu_width(mode == SysAudioMode::app) - 1; }));
      for (std::string_view id : {ids::kSysAll, ids::kSysApp, ids::kSysOff}) {
        const gui::Node* row = h.node(id);
        ASSERT_NE(row, nullptr) << id;
        // The row's label: its first text.
        const std::function<const gui::Node*(const gui::Node&)> first_text = [&](const gui::Node& n) -> const gui::Node* {
          if (n.kind == gui::NodeKind::Text) return &n;
          for (const auto& child : n.children)
            if (const gui::Node* t = first_text(*child)) return t;
          return nullptr;
        };
        const gui::Node* name = first_text(*row);
        ASSERT_NE(name, nullptr) << id;
        EXPECT_FALSE(name->text_layout->elided()) << id;
      }
    }
  }
  manager::init(std::string_view("en-US"));
}

TEST(SysAudioPanelTest, ModeRowsSetTheModeAndCloseAndAnAppThatQuitKeepsItsChoice) {
  Harness h;
  dropdown_sources(h.app).apps = [] { return std::vector<capture::sources::AppInfo>{{"firefox", "Firefox"}}; };
  h.update([](state::AppState& s, auto&) {
    s.settings.recording.sys_audio_mode = SysAudioMode::app;
    s.settings.recording.sys_audio_app = "gone";
  });
  ASSERT_NE(h.open(Kind::SysAudio), nullptr);
  ASSERT_TRUE(h.until([&] { return h.view()->apps.has_value(); }));
  EXPECT_TRUE(h.checked(ids::kSysApp));
  EXPECT_FALSE(h.checked("app-firefox"));
  h.click(ids::kSysAll);
  EXPECT_EQ(h.read().settings.recording.sys_audio_mode, SysAudioMode::all_apps);
  EXPECT_EQ(h.read().settings.recording.sys_audio_app, "gone");
  EXPECT_EQ(h.read().bar_dropdown, Kind::None);
  ASSERT_NE(h.open(Kind::SysAudio), nullptr);
  h.click(ids::kSysOff);
  EXPECT_EQ(h.read().settings.recording.sys_audio_mode, SysAudioMode::off);
  EXPECT_FALSE(h.read().settings.recording.sys_audio);
}

}  // namespace
}  // namespace pivra::bar_dropdown
