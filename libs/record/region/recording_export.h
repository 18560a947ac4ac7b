#pragma once
// Saving an area recording: the stored frames inside the trim range, thinned
// to the frame rate, composed, shrunk to the picture size and handed to the
// MP4, WebP or GIF writer one at a time, so memory does not grow with the
// take. Output times start at 0 and sit on the frame-rate grid, so the three
// formats play equally long. Progress rises from 0 and reaches 100 when the
// file is complete; a false answer of the callback cancels at any point, the
// error then says so in `cancelled` and nothing is left under the output name.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancellable_error.h"
#include "record/region/compose.h"
#include "record/region/region_frame.h"

namespace pivra::region_record {

using Progress = std::function<bool(std::uint32_t percent)>;

struct ComposedFrame {
  std::vector<std::uint8_t> bgra;
  std::uint64_t time_ms = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

using settings::RegionRecordFormat;
using ExportError = base::CancellableError;

struct RegionExport {
  std::span<const RegionFrame> frames;  // in capture order
  RegionComposeOptions options;         // its trim range selects the frames
  RegionLogs logs;
  std::uint32_t fps = 10;
  std::uint8_t quality = 100;  // percent; snapped to 50, 75 or 100
};

// Every kept frame composed (times as stored); progress runs 0..50.
std::expected<std::vector<ComposedFrame>, ExportError> compose_frames(const RegionExport& job,
                                                                     const Progress& progress);

std::expected<void, ExportError> encode_region_gif_progress(const std::filesystem::path& out, const RegionExport& job,
                                                            const Progress& progress);
std::expected<void, ExportError> encode_region_mp4_progress(const std::filesystem::path& out, const RegionExport& job,
                                                            const Progress& progress);
std::expected<void, ExportError> encode_region_webp_progress(const std::filesystem::path& out, const RegionExport& job,
                                                             const Progress& progress);
std::expected<void, ExportError> encode_region(RegionRecordFormat format, const std::filesystem::path& out,
                                               const RegionExport& job, const Progress& progress);

// Building blocks, exposed for their callers and tests.
// Indices of the frames kept: inside the trim range, the first of each cell
// of the frame-rate grid that starts at the first frame in range (cell k
// from k * 1000 / fps ms, exactly: no whole-millisecond step that drifts).
std::vector<std::size_t> select_frames(std::span<const RegionFrame> frames, std::uint64_t trim_start_ms,
                                       std::uint64_t trim_end_ms, std::uint32_t fps);
// The start of the grid cell that holds `time_ms`, counted from `first_ms`,
// rounded to the nearest ms: the frame's output time.
std::uint64_t grid_time(std::uint64_t time_ms, std::uint64_t first_ms, std::uint32_t fps);
std::uint8_t snap_quality(std::uint8_t quality);
// The WebP frame delay of a frame without a known duration: 1000 / fps ms, at least 20.
std::uint32_t webp_delay_ms(std::uint32_t fps);
// Target size at the snapped quality; frames under 4 x 4 are never shrunk.
std::pair<std::uint32_t, std::uint32_t> scaled_size(std::uint32_t width, std::uint32_t height, std::uint8_t quality);

// "Cobrune-<stamp>.<ext>" in the folder, with "-2", "-3", ... when taken.
std::filesystem::path next_region_record_path(const std::filesystem::path& folder, std::string_view extension);
// "01:05/03:20".
std::string format_clock_pair(std::uint64_t elapsed_ms, std::uint64_t total_ms);

}  // namespace pivra::region_record
