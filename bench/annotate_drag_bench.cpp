// How fast the annotate window answers a drag, beside Flameshot's capture
// editor, on the X server of DISPLAY (3840x2160 or larger, with a window
// manager), over a desktop showing a 3840x2160 screen-like picture:
//   - cobrune, running idle: the picture opened as a package that holds 100
//     layers (arrows and rectangles, clear of the drag's row), the arrow
//     tool chosen (A, with a filled head like Flameshot's), then an arrow
//     drawn by an XTest drag of 120 pointer motions at 120 Hz;
//   - `flameshot gui` (Debian's Flameshot 12.1, with a session bus started
//     once beforehand): a selection of the whole display, the same 100
//     layers drawn with its arrow and rectangle tools, then the same arrow
//     drag over the same part of the picture.
// Each motion is timed from its XTest event to the first paint of the
// window (XDamage) after which the screen shows the arrow's head at the
// motion's point; motions are sent on time whatever was shown, as a
// 120-Hz pointer sends them. Three runs of each side, interleaved (ours,
// peer, ours, ...): each run's median and 95th percentile, their median
// and range over the runs, and CPU per motion of the application's process
// (all threads) and of the X server, with the load average beside them.
// PIVRA_BENCH_SHOTS=1 keeps a screenshot of each run's last frame in /tmp;
// PIVRA_BENCH_SIDE=cobrune (or flameshot) runs that side alone, and
// PIVRA_BENCH_PERF=file records the application with `perf record -g`
// during the motions of each run (file.0, file.1, ...).

#include <fcntl.h>
#include <unistd.h>

#include <X11/keysym.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "median_range.h"
#include "perf_record.h"
#include "x_desktop.h"
#include "model/annotation/edit_geometry.h"
#include "model/screenshot/package/shot_package.h"
#include "model/settings/settings.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pivra::bench::Clock;
using pivra::bench::ShownWindow;
using pivra::bench::until;
using pivra::bench::XDesktop;
using pivra::overlay::OverlayColor;
using pivra::overlay::OverlayMode;
using pivra::shot_annotate::ShotLayer;

constexpr int kPictureW = 3840, kPictureH = 2160;
constexpr int kLayers = 100, kMotions = 120;
constexpr auto kMotionPeriod = std::chrono::microseconds(8333);
// The drag, in fractions of the picture: pressed at the start, then 120
// motions to the right along one row no layer crosses, above the middle of
// the display, where Flameshot keeps its help over what is drawn.
constexpr float kDragRow = 0.41f, kPressX = 0.12f, kFirstX = 0.16f, kStepX = 0.005f;
// The magenta frame around the picture, by which the canvas is found in the window.
constexpr int kFrame = 48;
constexpr std::uint32_t kMagenta = 0xFF00FF;

// ---- the picture and its layers

// A desktop of windows with lines of text-like ink, in blues and greys (no
// red, which is what the arrows are drawn in), in a magenta frame.
std::vector<std::uint32_t> screen_picture() {
  std::vector<std::uint32_t> px(std::size_t(kPictureW) * kPictureH);
  for (int y = 0; y < kPictureH; ++y)
    for (int x = 0; x < kPictureW; ++x) {
      std::uint32_t c = 0x2B4F7A + std::uint32_t((x + y) / 96 % 4) * 0x030303;  // the wallpaper
      const int col = x / 960, wx = x % 960, row = y / 540, wy = y % 540;
      const bool window = wx > 40 && wx < 920 && wy > 30 && wy < 510 && (col + row) % 3 != 2;
      if (window) {
        c = wy < 66 ? 0xD7DCE2 : 0xF7F8FA;  // title bar and page
        const bool line = wy > 90 && (wy - 90) % 28 < 14 && wx > 70 && wx < 120 + (row * 131 + col * 71 + wy * 7) % 760;
        if (line && (wx / 9 + wy / 28) % 7 != 0) c = (wx / 9) % 5 ? 0x30343A : 0x1E5AA8;
      }
      if (x < kFrame || y < kFrame || x >= kPictureW - kFrame || y >= kPictureH - kFrame) c = kMagenta;
      px[std::size_t(y) * kPictureW + std::size_t(x)] = c;
    }
  return px;
}

struct Fraction {
  float x, y;
};

// Layer i's two ends: ten columns of ten, five rows above the drag's row
// and five below it; even ones arrows, odd ones rectangles.
std::pair<Fraction, Fraction> layer_ends(int i) {
  const int col = i % 10, row = i / 10;
  const float x = 0.07f + 0.088f * float(col);
  const float y = row < 5 ? 0.07f + 0.06f * float(row) : 0.67f + 0.06f * float(row - 5);
  return {{x, y}, {x + 0.05f, y + 0.035f}};
}
bool is_arrow(int i) { return i % 2 == 0; }


// The 3840x2160 picture with the 100 layers, as the annotate window saves
// it. Layer sizes are those of the canvas a 4K shot is edited on (1600x900).
bool write_fixture(const fs::path& path, const std::vector<std::uint32_t>& picture) {
  pivra::shot_package::ShotPackageInput in;
  in.base.width = kPictureW;
  in.base.height = kPictureH;
  in.base.pixels.resize(picture.size() * 4);
  for (std::size_t i = 0; i < picture.size(); ++i) {
    std::uint8_t* p = &in.base.pixels[i * 4];
    p[0] = std::uint8_t(picture[i]);
    p[1] = std::uint8_t(picture[i] >> 8);
    p[2] = std::uint8_t(picture[i] >> 16);
    p[3] = 255;
  }
  in.mode = pivra::screenshot::ShotCaptureMode::display;
  in.capture_rect = pivra::capture::CaptureRect{0, 0, double(kPictureW), double(kPictureH)};
  for (int i = 0; i < kLayers; ++i) {
    const OverlayMode mode = is_arrow(i) ? OverlayMode::arrow : OverlayMode::outline;
    ShotLayer l{mode, pivra::overlay::OverlayLayer::for_mode(mode), std::nullopt};
    l.layer.color = OverlayColor::from("#EF4444");
    l.layer.opacity = 1;
    l.layer.stroke_px = 4;
    if (mode == OverlayMode::outline) l.layer.shape = pivra::overlay::OverlayShape::rectangle;
    const auto [a, b] = layer_ends(i);
    pivra::shot_annotate::apply_drag_geometry(l.layer, mode, {a.x, a.y}, {b.x, b.y}, 1600, 900);
    in.layers.push_back(std::move(l));
  }
  const auto written = pivra::shot_package::save_shot_package(path, in);
  if (!written) fmt::print(stderr, "the fixture package: {}\n", written.error());
  return written.has_value();
}

// ---- the drag

// Where the picture is shown on the screen.
struct Placement {
  int left = 0, top = 0, width = 0, height = 0;
  int x(float f) const { return left + int(std::lround(f * float(width))); }
  int y(float f) const { return top + int(std::lround(f * float(height))); }
};

// The three rows of pixels the arrow's shaft runs along, from `from`,
// `n` wide: whether a column's pixels moved from what `before` held there
// (any channel by more than a fifth: the thin anti-aliased tip counts).
class Band {
 public:
  Band(XDesktop& x, int from, int row, int n) : from_(from), n_(n) {
    for (int r = -1; r <= 1; ++r) rows_.push_back(x.row(from, row + r, n));
  }
  int from() const { return from_; }
  bool changed_at(int column, const Band& before) const {
    const std::size_t i = std::size_t(column - from_), k = std::size_t(column - before.from_);
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      if (i >= rows_[r].size() || k >= before.rows_[r].size()) continue;
      const std::uint32_t now = rows_[r][i], was = before.rows_[r][k];
      for (int shift : {0, 8, 16})
        if (std::abs(int(now >> shift & 0xFF) - int(was >> shift & 0xFF)) > 48) return true;
    }
    return false;
  }

 private:
  int from_, n_;
  std::vector<std::vector<std::uint32_t>> rows_;
};

void keep_screenshot(const std::string& name) {
  if (!std::getenv("PIVRA_BENCH_SHOTS")) return;
  const std::string command = "import -window root /tmp/" + name + ".png 2>/dev/null";
  if (std::system(command.c_str()) != 0) fmt::print(stderr, "no screenshot {}\n", name);
}

struct Drag {
  std::vector<double> ms;  // one per motion that was shown
  double cpu_ms = 0, x_cpu_ms = 0;  // per motion
};

// The arrow's drag on `window`: pressed, moved once to start the arrow, then
// 120 motions on the 120-Hz clock. A motion is shown once the shaft reaches
// the point its arrow's drawn end has for it (a tapered head ends a few
// pixels short of the pointer: that gap is measured on the first move); as
// the arrow only grows along its row, a paint that shows one motion shows
// every one before it. Each paint read (XDamage) is checked against the
// motions not shown yet, in one band of pixels; a paint read after the
// pixels were asked for may be in them, so then the time of the reply counts.
Drag drag_arrow(XDesktop& x, xcb_window_t window, const Placement& at, pid_t app, const std::string& shot_name) {
  const int row = at.y(kDragRow), press = at.x(kPressX), start = at.x(kFirstX - kStepX);
  std::vector<int> points;
  for (int i = 0; i < kMotions; ++i) points.push_back(at.x(kFirstX + kStepX * float(i)));
  const Band before(x, press, row, points.back() - press + 1);
  x.move(press, row);
  x.button(true);
  x.move((press + start) / 2, row);
  x.move(start, row);
  std::this_thread::sleep_for(300ms);
  int end = start;
  const Band first(x, press, row, start - press + 1);
  while (end > press && !first.changed_at(end, before)) --end;
  // Inside the drawn arrow of a motion, beyond that of the one before (a step or more back).
  int behind = start - end + 1;
  if (end == press) {
    fmt::print(stderr, "no arrow drawn on the first moves: its end taken to be at the pointer\n");
    behind = 2;
  }
  x.watch_damage(window);
  const pivra::bench::Profile profile(app, shot_name);
  const auto server = pivra::bench::x_server_pid();
  const double cpu0 = pivra::bench::process_run_seconds(app), x0 = pivra::bench::process_run_seconds(server);

  std::vector<Clock::time_point> sent(points.size());
  std::vector<double> latency;
  std::size_t next = 0, shown = 0;
  auto due = Clock::now();
  while (shown < points.size()) {
    if (next < points.size() && Clock::now() >= due) {
      sent[next] = Clock::now();
      x.move(points[next], row);
      ++next;
      due += kMotionPeriod;
      continue;
    }
    const auto deadline = next < points.size() ? due : sent.back() + 2s;
    const auto painted = x.next_paint(deadline);
    if (!painted) {
      if (next < points.size()) continue;
      break;  // the last motions never showed
    }
    if (shown >= next) continue;
    const int from = points[shown] - behind;
    const Band now(x, from, row, points[next - 1] - from + 1);
    const auto at_reply = x.paint_waiting() ? std::optional(Clock::now()) : std::nullopt;
    std::size_t newest = shown;
    for (std::size_t j = next; j-- > shown;)
      if (now.changed_at(points[j] - behind, before)) {
        newest = j + 1;
        break;
      }
    for (; shown < newest; ++shown) latency.push_back(pivra::bench::ms_between(sent[shown], at_reply.value_or(*painted)));
  }
  if (shown < points.size()) fmt::print(stderr, "{} motions never shown (the arrow's end {} px short)\n", points.size() - shown, behind - 1);
  if (std::getenv("PIVRA_BENCH_DEBUG")) {
    fmt::print(stderr, "{}: end {} px short;", shot_name, behind - 1);
    for (double ms : latency) fmt::print(stderr, " {:.0f}", ms);
    fmt::print(stderr, "\n");
  }
  Drag d;
  d.ms = std::move(latency);
  const double n = double(std::max<std::size_t>(next, 1));
  d.cpu_ms = 1000 * (pivra::bench::process_run_seconds(app) - cpu0) / n;
  d.x_cpu_ms = 1000 * (pivra::bench::process_run_seconds(server) - x0) / n;
  x.stop_damage();
  keep_screenshot(shot_name);  // the last frame of the drag, before the release
  x.button(false);
  return d;
}

// The runs of one side.
struct Side {
  std::vector<double> medians, p95s, all, cpu, x_cpu;
  std::vector<std::string> loads;
  std::size_t motions = 0;
  void add(const Drag& d, std::string load) {
    motions += d.ms.size();
    if (d.ms.size() < std::size_t(kMotions)) return;
    medians.push_back(pivra::bench::percentile(d.ms, 0.5));
    p95s.push_back(pivra::bench::percentile(d.ms, 0.95));
    all.insert(all.end(), d.ms.begin(), d.ms.end());
    cpu.push_back(d.cpu_ms);
    x_cpu.push_back(d.x_cpu_ms);
    loads.push_back(std::move(load));
  }
  void report(const std::string& name) const {
    using pivra::bench::median_range;
    fmt::print("  {}: {} of {} motions shown\n", name, motions, 3 * kMotions);
    fmt::print("    a run's median     {}\n", median_range(medians, "ms"));
    fmt::print("    a run's 95th pct   {}\n", median_range(p95s, "ms"));
    fmt::print("    all runs' 95th pct {:.1f} ms, slowest {:.1f} ms\n", pivra::bench::percentile(all, 0.95),
               all.empty() ? 0.0 : *std::max_element(all.begin(), all.end()));
    fmt::print("    CPU per motion     {} (X server {})\n", median_range(cpu, "ms", 2), median_range(x_cpu, "ms", 2));
    fmt::print("    load at each run   {}\n", fmt::join(loads, " | "));
  }
};

// ---- cobrune

class Cobrune {
 public:
  Cobrune(const fs::path& root) : env_(pivra::bench::private_env(root)) {
    pivra::settings::Settings settings;
    settings.general.locale = "en-US";
    settings.general.permissions_prompted = true;
    settings.advanced.verbose_log = true;  // its start is read from the log
    settings.screenshot.takeover_prompted = true;
    settings.screenshot.auto_copy_on_annotate_close = false;
    // A filled head, as Flameshot's arrow has (the default tapered head ends
    // short of the pointer by more as the arrow grows).
    pivra::settings::ShotAnnotateToolPrefs arrow;
    arrow.arrow_head = pivra::overlay::ArrowHead::filled;
    settings.screenshot.annotate_style_memory.arrow = arrow;
    const auto text = settings.serialize();
    if (!text) return;
    std::ofstream(root / "config" / "cobrune" / "settings.json") << *text;
    int p[2];
    if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) return;
    pid_ = pivra::bench::spawn_quiet({COBRUNE_PATH}, env_, p[1]);
    ::close(p[1]);
    log_ = p[0];
    if (pid_ > 0 && !pivra::bench::wait_for_text(log_, "spawn_capture_control_bar: guides synced")) {
      pivra::bench::stop_child(std::exchange(pid_, -1));
    }
    std::this_thread::sleep_for(1s);  // the start-up prewarm done
  }
  ~Cobrune() {
    pivra::bench::stop_child(pid_);
    if (log_ >= 0) ::close(log_);
  }
  bool ok() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The package opened in an annotate window (the link handed to the running
  // copy, which asks first: Tab to "Allow", Space), the arrow tool chosen,
  // the drag, then the window closed with its edits dropped.
  std::optional<Drag> run(XDesktop& x, const fs::path& fixture, int run) {
    const pid_t hand_off = pivra::bench::spawn_quiet({COBRUNE_PATH, "file://" + fixture.string()}, env_);
    if (hand_off > 0) ::waitpid(hand_off, nullptr, 0);
    std::optional<ShownWindow> asked;
    if (!until([&] { return (asked = window_named("Vantrel")).has_value(); }, 20s)) return fail(x, "no link prompt");
    std::this_thread::sleep_for(300ms);  // focused once mapped
    x.tap(XK_Tab);
    x.tap(XK_space);
    std::optional<ShownWindow> annotate;
    Placement at;
    if (!until([&] { return (annotate = window_named("Annotate")) && (at = canvas_in(x, *annotate)).width > 0; }, 30s))
      return fail(x, "no annotate window showing the picture");
    std::this_thread::sleep_for(500ms);
    x.tap(XK_a);
    std::this_thread::sleep_for(300ms);
    const Drag d = drag_arrow(x, annotate->id, at, pid_, fmt::format("annotate-drag-cobrune-{}", run));
    std::this_thread::sleep_for(300ms);
    x.chord({XK_Control_L, XK_z});
    x.chord({XK_Control_L, XK_w});
    if (!until([&] { return !window_named("Annotate"); }, 20s)) return fail(x, "the annotate window stayed");
    std::this_thread::sleep_for(500ms);
    return d;
  }

 private:
  std::optional<ShownWindow> window_named(const std::string& name) const {
    XDesktop x;
    for (ShownWindow& w : x.windows_of(pid_))
      if (w.name == name) return std::move(w);
    return std::nullopt;
  }
  std::optional<Drag> fail(XDesktop&, const char* what) {
    fmt::print(stderr, "cobrune: {}\n", what);
    keep_screenshot("annotate-drag-cobrune-failed");
    return std::nullopt;
  }
  // The picture's frame on the window's middle row and column.
  static Placement canvas_in(XDesktop& x, const ShownWindow& w) {
    auto span = [](const std::vector<std::uint32_t>& line) -> std::pair<int, int> {
      auto magenta = [](std::uint32_t c) { return (c >> 16 & 0xFF) > 200 && (c >> 8 & 0xFF) < 80 && (c & 0xFF) > 200; };
      int first = -1, last = -1;
      for (int i = 0; i < int(line.size()); ++i)
        if (magenta(line[std::size_t(i)])) {
          if (first < 0) first = i;
          last = i;
        }
      return {first, last};
    };
    const auto [left, right] = span(x.row(w.x, w.y + w.height / 2, w.width));
    std::vector<std::uint32_t> column;
    for (int y = 0; y < w.height; y += 1) column.push_back(x.pixel(w.x + (left + right) / 2, w.y + y));
    const auto [top, bottom] = span(column);
    if (left < 0 || top < 0 || right - left < 200 || bottom - top < 100) return {};
    return {w.x + left, w.y + top, right - left + 1, bottom - top + 1};
  }

  std::vector<std::string> env_;
  pid_t pid_ = -1;
  int log_ = -1;
};

// ---- Flameshot

std::optional<Drag> run_flameshot(XDesktop& x, const std::vector<std::string>& env, int run) {
  const pid_t fs_pid = pivra::bench::spawn_quiet({"flameshot", "gui"}, env);
  if (fs_pid <= 0) return std::nullopt;
  std::optional<ShownWindow> window;
  const bool up = until([&] {
    for (ShownWindow& w : x.windows_of(fs_pid))
      if (w.width >= x.width() / 2) window = std::move(w);
    return window.has_value();
  }, 20s);
  std::optional<Drag> d;
  if (up) {
    std::this_thread::sleep_for(800ms);
    const Placement at{0, 0, x.width(), x.height()};
    // A selection of the whole display, then the 100 layers with its arrow
    // (A) and rectangle (R) tools, then the arrow tool again.
    x.move(0, 0);
    x.button(true);
    x.move(x.width() / 2, x.height() / 2);
    x.move(x.width() - 1, x.height() - 1);
    x.button(false);
    std::this_thread::sleep_for(300ms);
    for (const bool arrows : {true, false}) {
      x.tap(arrows ? XK_a : XK_r);
      std::this_thread::sleep_for(100ms);
      for (int i = 0; i < kLayers; ++i) {
        if (is_arrow(i) != arrows) continue;
        const auto [a, b] = layer_ends(i);
        x.move(at.x(a.x), at.y(a.y));
        x.button(true);
        x.move(at.x((a.x + b.x) / 2), at.y((a.y + b.y) / 2));
        x.move(at.x(b.x), at.y(b.y));
        x.button(false);
        std::this_thread::sleep_for(15ms);
      }
    }
    x.tap(XK_a);
    std::this_thread::sleep_for(500ms);
    d = drag_arrow(x, window->id, at, fs_pid, fmt::format("annotate-drag-flameshot-{}", run));
  } else {
    fmt::print(stderr, "flameshot: no capture window\n");
  }
  x.tap(XK_Escape);
  pivra::bench::await_child(fs_pid);
  std::this_thread::sleep_for(500ms);
  return d;
}

}  // namespace

int main() {
  if (!std::getenv("DISPLAY")) {
    fmt::print(stderr, "annotate_drag_bench needs DISPLAY (an X server of 3840x2160 or more with a window manager)\n");
    return 1;
  }
  XDesktop x;
  if (!x.ok() || !x.has_damage()) {
    fmt::print(stderr, "annotate_drag_bench: no X server with the DAMAGE extension\n");
    return 1;
  }
  if (x.width() < kPictureW || x.height() < kPictureH) {
    fmt::print(stderr, "annotate_drag_bench: the screen is {}x{}, it needs {}x{}\n", x.width(), x.height(), kPictureW,
               kPictureH);
    return 1;
  }
  char pattern[] = "/tmp/pivra-annotate-drag-XXXXXX";
  const fs::path root = ::mkdtemp(pattern);
  const auto picture = screen_picture();
  x.show_picture(picture);
  const fs::path fixture = root / "fixture.qorm";
  if (!write_fixture(fixture, picture)) return 1;

  fmt::print("annotate drag: {} layers on a {}x{} shot, {} motions at 120 Hz, three runs interleaved; load average {}\n",
             kLayers, kPictureW, kPictureH, kMotions, pivra::bench::load_average());
  Cobrune ours(root / "cobrune");
  if (!ours.ok()) {
    fmt::print(stderr, "cobrune did not start\n");
    return 1;
  }
  auto peer_env = pivra::bench::private_env(root / "flameshot");
  pivra::bench::SessionBus bus(peer_env);
  if (!bus.ok()) fmt::print(stderr, "no session bus for flameshot\n");
  const std::string only = std::getenv("PIVRA_BENCH_SIDE") ? std::getenv("PIVRA_BENCH_SIDE") : "";
  Side cobrune, flameshot;
  for (int run = 0; run < 3; ++run) {
    std::string load = pivra::bench::load_average();
    if (only != "flameshot")
      if (const auto d = ours.run(x, fixture, run)) cobrune.add(*d, std::move(load));
    load = pivra::bench::load_average();
    if (only != "cobrune")
      if (const auto d = run_flameshot(x, peer_env, run)) flameshot.add(*d, std::move(load));
  }
  fmt::print("motion -> the window's paint that shows it (XDamage): median (range) over the runs\n");
  cobrune.report("cobrune annotate window");
  flameshot.report("flameshot gui capture editor");
  fmt::print("load average after: {}\n", pivra::bench::load_average());
  std::error_code ec;
  fs::remove_all(root, ec);
  return cobrune.medians.size() == 3 && flameshot.medians.size() == 3 ? 0 : 1;
}
