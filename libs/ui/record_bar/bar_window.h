#pragma once
// The native side of the bar windows: a bar sized to what it shows, kept
// centred where it stands, above ordinary windows and in or out of screen
// captures as the capture switches say; and brought to the front without
// taking the focus. Off the UI thread, or without an X11 window, fitting
// only resizes the content and raising does nothing.
//
// The window orchestration's bar fitting takes over `fit_bar_window` when it
// lands; the bars call only these two.

namespace pivra::gui {
class Window;
}

namespace pivra::record_bar {

void fit_bar_window(gui::Window& window, float width, float height);
// Ordered to the front; the application is not activated and the focus stays.
void raise_bar_window(gui::Window& window);

}  // namespace pivra::record_bar
