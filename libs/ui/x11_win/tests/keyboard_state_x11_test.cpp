// Keyboard-state events on a real X server: a client that asks for every
// part of the state (as Qt does) hears each pointer button press and
// release; after keyboard_state_without_buttons it hears modifier changes
// only.

#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>

// xkb.h names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "gui/app.h"
#include "gui/tests/run_program.h"
#include "ui/x11_win/keyboard_state.h"

namespace pivra::x11_win {
namespace {

using namespace std::chrono_literals;

struct StateEvents {
  int buttons = 0;    // state events that tell of a pointer button
  int modifiers = 0;  // state events that tell of a modifier
};

// A client with XKB started and every state event part selected.
struct XkbClient {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  std::uint8_t xkb_event = 0;

  XkbClient() {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xkb_id);
    if (!ext || !ext->present) return;
    xkb_event = ext->first_event;
    std::free(xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr));
    std::free(xcb_request_check(c, xcb_xkb_select_events_checked(c, XCB_XKB_ID_USE_CORE_KBD,
                                                                  XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0,
                                                                  XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0, 0, nullptr)));
  }
  ~XkbClient() { xcb_disconnect(c); }

  // Reads state events until one tells of a modifier (or the time is up).
  StateEvents until_modifier(std::chrono::milliseconds timeout) {
    StateEvents seen;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (seen.modifiers == 0 && std::chrono::steady_clock::now() < end) {
      std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> ev(xcb_poll_for_event(c), &std::free);
      if (!ev) {
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        (void)::poll(&fd, 1, 50);
        continue;
      }
      if ((ev->response_type & 0x7F) != xkb_event) continue;
      const auto* any = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(ev.get());
      if (any->xkbType != XCB_XKB_STATE_NOTIFY) continue;
      if (any->changed & XCB_XKB_STATE_PART_POINTER_BUTTONS) ++seen.buttons;
      if (any->changed & (XCB_XKB_STATE_PART_MODIFIER_BASE | XCB_XKB_STATE_PART_MODIFIER_STATE)) ++seen.modifiers;
    }
    return seen;
  }
};

TEST(KeyboardState, PointerButtonsNoLongerWakeTheClientModifiersStill) {
  gui::App app;  // runs xdotool while the loop turns
  // Without the change the test would not tell anything: the client hears the buttons.
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "buttons left out" : "every part, as Qt asks");
    XkbClient client;
    ASSERT_NE(client.xkb_event, 0) << "the X server has no XKB";
    if (quiet) ASSERT_TRUE(keyboard_state_without_buttons(client.c));
    xcb_flush(client.c);
    // Two wheel notches (a press and a release each), then Shift.
    ASSERT_EQ(gui::testing::run_child(app, "xdotool", {"click", "--repeat", "2", "5", "key", "shift"}).exit_code, 0);
    const StateEvents seen = client.until_modifier(5s);
    EXPECT_GE(seen.modifiers, 1);
    if (quiet) EXPECT_EQ(seen.buttons, 0);
    else EXPECT_GE(seen.buttons, 4);
  }
}

TEST(KeyboardState, QtsConnectionTakesTheChange) {
  gui::App app;
  EXPECT_TRUE(quiet_pointer_button_state());
  EXPECT_FALSE(keyboard_state_without_buttons(nullptr));
}

}  // namespace
}  // namespace pivra::x11_win
