#pragma once
// Saves the composed frames of an area recording straight to MP4, animated
// WebP or GIF through the native region writers, reporting progress from 50
// to 100 percent. Synchronous: runs on the region recording's export worker.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string_view>

#include "capture/error.h"

namespace pivra::record::region_export {

using capture::CaptureError;

// One frame, borrowed for the call: BGRA rows of width * 4 bytes, top row first.
struct RegionFrame {
  std::span<const std::uint8_t> pixels;
  std::uint64_t time_ms = 0;  // from the start of the recording
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Takes a percentage; false cancels the export with CaptureError::cancelled().
// A cancelled or failed export leaves its partial file for the caller to remove.
using Progress = std::function<bool(std::uint32_t)>;

// `path` is the output path's bytes; it must be UTF-8 without NUL bytes.
std::expected<void, CaptureError> write_bgra_mp4(std::string_view path, std::int32_t fps,
                                                 std::span<const RegionFrame> frames,
                                                 const Progress& progress);
std::expected<void, CaptureError> write_bgra_webp(std::string_view path, std::uint32_t delay_ms,
                                                  std::span<const RegionFrame> frames,
                                                  const Progress& progress);
// `quality` 1..100 (the callers use 90, 70 or 50).
std::expected<void, CaptureError> write_bgra_gif(std::string_view path, std::int32_t fps,
                                                 std::uint8_t quality,
                                                 std::span<const RegionFrame> frames,
                                                 const Progress& progress);

// "1.25s", "340ms", "12.5µs", "800ns": the largest unit with a whole part.
std::string format_elapsed(std::uint64_t nanoseconds);

}  // namespace pivra::record::region_export
