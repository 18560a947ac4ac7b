#pragma once
// The windows of other applications, as the window manager sees them. The
// stage minimises them through the window manager and shows them again.

#include <cstdint>
#include <optional>
#include <vector>

namespace pivra::recording_stage {

using WindowId = std::uint32_t;

class WindowManager {
 public:
  virtual ~WindowManager() = default;
  // Shown, ordinary windows of other processes, the active one among them,
  // bottom of the stack first. Empty when no window manager can be reached.
  virtual std::vector<WindowId> other_apps_windows() = 0;
  // The window with the keyboard focus, as the window manager says.
  virtual std::optional<WindowId> active_window() = 0;
  // Asks the window manager to minimise the window.
  virtual void minimise(WindowId window) = 0;
  // Shows again those of the windows that the window manager still manages,
  // stacked as they were (`bottom_first`). `focused`, the one that had the
  // focus as they were hidden, is next in line for it: it has it again,
  // unless another window (ours, opened as the take ended) holds it now,
  // which keeps it and stays in front of them.
  virtual void show_again(const std::vector<WindowId>& bottom_first, std::optional<WindowId> focused) = 0;
};

// Talks EWMH to the X server of DISPLAY; each call opens its own connection,
// so it is safe from any thread. Without an X server it does nothing.
WindowManager& x11_window_manager();

}  // namespace pivra::recording_stage
