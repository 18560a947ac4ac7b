// A 1920x1080 area shot from the request to the written PNG and to its
// history entry, beside `import -window root` (ImageMagick) and
// `ffmpeg -f x11grab -frames:v 1` writing a PNG of the same area. The screen
// first gets screen-like content (flat panels, text-like detail, gradients).
// Wall time and CPU (our process with all its threads; a peer's whole process
// with its children), median and range of three runs. Needs DISPLAY.
//   build/bench/screenshot_bench
#include <fmt/format.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "capture/x11/still_capture.h"
#include "model/screenshot/image.h"
#include "model/screenshot/library.h"
#include "model/screenshot/pipeline.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace pivra;

constexpr std::uint32_t kWidth = 1920, kHeight = 1080;
constexpr int kRuns = 3;

struct Cost {
  double wall_ms = 0, cpu_ms = 0;
};

double cpu_ms(const rusage& u) {
  return (double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + double(u.ru_utime.tv_usec) +
          double(u.ru_stime.tv_usec)) /
         1000.0;
}

Cost measure_self(const std::function<void()>& work) {
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const auto t0 = std::chrono::steady_clock::now();
  work();
  const auto t1 = std::chrono::steady_clock::now();
  getrusage(RUSAGE_SELF, &after);
  return {std::chrono::duration<double, std::milli>(t1 - t0).count(),
          cpu_ms(after) - cpu_ms(before)};
}

// A child process from request to exit; nothing when it fails.
std::optional<Cost> measure_child(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return std::nullopt;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const auto t1 = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return Cost{std::chrono::duration<double, std::milli>(t1 - t0).count(), cpu_ms(usage)};
}

// Desktop-like pixels on the root window: panels, rows of glyph-like marks, a
// gradient. The connection stays open: a server with no client left resets
// and clears the screen.
xcb_connection_t* paint_screen() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return nullptr;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  std::vector<std::uint8_t> px(std::size_t(kWidth) * kHeight * 4);
  std::uint32_t seed = 12345;
  auto rnd = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * kWidth + x) * 4];
      std::uint32_t v;
      if (y < 32) v = 0x2d2d30;                                            // top panel
      else if (x < 300) v = 0x1e1e1e;                                      // side bar
      else if (x > 1500) v = 0x003060 + (y * 96 / kHeight << 8) + x % 64;  // gradient
      else v = 0xfafafa;                                                   // document
      const bool text_row = y > 60 && (y - 60) % 22 < 12 && x > 320 && x < 1480;
      if (text_row && (rnd() >> 24) < 70) v = 0x202020 + (rnd() >> 28);
      p[0] = std::uint8_t(v), p[1] = std::uint8_t(v >> 8), p[2] = std::uint8_t(v >> 16), p[3] = 255;
    }
  xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, screen->root, 0, nullptr);
  const std::uint32_t rows = std::max<std::uint32_t>(
      1, (xcb_get_maximum_request_length(c) * 4 - 64) / (kWidth * 4));
  for (std::uint32_t y = 0; y < kHeight; y += rows) {
    const std::uint32_t h = std::min(rows, kHeight - y);
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, gc, kWidth, h, 0, std::int16_t(y), 0,
                  screen->root_depth, kWidth * h * 4, &px[std::size_t(y) * kWidth * 4]);
  }
  xcb_free_gc(c, gc);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // round trip: all drawn
  return c;
}

class NoStaging final : public screenshot::DesktopStaging {
 public:
  bool apply_for_screenshot(const settings::StageOptions&) override { return false; }
  void restore_if_shot_owned() override {}
};

void report(const char* name, std::vector<Cost> runs) {
  auto line = [&](const char* what, auto get) {
    std::vector<double> v;
    for (const auto& r : runs) v.push_back(get(r));
    std::sort(v.begin(), v.end());
    return fmt::format("{} {:.1f} ms ({:.1f}..{:.1f})", what, v[v.size() / 2], v.front(), v.back());
  };
  fmt::print("{:<34} {:<32} {}\n", name, line("wall", [](const Cost& c) { return c.wall_ms; }),
             line("cpu", [](const Cost& c) { return c.cpu_ms; }));
}

}  // namespace

int main() {
  const char* display = std::getenv("DISPLAY");
  xcb_connection_t* painter = display ? paint_screen() : nullptr;
  if (!painter) {
    fmt::print(stderr, "screenshot_bench needs an X display (DISPLAY)\n");
    return 1;
  }
  const fs::path dir = fs::temp_directory_path() / fmt::format("pivra-shot-bench-{}", getpid());
  fs::create_directories(dir);
  settings::Settings settings;
  settings.screenshot.save_dir = dir.string();
  capture::roduzeda::X11StillCapturer capturer;
  NoStaging staging;
  screenshot::ScreenshotPipeline pipeline(capturer, staging);
  const capture::AreaSource area{0, 0, kWidth, kHeight};

  (void)pipeline.capture(area, settings);  // warm: connection and display list
  std::vector<Cost> to_png, to_history, import_runs, ffmpeg_runs;
  std::uintmax_t png_bytes = 0;
  for (int i = 0; i < kRuns; ++i) {
    const auto png = dir / fmt::format("direct-{}.png", i);
    to_png.push_back(measure_self([&] {
      auto still = capturer.capture_still(area, {});
      if (still)
        (void)screenshot::save_image(png, still->pixels, still->width, still->height,
                                     screenshot::ShotExportFormat::png, 90);
    }));
    png_bytes = fs::file_size(png);
    to_history.push_back(measure_self([&] { (void)pipeline.capture(area, settings); }));
    if (auto c = measure_child({"import", "-window", "root", "-crop",
                                fmt::format("{}x{}+0+0", kWidth, kHeight),
                                (dir / fmt::format("import-{}.png", i)).string()}))
      import_runs.push_back(*c);
    if (auto c = measure_child({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "x11grab",
                                "-video_size", fmt::format("{}x{}", kWidth, kHeight), "-i",
                                fmt::format("{}+0,0", display), "-frames:v", "1", "-y",
                                (dir / fmt::format("ffmpeg-{}.png", i)).string()}))
      ffmpeg_runs.push_back(*c);
  }
  fmt::print("1920x1080 area shot, {} runs: median (range)\n", kRuns);
  report("cobrune: request -> PNG written", to_png);
  report("cobrune: request -> history entry", to_history);
  if (!import_runs.empty()) report("import -window root (ImageMagick)", import_runs);
  if (!ffmpeg_runs.empty()) report("ffmpeg -f x11grab -frames:v 1", ffmpeg_runs);
  auto size_of = [&](const std::string& name) {
    std::error_code ec;
    auto n = fs::file_size(dir / name, ec);
    return ec ? 0 : n;
  };
  fmt::print("PNG bytes: cobrune {}, import {}, ffmpeg {}\n", png_bytes, size_of("import-0.png"),
             size_of("ffmpeg-0.png"));
  std::error_code ec;
  fs::remove_all(dir, ec);
  xcb_disconnect(painter);
  return 0;
}
