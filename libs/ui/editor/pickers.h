#pragma once
// The small pickers the editor's inspectors share: the installed font
// families for the font menus (read once per run: a font installed later
// shows after a restart).

#include <string>
#include <vector>

namespace pivra::editor {

// A copy of the installed families, cleaned (gui::clean_font_families);
// the first call asks the system, later ones copy the list it kept.
std::vector<std::string> system_font_names();

}  // namespace pivra::editor
