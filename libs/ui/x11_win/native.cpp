#include "ui/x11_win/native.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/diag.h"
#include "capture/x11/x11.h"
#include "gui/window.h"
#include "ui/x11_win/sway_ipc.h"

namespace pivra::x11_win {

namespace {

using capture::x11::Reply;

// Qt's own connection: our requests stay in order with the ones Qt makes
// for the same windows (mapping, its own states).
xcb_connection_t* connection() {
  if (!on_main_thread()) return nullptr;
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_window_t root_of(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

xcb_atom_t atom(xcb_connection_t* c, std::string_view name) {
  Reply<xcb_intern_atom_reply_t> r(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.data()), nullptr));
  return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::string_view state_name(NetState s) {
  switch (s) {
    case NetState::Above: return "_NET_WM_STATE_ABOVE";
    case NetState::Sticky: return "_NET_WM_STATE_STICKY";
    case NetState::SkipTaskbar: return "_NET_WM_STATE_SKIP_TASKBAR";
    case NetState::SkipPager: return "_NET_WM_STATE_SKIP_PAGER";
  }
  return {};
}

std::vector<xcb_atom_t> current_states(xcb_connection_t* c, xcb_window_t w, xcb_atom_t net_wm_state) {
  Reply<xcb_get_property_reply_t> r(
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, net_wm_state, XCB_ATOM_ATOM, 0, 64), nullptr));
  if (!r || r->format != 32) return {};
  const auto* a = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.get()));
  return {a, a + xcb_get_property_value_length(r.get()) / 4};
}

bool mapped(xcb_connection_t* c, xcb_window_t w) {
  Reply<xcb_get_window_attributes_reply_t> r(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
  return r && r->map_state != XCB_MAP_STATE_UNMAPPED;
}

bool has_shape(xcb_connection_t* c) {
  const auto* ext = xcb_get_extension_data(c, &xcb_shape_id);
  return ext && ext->present;
}

}  // namespace

void sync_with_server() {
  xcb_connection_t* c = connection();
  if (!c) return;
  Reply<xcb_get_input_focus_reply_t> round_trip(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

bool on_main_thread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

std::uint32_t native_window(gui::Window& window) {
  if (!on_main_thread()) return 0;
  return static_cast<std::uint32_t>(window.native_window_id());
}

std::string window_name(const gui::Window& window) {
  std::string role = window.role();
  return role.empty() ? window.title() : role;
}

std::uint32_t shown_native_window(gui::Window& window) {
  if (!native_window(window)) return 0;
  const QWindow* w = window.qt_widget() ? window.qt_widget()->windowHandle() : nullptr;
  return w ? static_cast<std::uint32_t>(w->winId()) : native_window(window);
}

void set_net_states(std::uint32_t window, std::initializer_list<NetState> states, bool on) {
  auto* c = connection();
  if (!c || !window) return;
  const xcb_atom_t net_wm_state = atom(c, "_NET_WM_STATE");
  if (mapped(c, window)) {
    // The window manager owns the property of a mapped window (EWMH).
    for (NetState s : states) {
      xcb_client_message_event_t e{};
      e.response_type = XCB_CLIENT_MESSAGE;
      e.format = 32;
      e.window = window;
      e.type = net_wm_state;
      e.data.data32[0] = on ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
      e.data.data32[1] = atom(c, state_name(s));
      e.data.data32[3] = 1;  // from an application
      xcb_send_event(c, 0, root_of(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                     reinterpret_cast<const char*>(&e));
    }
  } else {
    auto list = current_states(c, window, net_wm_state);
    for (NetState s : states) {
      const xcb_atom_t a = atom(c, state_name(s));
      std::erase(list, a);
      if (on) list.push_back(a);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, net_wm_state, XCB_ATOM_ATOM, 32,
                        std::uint32_t(list.size()), list.data());
  }
  xcb_flush(c);
}

void set_transient_for(std::uint32_t window, std::uint32_t parent) {
  auto* c = connection();
  if (!c || !window) return;
  if (parent) {
    const xcb_window_t value = parent;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &value);
  } else {
    xcb_delete_property(c, window, XCB_ATOM_WM_TRANSIENT_FOR);
  }
  xcb_flush(c);
}

std::uint32_t transient_for(std::uint32_t window) {
  auto* c = connection();
  if (!c || !window) return 0;
  Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1), nullptr));
  if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4) return 0;
  return *static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
}

void set_on_all_desktops(std::uint32_t window) {
  auto* c = connection();
  if (!c || !window) return;
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = window;
  e.type = atom(c, "_NET_WM_DESKTOP");
  e.data.data32[0] = 0xFFFFFFFF;
  e.data.data32[1] = 1;  // from an application
  xcb_send_event(c, 0, root_of(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&e));
  xcb_flush(c);
}

bool has_net_state(std::uint32_t window, NetState state) {
  auto* c = connection();
  if (!c || !window) return false;
  const auto list = current_states(c, window, atom(c, "_NET_WM_STATE"));
  return std::ranges::find(list, atom(c, state_name(state))) != list.end();
}

void set_input_hole(std::uint32_t window, std::optional<InputRect> hole) {
  auto* c = connection();
  if (!c || !window || !has_shape(c)) return;
  if (!hole) {
    // No region at all is the default: input everywhere.
    xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, window, 0, 0, XCB_NONE);
  } else {
    // Everything but the hole: up to four bands around it.
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!g) return;
    const int w = g->width, h = g->height;
    const int x0 = std::clamp(hole->x, 0, w), y0 = std::clamp(hole->y, 0, h);
    const int x1 = std::clamp<long long>(hole->x + (long long)hole->width, 0, w);
    const int y1 = std::clamp<long long>(hole->y + (long long)hole->height, 0, h);
    std::vector<xcb_rectangle_t> bands;
    auto band = [&](int x, int y, int bw, int bh) {
      if (bw > 0 && bh > 0) bands.push_back({std::int16_t(x), std::int16_t(y), std::uint16_t(bw), std::uint16_t(bh)});
    };
    band(0, 0, w, y0);
    band(0, y1, w, h - y1);
    band(0, y0, x0, y1 - y0);
    band(x1, y0, w - x1, y1 - y0);
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                         std::uint32_t(bands.size()), bands.data());
  }
  xcb_flush(c);
}

void set_input_transparent(std::uint32_t window) {
  auto* c = connection();
  if (!c || !window || !has_shape(c)) return;
  xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0, 0, nullptr);
  xcb_flush(c);
}

void set_window_flags(QWidget* widget, Qt::WindowFlags on, Qt::WindowFlags off) {
  const Qt::WindowFlags flags = (widget->windowFlags() | on) & ~off;
  if (flags == widget->windowFlags()) return;
  widget->overrideWindowFlags(flags);
  if (QWindow* w = widget->windowHandle()) w->setFlags(flags);
}

void show_past_window_manager(gui::Window& window) {
  if (QWidget* widget = window.qt_widget())
    set_window_flags(widget, Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus);
  window.show();
}

bool compositor_places_windows() { return QGuiApplication::platformName() == "wayland"; }

void place_on_display(gui::Window& window, gui::Bounds display) {
  QWidget* widget = window.qt_widget();
  if (!widget || !compositor_places_windows() || !sway::available()) return;
  sway::place_when_mapped(widget->windowTitle().toStdString(), int(std::lround(display.origin.x)),
                          int(std::lround(display.origin.y)));
}

void keep_from_keyboard(const std::string& title) {
  if (!compositor_places_windows() || !sway::available()) return;
  if (!sway::keep_unfocused(title)) diag::log("sway: a window that takes no keyboard may take it");
}

void place_at(gui::Window& window, gui::Point at) {
  QWidget* widget = window.qt_widget();
  if (!widget || !compositor_places_windows() || !sway::available()) return;
  const gui::WindowId id = window.id();
  sway::place_marked_when_mapped(widget->windowTitle().toStdString(),
                                 sway::place_mark((std::uint64_t(id.index) << 32) | id.version),
                                 int(std::lround(at.x)), int(std::lround(at.y)));
}

void show_over(gui::Window& window, gui::Window* overlay) {
  QWidget* widget = window.qt_widget();
  QWidget* over = overlay ? overlay->qt_widget() : nullptr;
  if (!widget || !compositor_places_windows()) {
    show_past_window_manager(window);
    return;
  }
  // sway puts a window where its commands say: one of its own, floating over
  // the overlay (which steps aside for a capture, let_input_through).
  if (sway::available()) {
    const QPoint at = widget->pos();
    // sway gives every new window the keyboard; one that asked for none
    // (the scrolling capture's bar and preview) leaves it where it was: with
    // the page being scrolled.
    if (widget->windowFlags() & Qt::WindowDoesNotAcceptFocus) keep_from_keyboard(widget->windowTitle().toStdString());
    show_past_window_manager(window);
    sway::place_when_mapped(widget->windowTitle().toStdString(), at.x(), at.y());
    return;
  }
  if (!over || !over->windowHandle()) {
    show_past_window_manager(window);
    return;
  }
  // A tooltip with a parent is an xdg popup that takes no grab: it answers
  // the pointer, and closes nothing when the user clicks elsewhere.
  // Kept above the normal level: the screenshot UI hides what is not (hide_home_for_shot).
  const Qt::WindowFlags hints = widget->windowFlags() & ~Qt::WindowType_Mask;
  widget->overrideWindowFlags(hints | Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
  widget->winId();
  widget->windowHandle()->setFlags(widget->windowFlags());
  widget->windowHandle()->setTransientParent(over->windowHandle());
  window.show();
}

void request_activation(std::uint32_t window) {
  if (!connection() || !window) return;
  if (auto shared = capture::x11::shared_connection()) capture::x11::request_activation(**shared, window);
}

std::optional<ScreenPoint> server_origin(std::uint32_t window) {
  auto* c = connection();
  if (!c || !window) return std::nullopt;
  Reply<xcb_translate_coordinates_reply_t> r(
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root_of(c), 0, 0), nullptr));
  if (!r) return std::nullopt;
  return ScreenPoint{r->dst_x, r->dst_y};
}

namespace {

// Device pixels a point where the window is.
double window_scale(const gui::Window& window) {
  const QWidget* widget = window.qt_widget();
  return widget ? widget->devicePixelRatioF() : 1.0;
}

}  // namespace

ScreenPoint on_server(const gui::Window& window, gui::Point at) {
  const double scale = window_scale(window);
  return {std::int32_t(std::lround(double(at.x) * scale)), std::int32_t(std::lround(double(at.y) * scale))};
}

gui::Point in_points(const gui::Window& window, ScreenPoint at) {
  const double scale = window_scale(window);
  return {float(at.x / scale), float(at.y / scale)};
}

void request_origin(std::uint32_t window, ScreenPoint at) {
  auto* c = connection();
  if (!c || !window) return;
  // A managed window's request goes to the window manager, which moves its frame.
  const std::uint32_t values[] = {std::uint32_t(at.x), std::uint32_t(at.y)};
  xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
  xcb_flush(c);
}

}  // namespace pivra::x11_win
