#include "gui/placement.h"

#include <xcb/xcb.h>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace pivra::gui {

namespace {

// Edges included, unlike `Bounds::contains`.
bool holds(const Bounds& b, Point p) { return p.x >= b.left() && p.x <= b.right() && p.y >= b.top() && p.y <= b.bottom(); }

// A CARDINAL property of the root window; empty where it is not set.
std::vector<std::uint32_t> root_cardinals(xcb_connection_t* c, xcb_window_t root, const char* name) {
  xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = a ? a->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(a);
  if (atom == XCB_ATOM_NONE) return {};
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom, XCB_ATOM_CARDINAL, 0, 1024), nullptr);
  std::vector<std::uint32_t> out;
  if (r && r->format == 32) {
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
    out.assign(v, v + xcb_get_property_value_length(r) / 4);
  }
  std::free(r);
  return out;
}

// The window manager's work area of the current desktop on X11
// (_NET_WORKAREA), in device pixels; none elsewhere or where it names none.
std::optional<Bounds> x11_desktop_work_area() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return std::nullopt;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const std::vector<std::uint32_t> areas = root_cardinals(c, root, "_NET_WORKAREA");
  const std::vector<std::uint32_t> current = root_cardinals(c, root, "_NET_CURRENT_DESKTOP");
  std::size_t at = current.empty() ? 0 : std::size_t(current.front()) * 4;
  if (at + 4 > areas.size()) at = 0;
  if (areas.size() < 4) return std::nullopt;
  return Bounds{{float(areas[at]), float(areas[at + 1])}, {float(areas[at + 2]), float(areas[at + 3])}};
}

float distance_to(const Bounds& b, Point p) {
  const float dx = std::max({b.left() - p.x, 0.0f, p.x - b.right()});
  const float dy = std::max({b.top() - p.y, 0.0f, p.y - b.bottom()});
  return std::hypot(dx, dy);
}

std::optional<DisplayInfo> nearest(Point p, const std::vector<DisplayInfo>& displays) {
  const DisplayInfo* best = nullptr;
  float best_distance = std::numeric_limits<float>::infinity();
  for (const auto& d : displays)
    if (const float far = distance_to(d.bounds, p); far < best_distance) best = &d, best_distance = far;
  if (!best) return std::nullopt;
  return *best;
}

std::optional<DisplayInfo> primary_or_first(const std::vector<DisplayInfo>& displays) {
  for (const auto& d : displays)
    if (d.primary) return d;
  if (displays.empty()) return std::nullopt;
  return displays.front();
}

// One axis of `fit_inside`: `length` shrunk to the room, `start` moved in.
std::pair<float, float> fit_axis(float start, float length, float low, float high, float margin) {
  const float room = std::max(high - low, 0.0f);
  length = std::min(length, room);
  const float m = std::min(margin, (room - length) / 2);
  return {std::clamp(start, low + m, high - m - length), length};
}

}  // namespace

std::optional<DisplayInfo> display_at(std::optional<Point> point, const std::vector<DisplayInfo>& displays) {
  if (point) {
    for (const auto& d : displays)
      if (holds(d.bounds, *point)) return d;
    if (auto d = nearest(*point, displays)) return d;
  }
  return primary_or_first(displays);
}

std::optional<DisplayInfo> display_of(Bounds area, const std::vector<DisplayInfo>& displays) {
  const DisplayInfo* best = nullptr;
  float best_overlap = 0;
  for (const auto& d : displays) {
    const Bounds common = d.bounds.intersect(area);
    if (const float overlap = common.size.width * common.size.height; overlap > best_overlap)
      best = &d, best_overlap = overlap;
  }
  if (best) return *best;
  return display_at(area.center(), displays);
}

Bounds fit_inside(Bounds frame, Bounds area, float margin) {
  const auto [x, width] = fit_axis(frame.origin.x, frame.size.width, area.left(), area.right(), margin);
  const auto [y, height] = fit_axis(frame.origin.y, frame.size.height, area.top(), area.bottom(), margin);
  return {{x, y}, {width, height}};
}

Bounds room_clear_of_all(Bounds area, const std::function<Bounds(Bounds)>& place, std::optional<Bounds> bar,
                         std::span<const Bounds> cards, float margin) {
  Bounds room = room_clear_of(area, place(area), bar, margin);
  for (const Bounds& card : cards) room = room_clear_of(room, place(room), card, margin);
  return room;
}

Point place_beside(Bounds anchor, Size size, Bounds area, float gap) {
  float y = anchor.bottom() + gap;
  if (y + size.height > area.bottom()) {
    if (anchor.top() - gap - size.height >= area.top()) y = anchor.top() - gap - size.height;
    else y = std::min(anchor.bottom(), area.bottom()) - gap - size.height;  // inside the anchor's bottom edge
  }
  return fit_inside({{anchor.left(), y}, size}, area).origin;
}

Bounds room_clear_of(Bounds area, Bounds card, std::optional<Bounds> bar, float margin) {
  if (!bar) return area;
  const Bounds covered = card.intersect(*bar);
  if (covered.size.width <= 0 || covered.size.height <= 0) return area;
  const bool upper = card.center().y < area.center().y;
  const float room = upper ? area.bottom() - bar->bottom() : bar->top() - area.top();
  if (room < card.size.height + 2 * margin) return area;
  if (upper) return {{area.left(), bar->bottom()}, {area.size.width, room}};
  return {area.origin, {area.size.width, room}};
}

Bounds first_frame(const WindowOptions& o, Bounds display, Bounds work_area) {
  if (o.kind == WindowKind::Overlay) {
    if (o.centered) return {{display.center().x - o.size.width / 2, display.center().y - o.size.height / 2}, o.size};
    return {display.origin + o.origin, o.size};
  }
  const Edges<float> frame = o.decorated ? kFrameAllowance : Edges<float>{};
  const float across = frame.left + frame.right, down = frame.top + frame.bottom;
  // Wherever the display holds no work area (it is off the window system's
  // idea of the desktop), the display itself is the room.
  const Bounds room = work_area.size.width >= 1 && work_area.size.height >= 1 ? work_area : display;
  Size content = o.size;
  if (o.resizable) {
    content.width = std::min(content.width, std::max(room.size.width - across, 1.0f));
    content.height = std::min(content.height, std::max(room.size.height - down, 1.0f));
  }
  const Size whole{content.width + across, content.height + down};
  const Point at = o.centered ? Point{room.center().x - whole.width / 2, room.center().y - whole.height / 2}
                              : display.origin + o.origin;
  return {fit_inside({at, whole}, room).origin, content};
}

Bounds work_area(const DisplayInfo& display) {
  const auto screens = QGuiApplication::screens();
  if (display.index < std::size_t(screens.size())) {
    QScreen* s = screens[qsizetype(display.index)];
    const QRect g = s->geometry(), a = s->availableGeometry();
    // Only the screen the display still is: a list from before a change of
    // layout keeps its own bounds.
    const bool same = float(g.x()) == display.bounds.origin.x && float(g.y()) == display.bounds.origin.y &&
                      float(g.width()) == display.bounds.size.width && float(g.height()) == display.bounds.size.height;
    if (same && a.width() > 0 && a.height() > 0) return screen_work_area(*s);
  }
  return display.bounds;
}

Bounds screen_work_area(const QScreen& screen) {
  const QRect g = screen.geometry(), a = screen.availableGeometry();
  const Bounds available{{float(a.x()), float(a.y())}, {float(a.width()), float(a.height())}};
  // With one screen Qt has cut the available area by the window manager's itself.
  if (QGuiApplication::screens().size() <= 1) return available;
  return display_work_area({{float(g.x()), float(g.y())}, {float(g.width()), float(g.height())}}, available,
                           x11_desktop_work_area(), screen.devicePixelRatio());
}

Bounds display_work_area(Bounds display, Bounds available, std::optional<Bounds> desktop_pixels,
                         double pixels_per_point) {
  if (!desktop_pixels) return available;
  const float k = std::isfinite(pixels_per_point) && pixels_per_point > 0 ? float(pixels_per_point) : 1.0f;
  const Point o = display.origin;
  const Bounds desktop{{o.x + (desktop_pixels->origin.x - o.x) / k, o.y + (desktop_pixels->origin.y - o.y) / k},
                       {desktop_pixels->size.width / k, desktop_pixels->size.height / k}};
  const Bounds cut = available.intersect(desktop);
  return cut.size.width >= 1 && cut.size.height >= 1 ? cut : available;
}

void resize_inside_work_area(Window& window, Size content) {
  const Bounds was = window.native_bounds();
  window.resize_to_content(content);
  const auto d = display_of(was, displays());
  if (!d) return;
  const Bounds fitted = fit_inside({was.origin, content}, work_area(*d));
  if (fitted.origin != was.origin) window.move_to(fitted.origin);
}

std::optional<Point> pointer_position() {
  if (!QGuiApplication::primaryScreen()) return std::nullopt;
  const QPoint p = QCursor::pos();
  return Point{float(p.x()), float(p.y())};
}

std::optional<DisplayInfo> working_display(const std::vector<DisplayInfo>& displays) {
  return display_at(pointer_position(), displays);
}

}  // namespace pivra::gui
