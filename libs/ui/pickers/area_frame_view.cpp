#include "ui/pickers/area_frame_view.h"

#include <QWidget>

#include "ui/pickers/picker_system.h"
#include "ui/state/capture_consent.h"
#include "ui/x11_win/capture_exclusion.h"
#include "ui/x11_win/frozen_desktop.h"
#include "ui/x11_win/native.h"
#include "ui/x11_win/window_mask.h"

namespace pivra::pickers {

namespace {

constexpr float kGuideMargin = 4;
constexpr float kGuideBorder = 2;
constexpr float kTimedBorder = 3;
// A corner mark's bars: this long, this thick, this far in from the edges.
constexpr float kMarkLength = 36, kMarkThickness = 3, kMarkInset = 2;
// The size badge: its place and height, and a width that holds its text.
constexpr float kBadgeLeft = 6, kBadgeTop = 4, kBadgeHeight = 18, kBadgePadding = 6;
float badge_width(const std::string& text) { return 2 * kBadgePadding + 7 * float(text.size()); }

template <class F>
void for_each_guide_window(gui::App& app, F fn) {
  if (!x11_win::on_main_thread()) return;
  for (gui::Window* w : app.windows())
    if (x11_win::window_name(*w) == kGuideTitle) fn(*w);
}

}  // namespace

gui::Bounds guide_frame(settings::CaptureArea rect, bool display_relative, bool corner_marks, gui::Point primary_origin,
                        BadgeSide badge) {
  const float m = corner_marks ? 0 : kGuideMargin;
  gui::Point origin{float(rect.x) - m, float(rect.y) - m};
  if (display_relative) origin = origin + primary_origin;
  gui::Size size{float(rect.width) + 2 * m, float(rect.height) + 2 * m};
  if (corner_marks) return {origin, size};
  switch (badge) {
    case BadgeSide::above:
      origin.y -= kBadgeRoom;
      size.height += kBadgeRoom;
      break;
    case BadgeSide::below:
      size.height += kBadgeRoom;
      break;
    case BadgeSide::inside:
    case BadgeSide::none:
      break;
  }
  return {origin, size};
}

BadgeSide badge_side(settings::CaptureArea rect, const std::vector<gui::DisplayInfo>& displays) {
  const float x = float(rect.x), y = float(rect.y);
  for (const gui::DisplayInfo& d : displays) {
    const gui::Bounds& b = d.bounds;
    if (x < b.origin.x || y < b.origin.y || x >= b.origin.x + b.size.width || y >= b.origin.y + b.size.height)
      continue;
    if (y - kGuideMargin - kBadgeRoom >= b.origin.y) return BadgeSide::above;
    if (y + float(rect.height) + kGuideMargin + kBadgeRoom <= b.origin.y + b.size.height) return BadgeSide::below;
    return BadgeSide::none;
  }
  return BadgeSide::above;
}

GuideLayout guide_layout(gui::Size size, BadgeSide side, float badge_width) {
  const float w = size.width, h = size.height;
  switch (side) {
    case BadgeSide::inside:
      return {{{0, 0}, size}, gui::Bounds{{kBadgeLeft, kBadgeTop}, {badge_width, kBadgeHeight}}};
    case BadgeSide::above:
      return {{{0, kBadgeRoom}, {w, h - kBadgeRoom}},
              gui::Bounds{{kBadgeLeft, kBadgeRoom - kBadgeTop - kBadgeHeight}, {badge_width, kBadgeHeight}}};
    case BadgeSide::below:
      return {{{0, 0}, {w, h - kBadgeRoom}},
              gui::Bounds{{kBadgeLeft, h - kBadgeRoom + kBadgeTop}, {badge_width, kBadgeHeight}}};
    case BadgeSide::none:
      return {{{0, 0}, size}, std::nullopt};
  }
  return {{{0, 0}, size}, std::nullopt};
}

bool guide_wanted(const state::AppState& st) {
  using settings::CaptureSourceKind;
  if (!st.window_slots.area_picker_windows.empty()) return false;
  // Where the capture cannot leave our windows out (nor the compositor let
  // us place one around an area), a guide would be in every frame.
  if (!state::own_windows_left_out(st)) return false;
  if (st.phase < state::RecordingPhase::Countdown || st.phase > state::RecordingPhase::Paused) return false;
  const auto& s = st.settings;
  // A display's corner marks lie on what it records: they show while the
  // countdown runs and go as the take starts.
  if (s.last_source == CaptureSourceKind::display) return st.phase == state::RecordingPhase::Countdown;
  return s.last_source == CaptureSourceKind::area && s.last_area.has_value();
}

void hide_guide_windows(gui::App& app) {
  for_each_guide_window(app, [](gui::Window& w) {
    w.hide_native();
    x11_win::set_input_transparent(x11_win::native_window(w));
  });
}

void show_guide_window(gui::Window& window) {
  x11_win::set_window_flags(window.qt_widget(),
                            Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                Qt::WindowDoesNotAcceptFocus);
  window.show();
}

std::vector<gui::Bounds> guide_shape(gui::Size size, bool corner_marks, float border, float badge_width,
                                     BadgeSide side) {
  const float w = size.width, h = size.height;
  std::vector<gui::Bounds> out;
  if (corner_marks) {
    for (bool top : {true, false}) {
      for (bool left : {true, false}) {
        for (gui::Size bar : {gui::Size{kMarkLength, kMarkThickness}, gui::Size{kMarkThickness, kMarkLength}}) {
          const float x = left ? kMarkInset : w - kMarkInset - bar.width;
          const float y = top ? kMarkInset : h - kMarkInset - bar.height;
          out.push_back({{x, y}, bar});
        }
      }
    }
    return out;
  }
  const GuideLayout layout = guide_layout(size, side, badge_width);
  const gui::Point o = layout.ring.origin;
  const float rw = layout.ring.size.width, rh = layout.ring.size.height;
  out.push_back({o, {rw, border}});
  out.push_back({{o.x, o.y + rh - border}, {rw, border}});
  out.push_back({{o.x, o.y + border}, {border, rh - 2 * border}});
  out.push_back({{o.x + rw - border, o.y + border}, {border, rh - 2 * border}});
  if (layout.badge) out.push_back(*layout.badge);
  return out;
}

gui::Element corner_mark(gui::Rgba color, bool top, bool left) {
  auto bar = [&](float w, float h) {
    auto e = gui::div().absolute().w(w).h(h).bg(color);
    if (top) e.top(kMarkInset);
    else e.bottom(kMarkInset);
    if (left) e.left(kMarkInset);
    else e.right(kMarkInset);
    return e;
  };
  return gui::div().absolute().size_full().child(bar(kMarkLength, kMarkThickness)).child(bar(kMarkThickness, kMarkLength));
}

AreaFrameView::AreaFrameView(StateHandle app, bool corner_marks, std::uint32_t width, std::uint32_t height,
                             gui::Context<AreaFrameView>& cx, BadgeSide badge)
    : app(std::move(app)), width(width), height(height), corner_marks(corner_marks), badge(badge) {
  watch_ = cx.observe(this->app, [](AreaFrameView&, gui::Entity<state::AppState>, gui::Context<AreaFrameView>& c) {
    c.notify();
  });
}

AreaFrameView::AreaFrameView(StateHandle app, std::uint32_t width, std::uint32_t height)
    : app(std::move(app)), width(width), height(height), timed_target(true) {}

gui::WindowOptions AreaFrameView::window_options(gui::App& app, settings::CaptureArea rect, bool display_relative,
                                                 bool corner_marks, BadgeSide badge) {
  // The framework places a window relative to its display's top-left: the
  // primary display, whose origin is taken off the global frame again.
  gui::Point primary{0, 0};
  std::optional<std::size_t> display;
  for (const auto& d : picker_system(app).ui_displays()) {
    if (!d.primary) continue;
    primary = d.bounds.origin;
    display = d.index;
  }
  const gui::Bounds frame = guide_frame(rect, display_relative, corner_marks, primary, badge);
  gui::WindowOptions o = overlay_window_options(kGuideTitle, false);
  o.show = false;
  o.display = display;
  o.origin = frame.origin - primary;
  o.size = frame.size;
  o.min_size = gui::Size{8, 8};
  return o;
}

gui::Element AreaFrameView::render(gui::Window& window, gui::Context<AreaFrameView>& cx) {
  const state::AppState* st = app.read(cx);
  if (!timed_target && (!st || !guide_wanted(*st))) {
    if (!hidden) {
      hidden = true;
      hide_guide_windows(cx.app());
      cx.defer([id = window.id()](gui::App& a) {
        if (gui::Window* w = a.window(id.index, id.version)) a.close_window(*w);
      });
    }
    return gui::div().id(kOff);
  }
  for_each_guide_window(cx.app(), [](gui::Window& w) {
    x11_win::set_input_transparent(x11_win::native_window(w));
    x11_win::set_window_captured(w, false);
  });
  if (!timed_target) x11_win::exclude_windows_from_capture(cx.app());

  const ThemePalette& p = palette_of(app, cx);
  const gui::Rgba frame = timed_target ? p.accent() : p.record();
  const gui::Rgba badge_text = timed_target ? p.text_muted() : p.record();

  // A guide shows only its marks or its ring and badge; the timed target
  // keeps its tinted inside where a compositing manager blends it (without
  // one the inside would cover the area black, so it is cut to its ring too).
  const std::string badge_label = size_text(width, height);
  const float border = timed_target ? kTimedBorder : kGuideBorder;
  if (!timed_target || !x11_win::compositor_running()) {
    x11_win::cut_window_to(window,
                           guide_shape(window.native_bounds().size, corner_marks, border, badge_width(badge_label), badge));
  }

  auto root = gui::div().id(kRoot).size_full().relative();
  if (corner_marks) {
    root.child(corner_mark(frame, true, true))
        .child(corner_mark(frame, true, false))
        .child(corner_mark(frame, false, true))
        .child(corner_mark(frame, false, false));
    return root;
  }
  const GuideLayout layout = guide_layout(window.native_bounds().size, badge, badge_width(badge_label));
  auto ring = gui::div()
                  .absolute()
                  .left(layout.ring.origin.x)
                  .top(layout.ring.origin.y)
                  .w(layout.ring.size.width)
                  .h(layout.ring.size.height)
                  .border(border)
                  .border_color(frame)
                  .rounded(2);
  if (timed_target) ring.bg(gui::hsla(0.6168699f, 1.0f, 0.6784314f, 0.2f));
  root.child(std::move(ring));
  if (!layout.badge) return root;
  root.child(gui::div()
                 .id(kBadge)
                 .absolute()
                 .top(layout.badge->origin.y)
                 .left(layout.badge->origin.x)
                 .h(kBadgeHeight)
                 .px(kBadgePadding)
                 .rounded(4)
                 .bg(p.panel())
                 .flex_row()
                 .items_center()
                 .child(gui::text(badge_label).id(kBadgeText).font_family(kMonoFamily).text_size(10).text_color(badge_text)));
  return root;
}

}  // namespace pivra::pickers
