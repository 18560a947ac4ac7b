#pragma once
// Saves the composed frames of an area recording straight to MP4, animated
// WebP or GIF through the native region writers. Frames come from a span or
// one at a time from a stream, so a long take never has to be held whole.
// The file is written under a temporary name beside the output and renamed
// into place only when it is complete: a cancelled or failed export leaves
// nothing under the output name. Synchronous: runs on the region
// recording's export worker.

#include <cstdint>
#include <expected>
#include <cstddef>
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
  // How long the frame shows; 0 takes the writer's own delay. The WebP
  // writer stores durations, the MP4 one the last frame's (its end), the
  // GIF one goes by the times.
  std::uint32_t duration_ms = 0;
};

// Takes a percentage; false cancels the export with CaptureError::cancelled().
// The percentages never fall, stay below 100 while frames are written and
// reach 100 once the file is complete (a false answer then still cancels).
using Progress = std::function<bool(std::uint32_t)>;

// `count` frames asked for in order, each once; a frame's pixels stay valid
// until the next call. An error stops the export and is its result.
struct FrameStream {
  std::size_t count = 0;
  std::function<std::expected<RegionFrame, CaptureError>(std::size_t index)> frame_at;
  std::uint32_t first_percent = 0;  // progress runs from here to 100
};

// `path` is the output path's bytes; it must be UTF-8 without NUL bytes.
// The span forms report progress from 50 to 100 percent.
std::expected<void, CaptureError> write_bgra_mp4(std::string_view path, std::int32_t fps,
                                                 std::span<const RegionFrame> frames,
                                                 const Progress& progress);
std::expected<void, CaptureError> write_bgra_mp4(std::string_view path, std::int32_t fps,
                                                 const FrameStream& frames,
                                                 const Progress& progress);
// `delay_ms` is the duration of frames that carry none (at least 20 ms).
std::expected<void, CaptureError> write_bgra_webp(std::string_view path, std::uint32_t delay_ms,
                                                  std::span<const RegionFrame> frames,
                                                  const Progress& progress);
std::expected<void, CaptureError> write_bgra_webp(std::string_view path, std::uint32_t delay_ms,
                                                  const FrameStream& frames,
                                                  const Progress& progress);
// `quality` 1..100 (the callers use 90, 70 or 50).
std::expected<void, CaptureError> write_bgra_gif(std::string_view path, std::int32_t fps,
                                                 std::uint8_t quality,
                                                 std::span<const RegionFrame> frames,
                                                 const Progress& progress);
std::expected<void, CaptureError> write_bgra_gif(std::string_view path, std::int32_t fps,
                                                 std::uint8_t quality, const FrameStream& frames,
                                                 const Progress& progress);

// "1.25s", "340ms", "12.5µs", "800ns": the largest unit with a whole part.
std::string format_elapsed(std::uint64_t nanoseconds);

}  // namespace pivra::record::region_export
