#pragma once
// The application's own windows kept out of its screen streams. X11 paints
// every window into the root window that display and area streams read, so
// no window can be left out of them; instead each frame gets these windows'
// shapes covered with what lies beneath them: the stream keeps a plate of
// the picture, refreshed from its covered frames a few times a second, and
// under the covered windows the plate holds the ground (ground.h: the
// desktop's background picture and the windows below ours, read as the
// server would paint them with ours gone), kept as fresh. Where the desktop
// has no ground to read (no background picture set on the root: a flat
// colour) the plate holds the mean colour of the pixels around the window.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "capture/types.h"
#include "capture/x11/ground.h"
#include "capture/x11/x11.h"

namespace pivra::capture::x11 {

// The process-wide list the window helpers keep: a window on it is covered
// while it is mapped. A window that no longer exists leaves it by itself.
void cover_window(std::uint32_t window, bool covered);
std::vector<std::uint32_t> covered_windows();
// Told each change of the list (a window put on or taken off), on the
// changing thread, outside the list's lock: a screen stream grabbing in
// another process covers this process's windows too. One at a time; an
// empty function stops the telling.
void watch_covered_windows(std::function<void(std::uint32_t window, bool covered)> watcher);

// The questions of one locating, their cookies.
struct WindowQuestion {
  std::uint32_t window = 0;
  std::uint32_t attributes = 0, origin = 0, shape = 0, geometry = 0;  // the requests' sequence numbers
};

// One stream's covering of its frames (its grab thread only).
class WindowCover {
 public:
  // The questions of where the covered windows' shapes lie, sent to the
  // server and not yet answered (none while no window is on the list). The
  // grab thread sends them just before and just after its grab request and
  // reads all the answers with the grab's: the server answers them in order,
  // so the two sets place the windows as they were when the grab began and
  // ended (a window moving meanwhile is covered at both places), in the
  // grab's one round trip.
  struct Questions;
  std::optional<Questions> ask(Connection& c);
  // The answers, on the root window; the windows found gone leave the list.
  std::vector<PixelRect> answer(Connection& c, Questions& asked);
  // Covers `rects` (root pixels) in `frame`, whose top left lies at
  // (`x`, `y`) of the root window, and keeps the plate up to date, with
  // the ground from `ground` where it has one.
  void cover(CapturedFrame& frame, std::int32_t x, std::int32_t y,
             const std::vector<PixelRect>& rects, GroundSource* ground = nullptr);

 private:
  std::vector<std::uint8_t> plate_;  // BGRA, the frame's size; empty until a window was covered
  std::uint32_t plate_width_ = 0, plate_height_ = 0;
  std::int32_t plate_x_ = 0, plate_y_ = 0;
  std::chrono::steady_clock::time_point refreshed_;
  std::uint64_t ground_id_ = 0;  // the ground reading last put on the plate
};

struct WindowCover::Questions {
  bool shapes = false;
  std::vector<WindowQuestion> asked;
};

}  // namespace pivra::capture::x11
