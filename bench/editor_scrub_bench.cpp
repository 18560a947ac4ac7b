// Scrubbing in the editor: a generated 10-minute 1920x1080 project (H.264
// at 30 fps with a key frame every 2 s) open in the editor window on the X
// server of DISPLAY; 100 random ruler positions, each from the pointer's
// handler to the stage showing the new frame (the frame replaced and the
// window painted after it). Two paths: a press on the ruler (one preview
// start), and a drag step along it (the 70-ms throttle may defer the
// start). Beside it, per position, `ffmpeg -ss T -i F -frames:v 1` writing
// the same raw frame at the preview's size to a pipe. Target: under 50 ms
// per position.
//
// Then the timeline of a one-hour edit of 500 clips (speeds, volumes and a
// waveform): its element tree built and laid out for the window's width,
// from scratch each time, and as the next frame against the last. Target:
// under 4 ms. Again with 300 zooms and 200 overlays on their rows
// (PIVRA_BENCH_TIMELINE_ONLY=1 stops after these).
//
// Three runs each; medians and ranges of the runs' medians, CPU seconds of
// all threads and reaped children, and the X server's.
//
// Run from the build folder: bench/editor_scrub_bench [work folder]. The
// project is made once in the work folder (a minute or two).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <QWidget>
#include <fmt/format.h>

#include "editor_project.h"
#include "long_edit.h"
#include "editor_window.h"
#include "median_range.h"
#include "ui/editor/stage/stage.h"
#include "x_server.h"
#include "gui/tree.h"
#include "gui/window.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/panels.h"
#include "ui/editor/timeline/timeline.h"
#include "ui/preview/preview.h"
#include "ui/state/app_state.h"
#include "ui/windows/app_windows.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace pivra;

constexpr int kRuns = 3, kPositions = 100, kLayouts = 200;
constexpr std::uint64_t kLengthMs = 600'000;
using bench::add_segments;
using bench::kLongEditClips;
using bench::kLongEditMs;
using bench::long_edit;

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::optional<fs::path> make_project(const fs::path& dir) {
  return bench::testsrc_bundle(dir, "Scrub.cobrune", kLengthMs, false);
}

struct OpenEditor : bench::EditorWindow {
  using EditorWindow::EditorWindow;
  // The window x of a fraction of the time axis, as the last layout placed it.
  float x_at(float fraction) {
    const editor::EditorView* v = view();
    std::lock_guard lock(*v->geometry_lock);
    return v->timeline_bounds->start + fraction * v->timeline_bounds->width;
  }
  std::uint64_t frame_id() {
    const editor::EditorView* v = view();
    return v && v->screen_frame() && *v->screen_frame() ? (*v->screen_frame())->id : 0;
  }
  // From the handler to the end of the paint that shows the new frame:
  // the first window frame whose stage holds it, painted in its paint event
  // or, when it was laid out outside one, by the next paint. (One turn of
  // the event loop may take the frame and paint it both.)
  std::optional<double> step(const std::function<void(editor::EditorView&, editor::Cx&)>& handler) {
    const std::uint64_t before = frame_id();
    bool painted = false;
    std::optional<std::uint64_t> laid_out_at;  // frames painted when laid out outside a paint
    gui::set_frame_inspector([&](const gui::Window& w, const gui::Tree& tree) {
      // The stage's picture is composed from the screen frame it names.
      const gui::Node* stage = tree.find("stage-picture");
      const std::uint64_t shown = view() ? view()->stage_state().picture.screen_id() : 0;
      if (painted || laid_out_at || !stage || shown == 0 || shown == before) return;
      if (w.qt_widget()->testAttribute(Qt::WA_WState_InPaintEvent)) painted = true;
      else laid_out_at = w.frames_painted();
    });
    const auto start = Clock::now();
    change(handler);
    const bool shown = app.run_until(
        [&] { return painted || (laid_out_at && window()->frames_painted() > *laid_out_at); }, 10s);
    gui::set_frame_inspector({});
    if (!shown) return std::nullopt;
    return ms_since(start);
  }
};

struct Run {
  double median_ms = 0, cpu_s = 0, x_cpu_s = 0;
};

Run measure(std::optional<pid_t> x_server, const std::function<std::optional<double>(std::size_t)>& one, std::size_t count) {
  std::vector<double> each;
  const double cpu0 = bench::own_cpu_seconds(), x0 = bench::process_cpu_seconds(x_server);
  for (std::size_t i = 0; i < count; ++i) {
    if (auto ms = one(i)) each.push_back(*ms);
    else std::fprintf(stderr, "step %zu did not finish\n", i);
  }
  return {median(each), bench::own_cpu_seconds() - cpu0, bench::process_cpu_seconds(x_server) - x0};
}

void report(const char* name, const std::vector<Run>& runs, const char* per) {
  std::vector<double> ms, cpu, x;
  for (const Run& r : runs) ms.push_back(r.median_ms), cpu.push_back(r.cpu_s), x.push_back(r.x_cpu_s);
  std::printf("%-34s %s %s   CPU %s   X server %s\n", name, per, bench::median_range(ms, "ms", 2).c_str(),
              bench::median_range(cpu, "s", 2).c_str(), bench::median_range(x, "s", 2).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // the figures as they come
  const auto work = bench::editor_bench_project(argc, argv, make_project);
  if (!work) return 1;
  OpenEditor e(work->bundle);
  if (!e.editor) {
    std::fprintf(stderr, "the editor did not show the project\n");
    return 1;
  }
  const auto [width, height] = e.view()->preview_size();
  std::printf("preview %ux%u, window %.0fx%.0f\n", width, height, e.window()->viewport_size().width,
              e.window()->viewport_size().height);

  // The long edit, shown in place of the take's one clip and put back after
  // (closing the editor saves its edit).
  std::optional<project::EditDecision> kept;
  e.change([&](editor::EditorView& v, editor::Cx&) {
    kept = v.project->edit;
    v.project->edit.clips = long_edit().clips;
    v.duration_ms = kLongEditMs;
    std::vector<float> peaks(editor::kPeakBuckets);
    for (std::size_t i = 0; i < peaks.size(); ++i) peaks[i] = 0.1f + 0.8f * float(std::abs(std::sin(double(i) * 0.37)));
    v.sys_peaks = std::make_shared<const std::vector<float>>(std::move(peaks));
  });
  const auto x_server = bench::x_server_pid();
  const gui::Size viewport = e.window()->viewport_size();
  // From scratch, and as the window builds a frame: against the one before,
  // the playhead moved on (the chips' subtrees keep their layout).
  std::optional<gui::Tree> last;
  std::size_t nodes = 0;
  const auto build = [&](bool against_last) {
    double ms = 0;
    e.change([&](editor::EditorView& v, editor::Cx& cx) {
      v.playhead_ms = (v.playhead_ms + 7'919) % kLongEditMs;
      editor::FrameInputs in{v.theme(cx.app()), viewport, {}, editor::InspectorTab::Background, v.tracks_present, {}, {}};
      const auto start = Clock::now();
      gui::Tree tree = gui::Tree::build(editor::render_timeline(v, in, cx), viewport, nullptr, nullptr, nullptr,
                                        against_last && last ? &*last : nullptr);
      ms = ms_since(start);
      nodes = tree.paint_order().size();
      last = std::move(tree);
    });
    return ms;
  };
  std::vector<Run> scratch, next;
  for (int r = 0; r < kRuns; ++r) {
    scratch.push_back(measure(x_server, [&](std::size_t) { return build(false); }, kLayouts));
    next.push_back(measure(x_server, [&](std::size_t) { return build(true); }, kLayouts));
  }
  std::printf("one-hour timeline of %zu clips: %zu nodes\n", kLongEditClips, nodes);
  report("timeline tree and layout", scratch, "from scratch");
  report("timeline tree and layout", next, "next frame");
  // The same with its zoom and overlay rows full.
  e.change([&](editor::EditorView& v, editor::Cx&) {
    add_segments(v.project->edit);
    v.show_overlays = true;
  });
  scratch.clear();
  next.clear();
  last.reset();
  for (int r = 0; r < kRuns; ++r) {
    scratch.push_back(measure(x_server, [&](std::size_t) { return build(false); }, kLayouts));
    next.push_back(measure(x_server, [&](std::size_t) { return build(true); }, kLayouts));
  }
  std::printf("with 300 zooms and 200 overlays: %zu nodes\n", nodes);
  report("timeline tree and layout", scratch, "from scratch");
  report("timeline tree and layout", next, "next frame");
  e.change([&](editor::EditorView& v, editor::Cx&) {
    v.project->edit = *kept;
    v.duration_ms = kLengthMs;
  });
  if (const char* only = std::getenv("PIVRA_BENCH_TIMELINE_ONLY"); only && std::string_view(only) == "1") return 0;

  std::mt19937_64 random(42);
  std::uniform_real_distribution<float> pick(0.0f, 0.998f);
  std::vector<float> fractions(kPositions);
  for (float& f : fractions) f = pick(random);
  std::vector<std::uint64_t> times(kPositions);  // where each position put the playhead

  std::vector<Run> press, drag, plain;
  for (int r = 0; r < kRuns; ++r) {
    press.push_back(measure(x_server, [&](std::size_t i) {
      const float x = e.x_at(fractions[i]);
      auto ms = e.step([x](editor::EditorView& v, editor::Cx& cx) { editor::on_ruler_press(v, x, cx); });
      times[i] = e.view()->playhead_ms;
      return ms;
    }, kPositions));
    drag.push_back(measure(x_server, [&](std::size_t i) {
      const float x = e.x_at(fractions[i]);
      return e.step([x](editor::EditorView& v, editor::Cx& cx) { editor::scrub_at_pointer(v, x, cx); });
    }, kPositions));
    plain.push_back(measure(x_server, [&](std::size_t i) -> std::optional<double> {
      const auto start = Clock::now();
      auto out = base::run_to_end({"ffmpeg", "-v", "error", "-ss", preview::seconds_text(times[i]), "-i",
                                   (work->bundle / "screen.mov").string(), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                                   "bgra", "-s", fmt::format("{}x{}", width, height), "pipe:1"},
                                  {base::Stdio::null, base::Stdio::pipe, base::Stdio::null});
      if (!out || !out->status.success() || out->out.size() != std::size_t{width} * height * 4) return std::nullopt;
      return ms_since(start);
    }, kPositions));
  }
  report("editor: ruler press to frame", press, "per position");
  report("editor: drag step to frame", drag, "per position");
  report("ffmpeg -ss T -i F -frames:v 1", plain, "per position");

  return 0;
}
