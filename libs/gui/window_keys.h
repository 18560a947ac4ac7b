#pragma once
// The keys every window of ours answers alike, by one table the window's
// view fills in (Window::set_keys):
//
// - Tab and Shift+Tab walk the window's controls in reading order: the
//   elements that answer a click, and the text fields, in the order the
//   frame lays them out (the order they are read in). The control reached
//   wears a ring and is scrolled into view; a text field reached takes the
//   keyboard with its caret at the end.
// - Return presses the control the keyboard is on, else the default button;
//   Space presses the control the keyboard is on. Pressing does what a
//   click does.
// - Escape closes what the window has open above it first (a dropdown, a
//   menu) and only then the window; Ctrl+W closes the window.
//
// The window's own handlers hear every key first: a key they take (a text
// field's Return, a menu's arrows) never reaches the table.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/geometry.h"
#include "gui/window.h"

namespace pivra::gui {

struct WindowKeys {
  // Closes what is open above the window (a dropdown, a menu) and returns
  // true, or returns false when nothing is; empty: nothing ever is.
  std::function<bool(Window&, App&)> close_popup;
  // How Escape and Ctrl+W close the window; empty: as its close button does.
  std::function<void(Window&, App&)> close;
  // The element id of the button Return presses; empty: none.
  std::string default_button;
  // The element whose controls Tab walks (a dialog over the window, the
  // list a dropdown has open); empty: the whole window.
  std::string within;
  // Down and Up walk as Tab and Shift+Tab do (the options of an open list).
  bool arrows = false;
  // The ring round the control the keyboard is on, and the gap between the
  // two (the window's background): a ring that shows on any control, the
  // accent-filled default button too.
  Rgba ring = rgb(0x3B82F6);
  Rgba gap = rgb(0xFFFFFF);
};

// A table ringed in `ring` over `gap`, Return pressing `default_button`
// (empty: none); the caller adds what else its window needs.
std::shared_ptr<WindowKeys> window_keys(Rgba ring, Rgba gap, std::string default_button = {});

// The controls Tab walks in a frame, in its reading order: the visible
// elements that answer a click and the text fields (text elements that
// take the keyboard); with `within`, only those inside that element.
std::vector<const Node*> tab_controls(const Tree& tree, std::string_view within = {});

}  // namespace pivra::gui
