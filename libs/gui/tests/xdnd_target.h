#pragma once
// A minimal XDND drop target for tests: a window that accepts every drag as
// a copy and records the text/uri-list of each drop.

#include <mutex>
#include <optional>
#include <string>

#include "x_client.h"

namespace pivra::gui::testing {

class XdndTarget final : XClient {
 public:
  XdndTarget(int x, int y, int w, int h) : XClient(x, y, w, h, XCB_EVENT_MASK_PROPERTY_CHANGE) {
    if (!ok()) return;
    for (auto& [atom, name] : {std::pair{&enter_, "XdndEnter"},
                               {&position_, "XdndPosition"},
                               {&status_, "XdndStatus"},
                               {&drop_, "XdndDrop"},
                               {&finished_, "XdndFinished"},
                               {&selection_, "XdndSelection"},
                               {&copy_, "XdndActionCopy"},
                               {&uri_list_, "text/uri-list"},
                               {&prop_, "PIVRA_XDND_DROP"}})
      *atom = intern(name);
    const std::uint32_t version = 5;
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, intern("XdndAware"), XCB_ATOM_ATOM,
                        32, 1, &version);
    start();
  }
  ~XdndTarget() override { stop(); }
  using XClient::ok;
  bool entered() const { return entered_; }
  std::optional<std::string> dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
  }

 private:
  void handle(xcb_generic_event_t* ev) override {
    std::uint8_t type = ev->response_type & 0x7F;
    if (type == XCB_CLIENT_MESSAGE) {
      auto* cm = reinterpret_cast<xcb_client_message_event_t*>(ev);
      const std::uint32_t* d = cm->data.data32;
      if (cm->type == enter_) {
        source_ = d[0];
        entered_ = true;
      } else if (cm->type == position_) {
        source_ = d[0];
        send(source_, status_, {window_, 1, 0, 0, copy_});  // accept, as a copy
      } else if (cm->type == drop_) {
        source_ = d[0];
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
      send(source_, finished_, {window_, 1, copy_, 0, 0});
    }
  }

  xcb_window_t source_ = 0;
  xcb_atom_t enter_{}, position_{}, status_{}, drop_{}, finished_{}, selection_{}, copy_{},
      uri_list_{}, prop_{};
  std::atomic<bool> entered_{false};
  mutable std::mutex mutex_;
  std::optional<std::string> dropped_;
};

}  // namespace pivra::gui::testing
