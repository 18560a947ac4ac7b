#pragma once
// Brings a bar window to the front without activating the application: the
// focus stays where it is. Off the UI thread, or without an X11 window, it
// does nothing. (Fitting a bar to its size is the capture bar's
// fit_bar_window.)

namespace pivra::gui {
class Window;
}

namespace pivra::record_bar {

void raise_bar_window(gui::Window& window);

}  // namespace pivra::record_bar
