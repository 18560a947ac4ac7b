// The openers of the companion, screenshot, settings and home windows
// against a real AppState and real windows (offscreen): one window however
// often it is asked for, stale handles replaced or emptied without a word,
// the settings pages, the text-recognition window replaced, the taskbar
// entry held by dialogs, the taskbar reveal's rules, a second start's bring-forward, the home window's
// hide retried twice and the capture flags.

#include <gtest/gtest.h>

#include <QSize>
#include <QWidget>
#include <functional>

#include "gui/tests/wheel_areas.h"
#include "gui/tray.h"
#include "ui/app/tray.h"
#include "ui/capture_bar/capture_control_bar.h"
#include "ui/state/tests/fakes.h"
#include "ui/companion/camera_pip_view.h"
#include "ui/home/home_view.h"
#include "ui/companion/permissions_view.h"
#include "ui/companion/speaker_notes_view.h"
#include "ui/settings/settings_view.h"
#include "ui/shot_windows/history_view.h"
#include "ui/shot_windows/menu_view.h"
#include "ui/shot_windows/ocr_view.h"
#include "ui/windows/mechanics.h"
#include "ui/windows/tests/windows_harness.h"
#include "ui/x11_win/dock.h"
#include "ui/x11_win/monitors.h"

namespace pivra::windows {

using companion::CameraPipView;
using home::HomeView;
using companion::PermissionsView;
using companion::SpeakerNotesView;
using shot_windows::ShotHistoryView;
using shot_windows::ShotMenuView;
namespace {

// A recording session that runs, for the camera bubble.
void start_session(WindowsHarness& h) {
  h.update([](state::AppState& s, auto&) {
    s.live = std::make_shared<state::fakes::FakeSession>(live::LiveRequest{});
    s.phase = state::RecordingPhase::Recording;
  });
}

state::ShotRecord shot_at(double x, double y, double w, double h, std::uint8_t fill) {
  state::ShotRecord shot;
  shot.capture_rect = {x, y, w, h};
  shot.width = static_cast<std::uint32_t>(w);
  shot.height = static_cast<std::uint32_t>(h);
  shot.pixels = std::make_shared<const std::vector<std::uint8_t>>(shot.width * shot.height * 4, fill);
  return shot;
}

struct SlotCase {
  const char* name;
  Slot slot;
  std::function<void(WindowsHarness&)> prepare;
  std::function<void(const StateHandle&, gui::App&)> open;
  std::function<void(const StateHandle&, gui::App&)> close;  // none: closed by the user only
  bool replaces_stale = true;  // false: the slot is not looked behind
};

std::vector<SlotCase> slot_cases() {
  auto nothing = [](WindowsHarness&) {};
  return {
      {"camera bubble", &Slots::camera_pip, start_session, open_camera_pip, close_camera_pip, false},
      {"speaker notes", &Slots::speaker_notes, nothing, open_speaker_notes, close_speaker_notes},
      {"screenshot menu", &Slots::shot_menu, nothing, open_shot_menu, close_shot_menu},
      {"home", &Slots::home, nothing, open_home, {}},
      {"hidden home", &Slots::home, nothing, ensure_hidden_home, {}, false},
      // A bar's slot is emptied by its own retrying close (tested with the bars).
      {"record bar", &Slots::record_bar, start_session, spawn_record_bar, {}, false},
      {"capture control bar", &Slots::capture_bar, nothing, spawn_capture_control_bar, {}, false},
  };
}

TEST(WindowSlotsTest, TwoOpensGiveOneWindowAndTheSlotKeepsIt) {
  for (const SlotCase& c : slot_cases()) {
    SCOPED_TRACE(c.name);
    WindowsHarness h;
    c.prepare(h);
    c.open(h.state, h.app);
    const gui::WindowHandleSlot first = h.read().window_slots.*c.slot;
    ASSERT_TRUE(first.is_open(h.app));
    const std::size_t windows = h.app.windows().size();
    c.open(h.state, h.app);
    h.settle(30ms);
    EXPECT_EQ(h.app.windows().size(), windows);
    // The menu is the one window that a second open replaces.
    if (c.slot == &Slots::shot_menu) {
      EXPECT_NE(h.read().window_slots.*c.slot, first);
    } else {
      EXPECT_EQ(h.read().window_slots.*c.slot, first);
    }
    EXPECT_TRUE((h.read().window_slots.*c.slot).is_open(h.app));
  }
}

TEST(WindowSlotsTest, ClosingAnEmptyOrStaleSlotIsSilentAndLeavesItEmpty) {
  for (const SlotCase& c : slot_cases()) {
    if (!c.close) continue;
    SCOPED_TRACE(c.name);
    WindowsHarness h;
    c.prepare(h);
    ::testing::internal::CaptureStderr();
    c.close(h.state, h.app);  // nothing open
    EXPECT_FALSE(h.read().window_slots.*c.slot);

    c.open(h.state, h.app);
    gui::Window* w = (h.read().window_slots.*c.slot).window(h.app);
    ASSERT_NE(w, nullptr);
    w->close();  // by the user: the slot is stale
    h.settle(20ms);
    ASSERT_TRUE(h.read().window_slots.*c.slot);
    c.close(h.state, h.app);
    EXPECT_FALSE(h.read().window_slots.*c.slot);
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("Could not"), std::string::npos);
  }
}

TEST(WindowSlotsTest, AStaleHandleIsReplacedByANewWindowWithoutAMessage) {
  for (const SlotCase& c : slot_cases()) {
    if (!c.replaces_stale) continue;
    SCOPED_TRACE(c.name);
    WindowsHarness h;
    c.prepare(h);
    c.open(h.state, h.app);
    const gui::WindowHandleSlot first = h.read().window_slots.*c.slot;
    first.window(h.app)->close();
    h.settle(20ms);
    ::testing::internal::CaptureStderr();
    c.open(h.state, h.app);
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("Could not"), std::string::npos);
    const gui::WindowHandleSlot second = h.read().window_slots.*c.slot;
    EXPECT_TRUE(second.is_open(h.app));
    EXPECT_NE(second, first);
  }
}

TEST(WindowSlotsTest, AHandleOnlyServesTheViewItWasMadeFor) {
  WindowsHarness h;
  open_speaker_notes(h.state, h.app);
  const gui::WindowHandleSlot notes = h.read().window_slots.speaker_notes;
  EXPECT_TRUE(notes.as<SpeakerNotesView>());
  EXPECT_FALSE(notes.as<HomeView>());
  // A notes handle put in the home slot is no home window: open_home builds one.
  h.update([&](state::AppState& s, auto&) { s.window_slots.home = notes; });
  open_home(h.state, h.app);
  EXPECT_TRUE(h.read().window_slots.home.as<HomeView>());
  EXPECT_TRUE(notes.is_open(h.app));
}

TEST(PermissionsWindowTest, TheLaunchFlagGoesToANewWindowOnly) {
  WindowsHarness h;
  auto at_launch = [&] {
    return h.read().window_slots.permissions.as<PermissionsView>()->root(h.app)->read(h.app)->onboarding;
  };
  open_permissions(h.state, true, h.app);
  open_permissions(h.state, false, h.app);
  EXPECT_EQ(gui::windows_of<PermissionsView>(h.app).size(), 1u);
  EXPECT_TRUE(at_launch());
  h.read().window_slots.permissions.window(h.app)->close();
  h.settle(20ms);
  open_permissions(h.state, false, h.app);
  EXPECT_FALSE(at_launch());
}

TEST(CameraBubbleTest, OpensOnlyWhileARecordingRunsAndClosesWithIt) {
  WindowsHarness h;
  ::testing::internal::CaptureStderr();
  open_camera_pip(h.state, h.app);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // no window, so not even the toolkit speaks
  EXPECT_FALSE(h.read().window_slots.camera_pip);
  EXPECT_TRUE(gui::windows_of<CameraPipView>(h.app).empty());

  start_session(h);
  open_camera_pip(h.state, h.app);
  auto bubbles = gui::windows_of<CameraPipView>(h.app);
  ASSERT_EQ(bubbles.size(), 1u);
  EXPECT_EQ(bubbles[0].window(h.app)->role(), "Pivra Camera");
  // The bubble shows the session's camera frames.
  EXPECT_EQ(bubbles[0].root(h.app)->read(h.app)->frame_slot, h.read().live->camera_preview_slot());
  close_camera_pip(h.state, h.app);
  h.settle(20ms);
  EXPECT_TRUE(gui::windows_of<CameraPipView>(h.app).empty());
}

// A take with the camera as the application runs it: the record bar's tick
// opens the bubble on the session's frames; "Hide camera preview" in the
// settings window takes it away for as long as it is on, and off again the
// tick brings it back; the stop closes it.
TEST(CameraBubbleTest, TheBarsTickOpensItAndTheHideSwitchTakesItAwayWhileOn) {
  WindowsHarness h;
  // The state with the orchestration's window steps, as the application builds it.
  h.state = h.app.new_entity<state::AppState>(
      [&] { return state::AppState::create({h.desktop, h.backend, state_window_steps()}); });
  h.app.set_global(state::AppHandle{h.state});
  h.update([](state::AppState& s, auto&) { s.settings.recording.camera = true; });
  const auto session = h.record();
  ASSERT_NE(session, nullptr);
  const auto bubble_open = [&] { return h.read().window_slots.camera_pip.is_open(h.app); };
  ASSERT_TRUE(h.settle_until(bubble_open)) << "the record bar's tick opens the bubble";
  auto bubbles = gui::windows_of<CameraPipView>(h.app);
  ASSERT_EQ(bubbles.size(), 1u);
  EXPECT_EQ(bubbles[0].root(h.app)->read(h.app)->frame_slot, session->camera_frames);

  // A click in the middle of element `id`, scrolled into the window with the
  // wheel where it lies below.
  const auto click = [&](gui::Window* w, std::string_view id) {
    ASSERT_NE(w, nullptr) << id;
    w->draw();
    const gui::Size size = w->native_bounds().size;
    const gui::Node* n = w->tree().find(id);
    for (int i = 0; i < 40 && n && n->bounds.origin.y + n->bounds.size.height > size.height; ++i) {
      w->dispatch_scroll({{size.width / 2, size.height / 2}, {0, -60}, {}});
      h.settle(20ms);
      w->draw();
      n = w->tree().find(id);
    }
    ASSERT_NE(n, nullptr) << id;
    const gui::Point at{n->bounds.origin.x + n->bounds.size.width / 2, n->bounds.origin.y + n->bounds.size.height / 2};
    w->dispatch_mouse_move({at, std::nullopt, {}});
    w->dispatch_mouse_down({gui::MouseButton::Left, at, 1, {}});
    w->dispatch_mouse_up({gui::MouseButton::Left, at, 1, {}});
    h.settle(20ms);
  };
  open_settings_tab(h.state, "recording", h.app);
  const auto settings = [&] { return h.read().window_slots.settings.window(h.app); };
  click(settings(), "hide-camera-preview");
  ASSERT_TRUE(h.read().settings.recording.hide_camera_preview);
  EXPECT_TRUE(h.settle_until([&] { return !bubble_open(); })) << "hidden while the switch is on";
  h.settle(1500ms);  // the tick's next rounds leave it closed
  EXPECT_FALSE(bubble_open());
  click(settings(), "hide-camera-preview");
  ASSERT_FALSE(h.read().settings.recording.hide_camera_preview);
  EXPECT_TRUE(h.settle_until(bubble_open)) << "shown again once the switch is off";

  click(h.read().window_slots.record_bar.window(h.app), "bar-stop");
  EXPECT_TRUE(h.settle_until([&] { return !bubble_open() && gui::windows_of<CameraPipView>(h.app).empty(); }))
      << "closed at the stop";
}

// The settings window on each of its pages and the home window: every
// scrolling area of theirs takes the wheel.
TEST(WheelTest, EveryScrollingAreaOfTheSettingsPagesAndTheHomeWindowTakesTheWheel) {
  WindowsHarness h;
  const auto turned = [&](gui::Window* w) {
    EXPECT_NE(w, nullptr);
    if (!w) return std::vector<gui::testing::WheelTurn>{};
    return gui::testing::turn_the_wheel_over_every_scroll_area(*w, [&] {
      h.settle(20ms);
      w->draw();
      w->draw();
    });
  };
  bool page_scrolled = false;
  for (const char* tab : {"general", "recording", "screenshot", "editing", "export", "shortcuts", "transcription",
                          "advanced"}) {
    SCOPED_TRACE(tab);
    open_settings_tab(h.state, tab, h.app);
    const auto turns = turned(h.read().window_slots.settings.window(h.app));
    EXPECT_EQ(gui::testing::unscrolled(turns), "");
    for (const auto& t : turns) page_scrolled = page_scrolled || t.scrolled;
  }
  EXPECT_TRUE(page_scrolled) << "a page taller than the window";
  open_home(h.state, h.app);
  EXPECT_EQ(gui::testing::unscrolled(turned(h.read().window_slots.home.window(h.app))), "");
}

TEST(HomeWindowTest, OpensOnceHiddenAtStartAndShownOnDemand) {
  WindowsHarness h;
  ensure_hidden_home(h.state, h.app);
  ensure_hidden_home(h.state, h.app);
  auto homes = gui::windows_of<HomeView>(h.app);
  ASSERT_EQ(homes.size(), 1u);
  gui::Window* w = homes[0].window(h.app);
  EXPECT_FALSE(w->qt_widget()->isVisible());
  EXPECT_EQ(w->title(), "Vantrel");
  // Neither resized nor ever smaller than 880 x 520.
  EXPECT_EQ(w->qt_widget()->minimumSize(), w->qt_widget()->maximumSize());
  EXPECT_GE(w->qt_widget()->minimumSize().width(), 880);
  EXPECT_GE(w->qt_widget()->minimumSize().height(), 520);

  open_home(h.state, h.app);
  open_home(h.state, h.app);
  EXPECT_EQ(gui::windows_of<HomeView>(h.app).size(), 1u);
  EXPECT_TRUE(w->qt_widget()->isVisible());
  // Built without the focus, it may take it once shown.
  EXPECT_FALSE(w->qt_widget()->windowFlags() & Qt::WindowDoesNotAcceptFocus);
  ensure_hidden_home(h.state, h.app);  // after open_home: nothing new
  EXPECT_EQ(gui::windows_of<HomeView>(h.app).size(), 1u);
}

TEST(HomeWindowTest, HidingRetriesExactlyTwiceWhileTheWindowCannotBeReached) {
  struct Case {
    const char* name;
    bool stale;
    std::size_t retries_logged;
  };
  for (const Case c : {Case{"reachable", false, 0}, Case{"gone", true, 2}}) {
    SCOPED_TRACE(c.name);
    WindowsHarness h;
    open_home(h.state, h.app);
    if (c.stale) {
      h.read().window_slots.home.window(h.app)->close();
      h.settle(20ms);
    }
    const LogMark mark;
    hide_home_window(h.state, 2, h.app);
    h.settle(60ms);
    EXPECT_EQ(mark.count("hide_home_window:"), c.retries_logged);
    if (!c.stale) {
      EXPECT_TRUE(h.read().window_slots.home.is_open(h.app));
    }
  }
}

TEST(SettingsPagesTest, TabNamesResolveTrimmedAndIgnoringCase) {
  const std::pair<const char*, SettingsPage> cases[] = {
      {"general", SettingsPage::General},       {"Recording", SettingsPage::Recording},
      {"screenshot", SettingsPage::Screenshot}, {"  SCREENSHOTS \t", SettingsPage::Screenshot},
      {"editing", SettingsPage::Editing},       {"Annotate", SettingsPage::Editing},
      {"export", SettingsPage::Export},         {"quickexport", SettingsPage::Export},
      {"Quick-Export", SettingsPage::Export},   {"quickaccess", SettingsPage::Export},
      {"shortcuts", SettingsPage::Shortcuts},   {"transcript", SettingsPage::Transcription},
      {"transcription", SettingsPage::Transcription}, {"advanced", SettingsPage::Advanced},
      {"ai", SettingsPage::None},               {"", SettingsPage::None},
      {"quick export", SettingsPage::None},     {"general2", SettingsPage::None},
  };
  for (const auto& [tab, page] : cases) EXPECT_EQ(settings_page_from_tab(tab), page) << '"' << tab << '"';
}

TEST(SettingsPagesTest, ATabSwitchesTheOneWindowAndANameOfNoPageKeepsItsPage) {
  WindowsHarness h;
  auto view = [&]() -> const SettingsView& {
    return *h.read().window_slots.settings.as<SettingsView>()->root(h.app)->read(h.app);
  };
  open_settings_tab(h.state, std::nullopt, h.app);
  EXPECT_EQ(view().page, SettingsPage::Screenshot);  // where a new window starts
  EXPECT_EQ(view().shortcut_section, ShortcutSection::Recording);
  struct Step {
    std::optional<std::string> tab;
    SettingsPage page;
    ShortcutSection section;
  };
  const Step steps[] = {
      {" General ", SettingsPage::General, ShortcutSection::Recording},
      {"ai", SettingsPage::General, ShortcutSection::Recording},
      {std::nullopt, SettingsPage::General, ShortcutSection::Recording},
      {"SCREENSHOT", SettingsPage::Screenshot, ShortcutSection::Screenshot},
      {"shortcuts", SettingsPage::Shortcuts, ShortcutSection::Screenshot},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.tab.value_or("(none)"));
    open_settings_tab(h.state, s.tab, h.app);
    EXPECT_EQ(gui::windows_of<SettingsView>(h.app).size(), 1u);
    EXPECT_EQ(view().page, s.page);
    EXPECT_EQ(view().shortcut_section, s.section);
  }
}

TEST(SettingsPagesTest, OpeningSettingsClosesTheBarDropdown) {
  WindowsHarness h;
  open_speaker_notes(h.state, h.app);  // any window stands for the dropdown
  const gui::WindowHandleSlot dropdown = h.read().window_slots.speaker_notes;
  h.update([&](state::AppState& s, auto&) { s.window_slots.bar_dropdown = dropdown; });
  open_settings(h.state, h.app);
  h.settle(20ms);
  EXPECT_FALSE(h.read().window_slots.bar_dropdown);
  EXPECT_FALSE(dropdown.is_open(h.app));
  EXPECT_TRUE(h.read().window_slots.settings.is_open(h.app));
}

TEST(ShotOcrWindowTest, ASecondResultReplacesTheFirstAndBecomesTheLastShot) {
  using shot_windows::ShotOcrView;
  WindowsHarness h;
  const state::ShotRecord first = shot_at(100, 200, 300, 80, 1), second = shot_at(50, 60, 20, 10, 2);
  open_shot_ocr(h.state, first, recognize::OcrLayout{{{"first", 0, 0, 10, 10}}}, h.app);
  const gui::WindowHandleSlot first_window = h.read().window_slots.shot_ocr;
  open_shot_ocr(h.state, second, recognize::OcrLayout{{{"second", 0, 0, 10, 10}}}, h.app);
  h.settle(20ms);
  auto windows = gui::windows_of<ShotOcrView>(h.app);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_NE(h.read().window_slots.shot_ocr, first_window);
  EXPECT_EQ(windows[0].root(h.app)->read(h.app)->lines.lines[0].text, "second");
  ASSERT_TRUE(h.read().last_shot);
  EXPECT_EQ(h.read().last_shot->pixels, second.pixels);  // shared, not copied
  EXPECT_EQ(h.read().last_shot->capture_rect, second.capture_rect);
  close_shot_ocr(h.state, h.app);
  EXPECT_FALSE(h.read().window_slots.shot_ocr);
  EXPECT_TRUE(h.read().last_shot);  // kept by the close
}

TEST(ShotOcrWindowTest, TheWindowCoversTheCaptureWithRoomAboveAndBelow) {
  using shot_windows::ShotOcrView;
  struct Case {
    capture::CaptureRect rect;
    gui::Point origin;
    gui::Size size;
  };
  const Case cases[] = {
      {{100, 200, 300, 80}, {100, 178}, {300, 146}},
      {{10, 5, 20, 10}, {10, 0}, {48, 114}},  // small and near the top: never above 0
  };
  for (const Case& c : cases) {
    state::ShotRecord shot;
    shot.capture_rect = c.rect;
    const gui::WindowOptions o = ShotOcrView::window_options(shot, {});
    EXPECT_EQ(o.role, "Pivra Shot OCR");
    EXPECT_EQ(o.title, "Vantrel Shot OCR");
    EXPECT_EQ(o.origin, c.origin);
    EXPECT_EQ(o.size, c.size);
    EXPECT_FALSE(o.resizable);
  }
}

TEST(ShotHistoryWindowTest, AskedAgainItReadsItsListAnewInTheSameWindow) {
  WindowsHarness h;
  open_shot_history(h.state, h.app);
  open_shot_history(h.state, h.app);
  auto windows = gui::windows_of<ShotHistoryView>(h.app);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].root(h.app)->read(h.app)->generation, 2u);
}

TEST(ShotMenuTest, TheHistoryRowClosesTheMenuThenOpensOrRaisesOneHistoryWindow) {
  for (const bool history_open : {false, true}) {
    SCOPED_TRACE(history_open ? "history already open" : "no history window");
    WindowsHarness h;
    if (history_open) open_shot_history(h.state, h.app);
    open_shot_menu(h.state, h.app);
    gui::Window* menu = h.read().window_slots.shot_menu.window(h.app);
    ASSERT_NE(menu, nullptr);
    menu->draw();
    const gui::Node* row = menu->tree().find("shot-menu-history");
    ASSERT_NE(row, nullptr);
    const gui::Point at{row->bounds.origin.x + 4, row->bounds.origin.y + 4};
    menu->dispatch_mouse_down({gui::MouseButton::Left, at, 1, {}});
    menu->dispatch_mouse_up({gui::MouseButton::Left, at, 1, {}});
    ASSERT_TRUE(h.app.run_until([&] { return !h.read().window_slots.shot_menu; }, 30s));
    h.settle(20ms);
    EXPECT_TRUE(gui::windows_of<ShotMenuView>(h.app).empty());
    auto windows = gui::windows_of<ShotHistoryView>(h.app);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].root(h.app)->read(h.app)->generation, history_open ? 2u : 1u);
    EXPECT_TRUE(h.read().window_slots.shot_history);
  }
}

TEST(ShotMenuTest, ClosingItTakesItsMonitorsAway) {
  WindowsHarness h;
  open_shot_menu(h.state, h.app);
  EXPECT_TRUE(x11_win::shot_menu_flags().open);
  x11_win::shot_menu_flags().dismiss_requested = true;  // as a click elsewhere does
  ASSERT_TRUE(h.app.run_until([&] { return !h.read().window_slots.shot_menu; }, 30s));
  EXPECT_TRUE(gui::windows_of<ShotMenuView>(h.app).empty());
  EXPECT_FALSE(x11_win::shot_menu_flags().open);
  EXPECT_FALSE(x11_win::shot_menu_flags().dismiss_requested);
}

// ------------------------------------------------------------ the taskbar entry

TEST(TaskbarEntryTest, HiddenAsTheSettingAsksOnlyWhileNoWindowNeedsIt) {
  struct Case {
    const char* name;
    bool setting;
    std::function<void(const StateHandle&, gui::App&)> open;
    bool hidden_while_open;
  };
  const Case cases[] = {
      {"a dialog, setting on", true, [](const StateHandle& s, gui::App& a) { open_permissions(s, false, a); },
       false},
      {"the history, setting on", true, open_shot_history, false},
      {"the speaker notes, setting on", true, open_speaker_notes, true},  // no dialog: no entry
      {"a dialog, setting off", false, open_transcribe_setup, false},
      {"nothing, setting off", false, [](const StateHandle&, gui::App&) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsHarness h;
    h.update([&](state::AppState& s, auto&) { s.settings.general.hide_dock_icon = c.setting; });
    apply_taskbar_rule(h.state, h.app);
    EXPECT_EQ(x11_win::dock_icon_hidden(), c.setting);
    c.open(h.state, h.app);
    EXPECT_EQ(x11_win::dock_icon_hidden(), c.hidden_while_open);
    // Closed by the user: the last window that needed it gives it back.
    for (gui::Window* w : h.app.windows()) w->close();
    h.settle(30ms);
    EXPECT_EQ(x11_win::dock_icon_hidden(), c.setting);
  }
}

TEST(TaskbarEntryTest, AnnotateWindowsHoldItUntilTheyHaveClosed) {
  WindowsHarness h;
  h.update([](state::AppState& s, auto&) { s.settings.general.hide_dock_icon = true; });
  open_speaker_notes(h.state, h.app);  // any window stands for an annotate window
  h.update([](state::AppState& s, auto&) { s.window_slots.shot_annotates = {s.window_slots.speaker_notes}; });
  apply_taskbar_rule(h.state, h.app);
  EXPECT_FALSE(x11_win::dock_icon_hidden());
  h.read().window_slots.speaker_notes.window(h.app)->close();
  h.settle(20ms);
  apply_taskbar_rule(h.state, h.app);  // the stale entry no longer counts
  EXPECT_TRUE(x11_win::dock_icon_hidden());
}

// ------------------------------------------------------------ the taskbar reveal

// A handle kept in a slot (a window already closed counts as stored).
void store_closed_handle(WindowsHarness& h, Slot slot) {
  open_speaker_notes(h.state, h.app);
  const gui::WindowHandleSlot held = h.read().window_slots.speaker_notes;
  held.window(h.app)->close();
  h.settle(20ms);
  h.update([&](state::AppState& s, auto&) {
    s.window_slots.speaker_notes.reset();
    s.window_slots.*slot = held;
  });
}

TEST(RevealFromDockTest, OpensHomeOnlyWhenNoCaptureToolAndNoWindowIsUp) {
  struct Case {
    const char* name;
    std::function<void(WindowsHarness&)> arrange;
    bool home_opens;
  };
  auto stored = [](Slot slot) { return [slot](WindowsHarness& h) { store_closed_handle(h, slot); }; };
  auto listed = [](gui::WindowHandleList Slots::*list) {
    return [list](WindowsHarness& h) {
      h.update([&](state::AppState& s, auto&) { (s.window_slots.*list).push_back(gui::WindowHandleSlot()); });
    };
  };
  auto hidden_visible = [](bool visible) {
    return [visible](WindowsHarness& h) {
      open_speaker_notes(h.state, h.app);
      if (!visible) h.read().window_slots.speaker_notes.window(h.app)->hide_native();
    };
  };
  const Case cases[] = {
      {"nothing at all", [](WindowsHarness&) {}, true},
      {"every window hidden", hidden_visible(false), true},
      {"another window visible", hidden_visible(true), false},
      {"area picker", listed(&Slots::area_picker_windows), false},
      {"scrolling bar", stored(&Slots::shot_scroller), false},
      {"countdown", stored(&Slots::shot_countdown), false},
      {"screenshot pickers", listed(&Slots::shot_area_pickers), false},
      {"screenshot window pickers", listed(&Slots::shot_window_pickers), false},
      {"window pickers", listed(&Slots::window_picker_windows), false},
      {"display pickers", listed(&Slots::display_picker_windows), false},
      {"hidden record bar", stored(&Slots::record_bar), false},
      {"hidden capture bar", stored(&Slots::capture_bar), false},
      {"screenshot menu", stored(&Slots::shot_menu), false},
      {"overlays", listed(&Slots::shot_overlays), false},
      {"annotate windows", listed(&Slots::shot_annotates), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsHarness h;
    c.arrange(h);
    reveal_from_dock(h.state, h.app);
    EXPECT_EQ(gui::windows_of<HomeView>(h.app).size(), c.home_opens ? 1u : 0u);
  }
}

// A panel's tray that took the icon (FakeTrayIcon stands for none).
struct HostedTrayIcon final : gui::TrayIcon {
  void set_icon(const QImage&) override {}
  void set_tooltip(const std::string&) override {}
  void set_menu(const gui::Menu&) override {}
  void set_visible(bool) override {}
  void popup_menu() override {}
  void on_click(std::function<void(gui::TrayClick, gui::App&)>) override {}
  bool is_system_tray() const override { return true; }
};

// A later copy started without URLs: the bar comes back when nothing is up
// (also after the user hid it); beside windows on screen only where no
// panel's tray shows the icon, the user's one way back to the bar then; a
// capture tool is never covered.
TEST(BringForwardTest, ShowsTheBarWhenNothingIsUpOrNoTrayCanAndLeavesCaptureToolsAlone) {
  enum class Tray { Hosted, Unhosted, TurnedOff };
  struct Case {
    const char* name;
    std::function<void(WindowsHarness&)> arrange;
    Tray tray;
    bool bar_shown;
  };
  const auto hide_bar = [](WindowsHarness& h) {
    open_record_bar(h.state, h.app);
    hide_idle_capture_bar(h.state, h.app);
  };
  const auto hide_bar_beside_a_window = [hide_bar](WindowsHarness& h) {
    hide_bar(h);
    open_speaker_notes(h.state, h.app);
  };
  const auto area_picker = [](WindowsHarness& h) {
    h.update([](state::AppState& s, auto&) { s.window_slots.area_picker_windows.push_back(gui::WindowHandleSlot()); });
  };
  const Case cases[] = {
      {"nothing at all", [](WindowsHarness&) {}, Tray::Hosted, true},
      {"the bar hidden by the user", hide_bar, Tray::Hosted, true},
      {"a window on screen", [](WindowsHarness& h) { open_speaker_notes(h.state, h.app); }, Tray::Hosted, false},
      {"the bar hidden beside a window", hide_bar_beside_a_window, Tray::Hosted, false},
      {"a window on screen, no tray host", hide_bar_beside_a_window, Tray::Unhosted, true},
      {"a window on screen, the tray icon off", hide_bar_beside_a_window, Tray::TurnedOff, true},
      {"the area picker", area_picker, Tray::Hosted, false},
      {"the area picker, no tray host", area_picker, Tray::Unhosted, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsHarness h;
    if (c.tray == Tray::Unhosted) {
      (void)lib::install_tray(h.app, std::make_unique<gui::FakeTrayIcon>(h.app));
    } else {
      (void)lib::install_tray(h.app, std::make_unique<HostedTrayIcon>());
    }
    if (c.tray == Tray::TurnedOff)
      h.update([](state::AppState& s, auto&) { s.settings.general.show_in_menubar = false; });
    c.arrange(h);
    h.settle(20ms);
    bring_forward(h.state, h.app);
    h.settle(20ms);
    const auto bars = gui::windows_of<capture_bar::CaptureControlBarView>(h.app);
    bool shown = false;
    for (auto& bar : bars)
      (void)bar.update(h.app, [&](auto&, gui::Window& w, auto&) { shown = shown || is_window_visible(w); });
    EXPECT_EQ(shown, c.bar_shown);
    EXPECT_TRUE(gui::windows_of<HomeView>(h.app).empty());
  }
}

// The bar that a new start brings back puts Home away as it opens; Home on
// screen before stays on screen, in front.
TEST(BringForwardTest, HomeOnScreenStaysBesideTheBarANewStartBringsBack) {
  WindowsHarness h;
  (void)lib::install_tray(h.app, std::make_unique<gui::FakeTrayIcon>(h.app));
  open_record_bar(h.state, h.app);
  hide_idle_capture_bar(h.state, h.app);
  open_home(h.state, h.app);
  h.settle(20ms);
  bring_forward(h.state, h.app);
  h.settle(20ms);
  const auto visible = [&](auto handles) {
    bool shown = false;
    for (auto& handle : handles)
      (void)handle.update(h.app, [&](auto&, gui::Window& w, auto&) { shown = shown || is_window_visible(w); });
    return shown;
  };
  EXPECT_TRUE(visible(gui::windows_of<capture_bar::CaptureControlBarView>(h.app)));
  EXPECT_TRUE(visible(gui::windows_of<HomeView>(h.app)));
}

// ------------------------------------------------------------ capture flags

TEST(CaptureFlagsTest, OwnWindowsDuringARecordingAndBarsAsTheSettingsSay) {
  using P = state::RecordingPhase;
  using K = settings::CaptureSourceKind;
  struct Case {
    const char* name;
    P phase;
    bool hide_pivra;
    K source;
    std::optional<std::uint64_t> window;
    std::int64_t bar;
    CaptureFlags want;
  };
  const Case cases[] = {
      {"idle", P::Idle, false, K::display, std::nullopt, 0, {false, false}},
      {"idle, bar recorded", P::Idle, true, K::window, 77, 77, {false, false}},
      {"countdown", P::Countdown, true, K::display, std::nullopt, 77, {true, false}},
      {"recording, bars kept in", P::Recording, false, K::display, std::nullopt, 77, {true, true}},
      {"saving, bars left out", P::Saving, true, K::area, std::nullopt, 77, {true, false}},
      {"the bar's own window recorded", P::Recording, true, K::window, 77, 77, {true, true}},
      {"another window recorded", P::Paused, true, K::window, 78, 77, {true, false}},
      {"a window source but no bar yet", P::Recording, true, K::window, 0, 0, {true, false}},
      {"the bar's number, not a window source", P::Recording, true, K::display, 77, 77, {true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings::Settings st;
    st.recording.hide_pivra = c.hide_pivra;
    st.last_source = c.source;
    st.last_window = c.window;
    EXPECT_EQ(capture_flags_for(c.phase, st, c.bar), c.want);
  }
}

}  // namespace
}  // namespace pivra::windows
