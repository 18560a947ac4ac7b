#pragma once
// The two bars' windows: fitted to the size their view computed while they
// render (the centre stays where it was) and given the bar treatment (above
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

// On the UI thread with an X11 window: the fit and the bar treatment, on
// every call. Elsewhere only the resize, handed to the UI thread.
void fit_bar_window(gui::Window& window, float width, float height);
// In front without activating the application or moving the focus.
void raise_bar_window(gui::Window& window);

}  // namespace pivra::x11_win
