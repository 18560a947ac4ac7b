#include "ui/pickers/area_picker_view.h"

#include <algorithm>
#include <cmath>

#include "gui/placement.h"
#include "i18n/manager.h"
#include "ui/pickers/picker_system.h"

namespace pivra::pickers {

namespace {

std::uint32_t round_length(float v) { return std::uint32_t(std::lround(std::max(v, 0.0f))); }
std::int64_t round_position(double v) { return std::max<std::int64_t>(std::llround(v), 0); }

// The window's content origin in global points: the window's frame less
// what a title bar takes above the content.
gui::Point content_origin(gui::Window& window) {
  const gui::Bounds b = window.native_bounds();
  const float title_bar = std::max(b.size.height - window.viewport_size().height, 0.0f);
  return {b.origin.x, b.origin.y + title_bar};
}

}  // namespace

AreaSelection area_selection(gui::Point anchor, gui::Point current, gui::Point window_origin) {
  AreaSelection s;
  s.left = std::uint32_t(round_position(std::min(anchor.x, current.x)));
  s.top = std::uint32_t(round_position(std::min(anchor.y, current.y)));
  s.width = round_length(std::fabs(anchor.x - current.x));
  s.height = round_length(std::fabs(anchor.y - current.y));
  s.screen = {std::int32_t(std::lround(window_origin.x)) + std::int32_t(s.left),
              std::int32_t(std::lround(window_origin.y)) + std::int32_t(s.top), s.width, s.height};
  s.valid = s.width >= kAreaMinWidth && s.height >= kAreaMinHeight;
  return s;
}

float action_row_top(const AreaSelection& s, gui::Bounds room) {
  const float bottom = float(s.top) + float(s.height);
  if (bottom + 12 + 44 > room.bottom() - 8) return std::max(float(s.top) - 52, room.top() + 8);
  return bottom + 12;
}

std::optional<gui::Bounds> desktop_box(const std::vector<gui::DisplayInfo>& displays) {
  if (displays.empty()) return std::nullopt;
  float left = displays.front().bounds.left(), top = displays.front().bounds.top();
  float right = displays.front().bounds.right(), bottom = displays.front().bounds.bottom();
  for (const auto& d : displays) {
    left = std::min(left, d.bounds.left()), top = std::min(top, d.bounds.top());
    right = std::max(right, d.bounds.right()), bottom = std::max(bottom, d.bounds.bottom());
  }
  return gui::Bounds{{left, top}, {right - left, bottom - top}};
}

gui::WindowOptions AreaPickerView::window_options(gui::App& app) {
  gui::WindowOptions o = overlay_window_options(kOverlayTitle, true);
  o.size = {1280, 720};
  o.centered = true;
  const auto displays = picker_system(app).ui_displays();
  const auto primary = gui::display_at(std::nullopt, displays);
  if (const auto box = desktop_box(displays); box && primary) {
    o.display = primary->index;
    o.centered = false;
    o.origin = box->origin - primary->bounds.origin;
    o.size = box->size;
  }
  o.min_size = o.size;
  return o;
}

void AreaPickerView::confirm(gui::Window& window, gui::Context<AreaPickerView>& cx) {
  std::optional<AreaSelection> s;
  if (anchor && current) s = area_selection(*anchor, *current, content_origin(window));
  if (!s || !s->valid) {
    (void)app.update(cx, [](state::AppState& st, gui::Context<state::AppState>&) {
      st.notice = manager::t_with_width_height("error-area-min", kAreaMinWidth, kAreaMinHeight);
    });
    cx.notify();
    return;
  }
  store_choice(app, cx, [&](state::AppState& st) {
    st.settings.last_area = s->screen;
    st.settings.last_source = settings::CaptureSourceKind::area;
    st.window_slots.area_picker_window.reset();
  });
  hand_over_to_recording(app, window.id(), cx);
}

gui::Element AreaPickerView::render(gui::Window& window, gui::Context<AreaPickerView>& cx) {
  const ThemePalette& p = begin_picker_render(window, focus_handle, activated, app, cx);
  const auto redraw = redraw_view(cx);
  const auto confirm_now = view_operation(cx, &AreaPickerView::confirm);

  auto root = gui::div()
                  .id(kRoot)
                  .size_full()
                  .relative()
                  .cursor(gui::CursorStyle::Crosshair)
                  .track_focus(focus_handle)
                  .capture_key_down(picker_keys(false, confirm_now, redraw))
                  .capture_any_mouse_down(picker_right_press(redraw))
                  .on_mouse_down(gui::MouseButton::Left,
                                 cx.listener<gui::MouseDownEvent>(
                                     [](AreaPickerView& v, const gui::MouseDownEvent& e, gui::Window& w,
                                        gui::Context<AreaPickerView>& c) {
                                       if (pressed_on(w, e.position, kStart)) return;
                                       v.anchor = v.current = e.position;
                                       v.dragging = true;
                                       c.notify();
                                     }))
                  .on_mouse_move(cx.listener<gui::MouseMoveEvent>(
                      [](AreaPickerView& v, const gui::MouseMoveEvent& e, gui::Window&, gui::Context<AreaPickerView>& c) {
                        if (!v.dragging) return;
                        v.current = e.position;
                        c.notify();
                      }))
                  .on_mouse_up(gui::MouseButton::Left,
                               cx.listener<gui::MouseUpEvent>(
                                   [](AreaPickerView& v, const gui::MouseUpEvent& e, gui::Window&,
                                      gui::Context<AreaPickerView>& c) {
                                     // Only the release that ends a drag sets the corner: the one
                                     // of a click on Start would move it to the button.
                                     if (!v.dragging) return;
                                     v.current = e.position;
                                     v.dragging = false;
                                     c.notify();
                                   }));

  const gui::Rgba dim{0, 0, 0, 0.4f};
  if (backdrops.empty()) {
    dimmed_desktop(root, {}, dim);
  } else {
    // Each display's still where the display lies, under one dimming.
    auto stills = gui::div().id(kBackdrop).absolute().inset(0);
    for (const PlacedBackdrop& b : backdrops)
      stills.child(gui::img(b.still).absolute().left(b.at.left()).top(b.at.top()).w(b.at.size.width).h(b.at.size.height));
    root.child(std::move(stills)).child(gui::div().absolute().inset(0).bg(dim));
  }
  // The hint and the Start row keep to the work area of a display: the
  // hint to the one the user works on, the row to the rectangle's.
  const gui::Point origin = content_origin(window);
  const auto displays = picker_system(cx.app()).ui_displays();
  const auto local_room = [&](const std::optional<gui::DisplayInfo>& d) {
    const gui::Bounds room = d ? gui::work_area(*d) : gui::Bounds{origin, window.viewport_size()};
    return gui::Bounds{room.origin - origin, room.size};
  };
  const gui::Bounds hint_room = local_room(gui::working_display(displays));
  root.child(hint_bar(kHint, manager::t("record-area-hint"), p).left(hint_room.left() + 24).top(hint_room.top() + 24));

  if (anchor && current) {
    const AreaSelection s = area_selection(*anchor, *current, content_origin(window));
    root.child(gui::div()
                   .id(kRect)
                   .absolute()
                   .left(float(s.left))
                   .top(float(s.top))
                   .w(float(s.width))
                   .h(float(s.height))
                   .border(2)
                   .border_color(s.valid ? p.accent() : p.warning())
                   .bg(gui::hsla(0.6168699f, 1.0f, 0.6784314f, 0.1333f))
                   .flex_col()
                   .items_center()
                   .justify_center()
                   .gap(2)
                   .child(gui::text(size_text(s.width, s.height))
                              .id(kSize)
                              .whitespace_nowrap()  // a rectangle narrower than its label
                              .font_family(kMonoFamily)
                              .text_size(13)
                              .font_weight(600)
                              .text_color(s.valid ? p.text() : p.warning()))
                   .child(gui::text(manager::t_with_i32_pair("record-area-pos", "x", s.screen.x, "y", s.screen.y))
                              .id(kPosition)
                              .whitespace_nowrap()
                              .font_family(kMonoFamily)
                              .text_size(11)
                              .text_color(p.text_muted())));
    if (s.valid && !dragging) {
      root.child(gui::div()
                     .absolute()
                     .left(float(s.left))
                     .w(float(s.width))
                     .top(action_row_top(
                         s, local_room(gui::display_of({{float(s.screen.x), float(s.screen.y)},
                                                        {float(s.width), float(s.height)}},
                                                       displays))))
                     .flex_row()
                     .justify_center()
                     .child(start_button(kStart, p, confirm_now)));
    }
  }
  return root;
}

}  // namespace pivra::pickers
