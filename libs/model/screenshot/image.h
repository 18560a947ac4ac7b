#pragma once
// Pixel work of the screenshot model on BGRA buffers (rows top-down, width × 4
// bytes each): writing a shot in one of the four export formats, animated GIF
// frames, resizing by a factor, and one pixel per point for HiDPI captures.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/annotation/bgra.h"
#include "model/screenshot/error.h"
#include "model/settings/settings.h"

namespace pivra::screenshot {

using settings::ShotExportFormat;

using BgraImage = bgra::Image;

struct BgraFrame {
  std::span<const std::uint8_t> pixels;
  std::uint32_t width = 0, height = 0;
};

// Encodes the pixels and writes them to `path` through base::replace_file:
// an existing file (or a link at the name) is replaced only by the whole new
// one. JPEG is flattened onto white at quality clamp(q, 40, 100).
ShotResult<> save_image(const std::filesystem::path& path, std::span<const std::uint8_t> pixels,
                        std::uint32_t width, std::uint32_t height, ShotExportFormat format,
                        std::uint8_t jpeg_quality);

// A PNG written as save_image writes one, whatever the name (a hidden
// temporary that its caller then names).
ShotResult<> save_png(const std::filesystem::path& path, std::span<const std::uint8_t> pixels,
                      std::uint32_t width, std::uint32_t height);

// An animated GIF, looping forever, every frame shown `delay_ms` (at least
// 20 ms, in hundredths of a second), written over `path` as save_image
// writes. Errors: "gif needs frames", "gif frame", the encoder's or the
// system's text.
std::expected<void, std::string> encode_compare_gif(const std::filesystem::path& path,
                                                    std::span<const BgraFrame> frames,
                                                    std::uint32_t delay_ms);
// The GIF frame delay of a delay in milliseconds, in hundredths of a second.
std::uint16_t gif_delay_cs(std::uint32_t delay_ms);

// The JPEG form of BGRA pixels: RGB on white.
std::vector<std::uint8_t> flatten_on_white(std::span<const std::uint8_t> bgra);

// A side as `scale_bgra` sizes it for this factor.
std::uint32_t scaled_side(std::uint32_t side, float factor);
// Resized by factor 0.05..1 with a linear (triangle) filter; a copy when
// nothing changes.
BgraImage scale_bgra(std::span<const std::uint8_t> pixels, std::uint32_t width,
                     std::uint32_t height, float factor);

// Triangle-filtered resample of BGRA pixels to new_w × new_h; each output
// sample averages the inputs within one ratio of its centre, weighted linearly.
std::vector<std::uint8_t> resize_triangle(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                          std::uint32_t height, std::uint32_t new_w,
                                          std::uint32_t new_h);

// One pixel per point: the integer mean of each scale × scale box (2 for a
// HiDPI display); a copy when scale <= 1.01.
BgraImage downscale_to_1x(std::span<const std::uint8_t> pixels, std::uint32_t width,
                          std::uint32_t height, double scale);

// The PNG bytes a copy of a shot puts on the clipboard: at one pixel per
// point when `one_per_point` asks for it and the shot has more pixels than
// the `points_width` it was taken over; none for an unusable buffer or a
// failed encoding.
std::optional<std::string> copy_png_bytes(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                          std::uint32_t height, double points_width, bool one_per_point);

}  // namespace pivra::screenshot
