// The selection: its handles, edge drags and nudges, the Shift aspect lock,
// its screen rectangle, its frozen pixels, window snapping and what
// confirming it does.

#include <algorithm>
#include <cmath>

#include "ui/pickers/picker_system.h"
#include "ui/shot_picker/fixed_size/fixed_size.h"
#include "ui/shot_picker/shot_area_picker_view.h"

namespace pivra::shot_picker {

namespace {

constexpr float kGrab = 10;     // how near an edge the pointer grabs it
constexpr float kMinSide = 8;   // the least side an edge drag or nudge leaves
constexpr float kSnap = 4;      // how near a window edge a drawn corner snaps to it
constexpr std::uint32_t kMinConfirm = 8;  // a smaller selection is dropped at confirmation

struct Sides {
  bool left = false, right = false, top = false, bottom = false;
};

Sides sides_of(SelectionEdge e) {
  switch (e) {
    case SelectionEdge::Left: return {true, false, false, false};
    case SelectionEdge::Right: return {false, true, false, false};
    case SelectionEdge::Top: return {false, false, true, false};
    case SelectionEdge::Bottom: return {false, false, false, true};
    case SelectionEdge::TopLeft: return {true, false, true, false};
    case SelectionEdge::TopRight: return {false, true, true, false};
    case SelectionEdge::BottomLeft: return {true, false, false, true};
    case SelectionEdge::BottomRight: return {false, true, false, true};
    case SelectionEdge::None: break;
  }
  return {};
}

// Keeps a rectangle of at least `kMinSide` inside the view (each side at least 1).
gui::Bounds keep_inside(float x0, float y0, float w, float h, gui::Size view) {
  const float W = std::max(view.width, 1.0f), H = std::max(view.height, 1.0f);
  // An edge taken past the view's left or top stops there; the opposite
  // edge stays where it was rather than being pushed out by the overshoot.
  if (x0 < 0) w += x0, x0 = 0;
  if (y0 < 0) h += y0, y0 = 0;
  w = std::min(std::max(w, kMinSide), std::max(W - x0, kMinSide));
  h = std::min(std::max(h, kMinSide), std::max(H - y0, kMinSide));
  if (x0 + w > W) x0 = std::max(W - w, 0.0f);
  if (y0 + h > H) y0 = std::max(H - h, 0.0f);
  return {{x0, y0}, {w, h}};
}

std::int32_t round_i(double v) { return std::int32_t(std::lround(v)); }

}  // namespace

gui::Bounds rect_of(gui::Point a, gui::Point b) {
  return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::fabs(a.x - b.x), std::fabs(a.y - b.y)}};
}

SelectionEdge selection_edge_at(gui::Point p, gui::Bounds r) {
  SelectionEdge best = SelectionEdge::None;
  float best_d = 0;
  if (p.y >= r.top() - kGrab && p.y <= r.bottom() + kGrab) {
    const float dl = std::fabs(p.x - r.left()), dr = std::fabs(p.x - r.right());
    if (dl <= kGrab) best = SelectionEdge::Left, best_d = dl;
    if (dr <= kGrab && (best == SelectionEdge::None || dr < best_d)) best = SelectionEdge::Right, best_d = dr;
  }
  if (p.x < r.left() - kGrab || p.x > r.right() + kGrab) return best;
  const float dt = std::fabs(p.y - r.top()), db = std::fabs(p.y - r.bottom());
  if (dt <= kGrab && (best == SelectionEdge::None || dt < best_d)) best = SelectionEdge::Top, best_d = dt;
  if (db <= kGrab && (best == SelectionEdge::None || db < best_d)) best = SelectionEdge::Bottom;
  return best;
}

SelectionEdge selection_handle_at(gui::Point p, gui::Bounds r) {
  const float dl = std::fabs(p.x - r.left()), dr = std::fabs(p.x - r.right());
  const float dt = std::fabs(p.y - r.top()), db = std::fabs(p.y - r.bottom());
  const bool left = dl <= kGrab && dl <= dr, right = dr <= kGrab && dr < dl;
  const bool top = dt <= kGrab && dt <= db, bottom = db <= kGrab && db < dt;
  if (top && left) return SelectionEdge::TopLeft;
  if (top && right) return SelectionEdge::TopRight;
  if (bottom && left) return SelectionEdge::BottomLeft;
  if (bottom && right) return SelectionEdge::BottomRight;
  return selection_edge_at(p, r);
}

gui::Bounds drag_edge_to(SelectionEdge edge, gui::Bounds r, gui::Point p, gui::Size view) {
  const Sides s = sides_of(edge);
  float x0 = r.left(), y0 = r.top(), w = r.size.width, h = r.size.height;
  // A pointer on the edge already leaves it (and the corners) as they are.
  if (s.left && p.x != x0) {
    const float nx = std::min(p.x, x0 + w - kMinSide);
    w += x0 - nx;
    x0 = nx;
  }
  if (s.right && p.x != x0 + w) w = std::max(p.x - x0, kMinSide);
  if (s.top && p.y != y0) {
    const float ny = std::min(p.y, y0 + h - kMinSide);
    h += y0 - ny;
    y0 = ny;
  }
  if (s.bottom && p.y != y0 + h) h = std::max(p.y - y0, kMinSide);
  return keep_inside(x0, y0, w, h, view);
}

gui::Bounds nudge_selection_edge(SelectionEdge edge, std::optional<gui::Size> bounds, gui::Bounds r, gui::Point by) {
  const Sides s = sides_of(edge);
  float x0 = r.left(), y0 = r.top(), w = r.size.width, h = r.size.height;
  const bool along_y = (s.top || s.bottom) && by.y != 0, along_x = (s.left || s.right) && by.x != 0;
  if (!along_x && !along_y) return r;
  if (along_y && s.top) {
    const float ny = std::min(y0 + by.y, y0 + h - kMinSide);
    h += y0 - ny;
    y0 = ny;
  }
  if (along_y && s.bottom) h = std::max(h + by.y, kMinSide);
  if (along_x && s.right) w = std::max(w + by.x, kMinSide);
  if (along_x && s.left) {
    const float nx = std::min(x0 + by.x, x0 + w - kMinSide);
    w += x0 - nx;
    x0 = nx;
  }
  if (!bounds) return {{x0, y0}, {w, h}};
  return keep_inside(x0, y0, w, h, *bounds);
}

gui::Point confirm_button_origin(gui::Bounds r, gui::Size view) {
  return {std::min(std::max(view.width - 36, 4.0f), std::max(4.0f, r.right() - 16)),
          std::min(std::max(view.height - 36, 4.0f), std::max(4.0f, r.bottom() - 16))};
}

bool confirm_button_hit(std::optional<gui::Point> anchor, std::optional<gui::Point> current, gui::Point p,
                        gui::Size view) {
  if (!anchor || !current) return false;
  const gui::Point b = confirm_button_origin(rect_of(*anchor, *current), view);
  return p.x >= b.x - 6 && p.x <= b.x + 38 && p.y >= b.y - 6 && p.y <= b.y + 38;
}

gui::Point snap_to_window_edges(gui::Point p, const std::vector<gui::Bounds>& windows) {
  float best_x = kSnap + 1, best_y = kSnap + 1;
  gui::Point out = p;
  for (const gui::Bounds& w : windows) {
    const bool beside_y = p.y >= w.top() - kSnap && p.y <= w.bottom() + kSnap;
    const bool beside_x = p.x >= w.left() - kSnap && p.x <= w.right() + kSnap;
    for (float x : {w.left(), w.right()})
      if (beside_y && std::fabs(p.x - x) < best_x) best_x = std::fabs(p.x - x), out.x = x;
    for (float y : {w.top(), w.bottom()})
      if (beside_x && std::fabs(p.y - y) < best_y) best_y = std::fabs(p.y - y), out.y = y;
  }
  return out;
}

std::optional<gui::Bounds> window_at(gui::Point p, const std::vector<gui::Bounds>& windows) {
  for (const gui::Bounds& w : windows)
    if (w.contains(p)) return w;
  return std::nullopt;
}

// ---------------------------------------------------------------- the view's selection

std::optional<gui::Bounds> ShotAreaPickerView::selection_bounds() const {
  if (!anchor || !current) return std::nullopt;
  return rect_of(*anchor, *current);
}

gui::Size ShotAreaPickerView::display_points(gui::Size window_size) const {
  const gui::Size d{std::max(window_size.width, 1.0f), std::max(window_size.height, 1.0f)};
  if (!frozen_bgra) return d;
  const double scale = std::max(frozen_scale, 1.0);
  return {float(frozen_width / scale), float(frozen_height / scale)};
}

std::optional<settings::CaptureArea> ShotAreaPickerView::selection_rect_px(gui::Size window_size) const {
  if (!anchor || !current) return std::nullopt;
  const double dw = std::max(window_size.width, 1.0f), dh = std::max(window_size.height, 1.0f);
  const gui::Size s = display_points(window_size);
  auto to_screen = [&](gui::Point p) {
    return std::pair{display_origin.x + p.x / dw * s.width, display_origin.y + p.y / dh * s.height};
  };
  const auto [ax, ay] = to_screen(*anchor);
  const auto [cx, cy] = to_screen(*current);
  return settings::CaptureArea{round_i(std::min(ax, cx)), round_i(std::min(ay, cy)),
                               std::uint32_t(std::lround(std::fabs(ax - cx))),
                               std::uint32_t(std::lround(std::fabs(ay - cy)))};
}

settings::CaptureArea ShotAreaPickerView::display_px(gui::Size window_size) const {
  const gui::Size s = display_points(window_size);
  return {round_i(display_origin.x), round_i(display_origin.y), std::uint32_t(std::max(std::lround(s.width), 1l)),
          std::uint32_t(std::max(std::lround(s.height), 1l))};
}

void ShotAreaPickerView::set_selection_px(gui::Size window_size, std::int32_t x, std::int32_t y, std::uint32_t width,
                                          std::uint32_t height) {
  const gui::Size s = display_points(window_size);
  if (s.width <= 0 || s.height <= 0) return;
  // A selection lies on the picker's display, whatever asked for it (a preset, typed sizes, a saved area).
  const settings::CaptureArea fitted = shot_fixed_size::fit_to({x, y, width, height}, display_px(window_size));
  x = fitted.x;
  y = fitted.y;
  width = fitted.width;
  height = fitted.height;
  const gui::Size d{std::max(window_size.width, 1.0f), std::max(window_size.height, 1.0f)};
  width = std::max(width, kMinConfirm);
  height = std::max(height, kMinConfirm);
  const float lx = float(x) - display_origin.x, ty = float(y) - display_origin.y;
  anchor = gui::Point{d.width * lx / s.width, d.height * ty / s.height};
  current = gui::Point{d.width * (lx + float(width)) / s.width, d.height * (ty + float(height)) / s.height};
  selection_ready = placed = moving = true;
  move_origin = pointer;
  dwell.reset();
  active_edge = SelectionEdge::None;
}

void ShotAreaPickerView::set_aspect_lock(bool shift) {
  if (!shift) {
    aspect_lock.reset();
    return;
  }
  if (!anchor || !current) return;
  const float dx = std::fabs(current->x - anchor->x), dy = std::fabs(current->y - anchor->y);
  if (!aspect_lock) {
    if (dx < 1 || dy < 1) return;
    aspect_lock = dx / dy;
  }
  const float h = dx / *aspect_lock;
  current->y = current->y < anchor->y ? anchor->y - h : anchor->y + h;
}

void ShotAreaPickerView::drag_selection_edge(gui::Point p, gui::Size window_size,
                                             gui::Context<ShotAreaPickerView>& cx) {
  const auto rect = selection_bounds();
  if (active_edge == SelectionEdge::None || !rect) return;
  const gui::Bounds r = drag_edge_to(active_edge, *rect, p, window_size);
  anchor = r.origin;
  current = gui::Point{r.right(), r.bottom()};
  cx.notify();
}

gui::Size ShotAreaPickerView::selection_size(gui::Size window_size) const {
  if (const auto crop = crop_selection_bgra(window_size)) return {float(crop->width), float(crop->height)};
  if (const auto r = selection_bounds()) return r->size;
  return {1, 1};
}

std::optional<state::FrozenImage> ShotAreaPickerView::crop_selection_bgra(gui::Size window_size) const {
  const auto r = selection_bounds();
  if (!frozen_bgra || !r || frozen_width <= 1 || frozen_height <= 1 ||
      frozen_bgra->size() < std::size_t(frozen_width) * frozen_height * 4)
    return std::nullopt;
  const double Wi = frozen_width, Hi = frozen_height;
  const double sx = std::max(Wi / std::max(double(window_size.width), 1.0), 1.0);
  const double sy = std::max(Hi / std::max(double(window_size.height), 1.0), 1.0);
  auto span = [](double from, double to, double scale, double limit) {
    const double p0 = std::clamp(std::floor(scale * from), 0.0, limit - 1);
    const double p1 = std::ceil(to * scale);
    return std::pair{std::uint32_t(p0), p0 >= p1 ? 1u : std::uint32_t(std::min(p1, limit) - p0)};
  };
  const auto [px0, width] = span(r->left(), r->right(), sx, Wi);
  const auto [py0, height] = span(r->top(), r->bottom(), sy, Hi);
  if (width < 2 || height < 2) return std::nullopt;
  std::vector<std::uint8_t> out(std::size_t(width) * height * 4);
  const std::uint8_t* src = frozen_bgra->data();
  for (std::uint32_t row = 0; row < height; ++row)
    std::copy_n(src + (std::size_t(py0 + row) * frozen_width + px0) * 4, std::size_t(width) * 4,
                out.data() + std::size_t(row) * width * 4);
  return state::FrozenImage{std::make_shared<const std::vector<std::uint8_t>>(std::move(out)), width, height};
}

std::optional<std::array<std::uint8_t, 3>> ShotAreaPickerView::color_under_point(gui::Size window_size,
                                                                                 gui::Point p) const {
  if (!frozen_bgra || !frozen_width || !frozen_height ||
      frozen_bgra->size() < std::size_t(frozen_width) * frozen_height * 4)
    return std::nullopt;
  const double sx = std::max(frozen_width / std::max(double(window_size.width), 1.0), 1.0);
  const double sy = std::max(frozen_height / std::max(double(window_size.height), 1.0), 1.0);
  const auto x = std::size_t(std::clamp(std::floor(p.x * sx), 0.0, double(frozen_width - 1)));
  const auto y = std::size_t(std::clamp(std::floor(p.y * sy), 0.0, double(frozen_height - 1)));
  const std::uint8_t* px = frozen_bgra->data() + (y * frozen_width + x) * 4;
  return std::array<std::uint8_t, 3>{px[2], px[1], px[0]};
}

void ShotAreaPickerView::remember_selection_area(gui::Size window_size, gui::Context<ShotAreaPickerView>& cx) {
  const auto rect = selection_rect_px(window_size);
  if (!rect) return;
  (void)app_state.update(cx, [&](state::AppState& st, gui::Context<state::AppState>& scx) {
    st.settings.screenshot.last_area = *rect;
    st.persist_settings(scx);
  });
}

void ShotAreaPickerView::confirm_selection(gui::Window& window, gui::Context<ShotAreaPickerView>& cx) {
  dragging = moving = edge_dragging = false;
  aspect_lock.reset();
  if (region) {
    selection_ready = true;
    drag_target = 3;
    region->box_moving = false;
    cx.notify();
    return;
  }
  dwell.reset();
  selection_ready = false;
  active_edge = SelectionEdge::None;
  const gui::Size size = window.viewport_size();
  const auto rect = selection_rect_px(size);
  if (!rect || rect->width < kMinConfirm || rect->height < kMinConfirm) {
    anchor.reset();
    current.reset();
    placed = false;
    fixed_editor.reset();
    cx.notify();
    return;
  }
  std::optional<state::FrozenImage> crop;
  if (purpose != PickerPurpose::Scrolling) crop = crop_selection_bgra(size);
  remember_selection_area(size, cx);
  if (purpose == PickerPurpose::Scrolling) {
    scroll_locked = true;
    cx.notify();
  } else {
    anchor.reset();
    current.reset();
    refresh_window_frame(window);
    cx.notify();
  }
  // The run of the purpose (the scrolling capture bar for a scrolling area)
  // starts once this update is over; for the others the pickers close first.
  const capture::AreaSource area{rect->x, rect->y, rect->width, rect->height};
  cx.defer([s = app_state, mode = purpose, area, crop = std::move(crop)](gui::App& a) mutable {
    windows::ops(a).run_shot_pick(s, mode, area, std::move(crop), a);
  });
}

void ShotAreaPickerView::remap_selection_to_window(gui::Window& window, bool to_window) {
  if (!anchor && !current) return;
  const gui::Size view = window.viewport_size();
  const gui::Size d{std::max(view.width, 1.0f), std::max(view.height, 1.0f)};
  const gui::Size s = display_points(view);
  // The overlay covers its display: the window's origin is the display's.
  const gui::Point w = display_origin;
  auto map = [&](gui::Point p) {
    gui::Point q = to_window ? gui::Point{s.width * p.x / d.width + display_origin.x - w.x,
                                          s.height * p.y / d.height + display_origin.y - w.y}
                             : gui::Point{d.width * (w.x + p.x - display_origin.x) / std::max(s.width, 1.0f),
                                          d.height * (w.y + p.y - display_origin.y) / std::max(s.height, 1.0f)};
    return gui::Point{std::clamp(q.x, 0.0f, view.width), std::clamp(q.y, 0.0f, view.height)};
  };
  if (anchor) anchor = map(*anchor);
  if (current) current = map(*current);
}

void ShotAreaPickerView::apply_fixed_size_preset(const settings::FixedSizePreset& preset, gui::Window& window,
                                                 gui::Context<ShotAreaPickerView>& cx) {
  const gui::Size size = window.viewport_size();
  std::optional<settings::CaptureArea> s = selection_rect_px(size);
  if (!s) {
    if (const state::AppState* st = app_state.read(cx))
      s = state::area_on_a_display(st->settings.screenshot.last_area, gui::displays());
  }
  if (!s) {
    selection_ready = placed = moving = true;
    move_origin = pointer;
    dwell.reset();
    cx.notify();
    return;
  }
  const std::uint32_t w = std::max(preset.width, 1u), h = std::max(preset.height, 1u);
  // Without a position of its own the preset is centred on the selection (halves down).
  const std::int32_t x = preset.x ? *preset.x : s->x + std::int32_t(std::floor((double(s->width) - w) / 2));
  const std::int32_t y = preset.y ? *preset.y : s->y + std::int32_t(std::floor((double(s->height) - h) / 2));
  set_selection_px(size, x, y, w, h);
  // A preset's delay waits for the timed area shot of the fixed-size editor;
  // until then it is applied at once.
  remember_selection_area(size, cx);
  cx.notify();
}

void ShotAreaPickerView::apply_default_fixed_preset(gui::Window& window, gui::Context<ShotAreaPickerView>& cx) {
  std::optional<settings::FixedSizePreset> preset;
  if (const state::AppState* st = app_state.read(cx)) {
    const auto& shot = st->settings.screenshot;
    if (shot.default_fixed_size_preset_id)
      for (const auto& p : shot.fixed_size_presets)
        if (p.id == *shot.default_fixed_size_preset_id) preset = p;
  }
  if (preset) return apply_fixed_size_preset(*preset, window, cx);
  selection_ready = placed = moving = true;
  move_origin = pointer;
  cx.notify();
}

const std::vector<gui::Bounds>& ShotAreaPickerView::desktop_windows(gui::Size window_size, gui::App& app) {
  if (window_rects) return *window_rects;
  window_rects.emplace();
  const gui::Size s = display_points(window_size);
  const float rx = std::max(window_size.width, 1.0f) / std::max(s.width, 1.0f);
  const float ry = std::max(window_size.height, 1.0f) / std::max(s.height, 1.0f);
  const gui::Bounds view{{0, 0}, window_size};
  for (const auto& w : pickers::picker_system(app).capturable_windows()) {
    const gui::Bounds local{{float(w.x - display_origin.x) * rx, float(w.y - display_origin.y) * ry},
                            {float(w.width) * rx, float(w.height) * ry}};
    const gui::Bounds on_display = local.intersect(view);
    if (on_display.size.width >= 1 && on_display.size.height >= 1) window_rects->push_back(on_display);
  }
  return *window_rects;
}

}  // namespace pivra::shot_picker
