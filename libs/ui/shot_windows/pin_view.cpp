// The pin window: its view, its arithmetic, what it draws and its gestures.
// The menu and the tasks that finish copy and save are in pin_menu.cpp.

#include "ui/shot_windows/pin_view.h"

#include <QApplication>
#include <QCursor>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "base/diag.h"
#include "base/user_folders.h"
#include "gui/drag_out.h"
#include "gui/placement.h"
#include "gui/task.h"
#include "gui/window_keys.h"
#include "i18n/manager.h"
#include "model/screenshot/image.h"
#include "model/screenshot/naming.h"
#include "ui/services/brand.h"
#include "ui/shot_windows/theme.h"
#include "ui/shot_windows/toast_view.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/widgets.h"
#include "ui/x11_win/dialogs.h"
#include "ui/x11_win/frozen_desktop.h"
#include "ui/x11_win/window_mask.h"

namespace pivra::shot_windows {

namespace {

using namespace std::chrono_literals;
using toolkit::Icon;

// The last opacity any pin was set to, as its bit pattern; 0: never set.
std::atomic<std::uint32_t> g_last_opacity{0};

constexpr float kBarInset = 8, kBarHeight = 28, kBarPadding = 6, kBarButton = 24;
constexpr float kCornerButtonSide = 26;
constexpr float kPinCorner = 8;

gui::Size fit_into(float w, float h, float box) {
  const float q = std::min({box / std::max(w, 1.0f), box / std::max(h, 1.0f), 1.0f});
  return {q * w, q * h};
}

// The folder a pin's drag-out file goes to: private to this user (0700)
// under an unpredictable name, so that no other local user can swap the file
// before the drop target reads it. One per process, made on first use.
std::optional<std::filesystem::path> drag_folder() {
  static const std::optional<std::filesystem::path> folder = base::make_private_folder("cobrune-pin-");
  return folder;
}

gui::Element corner_button(const char* id, Icon icon, std::string tip, const pickers::ThemePalette& p) {
  return gui::div()
      .id(id)
      .absolute()
      .right(8)
      .w(kCornerButtonSide)
      .h(kCornerButtonSide)
      .rounded(8)
      .bg(corner_button_bg())
      .border(1)
      .border_color(corner_button_border())
      .flex()
      .items_center()
      .justify_center()
      .cursor_pointer()
      .hover([](gui::StyleRefinement& s) { s.bg(corner_button_hover()); })
      .tooltip(toolkit::widgets::chip_tip(std::move(tip), shot_tip_colors(p)))
      .child(toolkit::icon(icon, corner_button_icon(), 12));
}

}  // namespace

// ---------------------------------------------------------------- arithmetic

gui::Size pin_first_size(std::uint32_t pw, std::uint32_t ph, std::optional<gui::Size> primary) {
  const float limit = primary ? 0.4f * std::min(primary->width, primary->height) : 480;
  const float w = float(std::max(pw, 1u)), h = float(std::max(ph, 1u));
  const float s = std::min({limit / w, limit / h, 1.0f});
  return {std::max(float(pw) * s, kPinMinWidth), std::max(float(ph) * s, kPinMinHeight)};
}

gui::Size pin_zoom_size(float zoom, std::uint32_t iw, std::uint32_t ih) {
  const gui::Size base = fit_into(float(std::max(iw, 1u)), float(std::max(ih, 1u)), 1920);
  const float q = base.width / float(std::max(iw, 1u));
  return {std::max(zoom * q * float(iw), kPinMinWidth), std::max(zoom * q * float(ih), kPinMinHeight)};
}

bool in_pin_button_zone(gui::Point p, float w, float h) {
  return p.x >= w - kPinButtonZone && (p.y <= kPinButtonZone || p.y >= h - kPinButtonZone);
}

std::optional<PinEdge> pin_edge_at(gui::Point p, float w, float h) {
  if (in_pin_button_zone(p, w, h)) return std::nullopt;
  if (p.x < -kPinEdgeBand || p.y < -kPinEdgeBand || p.x > w + kPinEdgeBand || p.y > h + kPinEdgeBand)
    return std::nullopt;
  const bool left = p.x <= kPinEdgeBand, right = p.x >= w - kPinEdgeBand;
  if (p.y <= kPinEdgeBand) return left ? PinEdge::top_left : right ? PinEdge::top_right : PinEdge::top;
  if (p.y >= h - kPinEdgeBand) return left ? PinEdge::bottom_left : right ? PinEdge::bottom_right : PinEdge::bottom;
  if (left) return PinEdge::left;
  if (right) return PinEdge::right;
  return std::nullopt;
}

PinRect pin_edge_resize(PinEdge edge, const PinRect& start, gui::Point mouse, float aspect) {
  const float a = std::max(aspect, 0.05f);
  const float right = start.x + start.width, bottom = start.y + start.height;
  const float dl = std::abs(mouse.x - start.x), dr = std::abs(right - mouse.x);
  const float dt = std::abs(mouse.y - start.y), db = std::abs(bottom - mouse.y);
  auto height_led = [&](float d) {
    float h = std::clamp(d, kPinMinHeight, kPinMaxSide), w = a * h;
    if (w < kPinMinWidth) h = std::clamp(kPinMinWidth / a, kPinMinHeight, kPinMaxSide), w = a * h;
    else if (w > kPinMaxSide) h = std::clamp(kPinMaxSide / a, kPinMinHeight, kPinMaxSide), w = a * h;
    return gui::Size{w, h};
  };
  auto width_led = [&](float d) {
    float w = std::clamp(d, kPinMinWidth, kPinMaxSide), h = w / a;
    if (h < kPinMinHeight) w = std::clamp(a * kPinMinHeight, kPinMinWidth, kPinMaxSide), h = w / a;
    else if (h > kPinMaxSide) w = std::clamp(a * kPinMaxSide, kPinMinWidth, kPinMaxSide), h = w / a;
    return gui::Size{w, h};
  };
  // Corners follow the larger of their two distances.
  auto corner = [&](float dx, float dy) { return dx / a >= dy ? width_led(dx) : height_led(dy); };
  gui::Size size;
  float x = start.x, y = start.y;
  switch (edge) {
    case PinEdge::top: size = height_led(db), y = bottom - size.height; break;
    case PinEdge::bottom: size = height_led(dt); break;
    case PinEdge::left: size = width_led(dr), x = right - size.width; break;
    case PinEdge::right: size = width_led(dl); break;
    case PinEdge::top_right: size = corner(dl, db), y = bottom - size.height; break;
    case PinEdge::top_left: size = corner(dr, db), x = right - size.width, y = bottom - size.height; break;
    case PinEdge::bottom_right: size = corner(dl, dt); break;
    case PinEdge::bottom_left: size = corner(dr, dt), x = right - size.width; break;
  }
  return {x, y, size.width, size.height};
}

float pin_opacity_at(float x) {
  const float t = std::clamp((x - kPinTrackLeft) / kPinTrackWidth, 0.0f, 1.0f);
  return std::clamp(t * 0.8f + 0.2f, 0.2f, 1.0f);
}

gui::Point pin_menu_origin(gui::Point at, float w, float h) {
  return {std::max(8.0f, std::min(at.x, std::max(8.0f, w - kPinMenuWidth - 8))),
          std::max(8.0f, std::min(at.y, std::max(8.0f, h - kPinMenuHeight - 8)))};
}

namespace {
gui::CursorStyle edge_cursor(PinEdge e) {
  switch (e) {
    case PinEdge::top:
    case PinEdge::bottom: return gui::CursorStyle::ResizeUpDown;
    case PinEdge::left:
    case PinEdge::right: return gui::CursorStyle::ResizeLeftRight;
    case PinEdge::top_left:
    case PinEdge::bottom_right: return gui::CursorStyle::ResizeNwSe;
    case PinEdge::top_right:
    case PinEdge::bottom_left: return gui::CursorStyle::ResizeNeSw;
  }
  return gui::CursorStyle::OpenHand;
}
}  // namespace

gui::CursorStyle pin_cursor(std::optional<PinEdge> dragging, std::optional<gui::Point> pointer, float w, float h) {
  if (dragging) return edge_cursor(*dragging);
  if (!pointer) return gui::CursorStyle::OpenHand;
  if (in_pin_button_zone(*pointer, w, h)) return gui::CursorStyle::PointingHand;
  if (const auto edge = pin_edge_at(*pointer, w, h)) return edge_cursor(*edge);
  return gui::CursorStyle::OpenHand;
}

bool pressed_on(const gui::Window& window, gui::Point p, std::initializer_list<std::string_view> ids) {
  for (const std::string& id : window.element_ids_at(p))
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) return true;
  return false;
}

float last_pin_opacity() {
  const std::uint32_t bits = g_last_opacity.load(std::memory_order_relaxed);
  return bits == 0 ? 0.8f : std::clamp(std::bit_cast<float>(bits), 0.2f, 1.0f);
}

void set_last_pin_opacity(float opacity) {
  g_last_opacity.store(std::bit_cast<std::uint32_t>(opacity), std::memory_order_relaxed);
}

// ---------------------------------------------------------------- the view

std::optional<ShotPinView> ShotPinView::make(StateHandle app, state::ShotRecord shot,
                                             std::optional<std::function<void(gui::App&)>> reopen_session) {
  const std::uint32_t w = shot.width, h = shot.height;
  if (!shot.pixels || shot.pixels->size() < std::size_t(w) * h * 4 || !w || !h) return std::nullopt;
  ShotPinView v;
  // Drawn from at most 2048 pixels on the longer side; copies use the whole shot.
  const std::uint32_t longer = std::max(w, h);
  std::vector<std::uint8_t> shown;
  std::uint32_t iw = w, ih = h;
  if (longer > kPinImageCap) {
    const double k = double(kPinImageCap) / longer;
    iw = std::max<std::uint32_t>(std::uint32_t(std::lround(k * w)), 1);
    ih = std::max<std::uint32_t>(std::uint32_t(std::lround(k * h)), 1);
    shown = screenshot::resize_triangle(*shot.pixels, w, h, iw, ih);
    if (shown.size() < std::size_t(iw) * ih * 4) return std::nullopt;
  }
  v.image = gui::RenderImage::from_bgra(int(iw), int(ih), shown.empty() ? shot.pixels->data() : shown.data());
  v.image_width = iw;
  v.image_height = ih;
  v.pixels = shot.pixels;
  v.pixel_width = w;
  v.pixel_height = h;
  v.shot_rect = shot.capture_rect;
  v.mode = shot.mode;
  v.app = std::move(app);
  v.reopen_session = std::move(reopen_session);
  if (shot.uncomposed && shot.uncomposed->pixels)
    v.original = PinOriginal{shot.uncomposed->pixels, shot.uncomposed->width, shot.uncomposed->height,
                             shot.uncomposed->capture_rect};
  v.opacity = last_pin_opacity();
  v.translucent = QGuiApplication::platformName() != QStringLiteral("xcb") || x11_win::compositor_running();
  return v;
}

gui::WindowOptions ShotPinView::window_options(std::uint32_t pixel_width, std::uint32_t pixel_height) {
  std::optional<gui::Size> primary;
  const auto displays = gui::displays();
  if (const auto d = gui::display_at(std::nullopt, displays)) primary = d->bounds.size;
  gui::WindowOptions o = brand::own_popup_options(kTitle, pin_first_size(pixel_width, pixel_height, primary));
  o.movable = true;
  if (const auto d = gui::display_at(std::nullopt, displays)) o.display = d->index;
  o.origin = {120, 120};
  return o;
}

void ShotPinView::place(gui::Window& window, gui::Point origin, gui::Size size) {
  size = {std::max(size.width, kPinMinWidth), std::max(size.height, kPinMinHeight)};
  view_width = size.width;
  view_height = size.height;
  window.resize_to_content(size);
  window.move_to(origin);
}

void ShotPinView::zoom_by(float factor, gui::Window& window, gui::Context<ShotPinView>& cx) {
  zoom = std::clamp(zoom * factor, kPinZoomMin, kPinZoomMax);
  const gui::Bounds frame = window.native_bounds();
  place(window, frame.size.width > 0 ? frame.origin : gui::Point{120, 120}, pin_zoom_size(zoom, image_width, image_height));
  cx.notify();
}

void ShotPinView::set_opacity_from_track(float x, gui::Context<ShotPinView>& cx) {
  opacity = pin_opacity_at(x);
  set_last_pin_opacity(opacity);
  cx.notify();
}

namespace {
// While the left button is held the pin follows the pointer's edge; the
// buttons are read from the system on every pass, so a release over another
// window ends the drag too.
gui::Task<void> edge_drag_task(gui::WeakEntity<ShotPinView> self, gui::AsyncApp async, gui::WindowId window) {
  for (;;) {
    auto tick = gui::sleep_for(kPinEdgeDragTick);
    co_await tick;
    bool go_on = false;
    (void)async.update([&](gui::App& a) {
      gui::Window* w = a.window(window.index, window.version);
      (void)self.update(a, [&](ShotPinView& v, gui::Context<ShotPinView>& cx) {
        if (!v.resize_edge || !w) return;
        if (QApplication::mouseButtons() & Qt::LeftButton) {
          go_on = v.apply_edge_resize(*w);
        } else {
          v.resize_edge.reset();
        }
        cx.notify();
      });
    });
    if (!go_on) co_return;
  }
}
}  // namespace

void ShotPinView::begin_edge_resize(PinEdge edge, gui::Window& window, gui::Context<ShotPinView>& cx) {
  const gui::Bounds frame = window.native_bounds();
  if (frame.size.width <= 0) return;
  resize_start = {frame.origin.x, frame.origin.y, frame.size.width, frame.size.height};
  const bool running = resize_edge.has_value();
  resize_edge = edge;
  drag_armed = false;
  if (!running)
    cx.spawn([id = window.id()](gui::WeakEntity<ShotPinView> self, gui::AsyncApp async) {
        return edge_drag_task(std::move(self), std::move(async), id);
      }).detach();
  cx.notify();
}

bool ShotPinView::apply_edge_resize(gui::Window& window) {
  if (!resize_edge) return false;
  const QPoint m = QCursor::pos();
  const float aspect = float(image_width) / float(std::max(image_height, 1u));
  const PinRect r = pin_edge_resize(*resize_edge, resize_start, {float(m.x()), float(m.y())}, aspect);
  place(window, {r.x, r.y}, {r.width, r.height});
  // The zoom the new size stands for, so that the next zoom step goes on from it.
  const gui::Size base = pin_zoom_size(1, image_width, image_height);
  zoom = std::clamp(r.width / std::max(base.width, 1.0f), kPinZoomMin, kPinZoomMax);
  return true;
}

void ShotPinView::close(gui::Window& window, gui::Context<ShotPinView>& cx) {
  window.hide_native();
  cx.defer([id = window.id()](gui::App& a) {
    if (gui::Window* w = a.window(id.index, id.version)) a.close_window(*w);
  });
}

void ShotPinView::open_in_annotate(gui::Window& window, gui::Context<ShotPinView>& cx) {
  std::function<void(gui::App&)> open;
  if (reopen_session) {
    open = std::move(*reopen_session);
    reopen_session.reset();
  } else if (pixel_height <= kPinAnnotateMaxHeight) {
    state::ShotRecord shot;
    shot.pixels = pixels;
    shot.width = pixel_width;
    shot.height = pixel_height;
    shot.capture_rect = shot_rect;
    shot.baked = true;
    shot.mode = mode;
    if (original) {
      state::ShotRecord plain;
      plain.pixels = original->pixels;
      plain.width = original->width;
      plain.height = original->height;
      plain.capture_rect = original->rect;
      plain.mode = mode;
      shot.uncomposed = std::make_shared<const state::ShotRecord>(std::move(plain));
    }
    open = [s = app, shot = std::move(shot)](gui::App& a) {
      windows::ops(a).open_shot_annotate(s, state::clone_shot_record(shot), a);
    };
  } else {
    cx.defer([s = app](gui::App& a) { windows::ops(a).open_shot_toast(s, manager::t("shot-annotate-too-tall"), a); });
    return;
  }
  close(window, cx);
  // The annotate window opens once this pin's window has gone.
  cx.app().foreground().post_after(kPinReopenDelay, [async = cx.app().to_async(), open = std::move(open)] {
    (void)async.update([&](gui::App& a) { open(a); });
  });
}

void ShotPinView::drag_out_file(gui::Window& window, gui::Context<ShotPinView>& cx) {
  drag_armed = false;
  // After this event: the drag runs its own loop while the button is held.
  cx.defer([id = window.id(), pixels = pixels, w = pixel_width, h = pixel_height](gui::App& a) {
    gui::Window* win = a.window(id.index, id.version);
    const auto folder = drag_folder();
    if (!win || !folder) return;
    const std::filesystem::path file = screenshot::next_pin_drag_path(*folder);
    if (!screenshot::save_image(file, *pixels, w, h, settings::ShotExportFormat::png, 90)) return;
    (void)gui::begin_file_drag(*win, file);
  });
}

gui::Element ShotPinView::render(gui::Window& window, gui::Context<ShotPinView>& cx) {
  if (!configured) {
    configured = true;
    x11_win::set_window_level(window);
  }
  x11_win::round_window_corners(window, kPinCorner);
  if (view_width < 1 || view_height < 1) {
    const gui::Size s = window.viewport_size();
    view_width = s.width;
    view_height = s.height;
  }
  const float W = view_width, H = view_height;
  const pickers::ThemePalette& p = shot_palette(app, cx.app());
  // Escape closes the menu, then the pin, as its close button does.
  auto keys = gui::window_keys(p.accent(), p.panel());
  keys->close_popup = [self = cx.weak_entity()](gui::Window&, gui::App& a) {
    auto closed = self.update(a, [](ShotPinView& v, gui::Context<ShotPinView>& c) {
      if (!v.menu_at) return false;
      v.menu_at.reset();
      c.notify();
      return true;
    });
    return closed && *closed;
  };
  keys->close = [self = cx.weak_entity()](gui::Window& w, gui::App& a) {
    (void)self.update(a, [&](ShotPinView& v, gui::Context<ShotPinView>& c) { v.close(w, c); });
  };
  window.set_keys(std::move(keys));

  auto root = gui::div()
                  .id("shot-pin")
                  .size_full()
                  .relative()
                  .rounded(kPinCorner)
                  .overflow_hidden()
                  .cursor(pin_cursor(resize_edge, pointer, W, H))
                  .on_hover([self = cx.weak_entity()](bool over, gui::Window&, gui::App& a) {
                    (void)self.update(a, [&](ShotPinView& v, gui::Context<ShotPinView>& c) {
                      const bool changed = v.hovered != over;
                      v.hovered = over;
                      if (!over) v.pointer.reset();
                      if (changed || !over) c.notify();
                    });
                  })
                  .on_any_mouse_down(cx.listener<gui::MouseDownEvent>([](ShotPinView& v, const gui::MouseDownEvent& e,
                                                                         gui::Window& w, gui::Context<ShotPinView>& c) {
                    const float W = v.view_width, H = v.view_height;
                    // The buttons, the bar and the menu take their own presses.
                    if (pressed_on(w, e.position, {"pin-close", "pin-edit", "pin-bar", "pin-ctx-root"})) return;
                    if (e.button == gui::MouseButton::Right) {
                      if (in_pin_button_zone(e.position, W, H)) return;
                      v.menu_at = e.position;
                      c.notify();
                      w.stop_propagation();
                      return;
                    }
                    if (e.button != gui::MouseButton::Left || v.resize_edge) return;
                    v.pointer = e.position;
                    if (v.menu_at) return;
                    if (const auto edge = pin_edge_at(e.position, W, H)) {
                      v.begin_edge_resize(*edge, w, c);
                      w.stop_propagation();
                      return;
                    }
                    if (in_pin_button_zone(e.position, W, H)) return;
                    w.stop_propagation();
                    w.start_window_move();
                  }))
                  .on_mouse_move(cx.listener<gui::MouseMoveEvent>([](ShotPinView& v, const gui::MouseMoveEvent& e,
                                                                     gui::Window& w, gui::Context<ShotPinView>& c) {
                    const auto before = v.pointer ? pin_edge_at(*v.pointer, v.view_width, v.view_height) : std::nullopt;
                    v.pointer = e.position;
                    if (v.resize_edge) {
                      v.apply_edge_resize(w);
                      c.notify();
                      return;
                    }
                    if (pin_edge_at(e.position, v.view_width, v.view_height) != before) c.notify();
                  }))
                  .on_mouse_up(gui::MouseButton::Left,
                               cx.listener<gui::MouseUpEvent>([](ShotPinView& v, const gui::MouseUpEvent&, gui::Window&,
                                                                 gui::Context<ShotPinView>& c) {
                                 if (!v.resize_edge) return;
                                 v.resize_edge.reset();
                                 c.notify();
                               }));
  // Faded only where a compositing manager blends it with what lies
  // beneath: without one the X server would blend it with black.
  root.child(gui::div().id("pin-image").absolute().inset(0).child(
      gui::img(image).size_full().opacity(translucent ? opacity : 1.0f)));

  auto click = [&](void (ShotPinView::*op)(gui::Window&, gui::Context<ShotPinView>&)) {
    return cx.listener<gui::ClickEvent>(
        [op](ShotPinView& v, const gui::ClickEvent&, gui::Window& w, gui::Context<ShotPinView>& c) { (v.*op)(w, c); });
  };
  root.child(corner_button("pin-close", Icon::X, manager::t("common-close"), p)
                 .top(8)
                 .on_click(click(&ShotPinView::close)));
  root.child(corner_button("pin-edit", Icon::PencilSimple, manager::t("common-edit"), p)
                 .bottom(8)
                 .on_click(click(&ShotPinView::open_in_annotate)));

  if (hovered || bar_hovered || resize_edge) {
    auto bar_button = [&](const char* id) {
      return gui::div()
          .id(id)
          .w(kBarButton)
          .h(kBarButton)
          .rounded(6)
          .flex()
          .items_center()
          .justify_center()
          .text_color(p.text())
          .cursor_pointer()
          .hover([bg = p.hover()](gui::StyleRefinement& s) { s.bg(bg); });
    };
    auto zoom_click = [&](float factor) {
      return cx.listener<gui::ClickEvent>([factor](ShotPinView& v, const gui::ClickEvent&, gui::Window& w,
                                                   gui::Context<ShotPinView>& c) { v.zoom_by(factor, w, c); });
    };
    const float knob = (opacity - 0.2f) / 0.8f * kPinKnobTravel;
    root.child(
        gui::div()
            .id("pin-bar")
            .absolute()
            .left(kBarInset)
            .bottom(kBarInset)
            .h(kBarHeight)
            .px(kBarPadding - 1)  // the border's point: the track starts 104 points in
            .gap(kBarPadding)
            .rounded(8)
            .bg(p.panel_translucent())
            .border(1)
            .border_color(p.hairline())
            .flex_row()
            .items_center()
            .on_hover([self = cx.weak_entity()](bool over, gui::Window&, gui::App& a) {
              (void)self.update(a, [&](ShotPinView& v, gui::Context<ShotPinView>& c) {
                if (v.bar_hovered == over) return;
                v.bar_hovered = over;
                c.notify();
              });
            })
            .child(bar_button("pin-drag")
                       .cursor(gui::CursorStyle::ClosedHand)
                       .tooltip(toolkit::widgets::chip_tip(manager::t("shot-pin-drag"), shot_tip_colors(p)))
                       .on_mouse_down(gui::MouseButton::Left,
                                      cx.listener<gui::MouseDownEvent>([](ShotPinView& v, const gui::MouseDownEvent&,
                                                                          gui::Window& w, gui::Context<ShotPinView>&) {
                                        v.drag_armed = true;
                                        w.stop_propagation();
                                      }))
                       .on_mouse_move(cx.listener<gui::MouseMoveEvent>([](ShotPinView& v, const gui::MouseMoveEvent& e,
                                                                          gui::Window& w, gui::Context<ShotPinView>& c) {
                         if (e.pressed_button == gui::MouseButton::Left && v.drag_armed && !v.resize_edge)
                           v.drag_out_file(w, c);
                       }))
                       .child(toolkit::icon(Icon::HandGrabbing, p.text(), 14)))
            .child(bar_button("pin-zoom-out").on_click(zoom_click(kPinZoomOut)).child(gui::text("\u2212")))
            .child(bar_button("pin-zoom-in").on_click(zoom_click(kPinZoomIn)).child(gui::text("\uFF0B")))
            .child(gui::div()
                       .id("pin-opacity-track")
                       .w(kPinTrackWidth)
                       .h(kBarButton)
                       .relative()
                       .flex()
                       .items_center()
                       .cursor_pointer()
                       .on_mouse_down(gui::MouseButton::Left,
                                      cx.listener<gui::MouseDownEvent>([](ShotPinView& v, const gui::MouseDownEvent& e,
                                                                          gui::Window& w, gui::Context<ShotPinView>& c) {
                                        w.stop_propagation();
                                        v.set_opacity_from_track(e.position.x, c);
                                      }))
                       .on_mouse_move(cx.listener<gui::MouseMoveEvent>([](ShotPinView& v, const gui::MouseMoveEvent& e,
                                                                          gui::Window&, gui::Context<ShotPinView>& c) {
                         if (e.pressed_button == gui::MouseButton::Left) v.set_opacity_from_track(e.position.x, c);
                       }))
                       .child(gui::div().w_full().h(4).rounded(2).bg(p.hover()))
                       .child(gui::div()
                                  .id("pin-opacity-knob")
                                  .absolute()
                                  .left(knob)
                                  .top(6)
                                  .w(12)
                                  .h(12)
                                  .rounded(9999)
                                  .bg(p.accent()))));
  }
  if (menu_at) root.child(context_menu(W, H, p, cx));
  return root;
}

}  // namespace pivra::shot_windows
