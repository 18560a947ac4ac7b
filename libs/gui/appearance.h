#pragma once
// Dark or light windows, as the desktop prefers. Qt 6.4 cannot ask, so the
// answer comes from the desktop's colour-scheme setting where it has one
// (GNOME's `color-scheme`), then a dark GTK theme name, then the lightness
// of the platform palette's window colour.

#include <optional>
#include <string>
#include <string_view>

#include "gui/app.h"

namespace pivra::gui {

enum class Appearance : std::uint8_t { Light, Dark };

// "'prefer-dark'" (as the settings tool prints it) is dark, "'prefer-light'"
// light; "'default'" and anything else says nothing.
std::optional<Appearance> appearance_from_color_scheme(std::string_view value);
// "Adwaita-dark", "Yaru:dark" are dark; other names say nothing.
std::optional<Appearance> appearance_from_gtk_theme(std::string_view theme);
Appearance appearance_from_palette();

// Asks the desktop's settings tool (briefly blocking: not on the UI thread);
// `fallback` (the palette's, read on the UI thread) when it says nothing.
Appearance detect_appearance(Appearance fallback);

// What one asking of the settings tool found: the answer, and what GNOME's
// keys said on the way (quotes taken off), so that a change signalled
// later can be told from one the answer already holds. `gtk_theme` is
// asked only where `color_scheme` and the GTK_THEME variable say nothing.
struct DesktopReading {
  Appearance appearance = Appearance::Light;
  std::optional<std::string> color_scheme;  // none: the tool did not answer
  bool gtk_theme_asked = false;
  std::optional<std::string> gtk_theme;
};
DesktopReading read_desktop_appearance(Appearance fallback);

// The application's current appearance, an App global (observe it with
// `observe_global<WindowAppearance>`); the palette's until a refresh has
// asked the desktop.
struct WindowAppearance {
  Appearance value = Appearance::Light;
};
Appearance window_appearance(App& app);
// Sets the application's appearance; every window is drawn again when it
// changes (their palettes are chosen on each frame).
void set_window_appearance(App& app, Appearance value);
// Asks the desktop on the background executor and updates the global.
void refresh_window_appearance(App& app);

}  // namespace pivra::gui
