// Typing a text layer in place: the layer made at the press point, the
// typed text (the toolkit's text field, with the input method's composing
// text) copied into the layer after every change, the box drawn over it,
// and the commit or cancel that ends the edit.

#include <algorithm>
#include <cmath>

#include "base/ascii.h"
#include "model/annotation/edit_geometry.h"
#include "model/annotation/text_layer.h"
#include "model/project/overlay_geometry.h"
#include "ui/shot_picker/annotate/annotate.h"

namespace pivra::shot_picker_annotate {

namespace {

using toolkit::textinput::InputSel;

std::string trimmed(std::string_view text) {
  // White space in the Unicode sense at both ends; the ASCII kinds and the no-break space cover typing.
  text = base::trim_space(text);
  auto strip = [&](std::string_view nbsp) {
    while (text.starts_with(nbsp)) text.remove_prefix(nbsp.size());
    while (text.ends_with(nbsp)) text.remove_suffix(nbsp.size());
  };
  strip("\u00A0");
  strip("\u3000");
  return std::string(base::trim_space(text));
}

std::pair<float, float> canvas_or_rect(const PickerAnnotateState& s) {
  if (s.canvas) return *s.canvas;
  if (s.layers_rect) return {std::max(s.layers_rect->size.width, 1.0f), std::max(s.layers_rect->size.height, 1.0f)};
  return {1, 1};
}

shot_annotate::ShotLayer* edited_layer(PickerAnnotateState& s) {
  if (!s.text_edit || s.text_edit->layer >= s.doc.layers().size()) return nullptr;
  return &s.doc.layers_mut()[s.text_edit->layer];
}

}  // namespace

void begin_text_layer(PickerAnnotateState& s, Point n, std::pair<float, float> canvas) {
  const float cw = std::max(canvas.first, 1.0f), ch = std::max(canvas.second, 1.0f);
  s.doc.checkpoint();
  ShotLayer layer{OverlayMode::text, overlay::OverlayLayer::for_mode(OverlayMode::text), 0};
  overlay::OverlayLayer& l = layer.layer;
  l.enabled = true;
  apply_tool_style(l, kText, s.style);
  shot_annotate::apply_drag_geometry(l, OverlayMode::text, n, n, cw, ch);
  l.color = overlay::OverlayColor::parse(s.style.color).value_or(overlay::OverlayColor{0});
  l.stroke_px = std::clamp(s.style.stroke_px, 14.0f, 192.0f);
  shot_annotate::fit_text_layer(l, "", cw, ch);
  // The box's top left corner at the press point: typing grows it to the
  // right and down from there (centred on the press, a new layer began half
  // its default width to the left, even outside the selection).
  l.center[0] = std::clamp(n[0] + l.size * 0.5f, -1.5f, 2.5f);
  l.center[1] = std::clamp(n[1] + (cw * l.size * l.aspect / ch) * 0.5f, -1.5f, 2.5f);
  s.doc.layers_mut().push_back(std::move(layer));
  s.selected_layer = s.doc.layers().size() - 1;
  TextEdit edit;
  edit.layer = *s.selected_layer;
  edit.field.limit = kMaxTextChars;
  edit.field.active = true;
  s.text_edit = std::move(edit);
  s.canvas = canvas;
  layers_changed(s);
}

void sync_text_layer(PickerAnnotateState& s, std::pair<float, float> canvas) {
  s.canvas = canvas;
  shot_annotate::ShotLayer* l = edited_layer(s);
  if (!l) return;
  const std::string text = s.text_edit->field.text;
  l->layer.content_mut().text = text;
  shot_annotate::fit_text_layer(l->layer, text, std::max(canvas.first, 1.0f), std::max(canvas.second, 1.0f));
  layers_changed(s);
}

void restyle_edited_text(PickerAnnotateState& s, std::pair<float, float> canvas) {
  shot_annotate::ShotLayer* l = edited_layer(s);
  if (!l) return;
  l->layer.color = overlay::OverlayColor::parse(s.style.color).value_or(overlay::OverlayColor{0});
  l->layer.content_mut().text_size = s.style.text_size;
  l->layer.content_mut().text_bold = s.style.text_bold;
  sync_text_layer(s, canvas);
}

void commit_text_edit(PickerAnnotateState& s) {
  if (!s.text_edit) return;
  const TextEdit edit = std::move(*s.text_edit);
  s.text_edit.reset();
  const std::string text = trimmed(edit.field.text);
  if (edit.layer < s.doc.layers().size()) {
    if (!text.empty()) {
      const auto [cw, ch] = canvas_or_rect(s);
      overlay::OverlayLayer& l = s.doc.layers_mut()[edit.layer].layer;
      l.content_mut().text = text;
      shot_annotate::fit_text_layer(l, text, cw, ch);
    } else {
      s.doc.remove_layer(edit.layer);
      s.selected_layer.reset();
    }
  }
  layers_changed(s);
}

void cancel_text_edit(PickerAnnotateState& s) {
  if (!s.text_edit) return;
  s.text_edit.reset();
  // What was typed is in the layer already; an empty layer goes.
  if (s.selected_layer && *s.selected_layer < s.doc.layers().size() &&
      trimmed(s.doc.layers()[*s.selected_layer].layer.view().text).empty())
    s.doc.remove_layer(*s.selected_layer);
  s.selected_layer.reset();
  layers_changed(s);
}

void ime_replace(TextEdit& edit, std::optional<gui::Utf16Range> range, std::string_view text, bool mark,
                 std::optional<gui::Utf16Range> caret) {
  std::string typed(text);
  std::replace(typed.begin(), typed.end(), '\r', '\n');
  edit.field.limit = kMaxTextChars;
  if (mark) edit.field.insert_marked(range, typed, caret);
  else edit.field.insert(range, typed);
}

bool text_edit_key(TextEdit& edit, const gui::KeyDownEvent& e) {
  using toolkit::textinput::Move;
  toolkit::textinput::TextField& f = edit.field;
  f.limit = kMaxTextChars;
  const gui::Modifiers& m = e.modifiers;
  // Tab types spaces: a text layer has no tab stops to draw one with.
  if (e.key == "tab" && !m.control && !m.super && !m.alt) {
    f.insert(std::nullopt, "    ");
    return true;
  }
  if (e.key == "home" || e.key == "end") {
    if (m.control || m.super) return false;
    toolkit::textinput::move_caret(f.text, f.sel, e.key == "home" ? Move::LineStart : Move::LineEnd, m.shift);
    return true;
  }
  return f.key_down(e);
}

std::optional<TextBox> text_edit_rect(const PickerAnnotateState& s, gui::Bounds sel, std::pair<float, float> canvas) {
  if (!s.text_edit || s.text_edit->layer >= s.doc.layers().size()) return std::nullopt;
  const overlay::OverlayLayer& l = s.doc.layers()[s.text_edit->layer].layer;
  const float cw = std::max(canvas.first, 1.0f), ch = std::max(canvas.second, 1.0f);
  const overlay::Rect b = overlay::layer_box(l, cw, ch);
  const float left = sel.left() + b.x / cw * sel.size.width, top = sel.top() + b.y / ch * sel.size.height;
  float f = l.view().text_size.value_or(std::max(l.stroke_px, 8.0f));
  f *= shot_annotate::canvas_text_scale(cw, ch);
  f = std::clamp(f, 12.0f, 512.0f) * sel.size.width / cw;
  f = std::clamp(f, 12.0f, 160.0f);
  TextBox box;
  const float width =
      std::min(std::max({b.w / cw * sel.size.width, 1.0f, 6 * f, 96.0f}), std::max(sel.right() - left, 2 * f));
  const float height = std::max({b.h / ch * sel.size.height, 1.0f, 1.45f * f, 28.0f});
  box.rect = {{left, top}, {width, height}};
  box.font = shot_annotate::text_font_name(l);
  box.font_size = f;
  box.color = l.color.is_transparent() ? 0 : l.color.value & 0xFFFFFF;
  box.bold = l.view().text_bold;
  box.text = s.text_edit->field.text;
  box.sel = s.text_edit->field.sel;
  return box;
}

bool point_in_text_box(const PickerAnnotateState& s, gui::Bounds sel, gui::Point p, std::pair<float, float> canvas) {
  const auto box = text_edit_rect(s, sel, canvas);
  return box && p.x >= box->rect.left() && p.x <= box->rect.right() && p.y >= box->rect.top() &&
         p.y <= box->rect.bottom();
}

gui::Element text_box_element(const TextBox& box, const toolkit::ThemeColors& colors) {
  auto line = toolkit::textinput::input_line(box.text, true, box.sel.caret, box.sel.anchor, colors, {}, std::nullopt,
                                             toolkit::textinput::Lines::Wrap);
  auto el = gui::div()
                .id("shot-picker-text-box")
                .absolute()
                .left(box.rect.left())
                .top(box.rect.top())
                .w(box.rect.size.width)
                .min_h(box.rect.size.height)
                .px(2)
                .border(1)
                .border_color(gui::Rgba{1, 1, 1, 0.7f})
                .font_family(box.font)
                .text_size(box.font_size)
                .text_color(rgb_of(box.color))
                .cursor(gui::CursorStyle::IBeam)
                .child(std::move(line));
  if (box.bold) el.font_weight(700);
  return el;
}

}  // namespace pivra::shot_picker_annotate
