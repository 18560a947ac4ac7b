#include "export/converter.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "base/child_process.h"
#include "base/diag.h"
#include "base/utf8.h"
#include "export/ffmpeg_graph.h"
#include "export/render_export.h"
#include "i18n/manager.h"
#include "render/output_timeline.h"
#include "store/timeline.h"

namespace pivra::render_export {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> find_tool(std::string_view name) {
  std::string bin = base::find_bin(name);
  if (bin.find('/') != std::string::npos) return bin;
  const char* path = std::getenv("PATH");
  return base::search_path(name, path ? path : "/usr/bin:/bin");
}

std::optional<std::string> ffprobe_entries(const fs::path& movie, const std::string& entries,
                                           const char* stream = "v:0") {
  const auto probe = find_ffprobe();
  if (!probe) return std::nullopt;
  auto run = base::run_to_end({*probe, "-v", "error", "-protocol_whitelist", "file", "-select_streams", stream,
                               "-show_entries", entries, "-of", "default=noprint_wrappers=1:nokey=1",
                               file_arg(movie)},
                              {base::Stdio::null, base::Stdio::pipe, base::Stdio::pipe});
  if (!run || !run->status.success()) return std::nullopt;
  return run->out;
}

std::optional<double> first_number(const std::string& text) {
  double v = 0;
  const char* b = text.data();
  while (b < text.data() + text.size() && (*b == ' ' || *b == '\n')) ++b;
  auto [p, ec] = std::from_chars(b, text.data() + text.size(), v);
  if (ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

bool file_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

void remove_quietly(const fs::path& p) {
  std::error_code ignored;
  fs::remove(p, ignored);
}

std::optional<std::string> find_ffmpeg() { return find_tool("ffmpeg"); }
std::optional<std::string> find_ffprobe() { return find_tool("ffprobe"); }

std::vector<std::string> ffmpeg_command(const std::string& ffmpeg) {
  if (file_exists("/usr/bin/nice")) return {"/usr/bin/nice", "-n", "15", ffmpeg};
  return {ffmpeg};
}

std::string file_arg(const fs::path& path) { return "file:" + path.string(); }

void add_input(std::vector<std::string>& command, const fs::path& path) {
  command.insert(command.end(), {"-protocol_whitelist", "file", "-i", file_arg(path)});
}

std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> probe_size(const fs::path& movie) {
  // With the turn a phone's portrait movie is shown at: the converter turns
  // its frames upright before any filter sees them.
  const auto out = ffprobe_entries(movie, "stream=width,height:stream_side_data=rotation");
  unsigned w = 0, h = 0;
  double turn = 0;
  const int read = out ? std::sscanf(out->c_str(), "%u %u %lf", &w, &h, &turn) : 0;
  if (read < 2 || w == 0 || h == 0) {
    return std::unexpected(fmt::format("could not read the picture size of {}", movie.filename().string()));
  }
  if (read == 3 && std::isfinite(turn) && std::lround(turn / 90.0) % 2 != 0) std::swap(w, h);
  return std::pair{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

std::optional<std::uint64_t> probe_duration_ms(const fs::path& movie) {
  const auto out = ffprobe_entries(movie, "format=duration");
  if (!out) return std::nullopt;
  const auto v = first_number(*out);
  if (!v || *v <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(std::llround(*v * 1000.0));
}

MovieStart probe_start(const fs::path& movie) {
  // The video stream's start, then the file's (ffprobe prints the streams before the format).
  const auto out = ffprobe_entries(movie, "stream=start_time:format=start_time");
  double first = 0, file = 0;
  const int read = out ? std::sscanf(out->c_str(), "%lf %lf", &first, &file) : 0;
  if (read < 1 || !std::isfinite(first)) return {};
  if (read < 2 || !std::isfinite(file) || file > first) file = first;
  const double shown = std::max(first, 0.0);
  return {static_cast<std::uint64_t>(std::llround(shown * 1000.0)),
          static_cast<std::uint64_t>(std::llround((shown - file) * 1000.0))};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> probe_audio_format(const fs::path& media) {
  const auto out = ffprobe_entries(media, "stream=channels,sample_rate", "a:0");
  unsigned channels = 0, rate = 0;
  // ffprobe lists the sample rate before the channels whatever the order asked.
  if (!out || std::sscanf(out->c_str(), "%u %u", &rate, &channels) != 2 || channels == 0 || rate == 0) {
    return std::nullopt;
  }
  return std::pair{static_cast<std::uint32_t>(channels), static_cast<std::uint32_t>(rate)};
}

std::optional<float> probe_fps(const fs::path& movie) {
  const auto out = ffprobe_entries(movie, "stream=avg_frame_rate");
  if (!out) return std::nullopt;
  unsigned num = 0, den = 0;
  if (std::sscanf(out->c_str(), "%u/%u", &num, &den) != 2 || num == 0 || den == 0) return std::nullopt;
  return static_cast<float>(static_cast<double>(num) / den);
}

std::optional<std::uint64_t> parse_out_time_us(std::string_view line) {
  constexpr std::string_view key = "out_time_us=";
  if (!line.starts_with(key)) return std::nullopt;
  line.remove_prefix(key.size());
  if (line.starts_with('+')) line.remove_prefix(1);
  if (line.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(line.data(), line.data() + line.size(), v);
  if (ec != std::errc() || p != line.data() + line.size()) return std::nullopt;
  return v;
}

namespace {

// The picture size of an insert's media, or why the converter cannot read it.
using BrollSize = std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string>;
BrollSize broll_size(const BrollInsert& b) {
  if (!file_exists(b.media)) return std::unexpected(fmt::format("{} is missing", b.media.filename().string()));
  return probe_size(b.media);
}

}  // namespace

std::vector<BrollPair> add_broll_inputs(std::vector<std::string>& command, const std::vector<BrollInsert>& brolls,
                                        std::uint32_t first_input) {
  std::vector<BrollPair> pairs;
  for (const auto& b : brolls) {
    const auto size = b.shown_size ? BrollSize(*b.shown_size) : broll_size(b);
    // One the converter cannot read would end the whole run.
    if (!size) {
      diag::log(fmt::format("export: b-roll left out: {}", size.error()));
      continue;
    }
    // Decoded on two threads, as the screen is: ffmpeg would give every
    // input a thread per core, each with frames of its own (some 30 MB for
    // one 640x360 movie, more for a larger one).
    command.insert(command.end(), {"-threads", "2"});
    add_input(command, b.media);
    pairs.push_back({first_input++, b, {size->first, size->second}});
  }
  return pairs;
}

std::vector<BrollInsert> measure_brolls(std::vector<BrollInsert>& brolls) {
  std::vector<BrollInsert> left_out, readable;
  readable.reserve(brolls.size());
  for (BrollInsert& b : brolls) {
    const auto size = b.shown_size ? BrollSize(*b.shown_size) : broll_size(b);
    if (size) {
      b.shown_size = *size;
      readable.push_back(std::move(b));
      continue;
    }
    diag::log(fmt::format("export: b-roll left out: {}", size.error()));
    if (std::none_of(left_out.begin(), left_out.end(), [&](const BrollInsert& o) { return o.media == b.media; }))
      left_out.push_back(std::move(b));
  }
  brolls = std::move(readable);
  return left_out;
}

std::expected<fs::path, std::string> remux_screen_faststart(const fs::path& screen, const fs::path& folder) {
  const fs::path target = folder / scratch_name(".pivra-gpu-remux-", "mov");
  const auto ffmpeg = find_ffmpeg();
  if (!ffmpeg) {
    return std::unexpected(std::string("ffmpeg not found; cannot remux screen track for the GPU compositor "
                                       "(sudo apt install ffmpeg)"));
  }
  std::vector<std::string> cmd{*ffmpeg, "-hide_banner", "-nostdin", "-y"};
  add_input(cmd, screen);
  cmd.insert(cmd.end(), {"-map", "0:v:0", "-c", "copy", "-movflags", "+faststart", file_arg(target)});
  auto run = base::run_to_end(cmd, {base::Stdio::null, base::Stdio::pipe, base::Stdio::pipe});
  if (!run) {
    if (run.error() == std::errc::no_such_file_or_directory) {
      return std::unexpected(std::string("ffmpeg not found; cannot remux screen track for the GPU compositor "
                                         "(sudo apt install ffmpeg)"));
    }
    return std::unexpected(fmt::format("failed to remux screen track: {}", run.error().message()));
  }
  if (run->status.success() && file_exists(target)) return target;
  remove_quietly(target);
  const std::string last = base::last_line(run->err);
  return std::unexpected(last.empty() ? std::string("ffmpeg remux failed")
                                      : fmt::format("could not remux screen track for the GPU compositor: {}", last));
}

struct ConverterRun::State {
  std::optional<base::ChildProcess> child;
  ProgressSink sink;
  std::mutex mutex;
  std::condition_variable ended;
  bool output_ended = false;
  std::string errors;  // the first 4 KB of its standard error
  std::thread progress, drain;
};

std::expected<ConverterRun, std::string> ConverterRun::start(const std::vector<std::string>& command,
                                                             ProgressSink sink, bool fed) {
  auto child = base::ChildProcess::spawn(
      command, {fed ? base::Stdio::pipe : base::Stdio::null, base::Stdio::pipe, base::Stdio::pipe});
  if (!child) {
    if (child.error() == std::errc::no_such_file_or_directory) return std::unexpected(manager::t("error-ffmpeg-missing-export"));
    return std::unexpected(manager::t_with_str("error-ffmpeg-start", "error", child.error().message()));
  }
  auto state = std::make_unique<State>();
  state->child.emplace(std::move(*child));
  state->sink = std::move(sink);
  State* st = state.get();
  // Drained so the child never blocks on a full pipe.
  st->drain = std::thread([st, fd = st->child->err().get()] {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::lock_guard lock(st->mutex);
      if (st->errors.size() < 4096) st->errors.append(buf, std::min<std::size_t>(n, 4096 - st->errors.size()));
    }
  });
  st->progress = std::thread([st, fd = st->child->out().get()] {
    std::string pending;
    char buf[8192];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      pending.append(buf, static_cast<std::size_t>(n));
      std::size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (auto us = parse_out_time_us(line); us && st->sink.on_time) {
          st->sink.on_time(*us);
        } else if (line == "progress=end" && st->sink.on_end) {
          st->sink.on_end();
        }
      }
    }
    std::lock_guard lock(st->mutex);
    st->output_ended = true;
    st->ended.notify_all();
  });
  return ConverterRun(std::move(state));
}

ConverterRun::ConverterRun(std::unique_ptr<State> state) : state_(std::move(state)) {}
ConverterRun::ConverterRun(ConverterRun&&) noexcept = default;

ConverterRun::~ConverterRun() {
  if (!state_) return;
  close_feed();
  if (!state_->child->try_wait().value_or(std::nullopt)) kill();
  if (state_->progress.joinable()) state_->progress.join();
  if (state_->drain.joinable()) state_->drain.join();
  (void)state_->child->wait();
  log_errors();
}

int ConverterRun::feed() const { return state_->child->in().get(); }

void ConverterRun::close_feed() { state_->child->in().reset(); }

void ConverterRun::kill() { state_->child->kill(); }

bool ConverterRun::wait_output(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  return state_->ended.wait_for(lock, limit, [&] { return state_->output_ended; });
}

std::expected<base::ExitStatus, std::string> ConverterRun::wait() {
  if (state_->progress.joinable()) state_->progress.join();
  if (state_->drain.joinable()) state_->drain.join();
  auto status = state_->child->wait();
  if (!status) return std::unexpected(manager::t_with_str("error-export-wait", "error", status.error().message()));
  return *status;
}

std::string ConverterRun::errors() const {
  std::lock_guard lock(state_->mutex);
  return state_->errors;
}

void ConverterRun::log_errors() {
  std::string head;
  {
    std::lock_guard lock(state_->mutex);
    head = std::exchange(state_->errors, {});
  }
  if (!head.empty()) diag::log(fmt::format("ffmpeg: {}", base::to_valid_utf8(head)));
}

std::string converter_ended(const base::ExitStatus& status, std::string_view errors) {
  std::string text = manager::t_with_str("error-export-converter-ended", "status", status.text());
  // A converter stopped by a signal said nothing of why: its last line is
  // only its progress.
  if (!WIFEXITED(status.raw)) return text;
  std::string said = base::last_line(errors);
  // The progress line is redrawn in place with carriage returns; the error
  // comes after it.
  if (const auto cr = said.rfind('\r'); cr != std::string::npos) said.erase(0, cr + 1);
  if (!said.empty()) text += " " + manager::t_with_str("error-export-converter-said", "said", said);
  return text;
}

std::expected<void, std::string> run_converter(const std::vector<std::string>& command, const fs::path& output,
                                               const std::atomic<bool>& cancel, const ProgressSink& sink) {
  auto run = ConverterRun::start(command, sink);
  if (!run) return std::unexpected(run.error());
  while (!run->wait_output(std::chrono::milliseconds(100))) {
    if (cancel.load()) break;
  }
  if (cancel.load()) {
    run->kill();
    (void)run->wait();
    remove_quietly(output);
    return std::unexpected(std::string("cancelled"));
  }
  auto status = run->wait();
  if (!status) return std::unexpected(status.error());
  const std::string errors = run->errors();
  run->log_errors();
  if (!status->success()) {
    remove_quietly(output);
    return std::unexpected(converter_ended(*status, errors));
  }
  if (!file_exists(output)) return std::unexpected(manager::t("error-export-missing-file"));
  return {};
}

MediaOffsets media_offsets(const ExportRequest& request) {
  store::TimelineIndex index;
  if (request.project_folder) index = store::TimelineIndex::load(*request.project_folder);
  const std::uint64_t S = index.screen.empty() ? 0 : index.screen.front();
  const std::uint64_t C = index.camera.empty() ? 0 : index.camera.front();
  MediaOffsets out;
  if (request.edit.view.media_epoch_ms != 0) {
    out.camera_ms = (C > S ? C - S : 0) / 1'000'000;
  } else {
    out.screen_ms = S / 1'000'000;
    out.camera_ms = C / 1'000'000;
  }
  return out;
}

std::vector<project::TimelineClip> clips_or_whole(const ExportRequest& request, std::uint64_t duration_ms) {
  return scene::clips_or_whole(request.edit.clips, duration_ms);
}

std::pair<std::vector<CaptionCue>, std::vector<CueStyle>> load_captions(const ExportRequest& request) {
  if (!request.captions || !request.project_folder) return {};
  auto cues = captions::load_srt(*request.project_folder);
  auto styles = cues.empty() ? std::vector<CueStyle>{} : captions::load_cue_styles(*request.project_folder, cues.size());
  return {std::move(cues), std::move(styles)};
}

std::expected<fs::path, std::string> run_converter_export(const ExportRequest& request,
                                                          const std::atomic<bool>& cancel,
                                                          const std::vector<CaptionCue>& cues,
                                                          const job::JobHandle& job) {
  using F = settings::ExportFormat;
  if (!file_exists(request.screen_movie)) return std::unexpected(manager::t("error-no-screen-track-export"));
  auto source = probe_size(request.screen_movie);
  if (!source) return std::unexpected(source.error());
  const auto [W, H] = scene::output_size(source->first, source->second, request.resolution, request.aspect);
  const std::uint32_t fps = std::clamp<std::uint32_t>(request.fps, 1, 120);
  const MediaOffsets offsets = media_offsets(request);
  const bool gif = request.format == F::gif;
  auto output_file = OutputFile::reserve(request.output_folder, request.file_stem, format_extension(request.format));
  if (!output_file) return std::unexpected(manager::t_with_error("error-export-write", output_file.error()));
  const fs::path output = output_file->part();
  const auto clips = clips_or_whole(request, probe_duration_ms(request.screen_movie).value_or(1000));

  ScratchFiles scratch;
  const auto ffmpeg = find_ffmpeg();
  if (!ffmpeg) return std::unexpected(manager::t("error-ffmpeg-missing-export"));
  // Captions and keystroke labels are burned into a GIF as into a movie.
  std::optional<fs::path> captions_file;
  if (!cues.empty()) {
    const auto styles = request.project_folder ? captions::load_cue_styles(*request.project_folder, cues.size())
                                               : std::vector<CueStyle>{};
    auto remapped = remap_cues_with_styles(clips, cues, styles);
    captions_file = prepare_burn_ass(request.output_folder, remapped.first, remapped.second, request.edit.captions);
    scratch.add(captions_file);
  }
  std::optional<fs::path> keys_file;
  if (request.edit.keystroke.visible) {
    keys_file = prepare_burn_keystrokes(request.output_folder, remap_keystrokes(clips, request.edit.keystrokes),
                                        request.edit.keystroke);
    scratch.add(keys_file);
  }
  const std::optional<std::string> subtitles = join_subtitle_filters(captions_file, keys_file, *ffmpeg);

  const std::uint64_t denominator = scene::output_duration_ms(clips, 1);
  const bool camera = !gif && request.camera_enabled && request.camera_movie && file_exists(*request.camera_movie);
  std::optional<std::pair<std::uint32_t, std::uint32_t>> camera_size;
  if (camera) {
    if (auto s = probe_size(*request.camera_movie)) camera_size = *s;
  }

  auto cmd = ffmpeg_command(*ffmpeg);
  cmd.insert(cmd.end(), {"-hide_banner", "-nostdin", "-y", "-threads", "4", "-filter_threads", "2",
                         "-filter_complex_threads", "2"});
  add_input(cmd, request.screen_movie);
  std::uint32_t next_input = 1;
  if (camera) {
    add_input(cmd, *request.camera_movie);
    ++next_input;
  }
  VideoGraph g;
  for (const auto& track : request.audio) {
    std::error_code ec;
    const auto size = fs::file_size(track.path, ec);
    if (gif || ec || size <= 64) continue;
    add_input(cmd, track.path);
    g.audio.inputs.push_back({next_input++, track.offset_ns, track.volume, track.role, track.lead_ns});
    if (track.role == AudioRole::music && track.duck) g.audio.duck = true;
  }
  g.audio.resample_before_delay = false;
  if (!gif) g.brolls = add_broll_inputs(cmd, request.brolls, next_input);
  g.clips = clips;
  if (!gif) g.overlays = request.edit.overlays.to_vector();
  g.transitions = request.edit.transitions;
  g.source_ms = request.source_duration_ms;
  g.probed_fps = probe_fps(request.screen_movie);
  g.source_width = source->first;
  g.source_height = source->second;
  g.width = W;
  g.height = H;
  g.fps = fps;
  g.gif = gif;
  g.prores = request.format == F::mov_pro_res;
  // The compositor shows a movie on its own clock: a take whose first frame
  // came late starts that much later here too. ffmpeg counts each input from
  // the file's start, the earliest of its streams, which is the first frame
  // unless the movie's sound began before it.
  const MovieStart screen_start = probe_start(request.screen_movie);
  g.screen_offset_ms = offsets.screen_ms + screen_start.first_frame_ms;
  g.screen_lead_ms = screen_start.after_file_start_ms;
  if (camera) {
    const MovieStart camera_start = probe_start(*request.camera_movie);
    g.camera_offset_ms = offsets.camera_ms + camera_start.first_frame_ms;
    g.camera_lead_ms = camera_start.after_file_start_ms;
  } else {
    g.camera_offset_ms = offsets.camera_ms;
  }
  g.camera_present = camera;
  g.camera_drawable = camera && camera_size.has_value();
  g.camera_style = request.edit.camera_pip;
  g.camera_layouts = request.edit.camera_layouts;
  g.camera_stage = request.edit.camera_stage;
  g.camera_split = request.edit.camera_split;
  g.subtitles = subtitles;
  std::string graph = build_filter(g);
  std::string audio_label = "[aout]";
  if (!g.audio.inputs.empty()) {
    auto [fade, label] = audio_fade(request.edit.audio.fade_in_ms, request.edit.audio.fade_out_ms, clips);
    graph += fade;
    audio_label = label;
  }
  cmd.insert(cmd.end(), {"-filter_complex", graph, "-map", "[vout]"});
  if (gif) {
    cmd.insert(cmd.end(), {"-an", "-gifflags", "+transdiff"});
  } else {
    if (g.audio.inputs.empty()) {
      cmd.push_back("-an");
    } else {
      cmd.insert(cmd.end(), {"-map", audio_label});
    }
    apply_video_encoder(cmd, request.format, W, H, fps, request.compression);
  }
  cmd.insert(cmd.end(), {"-progress", "pipe:1", "-stats_period", "0.25", file_arg(output)});

  ProgressSink sink;
  sink.on_time = [&](std::uint64_t us) {
    const std::uint64_t percent = denominator == 0 ? 0 : std::min<std::uint64_t>(us / 1000 * 100 / denominator, 99);
    const std::string elapsed = fmt::format("{:02}:{:02}", (us / 60'000'000) % 60, (us / 1'000'000) % 60);
    job.patch(job::JobState::running(static_cast<float>(percent)),
              manager::translate("export-encoding", {{"percent", manager::number(percent)}, {"elapsed", elapsed}}));
  };
  sink.on_end = [&] { job.patch(job::JobState::running(100), manager::t("export-encoding-100")); };
  if (auto run = run_converter(cmd, output, cancel, sink); !run) return std::unexpected(run.error());
  auto committed = output_file->commit();
  if (!committed) return std::unexpected(manager::t_with_error("error-export-write", committed.error()));
  write_srt_sidecar(*committed, clips, cues);
  return committed;
}

}  // namespace pivra::render_export
