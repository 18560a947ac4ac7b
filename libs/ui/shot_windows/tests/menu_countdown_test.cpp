// The screenshot menu (its frame on small displays, rows, key caps, what a
// click or Escape does, the clean-desktop switch) and the timed shot's
// countdown on a clock the test drives.

#include <gtest/gtest.h>

#include "ui/app/tests/app_harness.h"
#include "ui/shot_windows/countdown_view.h"
#include "ui/shot_windows/menu_view.h"
#include "ui/shot_windows/tests/window_input.h"
#include "ui/toolkit/widgets.h"

namespace pivra::shot_windows {
namespace {

using namespace std::chrono_literals;

TEST(ShotMenuFrameTest, TheMenuLiesWholeOnItsDisplay) {
  struct Case {
    gui::Size display;
    gui::Bounds frame;
  } cases[] = {
      {{1920, 1080}, {{790, 0}, {340, 712}}},   // the 62 % rule would put its top above the display
      {{1024, 600}, {{342, 0}, {340, 600}}},    // lower than the menu: cut to the display
      {{1600, 2880}, {{630, 382}, {340, 712}}}, // tall enough: the bottom edge at 62 % from the bottom
      {{300, 500}, {{0, 0}, {300, 500}}},
  };
  for (const Case& c : cases) {
    const gui::Bounds f = shot_menu_frame(c.display);
    SCOPED_TRACE(::testing::Message() << c.display.width << "x" << c.display.height);
    EXPECT_FLOAT_EQ(f.origin.x, c.frame.origin.x);
    EXPECT_FLOAT_EQ(f.origin.y, c.frame.origin.y);
    EXPECT_FLOAT_EQ(f.size.width, c.frame.size.width);
    EXPECT_FLOAT_EQ(f.size.height, c.frame.size.height);
    EXPECT_LE(f.origin.y + f.size.height, c.display.height);
  }
  const std::vector<gui::DisplayInfo> displays{{0, "a", {{0, 0}, {1920, 1080}}, 1, true},
                                               {1, "b", {{1920, 0}, {1024, 600}}, 1, false}};
  const auto o = ShotMenuView::window_options(gui::Point{2944, 600}, displays);  // on b's bottom-right corner
  EXPECT_EQ(o.display, 1u);
  EXPECT_FLOAT_EQ(o.size.height, 600);
  EXPECT_TRUE(o.focus);
  EXPECT_EQ(o.role, "Pivra Shot Menu");
  EXPECT_EQ(ShotMenuView::window_options(gui::Point{-10, -10}, displays).display, 0u);  // on none: the primary
}

TEST(ShotMenuKeysTest, OneCapPerModifierThenTheLastKey) {
  struct Case {
    const char* binding;
    std::vector<std::string> caps;
  } cases[] = {
      {"shift-cmd-4", {"Ctrl", "Shift", "4"}},
      {"shift-alt-cmd-4", {"Ctrl", "Alt", "Shift", "4"}},
      {"cmd-a-b", {"Ctrl", "B"}},  // only the last plain key
      {"a-cmd", {"Ctrl", "A"}},    // modifiers first whatever the order
      {"ctrl-escape", {"Super", "Esc"}},
      {"Shift--Space", {"Shift", "Space"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(toolkit::widgets::shortcut_symbols(c.binding), c.caps) << c.binding;
}

struct MenuFixture : ::testing::Test {
  lib::testing::AppHarness h;
  std::optional<gui::WindowHandle<ShotMenuView>> menu;
  void SetUp() override {
    h.start();
    auto opened = gui::open_window<ShotMenuView>(h.app, ShotMenuView::window_options(gui::Point{10, 10}, {}),
                                                 [&](gui::Window&, gui::App& a) {
                                                   return a.new_entity<ShotMenuView>([&](gui::Context<ShotMenuView>& cx) {
                                                     return ShotMenuView(h.state, cx);
                                                   });
                                                 });
    ASSERT_TRUE(opened);
    menu = *opened;
  }
  gui::Window& win() { return *menu->window(h.app); }
  const gui::Node* find(const std::string& id) { return testing::find_drawn(win(), id); }
  void click(const std::string& id) {
    testing::click_drawn(win(), id);
    h.app.run_until([] { return false; }, 10ms);  // the deferred close and action
  }
};

TEST_F(MenuFixture, EachCaptureRowClosesTheMenuThenRunsItsHotkey) {
  struct Case {
    const char* row;
    std::string action;
  } cases[] = {
      {"shot-panel-region", "shot hotkey 0"},     {"shot-panel-window", "shot hotkey 2"},
      {"shot-panel-previous", "shot hotkey 3"},   {"shot-panel-fullscreen", "shot hotkey 1"},
      {"shot-panel-scrolling", "shot hotkey 4"},  {"shot-panel-ocr", "shot hotkey 5"},
      {"shot-panel-translate", "shot hotkey 6"},  {"shot-menu-history", "shot history"},
      {"shot-menu-settings", "settings page 2"},
  };
  // The rows in their order down the panel.
  float last_top = -1;
  for (const Case& c : cases) {
    const gui::Node* row = find(c.row);
    ASSERT_NE(row, nullptr) << c.row;
    EXPECT_GT(row->bounds.top(), last_top) << c.row;
    last_top = row->bounds.top();
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    h.ops->calls.clear();
    click(c.row);
    EXPECT_EQ(h.ops->calls, (std::vector<std::string>{"close shot menu", c.action}));
  }
}

TEST_F(MenuFixture, TheSwitchAndItsRowEachToggleOnceAndEscapeOnlyCloses) {
  ASSERT_FALSE(h.read().settings.screenshot.clean_desktop);
  const float knob_off = find("shot-menu-clean-sw")->children.front()->bounds.left();
  click("shot-menu-clean-sw");
  EXPECT_TRUE(h.read().settings.screenshot.clean_desktop);
  EXPECT_GT(find("shot-menu-clean-sw")->children.front()->bounds.left(), knob_off);  // the knob moved right
  const gui::Node* label = find("shot-menu-clean");
  ASSERT_NE(label, nullptr);
  const gui::Point left_end{label->bounds.left() + 60, label->bounds.center().y};
  win().dispatch_mouse_down({gui::MouseButton::Left, left_end, 1, {}});
  win().dispatch_mouse_up({gui::MouseButton::Left, left_end, 1, {}});
  EXPECT_FALSE(h.read().settings.screenshot.clean_desktop);
  EXPECT_TRUE(h.ops->calls.empty());  // the menu stays
  EXPECT_TRUE(h.app.run_until([&] { return h.desktop->saves.load() == 2; }, 30s));

  win().dispatch_key_down({"a", "a", {}});
  win().dispatch_key_down({"escape", "", {}});
  h.app.run_until([] { return false; }, 10ms);
  EXPECT_EQ(h.ops->calls, (std::vector<std::string>{"close shot menu"}));
}

TEST_F(MenuFixture, TheKeyCapsFollowTheShortcutSettings) {
  const auto caps = [&](const char* row) {
    std::vector<std::string> out;
    const gui::Node* n = find(row);
    if (!n) return out;
    const gui::Node* strip = n->children.back().get();
    for (const auto& cap : strip->children) out.push_back(cap->children.front()->text);
    return out;
  };
  EXPECT_EQ(caps("shot-panel-region"), (std::vector<std::string>{"Ctrl", "Shift", "4"}));
  EXPECT_EQ(caps("shot-panel-scrolling"), (std::vector<std::string>{"Ctrl", "Alt", "Shift", "4"}));
  EXPECT_TRUE(caps("shot-panel-translate").empty());  // no binding by default
  h.update([](state::AppState& s, gui::Context<state::AppState>& cx) {
    s.settings.shortcuts.screenshot.translate = "alt-t";
    cx.notify();
  });
  EXPECT_EQ(caps("shot-panel-translate"), (std::vector<std::string>{"Alt", "T"}));
}

// ---------------------------------------------------------------- countdown

TEST(TimedDelayTest, ZeroWaitsOneAndNoneMoreThanAMinute) {
  for (const auto& [in, out] : std::initializer_list<std::pair<std::uint32_t, std::uint32_t>>{
           {0, 1}, {1, 1}, {3, 3}, {60, 60}, {61, 60}, {90, 60}})
    EXPECT_EQ(clamp_timed_delay(in), out) << in;
}

struct CountdownFixture : ::testing::Test {
  lib::testing::AppHarness h;
  std::optional<gui::WindowHandle<ShotCountdownView>> countdown;
  void SetUp() override {
    h.start();
    // The task's own clock far away: the test ticks by hand.
    countdown_timing(h.app) = {std::chrono::hours(1), 5ms};
  }
  void open(std::uint32_t secs, ShotCountdownView::Shot shot) {
    const std::uint64_t generation = h.update([](state::AppState& s, auto&) { return ++s.timed_shot_generation; });
    auto opened = gui::open_window<ShotCountdownView>(
        h.app, ShotCountdownView::window_options(std::nullopt, {}), [&](gui::Window&, gui::App& a) {
          return a.new_entity<ShotCountdownView>([&](gui::Context<ShotCountdownView>& cx) {
            return ShotCountdownView(h.state, secs, generation, shot, cx);
          });
        });
    ASSERT_TRUE(opened);
    countdown = *opened;
  }
  ShotCountdownView::Tick tick() {
    return *countdown->update(h.app, [](ShotCountdownView& v, gui::Window&, gui::Context<ShotCountdownView>& cx) {
      return v.tick(cx);
    });
  }
  std::string shown() {
    gui::Window* w = countdown->window(h.app);
    w->draw();
    const gui::Node* n = w->tree().find(ShotCountdownView::kText);
    return n ? n->text : "";
  }
};

TEST_F(CountdownFixture, ThreeTwoOneThenTheShotWithItsAction) {
  open(3, {capture::AreaSource{10, 20, 300, 200}, url_scheme::UrlShotAction::pin});
  using T = ShotCountdownView::Tick;
  EXPECT_EQ(shown(), "Capturing in 3s · Esc to cancel");
  EXPECT_EQ(tick(), T::Counting);
  EXPECT_EQ(shown(), "Capturing in 2s · Esc to cancel");
  EXPECT_EQ(tick(), T::Counting);
  EXPECT_EQ(shown(), "Capturing in 1s · Esc to cancel");
  EXPECT_EQ(tick(), T::Finished);
  EXPECT_TRUE(h.ops->calls.empty());
  // Its end: the window closed, a pause, then the capture with the action.
  h.app.foreground().spawn(take_timed_shot(h.app.to_async(), h.state, {capture::AreaSource{10, 20, 300, 200},
                                                                         url_scheme::UrlShotAction::pin}))
      .detach();
  ASSERT_TRUE(h.app.run_until([&] { return h.ops->calls.size() == 2; }, 30s));
  EXPECT_EQ(h.ops->calls, (std::vector<std::string>{"close countdown", "capture area 10 20 300 200"}));
  EXPECT_EQ(h.read().pending_shot_action, url_scheme::UrlShotAction::pin);
  // Without an area: the screen under the pointer.
  h.ops->calls.clear();
  h.app.foreground().spawn(take_timed_shot(h.app.to_async(), h.state, {})).detach();
  ASSERT_TRUE(h.app.run_until([&] { return h.ops->calls.size() == 2; }, 30s));
  EXPECT_EQ(h.ops->calls.back(), "fullscreen 0");
  EXPECT_FALSE(h.read().pending_shot_action);
}

TEST_F(CountdownFixture, ACancelledOrReplacedCountdownEndsWithoutAShot) {
  open(2, {});
  h.update([](state::AppState& s, auto&) { return ++s.timed_shot_generation; });  // called off
  EXPECT_EQ(tick(), ShotCountdownView::Tick::Ended);
  // Escape asks for the cancel, after the key's event.
  open(1, {});
  countdown->window(h.app)->draw();
  countdown->window(h.app)->dispatch_key_down({"escape", "", {}});
  h.app.run_until([] { return false; }, 10ms);
  EXPECT_EQ(h.ops->calls, (std::vector<std::string>{"cancel timed shot"}));
}

TEST_F(CountdownFixture, OnItsOwnClockTheCountdownShootsOnce) {
  countdown_timing(h.app) = {20ms, 5ms};
  open(3, {});
  std::vector<std::string> seen;
  ASSERT_TRUE(h.app.run_until([&] {
    if (countdown->window(h.app)) {
      const std::string now = shown();
      if (seen.empty() || seen.back() != now) seen.push_back(now);
    }
    return h.ops->saw("fullscreen 0");
  }, 30s));
  EXPECT_EQ(seen.front(), "Capturing in 3s · Esc to cancel");
  EXPECT_EQ(seen.back(), "Capturing in 1s · Esc to cancel");
  h.app.run_until([] { return false; }, 80ms);
  EXPECT_EQ(std::ranges::count(h.ops->calls, std::string("fullscreen 0")), 1);
}

}  // namespace
}  // namespace pivra::shot_windows
