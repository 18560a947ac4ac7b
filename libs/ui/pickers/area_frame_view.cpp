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

gui::Bounds guide_frame(settings::CaptureArea rect, bool display_relative, bool corner_marks, gui::Point primary_origin) {
  const float m = corner_marks ? 0 : kGuideMargin;
  gui::Point origin{float(rect.x) - m, float(rect.y) - m};
  if (display_relative) origin = origin + primary_origin;
  return {origin, {float(rect.width) + 2 * m, float(rect.height) + 2 * m}};
}

bool guide_wanted(const state::AppState& st) {
  using settings::CaptureSourceKind;
  if (st.window_slots.area_picker_window) return false;
  // Where the capture cannot leave our windows out (nor the compositor let
  // us place one around an area), a guide would be in every frame.
  if (!state::own_windows_left_out(st)) return false;
  if (st.phase < state::RecordingPhase::Countdown || st.phase > state::RecordingPhase::Paused) return false;
  const auto& s = st.settings;
  return s.last_source == CaptureSourceKind::display ||
         (s.last_source == CaptureSourceKind::area && s.last_area.has_value());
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

std::vector<gui::Bounds> guide_shape(gui::Size size, bool corner_marks, float border, float badge_width) {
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
  out.push_back({{0, 0}, {w, border}});
  out.push_back({{0, h - border}, {w, border}});
  out.push_back({{0, border}, {border, h - 2 * border}});
  out.push_back({{w - border, border}, {border, h - 2 * border}});
  out.push_back({{kBadgeLeft, kBadgeTop}, {badge_width, kBadgeHeight}});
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
                             gui::Context<AreaFrameView>& cx)
    : app(std::move(app)), width(width), height(height), corner_marks(corner_marks) {
  watch_ = cx.observe(this->app, [](AreaFrameView&, gui::Entity<state::AppState>, gui::Context<AreaFrameView>& c) {
    c.notify();
  });
}

AreaFrameView::AreaFrameView(StateHandle app, std::uint32_t width, std::uint32_t height)
    : app(std::move(app)), width(width), height(height), timed_target(true) {}

gui::WindowOptions AreaFrameView::window_options(gui::App& app, settings::CaptureArea rect, bool display_relative,
                                                 bool corner_marks) {
  // The framework places a window relative to its display's top-left: the
  // primary display, whose origin is taken off the global frame again.
  gui::Point primary{0, 0};
  std::optional<std::size_t> display;
  for (const auto& d : picker_system(app).ui_displays()) {
    if (!d.primary) continue;
    primary = d.bounds.origin;
    display = d.index;
  }
  const gui::Bounds frame = guide_frame(rect, display_relative, corner_marks, primary);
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
  const std::string badge = size_text(width, height);
  if (!timed_target || !x11_win::compositor_running()) {
    x11_win::cut_window_to(window, guide_shape(window.native_bounds().size, corner_marks,
                                               timed_target ? kTimedBorder : kGuideBorder, badge_width(badge)));
  }

  auto root = gui::div().id(kRoot).size_full().relative();
  if (corner_marks) {
    root.child(corner_mark(frame, true, true))
        .child(corner_mark(frame, true, false))
        .child(corner_mark(frame, false, true))
        .child(corner_mark(frame, false, false));
    return root;
  }
  root.border(timed_target ? kTimedBorder : kGuideBorder).border_color(frame).rounded(2);
  if (timed_target) root.bg(gui::hsla(0.6168699f, 1.0f, 0.6784314f, 0.2f));
  root.child(gui::div()
                 .id(kBadge)
                 .absolute()
                 .top(kBadgeTop)
                 .left(kBadgeLeft)
                 .h(kBadgeHeight)
                 .px(kBadgePadding)
                 .rounded(4)
                 .bg(p.panel())
                 .flex_row()
                 .items_center()
                 .child(gui::text(badge).id(kBadgeText).font_family(kMonoFamily).text_size(10).text_color(badge_text)));
  return root;
}

}  // namespace pivra::pickers
