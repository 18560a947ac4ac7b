#pragma once
// A minimal XDND drop target for tests: an unmanaged window that accepts
// every drag as a copy and records the text/uri-list of each drop. It runs
// on its own X connection and thread, as another application would.

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace pivra::gui::testing {

class XdndTarget {
 public:
  XdndTarget(int x, int y, int w, int h) {
    conn_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn_)) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    for (auto& [atom, name] : {std::pair{&aware_, "XdndAware"},
                               {&enter_, "XdndEnter"},
                               {&position_, "XdndPosition"},
                               {&status_, "XdndStatus"},
                               {&drop_, "XdndDrop"},
                               {&finished_, "XdndFinished"},
                               {&selection_, "XdndSelection"},
                               {&copy_, "XdndActionCopy"},
                               {&uri_list_, "text/uri-list"},
                               {&prop_, "PIVRA_XDND_DROP"}})
      *atom = intern(name);
    window_ = xcb_generate_id(conn_);
    const std::uint32_t values[] = {screen->white_pixel, 1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen->root, std::int16_t(x),
                      std::int16_t(y), std::uint16_t(w), std::uint16_t(h), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    const std::uint32_t version = 5;
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, aware_, XCB_ATOM_ATOM, 32, 1,
                        &version);
    xcb_map_window(conn_, window_);
    xcb_flush(conn_);
    thread_ = std::thread([this] { loop(); });
  }
  ~XdndTarget() {
    stop_ = true;
    if (thread_.joinable()) {
      // Wake the loop with an event to ourselves.
      xcb_client_message_event_t wake{};
      wake.response_type = XCB_CLIENT_MESSAGE;
      wake.format = 32;
      wake.window = window_;
      wake.type = prop_;
      xcb_send_event(conn_, 0, window_, XCB_EVENT_MASK_NO_EVENT,
                     reinterpret_cast<const char*>(&wake));
      xcb_flush(conn_);
      thread_.join();
    }
    if (conn_) xcb_disconnect(conn_);
  }
  bool ok() const { return conn_ && !xcb_connection_has_error(conn_); }
  bool entered() const { return entered_; }
  std::optional<std::string> dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
  }

 private:
  xcb_atom_t intern(const char* name) {
    auto* r = xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
  }
  void send(xcb_window_t to, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1, std::uint32_t d2,
            std::uint32_t d3, std::uint32_t d4) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = to;
    e.type = type;
    std::uint32_t data[] = {d0, d1, d2, d3, d4};
    std::memcpy(e.data.data32, data, sizeof data);
    xcb_send_event(conn_, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    xcb_flush(conn_);
  }
  void loop() {
    xcb_window_t source = 0;
    while (!stop_) {
      xcb_generic_event_t* ev = xcb_wait_for_event(conn_);
      if (!ev) return;
      std::uint8_t type = ev->response_type & 0x7F;
      if (type == XCB_CLIENT_MESSAGE) {
        auto* cm = reinterpret_cast<xcb_client_message_event_t*>(ev);
        const std::uint32_t* d = cm->data.data32;
        if (cm->type == enter_) {
          source = d[0];
          entered_ = true;
        } else if (cm->type == position_) {
          source = d[0];
          send(source, status_, window_, 1, 0, 0, copy_);  // accept, as a copy
        } else if (cm->type == drop_) {
          source = d[0];
          xcb_convert_selection(conn_, window_, selection_, uri_list_, prop_, d[2]);
          xcb_flush(conn_);
        }
      } else if (type == XCB_SELECTION_NOTIFY) {
        auto* sn = reinterpret_cast<xcb_selection_notify_event_t*>(ev);
        if (sn->property != XCB_ATOM_NONE) {
          auto* r = xcb_get_property_reply(
              conn_,
              xcb_get_property(conn_, 1, window_, prop_, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
              nullptr);
          if (r) {
            std::string data(static_cast<const char*>(xcb_get_property_value(r)),
                             std::size_t(xcb_get_property_value_length(r)));
            std::free(r);
            std::lock_guard lock(mutex_);
            dropped_ = std::move(data);
          }
        }
        send(source, finished_, window_, 1, copy_, 0, 0);
      }
      std::free(ev);
    }
  }

  xcb_connection_t* conn_ = nullptr;
  xcb_window_t window_ = 0;
  xcb_atom_t aware_{}, enter_{}, position_{}, status_{}, drop_{}, finished_{}, selection_{},
      copy_{}, uri_list_{}, prop_{};
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> entered_{false};
  mutable std::mutex mutex_;
  std::optional<std::string> dropped_;
};

}  // namespace pivra::gui::testing
