#pragma once
// A captured screenshot in memory, as the screenshot windows pass it on.
// Copies share the pixel buffer; the shot before its background was
// composed travels with it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/still.h"
#include "capture/types.h"
#include "gui/window.h"
#include "model/annotation/shot_layer.h"
#include "model/screenshot/records.h"
#include "model/settings/settings.h"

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
  // What to tell the user when auto-save could not write the file: the shot
  // is then copied whatever the settings say, and this replaces "Copied".
  std::optional<std::string> unsaved_notice;
};

// A copy sharing the pixel buffer, the shot before composition copied too.
inline ShotRecord clone_shot_record(const ShotRecord& shot) {
  ShotRecord copy = shot;
  if (shot.uncomposed) copy.uncomposed = std::make_shared<const ShotRecord>(clone_shot_record(*shot.uncomposed));
  return copy;
}

// The BGRA pixels an area picker froze for its selection: a capture of that
// area takes them instead of a new still.
struct FrozenImage {
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
  std::uint32_t width = 0, height = 0;
};

// What the area picker hands the next shot: the layers drawn over the
// selection, the picker tool left active (its name: "arrow", "text", ...)
// and the step numbering they were drawn with.
struct PickerAnnotations {
  shot_annotate::LayerList layers;
  std::optional<std::string> tool;
  std::uint32_t step_start = 1;
  std::uint8_t step_format = 0;
};

// A saved screenshot area as "Capture Previous Area" may take it: only when
// one of `displays` holds it whole. A display since unplugged, or a size typed
// past the screen and saved, leaves nothing, and the area is picked anew.
inline std::optional<settings::CaptureArea> area_on_a_display(const std::optional<settings::CaptureArea>& saved,
                                                              const std::vector<gui::DisplayInfo>& displays) {
  if (!saved || saved->width == 0 || saved->height == 0) return std::nullopt;
  const double left = saved->x, top = saved->y, right = left + saved->width, bottom = top + saved->height;
  for (const gui::DisplayInfo& d : displays)
    if (left >= d.bounds.left() && top >= d.bounds.top() && right <= d.bounds.right() && bottom <= d.bounds.bottom())
      return saved;
  return std::nullopt;
}

}  // namespace pivra::state
