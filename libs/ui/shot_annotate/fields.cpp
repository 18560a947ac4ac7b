// The small text fields of the window committed: the crop size and a step
// badge's label; the preset-name and
// watermark fields' input-method and clipboard commands; the font menu's
// keys; and a text layer's box kept around its text.

#include <algorithm>
#include <charconv>
#include <cmath>

#include "gui/clipboard.h"
#include "model/annotation/text_layer.h"
#include "model/project/step_label.h"
#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/toolkit/ime.h"

namespace pivra::shot_annotate {

namespace {

constexpr std::size_t kMaxPresetNameChars = 48;
constexpr std::size_t kMaxWatermarkChars = 80;
constexpr auto kTypeAheadGap = std::chrono::milliseconds(800);

std::optional<double> parse_number(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::size_t char_count(std::string_view s) {
  return std::size_t(std::ranges::count_if(s, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The byte offset of character n (the end past the last).
std::size_t byte_of_char(std::string_view s, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && chars++ == n) return i;
  return s.size();
}

std::string one_line(std::string text) {
  std::ranges::replace(text, '\n', ' ');
  std::ranges::replace(text, '\r', ' ');
  return text;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

}  // namespace

void ShotAnnotateView::commit_crop_size_field(gui::Context<ShotAnnotateView>& cx) {
  const auto text = std::exchange(crop_size_edit, std::nullopt);
  if (!text) return;
  const auto number = parse_number(*text);
  if (!number || *number <= 0) {
    cx.notify();
    return;
  }
  const double W = std::max(shot.width, 1u), H = std::max(shot.height, 1u);
  overlay::Rect current{0, 0, 1, 1};
  if (crop_pending) current = crop_rect;
  else if (drag && drag->kind == CanvasDrag::Kind::NewCrop)
    current = {std::min(drag->start[0], drag->current[0]), std::min(drag->start[1], drag->current[1]),
               std::fabs(drag->current[0] - drag->start[0]), std::fabs(drag->current[1] - drag->start[1])};
  const double cw = std::clamp(std::round(current.w * W), 1.0, W), ch = std::clamp(std::round(current.h * H), 1.0, H);
  const bool percent = crop_size_unit == 1;
  double nw = cw, nh = ch;
  if (crop_size_axis == 0) {
    nw = std::clamp(percent ? *number / 100 * W : *number, 1.0, W);
    if (lock_aspect) nh = std::clamp(ch / cw * nw, 1.0, H);
  } else {
    nh = std::clamp(percent ? *number / 100 * H : *number, 1.0, H);
    if (lock_aspect) nw = std::clamp(nh / std::max(ch / cw, 0.01), 1.0, W);
  }
  const float fw = std::clamp(float(nw / W), 0.02f, 1.0f), fh = std::clamp(float(nh / H), 0.02f, 1.0f);
  crop_rect = {std::max(std::min(current.x, 1 - fw), 0.0f), std::max(std::min(current.y, 1 - fh), 0.0f), fw, fh};
  crop_pending = 1;
  tool = std::uint8_t(AnnotateTool::Crop);
  cx.notify();
}

void ShotAnnotateView::commit_step_label(gui::Context<ShotAnnotateView>& cx) {
  const auto text = std::exchange(step_label_edit, std::nullopt);
  if (!text) return;
  const std::string label = overlay::sanitize_step_label(*text);
  const auto& layers = doc.layers();
  if (!label.empty() && step_label_layer && *step_label_layer < layers.size() &&
      layers[*step_label_layer].mode == OverlayMode::step && layers[*step_label_layer].layer.view().text != label) {
    push_undo();
    if (doc.set_step_label(*step_label_layer, label)) compose_dirty = true;
  }
  cx.notify();
}

void ShotAnnotateView::ime_replace_preset_name(std::optional<std::pair<std::size_t, std::size_t>> range,
                                               const std::string& text, bool mark, gui::Context<ShotAnnotateView>& cx) {
  std::optional<gui::Utf16Range> utf16;
  if (range) utf16 = gui::Utf16Range{range->first, range->second};
  std::optional<ime::ByteRange> marked;
  if (preset_name_marked) marked = ime::ByteRange{preset_name_marked->first, preset_name_marked->second};
  const auto r = ime::apply_replace(preset_name_input, utf16, marked, field_selection.anchor, field_selection.caret,
                                    one_line(text), mark, kMaxPresetNameChars);
  field_selection = {r.anchor, r.caret};
  preset_name_marked.reset();
  if (r.marked) preset_name_marked = std::pair{r.marked->start, r.marked->end};
  cx.notify();
}

void ShotAnnotateView::watermark_text_clipboard(std::uint8_t command, gui::Context<ShotAnnotateView>& cx) {
  if (!watermark) return;
  std::string& text = watermark->text;
  const std::size_t count = char_count(text);
  const std::size_t from = std::min({field_selection.anchor, field_selection.caret, count});
  const std::size_t to = std::min(std::max(field_selection.anchor, field_selection.caret), count);
  const std::size_t b0 = byte_of_char(text, from), b1 = byte_of_char(text, to);
  switch (command) {
    case 0:
    case 1:
      if (b1 > b0) gui::write_clipboard({gui::ClipboardEntry::text(text.substr(b0, b1 - b0))});
      if (command == 1 && b1 > b0) {
        text.erase(b0, b1 - b0);
        field_selection = {from, from};
      }
      break;
    case 2: {
      std::string line = gui::read_clipboard_text().value_or("");
      line = line.substr(0, line.find_first_of("\r\n"));
      const std::size_t room = kMaxWatermarkChars - std::min(kMaxWatermarkChars, count - (to - from));
      line.resize(byte_of_char(line, room));
      text.replace(b0, b1 - b0, line);
      field_selection.anchor = field_selection.caret = from + char_count(line);
      break;
    }
    case 3: field_selection = {0, count}; break;
    default: return;
  }
  compose_dirty = true;
  cx.notify();
}

bool ShotAnnotateView::font_menu_key_down(const gui::KeyDownEvent& e, gui::Context<ShotAnnotateView>& cx) {
  // The system font (an empty name) comes first.
  std::vector<std::string> entries{""};
  entries.insert(entries.end(), font_list.begin(), font_list.end());
  std::size_t row = std::min(font_menu_row.value_or(0), entries.size() - 1);
  if (e.key == "up" || e.key == "down") {
    row = e.key == "up" ? (row ? row - 1 : 0) : std::min(row + 1, entries.size() - 1);
    font_menu_row = row;
    cx.notify();
    return true;
  }
  if (e.key == "enter" || e.key == "return") {
    apply_font(entries[row], cx);
    open_popover = 9;
    cx.notify();
    return true;
  }
  if (e.key == "escape") {
    open_popover = 9;
    cx.notify();
    return true;
  }
  const bool letter = e.key.size() == 1 && std::isalnum(static_cast<unsigned char>(e.key[0]));
  if (!letter) return false;
  const auto now = std::chrono::steady_clock::now();
  if (!font_menu_typed_at || now - *font_menu_typed_at > kTypeAheadGap) font_menu_typed.clear();
  font_menu_typed += lower(e.key);
  font_menu_typed_at = now;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (lower(entries[i]).starts_with(font_menu_typed)) {
      font_menu_row = i;
      break;
    }
  cx.notify();
  return true;
}

void ShotAnnotateView::refit_text_layer(std::size_t index, gui::Context<ShotAnnotateView>& cx) {
  if (index >= doc.layers().size() || doc.layers()[index].mode != OverlayMode::text) return;
  OverlayLayer& layer = doc.layers_mut()[index].layer;
  const std::string text = text_edit && text_edit->layer == index ? text_edit->text : layer.view().text;
  fit_text_layer(layer, text, float(std::max(canvas_size.first, 1u)), float(std::max(canvas_size.second, 1u)));
  compose_dirty = true;
  cx.notify();
}

}  // namespace pivra::shot_annotate
