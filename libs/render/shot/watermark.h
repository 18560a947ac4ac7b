#pragma once
// The watermark of a screenshot drawn into its pixels: visible text tiled
// across the image or placed in one corner, turned by the watermark's angle,
// or (the "digital" option) the invisible copy of model/screenshot/watermark.h.
// Needs a QGuiApplication in the process for the visible text.

#include <array>
#include <cstdint>
#include <span>

#include "model/settings/annotate.h"
#include "recognize/text_raster.h"

namespace pivra::shot_annotate {

using recognize::text_raster::Bitmap;
using settings::ShotWatermark;

// Changes the pixels in place; nothing for an unusable buffer, an empty
// (trimmed) text or text that cannot be rasterised.
void burn_watermark(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                    const ShotWatermark& watermark);

// The text size in pixels of a watermark on an image with that shorter side.
float watermark_text_px(const ShotWatermark& watermark, std::uint32_t width, std::uint32_t height);
// The margin between a corner watermark and the image's corner.
float watermark_margin(const ShotWatermark& watermark, std::uint32_t width, std::uint32_t height);

// A bitmap turned about its centre, with what rotated_point needs.
struct RotatedBitmap {
  Bitmap bitmap;
  float center_x = 0, center_y = 0;  // of the source bitmap
  float left = 0, top = 0;           // of the turned corners' box, about the same origin
  float angle = 0;                   // radians
};
RotatedBitmap rotate_bitmap(const Bitmap& bitmap, float angle_rad);
// Where a point of the unturned bitmap lies in the turned one.
std::array<float, 2> rotated_point(const RotatedBitmap& rotated, std::array<float, 2> point);

}  // namespace pivra::shot_annotate
