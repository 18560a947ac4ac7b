// Opening a long recording in the editor: a generated two-hour project (a
// 1920x1080 screen movie, events.sqlite with 30 fps frame times, 60 Hz
// cursor samples, clicks and key presses, an edit of 300 zooms and 200
// overlays, a history of 40 such edits) from `present_editor` to the first
// preview frame painted in the editor window, on the X server of DISPLAY.
// Target: under 1 s. Beside it, Shotcut opening the same screen movie from
// its command line until its player shows the frame, found by polling
// screenshots; the editor is timed by the same screenshot poll too. Three
// runs each; wall time, CPU seconds of all threads and children (ours by
// getrusage, Shotcut's from /proc), the X server's CPU, the load average.
//
// Run from the build folder: bench/editor_open_bench [work folder]. The
// project is made once in the work folder (a few minutes).

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "editor_project.h"
#include "median_range.h"
#include "x_server.h"
#include "model/project/overlay_segment.h"
#include "model/project/project.h"
#include "ui/editor/editor_view.h"
#include "ui/state/app_state.h"
#include "ui/windows/app_windows.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace pivra;

constexpr int kRuns = 3;
constexpr std::uint64_t kHours = 2, kLengthMs = kHours * 3600 * 1000;

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  double one = 0, five = 0;
  in >> one >> five;
  return fmt::format("{:.1f}/{:.1f}", one, five);
}

// ---------------------------------------------------------------- the project

bool make_movie(const fs::path& dir, const fs::path& out) {
  const fs::path part = dir / "part-10min.mov";
  if (!fs::exists(part) &&
      !bench::run_quiet({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=10:duration=600", "-c:v",
            "libx264", "-preset", "ultrafast", "-g", "100", "-pix_fmt", "yuv420p", part.string()}))
    return false;
  const fs::path list = dir / "parts.txt";
  std::ofstream(list) << [&] {
    std::string s;
    for (std::uint64_t i = 0; i < kHours * 6; ++i) s += fmt::format("file '{}'\n", part.string());
    return s;
  }();
  return bench::run_quiet({"ffmpeg", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", list.string(), "-c", "copy", "-f",
              "mov", out.string()});
}

project::EditDecision big_edit() {
  project::EditDecision e;
  e.clips.push_back({1, 0, kLengthMs, 1.0f, 1.0f, {}, {}, false});
  for (std::uint64_t i = 0; i < 300; ++i) {
    project::ZoomSegment z;
    z.id = i + 1, z.start_ms = i * 24'000 + 1000, z.end_ms = z.start_ms + 2000, z.scale = 1.5, z.manual = i % 3 == 0;
    e.zooms.push_back(z);
  }
  for (std::uint64_t i = 0; i < 200; ++i) {
    e.overlays.push_back(overlay::OverlaySegment::new_with_mode(i + 1, i * 36'000 + 5000, i * 36'000 + 8000,
                                                                overlay::OverlayMode::arrow));
  }
  return e;
}

std::optional<fs::path> make_project(const fs::path& dir) {
  const fs::path bundle = dir / "Recordings" / "Two hours.cobrune";
  if (fs::exists(bundle / "history.json")) return bundle;
  fs::create_directories(bundle);
  std::printf("making %s ...\n", bundle.c_str());
  if (!make_movie(dir, bundle / "screen.mov") || !bench::write_screen_bundle(bundle, kLengthMs, 30, true))
    return std::nullopt;
  auto p = project::Project::open(bundle);
  if (!p) return std::nullopt;
  p->edit = big_edit();
  if (!p->save_edit()) return std::nullopt;
  std::vector<project::EditDecision> undo(40, p->edit);
  for (std::size_t i = 0; i < undo.size(); ++i) undo[i].zooms.edit(i).scale = 1.3;
  if (!p->save_history(undo, {})) return std::nullopt;
  return bundle;
}

// ---------------------------------------------------------------- the screen

// Polls the root window until the testsrc frame (its magenta bar) shows.
class FramePoll {
 public:
  FramePoll() : conn_(xcb_connect(nullptr, nullptr)) {
    if (!xcb_connection_has_error(conn_)) screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
  }
  ~FramePoll() { xcb_disconnect(conn_); }
  bool shows_frame() {
    if (!screen_) return false;
    const int w = screen_->width_in_pixels, h = screen_->height_in_pixels;
    auto* reply = xcb_get_image_reply(
        conn_, xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, 0, 0, w, h, ~0u), nullptr);
    if (!reply) return false;
    const std::uint8_t* d = xcb_get_image_data(reply);
    const int n = xcb_get_image_data_length(reply) / 4;
    int magenta = 0;
    for (int i = 0; i < n; i += 3)
      if (d[i * 4 + 2] > 200 && d[i * 4] > 200 && d[i * 4 + 1] < 70) ++magenta;
    std::free(reply);
    return magenta > 500;  // a small player shows a bar of some 7000 pixels
  }
  // Until it shows or `limit` passes; the time from `start`.
  std::optional<double> wait(Clock::time_point start, std::chrono::seconds limit) {
    while (Clock::now() - start < limit) {
      if (shows_frame()) return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
  }

 private:
  xcb_connection_t* conn_;
  xcb_screen_t* screen_ = nullptr;
};

struct Sample {
  double painted_ms = 0;  // ours: in the process; Shotcut: none
  double seen_ms = 0;     // by the screenshot poll
  double cpu_s = 0;
  double x_cpu_s = 0;
};

// ---------------------------------------------------------------- ours

std::optional<Sample> open_in_editor(const fs::path& bundle) {
  gui::App app;
  auto state = app.new_entity<state::AppState>([] { return state::AppState::create(state::StateServices::system()); });
  app.set_global(state::AppHandle{state});
  windows::set_ops(app, std::make_shared<windows::AppWindows>());
  // The editor is prewarmed at start, before anything is opened.
  windows::ensure_editor_window(state, app);
  app.run_until([] { return false; }, 300ms);
  (void)state.update(app, [&](state::AppState& s, auto&) { s.last_project_path = bundle; });
  auto editor = state.read(app)->window_slots.editor.as<editor::EditorView>();
  if (!editor) return std::nullopt;

  const auto x_server = bench::x_server_pid();
  const double x0 = bench::process_cpu_seconds(x_server), cpu0 = bench::own_cpu_seconds();
  const auto start = Clock::now();
  std::atomic<double> seen{-1};
  std::thread poll([&] {
    FramePoll p;
    seen = p.wait(start, 30s).value_or(-1);
  });
  windows::present_editor(state, app);
  gui::Window* w = editor->window(app);
  std::uint64_t painted_from = 0;
  bool painted = app.run_until([&] {
    const editor::EditorView* v = editor->root(app) ? editor->root(app)->read(app) : nullptr;
    if (!v || !v->screen_frame()) return false;
    if (!painted_from) painted_from = w->frames_painted() + 1;  // the frame after the one that had no picture
    return w->frames_painted() >= painted_from;
  }, 30s);
  const double painted_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const double cpu = bench::own_cpu_seconds() - cpu0, x_cpu = bench::process_cpu_seconds(x_server) - x0;
  app.run_until([&] { return seen.load() != -1.0 || Clock::now() - start > 30s; }, 31s);
  poll.join();
  for (gui::Window* win : app.windows()) win->close();
  app.run_until([] { return false; }, 200ms);
  if (!painted || seen.load() < 0) return std::nullopt;
  return Sample{painted_ms, seen.load(), cpu, x_cpu};
}

// ---------------------------------------------------------------- Shotcut

std::optional<Sample> open_in_shotcut(const fs::path& movie, const fs::path& home) {
  const auto x_server = bench::x_server_pid();
  const double x0 = bench::process_cpu_seconds(x_server);
  FramePoll blank;
  if (blank.shows_frame()) return std::nullopt;  // something else shows a testsrc frame
  const auto start = Clock::now();
  const pid_t pid = bench::start_in_own_home({"shotcut", movie.string()}, home);
  FramePoll p;
  const auto seen = p.wait(start, 60s);
  const double cpu = bench::process_cpu_seconds(pid), x_cpu = bench::process_cpu_seconds(x_server) - x0;
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!seen) return std::nullopt;
  return Sample{0, *seen, cpu, x_cpu};
}

void report(const char* name, const std::vector<Sample>& runs, bool painted) {
  std::vector<double> paint, seen, cpu, x;
  for (const auto& s : runs) {
    paint.push_back(s.painted_ms), seen.push_back(s.seen_ms), cpu.push_back(s.cpu_s), x.push_back(s.x_cpu_s);
  }
  std::printf("%-34s %s%s   CPU %s   X server %s\n", name,
              painted ? ("painted " + bench::median_range(paint, "ms", 0) + "   ").c_str() : "",
              ("on screen " + bench::median_range(seen, "ms", 0)).c_str(), bench::median_range(cpu, "s", 2).c_str(),
              bench::median_range(x, "s", 2).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const auto work = bench::editor_bench_project(argc, argv, make_project);
  if (!work) return 1;
  std::printf("load average %s at the start\n", load_average().c_str());
  std::vector<Sample> ours, peer;
  for (int r = 0; r < kRuns; ++r) {
    if (auto s = open_in_editor(work->bundle)) ours.push_back(*s);
    else std::fprintf(stderr, "editor run %d did not show the frame\n", r + 1);
    std::this_thread::sleep_for(500ms);
    if (auto s = open_in_shotcut(work->bundle / "screen.mov", work->dir / "shotcut-home")) peer.push_back(*s);
    else std::fprintf(stderr, "Shotcut run %d did not show the frame\n", r + 1);
    std::this_thread::sleep_for(500ms);
  }
  report("editor: present_editor to frame", ours, true);
  report("shotcut <movie> to frame", peer, false);
  std::printf("load average %s at the end\n", load_average().c_str());
  return 0;
}
