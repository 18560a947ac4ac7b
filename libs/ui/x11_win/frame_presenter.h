#pragma once
// The X11 back end of gui::FramePresenter: a connection and a thread of its
// own ("pivra-present") that sleep until each picture's moment and put it
// into the framework window's X window from shared memory, one request,
// clipped to the rectangles the window's own paint leaves to it. The thread
// does nothing else, so that it wakes on time where the UI thread, with a
// frame to build and paint, waits for a core. The X server handles a put
// in well under a millisecond; the mean of that (a round trip after each
// put) is taken off each moment.

#include <memory>

#include "gui/frame_presenter.h"

namespace pivra::gui {
class App;
class Window;
}

namespace pivra::x11_win {

// For the window's X window; none off X11, off the UI thread, before the
// window has its X window, without shared memory with the X server, or when
// the window's pixels are not 32-bit BGRA or BGRX in memory.
std::unique_ptr<gui::FramePresenter> open_frame_presenter(gui::Window& window);

// Installs the X11 presenters as the application's (gui::set_frame_presenters):
// each window then hands out the one open_frame_presenter opens for it.
// Nothing off X11.
void install_frame_presenters(gui::App& app);

}  // namespace pivra::x11_win
