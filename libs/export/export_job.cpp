#include "export/export_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "base/byte_size.h"
#include "base/diag.h"
#include "base/large_buffer.h"
#include "base/replace_file.h"
#include "base/utf8.h"
#include "export/audio_mix.h"
#include "export/converter.h"
#include "export/export_scene.h"
#include "export/ffmpeg_graph.h"
#include "export/render_export.h"
#include "export/size_estimate.h"
#include "i18n/manager.h"
#include "render/background_bake.h"
#include "render/fcpxml.h"
#include "render/output_timeline.h"
#include "render/overlay_marks.h"

namespace pivra::render_export {
namespace fs = std::filesystem;
using settings::ExportFormat;

namespace {

bool compositor_reads(const fs::path& screen) {
  const std::string ext = screen.extension().string();
  return ext == ".mov" || ext == ".mp4" || ext == ".MOV" || ext == ".MP4";
}

// Deletes the file unless released.
struct TempFile {
  fs::path path;
  ~TempFile() {
    if (!path.empty()) remove_quietly(path);
  }
};

}  // namespace

bool needs_finishing(const ExportRequest& r, bool burn_captions) {
  return burn_captions || r.format == ExportFormat::gif || !r.brolls.empty();
}

void gpu_progress(const job::JobHandle& job, std::uint32_t p, bool remuxing) {
  std::string text;
  if (remuxing) {
    text = manager::t("export-remuxing-metal");
  } else if (p <= 1) {
    text = manager::t("export-preparing-metal");
  } else if (p <= 91) {
    text = manager::t_with_percent("export-compositing", p);
  } else if (p >= 100) {
    text = manager::t("export-encoding-100");
  } else {
    text = manager::t("export-mixing-audio");
  }
  job.patch(job::JobState::running(static_cast<float>(p)), text);
}

namespace {

// What every frame of a GPU export is composed from.
struct FrameSetup {
  std::uint32_t source_w = 0, source_h = 0, width = 0, height = 0, fps = 30;
  std::vector<project::TimelineClip> clips;
  std::uint64_t frames = 1;
  bool camera = false;
  std::optional<bg_bake::Rgba> background;
};

FrameSetup frame_setup(const ExportRequest& r) {
  FrameSetup f;
  f.source_w = std::max<std::uint32_t>(r.recorded_width, r.recorded_width < 3 ? 2 : 0);
  f.source_h = std::max<std::uint32_t>(r.recorded_height, r.recorded_height < 3 ? 2 : 0);
  std::tie(f.width, f.height) = scene::output_size(f.source_w, f.source_h, r.resolution, r.aspect);
  f.fps = std::clamp<std::uint32_t>(r.fps, 1, 120);
  f.clips = clips_or_whole(r, r.source_duration_ms);
  const std::uint64_t duration = scene::output_duration_ms(f.clips, 1);
  f.frames = std::max<std::uint64_t>((f.fps * duration + 999) / 1000, 1);
  f.camera = r.camera_movie && r.camera_enabled && file_exists(*r.camera_movie);
  f.background = bg_bake::bake_background_rgba(r.edit.bg, f.width, f.height);
  return f;
}

// The engine on the screen movie, or on a copy of it with its index at the
// front when only that opens; its background set.
std::expected<media::ExportEngine, std::string> open_engine(media::ExportEngine::Options options,
                                                            const ExportRequest& r, const FrameSetup& f,
                                                            TempFile& remuxed, const job::JobHandle& job) {
  auto engine = media::ExportEngine::open(options);
  if (!engine) {
    gpu_progress(job, 2, true);
    fs::path folder = options.stream_fd >= 0 ? r.output_folder : options.output.parent_path();
    if (folder.empty()) folder = r.screen_movie.parent_path();
    if (folder.empty()) folder = ".";
    auto copy = remux_screen_faststart(r.screen_movie, folder);
    if (!copy) return std::unexpected(copy.error());
    remuxed.path = *copy;
    options.screen = *copy;
    auto retry = media::ExportEngine::open(options);
    if (!retry) return std::unexpected(fmt::format("{}; remux retry: {}", engine.error(), retry.error()));
    engine = std::move(retry);
  }
  if (f.background) {
    if (auto set = engine->set_background_rgba(f.background->pixels, f.background->width, f.background->height);
        !set) {
      return std::unexpected(set.error());
    }
  }
  return engine;
}

// Every output frame composed into the engine (a transition's two clips
// mixed, gap frames black, the marks and the keystroke HUD of each), `shown`
// told after each; "cancelled" as soon as the flag is set.
std::expected<void, std::string> compose_frames(media::ExportEngine& engine, const ExportRequest& r,
                                                const FrameSetup& f, const std::atomic<bool>& cancel,
                                                const std::function<void(std::uint64_t)>& shown_frame) {
  const std::uint32_t W = f.width, H = f.height;
  const ExportScene scene(r, {.source_width = f.source_w,
                              .source_height = f.source_h,
                              .output_width = W,
                              .output_height = H,
                              .camera = f.camera,
                              .background_texture = f.background.has_value()});
  const MediaOffsets offsets = media_offsets(r);
  const auto windows = plan_blend_windows(f.clips, r.edit.transitions, r.source_duration_ms);
  auto frame_at = [&](std::uint64_t source_ms) {
    auto u = scene.at(source_ms);
    apply_keystroke_hud(&engine, u, scene.key_presses(), scene.edit(), source_ms, W, H);
    return u;
  };
  // Text, pen strokes and steps, drawn again only when what they show changes.
  scene::OverlayMarks marks;
  auto mark = [&](std::initializer_list<scene::OverlayMarks::Frame> shown) -> std::expected<void, std::string> {
    if (!marks.update(shown) || marks.picture().width == 0) return {};
    const RgbaImage& picture = marks.picture();
    return engine.set_marks_rgba(picture.pixels, picture.width, picture.height);
  };
  auto shown = [&](scene::Uniforms& u, std::uint64_t source_ms) {
    return scene::OverlayMarks::Frame{&u, &scene.edit(), &scene.overlay_index(), source_ms, 1.0f};
  };
  // Movie positions: the same offsets the converter route subtracts.
  auto screen_s = [&](std::uint64_t ms) { return static_cast<double>(ms > offsets.screen_ms ? ms - offsets.screen_ms : 0) / 1000.0; };
  auto camera_s = [&](std::uint64_t ms) { return static_cast<double>(ms > offsets.camera_ms ? ms - offsets.camera_ms : 0) / 1000.0; };
  const std::uint64_t last_source = r.source_duration_ms > 0 ? r.source_duration_ms - 1 : 0;
  auto key = r.key_frames_ms.begin();
  for (std::uint64_t i = 0; i < f.frames; ++i) {
    if (cancel.load()) return std::unexpected(std::string("cancelled"));
    // The frame's moment in whole milliseconds, rounded up: cut down, the
    // frame due at 33.3 ms would be asked for at 33 and the one before shown.
    const std::uint64_t t = (i * 1000 + f.fps - 1) / f.fps;
    if (key != r.key_frames_ms.end() && *key <= t) {
      engine.key_frame_next();
      while (key != r.key_frames_ms.end() && *key <= t) ++key;
    }
    const bool gap = scene::gap_at_output_ms(f.clips, t);
    const auto window = std::find_if(windows.begin(), windows.end(),
                                     [&](const BlendWindow& w) { return w.start_ms <= t && t < w.end_ms; });
    std::expected<void, std::string> rendered;
    if (window != windows.end()) {
      const double dt = static_cast<double>(t) - static_cast<double>(window->cut_ms);
      const auto a_ms = std::min<std::uint64_t>(
          static_cast<std::uint64_t>(std::max(std::round(dt * window->a_speed + double(window->a_end_ms)), 0.0)), last_source);
      const auto b_ms =
          static_cast<std::uint64_t>(std::max(std::round(dt * window->b_speed + double(window->b_start_ms)), 0.0));
      auto a = frame_at(a_ms);
      auto b = frame_at(b_ms);
      b.has_keystroke = a.has_keystroke;
      b.keystroke_rect = a.keystroke_rect;
      if (gap) {
        blank_gap_frame(a);
        blank_gap_frame(b);
      }
      if (auto marked = mark({shown(a, a_ms), shown(b, b_ms)}); !marked) return std::unexpected(marked.error());
      const std::uint64_t span = window->end_ms - window->start_ms;
      const float progress = std::min(
          static_cast<float>(t - window->start_ms) / static_cast<float>(span <= 1 ? 1 : span), 1.0f);
      rendered = engine.render_blend(a, b, static_cast<std::int32_t>(window->mode), screen_s(a_ms), camera_s(a_ms),
                                     screen_s(b_ms), camera_s(b_ms), progress);
    } else {
      const std::uint64_t s = scene::output_to_source(f.clips, t);
      auto u = frame_at(s);
      if (gap) blank_gap_frame(u);
      if (auto marked = mark({shown(u, s)}); !marked) return std::unexpected(marked.error());
      rendered = engine.render_frame(u, screen_s(s), camera_s(s));
    }
    if (!rendered) return std::unexpected(rendered.error());
    shown_frame(i);
  }
  return {};
}

// The compositing's share of the job: up to 90 %, told every eighth frame.
std::function<void(std::uint64_t)> compositing_progress(const job::JobHandle& job, std::uint64_t frames) {
  return [&job, frames](std::uint64_t i) {
    if (i % 8 == 0 || i + 1 == frames) {
      gpu_progress(job, static_cast<std::uint32_t>(std::min<std::uint64_t>((i * 90 + 90) / frames, 90)), false);
    }
  };
}

// What every route asks of the engine: the tracks, the frame and the compositor.
media::ExportEngine::Options engine_options(const ExportRequest& r, const FrameSetup& f) {
  media::ExportEngine::Options options;
  options.screen = r.screen_movie;
  if (f.camera) options.camera = *r.camera_movie;
  options.width = f.width;
  options.height = f.height;
  options.fps = static_cast<std::int32_t>(f.fps);
  options.compositor = r.compositor;
  return options;
}

// The engine's movie of an H.264, HEVC or ProRes export without captions
// or b-roll: encoded by the engine itself, the composed sound muxed in.
std::expected<fs::path, std::string> export_direct(const ExportRequest& r, const FrameSetup& f,
                                                   const std::atomic<bool>& cancel, const job::JobHandle& job) {
  // ProRes 4444 is chosen for its alpha, which an H.264 movie cannot hold.
  const bool prores = r.format == ExportFormat::mov_pro_res;
  // HEVC the engine encodes itself too, at the rate the converter gives it.
  const bool hevc = r.format == ExportFormat::mov_hevc;
  const bool mov = prores || hevc || r.format == ExportFormat::mov;
  auto reserved = OutputFile::reserve(r.output_folder, r.file_stem, mov ? "mov" : "mp4");
  if (!reserved) return std::unexpected(manager::t_with_error("error-export-write", reserved.error()));
  OutputFile final_file = std::move(*reserved);
  const fs::path output = final_file.part();
  // The engine's picture track, which the sound is muxed into the output with.
  const base::PartFile video(r.output_folder, {kExportPartPrefix, mov ? ".video-tmp.mov" : ".video-tmp.mp4"});
  std::uint32_t kbps = video_bitrate_kbps(f.width, f.height, f.fps, r.compression);
  if (hevc) kbps = kbps * 65 / 100;
  kbps = static_cast<std::uint32_t>(std::llround(double(kbps) * std::max(r.rate_scale, 0.0)));

  gpu_progress(job, 1, false);
  media::ExportEngine::Options options = engine_options(r, f);
  options.output = video.path();
  options.bitrate_kbps = static_cast<std::int32_t>(kbps);
  options.mov = mov;
  options.codec = prores ? PIVRA_EXPORT_CODEC_PRORES_4444 : hevc ? PIVRA_EXPORT_CODEC_HEVC : PIVRA_EXPORT_CODEC_H264;
  TempFile remuxed;
  auto engine = open_engine(options, r, f, remuxed, job);
  if (!engine) return std::unexpected(engine.error());
  if (auto composed = compose_frames(*engine, r, f, cancel, compositing_progress(job, f.frames)); !composed) {
    (void)engine->finish();
    remove_quietly(output);
    return std::unexpected(composed.error());
  }
  if (auto finished = engine->finish(); !finished) return std::unexpected(finished.error());
  // A cancel after the last frame still ends the export: nothing is kept.
  const auto cancelled = [&] {
    remove_quietly(output);
    return std::unexpected(std::string("cancelled"));
  };
  if (cancel.load()) return cancelled();

  gpu_progress(job, 92, false);
  AudioComposition mix{f.clips, r.audio, r.edit.transitions, r.source_duration_ms, r.edit.audio.fade_in_ms,
                       r.edit.audio.fade_out_ms};
  // ProRes movies carry 16-bit PCM, as the converter writes them.
  if (auto muxed = mux_audio(video.path(), output, mix, prores ? AudioCodec::pcm : AudioCodec::aac); !muxed) {
    remove_quietly(output);
    return std::unexpected(muxed.error());
  }
  if (cancel.load()) return cancelled();
  if (!file_exists(output)) return std::unexpected(std::string("export finished but the output file is missing"));
  gpu_progress(job, 100, false);
  return final_file.commit();
}

// The finishing pass (b-roll, burned captions, a GIF's palette, the
// format's encoder) as the converter runs it, fed the composed frames
// through a pipe as the engine composes them: nothing is encoded twice and
// no intermediate movie is written. The composed sound is written first, a
// small scratch file the converter copies in; it goes when the export ends.
std::expected<fs::path, std::string> export_finished(const ExportRequest& r, const FrameSetup& f,
                                                     const std::vector<CaptionCue>& cues,
                                                     const std::atomic<bool>& cancel, const job::JobHandle& job) {
  const bool gif = r.format == ExportFormat::gif;
  const bool prores = r.format == ExportFormat::mov_pro_res;
  // ProRes keeps its alpha and a GIF its colours for the palette; the others take 4:2:0 as they encode it.
  const bool rgb = gif || prores;
  const auto ffmpeg = find_ffmpeg();
  if (!ffmpeg) return std::unexpected(manager::t("error-ffmpeg-missing-export"));
  gpu_progress(job, 1, false);
  std::error_code made;
  fs::create_directories(r.output_folder, made);

  TempFile sound;
  const AudioComposition mix{f.clips, r.audio, r.edit.transitions, r.source_duration_ms, r.edit.audio.fade_in_ms,
                             r.edit.audio.fade_out_ms};
  if (!gif && !accepted_sources(r.audio).empty()) {
    // ProRes movies carry 16-bit PCM; the others AAC.
    sound.path = r.output_folder / scratch_name(".pivra-sound-", prores ? "wav" : "m4a");
    if (auto done = export_composed_audio(sound.path, mix, prores); !done) return std::unexpected(done.error());
  }
  auto output_file = OutputFile::reserve(r.output_folder, r.file_stem, format_extension(r.format));
  if (!output_file) return std::unexpected(manager::t_with_error("error-export-write", output_file.error()));
  const fs::path output = output_file->part();

  ScratchFiles scratch;
  std::optional<std::string> subtitles;
  if (!cues.empty() && r.project_folder) {
    // A GIF carries its captions burned in as a movie does.
    auto moved = remap_cues_with_styles(f.clips, cues, captions::load_cue_styles(*r.project_folder, cues.size()));
    auto file = prepare_burn_ass(r.output_folder, moved.first, moved.second, r.edit.captions);
    scratch.add(file);
    subtitles = join_subtitle_filters(file, std::nullopt, *ffmpeg);
  }

  auto cmd = ffmpeg_command(*ffmpeg);
  // The graph's filters on two threads, as the converter's route has them.
  cmd.insert(cmd.end(), {"-hide_banner", "-nostdin", "-y", "-filter_threads", "2", "-filter_complex_threads", "2"});
  // Input 0: the engine's frames as it composes them, in BT.709 studio range.
  // Beside other inputs ffmpeg reads each on a thread of its own into a queue
  // of eight packets, here eight whole frames (8 MB each in BGRA at 1080p)
  // kept full whenever the graph is the slower side, as a GIF's palette
  // always is: two are enough to keep the graph fed, since the engine can
  // write no faster than it composes.
  cmd.insert(cmd.end(), {"-f", "rawvideo", "-pix_fmt", rgb ? "bgra" : "yuv420p", "-video_size",
                         fmt::format("{}x{}", f.width, f.height), "-framerate", std::to_string(f.fps), "-colorspace",
                         "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv",
                         "-thread_queue_size", "2", "-protocol_whitelist", "pipe", "-i", "pipe:0"});
  std::uint32_t next_input = 1;
  if (!sound.path.empty()) {
    add_input(cmd, sound.path);
    ++next_input;
  }
  // The b-roll, in a GIF as in a movie.
  const std::vector<BrollPair> pairs = add_broll_inputs(cmd, r.brolls, next_input);
  cmd.insert(cmd.end(), {"-filter_complex", finish_filter(pairs, f.clips, f.width, f.height, subtitles, gif, prores),
                         "-map", "[vout]"});
  if (gif) {
    cmd.insert(cmd.end(), {"-an", "-gifflags", "+transdiff"});
  } else {
    apply_engine_encoder(cmd, r.format, f.width, f.height, f.fps, r.compression, r.rate_scale);
    if (!r.key_frames_ms.empty()) {
      // The first frame composed at or after each time (frame n is composed
      // at n / fps in ms rounded up), by its own stamp, n / fps: ffmpeg
      // takes the frame nearest the time given.
      std::string times;
      for (const std::uint64_t ms : r.key_frames_ms) {
        const std::uint64_t n = ms == 0 ? 0 : (ms * f.fps - f.fps + 1 + 999) / 1000;
        times += fmt::format("{}{:.6f}", times.empty() ? "" : ",", double(n) / double(f.fps));
      }
      cmd.insert(cmd.end(), {"-force_key_frames", times});
    }
    // The sound is composed already: copied in as it is.
    if (!sound.path.empty()) cmd.insert(cmd.end(), {"-map", "1:a", "-c:a", "copy"});
    // The encoder keeps to the threads the engine's own would take beside the compositor.
    if (const auto threads = media::export_encoder_threads(media::composes_on_cpu(r.compositor)); threads > 0) {
      cmd.insert(cmd.end(), {"-threads", std::to_string(threads)});
    }
  }
  cmd.insert(cmd.end(), {"-progress", "pipe:1", "-stats_period", "0.25", file_arg(output)});

  auto run = ConverterRun::start(cmd, {}, true);
  if (!run) return std::unexpected(run.error());
  // Whole frames at a time rather than 64 KiB of one.
  (void)::fcntl(run->feed(), F_SETPIPE_SZ, 1 << 20);
  // The converter let go on every way out: killed unless it finished, so
  // that an engine still writing to it stops at once.
  const auto stop = [&] {
    run->kill();
    (void)run->wait();
  };
  const auto fail = [&](std::string message) -> std::expected<fs::path, std::string> {
    stop();
    remove_quietly(output);
    return std::unexpected(std::move(message));
  };
  media::ExportEngine::Options options = engine_options(r, f);
  options.codec = rgb ? PIVRA_EXPORT_CODEC_RAW_BGRA : PIVRA_EXPORT_CODEC_RAW_I420;
  options.stream_fd = run->feed();
  TempFile remuxed;
  {
    auto engine = open_engine(options, r, f, remuxed, job);
    if (!engine) return fail(engine.error());
    auto composed = compose_frames(*engine, r, f, cancel, compositing_progress(job, f.frames));
    if (composed) composed = engine->finish();
    if (!composed) {
      // A converter that ended early (an input it could not read) fails the
      // engine's next frame: its own words say why.
      if (composed.error() == "cancelled") return fail("cancelled");
      stop();
      const std::string said = base::last_line(run->errors());
      return fail(said.empty() ? composed.error() : fmt::format("{}: {}", composed.error(), said));
    }
  }
  run->close_feed();
  while (!run->wait_output(std::chrono::milliseconds(100))) {
    if (cancel.load()) return fail("cancelled");
  }
  if (cancel.load()) return fail("cancelled");
  auto status = run->wait();
  if (!status) return fail(status.error());
  const std::string errors = run->errors();
  run->log_errors();
  if (!status->success()) return fail(converter_ended(*status, errors));
  if (!file_exists(output)) return std::unexpected(manager::t("error-export-missing-file"));
  gpu_progress(job, 100, false);
  auto committed = output_file->commit();
  if (!committed) return std::unexpected(manager::t_with_error("error-export-write", committed.error()));
  if (r.project_folder) write_srt_sidecar(*committed, f.clips, cues);
  return committed;
}

}  // namespace

std::expected<fs::path, std::string> run_gpu_export(const ExportRequest& r, const std::vector<CaptionCue>& cues,
                                                    bool burn_captions, const std::atomic<bool>& cancel,
                                                    const job::JobHandle& job) {
  base::map_large_blocks();
  if (!file_exists(r.screen_movie)) return std::unexpected(std::string("screen track is missing; cannot export"));
  if (!compositor_reads(r.screen_movie)) {
    return std::unexpected(std::string("legacy MKV screen tracks use the FFmpeg fallback"));
  }
  const FrameSetup f = frame_setup(r);
  if (!needs_finishing(r, burn_captions)) return export_direct(r, f, cancel, job);
  return export_finished(r, f, burn_captions ? cues : std::vector<CaptionCue>{}, cancel, job);
}

std::expected<std::string, std::string> fcpxml_document(const ExportRequest& r) {
  if (!file_exists(r.screen_movie)) return std::unexpected(manager::t("error-no-screen-track-export"));
  auto size = probe_size(r.screen_movie);
  if (!size) return std::unexpected(size.error());
  const std::uint64_t duration = std::max<std::uint64_t>(probe_duration_ms(r.screen_movie).value_or(1000), 1);
  fcpxml::Timeline timeline;
  timeline.movie_path = r.screen_movie.string();
  timeline.movie_has_audio = probe_audio_format(r.screen_movie).has_value();
  timeline.clips = clips_or_whole(r, duration);
  timeline.width = size->first;
  timeline.height = size->second;
  // The sequence runs at the rate the export asks for: a screen movie's own
  // average rate counts only the frames that changed (54 for a 60-fps take).
  timeline.fps = std::clamp<std::uint32_t>(r.fps, 1, 120);
  timeline.duration_ms = duration;
  timeline.project_name = r.file_stem;
  for (const auto& track : r.audio) {
    if (track.role == AudioRole::music || !file_exists(track.path)) continue;
    const auto format = probe_audio_format(track.path);
    const auto length = probe_duration_ms(track.path);
    if (!format || !length) continue;
    const bool voice = track.role == AudioRole::voice;
    timeline.audio.push_back({track.path.string(), manager::t(voice ? "common-microphone" : "common-system-audio"),
                              voice ? "dialogue" : "effects", track.offset_ns / 1'000'000, *length, format->first,
                              format->second, std::clamp(track.volume, 0.0f, 2.0f), track.lead_ns / 1'000'000});
  }
  return fcpxml::format_fcpxml(timeline);
}

std::expected<fs::path, std::string> write_fcpxml_export(const ExportRequest& r, const job::JobHandle& job) {
  job.patch(job::JobState::running(10), manager::t("export-fcpxml-writing"));
  const auto document = fcpxml_document(r);
  if (!document) return std::unexpected(document.error());
  const fs::path output = unique_path(r.output_folder, r.file_stem, "fcpxml");
  job.patch(job::JobState::running(80), manager::t("export-fcpxml-writing"));
  if (auto written = base::replace_file(output, *document); !written) {
    return std::unexpected(manager::t_with_error("error-export-write", written.error().message()));
  }
  job.patch(job::JobState::running(100), manager::t("export-encoding-100"));
  return output;
}

std::optional<std::string> folder_problem(const fs::path& folder, const FolderState& state) {
  constexpr std::uint64_t kLeastFreeBytes = 16ull << 20;
  const std::string name = base::to_valid_utf8(folder.string());
  const auto with_error = [&](const char* id, std::error_code error) {
    return manager::translate(id, {{"folder", name}, {"error", error.message()}});
  };
  if (state.made) return with_error("error-export-folder-missing", state.made);
  const int e = state.probe.value();
  if (state.read_only())
    return manager::t_with_str("error-export-folder-read-only", "folder", name);
  if (e == ENOSPC || e == EDQUOT || (state.free_bytes && *state.free_bytes < kLeastFreeBytes))
    return manager::t_with_str("error-export-disk-full", "folder", name);
  if (state.probe) return with_error("error-export-folder", state.probe);
  return std::nullopt;
}

std::uint64_t expected_file_bytes(const ExportRequest& r) {
  if (r.measured_bytes) return *r.measured_bytes;
  const std::uint64_t duration = scene::output_duration_ms(clips_or_whole(r, r.source_duration_ms), 1);
  return estimate_bytes(duration, r.recorded_width, r.recorded_height, {r.fps, r.format, r.resolution, r.compression},
                        r.aspect);
}

std::uint64_t space_needed(const ExportRequest& r, bool burn_captions, std::uint64_t file_bytes) {
  if (r.format == ExportFormat::fcp_xml) return 1 << 20;
  const std::uint64_t file = file_bytes + file_bytes / 4;
  const bool sound = r.format != ExportFormat::gif && !accepted_sources(r.audio).empty();
  if (!needs_finishing(r, burn_captions)) {
    // The engine's movie, and its copy with the sound muxed in, until the first goes.
    return 2 * file;
  }
  // The file as it grows, and the composed sound the converter copies in (16-bit PCM for ProRes, else AAC).
  const std::uint64_t duration = scene::output_duration_ms(clips_or_whole(r, r.source_duration_ms), 1);
  const std::uint64_t sound_bytes_per_s = r.format == ExportFormat::mov_pro_res ? 48'000 * 2 * 2 : 192'000 / 8;
  return file + (sound ? (duration / 1000 + 1) * sound_bytes_per_s : 0);
}

std::optional<std::string> space_problem(const ExportRequest& r, bool burn_captions, std::uint64_t free_bytes,
                                         std::uint64_t file_bytes) {
  const std::uint64_t needed = space_needed(r, burn_captions, file_bytes);
  const std::string folder = base::to_valid_utf8(r.output_folder.string());
  diag::log(fmt::format("export: needs about {} in {}, {} free", base::format_bytes(needed), folder,
                        base::format_bytes(free_bytes)));
  if (free_bytes >= needed) return std::nullopt;
  return manager::translate("error-export-space", {{"folder", folder},
                                                   {"needed", base::format_bytes(needed)},
                                                   {"free", base::format_bytes(free_bytes)}});
}

std::optional<std::string> room_problem(const ExportRequest& r, bool burn_captions, std::uint64_t free_bytes,
                                        const std::atomic<bool>* cancel) {
  auto problem = space_problem(r, burn_captions, free_bytes, expected_file_bytes(r));
  if (!problem || r.measured_bytes || r.format == ExportFormat::fcp_xml) return problem;
  auto measured = sampled_export_bytes(r, cancel);
  if (cancel && cancel->load()) return std::nullopt;
  if (!measured) {
    diag::log("export: no size sample for the space check: " + measured.error());
    return problem;
  }
  return space_problem(r, burn_captions, free_bytes, *measured);
}

namespace {
void fail_for_folder(const job::JobHandle& job, const fs::path& folder, const std::string& problem) {
  diag::log("export: the output folder takes no file: " + problem);
  json::Object detail;
  detail.insert_or_assign("folder", json::Value(base::to_valid_utf8(folder.string())));
  job.patch(job::JobState::failed(problem), problem, json::Value(std::move(detail)));
}
}  // namespace

void run_export_job(ExportRequest r, const job::JobHandle& job, GpuRoute gpu_route) {
  if (auto problem = destination_problem(r.output_folder)) return fail_for_folder(job, r.output_folder, *problem);
  std::vector<CaptionCue> cues;
  if (r.format != ExportFormat::fcp_xml) cues = load_captions(r).first;
  const bool burn = !cues.empty();
  // The inserts the converter cannot read are left out of the file; the
  // finished export says which, so a success does not hide them. Each is
  // read once here, for the space check's sample and whichever route
  // writes the file.
  std::vector<BrollInsert> left_out;
  if (r.format != ExportFormat::fcp_xml) left_out = measure_brolls(r.brolls);
  // Said before anything is written: an export that cannot fit is not begun.
  if (struct statvfs disk {}; ::statvfs(r.output_folder.c_str(), &disk) == 0) {
    if (auto problem = room_problem(r, burn, std::uint64_t(disk.f_bavail) * std::uint64_t(disk.f_frsize),
                                    &job.cancel_flag())) {
      return fail_for_folder(job, r.output_folder, *problem);
    }
  }
  // A Cancel while the check measured its sample ends the job before anything is written.
  if (job.cancelled()) return job.patch(job::JobState::cancelled(), "");
  std::expected<fs::path, std::string> result;
  // Why the compositor did not make the file, when the converter's plain
  // rendition did in its place.
  std::optional<std::string> compositor_failure;
  if (r.format == ExportFormat::fcp_xml) {
    result = write_fcpxml_export(r, job);
  } else if (compositor_reads(r.screen_movie)) {
    result = gpu_route(r, cues, burn, job.cancel_flag(), job);
    if (!result && result.error() != "cancelled") {
      // A folder that filled up (or went read-only) meanwhile fails ffmpeg just the same.
      if (auto problem = destination_problem(r.output_folder)) return fail_for_folder(job, r.output_folder, *problem);
      diag::log(fmt::format("export: GPU compositor failed, falling back to ffmpeg: {}", result.error()));
      compositor_failure = result.error();
      result = run_converter_export(r, job.cancel_flag(), cues, job);
    }
  } else {
    result = run_converter_export(r, job.cancel_flag(), cues, job);
  }
  if (result) {
    json::Object detail;
    detail.insert_or_assign("path", json::Value(base::to_valid_utf8(result->string())));
    const std::string name = base::to_valid_utf8(result->filename().string());
    std::string message;
    // The plain rendition draws the clips, camera, overlays and transitions
    // but none of the compositor's look: a file that differs from the
    // preview says so rather than pass for the export asked for (a
    // converter killed halfway once gave a GIF without its cursor and
    // background under a plain "Exported").
    if (compositor_failure) {
      detail.insert_or_assign("plain", json::Value(base::to_valid_utf8(*compositor_failure)));
      message = manager::translate("export-plain-rendition",
                                   {{"name", name}, {"reason", base::to_valid_utf8(*compositor_failure)}});
    }
    if (!left_out.empty()) {
      json::Value::Array files;
      std::string names;
      for (const BrollInsert& b : left_out) {
        files.push_back(json::Value(base::to_valid_utf8(b.media.string())));
        if (!names.empty()) names += manager::t("list-separator");
        names += base::to_valid_utf8(b.name.empty() ? b.media.filename().string() : b.name);
      }
      detail.insert_or_assign("left_out", json::Value(std::move(files)));
      const std::string said = manager::translate("export-broll-left-out", {{"name", name}, {"files", names}});
      message = message.empty() ? said : said + " " + message;
    }
    job.patch(job::JobState::done(), message, json::Value(std::move(detail)));
  } else if (result.error() == "cancelled") {
    job.patch(job::JobState::cancelled(), "");
  } else {
    job.patch(job::JobState::failed(result.error()), result.error());
  }
}

bool export_falls_short(const job::JobRow& row) {
  return row.detail && (row.detail->get("left_out") || row.detail->get("plain"));
}

}  // namespace pivra::render_export
