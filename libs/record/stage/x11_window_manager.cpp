#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>

#include "record/stage/window_manager.h"

namespace pivra::recording_stage {
namespace {

constexpr std::uint32_t kIconicState = 3;  // ICCCM WM_STATE

struct Connection {
  xcb_connection_t* c = nullptr;
  xcb_ewmh_connection_t ewmh{};
  bool ewmh_ready = false;
  int screen = 0;

  Connection() {
    c = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(c)) return;
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(c, &ewmh);
    ewmh_ready = xcb_ewmh_init_atoms_replies(&ewmh, cookies, nullptr) != 0;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (ewmh_ready) xcb_ewmh_connection_wipe(&ewmh);
    if (c) xcb_disconnect(c);
  }
  bool ok() const { return c && !xcb_connection_has_error(c) && ewmh_ready; }

  // Waits until the server has handled every request sent: a connection
  // closed right after a request may lose it.
  void sync() {
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
  xcb_window_t root() const { return ewmh.screens[screen]->root; }

  xcb_atom_t atom(const char* name) {
    auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::char_traits<char>::length(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> r(
        xcb_intern_atom_reply(c, cookie, nullptr), &free);
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }

  std::vector<xcb_window_t> clients() {
    xcb_ewmh_get_windows_reply_t list;
    std::vector<xcb_window_t> out;
    if (xcb_ewmh_get_client_list_stacking_reply(
            &ewmh, xcb_ewmh_get_client_list_stacking(&ewmh, screen), &list, nullptr) ||
        xcb_ewmh_get_client_list_reply(&ewmh, xcb_ewmh_get_client_list(&ewmh, screen), &list,
                                       nullptr)) {
      out.assign(list.windows, list.windows + list.windows_len);
      xcb_ewmh_get_windows_reply_wipe(&list);
    }
    return out;
  }

  bool has_state(xcb_window_t w, xcb_atom_t state) {
    xcb_ewmh_get_atoms_reply_t atoms;
    if (!xcb_ewmh_get_wm_state_reply(&ewmh, xcb_ewmh_get_wm_state(&ewmh, w), &atoms, nullptr))
      return false;
    bool found = std::find(atoms.atoms, atoms.atoms + atoms.atoms_len, state) !=
                 atoms.atoms + atoms.atoms_len;
    xcb_ewmh_get_atoms_reply_wipe(&atoms);
    return found;
  }

  // Normal, dialog and utility windows; a window without a type is normal.
  bool ordinary(xcb_window_t w) {
    xcb_ewmh_get_atoms_reply_t types;
    if (!xcb_ewmh_get_wm_window_type_reply(&ewmh, xcb_ewmh_get_wm_window_type(&ewmh, w), &types,
                                           nullptr))
      return true;
    bool ok = types.atoms_len == 0;
    for (std::uint32_t i = 0; i < types.atoms_len; ++i) {
      xcb_atom_t t = types.atoms[i];
      if (t == ewmh._NET_WM_WINDOW_TYPE_NORMAL || t == ewmh._NET_WM_WINDOW_TYPE_DIALOG ||
          t == ewmh._NET_WM_WINDOW_TYPE_UTILITY) {
        ok = true;
        break;
      }
      if (t == ewmh._NET_WM_WINDOW_TYPE_DESKTOP || t == ewmh._NET_WM_WINDOW_TYPE_DOCK) break;
    }
    xcb_ewmh_get_atoms_reply_wipe(&types);
    return ok;
  }

  std::optional<std::uint32_t> pid(xcb_window_t w) {
    std::uint32_t p = 0;
    if (xcb_ewmh_get_wm_pid_reply(&ewmh, xcb_ewmh_get_wm_pid(&ewmh, w), &p, nullptr)) return p;
    return std::nullopt;
  }

  std::optional<xcb_window_t> active() {
    xcb_window_t w = XCB_WINDOW_NONE;
    if (!xcb_ewmh_get_active_window_reply(&ewmh, xcb_ewmh_get_active_window(&ewmh, screen), &w, nullptr) ||
        w == XCB_WINDOW_NONE)
      return std::nullopt;
    return w;
  }

  // Waits a little for the window manager to get to `done`: one that does
  // otherwise (or is slow) only delays the restore, by half a second.
  template <class Done>
  void wait_until(Done done) {
    sync();
    for (int i = 0; i < 50 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  bool viewable(xcb_window_t w) {
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> r(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr), &free);
    return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
  }

  // As a pager asks: the window manager raises it and gives it the focus.
  void activate(xcb_window_t w) {
    xcb_ewmh_request_change_active_window(&ewmh, screen, w, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                          XCB_CURRENT_TIME, XCB_WINDOW_NONE);
  }

  bool iconic(xcb_window_t w) {
    if (has_state(w, ewmh._NET_WM_STATE_HIDDEN)) return true;
    xcb_atom_t wm_state = atom("WM_STATE");
    auto cookie = xcb_get_property(c, 0, w, wm_state, wm_state, 0, 1);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> r(
        xcb_get_property_reply(c, cookie, nullptr), &free);
    if (!r || xcb_get_property_value_length(r.get()) < 4) return false;
    return *static_cast<std::uint32_t*>(xcb_get_property_value(r.get())) == kIconicState;
  }
};

class X11WindowManager final : public WindowManager {
 public:
  std::vector<WindowId> other_apps_windows() override {
    Connection x;
    if (!x.ok()) return {};
    // Only ours stay. The window manager's active window is no sign of the
    // application the user shows: a take is chosen on our bar or picker,
    // and once the picker closes the window manager hands the focus back to
    // the window under it, which would then be spared by mistake.
    const auto self = static_cast<std::uint32_t>(::getpid());
    std::vector<WindowId> out;
    for (xcb_window_t w : x.clients()) {
      if (!x.ordinary(w) || x.iconic(w)) continue;
      if (std::optional<std::uint32_t> p = x.pid(w); p && *p == self) continue;
      out.push_back(w);
    }
    return out;
  }

  void minimise(WindowId window) override {
    Connection x;
    if (!x.ok()) return;
    // ICCCM: a client asks for Iconic with WM_CHANGE_STATE to the root.
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = x.atom("WM_CHANGE_STATE");
    ev.data.data32[0] = kIconicState;
    xcb_send_event(x.c, 0, x.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    x.sync();
  }

  std::optional<WindowId> active_window() override {
    Connection x;
    if (!x.ok()) return std::nullopt;
    return x.active();
  }

  void show_again(const std::vector<WindowId>& bottom_first, std::optional<WindowId> focused) override {
    Connection x;
    if (!x.ok()) return;
    const auto clients = x.clients();
    const auto managed = [&](xcb_window_t w) { return std::ranges::find(clients, w) != clients.end(); };
    std::vector<xcb_window_t> shown;
    std::ranges::copy_if(bottom_first, std::back_inserter(shown), managed);
    const xcb_window_t last = focused && managed(*focused) ? *focused : xcb_window_t{XCB_WINDOW_NONE};
    // What has the focus now: a window of ours that the end of the take
    // opened (the editor), or one opened during the take.
    std::optional<xcb_window_t> holder = x.active();
    if (holder && (!managed(*holder) || std::ranges::find(shown, *holder) != shown.end())) holder.reset();

    // ICCCM: mapping an iconic window asks for Normal. Not checked for
    // Iconic first: the window manager may not have marked it yet when a
    // restore follows an apply at once, and mapping a shown window does
    // nothing. Bottom first: a window manager that raises each window it
    // maps (openbox also gives it the focus) keeps the stack.
    for (xcb_window_t w : shown) xcb_map_window(x.c, w);
    if (last != XCB_WINDOW_NONE) {
      // The focus to the user's window without raising it, once the
      // window manager is done with the maps (else it could take the focus
      // on to a window it maps after).
      x.wait_until([&] {
        return std::ranges::all_of(shown, [&](xcb_window_t w) { return x.viewable(w); }) &&
               x.active() == shown.back();
      });
      xcb_set_input_focus(x.c, XCB_INPUT_FOCUS_POINTER_ROOT, last, XCB_CURRENT_TIME);
    }
    if (holder) {
      // The window that held the focus keeps it, in front of those shown;
      // once the window manager has seen the focus on the user's window,
      // so that it is next in line.
      if (last != XCB_WINDOW_NONE) x.wait_until([&] { return x.active() == last; });
      x.activate(*holder);
    }
    x.sync();
  }
};

}  // namespace

WindowManager& x11_window_manager() {
  static X11WindowManager wm;
  return wm;
}

}  // namespace pivra::recording_stage
