#pragma once
// The sway compositor's command socket (SWAYSOCK). A Wayland compositor
// places an application's windows itself (sway centres them, over the very
// area a scrolling capture reads), and sway 1.7 gives the pointer to a
// floating window it is over whatever that window's input region says (to
// no surface at all): where sway runs, its commands put our windows where
// they belong and the overlay steps aside instead.

#include <string>
#include <string_view>

namespace pivra::x11_win::sway {

// Whether SWAYSOCK names a socket that answers.
bool available();

// Runs one command of sway's command language; whether sway said it succeeded.
bool run(std::string_view command);

// The command that floats this process's window titled `title`, without a
// border, at (x, y) of the layout.
std::string place_command(int pid, std::string_view title, int x, int y);

// Puts this process's window titled `title` at (x, y) as soon as sway has
// mapped it: off the UI thread, asked again every 10 ms for up to 3 s.
void place_when_mapped(std::string title, int x, int y);

}  // namespace pivra::x11_win::sway
