// The annotation window's keyboard and the root's pointer. Render keeps the
// window's focus on the root while no field is typed into, so every key
// comes here first: the export dialog's keys, the window commands with
// Ctrl, the field being typed into, then tools, undo, paste and the named
// keys. Key-up tracks the held Alt and Super keys and the space-bar pan;
// a press that reaches the root closes the transient menus.
//
// On this desktop Ctrl plays the part of the command key and Super that of
// the control key (which turns a layer from its corner handles).

#include <algorithm>

#include "base/utf8.h"
#include "gui/clipboard.h"
#include "ui/shot_annotate/render/frame.h"
#include "ui/toolkit/textinput.h"

namespace pivra::shot_annotate {

namespace {

using Mods = gui::Modifiers;

void close_preset_menu(ShotAnnotateView& v) {
  v.preset_menu_open = v.preset_name_editing = v.preset_submenu_open = false;
  v.preset_menu_state = 0;
}

bool is_caret_key(std::string_view k) { return k == "left" || k == "right" || k == "home" || k == "end"; }

// Backspace, Delete and the caret keys of a one-line field; a composition
// is only cleared, not deleted into. False for other keys.
bool line_field_key(std::string& text, FieldSelection& selection, std::optional<std::pair<std::size_t, std::size_t>>& marked,
                    const gui::KeyDownEvent& e) {
  namespace ti = toolkit::textinput;
  ti::InputSel sel = ti::InputSel{selection.anchor, selection.caret}.clamped(text);
  if (e.key == "backspace" || e.key == "delete") {
    if (marked) marked.reset();
    else if (e.key == "backspace") ti::delete_backward(text, sel);
    else ti::delete_forward(text, sel);
  } else if (is_caret_key(e.key)) {
    static constexpr std::pair<std::string_view, ti::Move> kMoves[] = {
        {"left", ti::Move::Left}, {"right", ti::Move::Right}, {"home", ti::Move::LineStart}, {"end", ti::Move::LineEnd}};
    for (const auto& [name, move] : kMoves)
      if (name == e.key) ti::move_caret(text, sel, move, e.modifiers.shift);
  } else {
    return false;
  }
  selection = {sel.anchor, sel.caret};
  return true;
}

bool typed_text(const gui::KeyDownEvent& e) {
  return !e.text.empty() && static_cast<unsigned char>(e.text[0]) >= 0x20 && e.text[0] != 0x7F && !e.modifiers.control;
}

// The text layer being typed into: Return commits (a line break comes from
// the input method), Escape cancels, characters go in at the caret through
// the editor's input, which keeps the wrapping and the 200-character limit.
bool text_layer_key(ShotAnnotateView& v, const gui::KeyDownEvent& e, AnnotateContext& cx) {
  const Mods& m = e.modifiers;
  if (m.control && !m.alt) {
    static constexpr std::pair<std::string_view, std::uint8_t> kClipboard[] = {{"c", 0}, {"x", 1}, {"v", 2}, {"a", 3}};
    for (const auto& [key, command] : kClipboard)
      if (e.key == key) {
        v.text_edit_clipboard(command, cx);
        return true;
      }
    return false;
  }
  if (e.key == "escape") {
    v.cancel_text_edit(cx);
    return true;
  }
  if (e.key == "enter" || e.key == "return") {
    v.commit_text_edit(cx);
    return true;
  }
  if (!line_field_key(v.text_edit->text, v.field_selection, v.text_edit->marked, e)) {
    if (!typed_text(e)) return false;
    v.ime_replace_layer_text(std::nullopt, e.text, false, cx);
    return true;
  }
  v.relayout_text_editor(cx);
  v.text_edit->caret = base::utf8_offset_of_char(v.text_edit->text, v.field_selection.caret);
  cx.notify();
  return true;
}

// The crop size field takes digits and one point, six characters at most.
bool crop_field_key(ShotAnnotateView& v, const gui::KeyDownEvent& e, AnnotateContext& cx) {
  std::string& field = *v.crop_size_edit;
  if (e.key == "enter") v.commit_crop_size_field(cx);
  else if (e.key == "escape") v.crop_size_edit.reset();
  else if (e.key == "backspace" && !field.empty()) field.pop_back();
  else if (e.text.size() == 1 && (std::isdigit(static_cast<unsigned char>(e.text[0])) || e.text[0] == '.') && field.size() < 6)
    field += e.text;
  cx.notify();
  return true;
}

bool watermark_key(ShotAnnotateView& v, const gui::KeyDownEvent& e, AnnotateContext& cx) {
  const Mods& m = e.modifiers;
  static constexpr std::pair<std::string_view, std::uint8_t> kClipboard[] = {{"c", 0}, {"x", 1}, {"v", 2}, {"a", 3}};
  if (m.control)
    for (const auto& [key, command] : kClipboard)
      if (e.key == key) {
        v.watermark_text_clipboard(command, cx);
        return true;
      }
  if (e.key == "enter" || e.key == "return" || e.key == "escape") {
    v.commit_watermark_text(cx);
    return true;
  }
  if (!v.watermark) return false;
  if (line_field_key(v.watermark->text, v.field_selection, v.watermark_marked, e)) {
    v.finish_watermark_change(false, cx);
    return true;
  }
  if (!typed_text(e)) return false;
  v.ime_replace_watermark_text(std::nullopt, e.text, false, cx);
  return true;
}

// The preset name: Return saves the look under it, Escape closes the menu.
bool preset_name_key(ShotAnnotateView& v, const gui::KeyDownEvent& e, AnnotateContext& cx) {
  if (e.key == "enter" || e.key == "return") {
    v.save_background_preset(cx);
  } else if (e.key == "escape") {
    if (v.preset_menu_open) close_preset_menu(v);
    v.preset_name_editing = false;
  } else if (!line_field_key(v.preset_name_input, v.field_selection, v.preset_name_marked, e) && typed_text(e)) {
    v.ime_replace_preset_name(std::nullopt, e.text, false, cx);
  }
  cx.notify();
  return true;
}

// An output-size side being typed: digits, Backspace, Return commits, Escape drops it.
bool out_size_key(ShotAnnotateView& v, const gui::KeyDownEvent& e, AnnotateContext& cx) {
  std::string& field = *v.number_field;
  if (e.key == "enter" || e.key == "return" || e.key == "tab") v.commit_number_field(cx);
  else if (e.key == "escape") v.number_field.reset();
  else if (e.key == "backspace" && !field.empty()) field.pop_back();
  else if (e.text.size() == 1 && std::isdigit(static_cast<unsigned char>(e.text[0])) && field.size() < 5) field += e.text;
  else if (!typed_text(e)) return false;
  cx.notify();
  return true;
}

// Escape walks back one transient state per press.
void escape(ShotAnnotateView& v, AnnotateContext& cx) {
  if (v.export_dialog_open) v.export_dialog_open = false;
  else if (v.preset_submenu_open) v.preset_submenu_open = false;
  else if (v.preset_menu_open) close_preset_menu(v);
  else if (v.shape_tool != std::uint8_t(AnnotateTool::None)) v.shape_tool = std::uint8_t(AnnotateTool::None);
  else if (v.open_popover != std::uint8_t(OpenMenu::None)) v.open_popover = std::uint8_t(OpenMenu::None);
  else if (v.layer_menu) v.layer_menu.reset();
  else if (v.tool == std::uint8_t(AnnotateTool::Crop)) v.cancel_crop(cx);
  else if (v.slice_band) v.cancel_slice(cx);
  else {
    v.drag.reset();
    v.clear_selection(cx);
  }
  cx.notify();
}

// The keys no field took. True when the key is swallowed.
bool named_key(ShotAnnotateView& v, const gui::KeyDownEvent& e, AnnotateContext& cx) {
  const std::string& k = e.key;
  if (k == "escape") {
    escape(v, cx);
    return true;
  }
  if (k == "enter") {
    if (v.tool == std::uint8_t(AnnotateTool::Crop) && v.crop_pending) v.apply_crop(cx);
    else if (v.tool == std::uint8_t(AnnotateTool::Select) && v.slice_band) v.apply_slice_cut(cx);
    else if (v.selected_layer && *v.selected_layer < v.doc.layers().size() &&
             v.doc.layers()[*v.selected_layer].mode == OverlayMode::text)
      v.begin_text_edit(*v.selected_layer, cx);
    else
      return false;
    return true;
  }
  if (k == "delete" || k == "backspace") {
    if (v.tool == std::uint8_t(AnnotateTool::Select) && v.slice_band && v.selected_layers().empty()) v.apply_slice_cut(cx);
    else v.delete_selection(cx);
    return true;
  }
  if (k == "alt") {
    v.alt_down = true;
    if (v.drag) v.compose_dirty = true;
    cx.notify();
    return false;
  }
  if (k == "super") {
    v.ctrl_down = true;
    cx.notify();
    return false;
  }
  if (k == "space") {
    if (!e.is_repeat && !v.space_pan) {
      v.space_pan = true;
      cx.notify();
    }
    return true;
  }
  return false;
}

bool key_down(ShotAnnotateView& v, const gui::KeyDownEvent& e, gui::Window& w, AnnotateContext& cx) {
  const Mods& m = e.modifiers;
  const bool command = m.control && !m.super;
  if (v.export_dialog_open) {
    if (e.key == "escape") v.export_dialog_open = false;
    else if (e.key == "enter" || e.key == "return") v.run_export(cx);
    cx.notify();
    return true;
  }
  // The window's commands.
  if (command && e.key.size() == 1 && !(e.key == "c" && (v.text_edit || v.watermark_editing))) {
    if (e.key == "c" && m.shift) {
      v.copy_selected_layers();
      return true;
    }
    // Copy the composed image, the export dialog, open, save as a package, close.
    using Command = void (*)(ShotAnnotateView&, gui::Window&, AnnotateContext&);
    static constexpr std::pair<std::string_view, Command> kCommands[] = {
        {"c", [](ShotAnnotateView& v, gui::Window&, AnnotateContext& cx) { v.copy_or_open_export(false, cx); }},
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
  }
  if (v.preset_name_editing) return preset_name_key(v, e, cx);
  if (v.number_field) return out_size_key(v, e, cx);
  if (v.crop_size_edit) return crop_field_key(v, e, cx);
  if (v.watermark_editing) return watermark_key(v, e, cx);
  if (v.text_edit) return text_layer_key(v, e, cx);

  if (v.open_popover == std::uint8_t(OpenMenu::Font) && !m.control && !m.super && v.font_menu_key_down(e, cx)) return true;
  if (command) {
    if (e.key == "v") {
      // A picture on the clipboard becomes an overlay; otherwise copied layers are pasted.
      if (!v.paste_image_overlay(cx)) v.paste_layers(cx);
      return true;
    }
    if (e.key == "z") {
      m.shift ? v.redo(cx) : v.undo(cx);
      return true;
    }
    if (e.key != "alt" && e.key != "super") return false;
  } else if (!m.super && e.key.size() == 1) {
    const std::uint8_t t = tool_for_key(e.key);
    if (t != std::uint8_t(AnnotateTool::None)) {
      v.select_tool(t, cx);
      return true;
    }
  }
  return named_key(v, e, cx);
}

}  // namespace

void on_key_down(ShotAnnotateView& v, const gui::KeyDownEvent& e, gui::Window& w, AnnotateContext& cx) {
  if (key_down(v, e, w, cx)) w.stop_propagation();
}

void ShotAnnotateView::on_key_down(const gui::KeyDownEvent& e, gui::Window& w, gui::Context<ShotAnnotateView>& cx) {
  shot_annotate::on_key_down(*this, e, w, cx);
}

void on_key_up(ShotAnnotateView& v, const gui::KeyUpEvent& e, gui::Window&, AnnotateContext& cx) {
  if (e.key == "alt") {
    v.alt_down = false;
    if (v.drag) v.compose_dirty = true;
  } else if (e.key == "super") {
    v.ctrl_down = false;
  } else if (e.key == "space") {
    if (!v.space_pan) return;
    v.space_pan = false;
    v.pan_drag.reset();
  } else {
    return;
  }
  cx.notify();
}

void ShotAnnotateView::on_key_up(const gui::KeyUpEvent& e, gui::Window& w, gui::Context<ShotAnnotateView>& cx) {
  shot_annotate::on_key_up(*this, e, w, cx);
}

void on_root_mouse_down(ShotAnnotateView& v, const gui::MouseDownEvent& e, gui::Window& w, AnnotateContext& cx) {
  // A press inside the presets menu is the menu's own.
  const auto ids = w.element_ids_at(e.position);
  const bool in_menu = std::ranges::find(ids, "shot-bg-preset-menu") != ids.end();
  if (v.preset_menu_open && !in_menu) {
    close_preset_menu(v);
    cx.notify();
  }
  if (v.shape_tool != std::uint8_t(AnnotateTool::None)) {
    v.shape_tool = std::uint8_t(AnnotateTool::None);
    cx.notify();
  }
  if (v.open_popover == std::uint8_t(OpenMenu::FileMenu)) {
    v.open_popover = std::uint8_t(OpenMenu::None);
    cx.notify();
  }
  if (!v.text_edit && !v.crop_size_edit && !v.number_field && !v.watermark_editing) w.focus(v.focus_handle);
}

}  // namespace pivra::shot_annotate
