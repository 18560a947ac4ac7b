// A 10-second 1280x720 project at 30 fps with a zoom and a gradient
// background, exported twice side by side: through the compositor the engine
// chooses (named in the output: the GL one on a GPU driver, the CPU one where
// GL would shade on the CPU) and the export engine, and through the equivalent ffmpeg filter graph (background
// picture, scale for the zoom, crop, overlay). Both encode H.264 with libx264
// at the same bit rate, key frame interval and preset. Three runs each; wall
// time and CPU seconds of all threads and processes, median and range.
//
// Run from the build folder: bench/export_compositor_bench [work folder].
// The GL driver is whatever EGL offers (Mesa's llvmpipe without a GPU driver).

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "media/export/engines.h"
#include "media/export/gl_compositor.h"
#include "scratch.h"

extern char** environ;

namespace {

constexpr int kWidth = 1280, kHeight = 720, kFps = 30, kFrames = 300, kBitrateKbps = 3318;
constexpr int kRuns = 3;
constexpr float kCardX = 64, kCardY = 36, kCardW = 1152, kCardH = 648;

struct Cost {
  double wall = 0;
  double cpu = 0;
};

double cpu_seconds(const rusage& r) {
  return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Exit status and CPU seconds of a child and everything it ran.
int run(const std::vector<std::string>& argv, double* cpu) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (cpu != nullptr) *cpu = cpu_seconds(usage);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The zoom of the project: 1x, up to 2x over 2..4 s, held, back by 8 s.
double zoom_at(double t) {
  return 1 + std::clamp((t - 2) / 2, 0.0, 1.0) - std::clamp((t - 6) / 2, 0.0, 1.0);
}

pivra::compositor::Uniforms frame_at(int i) {
  pivra::compositor::Uniforms u;
  u.out_size[0] = kWidth;
  u.out_size[1] = kHeight;
  u.bg_fill = 1;
  u.bg0 = {0.15f, 0.27f, 0.47f, 1};
  u.bg1 = {0.55f, 0.35f, 0.60f, 1};
  u.video_rect = {kCardX, kCardY, kCardW, kCardH};
  const float z = static_cast<float>(zoom_at(static_cast<double>(i) / kFps));
  u.crop_uv = {0.5f - 0.5f / z, 0.5f - 0.5f / z, 1 / z, 1 / z};
  u.has_video = 1;
  return u;
}

Cost compositor_run(const std::filesystem::path& screen, const std::filesystem::path& out) {
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  pivra::media::ExportEngine::Options o;
  o.screen = screen;
  o.output = out;
  o.width = kWidth;
  o.height = kHeight;
  o.fps = kFps;
  o.bitrate_kbps = kBitrateKbps;
  auto engine = pivra::media::ExportEngine::open(o);
  if (!engine) {
    std::fprintf(stderr, "open failed: %s\n", engine.error().c_str());
    std::exit(1);
  }
  for (int i = 0; i < kFrames; ++i) {
    auto done = engine->render_frame(frame_at(i), static_cast<double>(i) / kFps, 0);
    if (!done) {
      std::fprintf(stderr, "frame %d failed: %s\n", i, done.error().c_str());
      std::exit(1);
    }
  }
  if (auto done = engine->finish(); !done) std::exit(1);
  const auto end = std::chrono::steady_clock::now();
  getrusage(RUSAGE_SELF, &after);
  return {std::chrono::duration<double>(end - start).count(), cpu_seconds(after) - cpu_seconds(before)};
}

Cost ffmpeg_run(const std::filesystem::path& screen, const std::filesystem::path& background,
                const std::filesystem::path& out) {
  const std::string z = "(1+min(max((t-2)/2\\,0)\\,1)-min(max((t-6)/2\\,0)\\,1))";
  const std::string graph =
      "[1:v]scale=w='" + std::to_string(static_cast<int>(kCardW)) + "*" + z + "':h='" +
      std::to_string(static_cast<int>(kCardH)) + "*" + z + "':eval=frame,crop=" +
      std::to_string(static_cast<int>(kCardW)) + ":" + std::to_string(static_cast<int>(kCardH)) +
      ":(iw-ow)/2:(ih-oh)/2[card];[0:v][card]overlay=" + std::to_string(static_cast<int>(kCardX)) +
      ":" + std::to_string(static_cast<int>(kCardY)) + ":shortest=1,format=yuv420p[v]";
  const auto start = std::chrono::steady_clock::now();
  double cpu = 0;
  const int status = run({"ffmpeg", "-v", "error", "-y", "-loop", "1", "-framerate", "30", "-i",
                          background.string(), "-i", screen.string(), "-filter_complex", graph,
                          "-map", "[v]", "-frames:v", std::to_string(kFrames), "-c:v", "libx264",
                          "-preset", "veryfast", "-profile:v", "high", "-bf", "0", "-g", "30",
                          "-b:v", std::to_string(kBitrateKbps) + "k", "-movflags", "+faststart",
                          out.string()},
                         &cpu);
  if (status != 0) {
    std::fprintf(stderr, "ffmpeg failed (%d)\n", status);
    std::exit(1);
  }
  const auto end = std::chrono::steady_clock::now();
  return {std::chrono::duration<double>(end - start).count(), cpu};
}

void report(const char* name, std::vector<Cost> runs) {
  auto line = [&](const char* what, auto get) {
    std::vector<double> v;
    for (const Cost& c : runs) v.push_back(get(c));
    std::sort(v.begin(), v.end());
    std::printf("  %-4s median %6.2f s  range %6.2f .. %6.2f s\n", what, v[v.size() / 2], v.front(), v.back());
  };
  std::printf("%s (%d frames %dx%d)\n", name, kFrames, kWidth, kHeight);
  line("wall", [](const Cost& c) { return c.wall; });
  line("cpu", [](const Cost& c) { return c.cpu; });
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path work = pivra::bench::work_folder(argc, argv, 1);
  std::filesystem::create_directories(work);
  const auto screen = work / "screen.mp4";
  const auto background = work / "background.png";
  // A screen-like source movie and the same gradient as a picture for ffmpeg.
  if (run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30",
           "-t", "10", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", screen.string()},
          nullptr) != 0) {
    return 1;
  }
  {
    auto still = pivra::media::StillRenderer::open(kWidth, kHeight);
    std::vector<std::uint8_t> pixels(std::size_t{kWidth} * kHeight * 4);
    auto u = frame_at(0);
    u.has_video = 0;
    const std::uint8_t black[4] = {0, 0, 0, 255};
    if (!still || !still->render_pixels({black, 4}, 1, 1, u, pixels) ||
        !pivra::media::write_png(background, pixels, kWidth, kHeight)) {
      return 1;
    }
  }
  // The engine opens the compositor of the automatic choice: name the one that ran.
  std::string ran = "no compositor";
  if (auto chosen = pivra::media::open_compositor(pivra::media::CompositorKind::automatic)) {
    ran = (*chosen)->renderer() == "CPU" ? std::string("CPU compositor")
                                         : "GPU compositor (" + (*chosen)->renderer() + ")";
  }
  if (auto gl = pivra::media::GlCompositor::create()) {
    std::printf("GL driver: %s\n", (*gl)->renderer().c_str());
  }
  std::printf("compositor that ran: %s\n", ran.c_str());
  std::vector<Cost> compositor, ffmpeg;
  for (int i = 0; i < kRuns; ++i) {
    compositor.push_back(compositor_run(screen, work / "compositor.mp4"));
    ffmpeg.push_back(ffmpeg_run(screen, background, work / "ffmpeg.mp4"));
  }
  report((ran + " + export engine").c_str(), compositor);
  report("ffmpeg scale/crop/overlay", ffmpeg);
  return 0;
}
