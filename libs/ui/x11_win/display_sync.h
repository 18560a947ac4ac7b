#pragma once
// Waiting for the X server: a round trip on the application's own
// connection, after which every request sent before it (a window's picture
// among them) has been handled: drawn into its window, which without a
// compositor is the screen; a compositor shows it at its own next frame.
// Nothing when the application does not run on X11.

namespace pivra::x11_win {

void wait_for_display();

}  // namespace pivra::x11_win
