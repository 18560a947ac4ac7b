#pragma once
// The desktop's colour chooser beside the colour fields of the editor and
// the annotation window: opened on a colour, then polled for the colour the
// user picked. Colours travel as "#RRGGBB". One chooser per application,
// reused while it lives and gone with it.

#include <optional>
#include <string>
#include <string_view>

class QColor;

namespace pivra::gui {
class App;
}

namespace pivra::x11_win {

// "#8b7cf6", "8B7CF6" and " ##8B7CF6 " read alike; anything else is the fallback violet.
QColor panel_colour_of(std::string_view text);
// Components clamped to 0..1, rounded half away from zero: "#FF8000".
std::string colour_text_of(double red, double green, double blue);

void show_color_panel(gui::App& app, std::string_view colour);
// The chosen colour while the panel exists; nothing off the UI thread or before it opened.
std::optional<std::string> read_color_panel(gui::App& app);
// Whether the panel is on screen (the user has not closed it).
bool color_panel_shown(gui::App& app);

}  // namespace pivra::x11_win
