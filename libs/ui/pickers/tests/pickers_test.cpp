// The recording source pickers and the area guide against a real AppState
// and real (offscreen) windows, the desktop scripted: the selection maths,
// what each picker draws, what a confirm stores and that it starts the
// recording once, the cancel request, and when the guide takes itself down.

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>

#include <fmt/format.h>

#include "capture/desktop_scale.h"
#include "gui/text.h"
#include "i18n/manager.h"
#include "ui/pickers/area_frame_view.h"
#include "ui/pickers/area_picker_view.h"
#include "ui/pickers/display_picker_view.h"
#include "ui/pickers/window_picker_view.h"
#include "ui/pickers/tests/picker_fakes.h"
#include "ui/x11_win/monitors.h"

namespace pivra::pickers {
namespace {

using namespace std::chrono_literals;
using settings::CaptureArea;
using settings::CaptureSourceKind;

using fakes::FakeSystem;

WindowInfo win(std::uint32_t id, double x, double y, std::uint32_t w, std::uint32_t h, std::int32_t z,
               std::string title = "Doc", std::string app = "Editor") {
  return WindowInfo{std::move(title), std::move(app), id, x, y, 1, w, h, z};
}

struct PickerHarness : fakes::Harness {
  template <class V, class Make>
  gui::Window& open(Make make, gui::Size size = {1280, 720}) {
    gui::WindowOptions o;
    o.title = kOverlayTitle;
    o.kind = gui::WindowKind::Overlay;
    o.centered = false;
    o.size = size;
    auto opened = gui::open_window<V>(app, o, [&](gui::Window&, gui::App& a) { return a.new_entity<V>(make); });
    EXPECT_TRUE(opened);
    gui::Window* w = opened->window(app);
    w->draw();
    return *w;
  }
  static bool has(gui::Window& w, std::string_view id) {
    w.draw();
    return w.tree().find(id) != nullptr;
  }
  bool open_window(gui::WindowId id) { return is_open(id); }
};

void press(gui::Window& w, gui::Point at, gui::MouseButton b = gui::MouseButton::Left) {
  w.draw();
  w.dispatch_mouse_down({b, at});
}
void release(gui::Window& w, gui::Point at) {
  w.draw();
  w.dispatch_mouse_up({gui::MouseButton::Left, at});
}
void move(gui::Window& w, gui::Point at, bool held) {
  w.draw();
  w.dispatch_mouse_move({at, held ? std::optional(gui::MouseButton::Left) : std::nullopt});
}
void key(gui::Window& w, std::string name) {
  w.draw();
  w.dispatch_key_down({std::move(name)});
}
void click(gui::Window& w, std::string_view id) {
  w.draw();
  const gui::Node* n = w.tree().find(id);
  ASSERT_NE(n, nullptr) << id;
  const gui::Point c{n->bounds.origin.x + n->bounds.size.width / 2, n->bounds.origin.y + n->bounds.size.height / 2};
  w.dispatch_mouse_down({gui::MouseButton::Left, c});
  w.dispatch_mouse_up({gui::MouseButton::Left, c});
}

// ------------------------------------------------------------ area picker

TEST(AreaSelectionTest, RoundsHalvesAwayClampsAtZeroAndMovesIntoGlobalPoints) {
  struct Case {
    const char* name;
    gui::Point anchor, current, origin;
    std::uint32_t left, top, width, height;
    CaptureArea screen;
    bool valid;
  };
  const Case cases[] = {
      {"down right", {100, 100}, {260, 190}, {0, 0}, 100, 100, 160, 90, {100, 100, 160, 90}, true},
      {"up left is the same rectangle", {260, 190}, {100, 100}, {0, 0}, 100, 100, 160, 90, {100, 100, 160, 90}, true},
      {"159.5 x 89.5 rounds up", {10, 10}, {169.5f, 99.5f}, {0, 0}, 10, 10, 160, 90, {10, 10, 160, 90}, true},
      {"159.4 wide is too narrow", {10, 10}, {169.4f, 100}, {0, 0}, 10, 10, 159, 90, {10, 10, 159, 90}, false},
      {"a click without movement", {50, 60}, {50, 60}, {0, 0}, 50, 60, 0, 0, {50, 60, 0, 0}, false},
      {"dragged past the window's edge", {-20, -5}, {200, 100}, {0, 0}, 0, 0, 220, 105, {0, 0, 220, 105}, true},
      {"a window on a display right of the primary", {100, 100}, {260, 190}, {1920, 40}, 100, 100, 160, 90,
       {2020, 140, 160, 90}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AreaSelection s = area_selection(c.anchor, c.current, c.origin);
    EXPECT_EQ(s.left, c.left);
    EXPECT_EQ(s.top, c.top);
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(s.height, c.height);
    EXPECT_EQ(s.screen, c.screen);
    EXPECT_EQ(s.valid, c.valid);
  }
}

TEST(AreaSelectionTest, TheActionRowGoesAboveARectangleNearTheBottom) {
  struct Case {
    std::uint32_t top, height;
    float viewport;
    float row;
  };
  const Case cases[] = {
      {100, 200, 720, 312},  // under it
      {400, 260, 720, 348},  // 660 + 56 > 712: 52 above its top
      {20, 690, 720, 8},     // above, but never closer than 8 to the top
  };
  for (const Case& c : cases) {
    AreaSelection s;
    s.top = c.top;
    s.height = c.height;
    EXPECT_EQ(action_row_top(s, gui::Bounds{{0, 0}, {1920, c.viewport}}), c.row) << c.top << "+" << c.height;
  }
  // On a second display lower than the first (its work area from 300 to
  // 1038 in the picker's window), by that display's edges, not the window's.
  AreaSelection s;
  s.top = 700;
  s.height = 300;
  EXPECT_EQ(action_row_top(s, gui::Bounds{{1920, 300}, {1366, 738}}), 648);
  s.top = 310;
  s.height = 720;
  EXPECT_EQ(action_row_top(s, gui::Bounds{{1920, 300}, {1366, 738}}), 308);
}

// The overlay of a display right of the primary one: what it stores is on
// that display, wherever the window manager or compositor put the window.
TEST(AreaPickerTest, ADragShowsItsSizeAndEnterStoresTheAreaAndStartsTheCountdownOnce) {
  PickerHarness h;
  const gui::Point origin{1920, 0};
  gui::Window& w = h.open<AreaPickerView>([&] { return AreaPickerView(h.state, origin); });
  press(w, {100, 100});
  move(w, {200, 150}, true);
  move(w, {260, 190}, true);
  EXPECT_EQ(h.text_of(w, AreaPickerView::kSize), "160×90");
  EXPECT_FALSE(h.has(w, AreaPickerView::kStart));  // hidden while the button is held
  release(w, {260, 190});
  EXPECT_TRUE(h.has(w, AreaPickerView::kStart));
  EXPECT_EQ(h.text_of(w, AreaPickerView::kPosition),
            manager::t_with_i32_pair("record-area-pos", "x", 100 + std::int32_t(origin.x), "y",
                                     100 + std::int32_t(origin.y)));
  const gui::WindowId id = w.id();
  h.update([&](state::AppState& s, auto&) {
    s.window_slots.area_picker_windows = {gui::WindowHandle<AreaPickerView>(id)};
    s.notice = "an older refusal";
  });

  key(w, "enter");
  key(w, "return");  // a second confirm before the window has gone starts nothing more
  h.settle();
  const auto& st = h.read();
  const CaptureArea stored{100 + std::int32_t(origin.x), 100 + std::int32_t(origin.y), 160, 90};
  EXPECT_EQ(st.settings.last_area, stored);
  EXPECT_EQ(st.settings.last_source, CaptureSourceKind::area);
  EXPECT_EQ(h.desktop->stored.last_area, stored);
  EXPECT_FALSE(st.notice);
  EXPECT_EQ(st.phase, state::RecordingPhase::Countdown);
  EXPECT_EQ(h.steps(state::WindowStep::SyncAreaGuide), 1);
  EXPECT_FALSE(h.open_window(id));
}

// The click on Start ends no drag: the release over the button leaves the
// rectangle's corner where the drag let go.
TEST(AreaPickerTest, AClickOnStartStoresTheDraggedRectangle) {
  PickerHarness h;
  const gui::Point origin{0, 0};
  gui::Window& w = h.open<AreaPickerView>([&] { return AreaPickerView(h.state, origin); });
  press(w, {100, 100});
  move(w, {450, 350}, true);
  release(w, {450, 350});
  click(w, AreaPickerView::kStart);
  h.settle();
  const CaptureArea dragged{100 + std::int32_t(origin.x), 100 + std::int32_t(origin.y), 350, 250};
  EXPECT_EQ(h.read().settings.last_area, dragged);
  EXPECT_EQ(h.read().phase, state::RecordingPhase::Countdown);
}

// One overlay per display, one area framed at a time: a press on the second
// display's overlay drops the rectangle of the first, whose Enter then
// stores nothing.
TEST(AreaPickerTest, APressOnAnotherDisplaysOverlayDropsTheFirstRectangle) {
  PickerHarness h;
  gui::Window& left = h.open<AreaPickerView>([&] { return AreaPickerView(h.state, {0, 0}); });
  gui::Window& right = h.open<AreaPickerView>([&] { return AreaPickerView(h.state, {1280, 0}); });
  press(left, {100, 100});
  release(left, {400, 300});
  ASSERT_TRUE(h.has(left, AreaPickerView::kRect));
  press(right, {50, 60});
  EXPECT_FALSE(h.has(left, AreaPickerView::kRect));
  key(left, "enter");
  h.settle();
  EXPECT_EQ(h.read().phase, state::RecordingPhase::Idle);
  release(right, {450, 360});
  key(right, "enter");
  h.settle();
  EXPECT_EQ(h.read().settings.last_area, (CaptureArea{1330, 60, 400, 300}));
  EXPECT_EQ(h.read().phase, state::RecordingPhase::Countdown);
}

// The labels of a rectangle narrower than them stay one line each.
TEST(AreaPickerTest, TheLabelsOfANarrowRectangleStayOnOneLine) {
  PickerHarness h;
  gui::Window& w = h.open<AreaPickerView>([&] { return AreaPickerView(h.state, {0, 0}); });
  for (const gui::Point corner : {gui::Point{300, 300}, gui::Point{302, 420}}) {
    press(w, {300, 300});
    release(w, corner);
    w.draw();
    for (const char* id : {AreaPickerView::kSize, AreaPickerView::kPosition}) {
      const gui::Node* n = w.tree().find(id);
      ASSERT_NE(n, nullptr) << id;
      ASSERT_TRUE(n->text_layout) << id;
      EXPECT_EQ(n->text_layout->line_count(), 1u) << id << " of " << n->text;
    }
  }
}

TEST(AreaPickerTest, TooSmallOrNoSelectionIsRefusedAndKeepsThePickerAndTheStoredArea) {
  struct Case {
    const char* name;
    std::function<void(gui::Window&)> act;
  };
  const Case cases[] = {
      {"no rectangle, Enter", [](gui::Window& w) { key(w, "enter"); }},
      {"a 0x0 click, Enter",
       [](gui::Window& w) {
         press(w, {300, 300});
         release(w, {300, 300});
         EXPECT_EQ(PickerHarness::text_of(w, AreaPickerView::kSize), "0×0");
         EXPECT_FALSE(PickerHarness::has(w, AreaPickerView::kStart));
         key(w, "enter");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PickerHarness h;
    const CaptureArea before{5, 6, 700, 500};
    h.update([&](state::AppState& s, auto&) { s.settings.last_area = before; });
    gui::Window& w = h.open<AreaPickerView>([&] { return AreaPickerView(h.state, {0, 0}); });
    const gui::WindowId id = w.id();
    c.act(w);
    h.settle();
    EXPECT_EQ(h.read().notice, manager::t_with_width_height("error-area-min", 160, 90));
    EXPECT_EQ(h.read().notice, "Selection must be at least 160×90");
    EXPECT_EQ(h.read().settings.last_area, before);
    EXPECT_EQ(h.desktop->saves, 0);
    EXPECT_EQ(h.read().phase, state::RecordingPhase::Idle);
    EXPECT_TRUE(h.open_window(id));
  }
}

// Escape and a right press ask for the cancel only while the monitors are
// armed; no picker closes itself.
TEST(PickerCancelTest, EscapeAndRightPressRaiseTheRequestOnlyWhileArmed) {
  struct Case {
    const char* name;
    std::function<gui::Window&(PickerHarness&)> open;
  };
  const Case pickers[] = {
      {"area", [](PickerHarness& h) -> gui::Window& { return h.open<AreaPickerView>([&] { return AreaPickerView(h.state, {0, 0}); }); }},
      {"window",
       [](PickerHarness& h) -> gui::Window& {
         return h.open<WindowPickerView>(
             [&](gui::Context<WindowPickerView>& cx) { return WindowPickerView(h.state, {0, 0}, cx); });
       }},
      {"display",
       [](PickerHarness& h) -> gui::Window& {
         return h.open<DisplayPickerView>([&] { return DisplayPickerView(h.state, 0, 1280, 720, nullptr); });
       }},
  };
  for (const Case& c : pickers) {
    for (bool armed : {false, true}) {
      for (bool escape : {true, false}) {
        SCOPED_TRACE(fmt::format("{} armed={} {}", c.name, armed, escape ? "escape" : "right press"));
        PickerHarness h;
        h.system->windows = {win(7, 0, 0, 400, 300, 0)};
        h.system->at = gui::Point{10, 10};
        gui::Window& w = c.open(h);
        x11_win::picker_mailbox().active = armed;
        if (escape) key(w, "escape");
        else press(w, {500, 500}, gui::MouseButton::Right);
        h.settle(30ms);
        EXPECT_EQ(x11_win::picker_mailbox().cancel_requested.load(), armed);
        EXPECT_TRUE(h.open_window(w.id()));
        EXPECT_EQ(h.read().phase, state::RecordingPhase::Idle);  // the right press confirmed nothing
      }
    }
  }
}

// ------------------------------------------------------------ window picker

TEST(WindowAtPointerTest, TheListedWindowUnderThePointerElseTheFrontMostContainingOne) {
  using Under = capture::sources::WindowUnderPoint;
  struct Case {
    const char* name;
    std::vector<WindowInfo> windows;
    std::optional<Under> under;
    std::optional<gui::Point> at;
    std::optional<std::uint64_t> want;
    bool too_small = false;
  };
  const Case cases[] = {
      {"the window list names a listed one", {win(1, 0, 0, 500, 500, 0), win(2, 0, 0, 100, 100, 1)}, Under{2},
       {{50, 50}}, 2},
      {"a window not listed: the bounds decide", {win(1, 0, 0, 500, 500, 3), win(2, 0, 0, 100, 100, 1)}, Under{99},
       {{50, 50}}, 2},
      // Not the listed window beneath the one the user points at.
      {"a window too small to take: none, and it says so",
       {win(1, 0, 0, 500, 500, 0)}, Under{99, false}, {{50, 50}}, std::nullopt, true},
      {"equal z order: the smaller area", {win(1, 0, 0, 500, 500, -1), win(2, 0, 0, 100, 100, -1)}, std::nullopt,
       {{50, 50}}, 2},
      {"missing from the on-screen list sorts last", {win(1, 0, 0, 100, 100, -1), win(2, 0, 0, 500, 500, 4)},
       std::nullopt, {{50, 50}}, 2},
      {"a full tie keeps the earlier", {win(1, 0, 0, 100, 100, 2), win(2, 0, 0, 100, 100, 2)}, std::nullopt,
       {{50, 50}}, 1},
      {"right and bottom edges are outside", {win(1, 0, 0, 100, 100, 0)}, std::nullopt, {{100, 50}}, std::nullopt},
      {"left and top edges are inside", {win(1, 10, 20, 100, 100, 0)}, std::nullopt, {{10, 20}}, 1},
      {"no pointer", {win(1, 0, 0, 100, 100, 0)}, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem s;
    s.under = c.under;
    s.at = c.at;
    const PointedWindow pointed = pointed_window(c.windows, s);
    EXPECT_EQ(pointed.window, c.want);
    EXPECT_EQ(pointed.too_small_at, c.too_small ? c.at : std::nullopt);
  }
}

TEST(WindowPickerTest, DimPanelsNeverGetNegativeSizes) {
  // A window starting left of and above the display, 1280 x 720.
  const auto panels = dim_panels({{-100, -50}, {400, 300}}, {1280, 720});
  ASSERT_EQ(panels.size(), 4u);
  const gui::Bounds want[] = {{{0, 0}, {1280, 0}}, {{0, 250}, {1280, 470}}, {{0, 0}, {0, 250}}, {{300, 0}, {980, 250}}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(panels[i].origin.x, want[i].origin.x) << i;
    EXPECT_EQ(panels[i].origin.y, want[i].origin.y) << i;
    EXPECT_EQ(panels[i].size, want[i].size) << i;
  }
  // Entirely off the display: nothing negative either.
  for (const auto& b : dim_panels({{2000, 900}, {100, 100}}, {1280, 720})) {
    EXPECT_GE(b.size.width, 0);
    EXPECT_GE(b.size.height, 0);
  }
}

TEST(WindowPickerTest, FollowsThePointerAndShowsTheHoveredWindowsFrameNameAndSize) {
  PickerHarness h;
  h.system->windows = {win(11, 1300, 100, 640, 480, 0, "Report.txt", "Writer"),
                       win(12, 200, 150, 300, 200, 1, "Terminal", "")};
  const gui::Point origin{1280, 0};  // this picker's display starts right of the primary
  gui::Window& w = h.open<WindowPickerView>(
      [&](gui::Context<WindowPickerView>& cx) { return WindowPickerView(h.state, origin, cx); });
  h.settle(40ms);
  EXPECT_FALSE(h.has(w, WindowPickerView::kFrame));
  EXPECT_TRUE(h.has(w, WindowPickerView::kDim));
  EXPECT_EQ(h.text_of(w, WindowPickerView::kHint), manager::t("record-window-hint"));

  h.system->at = gui::Point{1400, 200};
  ASSERT_TRUE(h.app.run_until([&] { return h.has(w, WindowPickerView::kFrame); }, 30s));
  const gui::Node* frame = w.tree().find(WindowPickerView::kFrame);
  EXPECT_EQ(frame->bounds.origin.x, 20);  // 1300 - 1280
  EXPECT_EQ(frame->bounds.origin.y, 100);
  EXPECT_EQ(frame->bounds.size, (gui::Size{640, 480}));
  EXPECT_EQ(h.text_of(w, WindowPickerView::kCardName), "Writer");
  EXPECT_EQ(h.text_of(w, WindowPickerView::kCardTitle), "Report.txt");
  EXPECT_EQ(h.text_of(w, WindowPickerView::kCardSize), "640×480");
  EXPECT_TRUE(h.has(w, "win-dim-3"));

  // A window without an application name names its title once.
  h.system->at = gui::Point{250, 200};
  ASSERT_TRUE(h.app.run_until([&] { return h.text_of(w, WindowPickerView::kCardName) == "Terminal"; }, 30s));
  EXPECT_FALSE(h.has(w, WindowPickerView::kCardTitle));

  // Off every window: the full dim again; the list was read only twice (new and the first refresh).
  h.system->at = gui::Point{5, 700};
  ASSERT_TRUE(h.app.run_until([&] { return !h.has(w, WindowPickerView::kFrame); }, 30s));
  EXPECT_EQ(h.system->lists, 2);
}

TEST(WindowPickerTest, AClickStoresTheWindowUnderThePointerAndStartsTheCountdownOnce) {
  struct Case {
    const char* name;
    bool via_start;  // the Start button, else a click anywhere
  };
  for (const Case c : {Case{"click anywhere", false}, Case{"Start", true}}) {
    SCOPED_TRACE(c.name);
    PickerHarness h;
    h.system->windows = {win(21, 100, 100, 800, 600, 0)};
    h.system->at = gui::Point{300, 300};
    h.update([](state::AppState& s, auto&) { s.notice = "Select a window to record first"; });
    gui::Window& w = h.open<WindowPickerView>(
        [&](gui::Context<WindowPickerView>& cx) { return WindowPickerView(h.state, {0, 0}, cx); });
    ASSERT_TRUE(h.app.run_until([&] { return h.has(w, WindowPickerView::kStart); }, 30s));
    const gui::WindowId id = w.id();
    if (c.via_start) click(w, WindowPickerView::kStart);
    else press(w, {40, 40});
    h.settle();
    EXPECT_EQ(h.read().settings.last_window, std::optional<std::uint64_t>(21));
    EXPECT_EQ(h.read().settings.last_source, CaptureSourceKind::window);
    EXPECT_EQ(h.desktop->stored.last_window, std::optional<std::uint64_t>(21));
    EXPECT_EQ(h.desktop->saves, 1);  // confirmed once, by the press or by Start's click
    EXPECT_FALSE(h.read().notice);
    EXPECT_EQ(h.read().phase, state::RecordingPhase::Countdown);
    EXPECT_EQ(h.steps(state::WindowStep::SyncAreaGuide), 1);
    EXPECT_FALSE(h.open_window(id));
  }
}

TEST(WindowPickerTest, OverAWindowTooSmallToTakeANoteAtThePointerSaysSoAndAClickTakesNothing) {
  PickerHarness h;
  // A 60 x 60 palette over a listed window: the user points at the palette.
  h.system->windows = {win(21, 100, 100, 800, 600, 0)};
  h.system->under = capture::sources::WindowUnderPoint{99, false};
  h.system->at = gui::Point{1300, 300};
  const gui::Point origin{1280, 0};
  gui::Window& w = h.open<WindowPickerView>(
      [&](gui::Context<WindowPickerView>& cx) { return WindowPickerView(h.state, origin, cx); });
  ASSERT_TRUE(h.app.run_until([&] { return h.has(w, WindowPickerView::kTooSmall); }, 30s));
  EXPECT_EQ(h.text_of(w, WindowPickerView::kTooSmall), too_small_text("record-window-too-small"));
  EXPECT_NE(h.text_of(w, WindowPickerView::kTooSmall).find("80"), std::string::npos);
  const gui::Node* note = w.tree().find(WindowPickerView::kTooSmall);
  EXPECT_EQ(note->bounds.origin.x, 36);  // beside the pointer, 1300 - 1280 + 16
  EXPECT_EQ(note->bounds.origin.y, 316);
  EXPECT_FALSE(h.has(w, WindowPickerView::kFrame));
  press(w, {20, 300});
  key(w, "enter");
  h.settle();
  EXPECT_TRUE(h.open_window(w.id()));
  EXPECT_EQ(h.desktop->saves, 0);
  EXPECT_FALSE(h.read().settings.last_window);

  // Onto the window beneath: the note goes and the window is offered.
  h.system->under = capture::sources::WindowUnderPoint{21};
  ASSERT_TRUE(h.app.run_until([&] { return h.has(w, WindowPickerView::kFrame); }, 30s));
  EXPECT_FALSE(h.has(w, WindowPickerView::kTooSmall));
}

TEST(WindowPickerTest, WithoutWindowsTheHintSaysSoAndClicksAndEnterDoNothing) {
  PickerHarness h;
  h.system->at = gui::Point{300, 300};
  gui::Window& w = h.open<WindowPickerView>(
      [&](gui::Context<WindowPickerView>& cx) { return WindowPickerView(h.state, {0, 0}, cx); });
  h.settle(40ms);
  EXPECT_EQ(h.text_of(w, WindowPickerView::kHint), manager::t("record-no-windows"));
  press(w, {300, 300});
  key(w, "enter");
  h.settle();
  EXPECT_TRUE(h.open_window(w.id()));
  EXPECT_EQ(h.desktop->saves, 0);
  EXPECT_FALSE(h.read().settings.last_window);
  EXPECT_EQ(h.read().phase, state::RecordingPhase::Idle);
}

// ------------------------------------------------------------ display picker

TEST(DisplayPickerTest, NamesItsDisplayFromOneAndOnlyStartOrEnterConfirmOnce) {
  struct Case {
    const char* name;
    std::function<void(gui::Window&)> act;
    int confirms;
  };
  const Case cases[] = {
      {"Start", [](gui::Window& w) { click(w, DisplayPickerView::kStart); }, 1},
      {"Enter", [](gui::Window& w) { key(w, "enter"); }, 1},
      {"Return", [](gui::Window& w) { key(w, "return"); }, 1},
      {"a click elsewhere", [](gui::Window& w) { press(w, {10, 10}); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PickerHarness h;
    int confirms = 0;
    gui::Window& w = h.open<DisplayPickerView>(
        [&] { return DisplayPickerView(h.state, 0, 0, 1080, [&](gui::Window&, gui::App&) { ++confirms; }); });
    EXPECT_EQ(h.text_of(w, DisplayPickerView::kName), "Display 1");
    EXPECT_EQ(h.text_of(w, DisplayPickerView::kSize), "1×1080");  // a zero side shows 1
    EXPECT_TRUE(h.has(w, "display-picker-0"));
    c.act(w);
    h.settle(20ms);
    EXPECT_EQ(confirms, c.confirms);
  }
}

// Each display of the framework (points) is matched with the capture
// display at the same place (device pixels) whatever the order of either
// list, and measured in points, at 1x and 2x.
TEST(DisplayPickerTest, DisplaysAreMatchedByPlaceAndMeasuredInPointsAtEveryScale) {
  for (const double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    capture::set_desktop_scale(scale);
    PickerHarness h;
    h.system->ui = {{0, "left", {{0, 0}, {1920, 1080}}, float(scale), true},
                    {1, "right", {{1920, 0}, {1280, 720}}, float(scale), false}};
    const auto px = [scale](double v) { return v * scale; };
    h.system->captured = std::vector<capture::sources::DisplayInfo>{
        {px(1920), 0, 7, std::uint32_t(px(1280)), std::uint32_t(px(720))},
        {0, 0, 3, std::uint32_t(px(1920)), std::uint32_t(px(1080))}};
    const auto displays = picker_displays(h.app);
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[0].id, 3u);
    EXPECT_EQ(std::pair(displays[0].width, displays[0].height), std::pair(1920u, 1080u));
    EXPECT_EQ(displays[1].id, 7u);
    EXPECT_EQ(std::pair(displays[1].width, displays[1].height), std::pair(1280u, 720u));
  }
  capture::set_desktop_scale(1);
}

// ------------------------------------------------------------ area guide

TEST(AreaGuideTest, TheFrameAroundAnAreaAndADisplayAddsTheDisplayOriginOnlyForRelativeRectangles) {
  struct Case {
    const char* name;
    CaptureArea rect;
    bool relative, corners;
    gui::Point primary;
    gui::Bounds want;
    BadgeSide badge = BadgeSide::inside;
  };
  const Case cases[] = {
      {"an area", {100, 200, 1280, 720}, false, false, {0, 0}, {{96, 196}, {1288, 728}}},
      {"an area with its badge above", {100, 200, 1280, 720}, false, false, {0, 0}, {{96, 174}, {1288, 750}},
       BadgeSide::above},
      {"an area with its badge below", {100, 200, 1280, 720}, false, false, {0, 0}, {{96, 196}, {1288, 750}},
       BadgeSide::below},
      {"an area without a badge", {100, 200, 1280, 720}, false, false, {0, 0}, {{96, 196}, {1288, 728}},
       BadgeSide::none},
      {"an area with the primary display elsewhere: global points as they are", {100, 200, 1280, 720}, false, false,
       {1920, 0}, {{96, 196}, {1288, 728}}},
      {"a display", {1920, 0, 2560, 1440}, false, true, {0, 0}, {{1920, 0}, {2560, 1440}}},
      {"a rectangle relative to the primary display", {100, 200, 300, 200}, true, false, {1920, 30},
       {{2016, 226}, {308, 208}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const gui::Bounds b = guide_frame(c.rect, c.relative, c.corners, c.primary, c.badge);
    EXPECT_EQ(b.origin.x, c.want.origin.x);
    EXPECT_EQ(b.origin.y, c.want.origin.y);
    EXPECT_EQ(b.size, c.want.size);
  }
}

// An area's badge goes above it while its display has room there, else
// below it, else nowhere: never inside what is recorded.
TEST(AreaGuideTest, TheBadgeGoesWhereTheDisplayHasRoomOutsideTheArea) {
  const std::vector<gui::DisplayInfo> displays = {{0, "main", {{0, 0}, {1920, 1080}}, 1, true},
                                                  {1, "right", {{1920, -200}, {1280, 1024}}, 1, false}};
  const struct {
    const char* name;
    CaptureArea rect;
    BadgeSide want;
  } cases[] = {
      {"room above", {100, 200, 1280, 720}, BadgeSide::above},
      {"just room above: 4 px of margin and 22 of badge", {100, 26, 640, 480}, BadgeSide::above},
      {"at the top of the display", {100, 25, 640, 480}, BadgeSide::below},
      {"the whole display's height but for a little below", {0, 0, 1920, 1054}, BadgeSide::below},
      {"the whole display", {0, 0, 1920, 1080}, BadgeSide::none},
      {"on a display that starts higher", {2000, -150, 640, 480}, BadgeSide::above},
      {"on no display", {-5000, 0, 640, 480}, BadgeSide::above},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(badge_side(c.rect, displays), c.want);
  }
}

// A guide is cut to what it draws: the corner marks in the four corners of
// a display, or the ring and the badge of an area; its inside (what the
// recording captures) never belongs to the window, and a guide's badge lies
// outside the area.
TEST(AreaGuideTest, TheWindowKeepsOnlyItsMarksOrItsRingAndBadge) {
  struct Case {
    const char* name;
    gui::Size size;
    bool corners;
    std::size_t rects;
    std::vector<gui::Point> inside, outside;  // points the shape covers, and does not
    BadgeSide side = BadgeSide::inside;
    std::optional<gui::Bounds> area = std::nullopt;  // what the take records, in window points: no shape in it
  };
  const Case cases[] = {
      {"a display's corner marks", {1920, 1080}, true, 8,
       {{3, 3}, {37, 3}, {3, 37}, {1917, 3}, {1917, 1077}, {3, 1077}, {1883, 1077}},
       {{960, 540}, {1, 1}, {20, 20}, {39, 3}, {960, 3}, {1917, 540}}},
      {"a timed shot's ring and badge", {1288, 728}, false, 5,
       {{0, 0}, {644, 1}, {1287, 364}, {644, 727}, {1, 364}, {10, 12}},
       {{644, 364}, {3, 364}, {644, 3}, {1284, 724}, {200, 12}}},
      {"an area's ring and its badge above", {1288, 750}, false, 5,
       {{0, 22}, {644, 23}, {1287, 386}, {644, 749}, {10, 8}},
       {{644, 386}, {644, 10}, {10, 30}, {200, 8}}, BadgeSide::above, gui::Bounds{{4, 26}, {1280, 720}}},
      {"an area's ring and its badge below", {1288, 750}, false, 5,
       {{0, 0}, {644, 727}, {10, 740}}, {{644, 364}, {10, 12}, {644, 740}}, BadgeSide::below,
       gui::Bounds{{4, 4}, {1280, 720}}},
      {"an area's ring alone", {1928, 1088}, false, 4, {{0, 0}, {1927, 1087}}, {{10, 12}}, BadgeSide::none,
       gui::Bounds{{4, 4}, {1920, 1080}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<gui::Bounds> shape = guide_shape(c.size, c.corners, 2, 80, c.side);
    EXPECT_EQ(shape.size(), c.rects);
    auto covered = [&](gui::Point p) {
      return std::any_of(shape.begin(), shape.end(), [&](const gui::Bounds& b) {
        return p.x >= b.origin.x && p.y >= b.origin.y && p.x < b.origin.x + b.size.width &&
               p.y < b.origin.y + b.size.height;
      });
    };
    for (gui::Point p : c.inside) EXPECT_TRUE(covered(p)) << p.x << "," << p.y;
    for (gui::Point p : c.outside) EXPECT_FALSE(covered(p)) << p.x << "," << p.y;
    for (const gui::Bounds& b : shape) {
      if (c.area) {
        const gui::Bounds& a = *c.area;
        const bool apart = b.origin.x + b.size.width <= a.origin.x || a.origin.x + a.size.width <= b.origin.x ||
                           b.origin.y + b.size.height <= a.origin.y || a.origin.y + a.size.height <= b.origin.y;
        EXPECT_TRUE(apart) << b.origin.x << "," << b.origin.y << " " << b.size.width << "x" << b.size.height;
      }
      EXPECT_GE(b.origin.x, 0);
      EXPECT_GE(b.origin.y, 0);
      EXPECT_LE(b.origin.x + b.size.width, c.size.width);
      EXPECT_LE(b.origin.y + b.size.height, c.size.height);
    }
  }
}

// The framework places a window relative to its display: a guide around a
// global area lands on it whatever the primary display's origin.
TEST(AreaGuideTest, TheWindowOptionsPlaceTheGuideAtItsGlobalFrameOnThePrimaryDisplay) {
  PickerHarness h;
  h.system->ui = {{0, "left", {{0, 0}, {1280, 1024}}, 1, false}, {1, "main", {{1280, 0}, {1920, 1080}}, 1, true}};
  const CaptureArea area{100, 200, 1280, 720};
  const gui::WindowOptions o = AreaFrameView::window_options(h.app, area, false, false);
  ASSERT_EQ(o.display, std::optional<std::size_t>(1));
  EXPECT_FALSE(o.centered);
  EXPECT_EQ(o.origin.x + 1280, 96);
  EXPECT_EQ(o.origin.y, 196);
  EXPECT_EQ(o.size, (gui::Size{1288, 728}));
  EXPECT_EQ(o.role, "Pivra Area Guide");
  EXPECT_EQ(o.title, "Vantrel Area Guide");
  EXPECT_FALSE(o.focus);
}

TEST(AreaGuideTest, WantedOnlyWhileADisplayOrAStoredAreaIsRecordedAndNoAreaPickerIsOpen) {
  using P = state::RecordingPhase;
  struct Case {
    const char* name;
    P phase;
    CaptureSourceKind source;
    bool area, picker;
    bool want;
    bool shows_own_windows = false;  // the capture shows every window (a portal stream)
  };
  const Case cases[] = {
      {"counting down an area", P::Countdown, CaptureSourceKind::area, true, false, true},
      // Where the capture cannot leave it out, a guide would be in every frame.
      {"a display, the capture showing every window", P::Recording, CaptureSourceKind::display, false, false, false,
       true},
      {"an area, the capture showing every window", P::Recording, CaptureSourceKind::area, true, false, false, true},
      // A display's corner marks lie on what it records: up for the countdown only.
      {"counting down a display", P::Countdown, CaptureSourceKind::display, false, false, true},
      {"recording a display", P::Recording, CaptureSourceKind::display, false, false, false},
      {"paused on a display", P::Paused, CaptureSourceKind::display, false, false, false},
      {"paused on an area", P::Paused, CaptureSourceKind::area, true, false, true},
      {"idle", P::Idle, CaptureSourceKind::display, false, false, false},
      {"saving", P::Saving, CaptureSourceKind::area, true, false, false},
      {"an area source without an area", P::Recording, CaptureSourceKind::area, false, false, false},
      {"a window", P::Recording, CaptureSourceKind::window, true, false, false},
      {"a phone", P::Recording, CaptureSourceKind::ios_device, true, false, false},
      {"the area picker is open", P::Recording, CaptureSourceKind::area, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PickerHarness h;
    h.desktop->shows_own_windows = c.shows_own_windows;
    h.update([&](state::AppState& s, auto&) {
      s.phase = c.phase;
      s.settings.last_source = c.source;
      if (c.area) s.settings.last_area = CaptureArea{1, 2, 300, 200};
      if (c.picker) s.window_slots.area_picker_windows = {gui::WindowHandle<AreaPickerView>(gui::WindowId{1, 1})};
    });
    EXPECT_EQ(guide_wanted(h.read()), c.want);
  }
}

TEST(AreaGuideTest, AGuideNoLongerWantedTakesItselfDownOnceAndDrawsNothing) {
  PickerHarness h;
  h.update([](state::AppState& s, auto&) {
    s.phase = state::RecordingPhase::Recording;
    s.settings.last_source = CaptureSourceKind::area;
    s.settings.last_area = CaptureArea{100, 200, 1280, 720};
  });
  gui::Window& w = h.open<AreaFrameView>(
      [&](gui::Context<AreaFrameView>& cx) { return AreaFrameView(h.state, false, 1280, 720, cx); }, {1288, 728});
  EXPECT_TRUE(h.has(w, AreaFrameView::kRoot));
  EXPECT_TRUE(h.has(w, AreaFrameView::kBadge));
  EXPECT_EQ(h.text_of(w, AreaFrameView::kBadgeText), "1280×720");
  const gui::WindowId id = w.id();
  const auto view = gui::WindowHandle<AreaFrameView>(id).root(h.app);
  ASSERT_TRUE(view);

  // The recording stops: the next notification of the state takes the frame down.
  h.update([](state::AppState& s, gui::Context<state::AppState>& cx) {
    s.phase = state::RecordingPhase::Idle;
    cx.notify();
  });
  w.draw();
  EXPECT_TRUE(h.has(w, AreaFrameView::kOff));
  EXPECT_TRUE(view->read(h.app)->hidden);
  h.settle(30ms);
  EXPECT_FALSE(h.open_window(id));
}

}  // namespace
}  // namespace pivra::pickers
