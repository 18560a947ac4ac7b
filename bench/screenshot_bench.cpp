// A 1920x1080 shot and an 800x600 area shot from the request to the written
// PNG (and, full screen, to its history entry), beside Flameshot
// (`flameshot full [--region]`), `import -window root` (ImageMagick) and
// `ffmpeg -f x11grab -frames:v 1` writing a PNG of the same pixels. The screen
// first gets screen-like content (flat panels, text-like detail, gradients)
// and two xterms of real text above it. Wall time, CPU (our process with all
// its threads; a peer's whole process with its children) and PNG bytes,
// median and range of three runs, the peers interleaved with ours, with the
// load average they ran under. Ours is timed both ways: as a whole process
// like the peers (this program started again with `--shot`: connect,
// capture, write the PNG, exit) and inside a warm process (what the running
// application pays). Needs DISPLAY; the xterms and Flameshot are left out
// when they are not installed.
//   build/bench/screenshot_bench [--keep]   (--keep leaves the PNGs in /tmp to compare)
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
#include <csignal>
#include <cstdio>
#include <string_view>
#include <string>
#include <thread>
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

// Terminals of real text over the painted desktop, each kept open by a shell
// that sleeps. Returns their pids (ended by `close_terminals`).
std::vector<pid_t> open_terminals() {
  const std::array<std::pair<const char*, const char*>, 2> terminals = {{
      {"110x45+320+40", "ls -l /usr/bin | head -45; exec sleep 600"},
      {"90x30+1000+560", "cat /usr/include/stdio.h | head -30; exec sleep 600"},
  }};
  std::vector<pid_t> pids;
  for (const auto& [geometry, script] : terminals) {
    std::vector<std::string> argv = {"xterm", "-geometry", geometry, "-e", "sh", "-c", script};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xterm", nullptr, nullptr, args.data(), environ) == 0) pids.push_back(pid);
  }
  return pids;
}

void close_terminals(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
}

// Waits (up to ten seconds) until the screen has stopped changing: the
// terminals mapped and drawn.
void wait_until_settled(capture::roduzeda::X11StillCapturer& capturer,
                        const capture::AreaSource& area) {
  std::vector<std::uint8_t> last;
  int same = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (same < 3 && std::chrono::steady_clock::now() < deadline) {
    auto still = capturer.capture_still(area, {});
    if (!still) return;
    same = still->pixels == last ? same + 1 : 0;
    last = std::move(still->pixels);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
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

template <typename Sample>
std::string median_range(const std::vector<Sample>& runs, double (*get)(const Sample&),
                         const char* unit, int digits) {
  std::vector<double> v;
  for (const auto& r : runs) v.push_back(get(r));
  if (v.empty()) return "-";
  std::sort(v.begin(), v.end());
  return fmt::format("{:.{}f} {} ({:.{}f}..{:.{}f})", v[v.size() / 2], digits, unit, v.front(),
                     digits, v.back(), digits);
}

// One shot's cost and the size of the file it wrote.
struct Shot {
  Cost cost;
  double kib = 0;
};

void report(const std::string& name, const std::vector<Shot>& runs) {
  if (runs.empty()) return;
  fmt::print("  {:<36} wall {:<26} cpu {:<26} png {}\n", name,
             median_range<Shot>(runs, [](const Shot& s) { return s.cost.wall_ms; }, "ms", 1),
             median_range<Shot>(runs, [](const Shot& s) { return s.cost.cpu_ms; }, "ms", 1),
             median_range<Shot>(runs, [](const Shot& s) { return s.kib; }, "KiB", 1));
}

double kib_of(const fs::path& file) {
  std::error_code ec;
  const auto n = fs::file_size(file, ec);
  return ec ? 0 : double(n) / 1024.0;
}

}  // namespace

// The child of the whole-process runs: one area shot to a PNG, as a
// command-line peer takes it.
int shot_process(const char* region, const char* path) {
  capture::AreaSource a{};
  if (std::sscanf(region, "%ux%u+%d+%d", &a.width, &a.height, &a.x, &a.y) != 4) return 2;
  capture::roduzeda::X11StillCapturer capturer;
  auto still = capturer.capture_still(a, {});
  if (!still) return 1;
  return screenshot::save_image(path, still->pixels, still->width, still->height,
                                screenshot::ShotExportFormat::png, 90)
             ? 0
             : 1;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--shot") return shot_process(argv[2], argv[3]);
  const bool keep = argc > 1 && std::string(argv[1]) == "--keep";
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

  const auto terminals = open_terminals();
  wait_until_settled(capturer, area);
  (void)pipeline.capture(area, settings);  // warm: connection and display list

  std::vector<Shot> history;
  struct Case {
    const char* name;
    capture::AreaSource area;
    std::vector<Shot> ours{}, ours_process{}, flameshot{}, import{}, ffmpeg{};
  };
  std::vector<Case> cases = {{"1920x1080 full screen", area, {}, {}, {}, {}, {}},
                             {"800x600 area", {300, 30, 800, 600}, {}, {}, {}, {}, {}}};
  const std::string self = fs::canonical("/proc/self/exe").string();
  for (int i = 0; i < kRuns; ++i) {
    for (auto& c : cases) {
      const auto& a = c.area;
      const std::string region = fmt::format("{}x{}+{}+{}", a.width, a.height, a.x, a.y);
      const auto file = [&](const char* who) { return dir / fmt::format("{}-{}-{}.png", who, a.width, i); };
      const auto peer = [&](std::vector<Shot>& into, const char* who, std::vector<std::string> argv) {
        if (auto cost = measure_child(std::move(argv))) into.push_back({*cost, kib_of(file(who))});
      };
      Cost cost = measure_self([&] {
        auto still = capturer.capture_still(a, {});
        if (still)
          (void)screenshot::save_image(file("cobrune"), still->pixels, still->width, still->height,
                                       screenshot::ShotExportFormat::png, 90);
      });
      c.ours.push_back({cost, kib_of(file("cobrune"))});
      peer(c.ours_process, "cobrune-process", {self, "--shot", region, file("cobrune-process").string()});
      peer(c.flameshot, "flameshot",
           {"flameshot", "full", "--region", region, "-p", file("flameshot").string()});
      peer(c.import, "import",
           {"import", "-window", "root", "-crop", region, file("import").string()});
      peer(c.ffmpeg, "ffmpeg",
           {"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "x11grab", "-video_size",
            fmt::format("{}x{}", a.width, a.height), "-i",
            fmt::format("{}+{},{}", display, a.x, a.y), "-frames:v", "1", "-y",
            file("ffmpeg").string()});
    }
    const Cost cost = measure_self([&] { (void)pipeline.capture(area, settings); });
    history.push_back({cost, 0});
  }
  close_terminals(terminals);
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  fmt::print("{} runs each, interleaved: median (range); load average {:.1f} {:.1f} {:.1f}\n", kRuns, load[0],
             load[1], load[2]);
  for (const auto& c : cases) {
    fmt::print("{}\n", c.name);
    report("cobrune, whole process: start -> exit", c.ours_process);
    report("cobrune, warm: request -> PNG written", c.ours);
    report("flameshot full", c.flameshot);
    report("import -window root (ImageMagick)", c.import);
    report("ffmpeg -f x11grab -frames:v 1", c.ffmpeg);
  }
  fmt::print("1920x1080 full screen\n");
  report("cobrune: request -> history entry", history);
  std::error_code ec;
  if (keep)
    fmt::print("PNGs kept in {}\n", dir.string());
  else
    fs::remove_all(dir, ec);
  xcb_disconnect(painter);
  return 0;
}
