#include "record/region/recording_export.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <optional>

#include <sys/stat.h>

#include "model/screenshot/image.h"
#include "model/screenshot/naming.h"
#include "record/region/frame_writer.h"
#include "base/saturating.h"

namespace pivra::region_record {
namespace {

namespace writer = record::region_export;

std::uint32_t interval_ms(std::uint32_t fps) { return 1000 / std::max<std::uint32_t>(fps, 1); }

// The output grid runs on the exact clock: cell k starts at k * 1000 / fps ms.
// A whole-millisecond step would drift (66 ms at 15 fps loses 30 ms in 10 s
// and leaves a cell empty every 99).
std::uint64_t cell_start_ms(std::uint64_t cell, std::uint32_t fps) {
  const std::uint64_t rate = std::max<std::uint32_t>(fps, 1);
  return (cell * 2000 + rate) / (2 * rate);  // rounded to the nearest ms
}

// The cell that holds a frame `elapsed_ms` after the first: the last one whose
// start, cut to whole ms as capture times are, is not after it.
std::uint64_t cell_of(std::uint64_t elapsed_ms, std::uint32_t fps) {
  const std::uint64_t rate = std::max<std::uint32_t>(fps, 1);
  return ((elapsed_ms + 1) * rate - 1) / 1000;
}

using WriteFn = std::function<std::expected<void, capture::CaptureError>(std::string_view,
                                                                         const writer::FrameStream&)>;

// The stored frame decoded, composed at its own time and shrunk.
std::expected<ComposedFrame, ExportError> compose_stored(const RegionExport& job, const RegionFrame& stored,
                                                         RegionFrameDecoder& decoder) {
  auto pixels = decoder.decode(stored);
  if (!pixels) return std::unexpected(ExportError{pixels.error()});
  auto composed = compose_frame(*pixels, stored.width, stored.height, stored.time_ms, job.logs, job.options);
  auto [nw, nh] = scaled_size(stored.width, stored.height, job.quality);
  if (nw != stored.width || nh != stored.height) {
    if (composed.size() < std::size_t(stored.width) * stored.height * 4) {
      return std::unexpected(ExportError{"scale frame"});
    }
    composed = screenshot::resize_triangle(composed, stored.width, stored.height, nw, nh);
  }
  return ComposedFrame{std::move(composed), stored.time_ms, nw, nh};
}

// Composes and writes one frame at a time, so memory stays the same whatever
// the take's length. Output times sit on the frame-rate grid from 0. The
// writer reports the progress.
std::expected<void, ExportError> write_with(const std::filesystem::path& out, const RegionExport& job,
                                            const WriteFn& write) {
  const auto kept = select_frames(job.frames, job.options.trim_start_ms, job.options.trim_end_ms, job.fps);
  if (kept.empty()) return std::unexpected(ExportError{"no frames"});
  const std::uint64_t first_ms = job.frames[kept.front()].time_ms;
  auto cell = [&](std::size_t i) { return cell_of(job.frames[kept[i]].time_ms - first_ms, job.fps); };
  std::optional<ExportError> failure;
  RegionFrameDecoder decoder;
  ComposedFrame current;
  const writer::FrameStream stream{
      kept.size(),
      [&](std::size_t i) -> std::expected<writer::RegionFrame, capture::CaptureError> {
        auto composed = compose_stored(job, job.frames[kept[i]], decoder);
        if (!composed) {
          failure = composed.error();
          return std::unexpected(capture::CaptureError::other(composed.error().message()));
        }
        current = std::move(*composed);
        const std::uint64_t t = cell_start_ms(cell(i), job.fps);
        // The last frame shows for its own cell.
        const std::uint64_t end = cell_start_ms(i + 1 < kept.size() ? cell(i + 1) : cell(i) + 1, job.fps);
        const std::uint64_t duration = end - t;
        return writer::RegionFrame{current.bgra, t, current.width, current.height,
                                   std::uint32_t(std::min<std::uint64_t>(duration, UINT32_MAX))};
      },
      0};
  auto r = write(out.native(), stream);
  if (!r) {
    if (failure) return std::unexpected(*failure);
    if (r.error().is_cancelled()) return std::unexpected(ExportError::cancellation());
    return std::unexpected(ExportError{r.error().message()});
  }
  return {};
}

}  // namespace

std::vector<std::size_t> select_frames(std::span<const RegionFrame> frames, std::uint64_t trim_start_ms,
                                       std::uint64_t trim_end_ms, std::uint32_t fps) {
  std::vector<std::size_t> in_range;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].time_ms >= trim_start_ms && frames[i].time_ms <= trim_end_ms) in_range.push_back(i);
  }
  if (in_range.size() < 2) return in_range;
  // One frame per cell of the output grid, counted from the first frame: a
  // late capture keeps its cell instead of pushing every later one back.
  const std::uint64_t first_ms = frames[in_range.front()].time_ms;
  std::vector<std::size_t> kept;
  std::uint64_t last_cell = 0;
  for (std::size_t i : in_range) {
    const std::uint64_t cell = cell_of(frames[i].time_ms - std::min(frames[i].time_ms, first_ms), fps);
    if (!kept.empty() && cell <= last_cell) continue;
    kept.push_back(i);
    last_cell = cell;
  }
  return kept;
}

std::uint64_t grid_time(std::uint64_t time_ms, std::uint64_t first_ms, std::uint32_t fps) {
  return cell_start_ms(cell_of(time_ms - std::min(time_ms, first_ms), fps), fps);
}

std::uint8_t snap_quality(std::uint8_t q) {
  // Nearest of 50, 75 and 100; ties go to the smaller.
  if (q <= 62) return 50;
  if (q <= 87) return 75;
  return 100;
}

std::uint32_t webp_delay_ms(std::uint32_t fps) { return std::max<std::uint32_t>(interval_ms(fps), 20); }

std::pair<std::uint32_t, std::uint32_t> scaled_size(std::uint32_t w, std::uint32_t h, std::uint8_t quality) {
  const std::uint8_t v = snap_quality(quality);
  if (w < 4 || h < 4 || v == 100) return {w, h};
  return {std::max<std::uint32_t>(std::uint32_t(std::uint64_t(w) * v / 100), 2),
          std::max<std::uint32_t>(std::uint32_t(std::uint64_t(h) * v / 100), 2)};
}

std::expected<std::vector<ComposedFrame>, ExportError> compose_frames(const RegionExport& job,
                                                                     const Progress& progress) {
  const auto kept = select_frames(job.frames, job.options.trim_start_ms, job.options.trim_end_ms, job.fps);
  if (kept.empty()) return std::unexpected(ExportError{"no frames"});
  const std::size_t n = kept.size();
  std::vector<ComposedFrame> out;
  out.reserve(n);
  RegionFrameDecoder decoder;
  for (std::size_t i = 0; i < n; ++i) {
    if (progress && !progress(std::uint32_t(50 * i / n))) return std::unexpected(ExportError::cancellation());
    auto composed = compose_stored(job, job.frames[kept[i]], decoder);
    if (!composed) return std::unexpected(composed.error());
    if (progress && !progress(std::uint32_t(50 * (i + 1) / n))) return std::unexpected(ExportError::cancellation());
    out.push_back(std::move(*composed));
  }
  return out;
}

std::expected<void, ExportError> encode_region_gif_progress(const std::filesystem::path& out, const RegionExport& job,
                                                            const Progress& progress) {
  const std::uint8_t snapped = snap_quality(job.quality);
  // The best step takes the writer's best: exact colours where a frame's
  // changed box has 256 or fewer, every change kept. (Its 90 left changes of
  // up to 3 levels out and cost 11 dB on a real terminal take.)
  const std::uint8_t gif_quality = snapped == 100 ? 100 : snapped == 75 ? 70 : 50;
  return write_with(out, job, [&](std::string_view path, const writer::FrameStream& frames)
                        -> std::expected<void, capture::CaptureError> {
    if (frames.count == 0) return std::unexpected(capture::CaptureError::other("gif needs frames"));
    return writer::write_bgra_gif(path, std::int32_t(job.fps), gif_quality, frames, progress);
  });
}

std::expected<void, ExportError> encode_region_mp4_progress(const std::filesystem::path& out, const RegionExport& job,
                                                            const Progress& progress) {
  return write_with(out, job, [&](std::string_view path, const writer::FrameStream& frames) {
    return writer::write_bgra_mp4(path, std::int32_t(job.fps), frames, progress);
  });
}

std::expected<void, ExportError> encode_region_webp_progress(const std::filesystem::path& out, const RegionExport& job,
                                                             const Progress& progress) {
  return write_with(out, job, [&](std::string_view path, const writer::FrameStream& frames) {
    return writer::write_bgra_webp(path, webp_delay_ms(job.fps), frames, progress);
  });
}

std::expected<void, ExportError> encode_region(RegionRecordFormat format, const std::filesystem::path& out,
                                               const RegionExport& job, const Progress& progress) {
  switch (format) {
    case RegionRecordFormat::gif: return encode_region_gif_progress(out, job, progress);
    case RegionRecordFormat::webp: return encode_region_webp_progress(out, job, progress);
    case RegionRecordFormat::mp4: return encode_region_mp4_progress(out, job, progress);
  }
  return std::unexpected(ExportError{"unknown format"});
}

std::filesystem::path next_region_record_path(const std::filesystem::path& folder, std::string_view extension) {
  return screenshot::free_path(folder, "Cobrune-" + screenshot::date_stamp(), extension);
}

std::string format_clock_pair(std::uint64_t elapsed_ms, std::uint64_t total_ms) {
  auto clock = [](std::uint64_t ms) { return fmt::format("{:02}:{:02}", ms / 60000, (ms / 1000) % 60); };
  return clock(elapsed_ms) + "/" + clock(total_ms);
}

}  // namespace pivra::region_record
