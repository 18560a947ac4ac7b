#pragma once
// A captured screenshot in memory, as the screenshot windows pass it on.
// Copies share the pixel buffer; the shot before its background was
// composed travels with it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "capture/still.h"
#include "capture/types.h"
#include "model/screenshot/records.h"

namespace pivra::state {

struct ShotRecord {
  std::optional<capture::PointerLocation> cursor;
  std::optional<std::filesystem::path> path;
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;  // BGRA, row stride width × 4
  capture::CaptureRect capture_rect;                        // points
  std::shared_ptr<const ShotRecord> uncomposed;
  std::uint32_t width = 0, height = 0;  // pixels
  bool baked = false;                   // the pixels carry the background already
  screenshot::ShotCaptureMode mode = screenshot::ShotCaptureMode::area;
};

// A copy sharing the pixel buffer, the shot before composition copied too.
inline ShotRecord clone_shot_record(const ShotRecord& shot) {
  ShotRecord copy = shot;
  if (shot.uncomposed) copy.uncomposed = std::make_shared<const ShotRecord>(clone_shot_record(*shot.uncomposed));
  return copy;
}

}  // namespace pivra::state
