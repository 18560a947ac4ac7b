#pragma once
// What the application does once a row of the settings window changed a
// setting, besides saving it: the windows, menus, tray, hotkeys and the
// login entry follow the new value.

#include "gui/app.h"
#include "gui/window.h"
#include "ui/settings/rows.h"

namespace pivra::settings_window {

// Runs after the update that changed the setting; `window` is the settings
// window (retitled in a new language), `view` hears a refused login entry.
void run_effect(Effect effect, const StateHandle& state, gui::WindowId window, gui::WeakEntity<SettingsView> view,
                gui::App& app);

// Every open window draws again (a new theme or language).
void redraw_all_windows(gui::App& app);

}  // namespace pivra::settings_window
