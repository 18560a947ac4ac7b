#pragma once
// A minimal system tray host for tests (the XEmbed tray protocol): owns the
// screen's tray selection, announces itself, and docks the icon window it is
// asked to at the top-left of its own unmanaged window.

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace pivra::gui::testing {

class TrayHost {
 public:
  static constexpr int kIconSize = 24;
  TrayHost(int x, int y) : x_(x), y_(y) {
    int screen_no = 0;
    conn_ = xcb_connect(nullptr, &screen_no);
    if (xcb_connection_has_error(conn_)) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    selection_ = intern(("_NET_SYSTEM_TRAY_S" + std::to_string(screen_no)).c_str());
    opcode_ = intern("_NET_SYSTEM_TRAY_OPCODE");
    manager_ = intern("MANAGER");
    window_ = xcb_generate_id(conn_);
    const std::uint32_t values[] = {screen->black_pixel, 1, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen->root, std::int16_t(x),
                      std::int16_t(y), 4 * kIconSize, kIconSize, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(conn_, window_);
    xcb_set_selection_owner(conn_, window_, selection_, XCB_CURRENT_TIME);
    // Announce the new manager to clients waiting for one.
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = screen->root;
    e.type = manager_;
    e.data.data32[0] = XCB_CURRENT_TIME;
    e.data.data32[1] = selection_;
    e.data.data32[2] = window_;
    xcb_send_event(conn_, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
    xcb_flush(conn_);
    thread_ = std::thread([this] { loop(); });
  }
  ~TrayHost() {
    stop_ = true;
    if (thread_.joinable()) {
      xcb_client_message_event_t wake{};
      wake.response_type = XCB_CLIENT_MESSAGE;
      wake.format = 32;
      wake.window = window_;
      wake.type = manager_;
      xcb_send_event(conn_, 0, window_, XCB_EVENT_MASK_NO_EVENT,
                     reinterpret_cast<const char*>(&wake));
      xcb_flush(conn_);
      thread_.join();
    }
    if (conn_) xcb_disconnect(conn_);
  }
  bool ok() const { return conn_ && !xcb_connection_has_error(conn_); }
  bool docked() const { return docked_ != 0; }
  // The screen position of the docked icon's centre.
  int icon_x() const { return x_ + kIconSize / 2; }
  int icon_y() const { return y_ + kIconSize / 2; }

 private:
  xcb_atom_t intern(const char* name) {
    auto* r = xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
  }
  void dock() {
    xcb_window_t icon = docked_;
    xcb_reparent_window(conn_, icon, window_, 0, 0);
    const std::uint32_t geometry[] = {0, 0, kIconSize, kIconSize};
    xcb_configure_window(conn_, icon,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         geometry);
    xcb_map_window(conn_, icon);
    xcb_flush(conn_);
  }
  void loop() {
    while (!stop_) {
      xcb_generic_event_t* ev = xcb_wait_for_event(conn_);
      if (!ev) return;
      if ((ev->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
        auto* cm = reinterpret_cast<xcb_client_message_event_t*>(ev);
        // SYSTEM_TRAY_REQUEST_DOCK; a client that recreates its icon window asks again.
        if (cm->type == opcode_ && cm->data.data32[1] == 0) {
          docked_ = cm->data.data32[2];
          dock();
        }
      }
      std::free(ev);
    }
  }

  int x_, y_;
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t window_ = 0;
  xcb_atom_t selection_{}, opcode_{}, manager_{};
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<xcb_window_t> docked_{0};
};

}  // namespace pivra::gui::testing
