#pragma once
// The two bars' windows: fitted to the size their view computed while they
// render (the centre stays where it was, the frame on its screen) and given
// the bar treatment (above
// ordinary windows, out of the taskbar, captured only when the capture
// switches let bars be seen, in front), and raised without taking the focus.
// The fitted window's number goes to capture_switches().followed_window.

#include <optional>

#include "gui/geometry.h"

namespace pivra::gui {
class Window;
}

namespace pivra::x11_win {

// What fitting a window whose native frame is `frame` and whose laid-out
// content is `content` to `size` changes: the new frame (same centre) when
// the frame differs by half a point or more, and whether the content is to
// be resized.
struct BarFit {
  std::optional<gui::Bounds> frame;
  bool resize_content = false;
};
BarFit fit_bar_frame(gui::Bounds frame, gui::Size content, gui::Size size);
// Where a window of `size` whose frame is `frame` lands when it keeps its
// centre, moved back inside `screen` where it would leave it (a bar at the
// bottom edge that grows for the recovery banner moves up); whole pixels.
gui::Point fitted_origin(gui::Bounds frame, gui::Size size, gui::Bounds screen);

// On the UI thread with an X11 window: the fit (in frame coordinates, kept
// on the window's screen; a fixed-size window through setFixedSize) and the
// bar treatment, on every call. Elsewhere only the resize, handed to the UI
// thread.
void fit_bar_window(gui::Window& window, gui::Size size);
// In front without activating the application or moving the focus; only on
// the UI thread with an X11 window.
void raise_bar_window(gui::Window& window);

}  // namespace pivra::x11_win
