#pragma once
// A window cut to what it draws. Without a compositing manager an X server
// paints a window's transparent pixels black: pop-ups such as a toast's
// pill or a card's rounded corners, and the click-through area guide, cut
// their window to their own shapes instead.

#include <vector>

#include "gui/geometry.h"
#include "gui/window.h"

namespace pivra::x11_win {

// The window's shape: the union of `shapes` (window points), each with
// corners of `radius` points; the window left as it is when that is its
// shape already.
void cut_window_to(gui::Window& window, const std::vector<gui::Bounds>& shapes, float radius = 0);

// Without a compositing manager, the window cut to `shapes` as
// cut_window_to cuts it; with one, left whole. Meant for render: the X
// server is asked about a compositing manager once for each set of shapes
// (and size of the window), not at every frame.
void cut_to_without_compositor(gui::Window& window, const std::vector<gui::Bounds>& shapes, float radius);
// A window whose whole content is one box with corners of `radius` points
// (a bar, a card, a pill), cut to that box at every size it takes.
void round_window_corners(gui::Window& window, float radius);

// On Wayland, where no window is shaped (a window's mask only clips what it
// paints, the rest showing what it painted before), a window that lets
// every press and wheel turn through to the windows under it (an input
// region outside it; where sway runs, which gives the pointer to the
// floating window it is over whatever its input region, the window is
// hidden meanwhile), or takes them again; nothing elsewhere.
void let_input_through(gui::Window& window, bool on);

}  // namespace pivra::x11_win
