// The window's text fields and the input method. The view is the text-input
// client of its window: typed characters, dead keys and composed text of an
// input method reach the one field being edited through the operations
// below (UTF-16 ranges at the boundary, characters in `field_selection`,
// byte ranges for composing text). The keys that edit or end a field are
// keys.cpp's. Here too: where editing the step label and the preset name
// begins, and the pointer's caret and selection inside a field (the number
// fields begin in the side panel, panels/).

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "base/utf8.h"
#include "model/annotation/edit_geometry.h"
#include "render/shot/background.h"
#include "ui/shot_annotate/events/text_fields.h"
#include "ui/shot_annotate/ops/ops.h"
#include "ui/toolkit/ime.h"
#include "ui/toolkit/textinput.h"

namespace pivra::shot_annotate {

namespace {

namespace ti = toolkit::textinput;
using Marked = std::optional<std::pair<std::size_t, std::size_t>>;

enum class Field : std::uint8_t { TextLayer, ImageSize, OutputSize, StepLabel, PresetName, Watermark };

// A field being edited: its text and, when it composes, its composing range.
struct Edited {
  Field field;
  std::string* text;
  Marked* marked = nullptr;
};

std::optional<Edited> edited(ShotAnnotateView& v, Field f) {
  switch (f) {
    case Field::TextLayer:
      if (v.text_edit) return Edited{f, &v.text_edit->text, &v.text_edit->marked};
      break;
    case Field::ImageSize:
      if (v.crop_size_edit) return Edited{f, &*v.crop_size_edit};
      break;
    case Field::OutputSize:
      if (v.number_field) return Edited{f, &*v.number_field};
      break;
    case Field::StepLabel:
      if (v.step_label_edit) return Edited{f, &*v.step_label_edit};
      break;
    case Field::PresetName:
      if (v.preset_name_editing) return Edited{f, &v.preset_name_input, &v.preset_name_marked};
      break;
    case Field::Watermark:
      // Only while the window has a watermark to type into.
      if (v.watermark_editing && v.watermark) return Edited{f, &v.watermark->text, &v.watermark_marked};
      break;
  }
  return std::nullopt;
}

// Which field each kind of input-method call talks to: the first edited one
// in its order. The output size takes keys only, never input-method text.
constexpr Field kReadOrder[] = {Field::PresetName, Field::ImageSize, Field::StepLabel, Field::Watermark,
                                Field::TextLayer};
constexpr Field kReplaceOrder[] = {Field::ImageSize, Field::StepLabel, Field::Watermark, Field::PresetName,
                                   Field::TextLayer};
constexpr Field kMarkedOrder[] = {Field::PresetName, Field::Watermark, Field::TextLayer};

template <std::size_t N>
std::optional<Edited> first_edited(ShotAnnotateView& v, const Field (&order)[N]) {
  for (Field f : order)
    if (auto e = edited(v, f)) return e;
  return std::nullopt;
}

std::optional<std::pair<std::size_t, std::size_t>> as_pair(std::optional<gui::Utf16Range> r) {
  if (!r) return std::nullopt;
  return std::pair{r->start, r->end};
}

void drop_compositions(ShotAnnotateView& v) {
  v.preset_name_marked.reset();
  v.watermark_marked.reset();
  if (v.text_edit) v.text_edit->marked.reset();
}

std::size_t char_count(std::string_view text) { return base::utf8_char_count(text); }

// The caret of a field that just began: where a press on its text put it,
// else at the end.
void place_caret(ShotAnnotateView& v, std::string_view text) {
  const std::size_t n = char_count(text);
  if (std::exchange(v.field_press_inside, false))
    v.field_selection = {std::min(v.field_selection.anchor, n), std::min(v.field_selection.caret, n)};
  else
    v.field_selection = {n, n};
}

// Two or more clicks of the mouse select the whole field.
void select_all_on_multi_click(ShotAnnotateView& v, std::string_view text, int clicks) {
  if (clicks >= 2) v.field_selection = {0, char_count(text)};
}

void commit_text_layer(ShotAnnotateView& v, AnnotateContext& cx) {
  if (v.text_edit) v.commit_text_edit(cx);
}

}  // namespace

// ---- the input method

std::optional<std::string> ShotAnnotateView::text_for_range(gui::Utf16Range range, std::optional<gui::Utf16Range>& adjusted,
                                                            gui::Window&, gui::Context<ShotAnnotateView>&) {
  const auto f = first_edited(*this, kReadOrder);
  if (!f) return std::nullopt;
  const std::string& text = *f->text;
  const ime::ByteRange bytes = ime::utf16_range_to_bytes(text, range);
  adjusted = ime::bytes_to_utf16_range(text, bytes);
  if (bytes.start > bytes.end || !base::is_utf8_boundary(text, bytes.start) || !base::is_utf8_boundary(text, bytes.end))
    return std::nullopt;
  return text.substr(bytes.start, bytes.end - bytes.start);
}

std::optional<gui::Utf16Selection> ShotAnnotateView::selected_text_range(gui::Window&, gui::Context<ShotAnnotateView>&) {
  const auto f = first_edited(*this, kReadOrder);
  if (!f) return std::nullopt;
  return ime::selection(*f->text, field_selection.anchor, field_selection.caret);
}

std::optional<gui::Utf16Range> ShotAnnotateView::marked_text_range(gui::Window&, gui::Context<ShotAnnotateView>&) {
  const auto f = first_edited(*this, kMarkedOrder);
  if (!f || !f->marked || !*f->marked) return std::nullopt;
  return ime::bytes_to_utf16_range(*f->text, {(*f->marked)->first, (*f->marked)->second});
}

void ShotAnnotateView::unmark_text(gui::Window&, gui::Context<ShotAnnotateView>&) { drop_compositions(*this); }

namespace {

void replace_in_field(ShotAnnotateView& v, std::optional<gui::Utf16Range> range, std::string_view text, bool mark,
                      AnnotateContext& cx) {
  const auto f = first_edited(v, kReplaceOrder);
  if (!f) return;
  const std::string typed(text);
  switch (f->field) {
    case Field::TextLayer: v.ime_replace_layer_text(as_pair(range), typed, mark, cx); break;
    case Field::ImageSize: v.ime_replace_crop_field(as_pair(range), typed, cx); break;
    case Field::StepLabel: v.ime_replace_step_label(as_pair(range), typed, cx); break;
    case Field::PresetName: v.ime_replace_preset_name(as_pair(range), typed, mark, cx); break;
    case Field::Watermark: v.ime_replace_watermark_text(as_pair(range), typed, mark, cx); break;
    case Field::OutputSize: break;
  }
}

}  // namespace

void ShotAnnotateView::replace_text_in_range(std::optional<gui::Utf16Range> range, std::string_view text, gui::Window&,
                                             gui::Context<ShotAnnotateView>& cx) {
  replace_in_field(*this, range, text, false, cx);
}

void ShotAnnotateView::replace_and_mark_text_in_range(std::optional<gui::Utf16Range> range, std::string_view text,
                                                      std::optional<gui::Utf16Range>, gui::Window&,
                                                      gui::Context<ShotAnnotateView>& cx) {
  replace_in_field(*this, range, text, true, cx);
}

std::optional<gui::Bounds> ShotAnnotateView::bounds_for_range(gui::Utf16Range, gui::Bounds element, gui::Window&,
                                                              gui::Context<ShotAnnotateView>&) {
  // The candidate window opens under the text layer being typed; other
  // fields leave it to the window's own place.
  if (!text_edit) return std::nullopt;
  if (ime_rect) return ime_rect;  // the inline editor's box, from the last frame
  const auto box = text_layer_rect(text_edit->layer);
  const auto stage = read_canvas_bounds();
  if (!box || !stage) return element;
  return gui::Bounds{{stage->origin.x + box->origin.x, stage->origin.y + box->origin.y}, box->size};
}

std::optional<std::size_t> ShotAnnotateView::character_index_for_point(gui::Point, gui::Window&,
                                                                       gui::Context<ShotAnnotateView>&) {
  // The point is not used: the caret is where the input method works.
  const auto f = first_edited(*this, kReadOrder);
  if (!f) return std::nullopt;
  const std::size_t byte = base::utf8_offset_of_char(*f->text, field_selection.caret);
  return gui::utf16_offset_of_utf8(*f->text, byte);
}

// ---- the pointer inside a field

void on_field_mouse_down(ShotAnnotateView& v, std::string_view text, std::size_t index, int clicks, AnnotateContext& cx) {
  const std::size_t n = char_count(text);
  index = std::min(index, n);
  if (clicks <= 1) {
    v.field_selection = {index, index};
  } else if (clicks == 2) {
    const auto [from, to] = ti::word_at(text, index);
    v.field_selection = {from, to};
  } else {
    v.field_selection = {0, n};
  }
  drop_compositions(v);
  v.field_press_inside = true;
  v.field_drag_selecting = clicks <= 1;
  cx.notify();
}

void on_field_mouse_drag(ShotAnnotateView& v, std::string_view text, std::size_t index, AnnotateContext& cx) {
  if (!v.field_drag_selecting) return;
  const std::size_t n = char_count(text);
  if (std::min(index, n) == v.field_selection.caret) return;
  v.field_selection = {std::min(v.field_selection.anchor, n), std::min(index, n)};
  drop_compositions(v);
  cx.notify();
}

void on_field_mouse_up(ShotAnnotateView& v) { v.field_drag_selecting = false; }

// ---- beginning an edit

void on_step_label_click(ShotAnnotateView& v, int clicks, gui::Window& w, AnnotateContext& cx) {
  w.focus(v.focus_handle);
  if (!v.selected_layer || *v.selected_layer >= v.doc.layers().size() ||
      v.doc.layers()[*v.selected_layer].mode != OverlayMode::step)
    return;
  if (v.step_label_edit && v.step_label_layer == v.selected_layer) {
    v.field_press_inside = false;
  } else {
    commit_text_layer(v, cx);
    if (v.crop_size_edit) v.commit_crop_size_field(cx);
    v.commit_step_label(cx);
    v.commit_number_field(cx);
    close_presets_popover(v);
    v.step_label_edit = v.selected_step_label();
    v.step_label_layer = v.selected_layer;
    place_caret(v, *v.step_label_edit);
    drop_compositions(v);
  }
  select_all_on_multi_click(v, *v.step_label_edit, clicks);
  cx.notify();
}

void on_preset_name_click(ShotAnnotateView& v, int clicks, gui::Window& w, AnnotateContext& cx) {
  w.focus(v.focus_handle);
  if (!v.preset_name_editing) v.begin_preset_name_edit(cx);
  select_all_on_multi_click(v, v.preset_name_input, clicks);
  cx.notify();
}

void on_new_preset_click(ShotAnnotateView& v, gui::Window& w, AnnotateContext& cx) {
  w.focus(v.focus_handle);
  v.begin_preset_name_edit(cx);
  v.field_selection = {0, char_count(v.preset_name_input)};
  cx.notify();
}

void on_edit_text_click(ShotAnnotateView& v, AnnotateContext& cx) {
  if (v.selected_layer) v.begin_text_edit(*v.selected_layer, cx);
}

}  // namespace pivra::shot_annotate
