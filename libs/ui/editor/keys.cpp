// The editor window's keyboard: the one key-down listener of the editor's
// root. It gives a key, in this order, to the inspector's focus ring (Tab),
// the editing shortcuts of the settings, the typed-word delete
// confirmation, the command palette, the text fields (their characters
// come through the input method), the numeric and colour fields, and last
// the plain keys that act on the timeline's selection (Backspace, Delete,
// Escape). A key taken stops there and redraws; one passed on reaches the
// application's key bindings and the input method untouched.

#include <algorithm>

#include "base/ascii.h"
#include "base/utf8.h"
#include "gui/keys.h"
#include "gui/window.h"
#include "i18n/manager.h"
#include "ui/editor/dialogs/export_state.h"
#include "ui/editor/dialogs/marker_state.h"
#include "ui/editor/inspector/library_state.h"
#include "ui/editor/inspector/presets_state.h"
#include "ui/editor/inspector/presets.h"
#include "ui/editor/dialogs/palette.h"
#include "ui/editor/dialogs/transition_duration.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/keys.h"
#include "ui/editor/stage/stage.h"
#include "ui/editor/markers.h"
#include "ui/editor/timeline/timeline_state.h"
#include "ui/state/app_state.h"
#include "ui/toolkit/ime.h"
#include "ui/toolkit/textinput.h"

namespace pivra::editor {

namespace {

namespace ti = toolkit::textinput;
using Settings = settings::EditingShortcuts;

ti::InputSel to_input(TextSelection s) { return {static_cast<std::size_t>(s.start), static_cast<std::size_t>(s.end)}; }
TextSelection from_input(ti::InputSel s) { return {s.anchor, s.caret}; }


// The text field being typed into, in the order the fields take keys.
struct ActiveField {
  std::string* text = nullptr;
  bool inline_field = false;
  bool hex = false;
  bool typed_elsewhere = false;  // rows whose characters arrive through the input method
};
ActiveField active_field(EditorView& v) {
  if (v.inline_edit) return {&v.inline_edit->text, true};
  if (v.hex_color_input) return {&*v.hex_color_input, false, true};
  if (v.overlay_text_input) return {&*v.overlay_text_input, false, false, true};
  if (v.cue_text_input) return {&v.cue_text_input->text, false, false, true};
  if (v.keystroke_text_input) return {&v.keystroke_text_input->text, false, false, true};
  if (v.marker_text_input) return {&v.marker_text_input->text, false, false, true};
  if (v.export_name_editing()) return {&v.export_file_name(), false, false, true};
  if (v.library_state->library_filter_editing) return {&v.library_state->library_filter, false, false, true};
  if (v.ai_input_active) return {&v.ai_input, false, false, true};
  if (v.presets_state->preset_renaming || v.presets_state->preset_naming)
    return {&v.presets_state->preset_name_input, false, false, true};
  return {};
}

// Whether a field before the assistant's input has the keyboard.
bool active_field_before_ai(EditorView& v) {
  const ActiveField f = active_field(v);
  return f.text && f.text != &v.ai_input;
}

bool shortcut_matches(std::string_view chord, const gui::KeyDownEvent& e) { return keystroke_matches(e, chord); }

// A chord with no modifier (Space, Left, 0): the key also types or moves
// the caret in a field.
bool plain_chord(std::string_view chord) {
  auto k = gui::parse_keystroke(chord);
  return !k || (!k->cmd && !k->ctrl && !k->alt);
}

void pause_on_playhead(EditorView& v, Cx& cx) {
  v.playing = false;
  v.playhead_ms = std::min(v.playhead_ms, v.duration_ms);
  v.play_started_at.reset();
  v.start_preview(false, cx);
}

// The editing shortcuts, in the order their actions win when several match.
enum class When : std::uint8_t { Always, NotComposing, FrameStep };
struct Shortcut {
  std::string Settings::*chord;
  When when;
  void (*run)(EditorView&, Cx&);
};
const Shortcut kShortcuts[] = {
    {&Settings::undo, When::NotComposing, [](EditorView& v, Cx&) { v.undo(); }},
    {&Settings::redo, When::NotComposing, [](EditorView& v, Cx&) { v.redo(); }},
    {&Settings::split, When::NotComposing,
     [](EditorView& v, Cx& cx) {
       v.split_at_playhead();
       pause_on_playhead(v, cx);
     }},
    {&Settings::split_before, When::NotComposing,
     [](EditorView& v, Cx& cx) {
       v.trim_before_playhead();
       pause_on_playhead(v, cx);
     }},
    {&Settings::split_after, When::NotComposing,
     [](EditorView& v, Cx& cx) {
       v.trim_after_playhead();
       pause_on_playhead(v, cx);
     }},
    {&Settings::play, When::Always, [](EditorView& v, Cx& cx) { v.toggle_play(cx); }},
    {&Settings::prev_frame, When::FrameStep, [](EditorView& v, Cx& cx) { v.step_frame(-1, cx); }},
    {&Settings::next_frame, When::FrameStep, [](EditorView& v, Cx& cx) { v.step_frame(1, cx); }},
    {&Settings::fit, When::Always,
     [](EditorView& v, Cx&) {
       v.fit_canvas() = true;
       v.scale_menu_open() = false;
     }},
    {&Settings::actual_size, When::Always,
     [](EditorView& v, Cx&) {
       v.fit_canvas() = false;
       v.canvas_zoom() = 1.0f;
       v.scale_menu_open() = false;
     }},
    {&Settings::export_, When::Always, [](EditorView& v, Cx&) { v.toggle_export_dialog(); }},
    {&Settings::palette, When::Always, [](EditorView& v, Cx&) { toggle_palette(v); }},
};

// Controls of the focus ring that use Left and Right themselves (a number
// or time field nudges its value, a hex field moves along its swatches).
bool focus_uses_arrows(const std::optional<InspectorFocus>& focus) {
  if (!focus) return false;
  using F = InspectorFocus;
  return std::holds_alternative<F::PanelButton>(focus->kind) || std::holds_alternative<F::Swatch>(focus->kind) ||
         std::holds_alternative<F::Field>(focus->kind) || std::holds_alternative<F::HexField>(focus->kind) ||
         std::holds_alternative<F::FontMenu>(focus->kind) || std::holds_alternative<F::FontItem>(focus->kind) ||
         std::holds_alternative<F::Cycle>(focus->kind) || std::holds_alternative<F::Chip>(focus->kind) ||
         std::holds_alternative<F::Placement>(focus->kind) || std::holds_alternative<F::SliderPart>(focus->kind);
}

// Step 2: the first matching shortcut runs.
bool editing_shortcut(EditorView& v, const gui::KeyDownEvent& e, const Settings& keys, Cx& cx) {
  // Nothing fires while the input method composes, and a key that also
  // types (a chord without Ctrl or Alt) belongs to the field being typed in.
  if (v.marked_range) return false;
  // No editor command runs while a preset is named or given a new name.
  if (v.presets_state->preset_naming || v.presets_state->preset_renaming) return false;
  const bool typing = active_field(v).text != nullptr;
  for (const Shortcut& s : kShortcuts) {
    const std::string& chord = keys.*s.chord;
    if (typing && plain_chord(chord)) continue;
    if (s.when == When::FrameStep && focus_uses_arrows(v.inspector_focus())) continue;
    if (!shortcut_matches(chord, e)) continue;
    if (v.inline_edit || v.hex_color_input) {
      v.commit_inline_edit();
      if (auto typed = std::exchange(v.hex_color_input, std::nullopt); typed && v.hex_color_target)
        v.set_target_color(*v.hex_color_target, *typed);
    }
    if (s.when == When::FrameStep) v.playhead_key_stepped(e.key, e.is_repeat);
    s.run(v, cx);
    return true;
  }
  return false;
}

// Step 1: Tab moves the inspector's focus around its ring
// (`EditorView::focus_ring_key`, which counts an edit in flight as its control).
bool is_tab(const gui::KeyDownEvent& e) {
  return base::ascii_lower(e.key) == "tab" && !e.modifiers.control && !e.modifiers.super && !e.modifiers.alt;
}

bool is_control_key(const gui::KeyDownEvent& e) {
  return ime::is_text_control_key(e.key, e.modifiers.control, e.modifiers.super);
}

// Step 4: the word typed to confirm a delete.
bool delete_confirm_key(EditorView& v, const gui::KeyDownEvent& e, Cx& cx) {
  const std::string& k = e.key;
  if (k == "escape") {
    v.delete_confirm.reset();
    v.marked_range.reset();
  } else if (k == "enter" || k == "return") {
    v.confirm_delete_word(cx);
  } else if (k == "delete" || k == "backspace") {
    ti::InputSel sel = to_input(v.text_selection).clamped(v.delete_confirm->typed);
    if (k == "delete") ti::delete_forward(v.delete_confirm->typed, sel);
    else ti::delete_backward(v.delete_confirm->typed, sel);
    v.text_selection = from_input(sel);
    v.marked_range.reset();
  }
  return is_control_key(e);
}

// Step 5: the palette's own keys.
bool palette_key(EditorView& v, const gui::KeyDownEvent& e, Cx& cx) {
  const std::string k = base::ascii_lower(e.key);
  const bool ctrl = e.modifiers.super && !e.modifiers.control;
  if (k == "escape" || (ctrl && (k == "c" || k == "g"))) {
    v.palette_open = false;
    return true;
  }
  if (k == "backspace" || k == "delete") {
    ti::InputSel sel = to_input(v.text_selection).clamped(v.palette_query);
    ti::delete_backward(v.palette_query, sel);
    v.text_selection = from_input(sel);
    v.marked_range.reset();
    v.palette_selected = 0;
    return true;
  }
  if (k == "up" || (ctrl && k == "p")) {
    move_palette_selection(v, -1);
    return true;
  }
  if (k == "down" || (ctrl && k == "n")) {
    move_palette_selection(v, 1);
    return true;
  }
  if (k == "enter" || k == "return" || (ctrl && (k == "j" || k == "m"))) {
    run_palette_selection(v, cx);
    return true;
  }
  return false;
}

// Steps 6 and 7d–7e: the active field's clipboard keys, caret and editing.
bool field_key(EditorView& v, const gui::KeyDownEvent& e, ActiveField f) {
  std::string& text = *f.text;
  const std::size_t floor = f.hex ? 1 : 0;
  ti::InputSel sel = to_input(v.text_selection).clamped(text);
  sel.anchor = std::max(sel.anchor, floor);
  sel.caret = std::max(sel.caret, floor);
  const auto store = [&] {
    sel.anchor = std::max(sel.anchor, floor);
    sel.caret = std::max(sel.caret, floor);
    v.text_selection = from_input(sel);
  };
  const std::string k = e.key;
  const bool cmd = e.modifiers.control;
  if (cmd && base::utf8_char_count(k) == 1) {
    switch (ti::clip_cmd(k, true)) {
      case ti::ClipCmd::SelectAll:
        sel = {floor, base::utf8_char_count(text)};
        v.marked_range.reset();
        store();
        return true;
      case ti::ClipCmd::Copy: (void)ti::copy_selection(text, sel); return true;
      case ti::ClipCmd::Cut:
        if (ti::copy_selection(text, sel)) ti::delete_backward(text, sel);
        store();
        return true;
      case ti::ClipCmd::Paste:
        if (auto line = ti::clipboard_line()) {
          // The number, time and hex fields keep only what they accept.
          if (f.inline_field || f.hex) return v.field_text_key(e, std::move(line));
          v.ime_replace_text(std::nullopt, *line, false);
        }
        return true;
      case ti::ClipCmd::None: break;
    }
  }
  // The number, time and hex fields type through the inspector's filters.
  if (f.inline_field || f.hex) return v.field_text_key(e);
  if (!cmd && ((k == "left" && !e.modifiers.super) || (k == "right" && !e.modifiers.super))) {
    toolkit::widgets::input_move_caret(text, sel, k == "left", e.modifiers.shift);
    store();
    return true;
  }
  if (f.typed_elsewhere) {
    if (!is_control_key(e)) return false;  // the character comes through the input method
    bool* one_line = v.export_name_editing() && f.text == &v.export_file_name()
                         ? &v.export_name_editing()
                     : f.text == &v.library_state->library_filter ? &v.library_state->library_filter_editing
                                                                    : nullptr;
    if (one_line) {
      if (k == "escape" || k == "enter" || k == "return") *one_line = false;
      else if (k == "backspace") ti::delete_backward(text, sel), v.marked_range.reset();
      else if (k == "delete") ti::delete_forward(text, sel), v.marked_range.reset();
      store();
    } else if (v.cue_text_input && f.text == &v.cue_text_input->text) {
      v.handle_cue_key(k, e.modifiers.shift);
    } else if (v.keystroke_text_input && f.text == &v.keystroke_text_input->text) {
      v.keystroke_text_key(k, e.modifiers.shift);
    } else if (v.overlay_text_input && f.text == &*v.overlay_text_input) {
      v.edit_overlay_text_key(k, e.modifiers.shift);
    } else if (v.marker_text_input && f.text == &v.marker_text_input->text) {
      marker_text_key(v, k, e.modifiers.shift);
    } else if (f.text == &v.presets_state->preset_name_input) {
      presets::name_key(v, k);
    }
    return true;
  }
  return false;
}

// Step 7h: Backspace and Delete remove the selected timeline item; Escape
// goes back to the selection tool.
bool plain_key(EditorView& v, const gui::KeyDownEvent& e, Cx& cx) {
  const std::string& k = e.key;
  const bool plain = !e.modifiers.control && !e.modifiers.alt && !e.modifiers.super;
  if (plain && base::ascii_lower(k) == "m" && !v.marker_ui->marker_dialog) {
    add_marker_at_playhead(v, cx);
    return true;
  }
  if (k == "escape") {
    if (v.marker_ui->marker_kind_menu_open) {
      v.marker_ui->marker_kind_menu_open = false;
      return true;
    }
    if (v.marker_ui->marker_dialog) {
      close_marker_dialog(v);
      return true;
    }
    v.clear_interaction();
    v.canvas_marquee().reset();
    if (v.crop_mode()) stage::finish_crop(v);
    v.timeline_state->blade_tool = v.timeline_state->scrub_tool = false;
    v.last_scrub_at().reset();
    return true;
  }
  // Return takes the crop as the stage's Done button does.
  if ((k == "enter" || k == "return") && v.crop_mode()) {
    stage::finish_crop(v);
    return true;
  }
  if ((k != "backspace" && k != "delete") || e.modifiers.control) return false;
  // A zoom segment asks for the typed confirmation its inspector asks for.
  return delete_selected_segment(v, ZoomDelete::confirmed);
}

}  // namespace

bool keystroke_matches(const gui::KeyDownEvent& e, std::string_view binding) {
  binding = base::trim_space(binding);
  if (binding.empty()) return false;
  if (auto k = gui::parse_keystroke(binding)) {
    k->function = false;
    return gui::keystroke_matches(*k, e);
  }
  return base::ascii_lower(binding) == base::ascii_lower(e.key);
}

void EditorView::on_key_down(const gui::KeyDownEvent& e, gui::Window& window, Cx& cx) {
  // A key with its held repeats, and a run of keys typed into one field, is
  // one input gesture: what it changes is one undo step.
  // (Enter, which ends a run, types no character of it.)
  const bool ends_run = e.key == "enter" || e.key == "return" || e.key == "escape" || e.key == "tab";
  const bool types = !(e.modifiers.control || e.modifiers.super) && !ends_run &&
                     (!e.text.empty() || e.key == "backspace" || e.key == "delete");
  gestures.key_down(e.key, e.is_repeat, types, active_field(*this).text);
  const struct KeyDone {
    InputGestures& gestures;
    ~KeyDone() { gestures.done(); }
  } key_done{gestures};
  const Settings keys = [&] {
    const state::AppState* st = app_state.read(cx.app());
    return st ? st->settings.shortcuts.editing : Settings{};
  }();
  // The export dialog is worked as a window (export_dialog.cpp): Tab,
  // Return, Space, Escape and, in an open list, the arrows are its window's
  // table's. The file name being typed keeps its keys but Tab, which leaves it.
  if (export_state->export_dialog_open && window.keys() && !e.modifiers.control && !e.modifiers.alt &&
      !e.modifiers.super) {
    const std::string& k = e.key;
    const bool list_open = export_state->export_fmt_menu_open || export_state->export_res_menu_open ||
                           export_state->export_fps_menu_open || export_state->export_quality_menu_open;
    const bool table_key = k == "tab" || k == "escape" || k == "enter" || k == "return" || k == "space" ||
                           (list_open && (k == "up" || k == "down"));
    if (table_key && (!export_state->export_name_editing || k == "tab")) {
      if (export_state->export_name_editing) {
        export_state->export_name_editing = false;
        cx.notify();
      }
      return;
    }
  }
  // The duration dialog takes Enter and Escape before its field or the editor does.
  bool handled = custom_duration_key(*this, e.key);
  handled = handled || (is_tab(e) && focus_ring_key(e, cx));
  if (!handled && !delete_confirm && !palette_open) handled = editing_shortcut(*this, e, keys, cx);
  if (!handled && delete_confirm) handled = delete_confirm_key(*this, e, cx);
  else if (!handled && palette_open) handled = palette_key(*this, e, cx);
  if (!handled && !delete_confirm && ai_input_active && !active_field_before_ai(*this)) handled = handle_ai_chat_key(e, cx);
  if (!handled && !delete_confirm) {
    if (ActiveField f = active_field(*this); f.text) handled = field_key(*this, e, f);
    // The inspector's focused control takes the arrows, Space and Enter.
    else if (!palette_open) handled = focus_ring_key(e, cx) || plain_key(*this, e, cx);
  }
  // While the input method composes, no chord reaches the application either.
  if (!handled && marked_range && (e.modifiers.control || e.modifiers.super)) handled = true;
  if (!handled) return;
  window.stop_propagation();
  cx.notify();
}

void EditorView::on_key_up(const gui::KeyUpEvent& e, gui::Window&, Cx& cx) { key_let_go(e.key, cx); }

}  // namespace pivra::editor
