#pragma once
// One decoded preview frame as a video preview delivers it. Apart from
// preview.h so that those that only hold a frame (the editor's view keeps
// the camera frame a background removal waits for) need not read the whole
// preview interface.

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/preview/frame_pool.h"

namespace pivra::preview {

struct PreviewFrame {
  std::vector<std::uint8_t> pixels;  // BGRA, rows top to bottom, width × height × 4
  std::uint64_t generation = 0;
  std::uint64_t time_ms = 0;  // on the project's time axis
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::shared_ptr<FramePool> pool;  // where the pixels go back to once let go; none: freed
};

}  // namespace pivra::preview
