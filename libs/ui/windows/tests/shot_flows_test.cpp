// The screenshot flows against a real AppState and real (offscreen) windows,
// with a still capture that answers with a two-colour picture: the hotkey
// dispatch and its repeat filter, the takeover prompt, the area picker over
// the frozen desktop, Escape through the pump, what a shot becomes by the
// settings and the pending action, and the annotate windows' registry.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <future>

#include <QWidget>

#include "base/testing/wait_for.h"
#include "gui/clipboard.h"
#include "gui/dialogs.h"
#include "gui/tests/harness.h"
#include "i18n/manager.h"
#include "render/shot/image_overlay.h"
#include "model/screenshot/image.h"
#include "model/screenshot/library.h"
#include "model/screenshot/package/shot_package.h"
#include "model/translate/client.h"
#include "net/testing/translate_service.h"
#include "recognize/tests/test_image.h"
#include "ui/app/shot_hotkeys.h"
#include "ui/capture_bar/capture_control_bar.h"
#include "ui/pickers/tests/picker_fakes.h"
#include "ui/shot_windows/window_picker_view.h"
#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/shot_picker/shot_area_picker_view.h"
#include "ui/pickers/area_frame_view.h"
#include "ui/pickers/display_picker_view.h"
#include "ui/shot_windows/countdown_view.h"
#include "ui/shot_windows/ocr_view.h"
#include "ui/shot_windows/overlay_view.h"
#include "ui/shot_windows/pin_view.h"
#include "ui/shot_windows/scroll_bar_view.h"
#include "ui/state/window_titles.h"
#include "ui/shot_windows/takeover_view.h"
#include "ui/shot_windows/toast_view.h"
#include "ui/windows/shot_flows.h"
#include "ui/windows/tests/shot_harness.h"
#include "ui/windows/tests/windows_harness.h"
#include "ui/x11_win/monitors.h"

namespace pivra::windows {

namespace {

using shot_annotate::ShotAnnotateView;
using shot_picker::ShotAreaPickerView;
using shot_windows::ShotCountdownView;
using shot_windows::ShotOverlayView;
using shot_windows::ShotTakeoverView;
using shot_windows::ShotToastView;
using ShotAction = url_scheme::UrlShotAction;


TEST(ShotHotkeysTest, TheRepeatFilterAndTheOpenPickersDecideWhichFlowsStart) {
  ShotHarness h;
  const LogMark mark;
  dispatch_shot_hotkey(h.state, ShotHotkey::Area, h.app);
  dispatch_shot_hotkey(h.state, ShotHotkey::Area, h.app);  // the same within 80 ms: dropped
  ASSERT_TRUE(h.until([&] { return h.open<ShotAreaPickerView>() == 1; }));
  h.settle(100ms);
  EXPECT_EQ(h.open<ShotAreaPickerView>(), 1u);
  EXPECT_EQ(mark.count("shot area picker: opened 1 overlay(s)"), 1u);
  EXPECT_EQ(h.read().shot_picker_mode, 0);

  // Another hotkey is its own flow: the window picker in place of the area picker.
  dispatch_shot_hotkey(h.state, ShotHotkey::Window, h.app);
  ASSERT_TRUE(h.until([&] {
    return h.open<shot_windows::ShotWindowPickerView>() == 1 && h.open<ShotAreaPickerView>() == 0;
  }));
  EXPECT_EQ(mark.count("shot window picker: opened 1 overlay(s)"), 1u);
  EXPECT_EQ(h.read().window_slots.shot_window_pickers.size(), 1u);
  h.settle(100ms);  // past the repeat filter
  dispatch_shot_hotkey(h.state, ShotHotkey::Window, h.app);  // while it is up: ignored
  EXPECT_EQ(mark.count("shot hotkey Window: picker already open, ignored"), 1u);

  // Text recognition replaces an area picker; a second press of it only says so.
  dispatch_shot_hotkey(h.state, ShotHotkey::Ocr, h.app);
  ASSERT_TRUE(h.until([&] { return h.read().shot_picker_mode == 1 && h.open<ShotAreaPickerView>() == 1; }));
  h.settle(100ms);
  const LogMark second_ocr;
  dispatch_shot_hotkey(h.state, ShotHotkey::Ocr, h.app);
  h.settle(60ms);
  EXPECT_EQ(second_ocr.count("shot hotkey Ocr: picker already open, ignored"), 1u);
  EXPECT_EQ(second_ocr.count("shot area picker: opened"), 0u);

  // The previous area without one stored: the picker in capture mode.
  close_shot_pickers(h.state, h.app);
  h.update([](state::AppState& s, auto&) { s.settings.screenshot.last_area.reset(); });
  dispatch_shot_hotkey(h.state, ShotHotkey::PreviousArea, h.app);
  ASSERT_TRUE(h.until([&] { return h.open<ShotAreaPickerView>() == 1; }));
  EXPECT_EQ(h.read().shot_picker_mode, 0);
}

TEST(ShotHotkeysTest, AnUnansweredPromptOpensOnceWithThePickerAndIsRaisedByTheNextPress) {
  ShotHarness h;
  h.update([](state::AppState& s, auto&) { s.settings.screenshot.takeover_prompted = false; });
  dispatch_shot_hotkey(h.state, ShotHotkey::Area, h.app);
  // Not before the desktop is frozen: the still never shows it.
  EXPECT_EQ(h.open<ShotTakeoverView>(), 0u);
  ASSERT_TRUE(h.until([&] { return h.open<ShotTakeoverView>() == 1; }));
  EXPECT_EQ(h.open<ShotAreaPickerView>(), 1u);
  h.settle(100ms);
  dispatch_shot_hotkey(h.state, ShotHotkey::Fullscreen, h.app);
  h.settle(100ms);
  EXPECT_EQ(h.open<ShotTakeoverView>(), 1u);

  // Take Over stores the answer and closes the prompt.
  gui::Window* prompt = gui::windows_of<ShotTakeoverView>(h.app).front().window(h.app);
  (void)gui::windows_of<ShotTakeoverView>(h.app).front().update(
      h.app, [](ShotTakeoverView& v, gui::Window& w, gui::Context<ShotTakeoverView>& cx) { v.answer(true, w, cx); });
  (void)prompt;
  ASSERT_TRUE(h.until([&] { return h.open<ShotTakeoverView>() == 0; }));
  EXPECT_TRUE(h.desktop->stored.screenshot.takeover_prompted);
  EXPECT_TRUE(h.desktop->stored.screenshot.hotkey_takeover);
  EXPECT_FALSE(h.read().window_slots.takeover_prompt);
}

// The prompt, opened with the scrolling picker, stands over the area a
// scrolling capture reads: it goes off the screen as the capture starts
// (before its first frame), is back above the picker when the capture ends
// with the bar still up, and back with the other windows once the
// scrolling capture is over.
TEST(ShotHotkeysTest, ThePromptIsOffTheScreenWhileAScrollingCaptureRuns) {
  ShotHarness h;
  h.update([](state::AppState& s, auto&) { s.settings.screenshot.takeover_prompted = false; });
  dispatch_shot_hotkey(h.state, ShotHotkey::Scrolling, h.app);
  ASSERT_TRUE(h.until([&] { return h.open<ShotTakeoverView>() == 1 && h.open<ShotAreaPickerView>() == 1; }));
  gui::Window* prompt = gui::windows_of<ShotTakeoverView>(h.app).front().window(h.app);
  ASSERT_TRUE(prompt);
  EXPECT_TRUE(is_window_visible(*prompt));
  set_shot_pickers_capturing(h.state, true, h.app);
  EXPECT_FALSE(is_window_visible(*prompt));
  set_shot_pickers_capturing(h.state, false, h.app);
  EXPECT_TRUE(is_window_visible(*prompt));
  set_shot_pickers_capturing(h.state, true, h.app);
  EXPECT_FALSE(is_window_visible(*prompt));
  close_shot_pickers(h.state, h.app);
  restore_windows_after_shot(h.state, h.app);
  EXPECT_TRUE(is_window_visible(*prompt));
}

// A selection made and released, as the edit stage has it.
void select_for_edit(ShotAreaPickerView& v, gui::Point from, gui::Point to) {
  v.anchor = from, v.current = to;
  v.selection_ready = v.annotate.armed = true;
}

// An unanswered prompt stands above the picker: it steps aside while a
// panel or the toolbar of the picker lies under it (the fixed-size editor
// and the preset manager open in the middle of the display, a selection's
// toolbar and pause panel beside the selection), and is back above the
// picker, still unanswered, once none does.
TEST(ShotHotkeysTest, ThePromptStepsAsideForThePickersPanelsUnderIt) {
  struct Case {
    const char* name;
    void (*open)(ShotAreaPickerView&);
    void (*close)(ShotAreaPickerView&);
  };
  // The prompt is put at the picker's left, from row 250 down: a selection
  // just above that row has its toolbar under it, one in the corner is far.
  constexpr gui::Point kPromptAt{0, 250};
  const Case cases[] = {
      {"preset manager", [](ShotAreaPickerView& v) { v.fixed_manager_open = true; },
       [](ShotAreaPickerView& v) { v.fixed_manager_open = false; }},
      {"fixed-size editor", [](ShotAreaPickerView& v) { v.fixed_editor.emplace(); },
       [](ShotAreaPickerView& v) { v.fixed_editor.reset(); }},
      {"a selection's toolbar", [](ShotAreaPickerView& v) { select_for_edit(v, {100, 150}, {300, 240}); },
       [](ShotAreaPickerView& v) { select_for_edit(v, {10, 10}, {110, 60}); }},
  };
  for (const Case& c : cases) {
    ShotHarness h;
    h.update([](state::AppState& s, auto&) { s.settings.screenshot.takeover_prompted = false; });
    dispatch_shot_hotkey(h.state, ShotHotkey::Area, h.app);
    ASSERT_TRUE(h.until([&] { return h.open<ShotTakeoverView>() == 1 && h.open<ShotAreaPickerView>() == 1; }))
        << c.name;
    gui::windows_of<ShotTakeoverView>(h.app).front().window(h.app)->move_to(kPromptAt);
    const auto picker = gui::windows_of<ShotAreaPickerView>(h.app).front();
    const auto change = [&](void (*step)(ShotAreaPickerView&)) {
      (void)picker.update(h.app, [&](ShotAreaPickerView& v, gui::Window&, gui::Context<ShotAreaPickerView>& cx) {
        step(v);
        cx.notify();
      });
    };
    change(c.open);
    ASSERT_TRUE(h.until([&] { return h.open<ShotTakeoverView>() == 0; })) << c.name << ": the prompt over it";
    EXPECT_TRUE(h.read().takeover_prompt_pending) << c.name;
    change(c.close);
    ASSERT_TRUE(h.until([&] { return h.open<ShotTakeoverView>() == 1; })) << c.name << ": the prompt back";
    EXPECT_FALSE(h.read().takeover_prompt_pending) << c.name;
    EXPECT_EQ(h.open<ShotAreaPickerView>(), 1u) << c.name;
  }
}

// A scrolling capture started without a picker (a link with its area): the
// prompt would stand over the page every frame reads, so that no two
// match; it waits until the capture's bar is gone.
TEST(ShotHotkeysTest, ThePromptWaitsForAScrollingCaptureWithoutAPicker) {
  ShotHarness h;
  h.update([](state::AppState& s, auto&) { s.settings.screenshot.takeover_prompted = false; });
  offer_shot_takeover_with(
      h.state, [&] { open_shot_scroller_ex(h.state, {100, 100, 400, 300}, false, false, h.app); }, h.app);
  ASSERT_TRUE(h.until([&] { return h.open<shot_windows::ShotScrollBarView>() == 1; }));
  h.settle(100ms);
  EXPECT_EQ(h.open<ShotTakeoverView>(), 0u);
  EXPECT_TRUE(h.read().takeover_prompt_pending);
  close_shot_scroller(h.state, h.app);
  ASSERT_TRUE(h.until([&] { return h.open<ShotTakeoverView>() == 1; }));
  EXPECT_FALSE(h.read().takeover_prompt_pending);
}

// A fresh still waits only for windows of ours that lay over what it reads:
// for an area, those that cross its rectangle (edges touching do not); for
// a display or a window, all of them.
TEST(ShotCaptureWaitTest, OnlyWindowsOverTheCapturedAreaAreWaitedFor) {
  const std::vector<x11_win::VacatedWindow> hidden{{1, {{0, 0}, {100, 50}}},       // the bar, top left
                                                    {2, {{300, 300}, {200, 200}}},  // a card over the area's corner
                                                    {3, {{800, 0}, {100, 100}}}};   // right of the area, touching
  const auto ids = [](const std::vector<x11_win::VacatedWindow>& windows) {
    std::vector<std::uint64_t> out;
    for (const auto& w : windows) out.push_back(w.id);
    return out;
  };
  const struct {
    const char* name;
    ShotTarget target;
    std::vector<std::uint64_t> waited;
  } cases[] = {
      {"an area under the card", capture::AreaSource{400, 400, 400, 300}, {2}},
      {"an area clear of them all", capture::AreaSource{100, 50, 200, 250}, {}},
      {"an area touching the right one", capture::AreaSource{600, 0, 200, 100}, {}},
      {"the whole display", capture::DisplaySource{1}, {1, 2, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(vacated_over(hidden, c.target)), c.waited) << c.name;
}

// Where no key can be grabbed (a Wayland desktop) there are no shortcuts to
// take over: a shot from the menu or the tray asks nothing, as the links do.
TEST(ShotHotkeysTest, NoPromptWhereNoKeyCanBeGrabbed) {
  ShotHarness h;
  // Told, not by editing DISPLAY: the app's threads read the environment.
  lib::start_shot_hotkeys(h.app, capture::DesktopSession::None);
  h.update([](state::AppState& s, auto&) { s.settings.screenshot.takeover_prompted = false; });
  dispatch_shot_hotkey(h.state, ShotHotkey::Fullscreen, h.app);
  dispatch_shot_hotkey(h.state, ShotHotkey::Area, h.app);
  // Where the prompt is offered it opens as the pickers come up or the
  // full-screen shot is presented: both have happened.
  ASSERT_TRUE(h.until([&] {
    const auto& last = h.read().last_shot;
    return h.open<ShotAreaPickerView>() == 1 && last && last->mode == screenshot::ShotCaptureMode::display;
  }));
  EXPECT_EQ(h.open<ShotTakeoverView>(), 0u);
  EXPECT_FALSE(h.read().takeover_prompt_pending);
}

// A still capture that waits until let go, and a staging that counts the
// restores asked of it.
struct HeldStills final : capture::StillCapturer {
  std::atomic<bool> asked{false};
  capture::CaptureResult<capture::StillImage> capture_still(const capture::CaptureTarget&,
                                                            const capture::StillOptions&) override {
    asked = true;
    released_.wait();
    return std::unexpected(capture::CaptureError::other("let go"));
  }
  std::optional<capture::PointerLocation> pointer_location() override { return std::nullopt; }
  void let_go() {
    if (!let_go_.exchange(true)) release_.set_value();
  }

 private:
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::atomic<bool> let_go_{false};
};
struct CountingStaging final : screenshot::DesktopStaging {
  std::shared_ptr<std::atomic<int>> restores = std::make_shared<std::atomic<int>>(0);
  bool apply_for_screenshot(const settings::StageOptions&) override { return false; }
  void restore_if_shot_owned() override { ++*restores; }
};

// A shot still being captured on the pool when its application ends (as a
// test's harness goes while a shot it started runs on) holds what it
// captures with, and ends on that staging rather than on one freed with the
// harness that set it.
TEST(ShotHotkeysTest, AShotUnderWayHoldsItsStagingPastItsApplication) {
  const auto stills = std::make_shared<HeldStills>();
  const struct LetGo {
    HeldStills& stills;
    ~LetGo() { stills.let_go(); }  // never a pool thread left waiting
  } let_go{*stills};
  std::shared_ptr<std::atomic<int>> restores;
  std::weak_ptr<CountingStaging> staging;
  {
    ShotHarness h;
    const auto counted = std::make_shared<CountingStaging>();
    restores = counted->restores;
    staging = counted;
    set_shot_services(h.app, {stills, counted, 0ms});
    dispatch_shot_hotkey(h.state, ShotHotkey::Fullscreen, h.app);
    ASSERT_TRUE(h.until([&] { return stills->asked.load(); }, 30s));
  }
  // The harness and the application with their services gone: the capture holds it.
  EXPECT_FALSE(staging.expired());
  stills->let_go();
  EXPECT_TRUE(pivra::testing::wait_for([&] { return restores->load() == 1; }));
}

TEST(ShotPickerFlowTest, ReturnCapturesTheFrozenPixelsUnderTheSelectionAndEscapeClosesEveryPicker) {
  ShotHarness h;
  dispatch_shot_hotkey(h.state, ShotHotkey::Area, h.app);
  ASSERT_NO_FATAL_FAILURE(h.pick({200, 100}, {440, 280}));
  ASSERT_TRUE(h.until([&] { return !h.files().empty() && h.open<ShotOverlayView>() == 1; }));
  EXPECT_EQ(h.stills->stills.load(), 1);  // the frozen desktop only: no second still
  EXPECT_EQ(h.open<ShotAreaPickerView>(), 0u);
  const auto image = shot_image_overlay::decode_image_bgra_path(h.files().front());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 240u);
  EXPECT_EQ(image->height, 180u);
  const auto last = h.read().settings.screenshot.last_area;
  ASSERT_TRUE(last);
  EXPECT_EQ(*last, (settings::CaptureArea{200, 100, 240, 180}));
  auto library = screenshot::ScreenshotLibrary::read(h.shots, 30);
  ASSERT_EQ(library.entries.size(), 1u);
  EXPECT_EQ(library.entries.front().mode, screenshot::ShotCaptureMode::area);

  // Escape (as the monitors report it) closes the pickers within one pump step; no file.
  const auto files = h.files().size();
  dispatch_shot_hotkey(h.state, ShotHotkey::Area, h.app);
  h.settle(100ms);
  dispatch_shot_hotkey(h.state, ShotHotkey::Area, h.app);  // past the repeat filter: the open picker stays
  ASSERT_TRUE(h.until([&] { return h.open<ShotAreaPickerView>() == 1; }));
  x11_win::picker_mailbox().cancel_requested.store(true);
  ASSERT_TRUE(h.until([&] { return h.open<ShotAreaPickerView>() == 0; }, 2s));
  h.settle(100ms);
  EXPECT_EQ(h.files().size(), files);
  EXPECT_FALSE(x11_win::picker_mailbox().active);
}

TEST(TimedShotFlowTest, TheCountdownFramesTheAreaShootsItOnceAndTakesItsMonitorsAlong) {
  ShotHarness h;
  shot_windows::countdown_timing(h.app) = {30ms, 5ms};
  start_timed_shot_target(h.state, 2, capture::AreaSource{100, 50, 200, 100}, std::nullopt, h.app);
  EXPECT_EQ(h.open<ShotCountdownView>(), 1u);
  EXPECT_EQ(h.open<pickers::AreaFrameView>(), 1u);  // the area's frame
  EXPECT_TRUE(h.read().window_slots.shot_countdown);
  EXPECT_TRUE(x11_win::picker_mailbox().active);  // Escape is caught wherever the focus is
  // Written and presented.
  ASSERT_TRUE(h.until([&] { return h.files().size() == 1 && h.open<ShotOverlayView>() == 1; }));
  EXPECT_FALSE(h.read().window_slots.shot_countdown);
  EXPECT_FALSE(h.read().window_slots.shot_target_frame);
  EXPECT_EQ(h.open<ShotCountdownView>(), 0u);
  EXPECT_FALSE(x11_win::picker_mailbox().active);  // no picker left to need them
  const auto image = shot_image_overlay::decode_image_bgra_path(h.files().front());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 200u);
  h.settle(100ms);
  EXPECT_EQ(h.stills->stills.load(), 1);
}

TEST(TimedShotFlowTest, DelaysAreClampedANewCountdownReplacesTheOldAndEscapeCallsItOff) {
  ShotHarness h;
  shot_windows::countdown_timing(h.app) = {std::chrono::hours(1), 5ms};
  const auto seconds = [&] {
    const auto open = gui::windows_of<ShotCountdownView>(h.app);
    return open.size() == 1 ? open[0].root(h.app)->read(h.app)->seconds : 0u;
  };
  for (const auto& [asked, shown] : std::initializer_list<std::pair<std::uint32_t, std::uint32_t>>{{0, 1}, {90, 60}, {5, 5}}) {
    start_timed_shot_target(h.state, asked, std::nullopt, std::nullopt, h.app);
    EXPECT_EQ(seconds(), shown) << asked;  // one countdown: the older one closed
  }
  const std::uint64_t generation = h.read().timed_shot_generation;
  x11_win::picker_mailbox().cancel_requested.store(true);  // Escape, as the monitors report it
  ASSERT_TRUE(h.until([&] { return h.open<ShotCountdownView>() == 0; }, 2s));
  EXPECT_GT(h.read().timed_shot_generation, generation);
  EXPECT_FALSE(h.read().window_slots.shot_countdown);
  h.settle(100ms);
  EXPECT_EQ(h.stills->stills.load(), 0);
}

// A save asked for (a capture-fullscreen?action=save link, every action
// that saves without copying) that cannot write its file keeps the shot on
// the clipboard and says why and what to do, as an automatic save does,
// whether or not the capture tried an automatic save of its own first.
TEST(ShotPresentationTest, ASaveAskedForThatCannotWriteItsFileKeepsTheShotAndSaysWhy) {
  for (const bool auto_save : {false, true}) {
    SCOPED_TRACE(auto_save ? "saved automatically too" : "saved on asking alone");
    ShotHarness h;
    gui::clear_clipboard();
    fs::create_directories(h.shots.parent_path());
    std::ofstream(h.shots) << "a file where the folder should be";
    h.update([&](state::AppState& s, auto&) {
      s.settings.screenshot.auto_copy_to_clipboard = false;
      s.settings.screenshot.auto_save_to_file = auto_save;
      s.settings.screenshot.overlay_enabled = false;
      s.pending_shot_action = ShotAction::save;
    });
    run_shot_capture_from(h.state, capture::DisplaySource{0}, std::nullopt, h.app);
    ASSERT_TRUE(h.until([&] { return gui::read_clipboard_png().has_value() && !h.toast().empty(); }, 5s)) << h.toast();
    const std::string told = h.toast();
    EXPECT_TRUE(told.starts_with("Copied to clipboard, but not saved to " + h.shots.string() + ": ")) << told;
    EXPECT_TRUE(told.ends_with("Choose another folder under Settings › Screenshots › Save To.")) << told;
    EXPECT_TRUE(h.read().last_shot.has_value()) << "kept in memory too";
  }
}

TEST(ShotPresentationTest, TheSettingsAndThePendingActionDecideClipboardFileToastAndWindows) {
  struct Case {
    const char* name;
    bool auto_copy, auto_save, overlay;
    std::optional<ShotAction> pending;
    bool clipboard, file, overlay_window, annotate_window;
    const char* toast;
  };
  const Case cases[] = {
      {"defaults", true, true, true, std::nullopt, true, true, true, false, ""},
      {"copy without overlay tells", true, false, false, std::nullopt, true, false, false, false, "Copied to clipboard"},
      {"nothing on", false, false, false, std::nullopt, false, false, false, false, ""},
      {"overlay only", false, true, true, std::nullopt, false, true, true, false, ""},
      {"copy asked", false, false, true, ShotAction::copy, true, false, false, false, "Copied to clipboard"},
      {"save asked", false, false, true, ShotAction::save, false, true, false, false, "Saved"},
      {"save asked, saved already", false, true, true, ShotAction::save, false, true, false, false, "Saved"},
      {"annotate asked", true, false, true, ShotAction::annotate, true, false, false, true, ""},
      {"pin asked", false, false, true, ShotAction::pin, false, false, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShotHarness h;
    gui::clear_clipboard();
    h.update([&](state::AppState& s, auto&) {
      s.settings.screenshot.auto_copy_to_clipboard = c.auto_copy;
      s.settings.screenshot.auto_save_to_file = c.auto_save;
      s.settings.screenshot.overlay_enabled = c.overlay;
      s.pending_shot_action = c.pending;
    });
    // A display shot, so that the pending annotate goes through the capture too.
    run_shot_capture_from(h.state, capture::DisplaySource{0}, std::nullopt, h.app);
    ASSERT_TRUE(h.until([&] { return h.read().last_shot.has_value(); }));
    h.until([&] {
      return (!c.file || !h.files().empty()) && (!c.clipboard || gui::read_clipboard_png()) &&
             (!c.annotate_window || h.open<ShotAnnotateView>() == 1) && (!*c.toast || !h.toast().empty());
    }, 3s);
    h.settle(150ms);
    EXPECT_EQ(gui::read_clipboard_png().has_value(), c.clipboard);
    EXPECT_EQ(h.files().size(), c.file ? 1u : 0u);
    EXPECT_EQ(h.open<ShotOverlayView>(), c.overlay_window ? 1u : 0u);
    EXPECT_EQ(h.open<ShotAnnotateView>(), c.annotate_window ? 1u : 0u);
    EXPECT_EQ(h.toast(), c.toast);
    EXPECT_FALSE(h.read().pending_shot_action);
    EXPECT_EQ(h.open<shot_windows::ShotPinView>(), c.pending == ShotAction::pin ? 1u : 0u);
    EXPECT_EQ(h.read().window_slots.shot_pins.size(), c.pending == ShotAction::pin ? 1u : 0u);
    if (c.clipboard) {
      const auto png = gui::read_clipboard_png();
      ASSERT_TRUE(png);
      const auto decoded = shot_image_overlay::decode_image_bgra(
          std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()));
      ASSERT_TRUE(decoded);
      EXPECT_EQ(decoded->width, kWidth);
    }
  }
}

// On a screen of two pixels a point, "one pixel per point" writes the file
// (and its history entry) at half the size once, while the windows of the
// shot show every captured pixel.
TEST(ShotPresentationTest, OnePixelPerPointReducesTheFileOnceAndKeepsTheShotWhole) {
  ShotHarness h;
  h.stills->scale = 2;
  h.update([&](state::AppState& s, auto&) {
    s.settings.screenshot.retina_1x = true;
    s.settings.screenshot.auto_copy_to_clipboard = false;
    s.settings.screenshot.overlay_enabled = false;
  });
  run_shot_capture_from(h.state, capture::DisplaySource{0}, std::nullopt, h.app);
  ASSERT_TRUE(h.until([&] { return h.read().last_shot.has_value() && !h.files().empty(); }));
  const auto entries = screenshot::ScreenshotLibrary::read(h.shots, 30).entries;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(std::make_pair(entries[0].width, entries[0].height), std::make_pair(kWidth, kHeight));
  const auto file = shot_image_overlay::decode_image_bgra_path(h.files().front());
  ASSERT_TRUE(file);
  EXPECT_EQ(std::make_pair(file->width, file->height), std::make_pair(kWidth, kHeight));
  EXPECT_EQ(h.read().last_shot->width, 2 * kWidth) << "the shot as captured";
}

// A failed capture is told by its toast only: Home shows no raw reason
// ("capture failed: ...") minutes later.
TEST(ShotPresentationTest, ACancelledCaptureIsLoggedButNotReportedAsAFailure) {
  struct Case {
    capture::CaptureError error;
    bool toast;
  };
  const Case cases[] = {{capture::CaptureError::cancelled(), false},
                        {capture::CaptureError::encoder("no pixels"), true}};
  for (const Case& c : cases) {
    ShotHarness h;
    h.stills->fail = c.error;
    const LogMark mark;
    capture_fullscreen_on(h.state, std::nullopt, h.app);
    ASSERT_TRUE(h.until([&] { return mark.count("shot capture: err=") > 0; }));
    h.settle(80ms);
    EXPECT_EQ(h.toast(), c.toast ? "Screenshot failed" : "");
    // Told in the toast at its moment; Home keeps no raw error of it for later.
    EXPECT_FALSE(h.read().last_error);
  }
}

TEST(ShotPresentationTest, CopyingAShotLeavesItsFileAsItIsAndLabelsThePngAsSuch) {
  ShotHarness h;
  fs::create_directories(h.shots);
  const fs::path file = h.shots / "kept.png";
  std::ofstream(file) << "the saved bytes";
  state::ShotRecord shot = ShotHarness::shot_of(20, 10);
  shot.path = file;
  gui::clear_clipboard();
  spawn_shot_task(shot, true, h.app);
  ASSERT_TRUE(h.until([] { return gui::read_clipboard_png().has_value(); }));
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the saved bytes");
  const auto entries = gui::read_clipboard();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front().mime, "image/png");
  ASSERT_TRUE(h.until([&] { return h.toast() == "Copied to clipboard"; }));
}

TEST(AnnotateWindowsTest, TheTallestShotOpensOneTallerIsRefusedWithAToast) {
  for (std::uint32_t height : {16384u, 16385u}) {
    ShotHarness h;
    open_shot_annotate(h.state, ShotHarness::shot_of(4, height), h.app);
    h.settle(200ms);
    EXPECT_EQ(h.open<ShotAnnotateView>(), height <= 16384 ? 1u : 0u);
    EXPECT_EQ(h.toast(), height <= 16384 ? "" : "This image is too tall to annotate here — please use an external editor");
  }
}

// A change of language writes the titles of Annotate's window and of the
// hotkey prompt again, both ways.
TEST(AnnotateWindowsTest, TheWindowsTitlesFollowALiveLanguageSwitch) {
  ShotHarness h;
  manager::init("en-US", {});
  open_shot_annotate(h.state, ShotHarness::shot_of(40, 30), h.app);
  open_shot_takeover_prompt(h.state, h.app);
  h.settle(100ms);
  const auto titled = [&](std::string_view title) {
    const auto open = h.app.windows();
    return std::any_of(open.begin(), open.end(), [&](gui::Window* w) { return w->title() == title; });
  };
  for (const char* locale : {"zh-CN", "en-US"}) {
    SCOPED_TRACE(locale);
    manager::init(locale, {});
    state::translate_titles_again(h.app);
    for (const char* id : {"shot-annotate-title", "shot-takeover-title"}) EXPECT_TRUE(titled(manager::t(id))) << id;
  }
  manager::init("zh-CN", {});
  const std::string chinese = manager::t("shot-annotate-title");
  manager::init("en-US", {});
  state::translate_titles_again(h.app);
  EXPECT_FALSE(titled(chinese)) << "a title left in the language before";
}

TEST(AnnotateWindowsTest, WindowsCascadeBy32PointsAndTheRegistryFollowsClosedWindows) {
  ShotHarness h;
  for (int i = 0; i < 3; ++i) {
    open_shot_annotate(h.state, ShotHarness::shot_of(40, 30), h.app);
    ASSERT_TRUE(h.until([&] { return h.read().window_slots.shot_annotates.size() == std::size_t(i + 1); }));
  }
  std::vector<gui::Point> origins;
  std::vector<std::uint64_t> serials;
  for (const auto& slot : h.read().window_slots.shot_annotates) {
    auto handle = slot.as<ShotAnnotateView>();
    ASSERT_TRUE(handle);
    origins.push_back(handle->window(h.app)->native_bounds().origin);
    serials.push_back(handle->root(h.app)->read(h.app)->serial);
  }
  ASSERT_EQ(origins.size(), 3u);
  for (int i : {1, 2}) {
    EXPECT_FLOAT_EQ(origins[i].x - origins[0].x, 32.0f * i);
    EXPECT_FLOAT_EQ(origins[i].y - origins[0].y, 32.0f * i);
  }
  EXPECT_EQ(serials, (std::vector<std::uint64_t>{1, 2, 3}));

  // Closed by the user: its release forgets it. Closed by serial: gone at once.
  h.read().window_slots.shot_annotates[1].window(h.app)->close();
  ASSERT_TRUE(h.until([&] { return h.read().window_slots.shot_annotates.size() == 2; }));
  close_shot_annotate_window(h.state, serials[0], 2, h.app);
  EXPECT_EQ(h.read().window_slots.shot_annotates.size(), 1u);
  EXPECT_EQ(h.open<ShotAnnotateView>(), 1u);
  // A serial no window has changes nothing.
  close_shot_annotate_window(h.state, 99, 2, h.app);
  EXPECT_EQ(h.read().window_slots.shot_annotates.size(), 1u);
  // The next window cascades by the windows still open.
  open_shot_annotate(h.state, ShotHarness::shot_of(40, 30), h.app);
  ASSERT_TRUE(h.until([&] { return h.read().window_slots.shot_annotates.size() == 2; }));
  auto newest = h.read().window_slots.shot_annotates.back().as<ShotAnnotateView>();
  EXPECT_FLOAT_EQ(newest->window(h.app)->native_bounds().origin.x - origins[0].x, 32.0f);
}

// At the quit each open annotation with something drawn on it is written as
// a package and entered in the history, so that "Restore recently closed"
// brings it back with its shapes; a plain one leaves nothing, and neither
// copies anything as it goes.
TEST(AnnotateWindowsTest, TheQuitKeepsEachAnnotationWithShapesForRestoreRecentlyClosed) {
  ShotHarness h;
  for (int i = 0; i < 2; ++i) {
    open_shot_annotate(h.state, ShotHarness::shot_of(40, 30), h.app);
    ASSERT_TRUE(h.until([&] { return h.read().window_slots.shot_annotates.size() == std::size_t(i + 1); }));
  }
  auto drawn = h.read().window_slots.shot_annotates.front().as<ShotAnnotateView>();
  ASSERT_TRUE(drawn);
  (void)drawn->update(h.app, [](ShotAnnotateView& v, gui::Window&, gui::Context<ShotAnnotateView>&) {
    shot_annotate::ShotLayer l{overlay::OverlayMode::box, overlay::OverlayLayer::for_mode(overlay::OverlayMode::box),
                               std::nullopt};
    v.doc.replace_layers({l, l});
  });
  keep_open_annotations(h.state, h.app);
  std::vector<fs::path> packages;
  for (const auto& e : fs::directory_iterator(h.shots))
    if (e.path().extension() == ".qorm") packages.push_back(e.path());
  ASSERT_EQ(packages.size(), 1u) << "the drawn one only";
  auto kept = shot_package::load_shot_package(packages.front());
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->project.elements.size(), 2u);

  for (const auto& handle : gui::windows_of<ShotAnnotateView>(h.app)) handle.window(h.app)->close();
  ASSERT_TRUE(h.until([&] { return h.open<ShotAnnotateView>() == 0; }));
  h.settle(200ms);
  EXPECT_EQ(h.toast(), "") << "nothing copied as they went";
  restore_latest_shot(h.state, h.app);
  ASSERT_TRUE(h.until([&] { return h.open<ShotOverlayView>() == 1; }));
  auto card = gui::windows_of<ShotOverlayView>(h.app).front();
  EXPECT_EQ(card.root(h.app)->read(h.app)->shot.path, packages.front());
}

// Why a shot was not saved is a long notice: it stays until it can be read
// (it was gone before 3 s), where "Copied to clipboard" goes as before.
// The card's buttons that show an icon alone say what they do in a tip.
TEST(ShotOverlayTest, TheIconOnlyButtonsHaveTips) {
  ShotHarness h;
  open_shot_overlay(h.state, ShotHarness::shot_of(320, 200), h.app);
  ASSERT_EQ(h.open<ShotOverlayView>(), 1u);
  auto overlay = gui::windows_of<ShotOverlayView>(h.app).front();
  (void)overlay.update(h.app, [](ShotOverlayView& v, gui::Window&, gui::Context<ShotOverlayView>& cx) {
    v.hovered = true;
    cx.notify();
  });
  gui::Window* w = overlay.window(h.app);
  w->draw();
  for (const char* id : {ShotOverlayView::kPin, ShotOverlayView::kClose}) {
    const gui::Node* button = w->tree().find(id);
    ASSERT_NE(button, nullptr) << id;
    EXPECT_TRUE(button->on && button->on->tooltip) << id;
  }
}

TEST(ShotToastTest, ANoticeOfAShotNotSavedStaysLongEnoughToBeRead) {
  settings::Settings s;
  s.screenshot.save_dir = "/home/someone/Pictures/Screenshots";
  const std::string notice = unsaved_notice(s, screenshot::ScreenshotError::io(std::make_error_code(std::errc::read_only_file_system)));
  EXPECT_GE(shot_windows::toast_lifetime(notice), std::chrono::milliseconds(6000)) << notice;
  EXPECT_LE(shot_windows::toast_lifetime(notice), std::chrono::milliseconds(12000)) << notice;
  EXPECT_EQ(shot_windows::toast_lifetime("Copied to clipboard"), shot_windows::kToastLifetime);
}

// A recording's display picker opened over the screenshot's area picker (a
// record-fullscreen link) takes its place: one picker up, so that Escape,
// whichever of their watches reads it, closes all there is.
TEST(ShotFlowsTest, ARecordingPickerOpenedOverTheShotPickerReplacesItAndEscapeClosesIt) {
  ShotHarness h;
  ASSERT_NE(h.open_area_picker(), nullptr);
  ops(h.app).open_display_picker(h.state, h.app);
  ASSERT_FALSE(gui::windows_of<pickers::DisplayPickerView>(h.app).empty());
  EXPECT_TRUE(h.until([&] { return h.open<ShotAreaPickerView>() == 0; })) << "the screenshot's picker closed";
  EXPECT_TRUE(h.read().window_slots.shot_area_pickers.empty());
  x11_win::picker_mailbox().cancel_requested.store(true);  // Escape, as the monitors report it
  EXPECT_TRUE(h.until([&] { return gui::windows_of<pickers::DisplayPickerView>(h.app).empty(); }, 30s));
  EXPECT_FALSE(x11_win::picker_mailbox().active.load());
}

// An Annotate window leaves the screen for the area picker and comes back
// with its close, however it closes: the picker's own Close (as after an area
// recording's Save and Escape) as well as the chord's Escape.
TEST(AnnotateWindowsTest, AnAnnotateWindowComesBackWhenThePickerClosesItself) {
  ShotHarness h;
  h.update([](state::AppState& s, auto&) { s.settings.screenshot.include_pivra = false; });
  open_shot_annotate(h.state, ShotHarness::shot_of(24, 16), h.app);
  ASSERT_TRUE(h.until([&] { return h.open<ShotAnnotateView>() == 1; }));
  QWidget* annotate = gui::windows_of<ShotAnnotateView>(h.app).front().window(h.app)->qt_widget();
  ASSERT_TRUE(h.until([&] { return annotate->isVisible(); }));
  gui::Window* picker = h.open_area_picker();
  ASSERT_NE(picker, nullptr);
  EXPECT_FALSE(annotate->isVisible());
  (void)gui::windows_of<ShotAreaPickerView>(h.app).front().update(
      h.app, [](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>& cx) { v.dismiss(w, cx); });
  ASSERT_TRUE(h.until([&] { return h.open<ShotAreaPickerView>() == 0; }));
  EXPECT_TRUE(h.until([&] { return annotate->isVisible(); }));
}

// The bar makes room for Annotate and comes back with its last window only
// when it was up before; a new start while Annotate is open brings it up at
// once, whether or not it was up before the shot (a new start always shows
// something), and the window's close then opens no second one.
TEST(AnnotateWindowsTest, TheBarComesBackAfterAnnotateOnlyWhenItWasUpBefore) {
  struct Case {
    const char* name;
    bool bar_before;
    bool new_start;  // a second copy started while Annotate is open
    bool bar_during, bar_after;
  } cases[] = {
      {"bar up, closed", true, false, false, true},
      {"bar closed before", false, false, false, false},
      {"bar up, a new start meanwhile", true, true, true, true},
      {"bar closed before, a new start meanwhile", false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShotHarness h;
    const auto bar_open = [&] { return h.read().window_slots.capture_bar.is_open(h.app); };
    open_record_bar(h.state, h.app);
    ASSERT_TRUE(h.until(bar_open));
    if (!c.bar_before) {
      hide_idle_capture_bar(h.state, h.app);
      ASSERT_TRUE(h.until([&] { return !bar_open(); }));
    }
    open_shot_annotate(h.state, ShotHarness::shot_of(40, 30), h.app);
    ASSERT_TRUE(h.until([&] { return h.read().window_slots.shot_annotates.size() == 1; }));
    if (c.new_start) bring_forward(h.state, h.app);
    h.settle(100ms);
    EXPECT_EQ(bar_open(), c.bar_during);
    h.read().window_slots.shot_annotates.front().window(h.app)->close();
    ASSERT_TRUE(h.until([&] { return h.read().window_slots.shot_annotates.empty(); }));
    h.settle(100ms);
    EXPECT_EQ(bar_open(), c.bar_after);
    EXPECT_EQ(gui::windows_of<capture_bar::CaptureControlBarView>(h.app).size(), c.bar_after ? 1u : 0u);
  }
}

TEST(AnnotateWindowsTest, CopyKeepsTheWindowSaveWritesAPackageAndCloseCloses) {
  ShotHarness h;
  auto dialogs = std::make_shared<gui::FakeFileDialogs>(h.app);
  gui::set_file_dialogs(h.app, dialogs);
  h.update([](state::AppState& s, auto&) {
    s.settings.screenshot.auto_copy_to_clipboard = false;
    s.settings.screenshot.auto_copy_on_annotate_close = false;
  });
  open_shot_annotate(h.state, ShotHarness::shot_of(24, 16), h.app);
  ASSERT_TRUE(h.until([&] { return h.open<ShotAnnotateView>() == 1; }));
  gui::Window* w = gui::windows_of<ShotAnnotateView>(h.app).front().window(h.app);
  w->draw();
  gui::clear_clipboard();
  w->dispatch_key_down({"c", "c", {.control = true}});
  ASSERT_TRUE(h.until([&] { return gui::read_clipboard_png().has_value() && h.toast() == "Copied to clipboard"; }));
  EXPECT_EQ(h.open<ShotAnnotateView>(), 1u);

  // The first Save asks where; the package enters the history.
  dialogs->queue_answer({h.shots / "kept.qorm"});
  w->dispatch_key_down({"s", "s", {.control = true}});
  ASSERT_TRUE(h.until([&] { return fs::exists(h.shots / "kept.qorm"); }));
  auto package = shot_package::load_shot_package(h.shots / "kept.qorm");
  ASSERT_TRUE(package) << package.error();
  EXPECT_EQ((std::pair{package->base.width, package->base.height}), (std::pair{24u, 16u}));

  w->dispatch_key_down({"w", "w", {.control = true}});
  ASSERT_TRUE(h.until([&] { return h.open<ShotAnnotateView>() == 0; }));
  EXPECT_TRUE(h.read().window_slots.shot_annotates.empty());
}

// Pinned from the annotate window, a shot keeps its annotation: the pin's
// Edit reopens it with its layers still apart and its look as it was.
TEST(AnnotateWindowsTest, APinsEditReopensTheAnnotationWhole) {
  ShotHarness h;
  h.update([](state::AppState& s, auto&) {
    s.settings.screenshot.auto_copy_to_clipboard = false;
    s.settings.screenshot.auto_copy_on_annotate_close = false;
  });
  open_shot_annotate(h.state, ShotHarness::shot_of(200, 120), h.app);
  ASSERT_TRUE(h.until([&] { return h.open<ShotAnnotateView>() == 1; }));
  auto annotate = gui::windows_of<ShotAnnotateView>(h.app).front();
  (void)annotate.update(h.app, [](ShotAnnotateView& v, gui::Window&, gui::Context<ShotAnnotateView>& cx) {
    shot_annotate::ShotLayer box{overlay::OverlayMode::box, overlay::OverlayLayer::for_mode(overlay::OverlayMode::box), {}};
    box.layer.center = {0.3f, 0.4f};
    v.doc.replace_layers({box});
    v.transform.flip_h = true;
    cx.notify();
  });
  const auto click = [&](gui::Window& w, std::string_view id) {
    w.draw();
    const gui::Node* n = w.tree().find(id);
    ASSERT_TRUE(n) << id;
    w.dispatch_mouse_down({gui::MouseButton::Left, n->bounds.center()});
    w.dispatch_mouse_up({gui::MouseButton::Left, n->bounds.center()});
  };
  ASSERT_NO_FATAL_FAILURE(click(*annotate.window(h.app), "shot-annotate-pin"));
  ASSERT_TRUE(h.until([&] { return h.open<shot_windows::ShotPinView>() == 1 && h.open<ShotAnnotateView>() == 0; }));

  gui::Window* pin = gui::windows_of<shot_windows::ShotPinView>(h.app).front().window(h.app);
  ASSERT_TRUE(pin);
  ASSERT_NO_FATAL_FAILURE(click(*pin, "pin-edit"));
  ASSERT_TRUE(h.until([&] { return h.open<ShotAnnotateView>() == 1 && h.open<shot_windows::ShotPinView>() == 0; }));
  const ShotAnnotateView* reopened = gui::windows_of<ShotAnnotateView>(h.app).front().root(h.app)->read(h.app);
  ASSERT_EQ(reopened->doc.layers().size(), 1u);
  EXPECT_EQ(reopened->doc.layers()[0].mode, overlay::OverlayMode::box);
  EXPECT_EQ(reopened->doc.layers()[0].layer.center, (overlay::Point{0.3f, 0.4f}));
  EXPECT_TRUE(reopened->transform.flip_h);
  EXPECT_EQ(reopened->canvas_size, (std::pair{200u, 120u}));
}

// The area picker's edit stage hands its selection on from its toolbar and
// its keys: copied, saved (its folder made 0755), opened in the annotate
// window, or dropped.
TEST(ShotPickerActionsTest, TheToolbarAndTheKeysCopySaveAnnotateOrClose) {
  struct Case {
    const char* name;
    const char* button;  // a toolbar button to click, else the key below
    gui::KeyDownEvent key;
    bool clipboard, file, annotate_window;
    const char* toast;
  };
  const Case cases[] = {
      {"copy button", "picker-annotate-copy", {}, true, false, false, "Copied to clipboard"},
      {"c", nullptr, {"c", "c"}, true, false, false, "Copied to clipboard"},
      {"ctrl+c", nullptr, {"c", "c", {.control = true}}, true, false, false, "Copied to clipboard"},
      {"save button", "picker-annotate-save", {}, false, true, false, "Saved"},
      {"ctrl+s", nullptr, {"s", "s", {.control = true}}, false, true, false, "Saved"},
      {"continue in editor", "picker-annotate-edit", {}, false, false, true, ""},
      {"close", "picker-annotate-close", {}, false, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShotHarness h;
    gui::clear_clipboard();
    gui::Window* w = h.open_area_picker();
    ASSERT_TRUE(w);
    ShotHarness::drag(*w, {100, 100}, {300, 200});
    if (c.button) {
      const gui::Node* b = w->tree().find(c.button);
      ASSERT_TRUE(b);
      // Under the selection, centred on it.
      EXPECT_GE(b->bounds.top(), 208);
      w->dispatch_mouse_down({gui::MouseButton::Left, b->bounds.center()});
      w->dispatch_mouse_up({gui::MouseButton::Left, b->bounds.center()});
    } else {
      w->dispatch_key_down(c.key);
    }
    h.until([&] {
      return h.open<ShotAreaPickerView>() == 0 && (!c.file || !h.files().empty()) &&
             (!c.clipboard || gui::read_clipboard_png()) && (!c.annotate_window || h.open<ShotAnnotateView>() == 1) &&
             (!*c.toast || !h.toast().empty());
    }, 3s);
    h.settle(150ms);
    EXPECT_EQ(h.open<ShotAreaPickerView>(), 0u);
    EXPECT_EQ(gui::read_clipboard_png().has_value(), c.clipboard);
    EXPECT_EQ(h.files().size(), c.file ? 1u : 0u);
    EXPECT_EQ(h.open<ShotAnnotateView>(), c.annotate_window ? 1u : 0u);
    EXPECT_EQ(h.toast(), c.toast);
    if (c.clipboard) {
      const auto png = gui::read_clipboard_png();
      const auto decoded = shot_image_overlay::decode_image_bgra(
          std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()));
      ASSERT_TRUE(decoded);
      EXPECT_EQ(decoded->width, 200u);
      EXPECT_EQ(decoded->height, 100u);
    }
    if (c.file) {
      EXPECT_TRUE(h.files().front().filename().string().starts_with("Cobrune-"));
      const auto perms = fs::status(h.shots).permissions();
      EXPECT_EQ(perms & (fs::perms::group_write | fs::perms::others_write), fs::perms::none);
      const auto saved = shot_image_overlay::decode_image_bgra_path(h.files().front());
      ASSERT_TRUE(saved);
      EXPECT_EQ(saved->width, 200u);
    }
  }
}

TEST(ShotPickerActionsTest, WhatIsDrawnInThePickerIsInTheSavedFileAndTheAnnotateWindow) {
  struct Case {
    const char* name;
    gui::KeyDownEvent key;
    bool annotate_window;
  } cases[] = {{"return", {"return", ""}, true}, {"ctrl+s", {"s", "s", {.control = true}}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShotHarness h;
    gui::Window* w = h.open_area_picker(true);
    ASSERT_TRUE(w);
    // A selection over the blue half, and a red rectangle inside it.
    ShotHarness::drag(*w, {350, 100}, {550, 200});
    w->dispatch_key_down({"r", "r"});
    ShotHarness::drag(*w, {400, 130}, {500, 170});
    w->dispatch_key_down(c.key);
    h.until([&] { return !h.files().empty() && (!c.annotate_window || h.open<ShotAnnotateView>() == 1); }, 3s);
    h.settle(150ms);
    ASSERT_EQ(h.files().size(), 1u);
    const auto saved = shot_image_overlay::decode_image_bgra_path(h.files().front());
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->width, 200u);
    auto at = [&](std::size_t x, std::size_t y) { return &saved->pixels[(y * saved->width + x) * 4]; };
    EXPECT_GT(at(50, 50)[2], 200) << "the rectangle's left side is red";
    EXPECT_LT(at(50, 50)[0], 100);
    EXPECT_GT(at(10, 10)[0], 200) << "beside it the screen's blue";
    EXPECT_EQ(h.open<ShotAnnotateView>(), c.annotate_window ? 1u : 0u);
    if (c.annotate_window) {
      const auto windows = gui::windows_of<ShotAnnotateView>(h.app);
      EXPECT_EQ(windows.front().root(h.app)->read(h.app)->doc.layers().size(), 1u);
    }
  }
}

// ---- text recognition and translation

using shot_windows::ShotOcrView;

// The display with two lines of 24-px text and a QR code.
std::vector<std::uint8_t> text_display() {
  recognize::test_images::TestImage image(kWidth, kHeight);
  image.draw_text("Hello World", 24, 40, 40);
  image.draw_text("第二行", 24, 40, 90);
  image.draw_qr("PIVRA-42", 460, 40, 4);
  return std::move(image.bgra);
}

struct OcrHarness : ShotHarness {
  OcrHarness() {
    stills->picture = text_display();
    gui::clear_clipboard();
  }
  gui::Window* ocr_window() {
    auto windows = gui::windows_of<ShotOcrView>(app);
    return windows.empty() ? nullptr : windows.front().window(app);
  }
  const ShotOcrView* ocr_view() {
    auto windows = gui::windows_of<ShotOcrView>(app);
    return windows.empty() ? nullptr : windows.front().root(app)->read(app);
  }
  std::string clipboard() { return gui::read_clipboard_text().value_or(""); }
};

TEST(ShotOcrFlowTest, TheHotkeyAndADragOpenTheWindowWhoseLinesAreSelectedAndCopied) {
  OcrHarness h;
  dispatch_shot_hotkey(h.state, ShotHotkey::Ocr, h.app);
  h.pick({20, 20}, {400, 150}, false);
  ASSERT_TRUE(h.until([&] { return h.ocr_window() != nullptr; }, 30s));
  EXPECT_EQ(h.open<ShotAreaPickerView>(), 0u);
  const ShotOcrView* v = h.ocr_view();
  ASSERT_EQ(v->lines.lines.size(), 2u);
  EXPECT_EQ(v->lines.lines[0].text, "Hello World");
  EXPECT_EQ(v->lines.lines[1].text, "第二行");
  EXPECT_EQ(v->shot.capture_rect, (capture::CaptureRect{20, 20, 380, 130}));

  gui::Window* w = h.ocr_window();
  w->draw();
  const gui::Node* first = w->tree().find("ocr-line-0");
  const gui::Node* second = w->tree().find("ocr-line-1");
  ASSERT_TRUE(first && second);
  // A CJK line is drawn wider per character than a Latin one.
  EXPECT_GT(second->bounds.size.width / 3, first->bounds.size.width / 11);

  // A drag across the first line, from before its start to past its end.
  const gui::Bounds b = first->bounds;
  const float mid = b.origin.y + b.size.height / 2;
  w->dispatch_mouse_down({gui::MouseButton::Left, {b.origin.x + 1, mid}});
  w->draw();
  w->dispatch_mouse_move({{b.right() + 40, mid}, gui::MouseButton::Left});
  w->dispatch_mouse_up({gui::MouseButton::Left, {b.right() + 40, mid}});
  w->draw();
  EXPECT_EQ(h.ocr_view()->selection.text(h.ocr_view()->lines), "Hello World");
  w->dispatch_key_down({"c", "c", {.control = true}});
  EXPECT_EQ(h.clipboard(), "Hello World");
  EXPECT_EQ(h.toast(), "Recognized text copied to clipboard");

  // Ctrl+A then Ctrl+C: both lines.
  w->dispatch_key_down({"a", "a", {.control = true}});
  w->dispatch_key_down({"c", "c", {.control = true}});
  EXPECT_EQ(h.clipboard(), "Hello World\n第二行");

  // A click on the toggle puts the capture under the lines.
  EXPECT_FALSE(w->tree().find("ocr-image"));
  const gui::Point toggle = w->tree().find("ocr-toggle-bg")->bounds.center();
  w->dispatch_mouse_down({gui::MouseButton::Left, toggle});
  w->dispatch_mouse_up({gui::MouseButton::Left, toggle});
  w->draw();
  EXPECT_TRUE(w->tree().find("ocr-image"));
  EXPECT_TRUE(gui::testing::subtree_text(w->tree().find("ocr-toggle-bg")).ends_with("Blank"));

  // A right click the monitor took opens the menu there; Copy All copies both lines.
  gui::clear_clipboard();
  auto& mailbox = x11_win::ocr_mailbox();
  mailbox.x = 30;
  mailbox.y = 40;
  mailbox.context_menu_requested = true;
  ASSERT_TRUE(h.until([&] { return h.ocr_view()->menu_open; }));
  w->draw();
  const gui::Node* copy_all = w->tree().find("ocr-copy-all");
  ASSERT_TRUE(copy_all);
  EXPECT_EQ(w->tree().find("ocr-menu")->bounds.origin, (gui::Point{30, 40}));
  w->dispatch_mouse_down({gui::MouseButton::Left, copy_all->bounds.center()});
  w->dispatch_mouse_up({gui::MouseButton::Left, copy_all->bounds.center()});
  EXPECT_EQ(h.clipboard(), "Hello World\n第二行");
  EXPECT_FALSE(h.ocr_view()->menu_open);
  w->dispatch_key_down({"escape"});
  EXPECT_TRUE(h.until([&] { return h.ocr_window() == nullptr; }));
}

TEST(ShotOcrFlowTest, CopyingDirectlyQrCodesAndBlankAreasTellTheirOutcomeInTheToast) {
  struct Case {
    const char* name;
    settings::CaptureArea area;
    ShotPickerMode mode;  // Ocr: the URL's region (clipboard); else through the picker
    bool keep_line_breaks;
    std::string clipboard, toast;
  };
  const Case cases[] = {
      {"region, line breaks kept", {20, 20, 380, 130}, ShotPickerMode::Ocr, true, "Hello World\n第二行",
       "Recognized text copied to clipboard"},
      {"region, on one line", {20, 20, 380, 130}, ShotPickerMode::Ocr, false, "Hello World 第二行",
       "Recognized text copied to clipboard"},
      {"a blank region", {300, 250, 200, 80}, ShotPickerMode::Ocr, true, "", "No text recognized in the selection"},
      {"a QR code, never flattened", {440, 20, 180, 180}, ShotPickerMode::Barcodes, false, "PIVRA-42",
       "Recognized text copied to clipboard"},
      {"no QR code", {20, 20, 380, 130}, ShotPickerMode::Barcodes, true, "", "No QR code found in the selection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OcrHarness h;
    h.update([&](state::AppState& s, auto&) { s.keep_line_breaks = c.keep_line_breaks; });
    if (c.mode == ShotPickerMode::Ocr) {
      run_shot_ocr_to_clipboard(h.state, c.area, h.app);
    } else {
      spawn_shot_ocr(h.state, capture::AreaSource{c.area.x, c.area.y, c.area.width, c.area.height}, std::nullopt,
                     true, true, h.app);
    }
    ASSERT_TRUE(h.until([&] { return !h.toast().empty(); }, 30s));
    EXPECT_EQ(h.toast(), c.toast);
    EXPECT_EQ(h.clipboard(), c.clipboard);
    EXPECT_EQ(h.ocr_window(), nullptr);
    EXPECT_TRUE(h.read().keep_line_breaks);  // for one recognition only
  }
}

TEST(ShotOcrFlowTest, RecognisedTextIsFlattenedOnlyWhenAskedAndNeverForCodes) {
  const recognize::OcrLayout layout{{{"Hello  World", 0, 0, 10, 10}, {"\u3000第二行\t", 0, 10, 10, 10}}};
  EXPECT_EQ(recognised_text(layout, false, true), "Hello  World\n\u3000第二行\t");
  EXPECT_EQ(recognised_text(layout, false, false), "Hello World 第二行");
  EXPECT_EQ(recognised_text(layout, true, false), "Hello  World\n\u3000第二行\t");
}

TEST(ShotOcrFlowTest, TheMenuOpensAtTheClickAndStaysInsideTheWindow) {
  struct Case {
    gui::Point click, origin;
  };
  OcrHarness h;
  ShotOcrView v(h.state, ShotHarness::shot_of(10, 10), recognize::OcrLayout{});
  for (const Case c : {Case{{10, 10}, {10, 10}},       // room below and to the right
                       Case{{200, 10}, {126, 10}},     // shifted left
                       Case{{10, 180}, {10, 112}},     // flipped above the click
                       Case{{250, 190}, {126, 122}}}) {
    v.menu_pos = c.click;
    EXPECT_EQ(v.menu_bounds({300, 200}).origin, c.origin);
  }
}

TEST(ShotOcrFlowTest, AnImageFileFromAUrlIsReadAndItsTextCopied) {
  OcrHarness h;
  const fs::path text_png = h.dir.path() / "text.png", broken = h.dir.path() / "broken.png";
  const std::vector<std::uint8_t> display = text_display();
  ASSERT_TRUE(screenshot::save_image(text_png, display, kWidth, kHeight, settings::ShotExportFormat::png, 90));
  ASSERT_TRUE(base::replace_file(broken, "not a picture"));
  struct Case {
    fs::path file;
    bool keep_line_breaks;
    std::string clipboard, toast;
  };
  for (const Case& c : {Case{text_png, false, "Hello World 第二行", "Recognized text copied to clipboard"},
                        Case{broken, true, "", "Screenshot failed"}}) {
    SCOPED_TRACE(c.file.string());
    gui::clear_clipboard();
    close_shot_toast(h.state, h.app);
    h.update([&](state::AppState& s, auto&) { s.keep_line_breaks = c.keep_line_breaks; });
    ops(h.app).open_shot_file(h.state, ShotFileUse::RecognizeText, c.file, h.app);
    ASSERT_TRUE(h.until([&] { return !h.toast().empty(); }, 30s));
    EXPECT_EQ(h.toast(), c.toast);
    EXPECT_EQ(h.clipboard(), c.clipboard);
    EXPECT_TRUE(h.read().keep_line_breaks);
  }
}

TEST(ShotOcrFlowTest, TheClipboardsFirstImageOpensForAnnotationElseTheToastSaysThereIsNone) {
  OcrHarness h;
  const fs::path png = h.dir.path() / "shot.png";
  ASSERT_TRUE(screenshot::save_image(png, std::vector<std::uint8_t>(40 * 30 * 4, 0x80), 40, 30,
                                     settings::ShotExportFormat::png, 90));
  std::string bytes;
  {
    std::ifstream in(png, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  gui::write_clipboard({gui::ClipboardEntry::text("words only")});
  open_clipboard_image(h.state, h.app);
  EXPECT_EQ(h.toast(), "Clipboard doesn’t have an image");

  gui::write_clipboard({gui::ClipboardEntry::text("words"), gui::ClipboardEntry::png(bytes)});
  open_clipboard_image(h.state, h.app);
  ASSERT_TRUE(h.until([&] { return h.open<ShotAnnotateView>() == 1; }));
  const auto* v = gui::windows_of<ShotAnnotateView>(h.app).front().root(h.app)->read(h.app);
  EXPECT_EQ(v->shot.width, 40u);
  EXPECT_EQ(v->shot.height, 30u);
}

TEST(ShotTranslateFlowTest, TheWindowShowsTheCaptureWhileTranslatingThenTheTranslationOrTheFailure) {
  net::testing::TranslateService service;
  struct Case {
    const char* name;
    std::optional<net::testing::TranslateService::Reply> reply;  // none: the picture comes back
    bool translated;
    std::string toast;
  };
  using Reply = net::testing::TranslateService::Reply;
  const std::string no_answer =
      "Couldn’t translate this selection: the translation service gave no usable answer; try again";
  // The service's own words where it gave some, else the reason.
  const Case cases[] = {
      {"translated", std::nullopt, true, ""},
      {"too many requests", Reply{429, "application/json", R"({"error":"slow down"})"}, false,
       "Couldn’t translate this selection: slow down"},
      {"ok false with a message", Reply{200, "application/json", R"({"ok":false,"message":"Quota used up"})"}, false,
       "Couldn’t translate this selection: Quota used up"},
      {"a server error", Reply{500, "text/html", "<h1>oops</h1>"}, false, no_answer},
      {"garbage bytes", Reply{200, "image/png", std::string("\x01\x02garbage", 9)}, false, no_answer},
      {"refused", Reply{403, "application/json", R"({"error":"forbidden"})"}, false,
       "Couldn’t translate this selection: the translation service refused the request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OcrHarness h;
    service.set_image_reply(c.reply);
    shot_windows::set_ocr_translator(h.app, std::make_shared<translate_client::ServiceTranslator>(service.base()));
    h.update([](state::AppState& s, auto&) { s.settings.screenshot.translate_target_lang = settings::TranslateLang::en; });
    start_shot_translate(h.state, h.app);
    h.pick({20, 20}, {400, 150}, false);
    ASSERT_TRUE(h.until([&] { return h.ocr_window() != nullptr; }, 10s));
    gui::Window* w = h.ocr_window();
    w->draw();
    EXPECT_FALSE(w->tree().find("ocr-line-0"));  // no line elements in translation mode
    ASSERT_TRUE(h.until([&] { return !h.ocr_view()->translation->translating; }, 30s));
    w->draw();
    EXPECT_FALSE(w->tree().find("ocr-translating"));
    EXPECT_EQ(h.toast(), c.toast);
    const ShotOcrView* v = h.ocr_view();
    EXPECT_EQ(bool(v->translation->translated_pixels), c.translated);
    EXPECT_EQ(v->shows_capture(), !c.translated);
    ASSERT_TRUE(h.read().last_shot);
    EXPECT_EQ(h.read().last_shot->baked, c.translated);  // the translated picture is the latest shot
    if (c.translated) {
      // The toggle names what it switches to (after its icon's path).
      EXPECT_TRUE(gui::testing::subtree_text(w->tree().find("ocr-toggle-bg")).ends_with("Original"));
      continue;
    }
    // A failure has no translation to switch to: Retry asks again, the
    // capture shown meanwhile, and this time the picture comes back.
    EXPECT_FALSE(w->tree().find("ocr-toggle-bg"));
    const gui::Node* retry = w->tree().find("ocr-retry");
    ASSERT_TRUE(retry);
    EXPECT_TRUE(gui::testing::subtree_text(retry).ends_with("Retry"));
    service.set_image_reply(std::nullopt);
    w->dispatch_mouse_down({gui::MouseButton::Left, retry->bounds.center()});
    w->dispatch_mouse_up({gui::MouseButton::Left, retry->bounds.center()});
    EXPECT_TRUE(h.ocr_view()->shows_capture());
    ASSERT_TRUE(h.until([&] { return h.ocr_view()->translation->translated_pixels != nullptr; }, 30s));
    w->draw();
    EXPECT_FALSE(h.ocr_view()->shows_capture());
    EXPECT_FALSE(w->tree().find("ocr-retry"));
    EXPECT_TRUE(gui::testing::subtree_text(w->tree().find("ocr-toggle-bg")).ends_with("Original"));
  }
}

TEST(ShotTranslateFlowTest, TheNoticeNamesTheTargetLanguageBeforeAnyReply) {
  OcrHarness h;
  net::testing::TranslateService service;
  shot_windows::set_ocr_translator(h.app, std::make_shared<translate_client::ServiceTranslator>(service.base()));
  state::ShotRecord shot = ShotHarness::shot_of(200, 100);
  open_shot_translate(h.state, std::move(shot), settings::TranslateLang::en, h.app);
  gui::Window* w = h.ocr_window();
  ASSERT_TRUE(w);
  // A service that never answers in time: the notice stays.
  w->draw();
  EXPECT_EQ(gui::testing::subtree_text(w->tree().find("ocr-translating")), "Translating into English…");
}

// The annotate window with that serial, read.
const ShotAnnotateView* annotate_view(ShotHarness& h, std::uint64_t serial) {
  for (const auto& handle : gui::windows_of<ShotAnnotateView>(h.app))
    if (const ShotAnnotateView* v = handle.root(h.app)->read(h.app); v && v->serial == serial) return v;
  return nullptr;
}

bool annotate_shown(ShotHarness& h, std::uint64_t serial) {
  for (const auto& handle : gui::windows_of<ShotAnnotateView>(h.app))
    if (const ShotAnnotateView* v = handle.root(h.app)->read(h.app); v && v->serial == serial)
      return handle.window(h.app)->qt_widget()->isVisible();
  return false;
}

TEST(AnnotateAppendTest, ThePickedAreaGoesBelowTheCanvasOfTheWindowThatAsked) {
  ShotHarness h;
  h.update([](state::AppState& s, auto&) { s.settings.screenshot.auto_save_to_file = false; });
  for (int i = 0; i < 2; ++i) open_shot_annotate(h.state, ShotHarness::shot_of(120, 80), h.app);
  ASSERT_TRUE(h.until([&] { return h.open<ShotAnnotateView>() == 2; }));
  start_annotate_append(h.state, 2, h.app);
  EXPECT_EQ(h.read().append_target, 2u);
  ASSERT_NO_FATAL_FAILURE(h.pick({200, 100}, {440, 280}));
  ASSERT_TRUE(h.until([&] { return annotate_view(h, 2) && annotate_view(h, 2)->captures.size() == 2; }));
  const ShotAnnotateView* second = annotate_view(h, 2);
  EXPECT_EQ(second->captures[1].width, 240u);
  EXPECT_EQ(second->captures[1].height, 180u);
  EXPECT_FLOAT_EQ(second->captures[1].y, 96);  // 80 + the 16-point gap
  EXPECT_EQ(annotate_view(h, 1)->captures.size(), 1u);
  EXPECT_FALSE(h.read().append_target);
  EXPECT_TRUE(annotate_shown(h, 2));
}

TEST(AnnotateAppendTest, AnAppendForAWindowClosedMeanwhileOpensANewWindow) {
  ShotHarness h;
  h.update([](state::AppState& s, auto&) { s.settings.screenshot.auto_save_to_file = false; });
  open_shot_annotate(h.state, ShotHarness::shot_of(120, 80), h.app);
  ASSERT_TRUE(h.until([&] { return h.open<ShotAnnotateView>() == 1; }));
  start_annotate_append(h.state, 1, h.app);
  ASSERT_TRUE(h.until([&] { return h.open<ShotAreaPickerView>() == 1; }));
  gui::windows_of<ShotAnnotateView>(h.app).front().window(h.app)->close();
  ASSERT_TRUE(h.until([&] { return h.open<ShotAnnotateView>() == 0; }));
  ASSERT_NO_FATAL_FAILURE(h.pick({200, 100}, {440, 280}));
  ASSERT_TRUE(h.until([&] { return h.open<ShotAnnotateView>() == 1; }));
  const ShotAnnotateView* fresh = gui::windows_of<ShotAnnotateView>(h.app).front().root(h.app)->read(h.app);
  EXPECT_EQ(fresh->shot.width, 240u);
  EXPECT_EQ(fresh->captures.size(), 1u);
  EXPECT_FALSE(h.read().append_target);
}

TEST(AnnotateAppendTest, CallingThePickerOffBringsTheAskingWindowBack) {
  ShotHarness h;
  open_shot_annotate(h.state, ShotHarness::shot_of(120, 80), h.app);
  ASSERT_TRUE(h.until([&] { return h.open<ShotAnnotateView>() == 1; }));
  start_annotate_append(h.state, 1, h.app);
  ASSERT_TRUE(h.until([&] { return h.open<ShotAreaPickerView>() == 1; }));
  x11_win::picker_mailbox().cancel_requested.store(true);
  ASSERT_TRUE(h.until([&] { return h.open<ShotAreaPickerView>() == 0 && annotate_shown(h, 1); }, 2s));
  EXPECT_FALSE(h.read().append_target);
  // A later ordinary screenshot is presented as usual, not appended.
  h.settle(100ms);
  ASSERT_TRUE(h.open_area_picker(true));
  ASSERT_NO_FATAL_FAILURE(h.pick({200, 100}, {440, 280}));
  ASSERT_TRUE(h.until([&] { return !h.files().empty(); }));
  EXPECT_EQ(annotate_view(h, 1)->captures.size(), 1u);
}

TEST(ShotRestoreTest, TheNewestShotComesBackAsACardEvenWhenItWasSavedAsAPackage) {
  ShotHarness h;
  fs::create_directories(h.shots);
  const fs::path png = h.shots / "older.png";
  {
    auto bytes = shot_package::encode_png(std::vector<std::uint8_t>(8 * 6 * 4, 0x40), 8, 6);
    ASSERT_TRUE(bytes);
    std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
  }
  // The annotation saved afterwards: the newest entry is a package.
  shot_package::ShotPackageInput input;
  input.base = bgra::Image{std::vector<std::uint8_t>(30 * 20 * 4, 0x80), 30, 20};
  input.mode = screenshot::ShotCaptureMode::area;
  auto saved = shot_package::save_shot_package(h.shots / "newer.qorm", input);
  ASSERT_TRUE(saved) << saved.error();
  {
    const auto now = std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(
                                       std::chrono::system_clock::now().time_since_epoch()).count());
    auto library = screenshot::ScreenshotLibrary::read(h.shots, 30);
    library.record({png, now - 10, 8, 6, screenshot::ShotCaptureMode::area, {}, false});
    library.record({*saved, now, 30, 20, screenshot::ShotCaptureMode::area, {}, false});
    ASSERT_TRUE(library.write());
  }

  const auto latest = latest_shot_record(h.shots, 30);
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->path, *saved);
  EXPECT_EQ(latest->width, 30u);
  EXPECT_EQ(latest->height, 20u);
  restore_latest_shot(h.state, h.app);
  ASSERT_TRUE(h.until([&] { return h.open<ShotOverlayView>() == 1; }));

  // Nothing left to read: the user is told, not left waiting.
  fs::remove(*saved);
  fs::remove(png);
  EXPECT_FALSE(latest_shot_record(h.shots, 30));
  restore_latest_shot(h.state, h.app);
  ASSERT_TRUE(h.until([&] { return h.toast() == "Screenshot failed"; }));
}

}  // namespace

}  // namespace pivra::windows
