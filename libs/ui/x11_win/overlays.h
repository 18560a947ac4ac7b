#pragma once
// The picker overlays: one borderless window per display, titled
// "Pivra Overlay" or "Pivra Overlay <n>" for display n (its index in the
// display list), each made to cover its display exactly, above every other
// window, on every workspace, out of the taskbar and with the focus. Also
// the display under a point and the PNG bytes of a snapshot.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/geometry.h"

class QImage;

namespace pivra::gui {
class App;
class Window;
}  // namespace pivra::gui

namespace pivra::x11_win {

// Set by the screenshot flows: the overlay with this X11 window is left as it is.
std::atomic<std::uint32_t>& overlay_skip_window();

// The display named by an overlay's title: nothing for "Pivra Overlay" or a
// title whose rest is no decimal number; "+2" and " 2 " name display 2.
std::optional<std::uint32_t> overlay_display_number(std::string_view title);
bool is_overlay_title(std::string_view title);

void prepare_overlay_windows(gui::App& app);
void hide_shot_overlays(gui::App& app);
// From a mouse-down handler: the window manager moves the window with the pointer.
void begin_window_drag(gui::Window& window);

// The display containing the point; the primary display at (0, 0) when none does.
std::optional<gui::Bounds> screen_bounds_at(double x, double y);
std::optional<gui::Bounds> screen_bounds_at(const std::vector<gui::Bounds>& displays, double x, double y);

std::string png_data_of(const QImage& image);

}  // namespace pivra::x11_win
