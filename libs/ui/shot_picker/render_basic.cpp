// The picker as it stands until its full overlay comes: the frozen screen,
// dimmed outside the selection, the selection's frame with its size, and a
// hint for the purpose while nothing is selected.

#include <cmath>

#include "i18n/manager.h"
#include "ui/pickers/picker_common.h"
#include "ui/shot_picker/shot_area_picker_view.h"

namespace pivra::shot_picker {

namespace {


const char* hint_id(PickerPurpose purpose) {
  switch (purpose) {
    case PickerPurpose::Ocr:
    case PickerPurpose::TextToClipboard: return "shot-picker-ocr-hint";
    case PickerPurpose::Barcodes: return "shot-picker-qr-hint";
    case PickerPurpose::Scrolling: return "shot-picker-scroll-hint";
    case PickerPurpose::AnnotateAppend: return "shot-picker-append-banner";
    default: return "shot-picker-hint";
  }
}

gui::Element dim_rect(float x, float y, float w, float h) {
  return gui::div().absolute().left(x).top(y).w(std::max(w, 0.0f)).h(std::max(h, 0.0f)).bg(gui::Rgba{0, 0, 0, kPickerDim});
}

}  // namespace

gui::Element ShotAreaPickerView::render(gui::Window& window, gui::Context<ShotAreaPickerView>& cx) {
  const pickers::ThemePalette& p = pickers::begin_picker_render(window, focus, activated, app_state, cx);
  const gui::Size size = window.viewport_size();
  if (display_size.width <= 0) display_size = size;

  // The opener's initial selection, taken on the first frame when its centre lies on this display.
  if (pending_area.kind != 2) {
    const PendingArea a = pending_area;
    pending_area.kind = 2;
    const float cx0 = float(a.x) + float(a.width) / 2 - display_origin.x;
    const float cy0 = float(a.y) + float(a.height) / 2 - display_origin.y;
    if (cx0 >= 0 && cy0 >= 0 && cx0 < display_size.width && cy0 < display_size.height) {
      const float rx = size.width / std::max(display_size.width, 1.0f), ry = size.height / std::max(display_size.height, 1.0f);
      anchor = gui::Point{(float(a.x) - display_origin.x) * rx, (float(a.y) - display_origin.y) * ry};
      current = gui::Point{anchor->x + float(a.width) * rx, anchor->y + float(a.height) * ry};
      selection_ready = true;
      placed = a.placed;
      if (a.kind == 1) {
        purpose = PickerPurpose::Scrolling;
        scroll_locked = true;
        dragging = false;
      }
    }
  }

  auto root =
      gui::div()
          .id("shot-picker")
          .size_full()
          .relative()
          .cursor(gui::CursorStyle::Crosshair)
          .track_focus(focus)
          .capture_key_down(cx.listener<gui::KeyDownEvent>([](ShotAreaPickerView& v, const gui::KeyDownEvent& e,
                                                              gui::Window& w, gui::Context<ShotAreaPickerView>& c) {
            if (e.key == "enter" || e.key == "return") {
              w.stop_propagation();
              v.confirm_selection(w, c);
            } else if (e.key == "escape") {
              w.stop_propagation();
              if (v.active_edge != SelectionEdge::None) v.active_edge = SelectionEdge::None;
              else if (v.dwell) v.dwell.reset();
              else if (!v.on_escape(w, c)) pickers::request_picker_cancel();
              c.notify();
            }
          }))
          .capture_any_mouse_down(pickers::picker_right_press(pickers::redraw_view(cx)))
          .on_mouse_down(gui::MouseButton::Left,
                         cx.listener<gui::MouseDownEvent>([](ShotAreaPickerView& v, const gui::MouseDownEvent& e,
                                                             gui::Window&, gui::Context<ShotAreaPickerView>& c) {
                           if (v.scroll_locked || v.capturing || v.hidden) return;
                           v.anchor = v.current = v.pointer = e.position;
                           v.dragging = true;
                           v.moving = v.selection_ready = v.placed = false;
                           v.move_origin.reset();
                           v.aspect_lock.reset();
                           v.active_edge = SelectionEdge::None;
                           v.rest = {e.position, std::chrono::steady_clock::now(), true};
                           c.notify();
                         }))
          .on_mouse_move(cx.listener<gui::MouseMoveEvent>([](ShotAreaPickerView& v, const gui::MouseMoveEvent& e,
                                                             gui::Window&, gui::Context<ShotAreaPickerView>& c) {
            v.pointer = e.position;
            if (!v.dragging) return;
            v.current = e.position;
            c.notify();
          }))
          .on_mouse_up(gui::MouseButton::Left,
                       cx.listener<gui::MouseUpEvent>([](ShotAreaPickerView& v, const gui::MouseUpEvent& e,
                                                         gui::Window&, gui::Context<ShotAreaPickerView>& c) {
                         if (!v.dragging) return;
                         v.current = e.position;
                         v.dragging = false;
                         v.selection_ready = true;
                         c.notify();
                       }));

  // The frozen screen comes dimmed already; without it the live screen
  // shows through the transparent window under dim rectangles.
  const bool frozen_shown = frozen && frozen_image && !capturing;
  if (frozen_shown) root.child(x11_win::frozen_backdrop(*frozen, kPickerDim).id("shot-picker-dim"));

  const bool has_selection = anchor && current && (std::fabs(anchor->x - current->x) >= 1 || std::fabs(anchor->y - current->y) >= 1);
  if (!has_selection) {
    if (!capturing && !frozen_shown) root.child(dim_rect(0, 0, size.width, size.height).id("shot-picker-dim"));
    if (!hidden && !capturing)
      root.child(gui::div()
                     .absolute()
                     .top(24)
                     .left(0)
                     .w_full()
                     .flex_row()
                     .justify_center()
                     .child(gui::div()
                                .id("shot-picker-hint")
                                .py(8)
                                .px(14)
                                .rounded(8)
                                .bg(p.panel())
                                .child(gui::text(manager::t(hint_id(purpose))).text_size(12).text_color(p.text()))));
    return root;
  }

  const float l = std::min(anchor->x, current->x), t = std::min(anchor->y, current->y);
  const float w = std::fabs(anchor->x - current->x), h = std::fabs(anchor->y - current->y);
  if (frozen_shown) {
    // The selection shows the frozen screen as it is.
    root.child(x11_win::frozen_window(*frozen, {{l, t}, {w, h}}, size));
  } else if (!capturing) {
    root.child(dim_rect(0, 0, size.width, t).id("shot-picker-dim"));
    root.child(dim_rect(0, t + h, size.width, size.height - t - h));
    root.child(dim_rect(0, t, l, h));
    root.child(dim_rect(l + w, t, size.width - l - w, h));
  }
  root.child(gui::div()
                 .id("shot-picker-selection")
                 .absolute()
                 .left(l - 1)
                 .top(t - 1)
                 .w(w + 2)
                 .h(h + 2)
                 .border(1)
                 .border_color(p.accent()));
  if (const auto rect = selection_rect_px(size); rect && !capturing) {
    const float label_top = t >= 30 ? t - 28 : t + 6;
    root.child(gui::div()
                   .id("shot-picker-size")
                   .absolute()
                   .left(l)
                   .top(label_top)
                   .h(22)
                   .px(8)
                   .rounded(6)
                   .flex()
                   .items_center()
                   .bg(gui::Rgba{0, 0, 0, 0.72f})
                   .child(gui::text(pickers::size_text(rect->width, rect->height))
                              .font_family(pickers::kMonoFamily)
                              .text_size(12)
                              .font_weight(600)
                              .text_color(gui::white())));
  }
  return root;
}

}  // namespace pivra::shot_picker
