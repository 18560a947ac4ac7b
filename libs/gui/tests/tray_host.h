#pragma once
// A minimal system tray host for tests (the XEmbed tray protocol): owns the
// screen's tray selection, announces itself, and docks the icon window it is
// asked to at the top-left of its own window.

#include <string>

#include "x_client.h"

namespace pivra::gui::testing {

class TrayHost final : XClient {
 public:
  static constexpr int kIconSize = 24;
  TrayHost(int x, int y) : XClient(x, y, 4 * kIconSize, kIconSize, 0), x_(x), y_(y) {
    if (!ok()) return;
    xcb_atom_t selection = intern(("_NET_SYSTEM_TRAY_S" + std::to_string(screen_no_)).c_str());
    opcode_ = intern("_NET_SYSTEM_TRAY_OPCODE");
    xcb_set_selection_owner(conn_, window_, selection, XCB_CURRENT_TIME);
    start();
    // Announce the new manager to clients waiting for one.
    send(screen_->root, intern("MANAGER"), {XCB_CURRENT_TIME, selection, window_, 0, 0},
         XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  }
  ~TrayHost() override { stop(); }
  using XClient::ok;
  bool docked() const { return docked_ != 0; }
  // The screen position of the docked icon's centre.
  int icon_x() const { return x_ + kIconSize / 2; }
  int icon_y() const { return y_ + kIconSize / 2; }

 private:
  void handle(xcb_generic_event_t* ev) override {
    if ((ev->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return;
    auto* cm = reinterpret_cast<xcb_client_message_event_t*>(ev);
    // SYSTEM_TRAY_REQUEST_DOCK; a client that recreates its icon window asks again.
    if (cm->type != opcode_ || cm->data.data32[1] != 0) return;
    xcb_window_t icon = cm->data.data32[2];
    xcb_reparent_window(conn_, icon, window_, 0, 0);
    const std::uint32_t geometry[] = {0, 0, kIconSize, kIconSize};
    xcb_configure_window(conn_, icon,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         geometry);
    xcb_map_window(conn_, icon);
    xcb_flush(conn_);
    docked_ = icon;
  }

  int x_, y_;
  xcb_atom_t opcode_{};
  std::atomic<xcb_window_t> docked_{0};
};

}  // namespace pivra::gui::testing
