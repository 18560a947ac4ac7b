#pragma once
// The X11 side of a framework window: its window id, the EWMH states the
// window manager keeps for it, its input region (Shape extension) and
// activation. Everything here runs on the UI thread; called elsewhere, or
// when the application does not run on X11, it does nothing.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <Qt>

#include "gui/geometry.h"

class QWidget;

namespace pivra::gui {
class Window;
}

namespace pivra::x11_win {

// True on the thread that runs the UI application.
bool on_main_thread();

// The X11 window of a framework window; 0 when there is none.
std::uint32_t native_window(gui::Window& window);
// What the application knows one of its windows by: its role where it has
// one (its title is then the user's to read), else its title.
std::string window_name(const gui::Window& window);
// The X window the platform shows for it now. Qt makes a new one when
// override-redirect changes and tells only the QWindow, while the widget's
// id (native_window, by which the lists of our windows know it) stays the
// first one; what asks the server about the window on the screen takes this.
std::uint32_t shown_native_window(gui::Window& window);

enum class NetState : std::uint8_t { Above, Sticky, SkipTaskbar, SkipPager };

// Adds or removes EWMH states: through the window manager once the window is
// mapped, on the window's own property before.
void set_net_states(std::uint32_t window, std::initializer_list<NetState> states, bool on);
// On every workspace (_NET_WM_DESKTOP 0xFFFFFFFF), for window managers that
// keep workspaces by desktop number rather than the sticky state.
void set_on_all_desktops(std::uint32_t window);
// Whether the window's _NET_WM_STATE property lists the state.
bool has_net_state(std::uint32_t window, NetState state);
// Marks the window as one of `parent`'s (WM_TRANSIENT_FOR): the window
// manager keeps it above `parent` however that is raised or clicked. A
// `parent` of 0 takes the mark off. Qt writes or deletes the property each
// time it maps a window, so the mark is set again after every show.
void set_transient_for(std::uint32_t window, std::uint32_t parent);
// The window `window` is marked as one of (0: none).
std::uint32_t transient_for(std::uint32_t window);

struct InputRect {
  std::int32_t x = 0, y = 0;  // window coordinates
  std::uint32_t width = 0, height = 0;
};
// The window takes pointer input everywhere but in `hole`; with no hole it
// takes input everywhere again.
void set_input_hole(std::uint32_t window, std::optional<InputRect> hole);
// The window lets every pointer event through to what lies below it.
void set_input_transparent(std::uint32_t window);
// Waits until the X server has carried out every request made on Qt's
// connection so far: a window's new shape is in force before the screen
// under it is grabbed from another connection.
void sync_with_server();

// Changes Qt window flags in place: the X11 window stays the same one (a
// QWidget would make a new window, with a new id, for new flags).
void set_window_flags(QWidget* widget, Qt::WindowFlags on, Qt::WindowFlags off = {});

// Shows the window past the window manager and without taking the focus
// (over the screenshot pickers' overlays, which a managed window would
// stay under); the X window stays the one it has, if any.
void show_past_window_manager(gui::Window& window);
// The same over `overlay`, a full-screen window of ours (the picker's). A
// Wayland desktop places no application's window where it asks (sway
// centres them, over the very area a capture reads): there the window is
// shown as a popup of the overlay, which the compositor puts where the
// window's frame says, as long as the overlay is up. Its place is taken
// when it is shown, once.
void show_over(gui::Window& window, gui::Window* overlay);
// Whether the compositor, not the application, places its windows (Wayland).
bool compositor_places_windows();
// Puts a display's overlay, just shown, on that display (`display`: its
// place in points). A Wayland compositor opens every window on the output
// it chooses (sway: the focused one, whatever the window's frame says):
// sway is told where. Elsewhere the window's frame holds already.
void place_on_display(gui::Window& window, gui::Bounds display);

// Keeps the windows of ours titled `title` that the compositor maps from
// now on from taking the keyboard, where sway runs (it gives the keyboard
// to every new window, one that asked for none too); elsewhere a window's
// own flags do.
void keep_from_keyboard(const std::string& title);
// Puts a window of ours, shown, at `at` (points of the layout) where the
// compositor places windows itself (sway would centre it, over what the
// user works in); elsewhere its frame holds already. Windows of one title
// (the after-shot thumbnails) each keep a place of their own.
void place_at(gui::Window& window, gui::Point at);

// Asks the window manager to raise the window and give it the focus.
void request_activation(std::uint32_t window);

struct ScreenPoint {
  std::int32_t x = 0, y = 0;
  bool operator==(const ScreenPoint&) const = default;
};
// Where the window's top-left corner is on the screen as the X server has it.
// Qt's geometry is what it last asked for until the window manager answers,
// so a window it believes placed may still sit where the manager put it.
std::optional<ScreenPoint> server_origin(std::uint32_t window);
// Asks for the window's top-left corner at `at`, whatever Qt believes (Qt
// sends nothing when its own geometry already says `at`).
void request_origin(std::uint32_t window, ScreenPoint at);
// A place on the screen in the framework's points (as the window's bounds
// are told) where the X server has it: the server counts device pixels,
// two a point on a 200 % desktop.
ScreenPoint on_server(const gui::Window& window, gui::Point at);
// The other way: a place the X server has, in the window's points.
gui::Point in_points(const gui::Window& window, ScreenPoint at);

}  // namespace pivra::x11_win
