// What wakes the X server and the application, on a real X server.
// Keyboard-state events: a client that asks for every part of the state (as
// Qt does) hears each pointer button press and release; after
// keyboard_state_without_buttons it hears modifier changes only. A window
// past the window manager shown: its pixels put once, not again for the
// Expose of its map.

#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

// xkb.h names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "gui/app.h"
#include "gui/element.h"
#include "gui/tests/run_program.h"
#include "gui/tests/x11_input.h"
#include "gui/window.h"
#include "ui/x11_win/keyboard_state.h"
#include "ui/x11_win/map_exposes.h"
#include "ui/x11_win/native.h"
#include "ui/x11_win/tests/preview_like_window.h"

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
    if (quiet) {
      ASSERT_TRUE(keyboard_state_without_buttons(client.c));
    }
    xcb_flush(client.c);
    // Two wheel notches (a press and a release each), then Shift.
    ASSERT_EQ(gui::testing::run_child(app, "xdotool", {"click", "--repeat", "2", "5", "key", "shift"}).exit_code, 0);
    const StateEvents seen = client.until_modifier(5s);
    EXPECT_GE(seen.modifiers, 1);
    if (quiet) {
      EXPECT_EQ(seen.buttons, 0);
    } else {
      EXPECT_GE(seen.buttons, 4);
    }
  }
}

TEST(KeyboardState, QtsConnectionTakesTheChange) {
  gui::App app;
  EXPECT_TRUE(quiet_pointer_button_state());
  EXPECT_FALSE(keyboard_state_without_buttons(nullptr));
}

// How many times the whole window was drawn on the server each time it was
// shown (and then hidden): another client follows the window's damage, one
// report per rectangle put (and one when the server fills the pixels of a
// window mapped past the window manager).
std::vector<int> whole_puts_at_show(gui::App& app, int times) {
  gui::Window* w = testing::open_preview_like_window(app, "Pivra Shot Scroll Preview");
  if (!w) return {};
  const std::uint32_t id = native_window(*w);
  const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, nullptr),
                                                                               &xcb_disconnect);
  xcb_connection_t* watcher = connection.get();
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(watcher, &xcb_damage_id);
  if (!ext || !ext->present) return {};
  std::free(xcb_damage_query_version_reply(watcher, xcb_damage_query_version(watcher, 1, 1), nullptr));
  const xcb_damage_damage_t damage = xcb_generate_id(watcher);
  std::free(xcb_request_check(watcher, xcb_damage_create_checked(watcher, damage, id,
                                                                 XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES)));
  // The whole window as the server counts it: device pixels.
  const QSize size = gui::testing::device_pixels(QRect(0, 0, 216, 256)).size();
  std::vector<int> whole;
  for (int i = 0; i < times; ++i) {
    w->show();
    EXPECT_TRUE(app.run_until([&] { return w->exposed(); }, 30s));
    (void)app.run_until([] { return false; }, 300ms);  // the Expose events of the map, if they are heard
    sync_with_server();
    std::free(xcb_get_input_focus_reply(watcher, xcb_get_input_focus(watcher), nullptr));
    whole.push_back(0);
    while (xcb_generic_event_t* ev = xcb_poll_for_event(watcher)) {
      if ((ev->response_type & 0x7F) == ext->first_event + XCB_DAMAGE_NOTIFY) {
        const auto* d = reinterpret_cast<const xcb_damage_notify_event_t*>(ev);
        if (d->area.width == size.width() && d->area.height == size.height()) ++whole.back();
      }
      std::free(ev);
    }
    w->hide_native();
    (void)app.run_until([] { return false; }, 100ms);
  }
  w->close();
  return whole;
}

TEST(MapExposes, AShownWindowIsPutOnceNotAgainForItsMapsExpose) {
  gui::App app;
  // Qt alone puts the whole window twice.
  const std::vector<int> unfiltered = whole_puts_at_show(app, 1);
  ASSERT_EQ(unfiltered.size(), 1u);
  ASSERT_TRUE(drop_map_exposes());
  const std::vector<int> filtered = whole_puts_at_show(app, 2);
  ASSERT_EQ(filtered.size(), 2u);
  EXPECT_EQ(filtered[0], unfiltered[0] - 1);
  // Shown again after it was hidden, the window is still put, once.
  EXPECT_EQ(filtered[1], filtered[0]);
}

}  // namespace
}  // namespace pivra::x11_win

#include "gui/element.h"
#include "gui/window.h"
#include "ui/x11_win/capture_exclusion.h"
#include "ui/x11_win/native.h"

namespace pivra::x11_win {
namespace {

struct Plain {
  gui::Element render(gui::Window&, gui::Context<Plain>&) { return gui::div().size_full(); }
};

// A verdict applied again changes nothing on the X server: another client
// watching the window's properties hears of the verdict once per change.
TEST(CaptureVerdicts, AreWrittenOnlyWhenTheyChange) {
  gui::App app;
  gui::WindowOptions o;
  o.title = "Pivra Shot Scroll";
  o.size = {200, 100};
  auto h = gui::open_window<Plain>(app, o, [](gui::Window&, gui::App& a) { return a.new_entity<Plain>([] { return Plain{}; }); });
  gui::Window* w = h->window(app);
  ASSERT_TRUE(app.run_until([&] { return w->exposed(); }, 30s));
  const std::uint32_t id = native_window(*w);
  xcb_connection_t* watcher = xcb_connect(nullptr, nullptr);
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  std::free(xcb_request_check(watcher, xcb_change_window_attributes_checked(watcher, id, XCB_CW_EVENT_MASK, &mask)));
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(watcher, xcb_intern_atom(watcher, 0, 23, "_PIVRA_CAPTURE_EXCLUDED"), nullptr), &std::free);
  ASSERT_TRUE(atom);
  int heard = 0;
  // After a round trip of the writing connection (window_marked_captured's
  // read) and then one of the watcher's, every event of the writes is in.
  const auto settle = [&] {
    std::free(xcb_get_input_focus_reply(watcher, xcb_get_input_focus(watcher), nullptr));
    while (xcb_generic_event_t* ev = xcb_poll_for_event(watcher)) {
      if ((ev->response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
          reinterpret_cast<xcb_property_notify_event_t*>(ev)->atom == atom->atom)
        ++heard;
      std::free(ev);
    }
  };
  (void)window_marked_captured(id);
  settle();
  heard = 0;
  struct Step {
    bool captured;
    int heard;  // so far
  };
  for (const Step& step : {Step{false, 1}, Step{false, 1}, Step{false, 1}, Step{true, 2}, Step{true, 2}}) {
    set_window_captured(*w, step.captured);
    EXPECT_EQ(window_marked_captured(id), step.captured);
    settle();
    EXPECT_EQ(heard, step.heard);
  }
  xcb_disconnect(watcher);
}

}  // namespace
}  // namespace pivra::x11_win
