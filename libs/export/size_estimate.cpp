#include "export/size_estimate.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <thread>

#include "base/child_process.h"
#include "base/thread_name.h"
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

// A GIF frame holds what changed since the frame before it, so the first
// frame of every piece after the first holds the whole cut from the piece
// before, which the export never has: those frames are counted at the
// average of the others. The first frame, whole in both, is counted once.
std::uint64_t gif_bytes(const fs::path& sample, std::uint64_t file_bytes, std::size_t pieces, double sampled_s,
                        double total_s) {
  auto packets = packets_of(sample);
  if (packets.size() < 2 * pieces + 1) return static_cast<std::uint64_t>(std::llround(double(file_bytes) * total_s / sampled_s));
  std::sort(packets.begin(), packets.end());
  double in_packets = 0;
  for (const auto& packet : packets) in_packets += double(packet.second);
  const double first = double(packets.front().second);
  double cuts = 0;
  std::size_t cut_frames = 0;
  for (std::size_t k = 1; k < pieces; ++k) {
    const double at = double(k * kSizePieceMs) / 1000.0 - 1e-3;
    const auto cut = std::find_if(packets.begin(), packets.end(), [&](const auto& p) { return p.first >= at; });
    if (cut == packets.end()) break;
    cuts += double(cut->second);
    ++cut_frames;
  }
  const double others = in_packets - first - cuts;
  const double frames = double(packets.size() - 1);
  const double moving = others * frames / (frames - double(cut_frames));  // every frame after the first
  const double container = double(file_bytes) - in_packets;
  return static_cast<std::uint64_t>(std::llround(container + first + moving * total_s / sampled_s));
}

}  // namespace

std::vector<std::uint64_t> size_sample_starts(std::uint64_t total_ms) {
  std::vector<std::uint64_t> starts;
  if (total_ms <= std::max(kSizeWholeMs, kSizePieces * kSizePieceMs)) return starts;
  // Each piece centred in its share of the timeline.
  const double share = double(total_ms) / double(kSizePieces);
  for (std::size_t k = 0; k < kSizePieces; ++k)
    starts.push_back(std::min(static_cast<std::uint64_t>(std::llround((double(k) + 0.5) * share)) - kSizePieceMs / 2,
                              total_ms - kSizePieceMs));
  return starts;
}

std::expected<std::uint64_t, std::string> sampled_export_bytes(ExportRequest request, const std::atomic<bool>* cancel) {
  using F = settings::ExportFormat;
  const auto clips = clips_or_whole(request, request.source_duration_ms);
  const std::uint64_t total = scene::output_duration_ms(clips, request.source_duration_ms);
  if (request.format == F::fcp_xml)
    return estimate_bytes(total, request.recorded_width, request.recorded_height,
                          {request.fps, request.format, request.resolution, request.compression}, request.aspect);

  const auto starts = size_sample_starts(total);
  if (!starts.empty()) {
    request.edit.clips.clear();
    for (const std::uint64_t from : starts)
      for (project::TimelineClip& piece : clips_in_output_window(clips, from, kSizePieceMs))
        request.edit.clips.push_back(std::move(piece));
    request.edit.transitions.clear();  // a cut inside the sample has no partner clip
  }
  SampleFolder folder;
  auto made = base::make_private_folder("cobrune-size-");
  if (!made) return std::unexpected(std::string("no folder for the size sample"));
  folder.path = *made;
  request.output_folder = folder.path;
  request.file_stem = "sample";
  // The sample's own room is checked by the formula for its length: a
  // sample of the sample would never end.
  request.measured_bytes.reset();
  request.measured_bytes = expected_file_bytes(request);
  // The project folder stays: the pointer, its clicks and the burned-in
  // captions are read from it and weigh in every frame they show in. The
  // captions file written beside the sample goes with the folder.

  const F format = request.format;
  const std::uint64_t sampled = scene::output_duration_ms(clips_or_whole(request, request.source_duration_ms), 1);
  job::JobManager jobs;
  auto handle = jobs.start(job::JobKind{"export-size-sample"});
  if (!handle) return std::unexpected(handle.error());
  {
    // The caller's Cancel reaches the sample's own job.
    std::jthread forward;
    if (cancel) {
      forward = std::jthread([&](std::stop_token stop) {
        base::set_current_thread_name("pivra-size-stop");
        while (!stop.stop_requested()) {
          if (cancel->load()) return jobs.request_cancel(*handle);
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      });
    }
    run_export_job(std::move(request), *handle);
  }
  if (cancel && cancel->load()) return std::unexpected(std::string("cancelled"));
  // The sample's encoder, compositor and readers are gone, but the
  // allocator keeps what their threads freed in arenas of their own (about
  // 110 MB for an HEVC sample at 1080p), which the export the user starts
  // next would hold beside its own: it goes back to the system now.
  malloc_trim(0);
  for (const job::JobRow& row : jobs.take_updates())
    if (row.state.kind == job::JobState::Kind::failed) return std::unexpected(row.state.error);
  const fs::path written = largest_file(folder.path);
  if (written.empty()) return std::unexpected(std::string("the size sample wrote nothing"));
  if (sampled == 0) return std::unexpected(std::string("the size sample holds nothing"));
  std::error_code ec;
  const auto bytes = fs::file_size(written, ec);
  if (ec) return std::unexpected(ec.message());
  if (format == F::gif && !starts.empty())
    return gif_bytes(written, bytes, starts.size(), double(sampled) / 1000.0, double(total) / 1000.0);
  return static_cast<std::uint64_t>(std::llround(double(bytes) * double(total) / double(sampled)));
}

}  // namespace pivra::render_export
