// The editor's stage during playback: a generated 20-s 1920x1080 project
// with zooms, the camera bubble and a 3D turn, open in the editor window on
// the X server of DISPLAY. Per played frame (33 ms on, a new screen
// picture): the stage's element tree with its composed picture, its layout
// and its paint, as the window's render builds it. Target: under 8 ms per
// frame, so that a 60-fps preview leaves room. Beside it in the same run,
// the export compositor drawing the same frames at the export's 1920x1080,
// read back as the export's writer takes them; and the whole window's
// frame (every panel, for scale).
//
// Three runs; medians and ranges of the runs' medians, CPU seconds of all
// threads and reaped children, and the X server's.
//
// Run from the build folder: bench/editor_stage_bench [work folder].

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>
#include <fmt/format.h>

#include "editor_project.h"
#include "editor_window.h"
#include "median_range.h"
#include "x_server.h"
#include "gui/paint.h"
#include "gui/tree.h"
#include "gui/window.h"
#include "media/export/compositor.h"
#include "render/scene.h"
#include "store/events_db.h"
#include "ui/editor/panels.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace pivra;

constexpr int kRuns = 3, kFrames = 150, kPictures = 12;
constexpr std::uint64_t kLengthMs = 20'000, kStepMs = 33;

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Zooms in and out, a 3D turn held in the middle, the bubble at its corner.
project::EditDecision stage_edit() {
  project::EditDecision e;
  e.auto_zoom = false;
  e.bg.fill = project::BackgroundFill::solid;
  e.bg.color = "#2B3A55";
  e.bg.shadow = 0.35f;
  e.bg.padding = 0.08f;
  e.bg.radius = 14;
  e.cursor.visible = true;
  e.cursor.click_zoom = 0.5f;
  for (std::uint64_t i = 0; i < 4; ++i) {
    e.zooms.push_back(project::ZoomSegment{i + 1, 500 + i * 5000, 3500 + i * 5000, 800, 800,
                                           {0.3 + 0.1 * double(i), 0.4}, 2.0, true, true});
  }
  transform3d::Transform3dSegment turn;
  turn.id = 1;
  turn.start_ms = 6000;
  turn.end_ms = 14'000;
  turn.end = {0.45f, 0.18f, 0.4f, 0, 0, 1};
  e.transform3d.push_back(turn);
  return e;
}

std::optional<fs::path> make_project(const fs::path& dir) {
  const bool fresh = !fs::exists(dir / "Stage.cobrune" / "events.sqlite");
  const auto bundle = bench::testsrc_bundle(dir, "Stage.cobrune", kLengthMs, true);
  if (!bundle || !fresh) return bundle;
  auto p = project::Project::open(*bundle);
  if (!p) return std::nullopt;
  p->edit = stage_edit();
  if (!p->save_edit()) return std::nullopt;
  return bundle;
}

// kPictures frames of the movie, decoded once, as the preview hands them over.
std::vector<editor::Image> movie_pictures(const fs::path& movie) {
  auto run = base::run_to_end({"ffmpeg", "-v", "error", "-i", movie.string(), "-frames:v", std::to_string(kPictures),
                               "-f", "rawvideo", "-pix_fmt", "bgra", "pipe:1"},
                              {base::Stdio::null, base::Stdio::pipe, base::Stdio::inherit});
  std::vector<editor::Image> out;
  const std::size_t each = 1920u * 1080u * 4u;
  if (!run || run->out.size() < each * kPictures) return out;
  for (int i = 0; i < kPictures; ++i)
    out.push_back(gui::RenderImage::from_bgra(1920, 1080, reinterpret_cast<const std::uint8_t*>(run->out.data()) + i * each));
  return out;
}

struct Run {
  double median_ms = 0, cpu_s = 0, x_cpu_s = 0;
};

Run measure(std::optional<pid_t> x_server, const std::function<double(int)>& one) {
  std::vector<double> each;
  const double cpu0 = bench::own_cpu_seconds(), x0 = bench::process_cpu_seconds(x_server);
  for (int i = 0; i < kFrames; ++i) each.push_back(one(i));
  return {median(each), bench::own_cpu_seconds() - cpu0, bench::process_cpu_seconds(x_server) - x0};
}

void report(const char* name, const std::vector<Run>& runs) {
  std::vector<double> ms, cpu, x;
  for (const Run& r : runs) ms.push_back(r.median_ms), cpu.push_back(r.cpu_s), x.push_back(r.x_cpu_s);
  std::printf("%-44s %s per frame   CPU %s per %d   X server %s\n", name, bench::median_range(ms, "ms", 2).c_str(),
              bench::median_range(cpu, "s", 2).c_str(), kFrames, bench::median_range(x, "s", 2).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const auto work = bench::editor_bench_project(argc, argv, make_project);
  if (!work) return 1;
  const auto pictures = movie_pictures(work->bundle / "screen.mov");
  if (pictures.size() != kPictures) {
    std::fprintf(stderr, "could not decode the movie\n");
    return 1;
  }
  bench::EditorWindow e(work->bundle);
  if (!e.editor) {
    std::fprintf(stderr, "the editor did not show the project\n");
    return 1;
  }
  QImage camera_frame(640, 360, QImage::Format_ARGB32);
  camera_frame.fill(QColor(180, 120, 90));
  const editor::Image camera = gui::RenderImage::from_qimage(camera_frame);
  e.change([&](editor::EditorView& v, editor::Cx&) {
    v.tracks_present.camera = true;
    v.camera_frame() = camera;
  });
  const auto x_server = bench::x_server_pid();
  const gui::Size viewport = e.window()->viewport_size();
  std::printf("window %.0fx%.0f, load %s\n", viewport.width, viewport.height, bench::load_average().c_str());

  // One played frame: the playhead 33 ms on and a new screen picture.
  std::uint64_t playhead = 0;
  const auto advance = [&](int i) {
    playhead = (playhead + kStepMs) % kLengthMs;
    e.change([&](editor::EditorView& v, editor::Cx&) {
      v.playhead_ms = playhead;
      v.screen_frame() = pictures[std::size_t(i) % pictures.size()];
    });
  };

  // The stage alone: its tree (with the compose), layout and paint.
  std::optional<gui::Size> stage_size;
  QImage canvas;
  const auto stage_frame = [&](int i) {
    advance(i);
    const auto [ms, size] = e.paint_stage(canvas);
    stage_size = size;
    return ms;
  };

  // The export compositor on the same frames at 1920x1080, read back.
  auto compositor = media::open_compositor(media::CompositorKind::automatic);
  if (!compositor) {
    std::fprintf(stderr, "no compositor: %s\n", compositor.error().c_str());
    return 1;
  }
  auto& c = **compositor;
  auto screen = c.picture(), cam = c.picture();
  auto target = c.target(1920, 1080);
  std::vector<std::uint8_t> out(1920u * 1080u * 4u);
  const store::CaptureRect capture{0, 0, 1920, 1080};
  const auto cursor = scene::normalize_cursor(events_db::load_cursor_path(work->bundle), capture);
  const auto clicks = scene::collect_clicks(events_db::load_interactions(work->bundle), capture);
  const project::EditDecision edit = stage_edit();
  (void)c.upload(*cam, camera_frame.constBits(), 640, 360);
  const auto export_frame = [&](int i) {
    playhead = (playhead + kStepMs) % kLengthMs;
    const QImage& pic = pictures[std::size_t(i) % pictures.size()]->image;
    const auto start = Clock::now();
    const scene::SceneFrame at{.capture_rect = capture,
                               .cursor_path = cursor,
                               .clicks = clicks,
                               .source_width = 1920,
                               .source_height = 1080,
                               .t_ms = 100 + playhead,
                               .edit = edit,
                               .output_width = 1920,
                               .output_height = 1080,
                               .camera_available = true,
                               .camera_enabled = true};
    (void)c.lend(*screen, pic.constBits(), 1920, 1080);
    media::Compositor::Inputs in;
    in.screen = screen.get();
    in.camera = cam.get();
    in.screen_opaque = in.camera_opaque = true;
    (void)c.compose(*target, scene::evaluate(at), in);
    (void)c.read(*target, out.data());
    return ms_since(start);
  };

  // The whole window's frame: every panel's tree, layout and paint.
  const auto window_frame = [&](int i) {
    advance(i);
    const auto start = Clock::now();
    (void)e.window()->grab();
    return ms_since(start);
  };

  std::vector<Run> stage, exported, window;
  for (int r = 0; r < kRuns; ++r) {
    playhead = 0;
    stage.push_back(measure(x_server, stage_frame));
    playhead = 0;
    exported.push_back(measure(x_server, export_frame));
    playhead = 0;
    window.push_back(measure(x_server, window_frame));
  }
  if (stage_size) std::printf("stage %.0fx%.0f, composed on %s\n", stage_size->width, stage_size->height, c.renderer().c_str());
  report("stage: tree with its picture, layout, paint", stage);
  report("export compositor 1920x1080, read back", exported);
  report("whole editor window frame", window);
  return 0;
}
