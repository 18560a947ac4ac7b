#pragma once
// The taskbar entry (the panel's stand-in for a dock icon) and the
// application's activation hooks. With the entry hidden every window of the
// application carries the skip-taskbar and skip-pager states, also windows
// opened later; the application becoming active asks for a reveal of its
// windows, and going to the background hides the dialog windows.

#include <cstdint>
#include <functional>

namespace pivra::gui {
class App;
}

namespace pivra::x11_win {

// Inputs of the rule that hides the taskbar entry.
struct DockInputs {
  bool hide_dock_icon = false;  // the general setting
  std::uint32_t open_dialog_count = 0;
  bool shot_pickers_active = false;
  std::uint32_t annotate_window_count = 0;
  bool editor_front = false;
};
// Hidden only when the setting asks and no window that needs the entry is open.
bool dock_icon_hidden_for(const DockInputs& inputs);
// Applies it to every window (on the UI thread; elsewhere it only records it).
void set_dock_icon_hidden(gui::App& app, bool hidden);
bool dock_icon_hidden();

// Once, at start-up: reveals on activation, dialogs hidden on deactivation,
// and the taskbar states kept on every window shown.
void install_dock_reveal_hook(gui::App& app);
void on_become_active();
void on_resign_active(gui::App& app);

// Taken (read and cleared) by the status-item task, which then reveals windows.
bool take_reveal_request();
// `hook` runs after each reveal request and each activation change taken
// down (on the UI thread), so that the task that takes them sleeps until
// one comes.
void on_reveal_request(std::function<void()> hook);
// Set by the region playback while it runs; cleared when the pickers close.
// Either way a change not yet taken is dropped.
void set_activation_watch(bool on);
// 0 none, 1 resigned active, 2 became active; taken like the reveal request.
std::uint8_t take_activation_change();

}  // namespace pivra::x11_win
