// The in-picker annotation inside the picker view: the base it draws on (the
// frozen pixels under the selection, cropped once per selection), its share
// of the pointer and the keys, what it draws over the selection, and the
// input method of the text layer typed in place.

#include <cmath>

#include "ui/pickers/palette.h"
#include "model/project/overlay_geometry.h"
#include "ui/pickers/picker_common.h"
#include "ui/shot_picker/annotate/panels.h"
#include "ui/shot_picker/palette.h"
#include "ui/shot_picker/shot_area_picker_view.h"

namespace pivra::shot_picker {

namespace {

namespace ann = shot_picker_annotate;

// The base for this selection: cropped again only when the selection's
// pixels changed.
void ensure_base(ShotAreaPickerView& v, gui::Size size) {
  const auto rect = v.selection_rect_px(size);
  if (!rect) return;
  const std::array<std::int64_t, 4> key{rect->x, rect->y, rect->width, rect->height};
  if (v.annotate.base && v.annotate.base_rect == key) return;
  auto crop = v.crop_selection_bgra(size);
  if (!crop || !crop->pixels || !crop->width || !crop->height) return;
  v.annotate.base = crop->pixels;
  v.annotate.base_width = crop->width;
  v.annotate.base_height = crop->height;
  v.annotate.base_rect = key;
  v.annotate.burned_generation = ~0ull;
  v.annotate.burn_cache = {};
  v.annotate.annotated_preview.reset();
}

// Handles on the selected arrow's ends; a thin frame around another selected layer.
void add_layer_handles(gui::Element& root, const ann::PickerAnnotateState& s, gui::Bounds sel,
                       std::pair<float, float> canvas, const PickerPalette& p) {
  if (!s.selected_layer || s.text_edit || *s.selected_layer >= s.doc.layers().size()) return;
  const shot_annotate::ShotLayer& l = s.doc.layers()[*s.selected_layer];
  if (l.mode == overlay::OverlayMode::arrow) {
    const auto& c = l.layer.view();
    for (const ann::Point& n : {c.from, c.to}) {
      const gui::Point q = ann::denormalise(n, sel);
      root.child(gui::div()
                     .id("shot-picker-arrow-end")
                     .absolute()
                     .left(q.x - 5)
                     .top(q.y - 5)
                     .w(10)
                     .h(10)
                     .rounded_full()
                     .bg(gui::white())
                     .border(2)
                     .border_color(p.accent()));
    }
    return;
  }
  const overlay::Rect b = overlay::layer_box_norm_canvas(l.layer, canvas.first, canvas.second);
  const gui::Point a = ann::denormalise({b.x, b.y}, sel), z = ann::denormalise({b.x + b.w, b.y + b.h}, sel);
  root.child(gui::div()
                 .id("shot-picker-layer-frame")
                 .absolute()
                 .left(a.x - 3)
                 .top(a.y - 3)
                 .w(z.x - a.x + 6)
                 .h(z.y - a.y + 6)
                 .border(1)
                 .border_color(p.accent()));
}

}  // namespace

std::pair<float, float> ShotAreaPickerView::canvas_size(gui::Size window_size) const {
  // A take's drawing is sized in the area's points, as its pointer, keys and
  // progress are, and drawn at its pixels: the same size at any scale.
  if (region && region->region.width && region->region.height)
    return {float(region->region.width), float(region->region.height)};
  if (const auto rect = selection_rect_px(window_size)) {
    if (annotate.base && annotate.base_rect == std::array<std::int64_t, 4>{rect->x, rect->y, rect->width, rect->height})
      return {float(annotate.base_width), float(annotate.base_height)};
    if (const auto crop = crop_selection_bgra(window_size); crop && crop->width && crop->height)
      return {float(crop->width), float(crop->height)};
  }
  if (const auto sel = selection_bounds()) return {std::max(sel->size.width, 1.0f), std::max(sel->size.height, 1.0f)};
  return {1, 1};
}

void ShotAreaPickerView::refresh_annotated_preview(gui::Size window_size) {
  // Nothing drawn: no base is cropped (a selection being dragged changes it every frame).
  if (annotate.doc.layers().empty() && !annotate.drag && !annotate.text_edit) {
    annotate.annotated_preview.reset();
    return;
  }
  if (!selection_bounds()) return;
  ensure_base(*this, window_size);
  ann::render_annotated_preview(annotate, canvas_size(window_size), !region);
}

void ShotAreaPickerView::commit_text_edit(gui::Window& window) {
  ann::commit_text_edit(annotate);
  refresh_annotated_preview(window.viewport_size());
}

bool ShotAreaPickerView::text_edit_key_down(const gui::KeyDownEvent& e, gui::Window& window,
                                            gui::Context<ShotAreaPickerView>& cx, bool in_event) {
  if (!annotate.text_edit) return false;
  const auto stop = [&] {
    if (in_event) window.stop_propagation();
  };
  // While the input method composes, its keys are its own; Backspace only
  // ends the composition (what it shows stays).
  if (annotate.text_edit->field.marked) {
    if (e.key == "backspace") {
      stop();
      annotate.text_edit->field.unmark();
      cx.notify();
    }
    return true;
  }
  const gui::Size size = window.viewport_size();
  if (e.key == "enter" || e.key == "return") {
    stop();
    commit_text_edit(window);
    cx.notify();
    return true;
  }
  if (e.key == "escape" || e.key == "esc") {
    stop();
    ann::cancel_step(annotate);
    refresh_annotated_preview(size);
    cx.notify();
    return true;
  }
  if (ann::text_edit_key(*annotate.text_edit, e)) {
    stop();
    ann::sync_text_layer(annotate, canvas_size(size));
    refresh_annotated_preview(size);
    cx.notify();
    return true;
  }
  // Plain keys type through the input handler; chords (Ctrl+Z) go on.
  return !(e.modifiers.control || e.modifiers.super || e.modifiers.alt);
}

bool ShotAreaPickerView::popover_pointer_down(const gui::MouseDownEvent& e, gui::Window& window,
                                              gui::Context<ShotAreaPickerView>& cx) {
  if (!annotate.popover_open()) return false;
  const gui::Size size = window.viewport_size();
  if (ann::point_in_popover(e.position, size)) {
    // Its buttons and its hex field take their own presses.
    for (std::string_view id : kPopoverOwnPressIds)
      if (pickers::pressed_on(window, e.position, id)) return true;
    ann::press_color_popover(annotate, e.position, size);
    annotate.hex_field.active = false;
  } else {
    annotate.popover = ann::PopoverMode::Closed;
  }
  window.stop_propagation();
  cx.notify();
  return true;
}

bool ShotAreaPickerView::annotate_pointer_down(const gui::MouseDownEvent& e, gui::Window& window,
                                               gui::Context<ShotAreaPickerView>& cx) {
  const gui::Size size = window.viewport_size();
  const auto sel = selection_bounds();
  if (annotate.text_edit) {
    if (sel && ann::point_in_text_box(annotate, *sel, e.position, canvas_size(size))) return true;
    commit_text_edit(window);
    cx.notify();
  }
  if (annotate.tool == ann::kNoTool || !sel || !selection_ready || !(is_annotating() || region_annotating()) ||
      selection_edge_at(e.position, *sel) != SelectionEdge::None)
    return false;
  ensure_base(*this, size);
  if (!ann::press_annotation(annotate, *sel, e.click_count, e.position, canvas_size(size))) return false;
  refresh_annotated_preview(size);
  window.stop_propagation();
  cx.notify();
  return true;
}

bool ShotAreaPickerView::annotate_pointer_move(gui::Point p, gui::Window& window,
                                               gui::Context<ShotAreaPickerView>& cx) {
  const gui::Size size = window.viewport_size();
  if (annotate.popover == ann::PopoverMode::DraggingSv || annotate.popover == ann::PopoverMode::DraggingHue) {
    ann::drag_color_popover(annotate, p, size);
    cx.notify();
    return true;
  }
  const auto sel = selection_bounds();
  if (!annotate.drag || !sel) return false;
  ann::advance_layer_drag(annotate, ann::normalise(p, *sel));
  refresh_annotated_preview(size);
  cx.notify();
  return true;
}

bool ShotAreaPickerView::annotate_pointer_up(gui::Point p, gui::Window& window, gui::Context<ShotAreaPickerView>& cx) {
  if (annotate.popover == ann::PopoverMode::DraggingSv || annotate.popover == ann::PopoverMode::DraggingHue) {
    annotate.popover = ann::PopoverMode::Idle;
    cx.notify();
    return true;
  }
  const auto sel = selection_bounds();
  if (!annotate.drag || !sel) return false;
  const gui::Size size = window.viewport_size();
  ann::finish_layer_drag(annotate, p, *sel, canvas_size(size));
  refresh_annotated_preview(size);
  cx.notify();
  return true;
}

void ShotAreaPickerView::render_annotation(gui::Element& root, gui::Bounds sel, gui::Window& window,
                                           const PickerPalette& p, gui::Context<ShotAreaPickerView>& cx) {
  const gui::Size size = window.viewport_size();
  refresh_annotated_preview(size);
  const auto canvas = canvas_size(size);
  if (annotate.annotated_preview && !region)
    root.child(gui::div()
                   .id("shot-picker-annotated")
                   .absolute()
                   .left(sel.left())
                   .top(sel.top())
                   .w(std::max(sel.size.width, 1.0f))
                   .h(std::max(sel.size.height, 1.0f))
                   .child(ann::live_preview_element(annotate, sel)));
  // Not over a take: the area shows the screen (or, while a drawing tool is
  // over it, the take's last frame), and a frame there would be a shape of
  // ours that the file never holds; the presses there draw, none grabs it.
  if (!region) add_layer_handles(root, annotate, sel, canvas, p);
  if (const auto box = ann::text_edit_rect(annotate, sel, canvas)) {
    root.child(ann::text_box_element(*box, pickers::toolkit_colors(*p.p)));
    // The input method types into the layer while it is open.
    window.handle_input(focus, std::make_shared<gui::ElementInputHandler<ShotAreaPickerView>>(cx.weak_entity(), box->rect));
  }
}

// ---- the input method of the typed text layer

std::optional<std::string> ShotAreaPickerView::text_for_range(gui::Utf16Range range,
                                                              std::optional<gui::Utf16Range>& adjusted, gui::Window&,
                                                              gui::Context<ShotAreaPickerView>&) {
  if (!annotate.text_edit) return std::nullopt;
  return annotate.text_edit->field.text_for_range(range, adjusted);
}

std::optional<gui::Utf16Selection> ShotAreaPickerView::selected_text_range(gui::Window&,
                                                                           gui::Context<ShotAreaPickerView>&) {
  if (!annotate.text_edit) return std::nullopt;
  return annotate.text_edit->field.selected_range();
}

std::optional<gui::Utf16Range> ShotAreaPickerView::marked_text_range(gui::Window&, gui::Context<ShotAreaPickerView>&) {
  if (!annotate.text_edit) return std::nullopt;
  return annotate.text_edit->field.marked_range();
}

void ShotAreaPickerView::unmark_text(gui::Window&, gui::Context<ShotAreaPickerView>& cx) {
  if (!annotate.text_edit) return;
  annotate.text_edit->field.unmark();
  cx.notify();
}

void ShotAreaPickerView::replace_text_in_range(std::optional<gui::Utf16Range> range, std::string_view text,
                                               gui::Window& w, gui::Context<ShotAreaPickerView>& cx) {
  replace_and_mark(range, text, false, std::nullopt, w, cx);
}

void ShotAreaPickerView::replace_and_mark_text_in_range(std::optional<gui::Utf16Range> range, std::string_view text,
                                                        std::optional<gui::Utf16Range> caret, gui::Window& w,
                                                        gui::Context<ShotAreaPickerView>& cx) {
  replace_and_mark(range, text, true, caret, w, cx);
}

void ShotAreaPickerView::replace_and_mark(std::optional<gui::Utf16Range> range, std::string_view text, bool mark,
                                          std::optional<gui::Utf16Range> caret, gui::Window& w,
                                          gui::Context<ShotAreaPickerView>& cx) {
  if (!annotate.text_edit) return;
  ann::ime_replace(*annotate.text_edit, range, text, mark, caret);
  const gui::Size size = w.viewport_size();
  ann::sync_text_layer(annotate, canvas_size(size));
  refresh_annotated_preview(size);
  cx.notify();
}

std::optional<gui::Bounds> ShotAreaPickerView::bounds_for_range(gui::Utf16Range, gui::Bounds element, gui::Window& w,
                                                                gui::Context<ShotAreaPickerView>&) {
  const auto sel = selection_bounds();
  if (annotate.text_edit && sel)
    if (const auto box = ann::text_edit_rect(annotate, *sel, canvas_size(w.viewport_size())))
      return gui::Bounds{{box->rect.left(), box->rect.bottom()}, {std::max(box->rect.size.width, 24.0f), 2}};
  return gui::Bounds{{element.left(), element.bottom()},
                     {std::max(element.size.width, 24.0f), element.size.height < 1 ? 2 : element.size.height}};
}

std::optional<std::size_t> ShotAreaPickerView::character_index_for_point(gui::Point, gui::Window&,
                                                                         gui::Context<ShotAreaPickerView>&) {
  if (!annotate.text_edit) return std::nullopt;
  const gui::Utf16Selection sel = annotate.text_edit->field.selected_range();
  return sel.reversed ? sel.range.start : sel.range.end;
}

}  // namespace pivra::shot_picker
