// Qt's dialogs in the palette the picker and screenshot windows draw with,
// so that a file chooser or a question reads as one of the application's
// own windows in its dark or light theme.

#include "gui/dialogs.h"
#include "ui/pickers/picker_common.h"
#include "ui/state/app_state.h"
#include "ui/windows/app_windows.h"

namespace pivra::windows {

void install_dialog_colors(gui::App& app) {
  gui::set_dialog_colors(app, [](gui::App& a) -> std::optional<gui::DialogColors> {
    const auto* handle = a.try_global<state::AppHandle>();
    if (!handle) return std::nullopt;
    const pickers::ThemePalette& p = pickers::palette_of(handle->state, a);
    return gui::DialogColors{.window = p.panel(),
                             .base = p.colors[0],
                             .alternate = p.colors[24],
                             .text = p.text(),
                             .muted = p.text_faint(),
                             .button = p.control(),
                             .highlight = p.accent(),
                             .highlighted_text = p.inverse()};
  });
}

}  // namespace pivra::windows
