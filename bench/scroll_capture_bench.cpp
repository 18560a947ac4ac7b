// A whole scrolling screenshot of a 1500-row page in a 400 × 300 window of
// its own process, on the X server of DISPLAY (scripts/test's, or an Xvfb
// with a window manager): the scrolling session alone (the peer: wheel steps
// through XTest, stills, stitching, the preview picture published, on the
// application's background pool as the bar runs it), against the same run
// driven by the application's scrolling-capture bar with its live preview
// window open (both woken by the session, the preview redrawn for each
// published picture). Fifteen runs of each, alternating, a fresh page each time
// (a run's figure varies by a few milliseconds with the machine).
//   build/bench/scroll_capture_bench
// Reports median (lowest-highest) of wall time and CPU: this process (every
// thread), the X server, the page window, and their sum; the frames the
// stitcher appended, its CPU per frame (compare bench/scroll_stitch_bench's
// per-frame figure, which has no capture), and what the bar and preview add
// to the sum (target: under 10 %), from Start on the bar (as the area's
// drag leaves it) to the tall image in hand (the bar closing). The bar's
// opening before it and the presentation of the shot after it (the same
// for every screenshot; the peer has neither) are reported on their own. The X
// server's and the page's CPU come from the scheduler's nanosecond counts.
// Each run's image is checked against the page. The bar runs' CPU of this
// process is given by thread for both sides (the UI thread, Qt's X reader
// and paint pool, the background pool that runs the session).
// PIVRA_BENCH_PERF=<file> records profiles of each run (bench/perf_record.h):
// this process's as <file>.alone<run> and <file>.bar<run> (from Start to the
// bar's closing), the X server's as <file>.xalone<run> and <file>.xbar<run>.
#include <dirent.h>
#include <unistd.h>
#include <fmt/format.h>

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <fstream>
#include <future>
#include <functional>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/temp_dir.h"
#include "capture/x11/scroll_target.h"
#include "capture/x11/sources.h"
#include "capture/x11/still_capture.h"
#include "gui/app.h"
#include "gui/executor.h"
#include "gui/resources.h"
#include "median_range.h"
#include "perf_record.h"
#include "model/screenshot/scroll_session.h"
#include "model/screenshot/tests/scroll_x11/page_window.h"
#include "model/screenshot/tests/synthetic_page.h"
#include "ui/shot_windows/scroll_bar_view.h"
#include "ui/state/app_state.h"
#include "ui/state/system_desktop.h"
#include "ui/toolkit/icons.h"
#include "ui/windows/app_windows.h"
#include "ui/windows/shot_flows.h"
#include "ui/x11_win/keyboard_state.h"
#include "ui/x11_win/map_exposes.h"
#include "x_server.h"

namespace {

using namespace std::chrono_literals;
using namespace pivra;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kPageHeight = 1500;
constexpr int kRuns = 15;

using screenshot::testing::PageWindow;

struct Run {
  double wall_s = 0, own_s = 0, x_s = 0, page_s = 0;
  // Bar runs, all three processes: the bar's opening before Start, and the
  // shot's presentation after the bar closed.
  double opening_s = 0, present_s = 0;
  std::map<std::string, double> threads;  // this process's, over the run
  std::uint32_t frames = 0;
  bool whole_page = false;
  double total() const { return own_s + x_s + page_s; }
};

// This process's CPU by thread name (the pool's workers summed), in
// seconds, from the scheduler's counts; threads that ended are missing.
std::map<std::string, double> own_threads() {
  std::map<std::string, double> out;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/proc/self/task"), closedir);
  if (!dir) return out;
  while (auto* e = readdir(dir.get())) {
    if (e->d_name[0] == '.') continue;
    const std::string task = std::string("/proc/self/task/") + e->d_name;
    std::string name;
    std::getline(std::ifstream(task + "/comm"), name);
    unsigned long long ns = 0;
    if (std::ifstream(task + "/schedstat") >> ns) out[name] += double(ns) / 1e9;
  }
  return out;
}

// The CPU counters of the three processes.
struct Counters {
  Clock::time_point t = Clock::now();
  double own = bench::process_cpu_ms() / 1000, x, page;
  Counters(std::optional<pid_t> x_pid, pid_t page_pid)
      : x(bench::process_run_seconds(x_pid)), page(bench::process_run_seconds(page_pid)) {}
};

Run since(const Counters& c0, std::optional<pid_t> x_pid, pid_t page_pid) {
  const Counters c1(x_pid, page_pid);
  Run r;
  r.wall_s = std::chrono::duration<double>(c1.t - c0.t).count();
  r.own_s = c1.own - c0.own, r.x_s = c1.x - c0.x, r.page_s = c1.page - c0.page;
  return r;
}

bool is_page(const std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t height) {
  return width == 400 && height == kPageHeight &&
         pixels == screenshot::testing::page_frame<screenshot::testing::smooth_page_pixel>(0, 0, 400, kPageHeight);
}

std::uint32_t appended_frames(const screenshot::ScrollPreviewSlot& slot) {
  const auto shown = slot.latest();
  return shown ? std::uint32_t(shown->generation - 1) : 0;
}

// Both profiles of a run, when PIVRA_BENCH_PERF asks for them.
struct RunProfiles {
  std::optional<bench::Profile> own, x;
  RunProfiles(std::optional<pid_t> x_pid, const std::string& run) {
    if (!std::getenv("PIVRA_BENCH_PERF")) return;
    own.emplace(::getpid(), run);
    if (x_pid) x.emplace(*x_pid, "x" + run);
  }
  void stop() { own.reset(), x.reset(); }
};

std::optional<Run> session_alone(std::optional<pid_t> x_pid, int run) {
  PageWindow page(kPageHeight);
  const auto area = page.area();
  if (!area) return std::nullopt;
  capture::roduzeda::X11StillCapturer capturer;
  capture::X11ScrollDriver driver;
  auto preview = std::make_shared<screenshot::ScrollPreviewSlot>();
  RunProfiles profiles(x_pid, fmt::format("alone{}", run));
  const auto threads0 = own_threads();
  const Counters c0(x_pid, page.pid());
  screenshot::ScrollCaptureRequest request;
  request.area = *area;
  request.preview = preview;
  request.stop = std::make_shared<std::atomic<bool>>(false);
  // On the application's background pool, as the bar runs it: the same
  // thread, its allocator arena and the pool's own idle turns on both sides.
  std::optional<screenshot::ShotResult<screenshot::ScrollResult>> result;
  std::promise<void> done;
  gui::BackgroundExecutor::shared().post([&] {
    (void)driver.prepare_target(area->x + 200.0, area->y + 150.0, true);
    auto session = screenshot::ScrollCaptureSession::begin(request, capturer, driver);
    if (session) result = screenshot::ScrollCaptureSession::run(std::move(*session));
    done.set_value();
  });
  done.get_future().wait();
  if (!result) return std::nullopt;
  Run r = since(c0, x_pid, page.pid());
  profiles.stop();
  r.threads = own_threads();
  for (auto& [name, s] : r.threads) s -= threads0.contains(name) ? threads0.at(name) : 0;
  if (!*result) return std::nullopt;
  r.frames = appended_frames(*preview);
  r.whole_page = is_page((*result)->pixels, (*result)->width, (*result)->height);
  return r;
}

// The application's event loop until `done` (checked after each batch of
// events), asleep between events as the running application is, with no
// timer of its own but the timeout; App::run_until polls.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  QTimer end;
  end.setSingleShot(true);
  end.start(timeout);
  while (!done()) {
    if (!end.isActive()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

std::optional<Run> with_bar(std::optional<pid_t> x_pid, int run) {
  PageWindow page(kPageHeight);
  const auto area = page.area();
  if (!area) return std::nullopt;
  gui::App app;
  gui::set_asset_source(toolkit::IconAssets::source());
  testing::TempDir config;
  settings::MemoryCredentialStore credentials;
  settings::Settings s;
  s.general.locale = "en-US";
  s.screenshot.auto_save_to_file = false;  // the peer writes nothing either
  s.screenshot.overlay_enabled = false;
  s.screenshot.auto_copy_to_clipboard = false;
  if (!s.save_to(config.path(), credentials)) return std::nullopt;
  auto desktop = std::make_shared<state::SystemDesktop>(config.path(), credentials);
  auto st = app.new_entity<state::AppState>([&] {
    return state::AppState::create(
        {desktop, state::live_recording_backend(), std::make_shared<state::NoWindowSteps>()});
  });
  windows::set_ops(app, std::make_shared<windows::AppWindows>());
  // As the application's start does.
  (void)x11_win::quiet_pointer_button_state();
  (void)x11_win::drop_map_exposes();
  // Warm: the first windows load the fonts and the toolkit; a running
  // application has done that long before a scrolling capture.
  const settings::CaptureArea warm{area->x, area->y, std::uint32_t(area->width), std::uint32_t(area->height)};
  windows::open_shot_scroller_ex(st, warm, false, false, app);
  windows::open_shot_scroll_preview(st, warm, std::make_shared<screenshot::ScrollPreviewSlot>(), false, app);
  wait_until([] { return false; }, 500ms);
  windows::close_shot_scroller_bar(st, app);
  (void)gui::BackgroundExecutor::shared();  // the pool runs long before, in the application
  // The capturer and scroll driver are made at the application's first
  // scrolling capture and kept; the peer's are made before its run too.
  (void)shot_scrolling::scroll_capture_services(app);
  wait_until([] { return false; }, 200ms);
  // The bar as the area's drag leaves it, waiting for Start: its opening is
  // reported on its own, the run is timed from the press.
  const Counters before_bar(x_pid, page.pid());
  windows::open_shot_scroller_ex(st, warm, false, true, app);
  const auto bar = st.read(app)->window_slots.shot_scroller.as<shot_windows::ShotScrollBarView>();
  if (!bar) return std::nullopt;
  const auto drawn = [&] {
    const auto* v = bar->root(app) ? bar->root(app)->read(app) : nullptr;
    return v && v->configured;
  };
  if (!wait_until(drawn, 5s)) return std::nullopt;
  wait_until([] { return false; }, 100ms);  // its expose and first flush
  const double opening_s = since(before_bar, x_pid, page.pid()).total();
  RunProfiles profiles(x_pid, fmt::format("bar{}", run));
  const auto threads0 = own_threads();
  const Counters c0(x_pid, page.pid());
  (void)bar->update(app, [](shot_windows::ShotScrollBarView& v, gui::Window&,
                            gui::Context<shot_windows::ShotScrollBarView>& cx) { v.start_auto_capture(cx); });
  // The run ends when the bar closes; the shot is presented right after.
  const auto bar_open = [&] {
    const state::AppState* a = st.read(app);
    return a && a->window_slots.shot_scroller;
  };
  if (!wait_until([&] { return !bar_open(); }, 60s)) return std::nullopt;
  Run r = since(c0, x_pid, page.pid());
  profiles.stop();
  r.threads = own_threads();
  for (auto& [name, s] : r.threads) s -= threads0.contains(name) ? threads0.at(name) : 0;
  r.opening_s = opening_s;
  const Counters closed(x_pid, page.pid());
  if (!wait_until([&] { return bool(st.read(app)->last_shot); }, 10s)) return std::nullopt;
  r.present_s = since(closed, x_pid, page.pid()).total();
  const auto& shot = *st.read(app)->last_shot;
  r.whole_page = shot.pixels && is_page(*shot.pixels, shot.width, shot.height);
  return r;
}

}  // namespace

int main() {
  if (!std::getenv("DISPLAY")) {
    fmt::print(stderr, "scroll_capture_bench needs an X server (DISPLAY)\n");
    return 1;
  }
  const auto x_pid = bench::x_server_pid();
  std::vector<Run> alone, bar;
  for (int i = 0; i < kRuns; ++i) {
    auto a = session_alone(x_pid, i + 1);
    auto b = with_bar(x_pid, i + 1);
    if (!a || !b) {
      fmt::print(stderr, "run {} failed (session {}, bar {})\n", i + 1, bool(a), bool(b));
      return 1;
    }
    if (!a->whole_page || !b->whole_page) fmt::print(stderr, "run {}: the image is not the page\n", i + 1);
    alone.push_back(*a);
    bar.push_back(*b);
  }
  const auto column = [](const std::vector<Run>& runs, auto field) {
    std::vector<double> v;
    for (const auto& r : runs) v.push_back(field(r));
    return v;
  };
  fmt::print("scrolling capture of a 400x{} page through a 400x300 window, {} runs, load {}\n", kPageHeight, kRuns,
             bench::load_average());
  for (const auto& [name, runs] : {std::pair{"session alone", &alone}, std::pair{"bar + preview", &bar}}) {
    fmt::print("{:>14}: wall {}  cpu: process {}  X server {}  page {}  sum {}\n", name,
               bench::median_range(column(*runs, [](const Run& r) { return r.wall_s; }), "s", 2),
               bench::median_range(column(*runs, [](const Run& r) { return r.own_s * 1000; }), "ms", 0),
               bench::median_range(column(*runs, [](const Run& r) { return r.x_s * 1000; }), "ms", 0),
               bench::median_range(column(*runs, [](const Run& r) { return r.page_s * 1000; }), "ms", 0),
               bench::median_range(column(*runs, [](const Run& r) { return r.total() * 1000; }), "ms", 0));
  }
  fmt::print("session: {} frames appended, process CPU per frame {}\n", alone.front().frames,
             bench::median_range(column(alone, [](const Run& r) { return r.own_s * 1000 / std::max(r.frames, 1u); }),
                                 "ms", 1));
  std::vector<double> added, added_ms;
  for (int i = 0; i < kRuns; ++i) {
    added.push_back((bar[i].total() - alone[i].total()) / alone[i].total() * 100);
    added_ms.push_back((bar[i].total() - alone[i].total()) * 1000);
  }
  fmt::print("the bar and preview add {} of the session's CPU, {} (target < 10 %)\n",
             bench::median_range(added, "%", 1), bench::median_range(added_ms, "ms", 1));
  for (const auto& [name, runs] : {std::pair{"session alone", &alone}, std::pair{"bar + preview", &bar}}) {
    std::map<std::string, std::vector<double>> by_thread;
    for (const Run& r : *runs)
      for (const auto& [thread, s] : r.threads) by_thread[thread].push_back(s * 1000);
    fmt::print("{}, this process by thread:", name);
    for (const auto& [thread, ms] : by_thread) fmt::print("  {} {}", thread, bench::median_range(ms, "ms", 1));
    fmt::print("\n");
  }
  fmt::print("before the run, opening the bar: cpu sum {}\n",
             bench::median_range(column(bar, [](const Run& r) { return r.opening_s * 1000; }), "ms", 1));
  fmt::print("after it, presenting the shot (the bar closed): cpu sum {}\n",
             bench::median_range(column(bar, [](const Run& r) { return r.present_s * 1000; }), "ms", 1));
  return 0;
}
