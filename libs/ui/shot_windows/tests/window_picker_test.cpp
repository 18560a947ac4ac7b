// The screenshot window picker on a scripted desktop: what it draws around
// the window or control under the pointer, what a click, Enter or Escape
// hands on, and the walk through a window's controls with Shift and the
// scroll wheel.

#include <gtest/gtest.h>

#include "i18n/manager.h"
#include "ui/app/tests/app_harness.h"
#include "ui/pickers/picker_common.h"
#include "ui/pickers/picker_system.h"
#include "ui/shot_windows/tests/window_input.h"
#include "ui/shot_windows/window_picker_view.h"
#include "ui/x11_win/monitors.h"

namespace pivra::shot_windows {
namespace {

using namespace std::chrono_literals;
using View = ShotWindowPickerView;

struct Desktop final : pickers::PickerSystem {
  std::vector<WindowInfo> windows;
  std::optional<gui::Point> at;
  bool shift = false;
  bool trusted = true;
  std::optional<capture::ElementChain> chain;
  int settings_opened = 0;

  std::vector<WindowInfo> capturable_windows() override { return windows; }
  std::optional<capture::sources::WindowUnderPoint> under;
  std::optional<capture::sources::WindowUnderPoint> window_under_cursor() override { return under; }
  std::optional<gui::Point> pointer() override { return at; }
  bool shift_held() override { return shift; }
  bool accessibility_trusted() override { return trusted; }
  std::optional<capture::ElementChain> element_chain_at(const WindowInfo&, double, double) override { return chain; }
  void open_accessibility_settings() override { ++settings_opened; }
};

WindowInfo shown(std::uint32_t id, double x, double y, std::uint32_t w, std::uint32_t h, std::int32_t z) {
  return WindowInfo{"Doc", "Editor", id, x, y, 1, w, h, z};
}

struct PickerFixture : ::testing::Test {
  lib::testing::AppHarness h;
  std::shared_ptr<Desktop> desktop = std::make_shared<Desktop>();
  std::optional<gui::WindowHandle<View>> picker;

  void SetUp() override {
    h.start();
    pickers::set_picker_system(h.app, desktop);
    x11_win::picker_mailbox().active = false;
    x11_win::picker_mailbox().cancel_requested = false;
  }
  void TearDown() override { x11_win::picker_mailbox().active = false; }

  gui::Window& open() {
    gui::WindowOptions o;
    o.title = "Pivra Overlay 1";
    o.kind = gui::WindowKind::Overlay;
    o.centered = false;
    o.size = {1280, 720};
    auto opened = gui::open_window<View>(h.app, o, [&](gui::Window&, gui::App& a) {
      return a.new_entity<View>([&](gui::Context<View>& cx) { return View(h.state, {0, 0}, cx); });
    });
    EXPECT_TRUE(opened);
    picker = *opened;
    return win();
  }
  gui::Window& win() { return *picker->window(h.app); }
  const View& view() { return *picker->root(h.app)->read(h.app); }
  const gui::Node* find(const std::string& id) { return testing::find_drawn(win(), id); }
  std::string hint() {
    const gui::Node* n = find(View::kHint);
    if (!n) return {};
    if (n->text.empty() && !n->children.empty()) n = n->children.front().get();
    return n->text;
  }
  // Waits for the pointer task to outline something at this place.
  bool outlined_at(gui::Bounds b) {
    return h.app.run_until(
        [&] {
          const gui::Node* n = find(View::kOutline);
          return n && n->bounds.origin.x == b.origin.x && n->bounds.origin.y == b.origin.y &&
                 n->bounds.size.width == b.size.width && n->bounds.size.height == b.size.height;
        },
        2s);
  }
  void press_at(gui::Point at, gui::MouseButton b = gui::MouseButton::Left) {
    win().draw();
    win().dispatch_mouse_down({b, at, 1, {}});
  }
  void scroll(float dy) {
    win().draw();
    win().dispatch_scroll({{400, 300}, {0, dy}, {}});
  }
};

TEST_F(PickerFixture, WithoutWindowsTheWholeScreenDimsAndAClickCapturesNothing) {
  open();
  ASSERT_TRUE(h.app.run_until([&] { return find(std::string(View::kDim)) != nullptr; }, 30s));
  EXPECT_EQ(find(View::kOutline), nullptr);
  EXPECT_EQ(hint(), manager::t("shot-picker-no-windows"));
  press_at({300, 300});
  h.app.run_until([] { return false; }, 50ms);
  EXPECT_TRUE(h.ops->calls.empty());
  EXPECT_TRUE(picker->is_open(h.app));
}

TEST_F(PickerFixture, TheWindowUnderThePointerIsOutlinedAndAClickCapturesIt) {
  // The front window is larger than the one behind it: rank decides.
  desktop->windows = {shown(7, 100, 80, 640, 480, 0), shown(9, 200, 150, 200, 100, 1)};
  desktop->at = gui::Point{300, 200};
  open();
  ASSERT_TRUE(outlined_at({{98, 78}, {644, 484}}));
  EXPECT_EQ(hint(), manager::t("shot-picker-window-hint"));
  const gui::Node* top = find(std::string(View::kDim) + "-0");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->bounds.size.height, 80);
  EXPECT_EQ(find(std::string(View::kDim) + "-2")->bounds.size.width, 100);  // left band up to the window

  press_at({300, 200});
  ASSERT_TRUE(h.app.run_until([&] { return h.ops->calls.size() >= 2; }, 30s));
  EXPECT_EQ(h.ops->calls, (std::vector<std::string>{"close shot pickers", "shot window 7"}));
  const auto& last = h.state.read(h.app)->settings.screenshot.last_area;
  ASSERT_TRUE(last);
  EXPECT_EQ(*last, (settings::CaptureArea{100, 80, 640, 480}));
  EXPECT_FALSE(picker->is_open(h.app));
}

TEST_F(PickerFixture, OverAWindowTooSmallToTakeANoteAtThePointerSaysSoAndAClickCapturesNothing) {
  // A 60 x 60 palette over a listed window: the user points at the palette.
  desktop->windows = {shown(7, 100, 80, 640, 480, 0)};
  desktop->under = capture::sources::WindowUnderPoint{99, false};
  desktop->at = gui::Point{300, 200};
  open();
  ASSERT_TRUE(h.app.run_until([&] { return find(View::kTooSmall) != nullptr; }, 30s));
  const gui::Node* note = find(View::kTooSmall);
  ASSERT_FALSE(note->children.empty());
  EXPECT_EQ(note->children.front()->text, pickers::too_small_text("shot-picker-window-too-small"));
  EXPECT_EQ(find(View::kOutline), nullptr);
  press_at({300, 200});
  win().dispatch_key_down({"enter"});
  h.app.run_until([] { return false; }, 50ms);
  EXPECT_TRUE(h.ops->calls.empty());
  EXPECT_TRUE(picker->is_open(h.app));

  desktop->under = capture::sources::WindowUnderPoint{7};
  ASSERT_TRUE(outlined_at({{98, 78}, {644, 484}}));
  EXPECT_EQ(find(View::kTooSmall), nullptr);
}

TEST_F(PickerFixture, AWindowPastTheLeftEdgeLeavesNoLeftBand) {
  desktop->windows = {shown(3, -50, 100, 300, 200, 0)};
  desktop->at = gui::Point{10, 150};
  open();
  ASSERT_TRUE(outlined_at({{-52, 98}, {304, 204}}));
  EXPECT_EQ(find(std::string(View::kDim) + "-2")->bounds.size.width, 0);
  EXPECT_EQ(find(std::string(View::kDim) + "-3")->bounds.origin.x, 250);  // the gap ends at the right side
}

TEST_F(PickerFixture, EnterCapturesAndThePointerLeavingDropsTheTarget) {
  desktop->windows = {shown(5, 0, 0, 400, 300, 0)};
  desktop->at = gui::Point{50, 50};
  open();
  ASSERT_TRUE(outlined_at({{-2, -2}, {404, 304}}));
  desktop->at = gui::Point{900, 600};  // over no window
  ASSERT_TRUE(h.app.run_until([&] { return find(View::kOutline) == nullptr; }, 30s));
  EXPECT_NE(find(View::kDim), nullptr);
  win().dispatch_key_down({"enter"});
  h.app.run_until([] { return false; }, 50ms);
  EXPECT_TRUE(h.ops->calls.empty());

  desktop->at = gui::Point{50, 50};
  ASSERT_TRUE(outlined_at({{-2, -2}, {404, 304}}));
  win().dispatch_key_down({"return"});
  ASSERT_TRUE(h.app.run_until([&] { return h.ops->saw("shot window 5"); }, 30s));
}

TEST_F(PickerFixture, EscapeAndARightPressAskForTheCancelOnlyWhileTheMonitorsAreArmed) {
  desktop->windows = {shown(5, 0, 0, 400, 300, 0)};
  desktop->at = gui::Point{50, 50};
  open();
  struct Case {
    bool armed;
    bool escape;
  } cases[] = {{false, true}, {true, true}, {false, false}, {true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "armed " << c.armed << " escape " << c.escape);
    x11_win::picker_mailbox().active = c.armed;
    x11_win::picker_mailbox().cancel_requested = false;
    if (c.escape) {
      win().draw();
      win().dispatch_key_down({"escape"});
    } else {
      press_at({50, 50}, gui::MouseButton::Right);
    }
    EXPECT_EQ(x11_win::picker_mailbox().cancel_requested.load(), c.armed);
    EXPECT_TRUE(picker->is_open(h.app));  // the orchestration closes the pickers
  }
  h.app.run_until([] { return false; }, 50ms);
  EXPECT_TRUE(h.ops->calls.empty());
}

TEST_F(PickerFixture, ShiftNarrowsToAControlAndScrollingWalksItsParents) {
  desktop->windows = {shown(4, 100, 100, 600, 400, 0)};
  desktop->at = gui::Point{400, 300};
  // Innermost first: a 1 × 1 control, its group, the window.
  desktop->chain = capture::ElementChain{{{400.4, 299.5, 1, 1}, {300, 250, 200, 100}, {100, 100, 600, 400}}, 0};
  open();
  ASSERT_TRUE(outlined_at({{98, 98}, {604, 404}}));
  desktop->shift = true;
  ASSERT_TRUE(outlined_at({{398, 298}, {6, 6}}));  // at least 2 × 2, rounded half away from zero
  EXPECT_EQ(hint(), manager::t("shot-picker-window-element-hint"));

  desktop->shift = false;  // letting go keeps the control
  h.app.run_until([] { return false; }, 50ms);
  for (int i = 0; i < 3; ++i) scroll(5);  // 15 pixels up: one step towards the parent
  ASSERT_TRUE(outlined_at({{298, 248}, {204, 104}}));
  for (int i = 0; i < 2; ++i) scroll(12);  // the window's own frame, then past it: the window again
  ASSERT_TRUE(outlined_at({{98, 98}, {604, 404}}));
  EXPECT_FALSE(view().element);
  EXPECT_EQ(hint(), manager::t("shot-picker-window-hint"));

  scroll(-12);  // from the window down into its controls again
  ASSERT_TRUE(outlined_at({{398, 298}, {6, 6}}));
  press_at({400, 300});
  ASSERT_TRUE(h.app.run_until([&] { return h.ops->calls.size() >= 2; }, 30s));
  EXPECT_EQ(h.ops->calls, (std::vector<std::string>{"close shot pickers", "shot area 400 300 2 2"}));
}

TEST_F(PickerFixture, WithoutAccessibilityShiftOffersTheSettingsInsteadOfAControl) {
  desktop->windows = {shown(4, 0, 0, 600, 400, 0)};
  desktop->at = gui::Point{300, 200};
  desktop->trusted = false;
  desktop->shift = true;
  desktop->chain = capture::ElementChain{{{10, 10, 50, 20}}, 0};
  open();
  ASSERT_TRUE(h.app.run_until([&] { return hint() == manager::t("shot-picker-window-element-a11y"); }, 30s));
  EXPECT_FALSE(view().element);
  press_at({20, 20});
  EXPECT_EQ(desktop->settings_opened, 1);
  h.app.run_until([] { return false; }, 50ms);
  EXPECT_TRUE(h.ops->calls.empty());
  press_at({300, 300});  // away from the hint: the window
  ASSERT_TRUE(h.app.run_until([&] { return h.ops->saw("shot window 4"); }, 30s));
}

TEST(ElementStepTest, PixelScrollsSumToTwelveAndRestartOnASignChange) {
  struct Case {
    const char* name;
    std::vector<float> deltas;
    std::vector<ElementStep> steps;
  } cases[] = {
      {"three of +5", {5, 5, 5}, {ElementStep::None, ElementStep::None, ElementStep::Parent}},
      {"a sign change restarts", {5, 5, -5, 5, 5, 5}, {ElementStep::None, ElementStep::None, ElementStep::None,
                                                       ElementStep::None, ElementStep::None, ElementStep::Parent}},
      {"down is towards the child", {-12}, {ElementStep::Child}},
      {"jitter below 0.3 is ignored", {0.2f, -0.2f, 12}, {ElementStep::None, ElementStep::None, ElementStep::Parent}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float accum = 0;
    std::vector<ElementStep> got;
    for (float d : c.deltas) got.push_back(accumulate_scroll(accum, d));
    EXPECT_EQ(got, c.steps);
  }
}

}  // namespace
}  // namespace pivra::shot_windows
