// The step-label field of the step badge properties: typed and pasted text
// (no white space or control characters, at most 12 characters), its keys,
// the next and previous label, and the label the field shows.

#include "model/project/step_label.h"
#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/toolkit/ime.h"
#include "ui/toolkit/textinput.h"

namespace pivra::shot_annotate {

namespace {

namespace ti = toolkit::textinput;

bool selected_step(const ShotAnnotateView& v) {
  return v.selected_layer && *v.selected_layer < v.doc.layers().size() &&
         v.doc.layers()[*v.selected_layer].mode == OverlayMode::step;
}

}  // namespace

void ShotAnnotateView::ime_replace_step_label(std::optional<std::pair<std::size_t, std::size_t>> range,
                                              const std::string& text, gui::Context<ShotAnnotateView>& cx) {
  const std::string label = overlay::sanitize_step_label(text);
  if (!step_label_edit) return;
  std::optional<gui::Utf16Range> utf16;
  if (range) utf16 = gui::Utf16Range{range->first, range->second};
  const auto r = ime::apply_replace(*step_label_edit, utf16, std::nullopt, field_selection.anchor, field_selection.caret,
                                    label, false, overlay::kMaxStepLabelChars);
  field_selection = {r.anchor, r.caret};
  compose_dirty = true;
  cx.notify();
}

bool ShotAnnotateView::step_label_key_down(const std::string& key, bool shift, bool command, bool control,
                                           gui::Context<ShotAnnotateView>& cx) {
  if (!step_label_edit) return false;
  if (!ime::is_text_control_key(key, control, command)) return false;  // typed characters come through the input method
  if (key == "enter" || key == "return") {
    commit_step_label(cx);
    return true;
  }
  if (key == "escape") {
    step_label_edit.reset();
    compose_dirty = true;
    cx.notify();
    return true;
  }
  std::string& text = *step_label_edit;
  ti::InputSel sel = ti::InputSel{field_selection.anchor, field_selection.caret}.clamped(text);
  bool edited = true;
  if (command && key == "a") {
    sel = ti::InputSel::all(text);
  } else if (command && key == "c") {
    (void)ti::copy_selection(text, sel);
  } else if (command && key == "v") {
    if (auto line = ti::clipboard_line()) {
      const std::string label = overlay::sanitize_step_label(*line);
      if (!label.empty()) ti::replace_selection(text, sel, label, overlay::kMaxStepLabelChars);
    }
  } else if (command && key == "x") {
    if (ti::copy_selection(text, sel)) ti::delete_backward(text, sel);
  } else if (key == "backspace") {
    ti::delete_backward(text, sel);
  } else if (key == "delete") {
    ti::delete_forward(text, sel);
  } else if (key == "left" || key == "right" || key == "home" || key == "end") {
    static constexpr std::pair<std::string_view, ti::Move> kMoves[] = {
        {"left", ti::Move::Left}, {"right", ti::Move::Right}, {"home", ti::Move::LineStart}, {"end", ti::Move::LineEnd}};
    for (const auto& [name, move] : kMoves)
      if (name == key) ti::move_caret(text, sel, move, shift);
  } else {
    edited = false;  // other chords, up, down, tab and the page keys: handled, nothing changes
  }
  if (edited) {
    field_selection = {sel.anchor, sel.caret};
    compose_dirty = true;
  }
  cx.notify();
  return true;
}

void ShotAnnotateView::bump_step_label(int step, gui::Context<ShotAnnotateView>& cx) {
  if (!selected_step(*this)) return;
  const std::size_t index = *selected_layer;
  if (step_label_edit && step_label_layer == index) {
    *step_label_edit = overlay::shift_step_label(*step_label_edit, doc.step_format, step > 0 ? 1 : -1);
    compose_dirty = true;  // the commit makes the undo step
  } else {
    push_undo();
    if (doc.bump_step_label(index, step)) compose_dirty = true;
  }
  cx.notify();
}

std::string ShotAnnotateView::selected_step_label() const {
  if (step_label_edit && selected_layer && step_label_layer == selected_layer) return *step_label_edit;
  if (selected_step(*this)) return doc.layers()[*selected_layer].layer.view().text;
  return doc.next_step_label().text;
}

}  // namespace pivra::shot_annotate
