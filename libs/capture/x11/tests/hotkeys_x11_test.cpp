#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "base/testing/wakeups.h"
#include "capture/x11/global_hotkeys.h"
#include "x11_fixture.h"

namespace pivra::capture {
namespace {

using namespace std::chrono_literals;

void tap(std::uint32_t keysym, std::chrono::milliseconds hold = 20ms) {
  testing::fake_key(keysym, true);
  std::this_thread::sleep_for(hold);
  testing::fake_key(keysym, false);
}

// Ctrl+Shift+4 (the Command chord cmd-shift-4 on Linux).
void press_area_chord() {
  testing::fake_key(XK_Control_L, true);
  testing::fake_key(XK_Shift_L, true);
  tap(XK_4);
  testing::fake_key(XK_Shift_L, false);
  testing::fake_key(XK_Control_L, false);
}

GlobalHotkeys::Started start_and_wait(const GlobalHotkeys::Bindings& bindings,
                                      bool consume = true) {
  auto started = GlobalHotkeys::start(bindings, consume);
  EXPECT_TRUE(testing::wait_for([&] { return started.hotkeys->running(); }));
  return started;
}

TEST(GlobalHotkeysX11, ScreenshotChordFiresOnce) {
  auto h = start_and_wait({{"cmd-shift-4", std::uint8_t(HotkeyAction::Area)},
                           {"cmd-shift-3", std::uint8_t(HotkeyAction::Fullscreen)}});
  EXPECT_FALSE(h.hotkeys->listen_only());
  press_area_chord();
  auto got = h.actions->recv_for(2s);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, std::uint8_t(HotkeyAction::Area));
  EXPECT_FALSE(h.actions->recv_for(300ms));

  // Alt held as well: no exact match, nothing fires.
  testing::fake_key(XK_Control_L, true);
  testing::fake_key(XK_Shift_L, true);
  testing::fake_key(XK_Alt_L, true);
  tap(XK_4);
  testing::fake_key(XK_Alt_L, false);
  testing::fake_key(XK_Shift_L, false);
  testing::fake_key(XK_Control_L, false);
  EXPECT_FALSE(h.actions->recv_for(300ms));
}

TEST(GlobalHotkeysX11, TheSameChordFiresAgainOnEveryLaterPress) {
  // Also when the press goes on to the focused window: its release is then
  // the window's, not the tap's, and must not leave the key held for the tap.
  for (const bool consume : {true, false}) {
    SCOPED_TRACE(consume ? "consumed" : "passed on");
    auto h = start_and_wait({{"cmd-shift-4", std::uint8_t(HotkeyAction::Area)}}, consume);
    for (int press = 0; press < 3; ++press) {
      SCOPED_TRACE(press);
      press_area_chord();
      auto got = h.actions->recv_for(2s);
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, std::uint8_t(HotkeyAction::Area));
      EXPECT_FALSE(h.actions->recv_for(200ms));
    }
  }
}

TEST(GlobalHotkeysX11, AHeldChordFiresOnce) {
  auto h = start_and_wait({{"cmd-shift-4", std::uint8_t(HotkeyAction::Area)}});
  testing::fake_key(XK_Control_L, true);
  testing::fake_key(XK_Shift_L, true);
  tap(XK_4, 1200ms);  // auto-repeat sets in while 4 is held
  testing::fake_key(XK_Shift_L, false);
  testing::fake_key(XK_Control_L, false);
  ASSERT_TRUE(h.actions->recv_for(2s));
  EXPECT_FALSE(h.actions->recv_for(300ms));
}

TEST(GlobalHotkeysX11, DoubleTapOfCtrlAndUpdatedBindings) {
  auto h = start_and_wait({{"double-cmd", std::uint8_t(HotkeyAction::Ocr)}});
  tap(XK_Control_L, 30ms);
  std::this_thread::sleep_for(120ms);
  tap(XK_Control_R, 30ms);  // left then right Ctrl: one class
  auto got = h.actions->recv_for(2s);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, std::uint8_t(HotkeyAction::Ocr));

  h.hotkeys->update({{"cmd-shift-5", std::uint8_t(HotkeyAction::Window)}}, true);
  ASSERT_TRUE(testing::wait_for([&] { return h.hotkeys->running(); }));
  tap(XK_Control_L, 30ms);
  std::this_thread::sleep_for(120ms);
  tap(XK_Control_L, 30ms);
  EXPECT_FALSE(h.actions->recv_for(300ms));
}

TEST(GlobalHotkeysX11, ShortcutCaptureReportsDoubleTapsInsteadOfFiring) {
  auto h = start_and_wait({{"cmd-shift-4", std::uint8_t(HotkeyAction::Area)}});
  h.hotkeys->set_capturing(true);
  tap(XK_Alt_L, 30ms);
  std::this_thread::sleep_for(120ms);
  tap(XK_Alt_L, 30ms);
  auto text = h.captured->recv_for(2s);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "double-alt");
  testing::fake_key(XK_Control_L, true);
  testing::fake_key(XK_Shift_L, true);
  tap(XK_4);
  testing::fake_key(XK_Shift_L, false);
  testing::fake_key(XK_Control_L, false);
  EXPECT_FALSE(h.actions->recv_for(300ms));
}

// A grabbed chord whose keys come up at one instant, as macro tools and
// xdotool let go of them: nothing stays held after it, so a double tap still
// fires and the next chord recorded is the one pressed.
TEST(GlobalHotkeysX11, KeysReleasedAtOneInstantLeaveNothingHeld) {
  auto h = start_and_wait({{"cmd-shift-4", std::uint8_t(HotkeyAction::Area)},
                           {"double-cmd", std::uint8_t(HotkeyAction::Ocr)}});
  // As xdotool sends a chord: every press, then every release, in one go.
  const auto chord_let_go_at_once = [] { ASSERT_EQ(std::system("xdotool key ctrl+shift+4"), 0); };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    chord_let_go_at_once();
    auto chord = h.actions->recv_for(2s);
    ASSERT_TRUE(chord);
    EXPECT_EQ(*chord, std::uint8_t(HotkeyAction::Area));
    std::this_thread::sleep_for(150ms);
    tap(XK_Control_L, 30ms);
    std::this_thread::sleep_for(120ms);
    tap(XK_Control_L, 30ms);
    auto tapped = h.actions->recv_for(2s);
    ASSERT_TRUE(tapped) << "the double tap after the chord";
    EXPECT_EQ(*tapped, std::uint8_t(HotkeyAction::Ocr));
    std::this_thread::sleep_for(500ms);  // past the double tap's window
  }
  chord_let_go_at_once();
  ASSERT_TRUE(h.actions->recv_for(2s));
  std::this_thread::sleep_for(150ms);
  h.hotkeys->set_capturing(true);
  testing::fake_key(XK_Alt_L, true);
  tap(XK_5);
  testing::fake_key(XK_Alt_L, false);
  auto text = h.captured->recv_for(2s);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "alt-5");
}

// Counts the presses of the 4 key that reach a focused window of ours.
struct FocusedWindow {
  FocusedWindow() : window("Cobrune Focus", 300, 300, 200, 100, 0x202020) {
    auto conn = testing::test_connection();
    const std::uint32_t mask = XCB_EVENT_MASK_KEY_PRESS;
    xcb_change_window_attributes(conn->get(), window.id(), XCB_CW_EVENT_MASK, &mask);
    xcb_set_input_focus(conn->get(), XCB_INPUT_FOCUS_POINTER_ROOT, window.id(), XCB_CURRENT_TIME);
    xcb_flush(conn->get());
    testing::fake_sync();
  }
  // Key presses delivered to the window since the last call.
  int drain_key_presses() {
    auto conn = testing::test_connection();
    int n = 0;
    while (auto* e = xcb_poll_for_event(conn->get())) {
      if ((e->response_type & 0x7f) == XCB_KEY_PRESS) ++n;
      std::free(e);
    }
    return n;
  }
  testing::TestWindow window;
};

void press_chord() {
  testing::fake_key(XK_Control_L, true);
  testing::fake_key(XK_Shift_L, true);
  tap(XK_4);
  testing::fake_key(XK_Shift_L, false);
  testing::fake_key(XK_Control_L, false);
  testing::fake_sync();
}

TEST(GlobalHotkeysX11, ConsumeDecidesWhetherTheFocusedWindowGetsTheKey) {
  struct Case {
    const char* name;
    bool consume;
    std::uint8_t action;
    int presses;  // Ctrl and Shift always arrive; the 4 only when the hit is not swallowed
  };
  const Case cases[] = {
      {"screenshot, consumed", true, std::uint8_t(HotkeyAction::Area), 2},
      {"screenshot, not consumed", false, std::uint8_t(HotkeyAction::Area), 3},
      // The application's own commands (a recording's chords) are always swallowed.
      {"command, not consumed", false, kFirstCommandAction, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FocusedWindow focus;
    auto h = start_and_wait({{"cmd-shift-4", c.action}}, c.consume);
    focus.drain_key_presses();
    press_chord();
    auto got = h.actions->recv_for(2s);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.action);
    std::this_thread::sleep_for(100ms);
    testing::fake_sync();
    EXPECT_EQ(focus.drain_key_presses(), c.presses);
  }
}

// With nothing pressed the thread sleeps on the X connection: no wake-ups
// on a timer. New bindings still reach it at once.
TEST(GlobalHotkeysX11, TheThreadSleepsWhileNothingHappens) {
  auto h = start_and_wait({{"cmd-shift-4", std::uint8_t(HotkeyAction::Area)}});
  std::this_thread::sleep_for(200ms);  // the grabs' replies and the first events read
  const auto before = pivra::testing::wakeups_of_thread("pivra-shot-hotk");
  ASSERT_TRUE(before);
  std::this_thread::sleep_for(3s);
  const auto after = pivra::testing::wakeups_of_thread("pivra-shot-hotk");
  ASSERT_TRUE(after);
  // A 50-ms poll would have woken it 60 times; keys that other tests type
  // on the shared server wake it too, now and then.
  EXPECT_LE(*after - *before, 10);

  h.hotkeys->update({{"cmd-shift-5", std::uint8_t(HotkeyAction::Window)}}, true);
  ASSERT_TRUE(testing::wait_for([&] { return h.hotkeys->running(); }));
  testing::fake_key(XK_Control_L, true);
  testing::fake_key(XK_Shift_L, true);
  tap(XK_5);
  testing::fake_key(XK_Shift_L, false);
  testing::fake_key(XK_Control_L, false);
  auto got = h.actions->recv_for(2s);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, std::uint8_t(HotkeyAction::Window));
}

}  // namespace
}  // namespace pivra::capture
