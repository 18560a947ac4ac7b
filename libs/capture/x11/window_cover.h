#pragma once
// The application's own windows kept out of its screen streams. X11 paints
// every window into the root window that display and area streams read, so
// no window can be left out of them; instead each frame gets these windows'
// shapes covered with what was last seen there: the stream keeps a plate of
// the picture, refreshed from its covered frames a few times a second, and
// where nothing was ever seen (a window up before the take began) the plate
// holds the mean colour of the pixels around the window.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "capture/types.h"
#include "capture/x11/x11.h"

namespace pivra::capture::x11 {

// The process-wide list the window helpers keep: a window on it is covered
// while it is mapped. A window that no longer exists leaves it by itself.
void cover_window(std::uint32_t window, bool covered);
std::vector<std::uint32_t> covered_windows();

// A rectangle of root-window pixels.
struct PixelRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
};

// One stream's covering of its frames (its grab thread only).
class WindowCover {
 public:
  // Where the covered windows' shapes lie now, on the root window (none
  // while no window is on the list): asked before and again after each grab,
  // so that a window moving meanwhile is covered at both places.
  std::optional<std::vector<PixelRect>> locate(Connection& c);
  // Covers `rects` (root pixels) in `frame`, whose top left lies at
  // (`x`, `y`) of the root window, and keeps the plate up to date.
  void cover(CapturedFrame& frame, std::int32_t x, std::int32_t y,
             const std::vector<PixelRect>& rects);

 private:
  std::vector<std::uint8_t> plate_;  // BGRA, the frame's size; empty until a window was covered
  std::uint32_t plate_width_ = 0, plate_height_ = 0;
  std::int32_t plate_x_ = 0, plate_y_ = 0;
  std::chrono::steady_clock::time_point refreshed_;
};

}  // namespace pivra::capture::x11
