#include "export/size_estimate.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "base/child_process.h"
#include "base/user_folders.h"
#include "export/converter.h"
#include "export/export_job.h"
#include "export/ffmpeg_graph.h"
#include "model/jobs/job.h"
#include "render/output_timeline.h"

namespace pivra::render_export {

namespace fs = std::filesystem;

std::vector<project::TimelineClip> clips_in_output_window(const std::vector<project::TimelineClip>& clips,
                                                          std::uint64_t from_ms, std::uint64_t length_ms) {
  std::vector<project::TimelineClip> out;
  const std::uint64_t to_ms = from_ms + length_ms;
  std::uint64_t at = 0;  // the output time the clip starts at
  for (const project::TimelineClip& c : clips) {
    const std::uint64_t len = scene::clip_output_ms(c);
    const std::uint64_t lo = std::max(at, from_ms), hi = std::min(at + len, to_ms);
    if (lo < hi) {
      const double speed = scene::effective_speed(c.speed);
      project::TimelineClip piece = c;
      piece.start_ms = c.start_ms + static_cast<std::uint64_t>(std::llround(double(lo - at) * speed));
      piece.end_ms = std::min(c.end_ms, c.start_ms + static_cast<std::uint64_t>(std::llround(double(hi - at) * speed)));
      if (piece.end_ms > piece.start_ms) out.push_back(piece);
    }
    at += len;
    if (at >= to_ms) break;
  }
  return out;
}

namespace {

// A folder of our own for the sample, removed with everything in it.
struct SampleFolder {
  fs::path path;
  ~SampleFolder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

fs::path largest_file(const fs::path& folder) {
  fs::path best;
  std::uintmax_t most = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.is_regular_file(ec) && e.file_size(ec) > most) {
      most = e.file_size(ec);
      best = e.path();
    }
  return best;
}

// The bytes of every packet of the file by its time, from ffprobe.
std::vector<std::pair<double, std::uint64_t>> packets_of(const fs::path& file) {
  std::vector<std::pair<double, std::uint64_t>> out;
  const auto probe = find_ffprobe();
  if (!probe) return out;
  auto run = base::run_to_end({*probe, "-v", "error", "-show_entries", "packet=pts_time,size", "-of", "csv=p=0",
                               file_arg(file)},
                              {base::Stdio::null, base::Stdio::pipe, base::Stdio::null}, std::chrono::seconds(30));
  if (!run || !run->status.success()) return out;
  std::istringstream lines(run->out);
  for (std::string line; std::getline(lines, line);) {
    double t = 0;
    unsigned long long bytes = 0;
    if (std::sscanf(line.c_str(), "%lf,%llu", &t, &bytes) == 2 && std::isfinite(t)) out.emplace_back(t, bytes);
  }
  return out;
}

}  // namespace

std::uint64_t extrapolated_bytes(const std::vector<std::pair<double, std::uint64_t>>& packets, double sample_s,
                                 double total_s, std::optional<double> ceiling_bytes_per_s) {
  if (packets.empty() || !(sample_s > 0) || !(total_s > 0)) return 0;
  double half = 0, whole = 0;
  for (const auto& [t, bytes] : packets) {
    whole += double(bytes);
    if (t < sample_s / 2) half += double(bytes);
  }
  const double rate = whole / sample_s;
  double at_total = rate;
  if (ceiling_bytes_per_s && total_s > sample_s && half > 0) {
    // The encoder's average rate climbs towards its target as a take goes
    // on, about evenly for every doubling of its length: what the sample's
    // second half added over its first, carried on to the whole length.
    const double per_doubling = std::max(rate - half / (sample_s / 2), 0.0);
    at_total = rate + per_doubling * std::log2(total_s / sample_s);
    at_total = std::min(at_total, std::max(rate, *ceiling_bytes_per_s));
  }
  return static_cast<std::uint64_t>(std::llround(at_total * total_s));
}


std::expected<std::uint64_t, std::string> sampled_export_bytes(ExportRequest request) {
  using F = settings::ExportFormat;
  const auto clips = clips_or_whole(request, request.source_duration_ms);
  const std::uint64_t total = scene::output_duration_ms(clips, request.source_duration_ms);
  if (request.format == F::fcp_xml)
    return estimate_bytes(total, request.recorded_width, request.recorded_height,
                          {request.fps, request.format, request.resolution, request.compression}, request.aspect);

  // The middle of the timeline: past a title, before the end.
  const std::uint64_t length = std::min(total, kSizeSampleMs);
  const std::uint64_t from = (total - length) / 2;
  request.edit.clips = clips_in_output_window(clips, from, length);
  request.edit.transitions.clear();  // a cut inside the sample has no partner clip
  SampleFolder folder;
  auto made = base::make_private_folder("cobrune-size-");
  if (!made) return std::unexpected(std::string("no folder for the size sample"));
  folder.path = *made;
  request.output_folder = folder.path;
  request.file_stem = "sample";
  request.project_folder.reset();  // no captions file is looked up for a sample

  job::JobManager jobs;
  auto handle = jobs.start(job::JobKind{"export-size-sample"});
  if (!handle) return std::unexpected(handle.error());
  run_export_job(request, *handle);
  for (const job::JobRow& row : jobs.take_updates())
    if (row.state.kind == job::JobState::Kind::failed) return std::unexpected(row.state.error);
  const fs::path written = largest_file(folder.path);
  if (written.empty()) return std::unexpected(std::string("the size sample wrote nothing"));
  const double sampled_s = double(scene::output_duration_ms(request.edit.clips, length)) / 1000.0;
  // The bit-rate formula's rate is what the encoder aims at: the climb stops there.
  const double target = double(estimate_bytes(total, request.recorded_width, request.recorded_height,
                                              {request.fps, request.format, request.resolution, request.compression},
                                              request.aspect)) /
                        (double(total) / 1000.0);
  const bool rate_controlled = request.format != F::gif && request.format != F::mov_pro_res;
  const auto packets = packets_of(written);
  if (packets.empty()) {  // no ffprobe: the sample's bytes, scaled
    std::error_code ec;
    return static_cast<std::uint64_t>(std::llround(double(fs::file_size(written, ec)) * double(total) / 1000.0 / sampled_s));
  }
  return extrapolated_bytes(packets, sampled_s, double(total) / 1000.0, rate_controlled ? std::optional(target) : std::nullopt);
}

}  // namespace pivra::render_export
