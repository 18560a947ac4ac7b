#pragma once
// Our windows off the screen as a compositing manager shows it. The X server
// takes an unmapped window off at once, but where a compositing manager
// paints the screen, the window's shadow (and the window itself while it
// fades out) stays until the manager has painted the place again. What
// grabs the desktop just after hiding our windows waits for that here, so
// that the still never holds a ghost of them.

#include <chrono>
#include <cstdint>
#include <span>

#include "gui/geometry.h"

namespace pivra::x11_win {

// A window of ours just hidden, and where it was.
struct VacatedWindow {
  std::uint64_t id = 0;  // the X window; 0 where it has none (Wayland)
  gui::Bounds bounds;    // global points
};

// How far around a window its frame and a compositing manager's shadow
// reach, in points.
inline constexpr float kShadowMargin = 64;
// How long nothing may change where the windows were for the place to count
// as painted: a few of a compositing manager's frames (a fade steps every
// 10-17 ms).
inline constexpr std::chrono::milliseconds kRepaintQuiet{50};
// The longest a grab waits for a compositing manager (one stuck or painting
// without end never holds the picker longer); a whole fade-out takes about
// a third of a second.
inline constexpr std::chrono::milliseconds kRepaintLimit{600};

// Blocks until the windows are unmapped and what lay under them is painted
// again (nothing changed there for `quiet`), `limit` at most: by the
// compositing manager where one runs, else by the server and the windows
// under them, each repaint the root's damage. Returns at once where no
// window was hidden or the server lacks the Damage extension. Off the UI
// thread.
void wait_until_vacated(std::span<const VacatedWindow> windows, std::chrono::milliseconds limit = kRepaintLimit,
                        std::chrono::milliseconds quiet = kRepaintQuiet);

}  // namespace pivra::x11_win
