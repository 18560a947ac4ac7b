// Style presets: the list from the preset store and the default preset,
// and what the presets panel's controls do to them and to the view.

#include "ui/editor/inspector/presets.h"

#include <fmt/format.h>

#include "base/diag.h"
#include "gui/dialogs.h"
#include "base/utf8.h"
#include "i18n/manager.h"
#include "model/presets/preset.h"
#include "ui/editor/inspector/presets_state.h"
#include "ui/toolkit/textinput.h"

namespace pivra::editor {

void EditorView::reload_presets() {
  presets = preset::list_presets();
  default_preset_id = preset::load_index().default_id;
}

namespace presets {

namespace {

void show_error(EditorView& v, const preset::PresetError& e) {
  diag::log("presets: " + e.message());
  v.show_toast_text(e.message(), true);
}

// The panel stays up after a row's action; its menu closes.
void after_action(EditorView& v) {
  v.presets_state->preset_menu.reset();
  v.presets_state->presets_dialog_open = true;
}

}  // namespace

void open(EditorView& v) { v.presets_state->presets_dialog_open = true; }

void close(EditorView& v) {
  v.presets_state->presets_dialog_open = false;
  v.presets_state->preset_menu.reset();
  v.presets_state->preset_renaming.reset();
  v.presets_state->preset_naming = false;
}

void create(EditorView& v) {
  if (!v.project) {
    v.show_toast_text(manager::t("editor-nothing-to-save"), false);
    return;
  }
  auto made = preset::create_preset(v.presets_state->preset_name_input, v.project->edit);
  if (!made) {
    show_error(v, made.error());
    return;
  }
  diag::log("op: preset created " + made->id);
  v.show_toast_text(manager::t_with_str("editor-preset-created", "name", made->name), false);
  v.presets_state->preset_name_input = manager::t("editor-untitled-preset");
  v.presets_state->preset_naming = false;
  v.reload_presets();
}

void apply(EditorView& v, const std::string& id) {
  const auto path = preset::preset_file(id);
  const std::optional<project::StylePreset> p = path ? preset::read_preset_file(*path) : std::nullopt;
  if (!p) {
    v.show_toast_text(manager::t("editor-preset-missing"), false);
    return;
  }
  if (v.project) {
    diag::log("op: preset applied " + id);
    // One undo step: Ctrl+Z brings the look back as it was before.
    v.snapshot_for_undo();
    preset::apply_style(p->style, v.project->edit);
    v.show_toast_text(manager::t_with_str("editor-preset-applied", "name", p->name), false);
    v.save_edit();
  }
  close(v);
}

void toggle_menu(EditorView& v, const std::string& id) {
  v.presets_state->preset_naming = false;
  if (v.presets_state->preset_menu == id) {
    v.presets_state->preset_menu.reset();
    return;
  }
  v.presets_state->preset_menu = id;
  v.presets_state->preset_renaming.reset();
}

void begin_naming(EditorView& v, std::uint32_t click_count) {
  v.presets_state->preset_renaming.reset();
  v.presets_state->preset_menu.reset();
  const bool was_naming = std::exchange(v.presets_state->preset_naming, true);
  if (v.presets_state->preset_name_input == manager::t("editor-untitled-preset"))
    v.presets_state->preset_name_input.clear();
  if (!was_naming) {
    const auto chars = std::uint64_t(base::utf8_char_count(v.presets_state->preset_name_input));
    v.text_selection = TextSelection{chars, chars};
    v.marked_range.reset();
  }
  if (click_count >= 2) v.select_all_text();
}

void begin_rename(EditorView& v, const std::string& id) {
  v.presets_state->preset_name_input.clear();
  for (const auto& p : v.presets)
    if (p.id == id) {
      v.presets_state->preset_name_input = p.name;
      break;
    }
  const auto chars = std::uint64_t(base::utf8_char_count(v.presets_state->preset_name_input));
  v.text_selection = TextSelection{chars, chars};
  v.marked_range.reset();
  v.presets_state->preset_renaming = id;
  v.presets_state->preset_menu.reset();
  v.presets_state->presets_dialog_open = true;
  v.presets_state->preset_naming = false;
}

void remove(EditorView& v, const std::string& id) {
  if (auto r = preset::remove_preset(id); !r) show_error(v, r.error());
  else diag::log("op: preset removed " + id);
  after_action(v);
  v.reload_presets();
}

void reveal(EditorView& v, const std::string& id) {
  if (auto r = preset::reveal_preset(id); !r) show_error(v, r.error());
  after_action(v);
}

void toggle_default(EditorView& v, const std::string& id) {
  // Decided from the index as the view last read it.
  const bool is_default = v.default_preset_id && *v.default_preset_id == id;
  if (auto r = preset::set_default_preset(is_default ? std::nullopt : std::optional<std::string>(id)); !r)
    show_error(v, r.error());
  after_action(v);
  v.reload_presets();
}

void export_to(EditorView& v, const std::string& id, const std::filesystem::path& file) {
  if (auto r = preset::export_preset(id, file); !r) {
    show_error(v, r.error());
  } else {
    for (const auto& p : v.presets)
      if (p.id == id) v.show_toast_text(manager::t_with_str("editor-preset-exported", "name", p.name), false);
  }
  after_action(v);
}

void import_from(EditorView& v, const std::filesystem::path& file) {
  auto r = preset::import_preset(file);
  if (!r) show_error(v, r.error());
  else v.show_toast_text(manager::t_with_str("editor-preset-imported", "name", r->name), false);
  after_action(v);
  v.reload_presets();
}

namespace {
std::vector<gui::FileFilter> preset_filter() { return {{manager::t("editor-preset-file"), {"*.json"}}}; }
}  // namespace

void prompt_export(EditorView& v, const std::string& id, Cx& cx) {
  gui::SaveDialogOptions options;
  options.title = manager::t("common-export");
  for (const auto& p : v.presets)
    if (p.id == id) options.suggested_name = p.name + ".json";
  options.filters = preset_filter();
  after_action(v);
  gui::file_dialogs(cx.app()).save_file(options, [self = cx.weak_entity(), id](std::optional<std::filesystem::path> file,
                                                                              gui::App& app) {
    if (!file) return;
    (void)self.update(app, [&](EditorView& view, Cx& c) {
      export_to(view, id, *file);
      c.notify();
    });
  });
}

void prompt_import(EditorView& v, Cx& cx) {
  gui::OpenDialogOptions options;
  options.title = manager::t("common-import");
  options.filters = preset_filter();
  v.presets_state->preset_naming = false;
  gui::file_dialogs(cx.app()).open_files(
      options, [self = cx.weak_entity()](std::optional<std::vector<std::filesystem::path>> files, gui::App& app) {
        if (!files || files->empty()) return;
        (void)self.update(app, [&](EditorView& view, Cx& c) {
          for (const auto& f : *files) import_from(view, f);
          c.notify();
        });
      });
}

bool name_key(EditorView& v, const std::string& key) {
  if (!v.presets_state->preset_naming && !v.presets_state->preset_renaming) return false;
  if (key == "escape") {
    v.presets_state->preset_naming = false;
    v.presets_state->preset_renaming.reset();
  } else if (key == "enter" || key == "return") {
    if (!v.presets_state->preset_renaming) {
      create(v);
    } else if (auto r =
                   preset::rename_preset(*v.presets_state->preset_renaming, v.presets_state->preset_name_input);
               !r) {
      show_error(v, r.error());  // the rename stays open to be mended
    } else {
      v.presets_state->preset_renaming.reset();
      v.reload_presets();
    }
  } else if (key == "backspace" || key == "delete") {
    toolkit::textinput::InputSel sel{std::size_t(v.text_selection.start), std::size_t(v.text_selection.end)};
    sel = sel.clamped(v.presets_state->preset_name_input);
    if (key == "backspace") toolkit::textinput::delete_backward(v.presets_state->preset_name_input, sel);
    else toolkit::textinput::delete_forward(v.presets_state->preset_name_input, sel);
    v.text_selection = TextSelection{sel.anchor, sel.caret};
    v.marked_range.reset();
  }
  return true;
}

}  // namespace presets

}  // namespace pivra::editor
