#pragma once
// A second X client for tests: its own connection, one unmanaged window and
// an event thread, as another application on the desktop would have.

#include <xcb/xcb.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace pivra::gui::testing {

class XClient {
 public:
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;
  bool ok() const { return conn_ && !xcb_connection_has_error(conn_); }

 protected:
  XClient(int x, int y, int w, int h, std::uint32_t event_mask) {
    conn_ = xcb_connect(nullptr, &screen_no_);
    if (xcb_connection_has_error(conn_)) return;
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    wake_ = intern("PIVRA_TEST_WAKE");
    window_ = xcb_generate_id(conn_);
    const std::uint32_t values[] = {screen_->white_pixel, 1, event_mask};
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen_->root, std::int16_t(x),
                      std::int16_t(y), std::uint16_t(w), std::uint16_t(h), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  }
  virtual ~XClient() {
    stop();
    if (conn_) xcb_disconnect(conn_);
  }
  // Handles every event on the thread; call last in the derived constructor.
  void start() {
    if (!ok()) return;
    xcb_map_window(conn_, window_);
    xcb_flush(conn_);
    thread_ = std::thread([this] {
      while (!stop_) {
        xcb_generic_event_t* ev = xcb_wait_for_event(conn_);
        if (!ev) return;
        if (!stop_) handle(ev);
        std::free(ev);
      }
    });
  }
  // Call first in the derived destructor: the thread uses the derived members.
  void stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    send(window_, wake_, {});
    thread_.join();
  }
  virtual void handle(xcb_generic_event_t* ev) = 0;

  xcb_atom_t intern(const char* name) {
    auto* r = xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
  }
  void send(xcb_window_t to, xcb_atom_t type, std::array<std::uint32_t, 5> data,
            std::uint32_t mask = XCB_EVENT_MASK_NO_EVENT) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = to;
    e.type = type;
    std::memcpy(e.data.data32, data.data(), sizeof(std::uint32_t) * data.size());
    xcb_send_event(conn_, 0, to, mask, reinterpret_cast<const char*>(&e));
    xcb_flush(conn_);
  }

  xcb_connection_t* conn_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  int screen_no_ = 0;
  xcb_window_t window_ = 0;

 private:
  xcb_atom_t wake_{};
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace pivra::gui::testing
