// The openers of the recording source pickers and the area guide against a
// real AppState, real (offscreen) windows and a scripted desktop: one kind of
// picker at a time, one overlay per display, the display picker's confirm,
// the cancel watch, and the guide kept, replaced or closed as the state wants.

#include <gtest/gtest.h>

#include <algorithm>

#include "base/diag.h"
#include "capture/iphone/ios_device.h"
#include "i18n/manager.h"
#include "ui/pickers/area_frame_view.h"
#include "ui/pickers/area_picker_view.h"
#include "ui/pickers/display_picker_view.h"
#include "ui/pickers/picker_system.h"
#include "ui/pickers/window_picker_view.h"
#include "ui/pickers/tests/picker_fakes.h"
#include "ui/windows/app_windows.h"
#include "ui/companion/permissions_view.h"
#include "ui/windows/pickers.h"
#include "ui/x11_win/monitors.h"

namespace pivra::windows {

using companion::PermissionsView;
namespace {

using namespace std::chrono_literals;
using settings::CaptureArea;
using settings::CaptureSourceKind;

// Two displays side by side; the capture layer lists them the other way round.
struct Harness : pickers::fakes::Harness {
  Harness() {
    set_ops(app, std::make_shared<AppWindows>());
    system->ui = {{0, "left", {{0, 0}, {1280, 720}}, 1, true}, {1, "right", {{1280, 0}, {1920, 1080}}, 1, false}};
    system->captured =
        std::vector<capture::sources::DisplayInfo>{{1280, 0, 0, 1920, 1080}, {0, 0, 1, 1280, 720}};
  }
  // The names of the application's own windows (their roles).
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (gui::Window* w : app.windows())
      if (w->role().starts_with("Pivra")) out.push_back(w->role());
    std::sort(out.begin(), out.end());
    return out;
  }
  state::AppState::WindowSlots slots() { return read().window_slots; }
  void recording(CaptureSourceKind source, std::optional<CaptureArea> area, std::uint32_t display = 0,
                 state::RecordingPhase phase = state::RecordingPhase::Recording) {
    update([&](state::AppState& s, auto&) {
      s.phase = phase;
      s.settings.last_source = source;
      s.settings.last_area = area;
      s.settings.last_display = display;
    });
  }
};

int log_count(std::string_view prefix) {
  int n = 0;
  for (const auto& entry : diag::breadcrumbs())
    if (entry.substr(entry.find(' ') + 1).starts_with(prefix)) ++n;
  return n;
}

TEST(SourcePickersTest, OneOverlayPerDisplayNamedByItsCaptureNumberAndOneKindOfPickerAtATime) {
  Harness h;
  open_display_picker(h.state, h.app);
  EXPECT_EQ(h.titles(), (std::vector<std::string>{"Pivra Overlay 0", "Pivra Overlay 1"}));
  EXPECT_EQ(h.slots().display_picker_windows.size(), 2u);
  EXPECT_EQ(h.slots().display_count, 2u);
  EXPECT_EQ(h.desktop->stored.last_source, CaptureSourceKind::display);
  EXPECT_TRUE(x11_win::picker_mailbox().active);
  // The left display is the capture layer's number 1, and shows its size.
  for (const auto& handle : gui::windows_of<pickers::DisplayPickerView>(h.app)) {
    const auto* v = handle.root(h.app)->read(h.app);
    EXPECT_EQ(handle.window(h.app)->role(), fmt::format("Pivra Overlay {}", v->index));
    EXPECT_EQ(handle.window(h.app)->title(), fmt::format("Vantrel Overlay {}", v->index));
    EXPECT_EQ(v->width, v->index == 1 ? 1280u : 1920u);
  }

  open_window_picker(h.state, h.app);
  EXPECT_EQ(gui::windows_of<pickers::DisplayPickerView>(h.app).size(), 0u);
  EXPECT_EQ(gui::windows_of<pickers::WindowPickerView>(h.app).size(), 2u);
  EXPECT_TRUE(h.slots().display_picker_windows.empty());
  EXPECT_EQ(h.slots().window_picker_windows.size(), 2u);
  EXPECT_EQ(h.desktop->stored.last_source, CaptureSourceKind::window);
  for (const auto& handle : gui::windows_of<pickers::WindowPickerView>(h.app)) {
    const auto* v = handle.root(h.app)->read(h.app);
    EXPECT_EQ(handle.window(h.app)->role(), v->display_origin.x == 0 ? "Pivra Overlay 1" : "Pivra Overlay 0");
  }

  // The area picker too: a compositor places each window on one output.
  open_area_picker(h.state, h.app);
  EXPECT_EQ(h.titles(), (std::vector<std::string>{"Pivra Overlay 0", "Pivra Overlay 1"}));
  EXPECT_TRUE(h.slots().window_picker_windows.empty());
  EXPECT_EQ(h.slots().area_picker_windows.size(), 2u);
  for (const auto& handle : gui::windows_of<pickers::AreaPickerView>(h.app)) {
    const auto* v = handle.root(h.app)->read(h.app);
    EXPECT_EQ(handle.window(h.app)->role(), v->display_origin.x == 0 ? "Pivra Overlay 1" : "Pivra Overlay 0");
  }
  EXPECT_EQ(h.desktop->stored.last_source, CaptureSourceKind::area);

  close_source_pickers(h.state, h.app);
  EXPECT_TRUE(h.titles().empty());
  EXPECT_TRUE(h.slots().area_picker_windows.empty());
  EXPECT_FALSE(x11_win::picker_mailbox().active);
}

TEST(SourcePickersTest, WithoutDisplaysNothingOpensButTheSourceKindIsStoredEvenWhenTheSaveFails) {
  struct Case {
    const char* name;
    void (*open)(const StateHandle&, gui::App&);
    CaptureSourceKind kind;
  };
  const Case cases[] = {{"window", open_window_picker, CaptureSourceKind::window},
                        {"display", open_display_picker, CaptureSourceKind::display}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.desktop->save_error = "Read-only file system";
    h.update([](state::AppState& s, auto&) { s.settings.last_source = CaptureSourceKind::area; });
    h.system->ui.clear();
    c.open(h.state, h.app);
    EXPECT_TRUE(h.titles().empty());
    EXPECT_EQ(h.read().settings.last_source, c.kind);
    EXPECT_FALSE(x11_win::picker_mailbox().active);
  }
}

TEST(SourcePickersTest, PickingADisplayStoresItClosesEveryPickerAndStartsTheCountdownOnce) {
  Harness h;
  h.update([](state::AppState& s, auto&) { s.notice = "Select a window to record first"; });
  open_display_picker(h.state, h.app);
  auto pickers_open = gui::windows_of<pickers::DisplayPickerView>(h.app);
  ASSERT_EQ(pickers_open.size(), 2u);
  gui::Window* right = nullptr;
  for (const auto& handle : pickers_open)
    if (handle.root(h.app)->read(h.app)->index == 0) right = handle.window(h.app);
  ASSERT_NE(right, nullptr);
  right->draw();
  right->dispatch_key_down({"enter"});
  h.settle();
  EXPECT_EQ(h.read().settings.last_display, 0u);
  EXPECT_EQ(h.read().settings.last_source, CaptureSourceKind::display);
  EXPECT_EQ(h.desktop->stored.last_display, 0u);
  EXPECT_FALSE(h.read().notice);
  EXPECT_EQ(h.read().phase, state::RecordingPhase::Countdown);
  EXPECT_EQ(h.backend->requests().size(), 0u);  // still counting down
  EXPECT_TRUE(h.slots().display_picker_windows.empty());
  EXPECT_EQ(gui::windows_of<pickers::DisplayPickerView>(h.app).size(), 0u);
  EXPECT_FALSE(x11_win::picker_mailbox().active);
}

TEST(SourcePickersTest, ACancelRequestClosesEveryPickerWithinAStepOfTheWatch) {
  for (void (*open)(const StateHandle&, gui::App&) : {open_area_picker, open_window_picker, open_display_picker}) {
    Harness h;
    open(h.state, h.app);
    ASSERT_FALSE(h.titles().empty());
    // What the monitors or a picker's Escape raise.
    x11_win::picker_mailbox().cancel_requested = true;
    ASSERT_TRUE(h.app.run_until([&] { return h.titles().empty(); }, 30s));
    EXPECT_TRUE(h.slots().area_picker_windows.empty());
    EXPECT_TRUE(h.slots().window_picker_windows.empty());
    EXPECT_TRUE(h.slots().display_picker_windows.empty());
    EXPECT_FALSE(x11_win::picker_mailbox().cancel_requested);
    EXPECT_EQ(h.read().phase, state::RecordingPhase::Idle);
  }
}

// Where the desktop's own dialog picks the window (a Wayland portal that
// shares windows) the take starts without a picker of ours; where it shares
// whole displays only, the picker lists nothing, says so and offers the
// display and the area pickers, which replace it.
TEST(SourcePickersTest, TheWindowChoiceFollowsWhatTheDesktopShares) {
  using capture::backend::WindowChoice;
  {
    SCOPED_TRACE("the desktop's dialog");
    Harness h;
    h.system->choice = WindowChoice::DesktopChooser;
    h.update([](state::AppState& s, auto&) { s.settings.last_window = 4711; });
    open_window_picker(h.state, h.app);
    EXPECT_TRUE(h.titles().empty());
    EXPECT_EQ(h.system->lists, 0);
    EXPECT_EQ(h.desktop->stored.last_source, CaptureSourceKind::window);
    EXPECT_EQ(h.read().settings.last_window, capture::backend::kDesktopChosenWindow);
    EXPECT_EQ(h.read().phase, state::RecordingPhase::Countdown);
    EXPECT_FALSE(x11_win::picker_mailbox().active);
  }
  struct Case {
    const char* name;
    const char* button;
    std::size_t display_pickers;
    bool area_picker;
    CaptureSourceKind kind;
  };
  const Case cases[] = {
      {"Record a Display", pickers::WindowPickerView::kRecordDisplay, 2, false, CaptureSourceKind::display},
      {"Select an Area", pickers::WindowPickerView::kSelectArea, 0, true, CaptureSourceKind::area},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.system->choice = WindowChoice::DisplaysOnly;
    open_window_picker(h.state, h.app);
    const auto open = gui::windows_of<pickers::WindowPickerView>(h.app);
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(h.system->lists, 0);
    gui::Window& w = *open.front().window(h.app);
    w.draw();
    const gui::Node* panel = w.tree().find(pickers::WindowPickerView::kDisplaysOnly);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(w.tree().find(pickers::WindowPickerView::kHint)->children.front()->text, manager::t("record-esc-cancel"));
    // A click beside the panel starts nothing.
    w.dispatch_mouse_down({gui::MouseButton::Left, {5, 400}});
    h.settle(30ms);
    EXPECT_EQ(h.read().phase, state::RecordingPhase::Idle);

    w.draw();
    const gui::Node* button = w.tree().find(c.button);
    ASSERT_NE(button, nullptr);
    const gui::Point at{button->bounds.origin.x + button->bounds.size.width / 2,
                        button->bounds.origin.y + button->bounds.size.height / 2};
    w.dispatch_mouse_down({gui::MouseButton::Left, at});
    w.dispatch_mouse_up({gui::MouseButton::Left, at});
    ASSERT_TRUE(h.until([&] { return gui::windows_of<pickers::WindowPickerView>(h.app).empty(); }));
    EXPECT_EQ(gui::windows_of<pickers::DisplayPickerView>(h.app).size(), c.display_pickers);
    EXPECT_EQ(!h.slots().area_picker_windows.empty(), c.area_picker);
    EXPECT_EQ(h.desktop->stored.last_source, c.kind);
    EXPECT_EQ(h.read().phase, state::RecordingPhase::Idle);
    close_source_pickers(h.state, h.app);
  }
}

TEST(AreaGuideOpenerTest, FramesTheRecordedAreaOrDisplayKeepsAnUnchangedGuideAndReplacesAChangedOne) {
  Harness h;
  const CaptureArea area{100, 200, 1280, 720};
  h.recording(CaptureSourceKind::area, area);
  sync_area_guide(h.state, h.app);
  ASSERT_TRUE(h.slots().area_guide_window);
  const gui::WindowId first = h.slots().area_guide_window.id();
  EXPECT_EQ(h.slots().area_guide_frame, area);
  gui::Window* w = h.app.window(first.index, first.version);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->role(), "Pivra Area Guide");
  EXPECT_EQ(w->viewport_size(), (gui::Size{1288, 750})) << "4 px around the area, its badge above";

  const int closes = log_count("close_area_guide:");
  sync_area_guide(h.state, h.app);
  EXPECT_EQ(h.slots().area_guide_window, first);  // unchanged: nothing closes or opens
  EXPECT_EQ(log_count("close_area_guide:"), closes);

  h.recording(CaptureSourceKind::area, CaptureArea{10, 20, 300, 200});
  sync_area_guide(h.state, h.app);
  ASSERT_TRUE(h.slots().area_guide_window);
  EXPECT_NE(h.slots().area_guide_window.id(), first);
  EXPECT_FALSE(h.app.window(first.index, first.version));

  // A display (framed during its countdown) past the end of the list: the first display, exactly.
  h.recording(CaptureSourceKind::display, std::nullopt, 7, state::RecordingPhase::Countdown);
  sync_area_guide(h.state, h.app);
  EXPECT_EQ(h.slots().area_guide_frame, (CaptureArea{0, 0, 1280, 720}));
  h.recording(CaptureSourceKind::display, std::nullopt, 0, state::RecordingPhase::Countdown);
  sync_area_guide(h.state, h.app);
  EXPECT_EQ(h.slots().area_guide_frame, (CaptureArea{1280, 0, 1920, 1080}));
  EXPECT_EQ(gui::windows_of<pickers::AreaFrameView>(h.app).size(), 1u);
  // Its take under way: the corner marks go, as they would lie on what is recorded.
  h.recording(CaptureSourceKind::display, std::nullopt, 0);
  sync_area_guide(h.state, h.app);
  EXPECT_FALSE(h.slots().area_guide_window);
}

// A guide that took itself down leaves its handle behind; the same area
// wanted again still gets a guide.
TEST(AreaGuideOpenerTest, AGuideThatTookItselfDownComesBackForTheSameArea) {
  Harness h;
  const CaptureArea area{40, 50, 640, 360};
  h.recording(CaptureSourceKind::area, area);
  sync_area_guide(h.state, h.app);
  ASSERT_EQ(gui::windows_of<pickers::AreaFrameView>(h.app).size(), 1u);
  h.update([](state::AppState& s, gui::Context<state::AppState>& cx) {
    // a picker up: the guide is unwanted
    s.window_slots.area_picker_windows = {gui::WindowHandle<pickers::AreaPickerView>(gui::WindowId{99, 1})};
    cx.notify();
  });
  ASSERT_TRUE(h.until([&] { return gui::windows_of<pickers::AreaFrameView>(h.app).empty(); }));
  ASSERT_TRUE(h.slots().area_guide_window);  // the stale handle
  h.update([](state::AppState& s, auto&) { s.window_slots.area_picker_windows.clear(); });
  sync_area_guide(h.state, h.app);
  EXPECT_EQ(gui::windows_of<pickers::AreaFrameView>(h.app).size(), 1u);
  EXPECT_EQ(h.slots().area_guide_frame, area);
}

TEST(AreaGuideOpenerTest, NoGuideWhenIdleForAWindowOrPhoneOrAnAreaWithoutRectangle) {
  struct Case {
    const char* name;
    state::RecordingPhase phase;
    CaptureSourceKind source;
    std::optional<CaptureArea> area;
  };
  const Case cases[] = {
      {"idle", state::RecordingPhase::Idle, CaptureSourceKind::area, CaptureArea{1, 2, 300, 200}},
      {"saving", state::RecordingPhase::Saving, CaptureSourceKind::display, std::nullopt},
      {"a window", state::RecordingPhase::Recording, CaptureSourceKind::window, CaptureArea{1, 2, 300, 200}},
      {"a phone", state::RecordingPhase::Recording, CaptureSourceKind::ios_device, std::nullopt},
      {"an area without rectangle", state::RecordingPhase::Recording, CaptureSourceKind::area, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.recording(CaptureSourceKind::area, CaptureArea{5, 5, 400, 300});
    sync_area_guide(h.state, h.app);
    ASSERT_TRUE(h.slots().area_guide_window);
    h.update([&](state::AppState& s, auto&) {
      s.phase = c.phase;
      s.settings.last_source = c.source;
      s.settings.last_area = c.area;
    });
    sync_area_guide(h.state, h.app);
    h.settle(30ms);
    EXPECT_FALSE(h.slots().area_guide_window);
    EXPECT_EQ(gui::windows_of<pickers::AreaFrameView>(h.app).size(), 0u);
  }
}

TEST(AreaGuideOpenerTest, TheAreaPickerOpeningTakesTheGuideDownAndAnEmptySlotLogsNothing) {
  Harness h;
  h.recording(CaptureSourceKind::area, CaptureArea{5, 5, 400, 300});
  sync_area_guide(h.state, h.app);
  ASSERT_EQ(gui::windows_of<pickers::AreaFrameView>(h.app).size(), 1u);
  open_area_picker(h.state, h.app);
  EXPECT_EQ(gui::windows_of<pickers::AreaFrameView>(h.app).size(), 0u);
  EXPECT_FALSE(h.slots().area_guide_window);
  const int closes = log_count("close_area_guide:");
  close_area_guide(h.state, h.app);
  EXPECT_EQ(log_count("close_area_guide:"), closes);
}

// No device is ever listed here: the source stays as it was (its chip lit),
// the bar comes up and, before a take, says why; no permission is asked
// for a device that cannot be recorded.
TEST(PhoneRecordingTest, WithoutADeviceTheSourceStaysAndTheBarSaysWhy) {
  using P = state::RecordingPhase;
  using capture::PermissionState;
  struct Case {
    const char* name;
    P phase;
    PermissionState camera;
    bool says;
  };
  const Case cases[] = {
      {"idle, camera allowed", P::Idle, PermissionState::Granted, true},
      {"counting down, camera denied", P::Countdown, PermissionState::Denied, true},
      {"recording, camera not asked yet", P::Recording, PermissionState::NotDetermined, false},
      {"saving, camera allowed", P::Saving, PermissionState::Granted, false},
  };
  ASSERT_TRUE(capture::ios_device::list_ios_devices()->empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.update([&](state::AppState& s, auto&) {
      s.phase = c.phase;
      s.permissions.camera = c.camera;
      s.settings.last_source = CaptureSourceKind::window;
    });
    start_record_mobile(h.state, h.app);
    EXPECT_EQ(h.read().settings.last_source, CaptureSourceKind::window);
    EXPECT_EQ(h.read().notice, c.says ? std::optional(manager::t("error-no-ios-device")) : std::nullopt);
    EXPECT_EQ(gui::windows_of<PermissionsView>(h.app).size(), 0u);
  }
}

// The notice answers the choice of a phone: choosing one of the sources it
// names takes it down; a notice of something else stays until a take starts.
TEST(PhoneRecordingTest, ChoosingAnotherSourceTakesTheNoDeviceNoticeDown) {
  using Opener = void (*)(const StateHandle&, gui::App&);
  struct Case {
    const char* name;
    Opener open;
    CaptureSourceKind stored;
  };
  const Case cases[] = {
      {"a display", &open_display_picker, CaptureSourceKind::display},
      {"a window", &open_window_picker, CaptureSourceKind::window},
      {"an area", &open_area_picker, CaptureSourceKind::area},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.update([&](state::AppState& s, auto&) { s.settings.last_source = CaptureSourceKind::area; });
    start_record_mobile(h.state, h.app);
    ASSERT_EQ(h.read().notice, manager::t("error-no-ios-device"));
    c.open(h.state, h.app);
    EXPECT_EQ(h.read().settings.last_source, c.stored);
    EXPECT_EQ(h.read().notice, std::nullopt);
    close_source_pickers(h.state, h.app);

    // Asked for again, then replaced by another notice: that one stays.
    start_record_mobile(h.state, h.app);
    h.update([&](state::AppState& s, auto&) { s.notice = "The recording could not be saved"; });
    c.open(h.state, h.app);
    EXPECT_EQ(h.read().notice, "The recording could not be saved");
    close_source_pickers(h.state, h.app);
  }
}

}  // namespace
}  // namespace pivra::windows
