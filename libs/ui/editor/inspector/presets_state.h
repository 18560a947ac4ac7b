#pragma once
// The style presets panel's state (presets.cpp, dialogs/presets.cpp): its
// name field serves a new preset's name (naming) and a new name for one
// (renaming); at most one row's actions menu is open. EditorView holds it
// as `presets_state`; the panel, the keys that type into its name field and
// the title bar's button that opens it include this header.

#include <optional>
#include <string>

namespace pivra::editor {

struct PresetsState {
  std::string preset_name_input;
  bool preset_naming = false;
  std::optional<std::string> preset_renaming;
  std::optional<std::string> preset_menu;
  bool preset_dialog_open = false;
  bool presets_dialog_open = false;
};

}  // namespace pivra::editor
