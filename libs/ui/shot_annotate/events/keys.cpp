// The annotation window's keyboard. Every key press comes to the root first
// and goes through one order: the export dialog, the window commands with
// Ctrl, the field being typed into, then the canvas keys (tools, undo,
// paste, Escape, Enter, Delete, Tab, Space, the modifiers). A key used here
// stops; any other reaches the input method, which types into the field
// being edited (text_fields.cpp). Only the two number fields take their
// characters from here.
//
// On this desktop Ctrl plays the part of the command key and Super that of
// the control key (which turns a layer from its corner handles), so the held
// "control" flag follows the Super key.

#include <algorithm>

#include "base/utf8.h"
#include "gui/clipboard.h"
#include "ui/shot_annotate/events/text_fields.h"
#include "ui/shot_annotate/render/frame.h"
#include "ui/toolkit/ime.h"
#include "ui/toolkit/textinput.h"

namespace pivra::shot_annotate {

namespace {

namespace ti = toolkit::textinput;
using Mods = gui::Modifiers;

bool is_escape(std::string_view k) { return k == "escape" || k == "esc"; }
bool is_enter(std::string_view k) { return k == "enter" || k == "return"; }
bool is_held_control(std::string_view k) { return k == "super"; }

std::optional<ti::Move> caret_move(std::string_view k) {
  static constexpr std::pair<std::string_view, ti::Move> kMoves[] = {
      {"left", ti::Move::Left}, {"right", ti::Move::Right}, {"home", ti::Move::LineStart}, {"end", ti::Move::LineEnd}};
  for (const auto& [name, move] : kMoves)
    if (name == k) return move;
  return std::nullopt;
}

// The clipboard command of Ctrl with a, c, v or x, in the numbering of the
// view's clipboard operations (0 copy, 1 cut, 2 paste, 3 select all).
std::optional<std::uint8_t> clipboard_command(const gui::KeyDownEvent& e) {
  switch (ti::clip_cmd(e.key, e.modifiers.control)) {
    case ti::ClipCmd::Copy: return 0;
    case ti::ClipCmd::Cut: return 1;
    case ti::ClipCmd::Paste: return 2;
    case ti::ClipCmd::SelectAll: return 3;
    case ti::ClipCmd::None: break;
  }
  return std::nullopt;
}

bool control_key(const gui::KeyDownEvent& e) {
  return ime::is_text_control_key(e.key, e.modifiers.control, e.modifiers.super);
}

ti::InputSel selection_in(const ShotAnnotateView& v, std::string_view text) {
  return ti::InputSel{v.field_selection.anchor, v.field_selection.caret}.clamped(text);
}

void store(ShotAnnotateView& v, ti::InputSel sel) { v.field_selection = {sel.anchor, sel.caret}; }

// The clipboard keys of a field of plain text: the clipboard's text goes in
// as one line, within the field's limit.
void field_clipboard(ShotAnnotateView& v, std::string& text, std::uint8_t command, std::size_t limit) {
  ti::InputSel sel = selection_in(v, text);
  switch (command) {
    case 0: (void)ti::copy_selection(text, sel); break;
    case 1:
      if (ti::copy_selection(text, sel)) ti::delete_backward(text, sel);
      break;
    case 2:
      if (auto line = ti::clipboard_line()) (void)ti::replace_selection(text, sel, *line, limit);
      break;
    default: sel = ti::InputSel::all(text); break;
  }
  store(v, sel);
}

// ---- the fields, in the order they are tried

// The preset name: Return saves, Escape closes the presets popover; typed
// characters come through the input method.
bool preset_name_key(ShotAnnotateView& v, const gui::KeyDownEvent& e, AnnotateContext& cx) {
  if (is_enter(e.key)) {
    v.save_background_preset(cx);
    return true;
  }
  if (e.key == "escape") {
    if (v.preset_menu_open) close_presets_popover(v);
    cx.notify();
    return true;
  }
  std::string& text = v.preset_name_input;
  if (const auto command = clipboard_command(e)) {
    field_clipboard(v, text, *command, kPresetNameLimit);
    v.preset_name_marked.reset();
    cx.notify();
    return true;
  }
  ti::InputSel sel = selection_in(v, text);
  if (e.key == "backspace" || e.key == "delete") {
    if (v.preset_name_marked) v.preset_name_marked.reset();  // a composition is only ended
    else if (e.key == "backspace") ti::delete_backward(text, sel);
    else ti::delete_forward(text, sel);
  } else if (const auto move = caret_move(e.key)) {
    ti::move_caret(text, sel, *move, e.modifiers.shift);
  } else if (!control_key(e)) {
    return false;
  }
  store(v, sel);
  cx.notify();
  return true;
}

// The output size (digits, 5) and the image size (digits and ".", 6) take
// every key while typed into.
bool number_field_key(ShotAnnotateView& v, const gui::KeyDownEvent& e, AnnotateContext& cx) {
  const bool output = v.number_field.has_value();
  std::string& text = output ? *v.number_field : *v.crop_size_edit;
  const std::size_t limit = output ? kOutputSizeLimit : kImageSizeLimit;
  const auto keep = [output](char c) { return (c >= '0' && c <= '9') || (!output && c == '.'); };
  if (is_enter(e.key)) {
    if (output) v.commit_number_field(cx);
    else v.commit_crop_size_field(cx);
    return true;
  }
  if (e.key == "escape") {
    v.number_field.reset();
    v.crop_size_edit.reset();
    cx.notify();
    return true;
  }
  ti::InputSel sel = selection_in(v, text);
  if (const auto command = clipboard_command(e)) {
    if (*command == 2) {
      std::string line = ti::clipboard_line().value_or("");
      std::erase_if(line, [&](char c) { return !keep(c); });
      (void)ti::replace_selection(text, sel, line, limit);
    } else if (*command == 1) {
      if (ti::copy_selection(text, sel)) ti::delete_backward(text, sel);
    } else if (*command == 0) {
      (void)ti::copy_selection(text, sel);
    } else {
      sel = ti::InputSel::all(text);
    }
  } else if (e.key == "backspace") {
    ti::delete_backward(text, sel);
  } else if (e.key == "delete") {
    ti::delete_forward(text, sel);
  } else if (const auto move = caret_move(e.key)) {
    ti::move_caret(text, sel, *move, e.modifiers.shift);
  } else if (e.key.size() == 1 && !e.modifiers.control && !e.modifiers.super && keep(e.key[0])) {
    (void)ti::replace_selection(text, sel, e.key, limit);
  }
  store(v, sel);
  cx.notify();
  return true;
}

// The watermark text: Return and Escape both keep what was typed.
bool watermark_key(ShotAnnotateView& v, const gui::KeyDownEvent& e, AnnotateContext& cx) {
  if (const auto command = clipboard_command(e)) {
    v.watermark_text_clipboard(*command, cx);
    cx.notify();
    return true;
  }
  if (is_enter(e.key) || e.key == "escape") {
    v.commit_watermark_text(cx);
    return true;
  }
  const auto move = caret_move(e.key);
  const bool deletion = e.key == "backspace" || e.key == "delete";
  if (!move && !deletion) return control_key(e);
  if (v.watermark) {
    std::string& text = v.watermark->text;
    ti::InputSel sel = selection_in(v, text);
    if (move) ti::move_caret(text, sel, *move, e.modifiers.shift);
    else if (v.watermark_marked) v.watermark_marked.reset();
    else if (e.key == "backspace") ti::delete_backward(text, sel);
    else ti::delete_forward(text, sel);
    store(v, sel);
  }
  if (deletion) v.compose_dirty = true;
  cx.notify();
  return true;
}

// The text layer on the canvas: Return ends the edit (a line break comes
// only from the input method), Escape drops it.
bool text_layer_key(ShotAnnotateView& v, const gui::KeyDownEvent& e, AnnotateContext& cx) {
  if (const auto command = clipboard_command(e)) {
    v.text_edit_clipboard(*command, cx);
    cx.notify();
    return true;
  }
  if (is_enter(e.key)) {
    v.commit_text_edit(cx);
    return true;
  }
  if (e.key == "escape") {
    v.cancel_text_edit(cx);
    return true;
  }
  std::string& text = v.text_edit->text;
  ti::InputSel sel = selection_in(v, text);
  if (const auto move = caret_move(e.key)) {
    ti::move_caret(text, sel, *move, e.modifiers.shift);
    store(v, sel);
    v.text_edit->caret = base::utf8_offset_of_char(text, v.field_selection.caret);
  } else if (e.key == "backspace" || e.key == "delete") {
    if (v.text_edit->marked) v.text_edit->marked.reset();  // a composition is only ended
    else if (e.key == "backspace") ti::delete_backward(text, sel);
    else ti::delete_forward(text, sel);
    store(v, sel);
    v.relayout_text_editor(cx);
    v.text_edit->caret = base::utf8_offset_of_char(v.text_edit->text, v.field_selection.caret);
  } else {
    return control_key(e);
  }
  cx.notify();
  return true;
}

// The field being typed into takes the key; none when no field is edited.
std::optional<bool> field_key(ShotAnnotateView& v, const gui::KeyDownEvent& e, AnnotateContext& cx) {
  if (v.preset_name_editing) return preset_name_key(v, e, cx);
  if (v.number_field || v.crop_size_edit) return number_field_key(v, e, cx);
  if (v.step_label_edit)
    return v.step_label_key_down(e.key, e.modifiers.shift, e.modifiers.control, e.modifiers.super, cx);
  if (v.watermark_editing) return watermark_key(v, e, cx);
  if (v.text_edit) return text_layer_key(v, e, cx);
  return std::nullopt;
}

// ---- the canvas

// Escape walks back one transient state per press.
void escape_chain(ShotAnnotateView& v, AnnotateContext& cx) {
  if (v.preset_default_list_open || v.preset_submenu_open) {
    v.preset_default_list_open = v.preset_submenu_open = false;
  } else if (v.preset_menu_open) {
    close_presets_popover(v);
  } else if (v.shape_tool != std::uint8_t(AnnotateTool::None)) {
    v.shape_tool = std::uint8_t(AnnotateTool::None);
  } else if (v.open_popover != std::uint8_t(OpenMenu::None)) {
    v.open_popover = std::uint8_t(OpenMenu::None);
  } else if (v.layer_menu) {
    v.layer_menu.reset();
  } else if (v.tool == std::uint8_t(AnnotateTool::Crop)) {
    v.cancel_crop(cx);
  } else if (v.slice_band) {
    v.cancel_slice(cx);
  } else {
    v.clear_selection(cx);
  }
  cx.notify();
}

bool enter_chain(ShotAnnotateView& v, AnnotateContext& cx) {
  if (v.tool == std::uint8_t(AnnotateTool::Crop) && v.crop_pending) {
    v.apply_crop(cx);
  } else if (v.tool == std::uint8_t(AnnotateTool::Select) && v.slice_band) {
    v.apply_slice_cut(cx);
  } else if (v.selected_layer && *v.selected_layer < v.doc.layers().size() &&
             v.doc.layers()[*v.selected_layer].mode == OverlayMode::text) {
    v.begin_text_edit(*v.selected_layer, cx);
  } else {
    return false;
  }
  return true;
}

void delete_chain(ShotAnnotateView& v, AnnotateContext& cx) {
  // A marked band with nothing selected is what Delete removes.
  if (v.tool == std::uint8_t(AnnotateTool::Select) && v.slice_band && v.selected_layers().empty())
    v.apply_slice_cut(cx);
  else
    v.delete_selection(cx);
}

// The keys no field took; true when the key is used.
bool canvas_key(ShotAnnotateView& v, const gui::KeyDownEvent& e, AnnotateContext& cx) {
  const Mods& m = e.modifiers;
  const std::string& k = e.key;
  if (is_escape(k)) {
    escape_chain(v, cx);
    return true;
  }
  if (is_enter(k)) return enter_chain(v, cx);
  if (k == "delete" || k == "backspace") {
    delete_chain(v, cx);
    return true;
  }
  if (k == "up" || k == "down" || k == "left" || k == "right") return v.nudge_image_overlay(k, m.shift, cx);
  if (k == "tab") return !m.control && !m.shift && !m.super && v.copy_picked_color(cx);
  if (k == "space") {
    if (!e.is_repeat && !v.space_pan) {
      v.space_pan = true;
      cx.notify();
    }
    return true;
  }
  if (k == "alt") {
    v.alt_down = true;
    if (v.drag) v.compose_dirty = true;
    cx.notify();
    return false;
  }
  if (is_held_control(k)) {
    v.ctrl_down = true;
    cx.notify();
    return false;
  }
  return false;
}

// The window commands with Ctrl; none when the key is not one of them.
std::optional<bool> command_key(ShotAnnotateView& v, const gui::KeyDownEvent& e, gui::Window& w, AnnotateContext& cx) {
  if (!e.modifiers.control || e.key.size() != 1) return std::nullopt;
  if (e.key == "c") {
    if (editing_any_field(v)) return std::nullopt;  // the field copies its selection
    if (e.modifiers.shift) {
      v.copy_selected_layers();
    } else {
      v.open_popover = std::uint8_t(OpenMenu::None);
      v.copy_or_open_export(false, cx);
    }
    return true;
  }
  using Command = void (*)(ShotAnnotateView&, gui::Window&, AnnotateContext&);
  static constexpr std::pair<std::string_view, Command> kCommands[] = {
      {"e", [](ShotAnnotateView& v, gui::Window&, AnnotateContext& cx) { v.copy_or_open_export(true, cx); }},
      {"o", [](ShotAnnotateView& v, gui::Window&, AnnotateContext& cx) { v.prompt_open(cx); }},
      {"s", [](ShotAnnotateView& v, gui::Window&, AnnotateContext& cx) { v.save_shot_package(cx); }},
      {"w", [](ShotAnnotateView& v, gui::Window& w, AnnotateContext& cx) { v.close_and_bake(w, cx); }},
  };
  for (const auto& [key, run] : kCommands)
    if (e.key == key) {
      v.open_popover = std::uint8_t(OpenMenu::None);
      run(v, w, cx);
      return true;
    }
  return std::nullopt;
}

bool key_down(ShotAnnotateView& v, const gui::KeyDownEvent& e, gui::Window& w, AnnotateContext& cx) {
  const Mods& m = e.modifiers;
  // The export dialog swallows every key; only Escape and Return act.
  if (v.export_dialog_open) {
    if (m.control) return true;
    if (is_escape(e.key)) {
      v.export_dialog_open = false;
      cx.notify();
    } else if (is_enter(e.key)) {
      v.run_export(cx);
    }
    return true;
  }
  if (const auto used = command_key(v, e, w, cx)) return *used;
  if (const auto used = field_key(v, e, cx)) return *used;

  if (v.open_popover == std::uint8_t(OpenMenu::Font) && !m.control && !m.super && v.font_menu_key_down(e, cx))
    return true;
  // Super+Shift+A appends a capture; Super+Shift with another letter does nothing.
  if (m.super && m.shift && !m.control && e.key.size() == 1) {
    if (e.key == "a" || e.key == "A") v.start_append_capture(w, cx);
    return true;
  }
  if (m.control) {
    if (e.key == "v") {
      // A picture on the clipboard becomes an image overlay; otherwise copied layers are pasted.
      if (!v.paste_image_overlay(cx)) v.paste_layers(cx);
      cx.notify();
      return true;
    }
    if (e.key == "z") {
      m.shift ? v.redo(cx) : v.undo(cx);
      return true;
    }
    if (e.key == "alt" || is_held_control(e.key)) return canvas_key(v, e, cx);
    return false;
  }
  if (!m.super) {
    const std::uint8_t t = tool_for_key(e.key);
    if (t != std::uint8_t(AnnotateTool::None)) {
      v.select_tool(t, cx);
      return true;
    }
  }
  return canvas_key(v, e, cx);
}

}  // namespace

void close_presets_popover(ShotAnnotateView& v) {
  v.preset_menu_open = v.preset_name_editing = v.preset_submenu_open = v.preset_default_list_open = false;
  v.preset_name_marked.reset();
  v.preset_menu_state = 0;
}

void ShotAnnotateView::on_key_down(const gui::KeyDownEvent& e, gui::Window& w, gui::Context<ShotAnnotateView>& cx) {
  if (key_down(*this, e, w, cx)) w.stop_propagation();
}

void ShotAnnotateView::on_key_up(const gui::KeyUpEvent& e, gui::Window&, gui::Context<ShotAnnotateView>& cx) {
  if (e.key == "alt") {
    alt_down = false;
    if (drag) compose_dirty = true;
  } else if (is_held_control(e.key)) {
    ctrl_down = false;
  } else if (e.key == "space") {
    if (!space_pan) return;
    space_pan = false;
    pan_drag.reset();
  } else {
    return;
  }
  cx.notify();
}

}  // namespace pivra::shot_annotate
