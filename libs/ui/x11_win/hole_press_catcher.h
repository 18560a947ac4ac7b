#pragma once
// A press made through a hole of one of our windows that the window wants
// after all. A window with a hole (the area picker during a take, cut around
// the live area) learns only from the pointer that the user is about to
// draw there; a press made the instant the pointer arrives beats that news
// and reaches the application showing through. The catcher lies over the
// hole, invisible (an input-only window, so the screen and the take are as
// they were), and takes a press there with its whole drag (a button grab):
// `take_in` lets the window take the hole in and names the widget that is
// given the press, its moves and its release, as Qt gives its own. Over the
// hole the pointer shows the cursor the window would show there. Runs on
// the UI thread; on a server it cannot reach (Wayland, offscreen) it does
// nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "gui/style.h"

class QWidget;

namespace pivra::x11_win {

// A rectangle of the screen in the server's pixels.
struct ServerRect {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  bool operator==(const ServerRect&) const = default;
};

class HolePressCatcher {
 public:
  // `take_in` returns the widget the press goes to; none: it is dropped.
  explicit HolePressCatcher(std::function<QWidget*()> take_in);
  ~HolePressCatcher();
  HolePressCatcher(const HolePressCatcher&) = delete;
  HolePressCatcher& operator=(const HolePressCatcher&) = delete;

  // Lies over `rect`, above every window (a press on a window over the
  // hole still reaches that window: it is given back to what lies under the
  // pointer); nothing: out of the way. Called again it raises the catcher
  // once more, over what was raised since.
  void lie_over(std::optional<ServerRect> rect);
  // The pointer's look over the catcher (the desktop's arrow shows through
  // an input-only window that names none).
  void show_cursor(gui::CursorStyle style);
  std::optional<gui::CursorStyle> shown_cursor() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace pivra::x11_win
