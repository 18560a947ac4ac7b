// The screenshot area picker beside Flameshot's, on the X server of DISPLAY
// with a window manager (as scripts/test starts them), over a desktop of one
// flat colour:
//   - cobrune, running idle with its capture control bar: from the XTest
//     press of the area chord (Ctrl+Shift+4) to the picker's first window
//     mapped and to its first frame on the screen (the desktop under it
//     dimmed); the frames of a selection drag (each XTest pointer step to
//     the frame showing the selection's moved edge); then from Return on
//     the dragged area to the PNG in the screenshot folder;
//   - `flameshot gui` (Debian's Flameshot 12.1, with a session bus started
//     once beforehand): from its command to its first window mapped and its
//     first frame on the screen;
//   - both, run after run in turn (ours, theirs, ours...): annotating a
//     selection of the whole display that holds 50 rectangles, a
//     rectangle's corner dragged over 120 pointer steps at 120 Hz, each step
//     to the frame showing the moved edge: the overlay window's XDamage
//     reports say when it drew there, and the pixel then says whether the
//     drawing shows the new edge;
//   - the screenshot pipeline's own figure for the same area: one still and
//     its PNG in this process (as bench/screenshot_bench measures it).
// PIVRA_BENCH_SIDE=cobrune (or flameshot) runs only that side's annotation
// drags; PIVRA_BENCH_PERF=file records the application with `perf record -g`
// during each annotation drag (file.1, file.2, file.3).
// Three runs each; medians and ranges of wall time and CPU: all threads of
// the application's process (Flameshot runs no children), and the X
// server's, with the load average beside them.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "median_range.h"
#include "perf_record.h"
#include "x_desktop.h"
#include "capture/x11/still_capture.h"
#include "model/screenshot/pipeline.h"
#include "model/settings/settings.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pivra::bench::Clock;
using pivra::bench::ms_since;
using pivra::bench::until;

constexpr std::uint32_t kDesktop = 0x208040;  // the flat colour under the pickers
constexpr int kLeft = 300, kTop = 200, kRight = 700, kBottom = 500;

struct Sample {
  double wall_ms = 0, cpu_ms = 0, x_cpu_ms = 0;
};

void report(const std::string& what, const std::vector<Sample>& samples) {
  auto column = [&](auto pick) {
    std::vector<double> v;
    for (const Sample& s : samples) v.push_back(pick(s));
    return pivra::bench::median_range(std::move(v), "ms");
  };
  fmt::print("  {:<56} wall {:<24} cpu {:<22} X cpu {}\n", what, column([](const Sample& s) { return s.wall_ms; }),
             column([](const Sample& s) { return s.cpu_ms; }), column([](const Sample& s) { return s.x_cpu_ms; }));
}

// The desktop of one flat colour, and whether it shows (no picker over its middle).
class X : public pivra::bench::XDesktop {
 public:
  void show_desktop() { XDesktop::show_desktop(kDesktop); }
  bool desktop_shows() { return pixel(width() / 2, height() / 2) == kDesktop; }
};

// ---- children

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int err_fd = -1) {
  return pivra::bench::spawn_quiet(args, env, err_fd, 2);
}

double cpu_ms(std::optional<pid_t> pid) { return 1000 * pivra::bench::process_cpu_seconds(pid); }

std::size_t pngs_in(const fs::path& folder) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".png" && fs::file_size(e.path(), ec) > 0) ++n;
  return n;
}

// ---- the two sides

// The annotation drag, in a picker whose rectangle tool is chosen on a
// selection of the whole display: 50 small rectangles along the top, then
// one rectangle whose right edge follows 120 pointer steps of 6 px, one
// step every 8.3 ms (120 Hz) or as soon as the step before was shown.
constexpr int kLayers = 50, kAnnotateSteps = 120, kAnnotateStep = 6, kDragTop = 300, kDragBottom = 700;
constexpr auto kMotionPeriod = std::chrono::microseconds(8333);

// The annotation's red over the desktop's green (at whatever opacity it is drawn).
bool stroke_red(std::uint32_t rgb) { return int(rgb >> 16 & 0xFF) > int(rgb >> 8 & 0xFF) + 20; }

std::vector<Sample> annotation_drag(X& x, std::optional<pid_t> app, const std::string& run) {
  for (int i = 0; i < kLayers; ++i) {
    const int bx = 60 + (i % 25) * 70, by = 100 + (i / 25) * 80;
    x.move(bx, by);
    x.button(true);
    x.move(bx + 20, by + 20);
    x.move(bx + 40, by + 40);
    x.button(false);
    std::this_thread::sleep_for(15ms);
  }
  std::this_thread::sleep_for(300ms);
  const auto server = pivra::bench::x_server_pid();
  constexpr int kDragLeft = 200, kEdge0 = 400;
  x.watch_damage(x.window_at(kDragLeft, kDragTop));
  x.button(true);
  x.move(kEdge0, kDragBottom);
  std::this_thread::sleep_for(200ms);
  std::optional<pivra::bench::Profile> profile;
  if (app) profile.emplace(*app, run);
  const double cpu0 = cpu_ms(app), x0 = cpu_ms(server);
  std::vector<Sample> out;
  auto next = Clock::now();
  for (int i = 1; i <= kAnnotateSteps; ++i) {
    std::this_thread::sleep_until(next);
    next += kMotionPeriod;
    const int edge = kEdge0 + i * kAnnotateStep;
    x.forget_paints();  // the step before's late reports
    const auto t = Clock::now();
    x.move(edge, kDragBottom);
    // Just inside the new edge (the stroke lies inside the rectangle), above
    // the middle of the display where Flameshot shows its help.
    if (!x.drawn_at(edge - 2, kDragTop + 50, stroke_red, t + 2s)) {
      if (std::getenv("PIVRA_BENCH_SHOTS")) std::system("import -window root /tmp/pivra-annotate-bench-miss.png");
      break;
    }
    out.push_back({ms_since(t), 0, 0});
  }
  for (Sample& s : out) {
    s.cpu_ms = (cpu_ms(app) - cpu0) / double(std::max<std::size_t>(out.size(), 1));
    s.x_cpu_ms = (cpu_ms(server) - x0) / double(std::max<std::size_t>(out.size(), 1));
  }
  x.button(false);
  x.stop_damage();
  return out;
}

// The 95th percentile of a run's steps.
double p95(const std::vector<Sample>& v) {
  std::vector<double> ms;
  for (const Sample& s : v) ms.push_back(s.wall_ms);
  return pivra::bench::percentile(std::move(ms), 0.95);
}

// A run's median and 95th percentile, as one sample each for the report across runs.
void add_run(std::vector<Sample>& medians, std::vector<Sample>& p95s, const std::vector<Sample>& steps) {
  if (steps.size() < std::size_t(kAnnotateSteps)) return;
  std::vector<Sample> sorted = steps;
  std::sort(sorted.begin(), sorted.end(), [](const Sample& a, const Sample& b) { return a.wall_ms < b.wall_ms; });
  medians.push_back(sorted[sorted.size() / 2]);
  p95s.push_back({p95(steps), sorted.front().cpu_ms, sorted.front().x_cpu_ms});
}

// A selection of the whole display with a drag from corner to corner.
void select_display(X& x) {
  x.move(0, 0);
  x.button(true);
  x.move(x.width() / 2, x.height() / 2);
  x.move(x.width() - 1, x.height() - 1);
  x.button(false);
}

struct CobruneRuns {
  std::vector<Sample> annotate_median, annotate_p95;
  std::vector<Sample> mapped, painted, written;
  // One per pointer step of a selection drag: the motion to the frame that
  // shows the moved edge (CPU: the run's steps shared out evenly).
  std::vector<Sample> drag_frames;
  // The application's hotkey pump's share of `painted`: from the key event
  // its interceptor read to the dispatch (by its log's clock), and the rest.
  std::vector<Sample> pump_wait, after_dispatch;
};

// The seconds stamped on the last log line holding `text`, read so far.
std::optional<double> stamp_of(const std::string& log, const std::string& text) {
  const auto at = log.rfind(text);
  if (at == std::string::npos) return std::nullopt;
  const auto open = log.rfind("[pivra +", at);
  if (open == std::string::npos) return std::nullopt;
  return std::atof(log.c_str() + open + 8);
}

void read_into(int fd, std::string& log) {
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) log.append(buffer, std::size_t(n));
}

// cobrune, started once with settings of its own; its log read on a pipe.
struct Cobrune {
  pid_t pid = -1;
  int log_fd = -1;
  std::string log;
  fs::path shots;
  ~Cobrune() {
    pivra::bench::stop_child(pid);
    if (log_fd >= 0) ::close(log_fd);
  }
};

std::unique_ptr<Cobrune> start_cobrune(const fs::path& root) {
  const auto env = pivra::bench::private_env(root);
  pivra::settings::Settings settings;
  settings.general.locale = "en-US";
  settings.general.permissions_prompted = true;
  settings.advanced.verbose_log = true;
  settings.screenshot.takeover_prompted = true;
  settings.screenshot.overlay_enabled = false;  // nothing of the last shot over the next
  settings.screenshot.auto_copy_to_clipboard = false;
  const auto text = settings.serialize();
  if (!text) return nullptr;
  std::ofstream(root / "config" / "cobrune" / "settings.json") << *text;
  auto app = std::make_unique<Cobrune>();
  app->shots = root / "home" / "Pictures" / "Cobrune";
  int p[2];
  if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
  app->pid = spawn({COBRUNE_PATH}, env, p[1]);
  ::close(p[1]);
  app->log_fd = p[0];
  if (app->pid <= 0 || !pivra::bench::wait_for_text(p[0], "spawn_capture_control_bar: guides synced")) {
    fmt::print(stderr, "cobrune did not start\n");
    return nullptr;
  }
  std::this_thread::sleep_for(1s);  // the start-up prewarm done
  return app;
}

// Three area shots: the chord to the picker, a selection drag, Return to the PNG.
bool area_runs(X& x, Cobrune& app, CobruneRuns& runs) {
  const auto server = pivra::bench::x_server_pid();
  for (int run = 0; run < 3; ++run) {
    if (!until([&] { return x.desktop_shows(); })) return false;
    x.forget_maps();
    const double cpu0 = cpu_ms(app.pid), x0 = cpu_ms(server);
    const auto t0 = Clock::now();
    x.chord({XK_Control_L, XK_Shift_L, XK_4});
    std::optional<Sample> mapped;
    const bool painted = until([&] {
      if (!mapped && x.mapped()) mapped = Sample{ms_since(t0), cpu_ms(app.pid) - cpu0, cpu_ms(server) - x0};
      return !x.desktop_shows();
    });
    const Sample paint{ms_since(t0), cpu_ms(app.pid) - cpu0, cpu_ms(server) - x0};
    if (!painted) return false;
    runs.painted.push_back(paint);
    runs.mapped.push_back(mapped.value_or(paint));
    std::this_thread::sleep_for(50ms);
    read_into(app.log_fd, app.log);
    const auto tap = stamp_of(app.log, "hotkey tap: Area"), dispatch = stamp_of(app.log, "shot hotkey Area");
    if (tap && dispatch) {
      const double pump = 1000 * (*dispatch - *tap);
      runs.pump_wait.push_back({pump, 0, 0});
      runs.after_dispatch.push_back({paint.wall_ms - pump, paint.cpu_ms, paint.x_cpu_ms});
    }

    std::this_thread::sleep_for(300ms);
    const std::size_t files = pngs_in(app.shots);
    x.move(kLeft, kTop);
    x.button(true);
    x.move((kLeft + kRight) / 2, (kTop + kBottom) / 2);
    x.move(kRight, kBottom);
    // The right edge follows the pointer 8 px at a time: a pixel just
    // inside the new edge turns from dimmed to the (lightly tinted) desktop.
    constexpr int kSteps = 30, kStep = 8;
    std::this_thread::sleep_for(100ms);
    const double drag_cpu0 = cpu_ms(app.pid), drag_x0 = cpu_ms(server);
    const std::size_t first_frame = runs.drag_frames.size();
    for (int i = 1; i <= kSteps; ++i) {
      const int edge = kRight + i * kStep;
      const std::uint32_t dimmed = x.pixel(edge - 6, kTop + 100);
      const auto t = Clock::now();
      x.move(edge, kBottom);
      if (!until([&] { return x.pixel(edge - 6, kTop + 100) != dimmed; }, 2s)) break;
      runs.drag_frames.push_back({ms_since(t), 0, 0});
    }
    const std::size_t steps = runs.drag_frames.size() - first_frame;
    for (std::size_t i = first_frame; i < runs.drag_frames.size(); ++i) {
      runs.drag_frames[i].cpu_ms = (cpu_ms(app.pid) - drag_cpu0) / double(std::max<std::size_t>(steps, 1));
      runs.drag_frames[i].x_cpu_ms = (cpu_ms(server) - drag_x0) / double(std::max<std::size_t>(steps, 1));
    }
    x.button(false);
    std::this_thread::sleep_for(200ms);
    const double cpu1 = cpu_ms(app.pid), x1 = cpu_ms(server);
    const auto t1 = Clock::now();
    x.tap(XK_Return);
    if (!until([&] { return pngs_in(app.shots) > files; })) return false;
    runs.written.push_back({ms_since(t1), cpu_ms(app.pid) - cpu1, cpu_ms(server) - x1});
    std::this_thread::sleep_for(500ms);
  }
  return true;
}

// One annotation drag in the picker over the whole display.
bool cobrune_annotation_run(X& x, Cobrune& app, CobruneRuns& runs) {
  if (!until([&] { return x.desktop_shows(); })) return false;
  x.chord({XK_Control_L, XK_Shift_L, XK_4});
  if (!until([&] { return !x.desktop_shows(); })) return false;
  std::this_thread::sleep_for(300ms);
  select_display(x);
  x.tap(XK_r);  // the rectangle tool, before the pointer rests for the dwell panel
  std::this_thread::sleep_for(100ms);
  add_run(runs.annotate_median, runs.annotate_p95, annotation_drag(x, app.pid, fmt::format("cobrune-{}", runs.annotate_p95.size() + 1)));
  for (int i = 0; i < 4; ++i) x.tap(XK_Escape);  // the tool, then the picker
  std::this_thread::sleep_for(500ms);
  return true;
}

struct FlameshotRuns {
  std::vector<Sample> mapped, painted, annotate_median, annotate_p95;
};

// Flameshot's environment with a session bus of its own, started before
// the runs and not counted.
struct FlameshotSession {
  explicit FlameshotSession(const fs::path& root) : env(pivra::bench::private_env(root)) {}
  std::vector<std::string> env;
  pivra::bench::SessionBus bus{env};
};

// One `flameshot gui`: its start, then the same annotation drag in its
// capture overlay with its rectangle tool (R).
bool flameshot_run(X& x, const FlameshotSession& session, FlameshotRuns& runs) {
  const auto server = pivra::bench::x_server_pid();
  if (!until([&] { return x.desktop_shows(); })) return false;
  x.forget_maps();
  const double x0 = cpu_ms(server);
  const auto t0 = Clock::now();
  const pid_t fs_pid = spawn({"flameshot", "gui"}, session.env);
  if (fs_pid <= 0) return false;
  std::optional<Sample> mapped;
  const bool painted = until([&] {
    if (!mapped && x.mapped()) mapped = Sample{ms_since(t0), cpu_ms(fs_pid), cpu_ms(server) - x0};
    return !x.desktop_shows();
  });
  const Sample paint{ms_since(t0), cpu_ms(fs_pid), cpu_ms(server) - x0};
  std::this_thread::sleep_for(300ms);
  select_display(x);
  std::this_thread::sleep_for(200ms);
  x.tap(XK_r);
  std::this_thread::sleep_for(100ms);
  add_run(runs.annotate_median, runs.annotate_p95, annotation_drag(x, fs_pid, fmt::format("flameshot-{}", runs.annotate_p95.size() + 1)));
  x.tap(XK_Escape);
  pivra::bench::await_child(fs_pid);
  if (!painted) return false;
  runs.painted.push_back(paint);
  runs.mapped.push_back(mapped.value_or(paint));
  return true;
}

struct NoStaging final : pivra::screenshot::DesktopStaging {
  bool apply_for_screenshot(const pivra::settings::StageOptions&) override { return false; }
  void restore_if_shot_owned() override {}
};

std::vector<Sample> run_pipeline(const fs::path& root) {
  pivra::settings::Settings settings;
  settings.screenshot.save_dir = (root / "pipeline").string();
  pivra::capture::roduzeda::X11StillCapturer capturer;
  const pivra::capture::AreaSource area{kLeft, kTop, kRight - kLeft, kBottom - kTop};
  const auto server = pivra::bench::x_server_pid();
  auto self_cpu = [] {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
  };
  (void)capturer.capture_still(area, {});  // warm: the connection and the display list
  std::vector<Sample> out;
  for (int run = 0; run < 3; ++run) {
    const double cpu0 = self_cpu(), x0 = cpu_ms(server);
    const auto t0 = Clock::now();
    auto still = capturer.capture_still(area, {});
    if (!still) break;
    (void)pivra::screenshot::ScreenshotPipeline::save(still->pixels, still->width, still->height,
                                                      pivra::screenshot::ShotCaptureMode::area, still->rect, settings);
    out.push_back({ms_since(t0), self_cpu() - cpu0, cpu_ms(server) - x0});
  }
  return out;
}

}  // namespace

int main() {
  if (!std::getenv("DISPLAY")) {
    fmt::print(stderr, "shot_picker_bench needs DISPLAY (an X server with a window manager)\n");
    return 1;
  }
  X x;
  if (!x.ok()) return 1;
  if (!x.has_damage()) {
    fmt::print(stderr, "the X server has no DAMAGE extension\n");
    return 1;
  }
  x.show_desktop();
  char pattern[] = "/tmp/pivra-shot-picker-XXXXXX";
  const fs::path root = ::mkdtemp(pattern);
  fmt::print("area picker, {}x{} display, three runs: median (range); load average {}\n", x.width(), x.height(),
             pivra::bench::load_average());
  CobruneRuns ours;
  FlameshotRuns peer;
  bool ours_done = false, peer_done = false;
  {
    auto app = start_cobrune(root / "cobrune");
    const FlameshotSession flameshot(root / "flameshot");
    const std::string only = std::getenv("PIVRA_BENCH_SIDE") ? std::getenv("PIVRA_BENCH_SIDE") : "";
    ours_done = app && only != "flameshot" && (!only.empty() || area_runs(x, *app, ours));
    peer_done = flameshot.bus.ok() && only != "cobrune";
    // The annotation drags in turn, in the same minutes: ours, theirs, ours...
    for (int run = 0; run < 3; ++run) {
      if (ours_done) ours_done = cobrune_annotation_run(x, *app, ours);
      if (peer_done) peer_done = flameshot_run(x, flameshot, peer);
      fmt::print("  annotation run {}: cobrune median {:.1f} ms p95 {:.1f} ms, flameshot median {:.1f} ms p95 {:.1f} ms; load {}\n",
                 run + 1, ours.annotate_median.empty() ? 0.0 : ours.annotate_median.back().wall_ms,
                 ours.annotate_p95.empty() ? 0.0 : ours.annotate_p95.back().wall_ms,
                 peer.annotate_median.empty() ? 0.0 : peer.annotate_median.back().wall_ms,
                 peer.annotate_p95.empty() ? 0.0 : peer.annotate_p95.back().wall_ms, pivra::bench::load_average());
    }
    ours_done = ours_done && ours.written.size() == 3;
    peer_done = peer_done && peer.painted.size() == 3;
  }
  const auto pipeline = run_pipeline(root);
  if (ours_done) {
    const auto* o = &ours;
    report("cobrune: area chord -> picker window mapped", o->mapped);
    report("cobrune: area chord -> picker's first frame on screen", o->painted);
    if (o->pump_wait.size() == 3) {
      report("  of which the hotkey pump's wait (tap -> dispatch)", o->pump_wait);
      report("  and the dispatch -> first frame", o->after_dispatch);
    }
    report("cobrune: Return on a dragged area -> PNG written", o->written);
    report("cobrune: a selection drag's pointer step -> frame shown", o->drag_frames);
    report("cobrune: annotation drag (50 layers), a run's median step -> frame shown", o->annotate_median);
    report("cobrune: annotation drag (50 layers), a run's 95th percentile", o->annotate_p95);
  } else {
    fmt::print(stderr, "cobrune's runs did not complete\n");
  }
  if (peer_done) {
    const auto* p = &peer;
    report("flameshot gui: command -> first window mapped", p->mapped);
    report("flameshot gui: command -> first frame on screen", p->painted);
    report("flameshot gui: annotation drag (50 layers), a run's median step -> frame shown", p->annotate_median);
    report("flameshot gui: annotation drag (50 layers), a run's 95th percentile", p->annotate_p95);
  } else {
    fmt::print(stderr, "flameshot's runs did not complete (is flameshot installed?)\n");
  }
  if (!pipeline.empty()) report("pipeline: 400x300 still -> PNG written (in process)", pipeline);
  fmt::print("load average after: {}\n", pivra::bench::load_average());
  std::error_code ec;
  fs::remove_all(root, ec);
  return ours_done && peer_done ? 0 : 1;
}
