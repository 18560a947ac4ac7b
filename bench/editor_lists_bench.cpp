// The editor on projects with long lists, each read from disk as the app
// reads it: 100,000 clips, 100,000 markers (the Markers tab open), 350,000
// caption cues (the Captions tab open), and 100,000 each of zooms and
// overlays, on the X server of DISPLAY. Per project: the open, from
// `present_editor` to the first frame the editor window drew with the
// project (target: under 2 s), then frames scrolled as a user scrolls, the
// lanes moved on by a third of their view and the inspector by a screen
// each frame, drawn whole by the window (target: under 16 ms), then ten
// edits (a marker added) each with the frame that shows it, a zoom moved
// by a drag of ten steps and its release, each with its frame (into a room
// of 20 s one edit makes by taking 3,333 zooms away), and the ten
// edits undone, one redone and a marker added after them, each with its
// frame (target for all: under
// 50 ms, the files written off the UI thread), with the undo steps held and
// their memory, the elements a frame holds and the process's RSS afterwards
// and at its peak from the first edit on; then ten overlays switched off in
// a row (edits that each change a long list), each with its frame (under
// 50 ms too), and the peak RSS over them.
//
// Three runs; medians and ranges of the runs' figures, the CPU seconds of
// all threads and the load average beside them.
//
// Run from the build folder: bench/editor_lists_bench [work folder]
// [--make-only]. The movie (ten minutes) is made once in the work folder;
// each project is written there as Lists-<n>.cobrune (kept, to open in the
// app; --make-only writes them and stops). PIVRA_BENCH_CASE=<part of a
// name> ("zooms") runs only the projects whose name holds it.
// PIVRA_BENCH_PERF=<file> records a profile of each run's zoom drag and of
// its overlays switched off (bench/perf_record.h; <file>.drag and
// <file>.toggle, the last run's kept).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor_project.h"
#include "median_range.h"
#include "own_memory.h"
#include "perf_record.h"
#include "model/project/project.h"
#include "model/transcript/captions.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/markers.h"
#include "ui/editor/pointer_state.h"
#include "ui/editor/timeline/segment_chips.h"
#include "ui/editor/timeline/timeline.h"
#include "ui/state/app_state.h"
#include "ui/windows/app_windows.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace pivra;

constexpr int kRuns = 3, kScrollFrames = 60, kEdits = 10, kDragSteps = 10;
constexpr std::size_t kRoomZooms = 3'333;
constexpr std::uint64_t kMovieMs = 600'000;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }


struct Case {
  const char* name;
  editor::InspectorTab tab;
  std::function<void(project::EditDecision&, std::vector<captions::CaptionCue>&)> fill;
};

const Case kCases[] = {
    {"100,000 clips", editor::InspectorTab::Background,
     [](project::EditDecision& e, std::vector<captions::CaptionCue>&) {
       e.clips.clear();
       // Cut every 6 ms, the source played through in order.
       for (std::uint64_t i = 0; i < 100'000; ++i) e.clips.push_back({i + 1, i * 6, i * 6 + 6, 1.0f, 1.0f, {}, {}, false});
     }},
    {"100,000 markers", editor::InspectorTab::Marker,
     [](project::EditDecision& e, std::vector<captions::CaptionCue>&) {
       for (std::uint64_t i = 0; i < 100'000; ++i) {
         marker::Marker m = marker::Marker::make(i + 1, static_cast<marker::MarkerKind>(i % 8), i * 6, i * 6 + 1000);
         m.label = "Marker " + std::to_string(i + 1);
         e.markers.push_back(m);
       }
     }},
    {"350,000 cues", editor::InspectorTab::Captions,
     [](project::EditDecision&, std::vector<captions::CaptionCue>& cues) {
       for (std::uint64_t i = 0; i < 350'000; ++i) {
         const std::uint64_t at = i * kMovieMs / 350'000;
         cues.push_back({at, at + 1, "A caption cue of a few words"});
       }
     }},
    {"100,000 zooms and overlays", editor::InspectorTab::Background,
     [](project::EditDecision& e, std::vector<captions::CaptionCue>&) {
       e.auto_zoom = false;
       for (std::uint64_t i = 0; i < 100'000; ++i) {
         project::ZoomSegment z;
         z.id = i + 1;
         z.start_ms = i * 6;
         z.end_ms = z.start_ms + 4;
         z.manual = true;
         e.zooms.push_back(z);
         e.overlays.push_back(
             overlay::OverlaySegment::new_with_mode(i + 1, i * 6, i * 6 + 5, overlay::OverlayMode::arrow));
       }
     }},
};

// The bundle of a case: the movie shared, the lists in edit.json and captions.srt.
bool write_case(const fs::path& movie_bundle, const fs::path& bundle, const Case& c) {
  std::error_code ec;
  fs::remove_all(bundle, ec);
  fs::create_directories(bundle);
  for (const char* f : {"screen.mov", "session.json", "events.sqlite"}) {
    fs::copy_file(movie_bundle / f, bundle / f, ec);
    if (ec) return false;
  }
  auto p = project::Project::open(bundle);
  if (!p) return false;
  std::vector<captions::CaptionCue> cues;
  p->edit.view.show_overlays = true;
  c.fill(p->edit, cues);
  if (auto saved = p->save_edit(); !saved) {
    std::fprintf(stderr, "%s: %s\n", c.name, saved.error().c_str());
    return false;
  }
  return cues.empty() || captions::save_srt(bundle, cues).has_value();
}

struct Figures {
  double open_ms = 0, frame_ms = 0, edit_ms = 0, edit_max_ms = 0, cpu_s = 0, rss = 0;
  double drag_ms = 0, drag_max_ms = 0, drag_moved_ms = 0, undo_ms = 0, undo_max_ms = 0, undo_mb = 0, edit_peak = 0, toggle_peak = 0;
  double toggle_ms = 0, toggle_max_ms = 0;
  std::size_t nodes = 0, undo_steps = 0;
};

std::optional<Figures> run_once(const fs::path& bundle, const Case& c) {
  gui::App app;
  auto state = app.new_entity<state::AppState>([] { return state::AppState::create(state::StateServices::system()); });
  app.set_global(state::AppHandle{state});
  windows::set_ops(app, std::make_shared<windows::AppWindows>());
  windows::ensure_editor_window(state, app);
  (void)state.update(app, [&](state::AppState& s, auto&) { s.last_project_path = bundle; });
  auto editor = state.read(app)->window_slots.editor.as<editor::EditorView>();
  if (!editor) return std::nullopt;
  const auto view = [&]() -> const editor::EditorView* {
    return editor->root(app) ? editor->root(app)->read(app) : nullptr;
  };
  Figures f;
  const double cpu0 = bench::own_cpu_seconds();
  const auto start = Clock::now();
  windows::present_editor(state, app);
  // Open: the project in the view and a frame of the window drawn with it.
  if (!app.run_until([&] { return view() && view()->project && !view()->loading; }, 120s)) return std::nullopt;
  gui::Window* w = editor->window(app);
  if (!w) return std::nullopt;
  (void)editor->root(app)->update(app, [&](editor::EditorView& v, editor::Cx& cx) {
    v.inspector_tab = c.tab;
    cx.notify();
  });
  w->draw();
  f.open_ms = ms_since(start);
  app.run_until([] { return false; }, 300ms);  // the scroll sizes of the first layout settle

  std::vector<double> frames;
  for (int i = 0; i < kScrollFrames; ++i) {
    (void)editor->root(app)->update(app, [&](editor::EditorView& v, editor::Cx& cx) {
      const gui::Point lanes = v.lanes_scroll.offset();
      v.timeline_zoom = 1.0f;
      v.lanes_scroll.set_offset({lanes.x + std::max(v.lanes_scroll.viewport().width, 1.0f) / 3, 0});
      const gui::Point inspector = v.inspector_scroll().offset();
      v.inspector_scroll().set_offset({0, inspector.y + 700});
      cx.notify();
    });
    const auto t = Clock::now();
    w->draw();
    frames.push_back(ms_since(t));
  }
  std::sort(frames.begin(), frames.end());
  f.frame_ms = frames[frames.size() / 2];
  f.nodes = w->tree().paint_order().size();

  // Edits as a user makes them: a marker added a second further on each
  // time, the change and the frame that shows it, on the UI thread. The
  // peak RSS from here to the end of the undos: what the edits, their undo
  // steps and the writes still under way hold at most.
  bench::reset_peak();
  std::vector<double> edits;
  for (int i = 0; i < kEdits; ++i) {
    const auto t = Clock::now();
    (void)editor->root(app)->update(app, [&](editor::EditorView& v, editor::Cx& cx) {
      v.playhead_ms = std::min<std::uint64_t>(v.duration_ms, 1000 * std::uint64_t(i + 1));
      editor::add_marker_at_playhead(v, cx);
    });
    w->draw();
    edits.push_back(ms_since(t));
  }
  std::sort(edits.begin(), edits.end());
  f.edit_ms = edits[edits.size() / 2];
  f.edit_max_ms = edits.back();

  // A zoom moved as a drag moves it, a step and its frame each, and the
  // release that ends it (the drag's one undo step). Zooms 6 ms apart
  // leave none room to move (a zoom is at least 400 ms): first one edit
  // takes the 3,333 zooms of the 20 s after the one under the middle of
  // the lanes away, its write waited for, and the drag moves that zoom
  // into the room a pixel a step.
  std::size_t dragged = 0;
  std::uint64_t drag_from = 0;
  if (view()->project->edit.zooms.size() > kRoomZooms + 1) {
    (void)editor->root(app)->update(app, [&](editor::EditorView& v, editor::Cx& cx) {
      const float x = v.timeline_bounds->start + v.timeline_bounds->width / 2;
      const std::uint64_t at = editor::source_time_at(v, x);
      auto& zooms = v.project->edit.zooms;
      const auto zoom = std::upper_bound(zooms.begin(), zooms.end(), at,
                                         [](std::uint64_t ms, const project::ZoomSegment& z) { return ms < z.start_ms; });
      dragged = static_cast<std::size_t>(std::max<std::ptrdiff_t>(zoom - zooms.begin() - 1, 0));
      const auto gone = std::min(zooms.size(), dragged + 1 + kRoomZooms);
      v.snapshot_for_undo();
      zooms.erase(zooms.begin() + static_cast<std::ptrdiff_t>(dragged + 1), zooms.begin() + static_cast<std::ptrdiff_t>(gone));
      v.save_edit();
      drag_from = zooms[dragged].start_ms;
      cx.notify();
    });
    w->draw();
    (void)view()->last_save_error();
  }
  std::vector<double> drags;
  std::optional<bench::Profile> profile;
  if (view()->project->edit.zooms.size() > 1) profile.emplace(::getpid(), "drag");
  for (int i = 0; i <= kDragSteps && view()->project->edit.zooms.size() > 1; ++i) {
    const auto t = Clock::now();
    (void)editor->root(app)->update(app, [&](editor::EditorView& v, editor::Cx& cx) {
      const float x = v.timeline_bounds->start + v.timeline_bounds->width / 2;
      if (i == 0) {
        v.begin_zoom_drag(dragged, editor::DragEdge::Move, x);
      } else if (i < kDragSteps) {
        v.drag_zoom_edge(x + static_cast<float>(i));
      } else {
        editor::end_segment_drag(v, v.pointer_state->zoom_drag, cx);
      }
      cx.notify();
    });
    w->draw();
    if (i > 0) drags.push_back(ms_since(t));
  }
  profile.reset();
  if (!drags.empty() && dragged < view()->project->edit.zooms.size())
    f.drag_moved_ms = static_cast<double>(view()->project->edit.zooms[dragged].start_ms) - static_cast<double>(drag_from);
  if (!drags.empty()) {
    std::sort(drags.begin(), drags.end());
    f.drag_ms = drags[drags.size() / 2];
    f.drag_max_ms = drags.back();
  }

  // Undo as far as the edits above, redo once, then a marker added (which
  // lets the steps undone go), a frame each.
  std::vector<double> undos;
  for (int i = 0; i <= kEdits + 1; ++i) {
    const auto t = Clock::now();
    (void)editor->root(app)->update(app, [&](editor::EditorView& v, editor::Cx& cx) {
      if (i < kEdits) v.undo();
      else if (i == kEdits) v.redo();
      else editor::add_marker_at_playhead(v, cx);
      cx.notify();
    });
    w->draw();
    undos.push_back(ms_since(t));
  }
  std::sort(undos.begin(), undos.end());
  f.undo_ms = undos[undos.size() / 2];
  f.undo_max_ms = undos.back();
  f.undo_steps = view()->undo_stack.size() + view()->redo_stack.size();
  f.undo_mb = static_cast<double>(view()->undo_stack.bytes()) / 1e6;  // the two stacks' one count
  f.cpu_s = bench::own_cpu_seconds() - cpu0;
  f.edit_peak = bench::peak_mb();
  // Ten edits in a row that each change a long list (an overlay switched
  // off): each save's copy of the edit then holds a list of its own, and the
  // peak RSS says what the saves and undo steps still held keep alive.
  bench::reset_peak();
  std::vector<double> toggles;
  if (!view()->project->edit.overlays.empty()) profile.emplace(::getpid(), "toggle");
  for (int i = 0; i < kEdits && !view()->project->edit.overlays.empty(); ++i) {
    const auto t = Clock::now();
    (void)editor->root(app)->update(app, [&](editor::EditorView& v, editor::Cx& cx) {
      editor::overlay_toggle_enabled(v, v.project->edit.overlays[static_cast<std::size_t>(i)].id);
      cx.notify();
    });
    w->draw();
    toggles.push_back(ms_since(t));
  }
  profile.reset();
  f.toggle_peak = bench::peak_mb();
  if (!toggles.empty()) {
    std::sort(toggles.begin(), toggles.end());
    f.toggle_ms = toggles[toggles.size() / 2];
    f.toggle_max_ms = toggles.back();
  }
  f.rss = bench::resident_mb();
  for (gui::Window* win : app.windows()) win->close();
  app.run_until([] { return false; }, 200ms);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const auto dir = bench::editor_bench_folder(argc, argv);
  if (!dir) return 1;
  const auto movie = bench::testsrc_bundle(*dir, "Movie.cobrune", kMovieMs, false);
  if (!movie) {
    std::fprintf(stderr, "could not make the movie\n");
    return 1;
  }
  const bool make_only = argc > 2 && std::string(argv[2]) == "--make-only";
  std::printf("load %s\n", bench::load_average().c_str());
  int n = 0;
  const char* only = std::getenv("PIVRA_BENCH_CASE");
  for (const Case& c : kCases) {
    const fs::path bundle = *dir / ("Lists-" + std::to_string(++n) + ".cobrune");
    if (only && std::string_view(c.name).find(only) == std::string_view::npos) continue;
    if (!write_case(*movie, bundle, c)) {
      std::fprintf(stderr, "%s: could not write the project\n", c.name);
      return 1;
    }
    if (make_only) {
      std::printf("%s: %s\n", c.name, bundle.c_str());
      continue;
    }
    std::vector<double> open, frame, edit, edit_max, drag, drag_max, drag_moved, undo, undo_max, undo_mb, undo_steps, cpu, rss, peak,
        toggle, toggle_max, toggle_peak, nodes;
    for (int run = 0; run < kRuns; ++run) {
      const auto f = run_once(bundle, c);
      if (!f) {
        std::fprintf(stderr, "%s: the editor did not open the project\n", c.name);
        return 1;
      }
      open.push_back(f->open_ms);
      frame.push_back(f->frame_ms);
      edit.push_back(f->edit_ms);
      edit_max.push_back(f->edit_max_ms);
      drag.push_back(f->drag_ms);
      drag_max.push_back(f->drag_max_ms);
      drag_moved.push_back(f->drag_moved_ms);
      undo.push_back(f->undo_ms);
      undo_max.push_back(f->undo_max_ms);
      undo_mb.push_back(f->undo_mb);
      undo_steps.push_back(static_cast<double>(f->undo_steps));
      cpu.push_back(f->cpu_s);
      rss.push_back(f->rss);
      peak.push_back(f->edit_peak);
      toggle.push_back(f->toggle_ms);
      toggle_max.push_back(f->toggle_max_ms);
      toggle_peak.push_back(f->toggle_peak);
      nodes.push_back(static_cast<double>(f->nodes));
    }
    std::printf("%s: open %s   scroll frame %s   edit frame %s (slowest %s)   zoom drag frame %s (slowest %s, the zoom moved %s)   "
                "undo frame %s (slowest %s)   undo steps %s holding %s   elements %s   overlay switched off frame %s (slowest %s)   "
                "RSS %s (peak while editing %s, over ten overlays switched off %s)   CPU %s per run\n",
                c.name, bench::median_range(open, "ms", 0).c_str(), bench::median_range(frame, "ms", 1).c_str(),
                bench::median_range(edit, "ms", 1).c_str(), bench::median_range(edit_max, "ms", 1).c_str(),
                bench::median_range(drag, "ms", 1).c_str(), bench::median_range(drag_max, "ms", 1).c_str(), bench::median_range(drag_moved, "ms", 0).c_str(),
                bench::median_range(undo, "ms", 1).c_str(), bench::median_range(undo_max, "ms", 1).c_str(),
                bench::median_range(undo_steps, "", 0).c_str(), bench::median_range(undo_mb, "MB", 0).c_str(),
                bench::median_range(nodes, "", 0).c_str(), bench::median_range(toggle, "ms", 1).c_str(),
                bench::median_range(toggle_max, "ms", 1).c_str(), bench::median_range(rss, "MB", 0).c_str(), bench::median_range(peak, "MB", 0).c_str(),
                bench::median_range(toggle_peak, "MB", 0).c_str(),
                bench::median_range(cpu, "s", 2).c_str());
  }
  std::printf("load %s\n", bench::load_average().c_str());
  return 0;
}
