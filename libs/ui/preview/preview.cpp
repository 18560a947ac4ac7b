#include "ui/preview/preview.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/diag.h"
#include "base/saturating.h"
#include "base/utf8.h"
#include "export/ffmpeg_graph.h"
#include "i18n/manager.h"
#include "model/project/edit_ranges.h"
#include "ui/preview/audio_player.h"
#include "ui/preview/process_state.h"
#include "ui/preview/play_frames.h"
#include "ui/preview/seek_frames.h"

namespace pivra::preview {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kNsPerMs = 1'000'000;
// Continuous previews run at the track's own frame rate up to the
// display's 60 frames per second of output; 30 when the track lists no times.
constexpr double kMostOutputFps = 60;
constexpr double kUnlistedFps = 30;
constexpr std::uint64_t kInputSeekLeadMs = 1500;

std::string file_arg(const fs::path& path) { return "file:" + path.string(); }

void add_input(std::vector<std::string>& args, const fs::path& path) {
  args.insert(args.end(), {"-protocol_whitelist", "file", "-i", file_arg(path)});
}

std::vector<std::string> with_tool(std::string tool, std::vector<std::string> args) {
  args.insert(args.begin(), std::move(tool));
  return args;
}

std::string audio_normalize(float volume) {
  return fmt::format("aresample=48000,aformat=sample_fmts=s16:channel_layouts=stereo,volume={}", volume);
}

}  // namespace

std::string find_bin(std::string_view name) { return base::find_bin(name); }

std::string spawn_error_text(const std::error_code& error) {
  if (error == std::errc::no_such_file_or_directory) return manager::t("error-ffmpeg-missing-preview");
  return manager::t_with_str("error-ffmpeg-start", "error", error.message());
}

void log_stderr(std::string_view label, base::ChildProcess& child) {
  if (!child.err()) return;
  std::thread([fd = std::move(child.err()), label = std::string(label)] {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd.get(), buffer, sizeof buffer)) < 0 && errno == EINTR) {
    }
    if (n > 0) diag::log(fmt::format("{}: {}", label, base::to_valid_utf8({buffer, static_cast<std::size_t>(n)})));
  }).detach();
}

void kill(std::optional<base::ChildProcess>& child) {
  if (!child) return;
  child->kill();
  std::thread([c = std::move(*child)]() mutable {
    c.in().reset();
    (void)c.wait();
  }).detach();
  child.reset();
}

std::string seconds_text(std::uint64_t ms) { return fmt::format("{}.{:03}", ms / 1000, ms % 1000); }

float usable_rate(float rate) { return std::isfinite(rate) && rate > 0.05f ? rate : 1.0f; }

double listed_frame_rate(const std::vector<std::uint64_t>& times_ns) {
  // The mean step of the first few hundred frames, over the steps near
  // their median: a pause in the take leaves one long step, which it passes
  // over, and times kept to the millisecond (16, 17, 17 ms) still average
  // to the take's rate.
  constexpr std::size_t kSampled = 240;
  std::vector<std::uint64_t> steps;
  for (std::size_t i = 1; i < times_ns.size() && i <= kSampled; ++i) {
    if (times_ns[i] > times_ns[i - 1]) steps.push_back(times_ns[i] - times_ns[i - 1]);
  }
  if (steps.empty()) return 0;
  std::vector<std::uint64_t> sorted = steps;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
  const double median = static_cast<double>(sorted[sorted.size() / 2]);
  double sum = 0;
  std::size_t near = 0;
  for (std::uint64_t step : steps) {
    if (std::fabs(static_cast<double>(step) - median) <= median / 4) {
      sum += static_cast<double>(step);
      ++near;
    }
  }
  // 59.94 and 60.02 are 60: the recorder's clock jitters around its rate.
  return std::clamp(std::round(1e9 * static_cast<double>(near) / sum), 1.0, 240.0);
}

// ---------------------------------------------------------------- video

VideoPlan video_plan(const VideoRequest& r) {
  VideoPlan plan;
  plan.rate = usable_rate(r.rate);
  plan.seek_ms = r.start_ms;
  const double listed = r.frame_times_ns ? listed_frame_rate(*r.frame_times_ns) : 0;
  // In single precision, as the rate is: printed in its shortest form.
  plan.fps = std::min(static_cast<float>(listed > 0 ? listed : kUnlistedFps) * plan.rate, static_cast<float>(kMostOutputFps));
  if (r.frame_times_ns && !r.frame_times_ns->empty()) {
    const auto& times = *r.frame_times_ns;
    const std::uint64_t start_ns = base::mul_sat(r.start_ms, kNsPerMs);
    const auto after = std::upper_bound(times.begin(), times.end(), start_ns);
    plan.start_index = after == times.begin() ? 0 : static_cast<std::size_t>(after - times.begin()) - 1;
    const std::uint64_t first_ms = times.front() / kNsPerMs;
    plan.seek_ms = r.start_ms > first_ms ? r.start_ms - first_ms : 0;
  }
  if (!r.one_frame) {
    // As many as start within the stream's length, at `fps` a second.
    if (r.duration_ms && *r.duration_ms != 0) {
      plan.frames = static_cast<std::uint64_t>(
          std::ceil(static_cast<double>(*r.duration_ms) * static_cast<double>(plan.fps) / 1000.0 - 1e-9));
    }
    return plan;
  }
  // The converter's seek before the input is fast and lands on a key frame;
  // the one after it decodes on to the time.
  const std::uint64_t input_seek = plan.seek_ms > kInputSeekLeadMs ? plan.seek_ms - kInputSeekLeadMs : 0;
  auto& a = plan.args;
  a = {"-hide_banner", "-nostdin", "-loglevel", "error", "-hwaccel", "none", "-threads", "2",
       "-filter_threads", "1", "-ss", seconds_text(input_seek)};
  add_input(a, r.media);
  a.insert(a.end(), {"-ss", seconds_text(plan.seek_ms - input_seek), "-an", "-sn", "-dn", "-threads", "2", "-vf",
                     fmt::format("scale={0}:{1}:force_original_aspect_ratio=decrease:flags=lanczos,"
                                 "pad={0}:{1}:(ow-iw)/2:(oh-ih)/2:black",
                                 r.width, r.height),
                     "-f", "rawvideo", "-pix_fmt", "bgra", "-frames:v", "1", "-"});
  return plan;
}

PlayedKey played_key(const VideoRequest& r) {
  const VideoPlan plan = video_plan(r);
  PlayedKey key{r.media, r.start_ms, r.duration_ms, {r.width, r.height}, plan.seek_ms, plan.start_index, plan.rate,
                plan.fps, plan.frames};
  if (r.size) key.box = {0, 0};
  return key;
}

std::uint64_t frame_time_ms(const VideoRequest& r, const VideoPlan& plan, std::uint64_t n) {
  if (r.one_frame) {
    if (r.frame_times_ns && plan.start_index < r.frame_times_ns->size()) {
      return (*r.frame_times_ns)[plan.start_index] / kNsPerMs;
    }
    return r.start_ms;
  }
  const double step = std::round(static_cast<double>(n) * 1000.0 / static_cast<double>(plan.fps) * plan.rate);
  if (!(step < static_cast<double>(std::numeric_limits<std::uint64_t>::max()))) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return base::add_sat(r.start_ms, static_cast<std::uint64_t>(step));
}

void give_back(PreviewFrame&& frame) {
  if (frame.pool) frame.pool->give_back(std::move(frame.pixels));
}

base::BoundedReceiver<PreviewFrame> start_video(const VideoRequest& r, std::function<void()> ready) {
  VideoPlan plan = video_plan(r);
  diag::log(fmt::format("preview::start_video one_frame={} {}x{} start={}ms", r.one_frame, r.width, r.height,
                        plan.seek_ms));
  if (r.one_frame) return seek_frame(r, plan, std::move(ready));
  return play_frames(r, plan);
}

std::optional<GrabbedFrame> grab_frame(const fs::path& media, std::uint64_t time_ms, std::uint32_t width,
                                       std::uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  std::vector<std::string> argv = {find_bin("ffmpeg"), "-hide_banner", "-nostdin", "-v", "error",
                                   "-ss", seconds_text(time_ms)};
  add_input(argv, media);
  argv.insert(argv.end(), {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                           fmt::format("{}x{}", width, height), "pipe:1"});
  auto run = base::run_to_end(argv, {base::Stdio::null, base::Stdio::pipe, base::Stdio::null});
  if (!run || !run->status.success()) return std::nullopt;
  const std::uint64_t need = static_cast<std::uint64_t>(width) * height * 4;
  if (run->out.size() < need) return std::nullopt;
  GrabbedFrame frame{std::vector<std::uint8_t>(run->out.begin(), run->out.end()), width, height};
  return frame;
}

std::expected<void, std::string> extract_poster(const fs::path& media, const fs::path& output,
                                                std::uint32_t width, std::uint32_t height) {
  std::error_code ignored;
  if (output.has_parent_path()) fs::create_directories(output.parent_path(), ignored);
  std::vector<std::string> argv = {find_bin("ffmpeg"), "-hide_banner", "-nostdin", "-loglevel", "error",
                                   "-hwaccel", "none", "-ss", "0"};
  add_input(argv, media);
  argv.insert(argv.end(),
              {"-an", "-sn", "-dn", "-frames:v", "1", "-vf",
               fmt::format("scale={0}:{1}:force_original_aspect_ratio=increase:flags=fast_bilinear,crop={0}:{1}",
                           width, height),
               "-q:v", "5", "-y", file_arg(output)});
  auto child = base::ChildProcess::spawn(argv, {base::Stdio::inherit, base::Stdio::inherit, base::Stdio::inherit});
  if (!child) return std::unexpected(spawn_error_text(child.error()));
  auto status = child->wait();
  if (!status || !status->success() || !fs::is_regular_file(output, ignored)) {
    return std::unexpected(manager::t("error-ffmpeg-missing-preview"));
  }
  return {};
}

// ---------------------------------------------------------------- audio

std::expected<std::vector<std::string>, std::string> audio_args(const AudioRequest& r) {
  std::uint64_t start = r.start_ms;
  std::optional<std::uint64_t> window;
  const bool reversed = r.reverse.value_or(false);
  if (r.reverse) {
    // A scrub plays a window ending at the start when it runs backwards.
    if (reversed && start == 0) return std::unexpected(manager::t("error-at-start-no-reverse"));
    if (reversed) {
      window = std::max<std::uint64_t>(std::min(r.scrub_ms, start), 1);
      start = start > *window ? start - *window : 0;
    } else {
      window = r.scrub_ms;
    }
  }
  const float rate = usable_rate(r.rate);
  const std::string tempo = render_export::atempo_chain(rate);  // ",atempo=..." or empty
  // The sound server takes samples as fast as they come, so the inputs are
  // read at the pace the tempo chain plays them: sound at real time, and a
  // stop silences it at once.
  const float played_rate = tempo.empty() ? 1.0f : static_cast<float>(project::edit_range::kPreviewRate.fit(rate, 1.0));
  // (The player paces what it gives the stream by the server: reading ahead
  // only fills the pipe sooner.)
  const float read_rate = r.catching_up ? 2 * played_rate : played_rate;

  std::string suffix;
  if (!r.reverse && r.fade && (r.fade->fade_in_ms >= 40 || r.fade->fade_out_ms >= 40)) {
    const auto& f = *r.fade;
    const std::string t = fmt::format("(t+{})", seconds_text(f.position_ms));
    const std::string k = seconds_text(f.fade_in_ms), l = seconds_text(f.fade_out_ms);
    const std::uint64_t m = std::max<std::uint64_t>(f.total_ms, 1);
    std::vector<std::string> factors;
    if (f.fade_in_ms >= 40) factors.push_back(fmt::format("if(lt({0}\\, {1})\\, {0}/{1}\\, 1)", t, k));
    if (f.fade_out_ms >= 40) {
      factors.push_back(fmt::format("if(gt({0}\\, {1})\\, max(({2}-{0})/{3}\\, 0)\\, 1)", t,
                                    seconds_text(m > f.fade_out_ms ? m - f.fade_out_ms : 0), seconds_text(m), l));
    }
    suffix = fmt::format(",volume='{}':eval=frame", fmt::join(factors, "*"));
  }
  if (reversed) suffix += ",areverse";
  suffix += tempo;
  if (r.clip_limited && !r.reverse) {
    // The sound of a clip lasts as long as the clip plays, to the sample,
    // whatever its inputs hold: the sound queued behind it starts on the
    // cut, and the clock counted from the clips' lengths stays true.
    const auto samples = static_cast<std::uint64_t>(
        std::llround(static_cast<double>(r.clip_remaining_ms) * 48.0 / static_cast<double>(played_rate)));
    suffix += fmt::format(",apad=whole_len={0},atrim=end_sample={0}", samples);
  }

  if (r.inputs.empty()) return std::unexpected(manager::t_with_str("error-ffmpeg-start", "error", "no audio input"));
  const std::uint64_t s_ns = base::mul_sat(start, kNsPerMs);
  std::vector<std::string> args = {"-hide_banner", "-loglevel", "error"};
  std::vector<std::string> chains;
  std::vector<AudioInputKind> kinds;
  bool duck = false;
  for (std::size_t i = 0; i < r.inputs.size(); ++i) {
    const auto& in = r.inputs[i];
    const std::uint64_t seek_ms = s_ns >= in.origin_ns ? (s_ns - in.origin_ns) / kNsPerMs : 0;
    const std::uint64_t delay_ms = in.origin_ns > s_ns ? (in.origin_ns - s_ns) / kNsPerMs : 0;
    args.insert(args.end(), {"-readrate", fmt::format("{}", read_rate), "-ss", seconds_text(seek_ms)});
    if (window) {
      args.insert(args.end(), {"-t", seconds_text(*window)});
    } else if (r.clip_limited) {
      args.insert(args.end(), {"-t", seconds_text(r.clip_remaining_ms)});
    }
    add_input(args, in.path);
    const float volume = std::isfinite(in.volume) ? std::clamp(in.volume, 0.0f, 2.0f) : 1.0f;
    std::string chain = audio_normalize(volume);
    if (delay_ms != 0 && !reversed) chain += fmt::format(",adelay={}:all=1", delay_ms);
    chains.push_back(std::move(chain));
    kinds.push_back(in.kind);
    duck = duck || (!reversed && in.kind == AudioInputKind::music && in.duck);
  }
  if (chains.size() == 1) {
    const std::string filter = chains[0] + suffix;
    diag::log(fmt::format("preview::spawn_audio file={} start={}ms origin={}ns reverse={} af={}",
                          r.inputs[0].path.string(), start, r.inputs[0].origin_ns,
                          r.reverse ? fmt::format("{}", *r.reverse) : "none", filter));
    args.insert(args.end(), {"-filter_threads", "1", "-vn", "-af", filter});
  } else {
    std::string graph;
    for (std::size_t i = 0; i < chains.size(); ++i) graph += fmt::format("[{0}:a]{1}[a{0}];", i, chains[i]);
    graph += render_export::mix_labeled_audio(kinds, duck, "aout", "a", suffix);
    diag::log(fmt::format("preview::spawn_audio mix inputs={} start={}ms rate={} reverse={} fc={}", chains.size(),
                          start, rate, r.reverse ? fmt::format("{}", *r.reverse) : "none", graph));
    args.insert(args.end(), {"-filter_complex_threads", "1", "-filter_complex", graph, "-map", "[aout]", "-vn"});
  }
  // (The filters on one thread: a sample chain gains nothing from more, and
  // the pool of a thread a core that ffmpeg starts by default held the
  // mix's first samples back by 50-70 ms on a busy machine, where Play's
  // picture waits for them.)
  // The mixed samples on the output pipe, in the player's format.
  args.insert(args.end(), {"-f", "s16le", "-ar", "48000", "-ac", "2", "-"});
  return args;
}

struct MixProcess::Watched {
  std::mutex mutex;  // the reap and a kill never cross: a pid reaped may be another process's
  base::ChildProcess child;
  explicit Watched(base::ChildProcess c) : child(std::move(c)) {}
};

MixProcess::MixProcess(base::ChildProcess child)
    : watched_(std::make_shared<Watched>(std::move(child))), pid_(watched_->child.pid()) {
  std::thread([watched = watched_, pid = pid_] {
    // Its end waited for without reaping it, so that its pid stays its own
    // until it is reaped under the lock.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(watched->mutex);
    (void)watched->child.try_wait();
  }).detach();
}

MixProcess& MixProcess::operator=(MixProcess&& o) noexcept {
  if (this != &o) {
    kill();
    watched_ = std::move(o.watched_);
    pid_ = std::exchange(o.pid_, -1);
  }
  return *this;
}

MixProcess::~MixProcess() { kill(); }

std::expected<std::optional<base::ExitStatus>, std::error_code> MixProcess::try_wait() {
  if (!watched_) return std::optional<base::ExitStatus>{};
  std::lock_guard lock(watched_->mutex);
  return watched_->child.try_wait();
}

void MixProcess::kill() {
  if (!watched_) return;
  std::lock_guard lock(watched_->mutex);
  watched_->child.kill();  // nothing once reaped
}

namespace {

// The converter mixing `r` onto its output pipe, in a session of its own as
// a played stream's decoder is: a CPU hog started from the application's
// session (a build) takes its share from that session, not from the mix,
// whose first samples Play's picture waits for (up to a quarter of a second
// beside such a hog). It ends on its own once the pipe's reader is gone.
std::expected<base::ChildProcess, std::string> spawn_mix(const AudioRequest& r) {
  auto args = audio_args(r);
  if (!args) return std::unexpected(args.error());
  auto child = base::ChildProcess::spawn(
      with_tool(find_bin("ffmpeg"), std::move(*args)),
      {.in = base::Stdio::null, .out = base::Stdio::pipe, .err = base::Stdio::pipe, .new_session = true});
  if (!child) return std::unexpected(spawn_error_text(child.error()));
  log_stderr("preview audio", *child);
  if (!child->out()) return std::unexpected(manager::t("error-ffmpeg-no-stdout"));
  return std::move(*child);
}

}  // namespace

std::expected<AudioPreview, std::string> spawn_audio(const AudioRequest& r, bool held) {
  auto child = spawn_mix(r);
  if (!child) return std::unexpected(child.error());
  auto player = AudioPlayer::start(std::move(child->out()), held);
  std::shared_ptr<AudioClock> clock = player;
  AudioPreview preview;
  preview.child.emplace(std::move(*child));
  preview.player = std::move(player);
  preview.clock = std::move(clock);
  return preview;
}

bool play_audio(AudioPreview& preview) {
  return preview.player && preview.player->play();
}

namespace {
// Killed, the thread that waits for its end reaps it.
void let_go(MixProcess&& mix) { MixProcess gone(std::move(mix)); }
void kill(std::optional<MixProcess>& mix) {
  if (mix) let_go(std::move(*mix));
  mix.reset();
}
}  // namespace

void reap_audio(AudioPreview& preview) {
  if (!preview.player) return;
  // The mixes before the pipe playing have written all they had.
  const std::size_t playing = preview.player->pipe();
  if (playing > 0) kill(preview.child);
  for (; !preview.queued.empty() && preview.queued_from < playing; ++preview.queued_from) {
    let_go(std::move(preview.queued.front()));
    preview.queued.pop_front();
  }
  // (A mix that has written all it had and ended is reaped by the thread
  // that waits for its end, while the player still plays what it wrote.)
}

std::optional<std::string> sound_lost(AudioPreview& preview) {
  if (!preview.player) return std::nullopt;
  if (preview.player->failed()) return "the sound server's stream failed";
  // The mix of the pipe the player plays (reap_audio lets go of those before it).
  const std::size_t playing = preview.player->pipe();
  MixProcess* mix = nullptr;
  if (playing == 0 && preview.child) mix = &*preview.child;
  else if (playing >= preview.queued_from && playing - preview.queued_from < preview.queued.size())
    mix = &preview.queued[playing - preview.queued_from];
  if (!mix) return std::nullopt;
  if (auto ended = mix->try_wait(); ended && *ended && !(*ended)->success())
    return "its mix ended, " + (*ended)->text();
  // The player waiting on it: the sound runs dry, and the picture whose clock it is stands with it.
  const auto waiting = preview.player->waiting_since();
  if (!waiting) return std::nullopt;
  const std::optional<std::string> why = preview.mix_owes.lost(mix->pid(), *waiting);
  if (!why) return std::nullopt;
  return fmt::format("its mix gave nothing for {} ms ({})",
                     std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *waiting).count(),
                     *why);
}

std::expected<void, std::string> queue_audio(AudioPreview& preview, const AudioRequest& r) {
  if (!preview.player) return std::unexpected("no sound plays");
  reap_audio(preview);
  auto child = spawn_mix(r);
  if (!child) return std::unexpected(child.error());
  if (!preview.player->queue(std::move(child->out()))) {
    std::optional<base::ChildProcess> unplayed = std::move(*child);
    kill(unplayed);
    return std::unexpected("the sound has ended");
  }
  preview.queued.emplace_back(std::move(*child));
  return {};
}

bool unqueue_audio(AudioPreview& preview) {
  if (!preview.player) return preview.queued.empty();
  const bool any = !preview.queued.empty();
  const std::size_t waiting = std::min(preview.player->unqueue(), preview.queued.size());
  for (std::size_t i = 0; i < waiting; ++i) {
    let_go(std::move(preview.queued.back()));
    preview.queued.pop_back();
  }
  reap_audio(preview);
  // The mix queued last was let go unless the player had started it. Those
  // left may well play now: past a cut crossed on queued sound the clip
  // playing is itself a queued mix.
  return !any || waiting > 0;
}

void kill_audio(std::optional<AudioPreview>& preview) {
  if (!preview) return;
  if (preview->player) preview->player->stop();
  kill(preview->second);
  kill(preview->child);
  for (MixProcess& c : preview->queued) let_go(std::move(c));
  preview.reset();
}

}  // namespace pivra::preview
