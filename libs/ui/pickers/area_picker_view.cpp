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

}  // namespace

AreaSelection area_selection(gui::Point anchor, gui::Point current, gui::Point display_origin) {
  AreaSelection s;
  s.left = std::uint32_t(round_position(std::min(anchor.x, current.x)));
  s.top = std::uint32_t(round_position(std::min(anchor.y, current.y)));
  s.width = round_length(std::fabs(anchor.x - current.x));
  s.height = round_length(std::fabs(anchor.y - current.y));
  s.screen = {std::int32_t(std::lround(display_origin.x)) + std::int32_t(s.left),
              std::int32_t(std::lround(display_origin.y)) + std::int32_t(s.top), s.width, s.height};
  s.valid = s.width >= kAreaMinWidth && s.height >= kAreaMinHeight;
  return s;
}

float action_row_top(const AreaSelection& s, gui::Bounds room) {
  const float bottom = float(s.top) + float(s.height);
  if (bottom + 12 + 44 > room.bottom() - 8) return std::max(float(s.top) - 52, room.top() + 8);
  return bottom + 12;
}

void AreaPickerView::confirm(gui::Window& window, gui::Context<AreaPickerView>& cx) {
  std::optional<AreaSelection> s;
  if (anchor && current) s = area_selection(*anchor, *current, display_origin);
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
  });
  hand_over_to_recording(app, window.id(), cx);
}

void AreaPickerView::begin_drag(gui::Point at, gui::Window& window, gui::Context<AreaPickerView>& cx) {
  anchor = current = at;
  dragging = true;
  cx.notify();
  for (const auto& other : gui::windows_of<AreaPickerView>(cx.app())) {
    if (other.id() == window.id()) continue;
    (void)other.update(cx.app(), [](AreaPickerView& v, gui::Window&, gui::Context<AreaPickerView>& c) {
      if (!v.anchor) return;
      v.anchor.reset();
      v.current.reset();
      v.dragging = false;
      c.notify();
    });
  }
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
                                       v.begin_drag(e.position, w, c);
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

  dimmed_desktop(root, backdrop, gui::Rgba{0, 0, 0, 0.4f});
  // The hint and the Start row keep to the work area of this overlay's display.
  const auto displays = picker_system(cx.app()).ui_displays();
  const auto own = gui::display_of({display_origin, window.viewport_size()}, displays);
  const gui::Bounds work = own ? gui::work_area(*own) : gui::Bounds{display_origin, window.viewport_size()};
  const gui::Bounds room{work.origin - display_origin, work.size};
  root.child(hint_bar(kHint, manager::t("record-area-hint"), p).left(room.left() + 24).top(room.top() + 24));

  if (anchor && current) {
    const AreaSelection s = area_selection(*anchor, *current, display_origin);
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
                     .top(action_row_top(s, room))
                     .flex_row()
                     .justify_center()
                     .child(start_button(kStart, p, confirm_now)));
    }
  }
  return root;
}

}  // namespace pivra::pickers
