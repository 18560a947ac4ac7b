// A whole project exported side by side with an ffmpeg filter graph that
// draws the same picture, and with the export job's media-converter route.
//
// The project: a 1920x1080 60 fps screen movie (60 s, or the seconds given;
// a desktop as a recording keeps it, or a test pattern moving everywhere),
// an events database with a cursor path and clicks, two zooms, a baked
// wallpaper with padding, rounded corners and a shadow, a microphone track
// recorded 120 ms into the take and a system-audio track; exported at
// 1080p60 to H.264 MP4.
//
// Routes, three runs each, one run of every route in turn:
// - the export job's compositor route (scene, compositor, export engine,
//   audio mux) with the compositor chosen as the application chooses it, and
//   forced onto the GL route and onto the CPU;
// - the ffmpeg peer: the project's own scene evaluation dumped per frame (the
//   zoom, the cursor's place) and fed through `sendcmd` to `scale` (the whole
//   screen, so that the zoom's crop fills the card), `crop` (the card out of
//   it) and `overlay`; `overlay` on the background baked
//   with the card's shadow (drawn by our compositor once, outside the
//   timing), `overlay` of the pointer's image, `adelay` + `amix`; libx264
//   `veryfast` at the export's bit rate and thread count, no B-frames, a key
//   frame a second;
// - the media-converter route: what the job falls back to, a plain rendition
//   (no zoom, background, card or cursor), so not the same work.
// Each in a child process: CPU seconds of all threads and processes (the
// child and every process it waited for), wall time, peak resident memory of
// the largest process; median and range; the load average before each run.
//
// Composition alone: the same frames decoded, composed and read back without
// encoding, less the same frames decoded only, per compositor. The encoder
// alone: one exported movie decoded and encoded again with the same x264
// settings, less it decoded only.
//
// Run from the build folder: bench/export_job_bench [seconds] [work folder]
// [desktop|pattern] (what the screen movie shows, see make_screen)
// [formats]: with formats (all, or any of mp4, hevc, prores, gif, broll), each
// format's export job beside the ffmpeg graph drawing the same picture into
// that format, with CPU, wall and peak memory, in place of the routes above;
// broll: then the project with a movie and a picture insert, in the same
// formats (MP4 where none is named), the peer laying them over its picture
// with the export's own overlay chain.
//
// PIVRA_BENCH_RECORDER_KEYS=1: the screen movie's key frames as the recorder
// places them (one every 60 frames written, none where the picture changes),
// in place of x264's own (one every 250 frames and at scene changes: three in
// the 60-s desktop), in a project folder of its own.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "export/converter.h"
#include "export/export_job.h"
#include "export/export_scene.h"
#include "export/ffmpeg_graph.h"
#include "export/render_export.h"
#include "export/size_estimate.h"
#include "media/export/compositor.h"
#include "media/export/engines.h"
#include "media/export/track_reader.h"
#include "export/testing/zoomed_card.h"
#include "media/testing/media_probe.h"
#include "model/jobs/job.h"
#include "render/background_bake.h"
#include "render/output_timeline.h"
#include "store/events_db.h"

#include "ffmpeg_child.h"
#include "median_range.h"
#include "scratch.h"

namespace {
namespace fs = std::filesystem;
using pivra::media::CompositorKind;
using pivra::render_export::ExportRequest;

constexpr int kRuns = 3;
constexpr std::uint32_t kWidth = 1920, kHeight = 1080, kFps = 60;
constexpr std::uint64_t kMicOffsetMs = 120;

struct Cost {
  double wall = 0;
  double cpu = 0;
  double peak_mb = 0;
  double load = 0;  // one-minute load average when the run started
};

double cpu_seconds(const rusage& r) {
  return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double load_now() {
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  return load[0];
}

void make(const std::vector<std::string>& argv) {
  if (pivra::media::testing::run_capture(argv)) return;
  std::fprintf(stderr, "could not generate the project: %s\n", argv.back().c_str());
  std::exit(1);
}

// A pointer that glides between places, rests, clicks, and glides on: sampled
// at 60 Hz the way the recorder logs it.
void write_events(const fs::path& dir, int seconds) {
  if (fs::exists(dir / "events.sqlite")) return;
  auto writer = pivra::store::EventWriter::create(dir);
  if (!writer) {
    std::fprintf(stderr, "could not write the events database\n");
    std::exit(1);
  }
  const double places[][2] = {{300, 240}, {1500, 300}, {1200, 850}, {420, 760}, {960, 540}};
  const std::uint64_t end = static_cast<std::uint64_t>(seconds) * 1000;
  for (std::uint64_t t = 0; t < end; t += 16) {
    // Legs of 4 s: 1.2 s gliding with an eased move, then at rest.
    const std::uint64_t k = t / 4000;
    const double* from = places[k % 5];
    const double* to = places[(k + 1) % 5];
    const double f = std::min(static_cast<double>(t % 4000) / 1200.0, 1.0);
    const double e = f * f * (3 - 2 * f);
    (void)writer->append(pivra::store::CaptureEvent::cursor_move(t, from[0] + (to[0] - from[0]) * e,
                                                                 from[1] + (to[1] - from[1]) * e));
    if (t % 4000 == 1600) {
      (void)writer->append(
          pivra::store::CaptureEvent::click(t, to[0], to[1], pivra::store::MouseButton::left));
    }
  }
  (void)writer->checkpoint();
}

// What the screen movie shows: a desktop as a recording keeps it, a frame
// only when the screen changed (a still picture, a terminal region redrawn
// ten times a second, a window dragged across for two seconds half-way); or
// a test pattern moving everywhere in every frame.
enum class Screen { desktop, pattern };

bool recorder_keys() { return std::getenv("PIVRA_BENCH_RECORDER_KEYS") != nullptr; }

void make_screen(const fs::path& screen, int seconds, Screen content) {
  const std::string d = std::to_string(seconds);
  if (content == Screen::pattern) {
    make({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
          fmt::format("testsrc2=size={}x{}:rate={}:duration={}", kWidth, kHeight, kFps, d), "-c:v", "libx264",
          "-preset", "ultrafast", "-pix_fmt", "yuv420p", screen.string()});
    return;
  }
  const std::string graph = fmt::format(
      "[0:v]trim=end_frame=1,loop=loop=-1:size=1,setpts=N/{0}/TB,trim=duration={1}[still];[1:v]fps={0}[terminal];"
      "[still][terminal]overlay=200:150[typing];"
      "[typing][2:v]overlay=x='if(between(t,{1}/2,{1}/2+2),300+(t-{1}/2)*400,-1000)':y=600,"
      "mpdecimate=hi=0:lo=0:frac=0[screen]",
      kFps, d);
  std::vector<std::string> args = {
      "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
      fmt::format("testsrc2=size={}x{}:rate={}:duration={}", kWidth, kHeight, kFps, d), "-f", "lavfi", "-i",
      fmt::format("testsrc=size=640x360:rate=10:duration={}", d), "-f", "lavfi", "-i",
      fmt::format("smptebars=size=480x320:rate={}:duration={}", kFps, d), "-filter_complex", graph, "-map",
      "[screen]", "-fps_mode", "vfr", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
  if (recorder_keys()) args.insert(args.end(), {"-x264-params", fmt::format("keyint={0}:min-keyint={0}:scenecut=0", kFps)});
  args.push_back(screen.string());
  make(args);
}

ExportRequest project(const fs::path& dir, int seconds, Screen content) {
  const std::string d = std::to_string(seconds);
  // By length and content: a folder of another project is not reused.
  const fs::path folder = dir / fmt::format("project-{}s-{}{}", d, content == Screen::desktop ? "desktop" : "pattern",
                                            recorder_keys() ? "-recorder-keys" : "");
  fs::create_directories(folder);
  const auto screen = folder / "screen.mp4", mic = folder / "audio_mic.wav", sys = folder / "audio_sys.wav";
  if (!fs::exists(screen)) make_screen(screen, seconds, content);
  const double mic_seconds = seconds - kMicOffsetMs / 1000.0;
  if (!fs::exists(mic)) {
    make({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
          fmt::format("sine=frequency=440:sample_rate=48000:duration={}", mic_seconds), "-c:a", "pcm_s16le",
          mic.string()});
  }
  if (!fs::exists(sys)) {
    make({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
          fmt::format("sine=frequency=660:sample_rate=48000:duration={}", d), "-ac", "2", "-c:a", "pcm_s16le",
          sys.string()});
  }
  write_events(folder, seconds);
  ExportRequest r;
  r.screen_movie = screen;
  r.project_folder = folder;
  r.recorded_width = kWidth;
  r.recorded_height = kHeight;
  r.capture_rect = {0, 0, kWidth, kHeight};
  const std::uint64_t ms = static_cast<std::uint64_t>(seconds) * 1000;
  r.source_duration_ms = ms;
  r.fps = kFps;
  r.file_stem = "Bench";
  r.resolution = pivra::settings::ExportResolution::p1080;
  r.compression = pivra::settings::ExportCompression::studio;
  pivra::project::TimelineClip whole;
  whole.id = 1;
  whole.end_ms = ms;
  r.edit.clips = {whole};
  pivra::render_export::testing::zoom_twice_on_a_card(r.edit, ms);
  r.audio = {{mic, kMicOffsetMs * 1'000'000, 1, false, pivra::render_export::AudioRole::voice},
             {sys, 0, 1, false, pivra::render_export::AudioRole::system}};
  return r;
}

// Two b-roll inserts over the project: a moving 1280x720 pattern over its
// second quarter, contained in its box at the upper left, and a picture
// covering a square box, turned 12 degrees, over its third quarter.
std::vector<pivra::render_export::BrollInsert> bench_brolls(const fs::path& folder, int seconds) {
  const fs::path movie = folder / "broll-movie.mp4", picture = folder / "broll-picture.png";
  if (!fs::exists(movie)) {
    make({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
          fmt::format("testsrc2=size=1280x720:rate=30:duration={}", std::max(seconds / 4, 1)), "-c:v", "libx264",
          "-preset", "ultrafast", "-pix_fmt", "yuv420p", movie.string()});
  }
  if (!fs::exists(picture)) {
    make({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "smptebars=size=800x600", "-frames:v", "1",
          picture.string()});
  }
  const std::uint64_t ms = static_cast<std::uint64_t>(seconds) * 1000;
  pivra::render_export::BrollInsert m{movie, ms / 4, ms / 2, 0, 0.3f, 0.35f, 0.45f, 1, 0, false, false};
  pivra::render_export::BrollInsert p{picture, ms / 2, ms * 3 / 4, 0, 0.72f, 0.62f, 0.35f, 0.9f, 12, true, true};
  return {m, p};
}

// One run in a child process: its wall time, and CPU and peak memory of the
// child with everything it waited for.
Cost measure(const std::function<bool()>& run) {
  Cost cost;
  cost.load = load_now();
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) _exit(run() ? 0 : 1);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "a run failed\n");
    std::exit(1);
  }
  cost.wall = std::chrono::duration<double>(end - start).count();
  cost.cpu = cpu_seconds(usage);
  cost.peak_mb = usage.ru_maxrss / 1024.0;
  return cost;
}

// The ffmpeg peer's inputs, made before its runs: the background baked with
// the card's shadow, the pointer's picture, and one command line a frame.
struct PeerInputs {
  fs::path background;
  fs::path pointer;
  fs::path commands;
  std::uint32_t card_x = 0, card_y = 0, card_w = 0, card_h = 0;
  std::uint32_t pointer_side = 0;
};

std::uint32_t even(double v) { return static_cast<std::uint32_t>(std::max(2.0, std::round(v / 2) * 2)); }

// Draws the peer's two pictures with our compositor. Run in a child process:
// the benchmark's own process starts no threads, since its runs are forked.
bool draw_peer_pictures(const ExportRequest& r, const PeerInputs& in, const pivra::render_export::ExportScene& scene,
                        std::uint32_t W, std::uint32_t H) {
  const auto baked = pivra::bg_bake::bake_background_rgba(r.edit.bg, W, H);
  auto still = pivra::media::StillRenderer::open(W, H);
  if (!still || !baked || !still->set_background(baked->pixels, baked->width, baked->height)) return false;
  // The background with the card's shadow and no screen on it.
  pivra::scene::Uniforms u = scene.at(0);
  u.has_video = 0;
  u.has_cursor = 0;
  u.extra.w = 0;
  std::vector<std::uint8_t> pixels(std::size_t{W} * H * 4);
  const std::vector<std::uint8_t> clear(16, 0);
  if (!still->render_pixels(clear, 2, 2, u, pixels) || !pivra::media::write_png(in.background, pixels, W, H)) {
    return false;
  }
  // The pointer at the centre of a transparent square, as the compositor draws it.
  const std::uint32_t side = in.pointer_side;
  auto small = pivra::media::StillRenderer::open(side, side);
  pivra::scene::Uniforms p = scene.at(0);
  p.out_size[0] = p.out_size[1] = static_cast<float>(side);
  p.bg_fill = 0;
  p.bg0 = {};
  p.extra.y = 0;
  p.extra.w = 0;
  p.video_rect = {0, 0, static_cast<float>(side), static_cast<float>(side)};
  p.crop_uv = {0, 0, 1, 1};
  p.cursor = {0.5f, 0.5f, 0, 0};
  p.has_cursor = 1;
  std::vector<std::uint8_t> pointer(std::size_t{side} * side * 4);
  return small && small->render_pixels(clear, 2, 2, p, pointer) &&
         pivra::media::write_png(in.pointer, pointer, side, side);
}

PeerInputs peer_inputs(const ExportRequest& r, const fs::path& dir, int seconds, std::uint32_t fps) {
  PeerInputs in;
  const auto [W, H] = pivra::scene::output_size(kWidth, kHeight, r.resolution, r.aspect);
  const pivra::render_export::ExportScene scene(
      r, {.source_width = kWidth, .source_height = kHeight, .output_width = W, .output_height = H,
          .camera = false, .background_texture = true});
  const pivra::scene::Uniforms first = scene.at(0);
  const auto card = first.video_rect;
  in.card_x = static_cast<std::uint32_t>(std::lround(card.x));
  in.card_y = static_cast<std::uint32_t>(std::lround(card.y));
  in.card_w = even(card.z);
  in.card_h = even(card.w);
  in.pointer_side = 2 * static_cast<std::uint32_t>(std::ceil(first.extra.z)) + 8;
  in.background = dir / "peer-background.png";
  in.pointer = dir / "peer-pointer.png";
  const pid_t pid = fork();
  if (pid == 0) _exit(draw_peer_pictures(r, in, scene, W, H) ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "could not draw the peer's background and pointer\n");
    std::exit(1);
  }

  // Per frame: the zoom's crop of the screen and the pointer's place.
  in.commands = dir / fmt::format("peer-commands-{}.txt", fps);
  std::ofstream out(in.commands);
  const std::uint32_t side = in.pointer_side;
  const std::uint64_t frames = static_cast<std::uint64_t>(seconds) * fps;
  for (std::uint64_t i = 0; i < frames; ++i) {
    const std::uint64_t t = i * 1000 / fps;
    const pivra::scene::Uniforms f = scene.at(t);
    // The whole screen scaled so that the zoom's crop fills the card, then
    // the card cut out of it.
    const auto& c = f.crop_uv;
    const std::uint32_t sw = std::max(even(in.card_w / c.z), in.card_w), sh = std::max(even(in.card_h / c.w), in.card_h);
    const std::uint32_t x = std::min(static_cast<std::uint32_t>(std::lround(c.x * sw)), sw - in.card_w);
    const std::uint32_t y = std::min(static_cast<std::uint32_t>(std::lround(c.y * sh)), sh - in.card_h);
    long px = -10000, py = -10000;
    if (f.has_cursor != 0) {
      px = std::lround(card.x + (f.cursor.x - c.x) / c.z * card.z) - side / 2;
      py = std::lround(card.y + (f.cursor.y - c.y) / c.w * card.w) - side / 2;
    }
    out << fmt::format("{:.4f} scale@zoom w {}, scale@zoom h {}, crop@card x {}, crop@card y {}, "
                       "overlay@pointer x {}, overlay@pointer y {};\n",
                       static_cast<double>(i) / fps, sw, sh, x, y, px, py);
  }
  return in;
}

// The peer's encoder and container for each format, as the export writes
// it: x264 and x265 at the export's rate with no B-frames and a key frame a
// second, ProRes 4444 with alpha and PCM sound, a GIF with a palette a frame.
std::vector<std::string> peer_encoder(pivra::settings::ExportFormat format, std::uint32_t kbps, std::uint32_t fps,
                                      int threads) {
  using F = pivra::settings::ExportFormat;
  const std::string rate = fmt::format("{}k", kbps), gop = std::to_string(fps), t = std::to_string(threads);
  switch (format) {
    case F::mov_hevc:
      return {"-map", "[vout]", "-map", "[aout]", "-c:v", "libx265", "-preset", "veryfast", "-b:v",
              fmt::format("{}k", kbps * 65 / 100), "-x265-params", "log-level=error:bframes=0", "-g", gop, "-threads",
              t, "-pix_fmt", "yuv420p", "-tag:v", "hvc1", "-c:a", "aac", "-b:a", "192k"};
    case F::mov_pro_res:
      return {"-map", "[vout]", "-map", "[aout]", "-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt",
              "yuva444p10le", "-threads", t, "-c:a", "pcm_s16le"};
    case F::gif: return {"-map", "[gif]", "-an", "-gifflags", "+transdiff"};
    case F::mp4:
    case F::mov:
    case F::fcp_xml: break;
  }
  return {"-map", "[vout]", "-map", "[aout]", "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "high", "-b:v",
          rate, "-bf", "0", "-g", gop, "-threads", t, "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k",
          "-movflags", "+faststart"};
}

// The screen movie read at the output's rate (a recording keeps a frame only
// when the screen changed), scaled and cut per frame as the zoom goes.
// The request's b-roll inserts are laid over the peer's picture by the same
// overlay chain the export's finishing pass runs (inputs 5 on).
bool run_peer(const ExportRequest& r, const PeerInputs& in, const fs::path& output, int threads) {
  const std::uint32_t kbps = pivra::render_export::video_bitrate_kbps(kWidth, kHeight, r.fps, r.compression);
  const bool gif = r.format == pivra::settings::ExportFormat::gif;
  const bool alpha = r.format == pivra::settings::ExportFormat::mov_pro_res;
  std::string finish = gif ? ",split[va][vb];[va]palettegen=stats_mode=single[p];[vb][p]paletteuse=dither=sierra2_4a:new=1[gif]"
                           : alpha ? ",format=yuva444p10le[vout]" : ",format=yuv420p[vout]";
  std::vector<std::string> broll_inputs;
  if (!r.brolls.empty()) {
    // Over RGB where the export lays them over RGB (ProRes's alpha, a GIF's palette).
    const auto [W, H] = pivra::scene::output_size(kWidth, kHeight, r.resolution, r.aspect);
    std::string chain;
    pivra::render_export::broll_overlay_chain(chain, pivra::render_export::add_broll_inputs(broll_inputs, r.brolls, 5),
                                              r.edit.clips, W, H, "[vbr]", gif || alpha);
    finish = "[vbase]" + chain + ";[vbr]" + finish.substr(1);
  }
  const std::string graph = fmt::format(
      "[0:v]fps={8},sendcmd=f='{0}',scale@zoom=w={1}:h={2}:flags=bilinear,crop@card=w={3}:h={4}:x=0:y=0:exact=1[card];"
      "[1:v]format={9},loop=loop=-1:size=1:start=0,settb=1/{8},setpts=N[bg];"
      "[bg][card]overlay=x={5}:y={6}:shortest=1:format={12}[framed];"
      "[2:v]format=yuva420p[pointer];"
      "[framed][pointer]overlay@pointer=x=-10000:y=-10000{10}{11}",
      in.commands.string(), in.card_w, in.card_h, in.card_w, in.card_h, in.card_x, in.card_y, kMicOffsetMs, r.fps,
      alpha ? "yuva444p" : "yuv420p", finish,
      gif ? "" : fmt::format(";[3:a]adelay={0}|{0}[mic];[mic][4:a]amix=inputs=2:duration=longest:normalize=0[aout]",
                             kMicOffsetMs),
      alpha ? "yuv444" : "yuv420");
  // The background's one frame is looped at the output's rate (the loop filter keeps it converted).
  std::vector<std::string> args = {"-v", "error", "-nostdin", "-y", "-i", r.screen_movie.string(), "-framerate",
                                   std::to_string(r.fps), "-i", in.background.string(), "-i", in.pointer.string(), "-i",
                                   r.audio[0].path.string(), "-i", r.audio[1].path.string()};
  args.insert(args.end(), broll_inputs.begin(), broll_inputs.end());
  args.insert(args.end(), {"-filter_complex", graph});
  for (std::string& a : peer_encoder(r.format, kbps, r.fps, threads)) args.push_back(std::move(a));
  args.push_back(output.string());
  return pivra::bench::run_ffmpeg(args);
}

bool run_encoder(const fs::path& movie, const fs::path& output, std::uint32_t kbps, int threads) {
  return pivra::bench::run_ffmpeg({"-v", "error", "-nostdin", "-y", "-i", movie.string(), "-an", "-c:v", "libx264",
                                   "-preset", "veryfast", "-profile:v", "high", "-b:v", fmt::format("{}k", kbps), "-bf",
                                   "0", "-g", std::to_string(kFps), "-threads", std::to_string(threads), "-pix_fmt",
                                   "yuv420p", output.string()});
}

bool run_job(ExportRequest request, CompositorKind kind) {
  request.compositor = kind;
  pivra::job::JobManager jobs;
  auto job = jobs.start(pivra::command::JobKind{"export"});
  auto out = pivra::render_export::run_gpu_export(request, {}, false, job->cancel_flag(), *job);
  if (!out) std::fprintf(stderr, "compositor route: %s\n", out.error().c_str());
  return out.has_value();
}

// Every frame decoded and, when `compose` is set, composed and read back the
// way the export engine does it (each new frame lent with where it changed),
// with nothing encoded.
bool run_frames(const ExportRequest& r, std::optional<CompositorKind> compose, int seconds) {
  auto reader = pivra::media::TrackReader::open(r.screen_movie.string());
  if (!reader) return false;
  const auto [W, H] = pivra::scene::output_size(kWidth, kHeight, r.resolution, r.aspect);
  const auto baked = pivra::bg_bake::bake_background_rgba(r.edit.bg, W, H);
  const pivra::render_export::ExportScene scene(
      r, {.source_width = kWidth, .source_height = kHeight, .output_width = W, .output_height = H,
          .camera = false, .background_texture = baked.has_value()});
  std::unique_ptr<pivra::media::Compositor> compositor;
  std::unique_ptr<pivra::media::Picture> screen, background, target;
  std::vector<std::uint8_t> out(std::size_t{W} * H * 4);
  if (compose) {
    auto made = pivra::media::open_compositor(*compose);
    if (!made) return false;
    compositor = std::move(*made);
    screen = compositor->picture();
    background = compositor->picture();
    target = compositor->target(W, H);
    if (!baked) return false;
    std::vector<std::uint8_t> bgra = baked->pixels;
    for (std::size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
    if (!target || !compositor->upload(*background, bgra.data(), W, H)) return false;
  }
  double shown = -1;
  std::optional<pivra::media::Compositor::Inputs::Change> change;
  const std::uint64_t frames = static_cast<std::uint64_t>(seconds) * kFps;
  for (std::uint64_t i = 0; i < frames; ++i) {
    const std::uint64_t t = i * 1000 / kFps;
    const pivra::media::BgraFrame* frame = reader->frame_at(static_cast<double>(t) / 1000.0);
    if (frame == nullptr) return false;
    if (!compositor) continue;
    const auto u = scene.at(t);
    pivra::media::Compositor::Inputs inputs;
    if (frame->pts != shown) {
      const std::uint64_t before = shown >= 0 ? screen->content() : 0;
      if (!compositor->lend(*screen, frame->pixels, frame->width, frame->height, frame->bytes_per_row)) return false;
      const auto& c = frame->changed;
      change.reset();
      if (before != 0) change = pivra::media::Compositor::Inputs::Change{before, c.x0, c.y0, c.x1, c.y1};
    }
    shown = frame->pts;
    inputs.screen = screen.get();
    inputs.screen_opaque = reader->opaque();
    inputs.screen_change = change;
    inputs.background = background.get();
    if (!compositor->compose(*target, u, inputs) || !compositor->read(*target, out.data())) return false;
  }
  return true;
}

void report(const char* name, const std::vector<Cost>& runs, int seconds) {
  std::vector<double> cpu, cpu_per_s, wall, speed, peak;
  std::string loads;
  for (const Cost& c : runs) {
    cpu.push_back(c.cpu);
    cpu_per_s.push_back(c.cpu / seconds);
    wall.push_back(c.wall);
    speed.push_back(seconds / c.wall);
    peak.push_back(c.peak_mb);
    loads += fmt::format("{}{:.1f}", loads.empty() ? "" : ", ", c.load);
  }
  std::printf("%s\n", name);
  std::printf("  CPU, all threads and children  %s\n", pivra::bench::median_range(cpu, "s").c_str());
  std::printf("  CPU per output second          %s\n", pivra::bench::median_range(cpu_per_s, "s", 2).c_str());
  std::printf("  wall                           %s\n", pivra::bench::median_range(wall, "s").c_str());
  std::printf("  speed                          %s\n", pivra::bench::median_range(speed, "x real time", 2).c_str());
  std::printf("  peak RSS (largest process)     %s\n", pivra::bench::median_range(peak, "MB", 0).c_str());
  std::printf("  load average at each start     %s\n", loads.c_str());
}

double median_cpu(std::vector<Cost> v) {
  std::sort(v.begin(), v.end(), [](const Cost& a, const Cost& b) { return a.cpu < b.cpu; });
  return v[v.size() / 2].cpu;
}

// Every format the export writes beside the ffmpeg graph drawing the same
// picture into the same format, at the export's rate (a GIF's 15 fps, the
// movies' 60): the export job on the compositor the application chooses, and
// the peer, one run of each in turn.
void compare_formats(const ExportRequest& project, const fs::path& dir, int seconds, int threads,
                     const std::vector<pivra::settings::ExportFormat>& formats) {
  using F = pivra::settings::ExportFormat;
  auto label = [&](F f) -> std::string {
    const char* with = project.brolls.empty() ? "" : " with b-roll";
    switch (f) {
      case F::mov_hevc: return fmt::format("HEVC{}", with);
      case F::mov_pro_res: return fmt::format("ProRes 4444{}", with);
      case F::gif: return fmt::format("GIF at 15 fps{}", with);
      case F::mp4:
      case F::mov:
      case F::fcp_xml: break;
    }
    return fmt::format("H.264 MP4{}", with);
  };
  for (const F format : formats) {
    ExportRequest r = project;
    r.format = format;
    r.fps = format == F::gif ? 15 : kFps;
    const PeerInputs peer = peer_inputs(r, dir, seconds, r.fps);
    const std::string ext(pivra::render_export::format_extension(format));
    std::vector<Cost> ours, theirs;
    for (int i = 0; i < kRuns; ++i) {
      for (const bool peer_run : {false, true}) {
        const fs::path out = dir / "out";
        fs::remove_all(out);
        fs::create_directories(out);
        const Cost cost = measure([&] {
          if (peer_run) return run_peer(r, peer, out / fmt::format("Bench.{}", ext), threads);
          ExportRequest mine = r;
          mine.output_folder = out;
          return run_job(mine, CompositorKind::automatic);
        });
        (peer_run ? theirs : ours).push_back(cost);
        std::fprintf(stderr, "run %d, %s, %s: %.1f s CPU, %.1f s wall, %.0f MB\n", i + 1, label(format).c_str(),
                     peer_run ? "ffmpeg" : "export", cost.cpu, cost.wall, cost.peak_mb);
      }
    }
    report(fmt::format("{}: export job, compositor chosen automatically", label(format)).c_str(), ours, seconds);
    report(fmt::format("{}: ffmpeg filter graph drawing the same picture", label(format)).c_str(), theirs, seconds);
    std::printf("%s: export against the ffmpeg graph: %.2fx the CPU\n", label(format).c_str(),
                median_cpu(ours) / median_cpu(theirs));
  }
}

// As the editor does it: the export dialog's size sample on a thread of its
// own, then the export in the same process, beside the export alone and the
// sample alone, one run of each in turn: the peaks, the sample's estimate
// against the file, and the sample's CPU against the export's, measured
// apart (the difference of the other two medians is within their noise).
// PIVRA_BENCH_SAMPLE_ONLY=1 runs the sample alone (for a profile of it).
void compare_size_sample(const ExportRequest& project, const fs::path& dir, int seconds,
                         const std::vector<pivra::settings::ExportFormat>& formats) {
  using F = pivra::settings::ExportFormat;
  for (const F format : formats) {
    ExportRequest r = project;
    r.format = format;
    r.fps = format == F::gif ? 15 : kFps;
    const std::string ext(pivra::render_export::format_extension(format));
    const std::string name = fmt::format("{}{}", ext, project.brolls.empty() ? "" : " with b-roll");
    std::vector<Cost> alone, sampled, sample_alone;
    std::vector<double> ratios, shares;
    const bool sample_only = std::getenv("PIVRA_BENCH_SAMPLE_ONLY") != nullptr;
    for (int i = 0; i < kRuns; ++i) {
      const fs::path out = dir / "out";
      sample_alone.push_back(measure([&] {
        ExportRequest mine = r;
        mine.output_folder = out;
        auto bytes = pivra::render_export::sampled_export_bytes(mine);
        if (!bytes) std::fprintf(stderr, "size sample: %s\n", bytes.error().c_str());
        return bytes.has_value();
      }));
      std::fprintf(stderr, "run %d, %s, size sample alone: %.1f s CPU\n", i + 1, name.c_str(), sample_alone.back().cpu);
      if (sample_only) continue;
      for (const bool sample : {false, true}) {
        fs::remove_all(out);
        fs::create_directories(out);
        const fs::path ratio_file = dir / "ratio.txt";
        const Cost cost = measure([&] {
          ExportRequest mine = r;
          mine.output_folder = out;
          std::expected<std::uint64_t, std::string> bytes = 0;
          if (sample) std::thread([&] { bytes = pivra::render_export::sampled_export_bytes(mine); }).join();
          if (!bytes) std::fprintf(stderr, "size sample: %s\n", bytes.error().c_str());
          if (!bytes || !run_job(mine, CompositorKind::automatic)) return false;
          std::ofstream(ratio_file) << double(*bytes) / double(fs::file_size(out / fmt::format("Bench.{}", ext)));
          return true;
        });
        (sample ? sampled : alone).push_back(cost);
        double ratio = 0;
        std::ifstream(ratio_file) >> ratio;
        if (sample) ratios.push_back(ratio);
        std::fprintf(stderr, "run %d, %s, %s: %.0f MB%s\n", i + 1, name.c_str(),
                     sample ? "size sample then export" : "export alone", cost.peak_mb,
                     sample ? fmt::format(", estimate {:.2f}x the file", ratio).c_str() : "");
      }
    }
    report(fmt::format("{}: the size sample alone", name).c_str(), sample_alone, seconds);
    if (sample_only) continue;
    report(fmt::format("{}: export job alone", name).c_str(), alone, seconds);
    report(fmt::format("{}: the size sample, then the export job", name).c_str(), sampled, seconds);
    std::printf("  estimate against the file      %s\n", pivra::bench::median_range(ratios, "x", 2).c_str());
    // What the sample adds to the export: a few percent of its CPU. Each
    // sample's run against the export alone's median, and the difference
    // of the medians of the two other routes.
    const double export_cpu = std::max(median_cpu(alone), 1e-9);
    for (const Cost& c : sample_alone) shares.push_back(100 * c.cpu / export_cpu);
    std::printf("  the sample's CPU               %s of the export's (apart); %.1f %% (the medians' difference)\n",
                pivra::bench::median_range(shares, "%").c_str(),
                100 * std::max(median_cpu(sampled) - median_cpu(alone), 0.0) / export_cpu);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(std::atoi(argv[1]), 1) : 60;
  const fs::path dir = pivra::bench::work_folder(argc, argv, 2);
  const Screen content = argc > 3 && std::string(argv[3]) == "pattern" ? Screen::pattern : Screen::desktop;
  fs::create_directories(dir);
  const ExportRequest request = project(dir, seconds, content);
  // The export engine's encoder threads while the CPU composes, given to the peer's encoder as well.
  const int threads = pivra::media::export_encoder_threads(true);
  // A fourth argument names the formats to compare ("all", or mp4, hevc, prores, gif, broll joined by commas).
  if (argc > 4) {
    using F = pivra::settings::ExportFormat;
    const std::string wanted = argv[4];
    std::vector<F> formats;
    for (const auto& [name, format] : {std::pair{"mp4", F::mp4}, std::pair{"hevc", F::mov_hevc},
                                       std::pair{"prores", F::mov_pro_res}, std::pair{"gif", F::gif}}) {
      if (wanted == "all" || wanted.find(name) != std::string::npos) formats.push_back(format);
    }
    std::printf("%d s of a 1920x1080 %s at 60 fps, 1080p; encoder threads %d; load average %.2f\n", seconds,
                content == Screen::desktop ? "desktop" : "test pattern", threads, load_now());
    // A fifth argument "sample": the export dialog's size sample and then the
    // export, beside the export alone, in place of the peer.
    const bool sample = argc > 5 && std::string(argv[5]) == "sample";
    const auto compare = [&](const ExportRequest& r, const std::vector<F>& f) {
      if (sample) compare_size_sample(r, dir, seconds, f);
      else compare_formats(r, dir, seconds, threads, f);
    };
    compare(request, formats);
    // "broll": the project with two b-roll inserts again, in the same formats (MP4 where none is named).
    if (wanted == "all" || wanted.find("broll") != std::string::npos) {
      ExportRequest with = request;
      with.brolls = bench_brolls(*request.project_folder, seconds);
      compare(with, formats.empty() ? std::vector<F>{F::mp4} : formats);
    }
    return 0;
  }
  const PeerInputs peer = peer_inputs(request, dir, seconds, kFps);
  std::printf("%d s of a 1920x1080 %s at 60 fps to 1080p60 H.264; x264 threads %d; load average %.2f\n", seconds,
              content == Screen::desktop ? "desktop" : "test pattern", threads, load_now());

  struct Route {
    const char* name;
    std::function<bool(const fs::path&)> run;
    std::vector<Cost> runs = {};
  };
  // One export kept, for the encoder's share.
  const fs::path reference = dir / "reference.mp4";
  {
    ExportRequest r = request;
    r.output_folder = dir / "reference";
    fs::remove_all(r.output_folder);
    measure([&] { return run_job(r, CompositorKind::cpu); });
    fs::rename(r.output_folder / "Bench.mp4", reference);
  }
  const std::uint32_t kbps = pivra::render_export::video_bitrate_kbps(kWidth, kHeight, kFps, request.compression);
  // The export job into the run's folder, on the given compositor.
  auto job_on = [&](CompositorKind kind) {
    return [&request, kind](const fs::path& out) {
      ExportRequest r = request;
      r.output_folder = out;
      return run_job(r, kind);
    };
  };
  std::vector<Route> routes = {
      {"export job, compositor chosen automatically", job_on(CompositorKind::automatic)},
      {"export job, GL compositor", job_on(CompositorKind::gpu)},
      {"export job, CPU compositor", job_on(CompositorKind::cpu)},
      {"ffmpeg filter graph drawing the same picture",
       [&](const fs::path& out) { return run_peer(request, peer, out / "Bench.mp4", threads); }},
      {"export job, media-converter route (the plain rendition: no zoom, background, card or cursor)",
       [&](const fs::path& out) {
         ExportRequest r = request;
         r.output_folder = out;
         pivra::job::JobManager jobs;
         auto job = jobs.start(pivra::command::JobKind{"export"});
         std::atomic<bool> cancel{false};
         auto done = pivra::render_export::run_converter_export(r, cancel, {}, *job);
         if (!done) std::fprintf(stderr, "converter route: %s\n", done.error().c_str());
         return done.has_value();
       }},
      {"frames decoded only",
       [&](const fs::path&) { return run_frames(request, std::nullopt, seconds); }},
      {"frames decoded and composed, GL compositor",
       [&](const fs::path&) { return run_frames(request, CompositorKind::gpu, seconds); }},
      {"frames decoded and composed, CPU compositor",
       [&](const fs::path&) { return run_frames(request, CompositorKind::cpu, seconds); }},
      // The encoder alone, as both sides run it: the exported movie decoded
      // and encoded again with the export's settings, less it decoded only.
      {"the exported movie decoded and encoded again (ffmpeg, the same x264 settings)",
       [&](const fs::path& out) { return run_encoder(reference, out / "again.mp4", kbps, threads); }},
      {"the exported movie decoded only (ffmpeg)",
       [&](const fs::path&) { return pivra::bench::run_ffmpeg({"-v", "error", "-nostdin", "-i", reference.string(), "-f", "null", "-"}); }},
  };
  // PIVRA_BENCH_EXPORT_ONLY=1: the export job alone (the automatic choice), for
  // its wall time on an otherwise idle machine without the peer's long runs.
  const bool export_only = std::getenv("PIVRA_BENCH_EXPORT_ONLY") != nullptr;
  if (export_only) routes.resize(1);
  for (int i = 0; i < kRuns; ++i) {
    for (Route& route : routes) {
      const fs::path out = dir / "out";
      fs::remove_all(out);
      fs::create_directories(out);
      route.runs.push_back(measure([&] { return route.run(out); }));
      std::fprintf(stderr, "run %d, %s: %.1f s CPU, %.1f s wall\n", i + 1, route.name, route.runs.back().cpu,
                   route.runs.back().wall);
    }
  }
  for (const Route& route : routes) report(route.name, route.runs, seconds);
  if (export_only) return 0;
  // Composition alone against the export: its CPU less that of decoding the same frames.
  const auto median = median_cpu;
  const double decode = median(routes[5].runs);
  for (std::size_t k : {std::size_t{1}, std::size_t{2}}) {
    const double compose = median(routes[k + 5].runs) - decode;
    std::printf("composition on the %s: %.1f s CPU, %.0f %% of that export's CPU (median %.1f s)\n",
                k == 1 ? "GL compositor" : "CPU compositor", compose, 100 * compose / median(routes[k].runs),
                median(routes[k].runs));
  }
  // What is left beside the encoder, which both sides run alike.
  const double encoder = median(routes[8].runs) - median(routes[9].runs);
  std::printf("the encoder alone: %.1f s CPU; beside it, the export (CPU compositor) %.1f s, the ffmpeg graph %.1f s\n",
              encoder, median(routes[2].runs) - encoder, median(routes[3].runs) - encoder);
  std::printf("export (automatic) against the ffmpeg graph: %.2fx the CPU\n", median(routes[0].runs) / median(routes[3].runs));
  return 0;
}
