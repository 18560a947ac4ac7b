#pragma once
// The editor's style presets (inspector/presets.cpp): the operations behind
// the presets panel (dialogs/presets.cpp), its rows and their actions menu,
// and the name field's keys. Every failure of the preset store reaches the
// user as an error toast with the store's own text.

#include <cstdint>
#include <filesystem>
#include <string>

#include "ui/editor/editor_view.h"

namespace pivra::editor::presets {

// The panel shown, the other preset state as it was.
void open(EditorView& v);
// The panel closed: naming, renaming and the open menu end; the name field keeps its text.
void close(EditorView& v);
// A new preset of the project's look, named by the name field.
void create(EditorView& v);
// The project's look replaced by the preset's, as one undo step; the panel closes.
void apply(EditorView& v, const std::string& id);
void toggle_menu(EditorView& v, const std::string& id);
// A click on the name field: naming begins (the untitled default emptied;
// everything selected from a double click on).
void begin_naming(EditorView& v, std::uint32_t click_count);
void begin_rename(EditorView& v, const std::string& id);
void remove(EditorView& v, const std::string& id);
void reveal(EditorView& v, const std::string& id);
// Set as default, or clear it when the preset is the default already.
void toggle_default(EditorView& v, const std::string& id);
// The preset written to a file elsewhere, and one such file brought in.
void export_to(EditorView& v, const std::string& id, const std::filesystem::path& file);
void import_from(EditorView& v, const std::filesystem::path& file);
// The same through the desktop's save and open dialogs.
void prompt_export(EditorView& v, const std::string& id, Cx& cx);
void prompt_import(EditorView& v, Cx& cx);
// The name field's keys while naming or renaming (true: taken; every key
// is then, so no editor command runs): Enter creates or renames, Escape
// ends, Backspace and Delete delete.
bool name_key(EditorView& v, const std::string& key);

}  // namespace pivra::editor::presets
