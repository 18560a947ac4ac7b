// CPU of recording a 1280x720 area for 10 s at 30 fps: the area picker's
// capture driver (its thread grabbing by due times through MIT-SHM and
// keeping each frame as deflated tiles, unchanged ones shared) against
// `ffmpeg -f x11grab -framerate 30 -video_size 1280x720` writing the same
// area losslessly to FFV1. Meanwhile a red square crosses a white window
// over the area every frame, so each frame changes. CPU is of all threads
// (ours: this process; ffmpeg: the child, from wait4); three runs each,
// median and range. Needs DISPLAY.
//   build/bench/region_record_bench

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "ui/shot_picker/region/region.h"
#include "scratch.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
constexpr int kWidth = 1280, kHeight = 720, kFps = 30;
constexpr auto kTake = 10s;

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }
double cpu(const rusage& u) { return seconds(u.ru_utime) + seconds(u.ru_stime); }

// The moving content: a white window at (0, 0) with a red square moved every 33 ms.
class Motion {
 public:
  Motion() : c_(xcb_connect(nullptr, nullptr)) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    const std::uint32_t white[] = {0xffffff, 1}, red[] = {0xff0000};
    window_ = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, kWidth, kHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      white);
    const xcb_window_t square = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, square, window_, 0, 260, 200, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL, red);
    xcb_map_window(c_, square);
    xcb_map_window(c_, window_);
    xcb_flush(c_);
    mover_ = std::jthread([this, square](std::stop_token stop) {
      for (int step = 0; !stop.stop_requested(); ++step) {
        const std::uint32_t x[] = {std::uint32_t((step * 24) % (kWidth - 200))};
        xcb_configure_window(c_, square, XCB_CONFIG_WINDOW_X, x);
        xcb_flush(c_);
        std::this_thread::sleep_for(33ms);
      }
    });
  }
  ~Motion() {
    mover_ = {};
    xcb_destroy_window(c_, window_);
    xcb_flush(c_);
    xcb_disconnect(c_);
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t window_ = 0;
  std::jthread mover_;
};

struct Run {
  double cpu = 0;
  std::size_t frames = 0;
};

Run ours() {
  using namespace pivra::shot_picker;
  RegionDriver driver({0, 0, kWidth, kHeight}, kFps, x11_region_grabber(nullptr, 0, 0), steady_region_clock());
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  driver.start();
  std::this_thread::sleep_for(kTake);
  driver.stop();
  getrusage(RUSAGE_SELF, &after);
  return {cpu(after) - cpu(before), driver.frame_count()};
}

Run peer() {
  const auto out = pivra::bench::scratch_folder() / "region-record.mkv";
  const char* display = std::getenv("DISPLAY");
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-framerate", std::to_string(kFps),
                                   "-video_size", fmt::format("{}x{}", kWidth, kHeight), "-i",
                                   fmt::format("{}+0,0", display ? display : ":0"), "-t", "10", "-c:v", "ffv1",
                                   out.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  Run r;
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return r;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.cpu = cpu(usage);
  FILE* probe = popen(fmt::format("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                                  "-of csv=p=0 '{}'", out.string()).c_str(), "r");
  if (probe) {
    unsigned n = 0;
    if (std::fscanf(probe, "%u", &n) == 1) r.frames = n;
    pclose(probe);
  }
  std::filesystem::remove(out);
  return r;
}

void report(const char* name, std::vector<Run> runs) {
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.cpu < b.cpu; });
  std::printf("%-8s cpu %.2f s (range %.2f..%.2f), frames %zu %zu %zu\n", name, runs[1].cpu, runs[0].cpu, runs[2].cpu,
              runs[0].frames, runs[1].frames, runs[2].frames);
}

}  // namespace

int main() {
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "needs DISPLAY\n");
    return 1;
  }
  Motion motion;
  std::this_thread::sleep_for(300ms);
  std::vector<Run> a, b;
  for (int i = 0; i < 3; ++i) {  // side by side: alternating
    a.push_back(ours());
    b.push_back(peer());
  }
  report("pivra", a);
  report("ffmpeg", b);
  std::sort(a.begin(), a.end(), [](const Run& x, const Run& y) { return x.cpu < y.cpu; });
  std::sort(b.begin(), b.end(), [](const Run& x, const Run& y) { return x.cpu < y.cpu; });
  std::printf("ratio (median pivra / median ffmpeg): %.2f\n", a[1].cpu / std::max(b[1].cpu, 1e-9));
  return 0;
}
