#pragma once
// The two bars' windows: fitted to the size their view computed while they
// render (the centre stays where it was, the frame on its screen), kept
// whole on their screen after every move and monitor change, and given
// the bar treatment (above
// ordinary windows, out of the taskbar, captured only when the capture
// switches let bars be seen, in front), and raised without taking the focus.
// The fitted window's number goes to capture_switches().followed_window.

#include <optional>
#include <vector>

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

// Where a window whose frame is `frame` goes to lie whole on the work area
// it is most on (of `work_areas`, the one nearest its centre when on none),
// shrunk to none where it is larger; none when it lies there already.
std::optional<gui::Point> origin_on_screen(gui::Bounds frame, const std::vector<gui::Bounds>& work_areas);
// On the UI thread with an X11 window: the bar kept whole on its screen
// after every move (the window manager's, an Alt-drag, a drag by its body)
// and every change of the monitors, moved back in once no pointer button is
// held. Installed once per window; fit_bar_window installs it.
void keep_bar_on_screen(gui::Window& window);

// On the UI thread with an X11 window: the fit (in frame coordinates, kept
// on the window's screen; a fixed-size window through setFixedSize) and the
// bar treatment, on every call. Elsewhere only the resize, handed to the UI
// thread.
void fit_bar_window(gui::Window& window, gui::Size size);
// In front without activating the application or moving the focus; only on
// the UI thread with an X11 window.
void raise_bar_window(gui::Window& window);

}  // namespace pivra::x11_win
