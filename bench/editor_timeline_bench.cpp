// The editor's timeline on a long project: one hour cut into 500 clips
// (transitions at every fifth cut), 300 zooms, 200 overlays, 40 3D moves,
// 40 camera layouts and 1,000 caption cues, with camera, microphone and
// system sound rows, open in the editor window on the X server of DISPLAY.
// Per frame (the playhead moved on): the timeline's element tree as the
// window's render builds it, and its layout, from scratch and against the
// frame before. Target: under 4 ms per frame. Beside it, what painting
// that frame costs (the timeline's tree painted into an image of the
// window's size, the resources kept between frames as a window keeps
// them), and the same frames with the timeline zoomed all the way in.
//
// Three runs; medians and ranges of the runs' medians, and the CPU seconds
// of all threads and reaped children.
//
// Run from the build folder: bench/editor_timeline_bench [work folder].

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "editor_project.h"
#include "editor_window.h"
#include "long_edit.h"
#include "median_range.h"
#include <QImage>
#include <QPainter>

#include "gui/resources.h"
#include "gui/tree.h"
#include "gui/window.h"
#include "ui/editor/panels.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace pivra;

constexpr int kRuns = 3, kFrames = 200;
constexpr std::uint64_t kCues = 1000;

// The hour of the scrub benchmark with every row of the timeline full:
// its 300 zooms and 200 overlays, transitions at every fifth cut, 40 3D
// moves and 40 camera layouts.
project::EditDecision hour_edit() {
  project::EditDecision e = bench::long_edit();
  e.auto_zoom = false;
  bench::add_segments(e);
  for (std::uint64_t b = 0; b + 1 < bench::kLongEditClips; b += 5)
    e.transitions.push_back({b, project::TransitionKind::crossfade, 400});
  for (std::uint64_t i = 0; i < 40; ++i) {
    transform3d::Transform3dSegment s;
    s.id = i + 1;
    s.start_ms = i * 90'000;
    s.end_ms = s.start_ms + 20'000;
    s.action = static_cast<transform3d::Transform3dAction>(i % 10);
    e.transform3d.push_back(s);
    camera_layout::CameraLayoutSegment c;
    c.id = i + 1;
    c.start_ms = 40'000 + i * 90'000;
    c.end_ms = c.start_ms + 30'000;
    c.stage = static_cast<camera_layout::CameraStage>(i % 4);
    e.camera_layouts.push_back(c);
  }
  return e;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const auto dir = bench::editor_bench_folder(argc, argv);
  if (!dir) return 1;
  // The movie is short: the edit's clips and the length set below make the hour.
  const auto bundle = bench::testsrc_bundle(*dir, "Timeline.cobrune", 4000, false);
  if (!bundle) {
    std::fprintf(stderr, "could not make the project\n");
    return 1;
  }
  bench::EditorWindow e(*bundle);
  if (!e.editor) {
    std::fprintf(stderr, "the editor did not show the project\n");
    return 1;
  }
  e.change([](editor::EditorView& v, editor::Cx&) {
    v.kill_preview();
    v.project->edit = hour_edit();
    v.duration_ms = bench::kLongEditMs;
    v.tracks_present = editor::TrackPresence{true, true, true};
    v.caption_cues.clear();
    for (std::uint64_t i = 0; i < kCues; ++i)
      v.caption_cues.push_back({i * 3600, i * 3600 + 2500, "A caption cue of a few words"});
    v.cue_styles.assign(kCues / 2, captions::CueStyle{std::nullopt, std::string("#FFEE00"), true, {}});
    v.timeline_well_h = 520;
    v.show_overlays = true;  // the stored view state of a new project hides the row
  });
  const gui::Size viewport = e.window()->viewport_size();
  std::printf("window %.0fx%.0f, load %s\n", viewport.width, viewport.height, bench::load_average().c_str());

  // From scratch, and as the window builds a frame: against the one before,
  // the playhead moved on.
  std::optional<gui::Tree> last;
  std::size_t nodes = 0;
  QImage canvas(static_cast<int>(viewport.width), static_cast<int>(viewport.height), QImage::Format_ARGB32_Premultiplied);
  gui::PaintResources resources;
  struct Figures {
    double build_ms, paint_ms, cpu_s;
  };
  const auto measure = [&](bool against_last) {
    std::vector<double> each, painted;
    const double cpu0 = bench::own_cpu_seconds();
    for (int i = 0; i < kFrames; ++i) {
      e.change([&](editor::EditorView& v, editor::Cx& cx) {
        v.playhead_ms = (v.playhead_ms + 7'919) % bench::kLongEditMs;
        editor::FrameInputs in{v.theme(cx.app()), viewport, {}, editor::InspectorTab::Background, v.tracks_present, {}, {}};
        const auto start = Clock::now();
        gui::Tree tree = gui::Tree::build(editor::render_timeline(v, in, cx), viewport, nullptr, nullptr, nullptr,
                                          against_last && last ? &*last : nullptr);
        each.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        nodes = tree.paint_order().size();
        if (against_last) {
          const auto paint_start = Clock::now();
          QPainter p(&canvas);
          tree.paint(p, resources);
          p.end();
          painted.push_back(std::chrono::duration<double, std::milli>(Clock::now() - paint_start).count());
        }
        last = std::move(tree);
      });
    }
    return Figures{median(each), median(painted), bench::own_cpu_seconds() - cpu0};
  };
  for (const float zoom : {0.05f, 1.0f}) {
    // The zoom of a new project's stored view, then all the way in (six times
    // the width, scrolled to the middle of the hour).
    e.change([&](editor::EditorView& v, editor::Cx&) {
      v.timeline_zoom = zoom;
      v.lanes_scroll.set_offset({zoom < 1 ? 0.0f : 2.5f * viewport.width, 0});
    });
    // Two frames in the window: the scroller and the lanes laid out at this zoom.
    for (int k = 0; k < 2; ++k) {
      e.change([](editor::EditorView&, editor::Cx& cx) { cx.notify(); });
      e.window()->draw();
    }
    for (const bool next : {false, true}) {
      std::vector<double> medians, paints, cpu;
      last.reset();
      for (int run = 0; run < kRuns; ++run) {
        const Figures f = measure(next);
        medians.push_back(f.build_ms);
        paints.push_back(f.paint_ms);
        cpu.push_back(f.cpu_s);
      }
      std::printf("zoom %.2f, timeline tree and layout (%s, %zu nodes): %s per frame   CPU %s per %d%s%s\n", zoom,
                  next ? "next frame" : "from scratch", nodes, bench::median_range(medians, "ms", 2).c_str(),
                  bench::median_range(cpu, "s", 2).c_str(), kFrames, next ? "   paint " : "",
                  next ? bench::median_range(paints, "ms", 2).c_str() : "");
    }
  }
  std::printf("load %s\n", bench::load_average().c_str());
  return 0;
}
