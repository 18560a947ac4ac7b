#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "capture/hotkey_matcher.h"
#include "capture/x11/input_events.h"
#include "capture/x11/window_cover.h"
#include "x11_fixture.h"

namespace pivra::capture {
namespace {

using namespace std::chrono_literals;

struct EventLog {
  std::mutex mutex;
  std::vector<CaptureEvent> events;
  std::vector<CaptureEvent> copy() {
    std::lock_guard lock(mutex);
    return events;
  }
  template <class T>
  std::vector<T> of() {
    std::vector<T> out;
    for (const auto& e : copy())
      if (auto* t = std::get_if<T>(&e)) out.push_back(*t);
    return out;
  }
};

std::unique_ptr<screen::EventThreads> start_logging(std::shared_ptr<EventLog> log) {
  return screen::EventThreads::start(MonoClock::now(),
                                     [log](CaptureEvent e) {
                                       std::lock_guard lock(log->mutex);
                                       log->events.push_back(std::move(e));
                                     },
                                     {});
}

TEST(InputEventsX11, CursorMovesClicksAndKeys) {
  // Clicks land on a window of ours, not on the root where the window manager opens its menus.
  testing::TestWindow target("Cobrune Click Target", 20, 20, 400, 300, 0x777777);
  const auto r = target.rect();
  const int x0 = r.x + 10, y0 = r.y + 10;
  testing::fake_motion(x0, y0);
  testing::fake_sync();
  auto log = std::make_shared<EventLog>();
  auto threads = start_logging(log);
  ASSERT_FALSE(threads->notice());
  ASSERT_TRUE(testing::wait_for([&] { return !log->of<CursorMove>().empty(); }));

  // Each position is waited for, so a loaded machine cannot fold two moves into one sample.
  for (int i = 1; i <= 5; ++i) {
    const int x = x0 + 40 * i;
    testing::fake_motion(x, y0 + 10 * i);
    testing::fake_sync();
    ASSERT_TRUE(testing::wait_for([&] {
      const auto moves = log->of<CursorMove>();
      return !moves.empty() && moves.back().x == x;
    }));
  }
  testing::fake_button(3, true);
  testing::fake_button(3, false);
  testing::fake_key(XK_Control_L, true);
  testing::fake_key(XK_Shift_L, true);
  testing::fake_key(XK_4, true);
  testing::fake_key(XK_4, false);
  testing::fake_key(XK_Shift_L, false);
  testing::fake_key(XK_Control_L, false);
  ASSERT_TRUE(testing::wait_for([&] {
    const auto keys = log->of<KeyPress>();
    return !keys.empty() && keys.back().key == "4";
  }));
  threads->stop();

  const auto moves = log->of<CursorMove>();
  ASSERT_GE(moves.size(), 5u);
  EXPECT_EQ(moves.front().x, x0);  // the first sample, though the pointer had not moved yet
  EXPECT_EQ(moves.back().x, x0 + 200);
  EXPECT_EQ(moves.back().y, y0 + 50);
  const auto all = log->copy();
  for (std::size_t i = 1; i < all.size(); ++i)
    EXPECT_GE(event_t_ms(all[i]), event_t_ms(all[i - 1]));

  const auto clicks = log->of<Click>();
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].button, MouseButton::right);
  EXPECT_EQ(clicks[0].x, x0 + 200);

  // Each modifier logs when pressed; the chord names it again only when the
  // key came in a later millisecond, never twice at the same time.
  const auto presses = log->of<KeyPress>();
  std::vector<std::string> keys;
  for (const auto& k : presses) keys.push_back(k.key);
  ASSERT_GE(keys.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 2),
            (std::vector<std::string>{"command", "shift"}));
  EXPECT_EQ(keys.back(), "4");
  std::vector<std::string> prefix(keys.begin() + 2, keys.end() - 1);
  std::erase_if(prefix, [](const std::string& k) { return k == "shift" || k == "command"; });
  EXPECT_TRUE(prefix.empty());
  for (std::size_t i = 0; i < presses.size(); ++i)
    for (std::size_t j = i + 1; j < presses.size(); ++j)
      EXPECT_FALSE(presses[i].key == presses[j].key && presses[i].t_ms == presses[j].t_ms)
          << presses[i].key << " twice at " << presses[i].t_ms;
}

// Presses that work our own controls are not the user's action in the
// picture: a click on one of our windows (the record bar, left out of the
// picture) and the chord of one of our shortcuts log nothing; the same
// click on another window and other keys log as ever.
TEST(InputEventsX11, PressesOnOurWindowsAndOurChordsAreLeftOut) {
  testing::TestWindow ours("Cobrune Own Bar", 20, 20, 200, 100, 0x444444);
  testing::TestWindow theirs("Cobrune Their Window", 300, 20, 200, 100, 0x888888);
  x11::cover_window(ours.id(), true);
  set_own_chords(parse_hotkey_bindings(std::vector<std::pair<std::string, std::uint8_t>>{{"cmd-shift-5", 16}}));
  auto log = std::make_shared<EventLog>();
  auto threads = start_logging(log);
  const auto click_on = [](const testing::TestWindow& w) {
    const auto r = w.rect();
    testing::fake_motion(r.x + 30, r.y + 30);
    testing::fake_button(3, true);
    testing::fake_button(3, false);
    testing::fake_sync();
  };
  // The thread reads where the pointer is as it handles a click: each step
  // is waited for (a key after it logs once it is handled) before the
  // pointer moves on.
  const auto handled = [&](std::uint32_t keysym, const char* name) {
    testing::fake_key(keysym, true);
    testing::fake_key(keysym, false);
    testing::fake_sync();
    return testing::wait_for([&] {
      const auto keys = log->of<KeyPress>();
      return !keys.empty() && keys.back().key == name;
    });
  };
  ASSERT_TRUE(handled(XK_b, "b")) << "the thread logs nothing";
  click_on(ours);
  ASSERT_TRUE(handled(XK_c, "c"));
  testing::fake_key(XK_Control_L, true);
  testing::fake_key(XK_Shift_L, true);
  testing::fake_key(XK_5, true);
  testing::fake_key(XK_5, false);
  testing::fake_key(XK_Shift_L, false);
  testing::fake_key(XK_Control_L, false);
  click_on(theirs);
  testing::fake_key(XK_a, true);
  testing::fake_key(XK_a, false);
  testing::fake_sync();
  ASSERT_TRUE(testing::wait_for([&] {
    const auto keys = log->of<KeyPress>();
    return !keys.empty() && keys.back().key == "a" && !log->of<Click>().empty();
  }));
  threads->stop();
  x11::cover_window(ours.id(), false);
  set_own_chords({});

  const auto clicks = log->of<Click>();
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].x, theirs.rect().x + 30);
  for (const auto& k : log->of<KeyPress>()) EXPECT_NE(k.key, "5") << "our chord logged";
}

TEST(InputEventsX11, AHeldKeyLogsOnce) {
  auto log = std::make_shared<EventLog>();
  auto threads = start_logging(log);
  testing::fake_key(XK_a, true);
  std::this_thread::sleep_for(1200ms);  // well past the server's auto-repeat delay
  testing::fake_key(XK_a, false);
  testing::fake_sync();
  ASSERT_TRUE(testing::wait_for([&] { return !log->of<KeyPress>().empty(); }));
  std::this_thread::sleep_for(100ms);  // where a repeat would still come in
  threads->stop();
  EXPECT_EQ(log->of<KeyPress>().size(), 1u);
}

TEST(InputEventsX11, StillPointerGivesOneMove) {
  testing::fake_motion(10, 10);
  testing::fake_sync();
  auto log = std::make_shared<EventLog>();
  auto threads = start_logging(log);
  ASSERT_TRUE(testing::wait_for([&] { return !log->of<CursorMove>().empty(); }));
  std::this_thread::sleep_for(150ms);  // where more moves would come in
  threads->stop();
  EXPECT_EQ(log->of<CursorMove>().size(), 1u);
}

TEST(InputEvents, AModifierLoggedInTheSameMillisecondIsNotRepeated) {
  screen::ModifierEcho echo;
  echo.logged("shift", 100);
  echo.logged("command", 90);
  struct Case {
    const char* name;
    std::uint64_t t;
    bool repeats;
  };
  const Case cases[] = {
      {"shift", 100, true},     // Shift and the letter typed together
      {"shift", 101, false},    // held from earlier: the chord still names it
      {"command", 100, false},
      {"option", 100, false},   // never logged on its own
  };
  for (const auto& c : cases) EXPECT_EQ(echo.repeats(c.name, c.t), c.repeats) << c.name << " " << c.t;
  echo.logged("shift", 250);  // pressed again
  EXPECT_FALSE(echo.repeats("shift", 100));
  EXPECT_TRUE(echo.repeats("shift", 250));
}

TEST(InputEvents, WindowFilterAndKeyNames) {
  struct Case {
    screen::WindowEventFilter filter;
    std::int32_t event_pid, frontmost;
    bool passes;
  };
  const Case cases[] = {
      {{false, 0}, 5, 5, true}, {{true, 7}, 7, 0, true}, {{true, 7}, 8, 7, false},
      {{true, 7}, 0, 0, true},  {{true, 7}, 0, 7, true}, {{true, 7}, 0, 9, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(screen::window_filter_passes(c.filter, c.event_pid, c.frontmost), c.passes)
        << c.filter.target_pid << " " << c.event_pid << " " << c.frontmost;
  using V = std::vector<std::string>;
  EXPECT_EQ(screen::key_down_names("4", kFlagShift | kFlagCommand), (V{"shift", "command", "4"}));
  EXPECT_EQ(screen::key_down_names("a", kFlagCommand | kFlagControl | kFlagOption | kFlagShift),
            (V{"control", "option", "shift", "command", "a"}));
  EXPECT_EQ(screen::key_down_names("shift", kFlagShift), (V{"shift"}));
}

}  // namespace
}  // namespace pivra::capture
