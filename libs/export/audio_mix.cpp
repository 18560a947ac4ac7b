#include "export/audio_mix.h"

#include <fmt/format.h>

#include "base/child_process.h"
#include "export/converter.h"
#include "export/ffmpeg_graph.h"

namespace pivra::render_export {
namespace fs = std::filesystem;

std::vector<AudioSource> accepted_sources(const std::vector<AudioSource>& sources) {
  std::vector<AudioSource> out;
  for (const auto& s : sources) {
    std::error_code ec;
    const auto size = fs::file_size(s.path, ec);
    if (!ec && size > 64) out.push_back(s);
  }
  return out;
}

std::pair<std::string, std::string> composed_audio_graph(const AudioComposition& mix,
                                                         const std::vector<AudioSource>& accepted,
                                                         std::uint32_t first_input) {
  AudioGraph g;
  for (std::size_t k = 0; k < accepted.size(); ++k) {
    const auto& s = accepted[k];
    g.inputs.push_back({first_input + static_cast<std::uint32_t>(k), s.offset_ns, s.volume, s.role, s.lead_ns});
    if (s.role == AudioRole::music && s.duck) g.duck = true;
  }
  std::string graph = audio_graph(g, mix.clips, plan_clips(mix.clips, mix.transitions, mix.recording_ms));
  auto [fade, label] = audio_fade(mix.fade_in_ms, mix.fade_out_ms, mix.clips);
  return {graph + fade, label};
}

namespace {

std::expected<void, std::string> run_audio(std::vector<std::string> argv, std::string_view failed) {
  auto run = base::run_to_end(argv, {base::Stdio::null, base::Stdio::pipe, base::Stdio::pipe});
  if (!run) return std::unexpected(fmt::format("failed to start ffmpeg: {}", run.error().message()));
  if (!run->status.success()) {
    const std::string line = base::last_line(run->err);
    return std::unexpected(fmt::format("{}{}", failed, line.empty() ? "ffmpeg exited unexpectedly" : line));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> export_composed_audio(const fs::path& output, const AudioComposition& mix,
                                                       bool wav) {
  const auto accepted = accepted_sources(mix.sources);
  if (accepted.empty()) return std::unexpected(std::string("no audio to export"));
  const auto ffmpeg = find_ffmpeg();
  if (!ffmpeg) return std::unexpected(std::string("ffmpeg not found; cannot export audio (sudo apt install ffmpeg)"));
  std::vector<std::string> argv{*ffmpeg, "-hide_banner", "-nostdin", "-y"};
  for (const auto& s : accepted) add_input(argv, s.path);
  auto [graph, label] = composed_audio_graph(mix, accepted, 0);
  argv.insert(argv.end(), {"-filter_complex", graph, "-map", label});
  if (wav) {
    argv.insert(argv.end(), {"-c:a", "pcm_s16le"});
  } else {
    argv.insert(argv.end(), {"-c:a", "aac", "-b:a", fmt::format("{}k", kAacKbps), "-movflags", "+faststart"});
  }
  argv.push_back(file_arg(output));
  return run_audio(std::move(argv), "audio export failed: ");
}

std::expected<void, std::string> mux_audio(const fs::path& movie, const fs::path& output,
                                           const AudioComposition& mix, AudioCodec codec) {
  const auto accepted = accepted_sources(mix.sources);
  if (accepted.empty()) {
    if (output == movie) return {};
    std::error_code ec;
    fs::copy_file(movie, output, fs::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected(fmt::format("failed to copy finished video: {}", ec.message()));
    return {};
  }
  const auto ffmpeg = find_ffmpeg();
  if (!ffmpeg) return std::unexpected(std::string("ffmpeg not found; cannot mix audio (sudo apt install ffmpeg)"));
  std::vector<std::string> argv{*ffmpeg, "-hide_banner", "-nostdin", "-y"};
  add_input(argv, movie);
  for (const auto& s : accepted) add_input(argv, s.path);
  auto [graph, label] = composed_audio_graph(mix, accepted, 1);
  // No -shortest: audio that ends early must not cut the picture.
  argv.insert(argv.end(), {"-filter_complex", graph, "-map", "0:v:0", "-map", label, "-c:v", "copy"});
  if (codec == AudioCodec::pcm) {
    argv.insert(argv.end(), {"-c:a", "pcm_s16le"});
  } else {
    argv.insert(argv.end(), {"-c:a", "aac", "-b:a", fmt::format("{}k", kAacKbps)});
  }
  argv.insert(argv.end(), {"-movflags", "+faststart", file_arg(output)});
  return run_audio(std::move(argv), "audio mix failed: ");
}

void run_audio_export_job(const fs::path& output, const AudioComposition& mix, bool wav, const job::JobHandle& job) {
  if (auto done = export_composed_audio(output, mix, wav); !done) {
    job.patch(job::JobState::failed(done.error()), done.error());
    return;
  }
  json::Object result;
  result.insert_or_assign("path", json::Value(base::to_valid_utf8(output.string())));
  job.patch(job::JobState::done(), "", json::Value(std::move(result)));
}

}  // namespace pivra::render_export
