// Editing a text layer in place: the typed text is wrapped to the room
// between the box's left edge and the right edge of the shown picture, the
// box grows from the corner where it stood when the edit began, and the
// text goes into the layer as one undo step on commit. Also the input of
// the crop size field and a text layer's speech-bubble tail.
//
// The selection is `field_selection` (characters); the edit's `caret`
// mirrors the caret as a byte offset for the inline editor's painter. Soft
// breaks of the wrapping are line feeds inside `text`; the layer never keeps
// a line break of its own.

#include <algorithm>
#include <cmath>

#include "base/utf8.h"
#include "gui/clipboard.h"
#include "model/annotation/text_layer.h"
#include "ui/shot_annotate/events/prop_events.h"
#include "ui/toolkit/ime.h"
#include "ui/toolkit/textinput.h"

namespace pivra::shot_annotate {

namespace {

using toolkit::textinput::InputSel;

constexpr std::size_t kMaxTextChars = 200;
constexpr std::size_t kMaxCropFieldChars = 6;
constexpr std::string_view kPlaceholderText = "Text";

std::pair<float, float> canvas_of(const ShotAnnotateView& v) {
  return {float(std::max(v.canvas_size.first, 1u)), float(std::max(v.canvas_size.second, 1u))};
}

bool blank(std::string_view text) { return base::trim_unicode_space(text).empty(); }

// Line feeds from the input method: CR LF and lone CR become LF.
std::string normalise_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Position c of the old text in the re-wrapped one: after the same visible
// character, never after a soft break that follows it.
std::size_t map_caret(std::string_view old_text, std::string_view wrapped, std::size_t c) {
  std::size_t visible = 0, pos = 0;
  for (std::size_t i = 0; i < c && pos < old_text.size(); ++i) {
    const char32_t ch = base::next_utf8_char(old_text, pos);
    if (ch != '\n' && ch != '\r') ++visible;
  }
  std::size_t index = 0;
  pos = 0;
  while (visible > 0 && pos < wrapped.size()) {
    std::size_t next = pos;
    const char32_t ch = base::next_utf8_char(wrapped, next);
    pos = next;
    ++index;
    if (ch != '\n') --visible;
  }
  return index;
}

void store_selection(ShotAnnotateView& v, InputSel sel) {
  v.field_selection = {sel.anchor, sel.caret};
  if (v.text_edit) v.text_edit->caret = base::utf8_offset_of_char(v.text_edit->text, sel.caret);
}

InputSel selection_of(const ShotAnnotateView& v, std::string_view text) {
  return InputSel{v.field_selection.anchor, v.field_selection.caret}.clamped(text);
}

}  // namespace

void ShotAnnotateView::begin_text_edit(std::size_t index, gui::Context<ShotAnnotateView>& cx) {
  if (text_edit && text_edit->layer == index) {
    input_caret_placed = false;
    return;
  }
  if (crop_size_edit) commit_crop_size_field(cx);
  commit_step_label(cx);
  if (preset_menu_open) {
    preset_menu_open = preset_name_editing = preset_default_list_open = false;
    preset_name_marked.reset();
  }
  if (index >= doc.layers().size() || doc.layers()[index].mode != OverlayMode::text) return;
  std::string text = doc.layers()[index].layer.view().text;
  overlay::truncate_overlay_text(text);
  const auto [W, H] = canvas_of(*this);
  OverlayLayer& layer = doc.layers_mut()[index].layer;
  fit_text_layer(layer, text, W, H);
  // The box's top-left corner from its centre and size.
  float bw = 0, bh = 0;
  if (layer.shape != overlay::OverlayShape::circle) {
    bw = std::max(layer.size * W, 8.0f);
    bh = layer.shape == overlay::OverlayShape::square ? bw : std::max(bw * layer.aspect, 8.0f);
  } else {
    bw = bh = std::max(std::min(W, H) * layer.size, 8.0f);
  }
  TextEdit edit;
  edit.layer = index;
  edit.text = std::move(text);
  edit.origin = {(W * layer.center[0] - bw * 0.5f) / W, (H * layer.center[1] - bh * 0.5f) / H};
  text_edit = std::move(edit);
  relayout_text_editor(cx);
  const std::size_t n = base::utf8_char_count(text_edit->text);
  InputSel sel{n, n};
  if (input_caret_placed) sel = {std::min(field_selection.anchor, n), std::min(field_selection.caret, n)};
  store_selection(*this, sel);
  input_caret_placed = false;
  preset_name_marked.reset();
  watermark_marked.reset();
  text_edit->marked.reset();
  compose_dirty = true;
  cx.notify();
}

std::optional<ShotLayer> ShotAnnotateView::editing_text_preview() const {
  if (!text_edit || text_edit->layer >= doc.layers().size()) return std::nullopt;
  ShotLayer l = doc.layers()[text_edit->layer];
  if (live_slider_edit && live_slider_target(*this) == text_edit->layer) {
    auto& c = l.layer.content_mut();
    if (live_slider_edit->kind == PropSliderKind::TextBgRadius) c.text_bg_radius_px = live_slider_edit->value;
    if (live_slider_edit->kind == PropSliderKind::TextSize) c.text_size = live_slider_edit->value;
    if (live_slider_edit->kind == PropSliderKind::Opacity) l.layer.opacity = live_slider_edit->value;
  }
  if (text_bg_color_edit && text_bg_color_edit->layer == text_edit->layer)
    l.layer.content_mut().text_bg_color = overlay::OverlayColor::from(text_bg_color_edit->text);
  const auto [W, H] = canvas_of(*this);
  // The wrapped text is the editor's to draw; the layer keeps its stored one.
  (void)fit_text_layer_from(l.layer, unwrap_overlay_soft_breaks(text_edit->text), W, H, text_edit->origin[0] * W,
                            text_edit->origin[1] * H);
  return l;
}

void ShotAnnotateView::sync_editing_text(gui::Context<ShotAnnotateView>& cx) {
  const auto preview = editing_text_preview();
  if (!preview) return;
  OverlayLayer& layer = doc.layers_mut()[text_edit->layer].layer;
  layer.center = preview->layer.center;
  layer.size = preview->layer.size;
  layer.aspect = preview->layer.aspect;
  layer.shape = preview->layer.shape;
  compose_dirty = true;
  cx.notify();
}

void ShotAnnotateView::relayout_text_editor(gui::Context<ShotAnnotateView>& cx) {
  const auto preview = editing_text_preview();
  if (!preview) return;
  const OverlayLayer& p = preview->layer;
  const float b = p.view().text_size ? *p.view().text_size : std::max(p.stroke_px, 8.0f);
  const auto [W, H] = canvas_of(*this);
  const float k = std::clamp(std::max(std::min(W, H), 1.0f) / 1080.0f, 0.75f, 4.0f);
  const float f = std::clamp(std::max(b, 1.0f) * k, 12.0f, 512.0f);
  const auto image_rect = canvas_image_rect();
  float F = f;
  float s = 0;
  if (image_rect) {
    s = image_rect->size.width * (compose_image_rect ? compose_image_rect->w : 1.0f);
    F = std::clamp(f * s / W, 6.0f, 512.0f);
  }
  const float r = std::clamp(p.view().text_bg_radius_px.value_or(6.0f), 0.0f, 48.0f);
  float pad = std::clamp(k * r, 0.0f, 96.0f);
  if (image_rect) pad = std::clamp(pad * s / W, 0.0f, 96.0f);
  const gui::Point o = image_to_view(text_edit->origin);
  float room = 8 * F;
  if (const auto bounds = read_canvas_bounds(); bounds && image_rect) {
    const float right = image_rect->size.width * (compose_image_rect ? compose_image_rect->x + compose_image_rect->w : 1.0f);
    room = std::max((image_rect->origin.x - bounds->origin.x) + right - o.x - 4, 1.0f);
  }
  const float side = p.view().text_bg_color ? std::max(pad, 0.28f * F) : 0.22f * F;
  const float wrap_width = std::max(std::max(room, 2 * F) - 2 * side, std::max(F, 1.0f));
  const std::string wrapped = wrap_overlay_text(unwrap_overlay_soft_breaks(text_edit->text), F, wrap_width);
  if (wrapped != text_edit->text) {
    const std::size_t anchor = map_caret(text_edit->text, wrapped, field_selection.anchor);
    const std::size_t caret = map_caret(text_edit->text, wrapped, field_selection.caret);
    text_edit->text = wrapped;
    text_edit->marked.reset();
    store_selection(*this, {anchor, caret});
  }
  sync_editing_text(cx);
}

namespace {

// A layer placed for the edit and left without text goes, and with it the
// step that placed it when nothing was recorded since: Undo then has no
// step that only brings back an empty layer. False when it is not such a layer.
bool drop_placed_text_layer(ShotAnnotateView& v, const TextEdit& edit) {
  if (!edit.placed_at_depth || edit.layer >= v.doc.layers().size()) return false;
  if (v.undo_stack.size() == *edit.placed_at_depth) {
    v.undo_stack.pop_back();
  } else {
    v.push_undo();
  }
  v.doc.remove_layer(edit.layer);
  v.selected_layer.reset();
  return true;
}

}  // namespace

void ShotAnnotateView::commit_text_edit(gui::Context<ShotAnnotateView>& cx) {
  auto edit = std::exchange(text_edit, std::nullopt);
  if (!edit) return;
  const std::string trimmed(base::trim_unicode_space(edit->text));
  if (trimmed.empty() && drop_placed_text_layer(*this, *edit)) {
    compose_dirty = true;
    cx.notify();
    return;
  }
  // The text of a layer placed for it joins the step that placed it.
  if (!edit->placed_at_depth || undo_stack.size() != *edit->placed_at_depth) push_undo();
  doc.checkpoint();
  if (trimmed.empty()) {
    if (edit->layer < doc.layers().size()) doc.remove_layer(edit->layer);
    selected_layer.reset();
  } else {
    std::string text = unwrap_overlay_soft_breaks(trimmed);
    overlay::truncate_overlay_text(text);
    if (edit->layer < doc.layers().size()) {
      const auto [W, H] = canvas_of(*this);
      OverlayLayer& layer = doc.layers_mut()[edit->layer].layer;
      layer.content_mut().text = fit_text_layer_from(layer, text, W, H, edit->origin[0] * W, edit->origin[1] * H);
      selected_layer = edit->layer;
    }
  }
  compose_dirty = true;
  cx.notify();
}

void ShotAnnotateView::cancel_text_edit(gui::Context<ShotAnnotateView>& cx) {
  auto edit = std::exchange(text_edit, std::nullopt);
  if (!edit) return;
  // The typed text is dropped: a layer placed for it goes whatever was typed,
  // a blank one goes, and one with a text of its own keeps it.
  const bool dropped = drop_placed_text_layer(*this, *edit);
  if (!dropped && blank(edit->text) && edit->layer < doc.layers().size()) {
    const std::string& stored = doc.layers()[edit->layer].layer.view().text;
    if (blank(stored) || stored == kPlaceholderText) {
      push_undo();
      doc.checkpoint();
      doc.remove_layer(edit->layer);
      selected_layer.reset();
    }
  }
  compose_dirty = true;
  cx.notify();
}

void ShotAnnotateView::ime_replace_layer_text(std::optional<std::pair<std::size_t, std::size_t>> range,
                                              const std::string& text, bool mark, gui::Context<ShotAnnotateView>& cx) {
  if (!text_edit) return;
  std::optional<gui::Utf16Range> utf16;
  if (range) utf16 = gui::Utf16Range{range->first, range->second};
  std::optional<ime::ByteRange> marked;
  if (text_edit->marked) marked = ime::ByteRange{text_edit->marked->first, text_edit->marked->second};
  // The limit counts what the layer keeps: the soft breaks of the wrapping are not typed characters.
  const std::size_t soft_breaks = std::size_t(std::ranges::count(text_edit->text, '\n'));
  const auto r = ime::apply_replace(text_edit->text, utf16, marked, field_selection.anchor, field_selection.caret,
                                    normalise_breaks(text), mark, kMaxTextChars + soft_breaks);
  store_selection(*this, {r.anchor, r.caret});
  text_edit->marked.reset();
  if (r.marked) text_edit->marked = std::pair{r.marked->start, r.marked->end};
  // While composing only the box follows, so that the marked range stays valid.
  if (mark) sync_editing_text(cx);
  else relayout_text_editor(cx);
  cx.notify();
}

void ShotAnnotateView::text_edit_clipboard(std::uint8_t command, gui::Context<ShotAnnotateView>& cx) {
  if (!text_edit) return;
  std::string& text = text_edit->text;
  InputSel sel = selection_of(*this, text);
  namespace ti = toolkit::textinput;
  switch (command) {
    case 0:
    case 1:
      if (sel.empty()) return;
      // Soft breaks travel as line feeds.
      gui::write_clipboard({gui::ClipboardEntry::text(ti::char_slice(text, sel.lo(), sel.hi()))});
      if (command == 1) ti::delete_backward(text, sel);
      break;
    case 2:
      if (auto line = ti::clipboard_line())
        ti::replace_selection(text, sel, *line, kMaxTextChars + std::size_t(std::ranges::count(text, '\n')));
      break;
    case 3: sel = InputSel::all(text); break;
    default: return;
  }
  store_selection(*this, sel);
  relayout_text_editor(cx);
  cx.notify();
}

void ShotAnnotateView::ime_replace_crop_field(std::optional<std::pair<std::size_t, std::size_t>> range,
                                              const std::string& text, gui::Context<ShotAnnotateView>& cx) {
  std::string kept;
  std::ranges::copy_if(text, std::back_inserter(kept), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
  if (!crop_size_edit) return;
  std::optional<gui::Utf16Range> utf16;
  if (range) utf16 = gui::Utf16Range{range->first, range->second};
  const auto r = ime::apply_replace(*crop_size_edit, utf16, std::nullopt, field_selection.anchor, field_selection.caret,
                                    kept, false, kMaxCropFieldChars);
  field_selection = {r.anchor, r.caret};
  cx.notify();
}

void ShotAnnotateView::set_text_bubble_tail(std::size_t index, overlay::Point at) {
  if (index >= doc.layers().size()) return;
  doc.layers_mut()[index].layer.content_mut().text_tail =
      overlay::Point{std::clamp(at[0], -1.5f, 2.5f), std::clamp(at[1], -1.5f, 2.5f)};
}

}  // namespace pivra::shot_annotate
