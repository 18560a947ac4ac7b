#pragma once
// A panel of the desktop for the tests on the test X server.

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>

#include "capture/x11/x11.h"

namespace pivra::x11_win::testing {

// A panel of the desktop: a dock along one edge of the screen keeping its
// band with a strut, as a taskbar does. Gone with the value.
class Panel {
 public:
  enum class Edge { left, right, top, bottom };
  Panel(Edge edge, std::uint32_t thickness) : conn_(*capture::x11::Connection::open()) {
    xcb_connection_t* c = conn_->get();
    const std::uint32_t w = conn_->screen()->width_in_pixels, h = conn_->screen()->height_in_pixels;
    std::int16_t x = 0, y = 0;
    std::uint16_t width = std::uint16_t(w), height = std::uint16_t(h);
    // left, right, top, bottom, then the start and end of each band
    std::uint32_t strut[12] = {};
    switch (edge) {
      case Edge::left: width = std::uint16_t(thickness), strut[0] = thickness, strut[5] = h - 1; break;
      case Edge::right: x = std::int16_t(w - thickness), width = std::uint16_t(thickness), strut[1] = thickness, strut[7] = h - 1; break;
      case Edge::top: height = std::uint16_t(thickness), strut[2] = thickness, strut[9] = w - 1; break;
      case Edge::bottom: y = std::int16_t(h - thickness), height = std::uint16_t(thickness), strut[3] = thickness, strut[11] = w - 1; break;
    }
    id_ = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id_, conn_->root(), x, y, width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t dock = conn_->atom("_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, conn_->atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dock);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, conn_->atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32, 12,
                        strut);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, conn_->atom("_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4, strut);
    // On every desktop, as a taskbar is: a window mapped without it joins the
    // current desktop only, and the work area of the others keeps the band
    // (an earlier test may have left another desktop current).
    const std::uint32_t all_desktops = 0xFFFFFFFF;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, conn_->atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                        &all_desktops);
    xcb_map_window(c, id_);
    xcb_flush(c);
  }
  ~Panel() {
    xcb_destroy_window(conn_->get(), id_);
    xcb_flush(conn_->get());
  }
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

 private:
  std::shared_ptr<capture::x11::Connection> conn_;
  xcb_window_t id_ = 0;
};

}  // namespace pivra::x11_win::testing
