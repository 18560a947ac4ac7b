#pragma once
// A live hole in an overlay window: inside the selected rectangle the
// pointer reaches what lies below the overlay (the window's input region
// leaves the hole out), while everywhere else the overlay takes the events
// and the framework never sees them; a window kept input-transparent (the
// picker over a running scrolling capture) lets every event through.

#include <cstdint>
#include <optional>

namespace pivra::gui {
class Window;
}  // namespace pivra::gui

namespace pivra::x11_win {

// Screen points, y down from the top of the screen.
struct HoleRect {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

// Right and bottom edges are outside.
bool hole_contains(const HoleRect& hole, double x, double y);

void sync_hole_shields(gui::Window& window, std::optional<HoleRect> hole);
// The hole a window has now.
std::optional<HoleRect> window_hole(gui::Window& window);

// The window lets every pointer event through until this is undone (the
// picker over a running scrolling capture); undone, it takes its hole's
// input again.
void keep_input_transparent(gui::Window& window, bool on);

}  // namespace pivra::x11_win
