#pragma once
// Which keyboard-state changes wake the application. Qt follows the
// keyboard's modifiers and layout group through XKB state events and asks
// for every part of the state, pointer buttons included: then each button
// press and release anywhere on the screen (a click in another program, each
// wheel step of a scrolling capture, two events a notch) wakes the
// application's X thread and its UI thread for nothing Qt reads.

struct xcb_connection_t;

namespace pivra::x11_win {

// State events for every part but the pointer buttons, on `c` (whose client
// has started XKB). False when the server refused it or has no XKB.
bool keyboard_state_without_buttons(xcb_connection_t* c);
// The same on Qt's connection, once the application runs (UI thread only).
bool quiet_pointer_button_state();

}  // namespace pivra::x11_win
