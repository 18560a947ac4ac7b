#pragma once
// The pointer's current image, through XFixes, for drawing the cursor over
// recordings (streams never draw it into their frames).

#include <cstdint>
#include <optional>
#include <vector>

namespace pivra::capture::sources {

struct CursorImage {
  std::uint32_t width = 0, height = 0;
  std::uint32_t hot_x = 0, hot_y = 0;
  double x = 0, y = 0;             // pointer position, global points
  std::uint32_t serial = 0;        // changes whenever the image changes
  std::vector<std::uint8_t> bgra;  // premultiplied alpha
};

std::optional<CursorImage> cursor_image();

}  // namespace pivra::capture::sources
