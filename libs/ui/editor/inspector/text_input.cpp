// The editor's text inputs: the input method's (and paste's) replacements,
// the filtered typing of the inspector's number, time and hex colour
// fields, and the keys of the keystroke and overlay text edits.

#include <algorithm>
#include <charconv>

#include "base/ascii.h"
#include "base/utf8.h"
#include "i18n/manager.h"
#include "ui/editor/dialogs/export_state.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/inspector/library_state.h"
#include "ui/editor/inspector/presets_state.h"
#include "ui/editor/inspector/values.h"
#include "ui/toolkit/ime.h"
#include "ui/toolkit/textinput.h"

namespace pivra::editor {

namespace {

namespace ti = toolkit::textinput;

ti::InputSel sel_of(const TextSelection& s) { return {std::size_t(s.start), std::size_t(s.end)}; }
TextSelection selection_of(const ti::InputSel& s) { return {s.anchor, s.caret}; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// The keys every one-line edit shares: deleting and moving the caret.
bool edit_key(const std::string& key, bool shift, std::string& text, TextSelection& selection) {
  ti::InputSel s = sel_of(selection).clamped(text);
  if (key == "backspace") ti::delete_backward(text, s);
  else if (key == "delete") ti::delete_forward(text, s);
  else if (key == "left" || key == "right") toolkit::widgets::input_move_caret(text, s, key == "left", shift);
  else return false;
  selection = selection_of(s);
  return true;
}

}  // namespace

std::string* EditorView::active_text_input() {
  if (delete_confirm) return &delete_confirm->typed;
  if (inline_edit) return &inline_edit->text;
  if (hex_color_input) return &*hex_color_input;
  if (overlay_text_input) return &*overlay_text_input;
  if (cue_text_input) return &cue_text_input->text;
  if (keystroke_text_input) return &keystroke_text_input->text;
  if (marker_text_input) return &marker_text_input->text;
  if (export_state->export_name_editing) return &export_state->export_file_name;
  if (library_state->library_filter_editing) return &library_state->library_filter;
  if (ai_input_active) return &ai_input;
  if (presets_state->preset_renaming || presets_state->preset_naming || presets_state->preset_dialog_open)
    return &presets_state->preset_name_input;
  if (palette_open) return &palette_query;
  return nullptr;
}

std::string* EditorView::served_text_input() {
  std::string* text = active_text_input();
  const bool own_keys = (inline_edit && text == &inline_edit->text) ||
                        (hex_color_input && text == &*hex_color_input);
  return own_keys ? nullptr : text;
}

std::optional<std::string> EditorView::text_for_range(gui::Utf16Range range, std::optional<gui::Utf16Range>& adjusted,
                                                      gui::Window&, Cx&) {
  const std::string* text = served_text_input();
  if (!text || range.end < range.start) return std::nullopt;
  const ime::ByteRange bytes = ime::utf16_range_to_bytes(*text, range);
  if (!base::is_utf8_boundary(*text, bytes.start) || !base::is_utf8_boundary(*text, bytes.end)) return std::nullopt;
  adjusted = ime::bytes_to_utf16_range(*text, bytes);
  return text->substr(bytes.start, bytes.end - bytes.start);
}

std::optional<gui::Utf16Selection> EditorView::selected_text_range(gui::Window&, Cx&) {
  const std::string* text = served_text_input();
  if (!text) return std::nullopt;
  return ime::selection(*text, std::size_t(text_selection.start), std::size_t(text_selection.end));
}

std::optional<gui::Utf16Range> EditorView::marked_text_range(gui::Window&, Cx&) {
  const std::string* text = served_text_input();
  if (!text || !marked_range) return std::nullopt;
  return ime::bytes_to_utf16_range(*text, {base::utf8_offset_of_char(*text, marked_range->start),
                                           base::utf8_offset_of_char(*text, marked_range->end)});
}

void EditorView::unmark_text(gui::Window&, Cx&) { marked_range.reset(); }

void EditorView::replace_text_in_range(std::optional<gui::Utf16Range> range, std::string_view text, gui::Window&,
                                       Cx& cx) {
  // Return from an input method while the palette is open runs its command
  // (the palette's own key handling does that); nothing is typed.
  if (palette_open && (text == "\n" || text == "\r" || text == "\r\n")) return;
  std::optional<std::pair<std::size_t, std::size_t>> r;
  if (range) r = std::pair{range->start, range->end};
  ime_replace_text(r, std::string(text), false);
  cx.notify();
}

void EditorView::replace_and_mark_text_in_range(std::optional<gui::Utf16Range> range, std::string_view text,
                                                std::optional<gui::Utf16Range> selected, gui::Window&, Cx& cx) {
  std::optional<std::pair<std::size_t, std::size_t>> r;
  if (range) r = std::pair{range->start, range->end};
  ime_replace_text(r, std::string(text), true);
  // The input method's caret, counted from the start of the field's text.
  if (const std::string* served = served_text_input(); served && selected) {
    const std::size_t byte = gui::utf8_offset_of_utf16(*served, selected->start);
    const auto at = std::uint64_t(base::utf8_char_index(*served, std::min(byte, served->size())));
    text_selection = TextSelection{at, at};
  }
  cx.notify();
}

std::optional<gui::Bounds> EditorView::bounds_for_range(gui::Utf16Range, gui::Bounds element, gui::Window&, Cx&) {
  return element;
}

std::optional<std::size_t> EditorView::character_index_for_point(gui::Point, gui::Window&, Cx&) {
  const std::string* text = served_text_input();
  if (!text) return std::nullopt;
  const std::size_t caret = std::min<std::size_t>(std::size_t(text_selection.end), base::utf8_char_count(*text));
  return gui::utf16_offset_of_utf8(*text, base::utf8_offset_of_char(*text, caret));
}

void EditorView::ime_replace_text(std::optional<std::pair<std::size_t, std::size_t>> range_utf16, const std::string& text,
                                  bool marked) {
  // The number and colour fields take only their filtered keys, never composed text.
  const bool takes_ime = delete_confirm || overlay_text_input || cue_text_input || keystroke_text_input ||
                         marker_text_input || export_state->export_name_editing ||
                         library_state->library_filter_editing || ai_input_active ||
                         presets_state->preset_renaming.has_value() || presets_state->preset_naming ||
                         presets_state->preset_dialog_open || palette_open;
  if (!takes_ime) return;
  std::string cleaned;
  for (char c : text) {
    if (export_state->export_name_editing) {
      if (c != '/' && c != ':' && c != '\\' && c != '\0') cleaned += c;
    } else if (c == '\n') {
      cleaned += ' ';
    } else if (c != '\r') {
      cleaned += c;
    }
  }
  std::string* target = active_text_input();
  if (!target) return;
  std::size_t limit = 200;
  if (delete_confirm) limit = 32;
  else if (overlay_text_input) limit = 80;
  else if (!cue_text_input && !keystroke_text_input && !marker_text_input) {
    if (export_state->export_name_editing) limit = 80;
    else if (library_state->library_filter_editing) limit = 64;
    else if (ai_input_active) limit = 512;
    else if (presets_state->preset_renaming || presets_state->preset_naming || presets_state->preset_dialog_open)
      limit = 80;
    else if (palette_open) limit = 64;
  }
  std::optional<gui::Utf16Range> range;
  if (range_utf16) range = gui::Utf16Range{range_utf16->first, range_utf16->second};
  std::optional<ime::ByteRange> marked_bytes;
  if (marked_range)
    marked_bytes = ime::ByteRange{base::utf8_offset_of_char(*target, marked_range->start),
                                  base::utf8_offset_of_char(*target, marked_range->end)};
  const ime::Replaced r = ime::apply_replace(*target, range, marked_bytes, std::size_t(text_selection.start),
                                             std::size_t(text_selection.end), cleaned, marked, limit);
  text_selection = TextSelection{r.anchor, r.caret};
  if (r.marked)
    marked_range = TextSelection{base::utf8_char_index(*target, r.marked->start), base::utf8_char_index(*target, r.marked->end)};
  else
    marked_range.reset();
  if (palette_open) {
    palette_selected = 0;
    palette_scroll.set_offset({0, 0});
  }
}

bool EditorView::field_text_key(const gui::KeyDownEvent& e, std::optional<std::string> pasted) {
  const bool command = e.modifiers.control || e.modifiers.super;
  if (inline_edit) {
    std::string& text = inline_edit->text;
    const bool time = is_time_field(inline_edit->field);
    const std::size_t limit = time ? 12 : 8;
    if (e.key == "enter" || e.key == "return") {
      if (transition_custom_open) snapshot_for_undo();
      commit_inline_edit();
      transition_custom_open = false;
      return true;
    }
    if (e.key == "escape") {
      inline_edit.reset();
      transition_custom_open = false;
      return true;
    }
    if (command && (e.key == "a" || e.key == "A")) {
      select_all_text();
      return true;
    }
    if (edit_key(e.key, e.modifiers.shift, text, text_selection)) return true;
    ti::InputSel s = sel_of(text_selection).clamped(text);
    if (pasted) {
      std::string kept;
      for (char c : *pasted)
        if (is_digit(c) || c == '.' || (time && c == ':')) kept += c;
      ti::replace_selection(text, s, kept, limit);
      text_selection = selection_of(s);
      return true;
    }
    if (command) return false;
    std::string typed = e.text == "\u3002" ? "." : e.text;
    if (typed.size() != 1) return !typed.empty();  // other characters are not the field's
    const char c = typed[0];
    if (is_digit(c)) {
      if (base::utf8_char_count(text) - (s.hi() - s.lo()) < limit) ti::replace_selection(text, s, typed, std::nullopt);
    } else if (c == '.' || (time && c == ':')) {
      if (!s.empty() || text.find(c) == std::string::npos) ti::replace_selection(text, s, typed, std::nullopt);
    }
    text_selection = selection_of(s);
    return true;  // everything else is swallowed: units cannot be typed
  }
  if (hex_color_input) {
    std::string& text = *hex_color_input;
    if (text.empty() || text.front() != '#') text.insert(text.begin(), '#');
    const auto n = base::utf8_char_count(text);
    // The caret never stands before the "#".
    text_selection = TextSelection{std::clamp<std::uint64_t>(text_selection.start, 1, n),
                                   std::clamp<std::uint64_t>(text_selection.end, 1, n)};
    if (e.key == "enter" || e.key == "return") {
      apply_typed_color();
      return true;
    }
    if (e.key == "escape") {
      hex_color_input.reset();
      set_color_panel_target(std::nullopt);
      return true;
    }
    if (command && (e.key == "a" || e.key == "A")) {
      select_all_text();
      return true;
    }
    ti::InputSel s = sel_of(text_selection);
    if (e.key == "backspace") {
      if (s.empty() && s.caret <= 1) return true;
      ti::delete_backward(text, s);
    } else if (e.key == "delete") {
      ti::delete_forward(text, s);
    } else if (e.key == "left" || e.key == "right") {
      toolkit::widgets::input_move_caret(text, s, e.key == "left", e.modifiers.shift);
      s.anchor = std::max<std::size_t>(s.anchor, 1);
      s.caret = std::max<std::size_t>(s.caret, 1);
    } else {
      std::string digits;
      if (pasted) {
        for (char c : *pasted)
          if (is_hex(c)) digits += upper(c);
      } else if (!command && e.text.size() == 1 && is_hex(e.text[0])) {
        if (!s.empty() || base::utf8_char_count(text) < 7) digits = std::string(1, upper(e.text[0]));
      } else {
        return !command && !e.text.empty();
      }
      ti::replace_selection(text, s, digits, 7);
      text_selection = selection_of(s);
      if (hex_color_target && parse_hex_color(text))
        set_target_color(*hex_color_target, text);
      return true;
    }
    text_selection = selection_of(s);
    return true;
  }
  return false;
}

void EditorView::keystroke_text_key(const std::string& key, bool shift) {
  if (!keystroke_text_input) return;
  if (key == "enter" || key == "return") {
    const KeystrokeTextInput input = std::move(*keystroke_text_input);
    keystroke_text_input.reset();
    const std::string_view trimmed = base::trim_space(input.text);
    if (trimmed.empty()) return;
    if (project && input.index < project->edit.keystrokes.size()) project->edit.keystrokes.edit(input.index).text = std::string(trimmed);
    save_edit();
    return;
  }
  if (key == "escape") {
    keystroke_text_input.reset();
    return;
  }
  (void)edit_key(key, shift, keystroke_text_input->text, text_selection);
}

// A cue's text: Enter keeps the trimmed text (an empty one changes
// nothing) and writes captions.srt, then the edit; Escape drops it.
void EditorView::handle_cue_key(const std::string& key, bool shift) {
  if (!cue_text_input) return;
  if (key == "enter" || key == "return") {
    const CueTextInput input = std::move(*cue_text_input);
    cue_text_input.reset();
    const std::string_view trimmed = base::trim_space(input.text);
    if (trimmed.empty() || input.cue >= caption_cues.size()) return;
    if (caption_cues[input.cue].text != trimmed) {
      snapshot_captions_for_undo();
      caption_cues.edit(input.cue).text = std::string(trimmed);
    }
    if (!project || !project->bundle_dir) return;
    if (auto saved = captions::save_srt(*project->bundle_dir, caption_cues); !saved) {
      show_toast_text(saved.error(), true);
      return;
    }
    save_edit();
    return;
  }
  if (key == "escape") {
    cue_text_input.reset();
    return;
  }
  (void)edit_key(key, shift, cue_text_input->text, text_selection);
}

void EditorView::edit_overlay_text_key(const std::string& key, bool shift) {
  if (!overlay_text_input) return;
  if (key == "enter" || key == "return") {
    const std::string typed = std::move(*overlay_text_input);
    overlay_text_input.reset();
    // The text belongs to the overlay the entry was opened for, whatever is selected now.
    std::optional<std::size_t> target = std::exchange(overlay_text_for, std::nullopt);
    if (!target) target = selected_overlay;
    if (!project || !target || *target >= project->edit.overlays.size()) return;
    const std::string_view trimmed = base::trim_space(typed);
    overlay::OverlayLayer& layer = project->edit.overlays.edit(*target).active();
    layer.content_mut().text = trimmed.empty() ? manager::t("editor-overlay-text-default") : std::string(trimmed);
    save_edit();
    return;
  }
  if (key == "escape") {
    overlay_text_input.reset();
    overlay_text_for.reset();
    return;
  }
  (void)edit_key(key, shift, *overlay_text_input, text_selection);
}

void EditorView::step_label_number(std::size_t index, int step) {
  if (project && index < project->edit.overlays.size()) {
    overlay::OverlayLayer& layer = project->edit.overlays.edit(index).active();
    const std::string current = layer.view().text;
    const std::string_view t = base::trim_space(current);
    std::int32_t n = 1;
    const char* first = t.data() + (!t.empty() && t.front() == '+' ? 1 : 0);
    const auto r = std::from_chars(first, t.data() + t.size(), n);
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) n = 1;
    const std::int64_t next = std::clamp<std::int64_t>(std::int64_t(n) + step, 1, 99);
    layer.content_mut().text = std::to_string(next);
  }
  save_edit();
}

}  // namespace pivra::editor
