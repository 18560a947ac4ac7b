// Editing in the editor without a screen: every change of the clips is one
// undo step that undo and redo restore exactly, saved to edit.json once and
// kept in history.json (bounded, written off the UI thread); the undo cap;
// a failed save keeps the edit and the window; the clip menu's rows and
// placement; and the editor's keys on a window's root (Space, the frame
// steps, nothing while the input method composes or a field is typed in).

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <fstream>
#include <map>
#include <set>

#include <fmt/format.h>

#include "base/diag.h"
#include "base/replace_file.h"
#include "base/tests/log_lines.h"
#include "gui/dialogs.h"
#include "gui/window.h"
#include "model/project/bundle_file.h"
#include "ui/editor/markers.h"
#include "ui/editor/pointer_state.h"
#include "ui/editor/tests/harness.h"
#include "ui/editor/timeline/clip_menu.h"
#include "ui/editor/timeline/segment_chips.h"
#include "ui/editor/timeline/timeline.h"
#include "ui/editor/toast_state.h"
#include "ui/toolkit/widgets.h"

namespace pivra::editor::testing {
namespace {

using diag::testing::log_lines_since;

project::TimelineClip clip_with_id(std::uint64_t id, std::uint64_t start, std::uint64_t end, bool gap = false) {
  project::TimelineClip c = clip(start, end, 1, gap);
  c.id = id;
  return c;
}

// The edit as undo restores it: everything but the view record.
project::EditDecision content(project::EditDecision e) {
  e.view = {};
  return e;
}

// Counts the times a file of a folder is replaced (renamed into place).
class ReplaceCounter {
 public:
  explicit ReplaceCounter(const fs::path& dir) : fd_(::inotify_init1(IN_NONBLOCK)) {
    if (fd_ >= 0) (void)::inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
  }
  ~ReplaceCounter() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReplaceCounter(const ReplaceCounter&) = delete;
  ReplaceCounter& operator=(const ReplaceCounter&) = delete;
  // The replacements of `name` since the last call.
  int take(const std::string& name) {
    alignas(inotify_event) char buf[8192];
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) {
      for (char* p = buf; p < buf + n;) {
        auto* ev = reinterpret_cast<inotify_event*>(p);
        if ((ev->mask & IN_MOVED_TO) && ev->len > 0) ++counts_[ev->name];
        p += sizeof(inotify_event) + ev->len;
      }
    }
    return std::exchange(counts_[name], 0);
  }

 private:
  int fd_;
  std::map<std::string, int> counts_;
};

struct EditTest : ::testing::Test, EditorHarness {
  fs::path bundle;

  // A view holding a project saved in a folder of its own (no media: no preview runs).
  void open_in_folder(std::vector<project::TimelineClip> clips, std::uint64_t duration = 10'000) {
    bundle = dir.path() / "Edit.cobrune";
    fs::create_directories(bundle);
    make();
    change([&](EditorView& v, Cx&) {
      v.project = memory_project(std::move(clips));
      v.project->bundle_dir = bundle;
      v.duration_ms = duration;
      v.ui_ready = true;
    });
  }
  project::EditDecision edit() { return read().project->edit; }
  // A project at the caps, saved: 10^5 zooms and as many overlays, one every 6 ms.
  void open_at_the_caps() {
    constexpr std::uint64_t kItems = project::kEditListCap, kLength = kItems * 6;
    open_in_folder({clip_with_id(1, 0, kLength)}, kLength);
    change([&](EditorView& v, Cx&) {
      std::vector<project::ZoomSegment> zooms(kItems);
      std::vector<overlay::OverlaySegment> overlays;
      overlays.reserve(kItems);
      for (std::uint64_t i = 0; i < kItems; ++i) {
        zooms[i].id = i + 1, zooms[i].start_ms = i * 6, zooms[i].end_ms = i * 6 + 4, zooms[i].manual = true;
        overlays.push_back(overlay::OverlaySegment::new_with_mode(i + 1, i * 6, i * 6 + 5, overlay::OverlayMode::arrow));
      }
      v.project->edit.auto_zoom = false;
      v.project->edit.zooms = std::move(zooms);
      v.project->edit.overlays = std::move(overlays);
      v.save_edit();
    });
  }
  // `count` markers added one after the other, the first at `first` s, a second apart, each its own edit.
  void add_markers(std::size_t count, std::size_t first = 1) {
    for (std::size_t i = first; i < first + count; ++i) {
      change([i](EditorView& v, Cx& cx) {
        v.playhead_ms = 1000 * i;
        add_marker_at_playhead(v, cx);
      });
    }
  }
  project::History history_on_disk() {
    change([](EditorView& v, Cx&) {
      if (v.history_writer) v.history_writer->flush();
    });
    auto text = base::read_file(bundle / "history.json");
    if (!text) return {};
    auto h = project::read_history(*text);
    return h ? *h : project::History{};
  }
};

// ---------------------------------------------------------------- undo and redo

TEST_F(EditTest, EveryClipEditIsOneStepThatUndoAndRedoRestoreExactly) {
  struct Case {
    const char* name;
    std::function<void(EditorView&, Cx&)> run;
    bool ripple = true;
  };
  const Case cases[] = {
      {"split at the playhead", [](EditorView& v, Cx&) { v.playhead_ms = 4000, v.split_at_playhead(); }},
      {"drop after the playhead", [](EditorView& v, Cx&) { v.playhead_ms = 6500, v.trim_after_playhead(); }},
      {"drop before the playhead", [](EditorView& v, Cx&) { v.playhead_ms = 1500, v.trim_before_playhead(); }},
      {"delete (ripple)", [](EditorView& v, Cx&) { delete_clip(v, 1); }},
      {"delete (without ripple: a gap)", [](EditorView& v, Cx&) { delete_clip(v, 1); }, false},
      {"merge with the next", [](EditorView& v, Cx&) { merge_clips(v, 0, true); }},
      {"merge with the previous", [](EditorView& v, Cx&) { merge_clips(v, 2, false); }},
      {"reset trim", [](EditorView& v, Cx&) { reset_clip_trim(v, 1); }},
      {"speed", [](EditorView& v, Cx& cx) { choose_clip_speed(v, 2, 1.5f, cx); }},
      {"volume", [](EditorView& v, Cx& cx) { choose_clip_volume(v, 0, 0.25f, cx); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Three clips with room between them, a transition on each cut.
    open_in_folder({clip_with_id(1, 0, 3000), clip_with_id(2, 3500, 6000), clip_with_id(3, 7000, 9000)});
    change([&](EditorView& v, Cx&) {
      v.project->edit.transitions = {{0, {}, 300}, {1, {}, 300}};
      v.project->edit.ripple = c.ripple;
    });
    const project::EditDecision before = edit();
    change([&](EditorView& v, Cx& cx) { c.run(v, cx); });
    const project::EditDecision after = edit();
    ASSERT_NE(content(after), content(before)) << "the edit changed";
    EXPECT_EQ(read().undo_stack.size(), 1u) << "one step";
    EXPECT_FALSE(read().undo_pending);

    change([](EditorView& v, Cx&) { v.undo(); });
    EXPECT_EQ(content(edit()), content(before));
    EXPECT_EQ(read().redo_stack.size(), 1u);
    change([](EditorView& v, Cx&) { v.redo(); });
    EXPECT_EQ(content(edit()), content(after));

    // Both stacks reach history.json as they stand.
    const project::History h = history_on_disk();
    ASSERT_EQ(h.undo.size(), 1u);
    EXPECT_EQ(content(h.undo[0]), content(before));
    EXPECT_TRUE(h.redo.empty());
  }
}

TEST_F(EditTest, EachChangeWritesTheEditOnceAndUnchangedStepsLeaveNoTrace) {
  open_in_folder({clip_with_id(1, 0, 10'000)});
  ReplaceCounter files(bundle);
  change([](EditorView& v, Cx&) { v.playhead_ms = 4000, v.split_at_playhead(); });
  EXPECT_EQ(files.take("edit.json"), 1);
  change([](EditorView& v, Cx&) { v.undo(); });
  EXPECT_EQ(files.take("edit.json"), 1);
  change([](EditorView& v, Cx&) { v.redo(); });
  EXPECT_EQ(files.take("edit.json"), 1);
  (void)history_on_disk();
  EXPECT_GE(files.take("history.json"), 1);

  // A step that changes nothing: neither stack moves and history.json stays.
  const std::size_t undo = read().undo_stack.size(), redo = read().redo_stack.size();
  change([](EditorView& v, Cx&) {
    v.snapshot_for_undo();
    v.save_edit();
  });
  EXPECT_EQ(read().undo_stack.size(), undo);
  EXPECT_EQ(read().redo_stack.size(), redo);
  (void)history_on_disk();
  EXPECT_EQ(files.take("history.json"), 0);

  // A split that cannot happen (the playhead past the last clip): no step, the reason told.
  change([](EditorView& v, Cx&) { v.playhead_ms = 10'000, v.split_at_playhead(); });
  EXPECT_EQ(read().undo_stack.size(), undo);
  EXPECT_EQ(read().toast_text(), "Move the playhead into a clip before splitting");
  EXPECT_FALSE(read().toast_is_error());

  // An edit after an undo empties redo; undo without steps does nothing.
  change([](EditorView& v, Cx&) { v.undo(); });
  ASSERT_EQ(read().redo_stack.size(), 1u);
  change([](EditorView& v, Cx&) { v.playhead_ms = 2000, v.split_at_playhead(); });
  EXPECT_TRUE(read().redo_stack.empty());
  change([](EditorView& v, Cx&) { v.undo(), v.undo(); });
  const project::EditDecision bottom = edit();
  (void)files.take("edit.json");
  change([](EditorView& v, Cx&) { v.undo(); });
  EXPECT_EQ(edit(), bottom);
  EXPECT_EQ(files.take("edit.json"), 0) << "nothing to undo writes nothing";
}

TEST_F(EditTest, TheUndoCapDropsTheOldestStep) {
  open_in_folder({clip_with_id(1, 0, 100'000)}, 100'000);
  std::vector<project::EditDecision> states{edit()};
  for (std::uint64_t i = 1; i <= kUndoLimit + 1; ++i) {
    change([i](EditorView& v, Cx&) { v.playhead_ms = i * 1000, v.split_at_playhead(); });
    states.push_back(edit());
  }
  EXPECT_EQ(read().undo_stack.size(), kUndoLimit);
  EXPECT_EQ(content(read().undo_stack.front()), content(states[1])) << "the state before the first split is gone";
  for (std::size_t i = 0; i < kUndoLimit + 5; ++i) change([](EditorView& v, Cx&) { v.undo(); });
  EXPECT_EQ(content(edit()), content(states[1])) << "the first split cannot be undone";
  EXPECT_EQ(history_on_disk().redo.size(), kUndoLimit);
}

// At the caps (10^5 zooms and as many overlays), with edits that each change
// the zooms (a list of megabytes each step then holds of its own), undo
// keeps what its memory holds, not 40 steps: the newest that fit, said once;
// each still undoes its edit, and no further. An edit whose step alone is
// more than undo may hold is said to be one undo cannot take back.
TEST_F(EditTest, AtTheCapsUndoKeepsWhatItsMemoryHoldsAndSaysWhatItCannotUndo) {
  open_in_folder({clip_with_id(1, 0, 600'000)}, 600'000);
  change([](EditorView& v, Cx&) {
    for (std::uint64_t i = 0; i < project::kEditListCap; ++i) {
      project::ZoomSegment z;
      z.id = i + 1, z.start_ms = i * 6, z.end_ms = i * 6 + 4, z.manual = true;
      v.project->edit.zooms.push_back(z);
      v.project->edit.overlays.push_back(
          overlay::OverlaySegment::new_with_mode(i + 1, i * 6, i * 6 + 5, overlay::OverlayMode::arrow));
    }
  });
  constexpr std::size_t kEdits = 12;
  // Room for one copy of the edit and some three more of the zooms (an
  // overlay switched off holds one chunk of its list: twelve of them fit).
  change([](EditorView& v, Cx&) {
    v.undo_budget = v.project->edit.memory_bytes() + v.project->edit.zooms.size() * sizeof(project::ZoomSegment) * 7 / 2;
  });
  const std::size_t budget = read().undo_budget;
  // How many zooms are switched off: one more with each edit.
  const auto off = [&] {
    const auto& list = read().project->edit.zooms;
    return static_cast<std::size_t>(std::count_if(list.begin(), list.end(), [](const auto& z) { return !z.enabled; }));
  };
  std::vector<std::string> toasts;
  for (std::size_t i = 0; i < kEdits; ++i) {
    change([&](EditorView& v, Cx&) {
      v.toast_text().reset();
      zoom_toggle_enabled(v, i + 1);
    });
    EXPECT_LE(read().undo_stack.bytes(), budget);
    if (read().toast_text()) toasts.push_back(*read().toast_text());
  }
  const std::size_t kept = read().undo_stack.size();
  EXPECT_GE(kept, 2u);
  EXPECT_LT(kept, kEdits);
  // (history.json's own notice may come too, when its writer has left steps out.)
  EXPECT_EQ(std::count(toasts.begin(), toasts.end(),
                       fmt::format("This project is large: undo keeps only its last {} steps", kept)),
            1)
      << "said once";
  for (std::size_t i = 1; i <= kept; ++i) {
    change([](EditorView& v, Cx&) { v.undo(); });
    EXPECT_EQ(off(), kEdits - i);
    EXPECT_LE(read().undo_stack.bytes(), budget) << "both stacks";
  }
  change([](EditorView& v, Cx&) { v.undo(); });
  EXPECT_EQ(off(), kEdits - kept) << "no further back than the steps kept";
  change([](EditorView& v, Cx&) { v.redo(); });
  EXPECT_EQ(off(), kEdits - kept + 1);

  // A step larger than undo may hold: the edit stays, undo says it cannot take it back.
  change([](EditorView& v, Cx& cx) {
    v.undo_budget = v.project->edit.memory_bytes() / 2;
    v.toast_text().reset();
    v.playhead_ms = 200'000;
    add_marker_at_playhead(v, cx);
  });
  EXPECT_EQ(read().toast_text(),
            "This change can't be undone: the project is too large for undo to keep a copy of it");
  EXPECT_TRUE(read().undo_stack.empty());
  const std::size_t markers = edit().markers.size();
  change([](EditorView& v, Cx&) { v.undo(); });
  EXPECT_EQ(edit().markers.size(), markers) << "the edit stays";
}

TEST(HistoryFileTest, TheOldestStepsAreLeftOutBeyondTheBound) {
  std::vector<UndoStep> undo, redo;
  for (std::uint64_t i = 0; i < 6; ++i) {
    project::EditDecision e;
    e.clips = {clip_with_id(i + 1, 0, 1000 * (i + 1))};
    (i < 4 ? undo : redo).push_back(std::make_shared<const project::EditDecision>(e));
  }
  const auto text_of = [texts = std::make_shared<std::map<const void*, std::string>>()](const UndoStep& s) {
    auto& t = (*texts)[s.get()];
    t = *project::write_edit_decision(*s, json::Layout::compact);
    return &t;
  };
  // Unbounded: the file reads back as both stacks.
  const BoundedHistory all = bounded_history_json(undo, redo, std::size_t{1} << 30, text_of);
  auto read_all = project::read_history(all.text);
  ASSERT_TRUE(read_all);
  ASSERT_EQ(read_all->undo.size(), 4u);
  ASSERT_EQ(read_all->redo.size(), 2u);
  EXPECT_EQ(read_all->undo.front(), *undo.front());
  EXPECT_EQ(read_all->redo.back(), *redo.back());
  EXPECT_EQ(all.text, *project::write_history(*read_all)) << "the same text the record's writer makes";

  // Room for three steps: the three newest undo steps, in order; no redo.
  const std::size_t step = text_of(undo[0])->size() + 1;
  const BoundedHistory three = bounded_history_json(undo, redo, 24 + 3 * step, text_of);
  EXPECT_EQ(three.undo_kept, 3u);
  EXPECT_EQ(three.redo_kept, 0u);
  auto read_three = project::read_history(three.text);
  ASSERT_TRUE(read_three);
  ASSERT_EQ(read_three->undo.size(), 3u);
  EXPECT_EQ(read_three->undo.front(), *undo[1]);
  EXPECT_EQ(read_three->undo.back(), *undo[3]);
  EXPECT_LE(three.text.size(), 24 + 3 * step);
}

// At the caps (10^5 zooms and as many overlays, tens of megabytes an edit)
// an edit copies only the list it changes: its undo step and the copy its
// save writes share the others with the edit, so undo keeps every step
// within its memory (each step alone was once counted whole, and 256 MiB
// held three of them) and walks them back exactly.
TEST_F(EditTest, AnEditAtTheCapsSharesTheListsItLeavesWithItsUndoStepAndSave) {
  open_at_the_caps();
  constexpr std::size_t kEdits = 8;
  std::vector<project::EditDecision> states{edit()};
  for (std::size_t i = 1; i <= kEdits; ++i) {
    add_markers(1, i);
    states.push_back(edit());
  }
  {
    const EditorView& v = read();
    ASSERT_EQ(v.undo_stack.size(), kEdits) << "every step within undo's memory";
    for (const UndoStep& step : v.undo_stack.steps()) {
      EXPECT_TRUE(step->zooms.shares_storage_with(v.project->edit.zooms));
      EXPECT_TRUE(step->overlays.shares_storage_with(v.project->edit.overlays));
    }
    EXPECT_FALSE(v.undo_stack.back().markers.shares_storage_with(v.project->edit.markers)) << "the list it changed";
    ASSERT_TRUE(v.saved_edit);
    EXPECT_TRUE(v.saved_edit->overlays.shares_storage_with(v.project->edit.overlays)) << "the copy the save writes";
    EXPECT_LT(v.undo_stack.bytes(), 2 * v.project->edit.memory_bytes()) << "the shared lists counted once";
  }
  for (std::size_t i = kEdits; i > 0; --i) {
    change([](EditorView& v, Cx&) { v.undo(); });
    ASSERT_EQ(content(edit()), content(states[i - 1])) << i;
  }
  change([](EditorView& v, Cx&) { v.redo(); });
  EXPECT_EQ(content(edit()), content(states[1]));
  EXPECT_FALSE(read().last_save_error());
  auto on_disk = project::read_edit_decision(*base::read_file(bundle / "edit.json"));
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(on_disk->markers, states[1].markers) << "the last save written";
  EXPECT_EQ(on_disk->overlays.size(), project::kEditListCap);
  EXPECT_EQ(on_disk->zooms.size(), project::kEditListCap);
}

// An overlay switched off at the caps copies the one chunk of the overlays'
// list that holds it, which its undo step keeps as it was, and none of what
// each overlay holds beside its place and style (its texts and path): the
// list shares the other chunks and every content with the step, each of ten
// such edits in a row holds one chunk of its own, and undo puts every
// overlay back.
TEST_F(EditTest, AnOverlaySwitchedOffAtTheCapsSharesEveryOverlaysContentWithItsUndoStep) {
  open_at_the_caps();
  const project::EditDecision before = edit();
  change([](EditorView& v, Cx&) { overlay_toggle_enabled(v, v.project->edit.overlays[7].id); });
  {
    const EditorView& v = read();
    const auto& now = v.project->edit.overlays;
    const auto& step = v.undo_stack.back().overlays;
    ASSERT_FALSE(now.shares_storage_with(step)) << "the list it changed";
    ASSERT_EQ(now.size(), step.size());
    std::size_t shared = 0, with_content = 0;
    for (std::size_t i = 0; i < now.size(); ++i) {
      with_content += now[i].mask.content.has_value();
      shared += now[i].mask.content.has_value() && now[i].mask.content.shares_storage_with(step[i].mask.content) &&
                now[i].highlight.content.shares_storage_with(step[i].highlight.content);
    }
    EXPECT_EQ(with_content, now.size()) << "an arrow has content of its own";
    EXPECT_EQ(shared, now.size());
    EXPECT_NE(now[7].active().enabled, step[7].active().enabled);
    std::set<const void*> step_chunks;
    step.for_each_storage([&](const void* c, std::size_t) { step_chunks.insert(c); });
    std::size_t chunks = 0, own = 0;
    now.for_each_storage([&](const void* c, std::size_t) { ++chunks, own += !step_chunks.contains(c); });
    EXPECT_EQ(own, 1u) << "of " << chunks << " chunks, the one that holds overlay 7";
  }
  // Ten more, across the list: undo's memory grows by a chunk each.
  const std::size_t one_step = read().undo_stack.bytes();
  for (std::size_t i = 1; i <= 10; ++i)
    change([i](EditorView& v, Cx&) { overlay_toggle_enabled(v, v.project->edit.overlays[i * 9000].id); });
  EXPECT_EQ(read().undo_stack.size(), 11u);
  EXPECT_LT(read().undo_stack.bytes(), one_step + 10 * (overlay::OverlayList::chunk_size * sizeof(overlay::OverlaySegment) + 4096));
  for (std::size_t i = 0; i < 11; ++i) change([](EditorView& v, Cx&) { v.undo(); });
  EXPECT_EQ(content(edit()), content(before));
  EXPECT_TRUE(edit().overlays == before.overlays);
}

// A zoom dragged at the caps: the drag's first move copies the zooms (the
// drag's undo step shares them), the later moves change that copy in place
// rather than hand the writer a copy each (which the next move would copy
// again); the release writes the edit, and one undo takes the drag back.
TEST_F(EditTest, AZoomDragAtTheCapsCopiesTheZoomsOnceAndIsSavedAtTheRelease) {
  open_at_the_caps();
  // 1 px = 100 ms; the zooms of the 20 s after zoom 1000 taken away, for room.
  constexpr std::size_t kDragged = 1000;
  change([](EditorView& v, Cx&) {
    *v.timeline_bounds = TimelineBounds{0, 6000};
    v.snapshot_for_undo();
    auto& zooms = v.project->edit.zooms;
    zooms.erase(zooms.begin() + kDragged + 1, zooms.begin() + kDragged + 1 + 3333);
    v.save_edit();
  });
  ASSERT_FALSE(read().last_save_error());
  const project::EditDecision before = edit();
  const std::uint64_t from = before.zooms[kDragged].start_ms;
  const float grab = static_cast<float>(from) / 100;
  std::vector<const void*> storages;
  change([&](EditorView& v, Cx&) {
    v.begin_zoom_drag(kDragged, DragEdge::Move, grab);
    for (int step = 1; step <= 10; ++step) {
      v.drag_zoom_edge(grab + static_cast<float>(step));
      storages.push_back(v.project->edit.zooms.storage());
    }
  });
  EXPECT_EQ(edit().zooms[kDragged].start_ms, from + 1000) << "moved 10 px";
  EXPECT_EQ(std::count(storages.begin(), storages.end(), storages.front()), 10) << "one copy for the whole drag";
  EXPECT_FALSE(read().undo_stack.back().zooms.shares_storage_with(edit().zooms)) << "the drag's undo step kept apart";
  change([](EditorView& v, Cx& cx) { end_segment_drag(v, v.pointer_state->zoom_drag, cx); });
  ASSERT_FALSE(read().last_save_error());
  auto on_disk = project::read_edit_decision(*base::read_file(bundle / "edit.json"));
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(on_disk->zooms[kDragged].start_ms, from + 1000) << "written at the release";
  EXPECT_TRUE(on_disk->zooms[kDragged].manual);
  change([](EditorView& v, Cx&) { v.undo(); });
  EXPECT_EQ(content(edit()), content(before)) << "one step";
}

// Undo and redo count their memory together, a list that steps of both hold
// counted once: an undo moves a step whose long lists the steps left on the
// undo stack still hold, which takes no more memory, so at the caps with
// undo's memory nearly full an undo and its redo keep every step.
TEST_F(EditTest, AnUndoAndItsRedoAtTheCapsKeepTheCountAndEveryStep) {
  open_at_the_caps();
  constexpr std::size_t kEdits = 6;
  add_markers(kEdits);
  ASSERT_EQ(read().undo_stack.size(), kEdits);
  const std::size_t bytes = read().undo_stack.bytes();
  ASSERT_EQ(read().redo_stack.bytes(), bytes) << "one count for both stacks";
  // Room for what the steps hold and a few markers more, not for the long lists again.
  change([&](EditorView& v, Cx&) {
    v.undo_budget = bytes + (1 << 20);
    v.told_undo_not_kept = true;  // history.json's own notice, which may come at any save
    v.toast_text().reset();
  });
  change([](EditorView& v, Cx&) { v.undo(); });
  EXPECT_EQ(read().undo_stack.size(), kEdits - 1);
  EXPECT_EQ(read().redo_stack.size(), 1u);
  EXPECT_LE(read().undo_stack.bytes(), read().undo_budget);
  EXPECT_LT(read().undo_stack.bytes(), bytes + (1 << 20)) << "the long lists the step shares counted once";
  change([](EditorView& v, Cx&) { v.redo(); });
  EXPECT_EQ(read().undo_stack.size(), kEdits) << "no step went";
  EXPECT_TRUE(read().redo_stack.empty());
  EXPECT_EQ(read().undo_stack.bytes(), bytes) << "the count as before";
  EXPECT_FALSE(read().toast_text()) << "nothing to tell";
  EXPECT_EQ(edit().markers.size(), kEdits);
}

// A redo puts the edit it leaves on the undo stack; when that step does not
// fit beside the redo steps, the farthest redo steps go, never the step
// just put there, and the user is told: the redo can always be taken back.
TEST_F(EditTest, ARedoAtTheCapsCanAlwaysBeUndone) {
  open_at_the_caps();
  constexpr std::size_t kEdits = 3;
  add_markers(kEdits);
  for (std::size_t i = 0; i < kEdits; ++i) change([](EditorView& v, Cx&) { v.undo(); });
  ASSERT_TRUE(read().undo_stack.empty());
  ASSERT_EQ(read().redo_stack.size(), kEdits);
  ASSERT_TRUE(edit().markers.empty());

  // No room even for the step the redo puts on the undo stack.
  change([](EditorView& v, Cx&) {
    v.undo_budget = 1;
    v.told_undo_not_kept = true;  // history.json's own notice, which may come at any save
    v.toast_text().reset();
  });
  change([](EditorView& v, Cx&) { v.redo(); });
  EXPECT_EQ(edit().markers.size(), 1u);
  ASSERT_EQ(read().undo_stack.size(), 1u) << "the redo cannot be taken back";
  EXPECT_TRUE(read().redo_stack.empty()) << "the farthest redo steps went";
  EXPECT_EQ(read().toast_text(), "This project is large: undo keeps only its last step");
  change([](EditorView& v, Cx&) { v.undo(); });
  EXPECT_TRUE(edit().markers.empty()) << "the redo taken back";
  ASSERT_EQ(read().redo_stack.size(), 1u) << "the step the undo puts on the redo stack stays";
  change([](EditorView& v, Cx&) { v.redo(); });
  EXPECT_EQ(edit().markers.size(), 1u) << "the undo taken back";
}

// ---------------------------------------------------------------- saving

TEST_F(EditTest, AFailedSaveKeepsTheEditAndTheWindowAndSaysWhy) {
  open_in_folder({clip_with_id(1, 0, 10'000)});
  change([](EditorView& v, Cx&) { v.save_edit(); });
  fs::permissions(bundle / "edit.json", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  const std::string mark = "test: read-only edit";
  diag::log(mark);
  change([](EditorView& v, Cx&) { v.playhead_ms = 4000, v.split_at_playhead(); });
  EXPECT_EQ(edit().clips.size(), 2u) << "the edit stays in memory";
  change([](EditorView& v, Cx&) { v.save_from_menu(); });
  EXPECT_TRUE(read().toast_is_error());
  EXPECT_EQ(read().toast_text(), "Couldn’t save the edit: Permission denied");
  ASSERT_TRUE(read().last_save_error());

  change([](EditorView& v, Cx&) { v.close_editor(); });
  EXPECT_TRUE(read().project) << "the window keeps the project";
  EXPECT_EQ(edit().clips.size(), 2u);
  EXPECT_TRUE(read().toast_is_error());
  EXPECT_NE(read().toast_text()->find("Not closed"), std::string::npos);
  EXPECT_TRUE(log_lines_since(mark, "op: close editor").empty());

  // Writable again: Save says "Saved", and the file holds the two clips.
  fs::permissions(bundle / "edit.json", fs::perms::owner_write, fs::perm_options::add);
  change([](EditorView& v, Cx&) { v.save_from_menu(); });
  EXPECT_EQ(read().toast_text(), "Saved");
  EXPECT_FALSE(read().last_save_error());
  auto saved = project::read_edit_decision(*base::read_file(bundle / "edit.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->clips.size(), 2u);
}

// Two windows on one take (two copies of the app): the other adds two
// markers and saves them; this one, which changed nothing but its playhead,
// writes nothing over them, at a save, at its close or at the quit. Once it
// changes the edit too, its edit goes beside edit.json, which it says
// before it closes; edit.json and history.json stay the other's.
TEST_F(EditTest, AWindowNeverWritesOverAnEditAnotherWindowSavedSinceItOpened) {
  const auto made = make_bundle(dir.path(), "Take.cobrune");
  ASSERT_TRUE(made);
  bundle = *made;
  const auto markers_on_disk = [&] { return project::Project::open(bundle)->edit.markers.size(); };
  make();
  ASSERT_TRUE(open(bundle));
  auto other = project::Project::open(bundle);
  ASSERT_TRUE(other);
  other->edit.markers = {marker::Marker::make(1, marker::MarkerKind::note, 1000, 1200),
                         marker::Marker::make(2, marker::MarkerKind::cut, 3000, 3200)};
  ASSERT_TRUE(other->save_edit());
  const std::string history = base::read_file(bundle / "history.json").value_or("");

  change([](EditorView& v, Cx&) {
    v.playhead_ms = 2500;
    v.save_edit();
  });
  const std::string mark = "test: close after another window saved";
  diag::log(mark);
  change([](EditorView& v, Cx&) { v.close_editor(); });
  EXPECT_EQ(log_lines_since(mark, "op: close editor").size(), 1u) << "nothing to say: it closes";
  EXPECT_EQ(markers_on_disk(), 2u) << "the other window's markers are kept";

  // Opened before the other's save again, and this time cut too.
  make();
  ASSERT_TRUE(open(bundle));
  other = project::Project::open(bundle);
  other->edit.markers.push_back(marker::Marker::make(3, marker::MarkerKind::note, 5000, 5200));
  ASSERT_TRUE(other->save_edit());
  change([](EditorView& v, Cx&) {
    v.playhead_ms = 4000;
    v.split_at_playhead();
  });
  EXPECT_EQ(markers_on_disk(), 3u);
  const auto beside = read().project->edit_file->kept_beside();
  ASSERT_TRUE(beside);
  EXPECT_TRUE(read().toast_is_error());
  EXPECT_EQ(read().toast_text(),
            fmt::format("edit.json was changed by another window since this one opened it, so it was left as it is. "
                        "This window’s edit is saved beside it as “{}”.",
                        beside->filename().string()));
  auto kept = project::read_edit_decision(*base::read_file(*beside));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->clips.size(), edit().clips.size()) << "the cut is kept beside";
  EXPECT_EQ(kept->markers.size(), 2u);

  // Later saves go beside; told already, the window closes.
  change([](EditorView& v, Cx&) { v.project->edit.ripple = !v.project->edit.ripple; });
  const std::string mark2 = "test: close after the edit went beside";
  diag::log(mark2);
  change([](EditorView& v, Cx&) { v.close_editor(); });
  EXPECT_EQ(log_lines_since(mark2, "op: close editor").size(), 1u);
  EXPECT_EQ(project::read_edit_decision(*base::read_file(*beside))->ripple, edit().ripple);
  EXPECT_EQ(markers_on_disk(), 3u);
  EXPECT_EQ(base::read_file(bundle / "history.json").value_or(""), history) << "history.json stays the other's";

  // Where the close's own save is the first to find the newer file, the
  // window stays to say so, and the next close closes.
  make();
  ASSERT_TRUE(open(bundle));
  other = project::Project::open(bundle);
  other->edit.markers.clear();
  ASSERT_TRUE(other->save_edit());
  change([](EditorView& v, Cx&) { v.project->edit.camera_enabled = !v.project->edit.camera_enabled; });
  const std::string mark3 = "test: the close finds the newer file";
  diag::log(mark3);
  change([](EditorView& v, Cx&) { v.close_editor(); });
  EXPECT_TRUE(log_lines_since(mark3, "op: close editor").empty());
  EXPECT_NE(read().toast_text()->find("changed by another window"), std::string::npos);
  change([](EditorView& v, Cx&) { v.close_editor(); });
  EXPECT_EQ(log_lines_since(mark3, "op: close editor").size(), 1u);
  EXPECT_EQ(markers_on_disk(), 0u);
}

// A take whose folder went while its window was open: each change says so
// (not "No such file or directory") with a way to save the edit elsewhere,
// closing keeps the window until it is saved, and then closes.
TEST_F(EditTest, ATakeWhoseFolderWentSaysSoAndSavesTheEditElsewhere) {
  const auto made = make_bundle(dir.path(), "Gone.cobrune");
  ASSERT_TRUE(made);
  bundle = *made;
  auto dialogs = std::make_shared<gui::FakeFileDialogs>(app);
  gui::set_file_dialogs(app, dialogs);
  make();
  ASSERT_TRUE(open(bundle));
  fs::remove_all(bundle);
  const std::string gone = fmt::format("The take’s folder is gone ({}), so the edit can’t be saved there. Your changes "
                                       "are still here: save the edit elsewhere to keep it.",
                                       bundle.string());
  change([](EditorView& v, Cx&) {
    v.playhead_ms = 4000;
    v.split_at_playhead();
  });
  EXPECT_EQ(read().toast_text(), gone);
  ASSERT_TRUE(read().toast_state->toast_action);
  EXPECT_STREQ(read().toast_state->toast_action->label_id, "editor-save-edit-elsewhere");

  const std::string mark = "test: close with the take's folder gone";
  diag::log(mark);
  change([](EditorView& v, Cx&) { v.close_editor(); });
  EXPECT_TRUE(log_lines_since(mark, "op: close editor").empty()) << "closing would lose the edit";
  EXPECT_EQ(read().toast_text(), fmt::format("Not closed: the edit couldn’t be saved ({}), and closing now would lose "
                                             "it. Your changes are still here.",
                                             gone));
  ASSERT_TRUE(read().toast_state->toast_action) << "the way on is offered again";

  const fs::path elsewhere = dir.path() / "kept edit.json";
  dialogs->queue_answer({elsewhere});
  change([](EditorView& v, Cx& cx) { v.toast_state->toast_action->run(v, cx); });
  ASSERT_TRUE(wait([](const EditorView& v) { return v.saved_elsewhere != nullptr; }));
  auto kept = project::read_edit_decision(*base::read_file(elsewhere));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->clips.size(), 2u);
  EXPECT_EQ(read().toast_text(), "The edit is saved as " + elsewhere.string());
  change([](EditorView& v, Cx&) { v.close_editor(); });
  EXPECT_EQ(log_lines_since(mark, "op: close editor").size(), 1u) << "kept elsewhere, it closes";
}

// Another project chosen in Home while the open edit cannot be saved (its
// take's folder went) asks first: kept, the edit stays as it is; saved
// elsewhere or discarded, the other project opens, with none of the old
// project's toast or its way on over it.
TEST_F(EditTest, AnotherProjectOverAnEditThatCannotBeSavedAsksFirst) {
  auto dialogs = std::make_shared<gui::FakeFileDialogs>(app);
  gui::set_file_dialogs(app, dialogs);
  const auto other = make_bundle(dir.path(), "Other.cobrune");
  ASSERT_TRUE(other);
  const auto run_way = [&](std::string_view id) {
    change([&](EditorView& v, Cx& cx) {
      ASSERT_TRUE(v.blocker);
      for (const auto& way : v.blocker->ways)
        if (way.id == id) return way.run(v, cx);
      ADD_FAILURE() << "no way " << id;
    });
  };
  struct Case {
    const char* way;
    bool kept_elsewhere;
  };
  for (const Case c : {Case{"editor-replace-save-elsewhere", true}, Case{"editor-replace-discard", false}}) {
    SCOPED_TRACE(c.way);
    const auto made = make_bundle(dir.path(), fmt::format("Gone {}.cobrune", c.kept_elsewhere));
    ASSERT_TRUE(made);
    bundle = *made;
    make();
    ASSERT_TRUE(open(bundle));
    fs::remove_all(bundle);
    change([](EditorView& v, Cx&) {
      v.playhead_ms = 4000;
      v.split_at_playhead();
    });
    ASSERT_TRUE(read().toast_state->toast_action);
    const auto choose_other = [&] {
      (void)state.update(app, [&](state::AppState& st, gui::Context<state::AppState>&) { st.last_project_path = *other; });
      change([](EditorView& v, Cx& cx) { v.load_from_state(cx); });
    };
    choose_other();
    ASSERT_TRUE(read().blocker) << "asked first";
    EXPECT_NE(read().blocker->text.find("Opening Other.cobrune now would lose them"), std::string::npos)
        << read().blocker->text;
    EXPECT_EQ(read().project->bundle_dir, bundle);
    run_way("editor-replace-cancel");
    EXPECT_FALSE(read().blocker);
    EXPECT_EQ(read().project->bundle_dir, bundle) << "kept";
    EXPECT_EQ(read().project->edit.clips.size(), 2u);

    choose_other();
    const fs::path elsewhere = dir.path() / fmt::format("kept {}.json", c.way);
    if (c.kept_elsewhere) dialogs->queue_answer({elsewhere});
    run_way(c.way);
    ASSERT_TRUE(wait([&](const EditorView& v) { return !v.loading && v.project && v.project->bundle_dir == *other; }));
    EXPECT_EQ(fs::exists(elsewhere), c.kept_elsewhere);
    EXPECT_FALSE(read().blocker);
    EXPECT_FALSE(read().toast_state->toast_action) << "the old project's way on went with it";
    EXPECT_EQ(read().toast_text().value_or("").find("folder is gone"), std::string::npos);
  }
}

// A small save is on disk when its change returns; the good copy of the same
// text follows on the writer's thread with no one waiting for it (the writer
// held there by the test leaves the window answering), and the writer's word
// back asks for no frame when it changes nothing shown.
TEST_F(EditTest, TheGoodCopyIsWrittenWithoutTheWindowWaitingOrRedrawing) {
  open_in_folder({clip_with_id(1, 0, 10'000)});
  change([](EditorView& v, Cx&) { v.save_edit(); });
  ASSERT_FALSE(read().last_save_error());
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> entered{0}, left{0};
  change([&](EditorView& v, Cx&) {
    ASSERT_TRUE(v.edit_writer);
    v.edit_writer->before_good_copy = [&, released] {
      ++entered;
      released.wait_for(10s);
      ++left;
    };
  });

  change([](EditorView& v, Cx&) { v.playhead_ms = 4000, v.split_at_playhead(); });
  const auto notifications = [&] { return change([](EditorView&, Cx& cx) { return cx.notifications(); }); };
  const std::uint64_t notified = notifications();
  auto on_disk = project::read_edit_decision(*base::read_file(bundle / "edit.json"));
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(on_disk->clips.size(), 2u) << "edit.json written before the change returned";
  EXPECT_EQ(left.load(), 0) << "the change waited for the good copy";

  release.set_value();
  change([](EditorView& v, Cx&) { v.edit_writer->flush(); });
  const auto good = base::read_file(bundle / "edit.json.good"), saved = base::read_file(bundle / "edit.json");
  ASSERT_TRUE(good && saved);
  EXPECT_EQ(*good, *saved) << "the good copy is the text the save wrote";
  EXPECT_EQ(entered.load(), 1);
  // Tasks run in turn: once this one has, so has the writer's word back.
  bool after = false;
  app.foreground().post([&] { after = true; });
  ASSERT_TRUE(app.run_until([&] { return after; }, 20s));
  EXPECT_EQ(notifications(), notified) << "a save that changes nothing shown draws no frame";
  change([](EditorView& v, Cx&) { v.edit_writer->before_good_copy = {}; });
}

// history.json goes with edit.json or not at all: an edit that cannot be
// saved leaves both files as they were, and the next save writes both.
TEST_F(EditTest, AnEditThatCannotBeSavedLeavesTheHistoryAsItWas) {
  open_in_folder({clip_with_id(1, 0, 10'000)});
  change([](EditorView& v, Cx&) { v.playhead_ms = 4000, v.split_at_playhead(); });
  ASSERT_EQ(history_on_disk().undo.size(), 1u);
  fs::permissions(bundle / "edit.json", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  change([](EditorView& v, Cx&) { v.playhead_ms = 7000, v.split_at_playhead(); });
  ASSERT_TRUE(read().last_save_error());
  EXPECT_EQ(history_on_disk().undo.size(), 1u) << "no step for an edit that is not on disk";
  auto on_disk = project::read_edit_decision(*base::read_file(bundle / "edit.json"));
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(on_disk->clips.size(), 2u);

  fs::permissions(bundle / "edit.json", fs::perms::owner_write, fs::perm_options::add);
  change([](EditorView& v, Cx&) { v.save_from_menu(); });
  EXPECT_FALSE(read().last_save_error());
  EXPECT_EQ(history_on_disk().undo.size(), 2u) << "written with the edit it leads to";
}

// ---------------------------------------------------------------- the clip menu

TEST(ClipMenuTest, RowsAndTheirEnabledStates) {
  struct Case {
    const char* name;
    std::size_t index, count;
    bool resettable;
    std::vector<bool> enabled;  // speed, volume, delete, before, split, after, reset, next, previous
  };
  const Case cases[] = {
      {"the only clip", 0, 1, false, {1, 1, 0, 1, 1, 1, 0, 0, 0}},
      {"the first of three, trimmed", 0, 3, true, {1, 1, 1, 1, 1, 1, 1, 1, 0}},
      {"the middle of three", 1, 3, false, {1, 1, 1, 1, 1, 1, 0, 1, 1}},
      {"the last of three", 2, 3, false, {1, 1, 1, 1, 1, 1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClipMenuInputs in;
    in.index = c.index;
    in.clip_count = c.count;
    in.resettable = c.resettable;
    const auto rows = clip_menu_entries(in);
    ASSERT_EQ(rows.size(), c.enabled.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].enabled, c.enabled[i]) << rows[i].label;
  }
  ClipMenuInputs in;
  in.clip_count = 2;
  const auto rows = clip_menu_entries(in);
  EXPECT_EQ(rows[0].label, "Set Speed");
  EXPECT_EQ(rows[0].hint, "›");
  EXPECT_EQ(rows[4].label, "Split");
  EXPECT_EQ(rows[4].hint, toolkit::widgets::shortcut_label("cmd-2"));
  EXPECT_TRUE(rows[2].separator_before && rows[3].separator_before && rows[7].separator_before);
}

TEST(ClipMenuTest, ValuesThatCountAsCurrentAndTheirLabels) {
  const auto current = [](const std::vector<ClipValueRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
      if (r.current) out.push_back(r.label);
    return out;
  };
  EXPECT_EQ(current(clip_speed_rows(1.005f)), std::vector<std::string>{"1x"});
  EXPECT_EQ(current(clip_volume_rows(0.49f)), std::vector<std::string>{"50%"});
  EXPECT_TRUE(current(clip_volume_rows(0.53f)).empty());
  const auto speeds = clip_speed_rows(1);
  EXPECT_EQ(speeds[0].label, "0.5x");
  EXPECT_EQ(speeds[0].id, "clip-spd-0.5");
  EXPECT_EQ(clip_volume_rows(1)[1].label, "25%");
  EXPECT_EQ(clip_volume_rows(1)[1].id, "clip-vol-25%");
}

TEST(ClipMenuTest, ItOpensAtThePointerInsideTheWindow) {
  const struct {
    gui::Point anchor;
    gui::Size window;
    bool submenu;
    gui::Point want;
  } cases[] = {
      {{100, 100}, {1200, 800}, false, {100, 100}},
      {{1150, 100}, {1200, 800}, false, {1200 - 220 - 8, 100}},  // ends 8 px from the right edge
      {{1150, 100}, {1200, 800}, true, {1200 - 312 - 8, 100}},   // the submenu moves it further left
      {{100, 700}, {1200, 800}, false, {100, 700 - 324}},        // above the pointer
      {{100, 300}, {1200, 330}, false, {100, 8}},                // too low a window: pinned at the top
  };
  for (const auto& c : cases) {
    const gui::Point at = clip_menu_origin(c.anchor, c.window, c.submenu);
    EXPECT_FLOAT_EQ(at.x, c.want.x);
    EXPECT_FLOAT_EQ(at.y, c.want.y);
  }
}

TEST_F(EditTest, DeleteRefusesTheLastKeptClipAndWithoutRippleLeavesASilentGap) {
  open_in_folder({clip_with_id(1, 0, 3000), clip_with_id(2, 3000, 6000), clip_with_id(3, 6000, 9000)});
  change([](EditorView& v, Cx&) {
    v.project->edit.ripple = false;
    v.project->edit.transitions = {{0, {}, 300}, {1, {}, 300}};
    delete_clip(v, 1);
  });
  ASSERT_EQ(edit().clips.size(), 3u);
  EXPECT_TRUE(edit().clips[1].gap);
  EXPECT_EQ(edit().clips[1].volume, 0.0f);
  EXPECT_EQ(edit().clips[1].end_ms - edit().clips[1].start_ms, 3000u);
  EXPECT_TRUE(edit().transitions.empty()) << "both cuts of the deleted clip lose their transitions";
  change([](EditorView& v, Cx&) { delete_clip(v, 0); });
  EXPECT_TRUE(edit().clips[0].gap);
  change([](EditorView& v, Cx&) { delete_clip(v, 2); });
  EXPECT_FALSE(edit().clips[2].gap) << "the last kept clip stays";
  EXPECT_EQ(read().toast_text(), "Keep at least one clip");
  EXPECT_EQ(read().undo_stack.size(), 2u) << "the refusal leaves no step";

  // Ripple: the middle of four goes, the cut after it moves down.
  open_in_folder({clip_with_id(1, 0, 1000), clip_with_id(2, 1000, 2000), clip_with_id(3, 2000, 3000),
                  clip_with_id(4, 3000, 4000)});
  change([](EditorView& v, Cx&) {
    v.project->edit.transitions = {{0, {}, 200}, {1, {}, 200}, {2, {}, 200}};
    delete_clip(v, 1);
  });
  ASSERT_EQ(edit().clips.size(), 3u);
  ASSERT_EQ(edit().transitions.size(), 1u);
  EXPECT_EQ(edit().transitions[0].boundary, 1u);
}

TEST_F(EditTest, ResetTrimAndMergesSpanTheSourceBetweenTheirClips) {
  // Neighbours 50 ms apart.
  open_in_folder({clip_with_id(1, 0, 1000), clip_with_id(2, 1010, 1020), clip_with_id(3, 1050, 5000)});
  change([](EditorView& v, Cx&) { reset_clip_trim(v, 1); });
  EXPECT_EQ(edit().clips[1].start_ms, 1000u);
  EXPECT_EQ(edit().clips[1].end_ms, 1080u) << "never shorter than 80 ms";
  const std::size_t steps = read().undo_stack.size();
  change([](EditorView& v, Cx&) { reset_clip_trim(v, 0); });
  EXPECT_EQ(read().undo_stack.size(), steps) << "already full width: no step";

  open_in_folder({clip_with_id(1, 0, 1000), clip_with_id(2, 3000, 5000)});
  change([](EditorView& v, Cx&) { merge_clips(v, 0, true); });
  ASSERT_EQ(edit().clips.size(), 1u);
  EXPECT_EQ(edit().clips[0].start_ms, 0u);
  EXPECT_EQ(edit().clips[0].end_ms, 5000u);
  EXPECT_EQ(read().selected_clip, 0u);
  change([](EditorView& v, Cx&) { merge_clips(v, 0, false), merge_clips(v, 0, true); });
  EXPECT_EQ(edit().clips.size(), 1u) << "no neighbour: nothing";
  EXPECT_FALSE(read().clip_menu);
}

// ---------------------------------------------------------------- keys

struct KeysTest : EditTest {
  gui::Window* w = nullptr;
  ~KeysTest() override {
    if (w) w->close();
  }
  void show() {
    w = open_window({1280, 800});
    ASSERT_NE(w, nullptr);
    change([&](EditorView& v, Cx&) {
      v.project = memory_project({clip_with_id(1, 0, 10'000)});
      v.duration_ms = 10'000;
      v.ui_ready = true;
    });
    w->draw();
    w->draw();
  }
  void key(std::string name, gui::Modifiers m = {}, std::string text = {}) {
    w->dispatch_key_down({std::move(name), std::move(text), m, false});
  }
};

TEST_F(KeysTest, SpacePlaysTheArrowsStepAFrameAndFieldsKeepTheirKeys) {
  show();
  key("space", {}, " ");
  EXPECT_TRUE(read().playing);
  key("space", {}, " ");
  EXPECT_FALSE(read().playing);

  const struct {
    std::uint64_t from;
    const char* key;
    std::uint64_t want;
  } steps[] = {{1000, "left", 967}, {20, "left", 0}, {1000, "right", 1033}, {9990, "right", 10'000}};
  for (const auto& s : steps) {
    change([&](EditorView& v, Cx&) { v.playhead_ms = s.from; });
    key(s.key);
    EXPECT_EQ(read().playhead_ms, s.want) << s.key << " from " << s.from;
  }

  // A numeric field being typed in: Space, Left and digits are the field's.
  change([](EditorView& v, Cx&) {
    v.playhead_ms = 1000;
    v.inline_edit = InlineEdit{FieldId::ZoomScale, "12"};
    v.text_selection = {2, 2};
  });
  key("space", {}, " ");
  key("left");
  key("0", {}, "0");
  EXPECT_FALSE(read().playing);
  EXPECT_EQ(read().playhead_ms, 1000u);
  EXPECT_EQ(read().inline_edit->text, "102") << "the caret moved left, the 0 went in";
  EXPECT_TRUE(read().fit_canvas()) << "0 did not fit the canvas";

  // A text field whose characters come through the input method: Space is left to it.
  change([](EditorView& v, Cx&) {
    v.inline_edit.reset();
    v.ai_input_active = true;
  });
  key("space", {}, " ");
  EXPECT_FALSE(read().playing);
}

TEST_F(KeysTest, NothingFiresWhileTheInputMethodComposes) {
  show();
  change([](EditorView& v, Cx&) {
    v.playhead_ms = 4000;
    v.split_at_playhead();
  });
  ASSERT_EQ(read().undo_stack.size(), 1u);
  change([](EditorView& v, Cx&) {
    v.overlay_text_input = std::string("ab");
    v.marked_range = TextSelection{1, 2};
  });
  const std::string mark = "test: composing";
  diag::log(mark);
  key("z", {.control = true}, "z");
  key("2", {.control = true}, "2");
  key("space", {}, " ");
  EXPECT_EQ(read().undo_stack.size(), 1u) << "no undo";
  EXPECT_EQ(read().project->edit.clips.size(), 2u) << "no split";
  EXPECT_FALSE(read().playing);
  EXPECT_TRUE(log_lines_since(mark, "op: undo").empty()) << "the editor was never asked";

  // Composition over: Ctrl+Z undoes.
  change([](EditorView& v, Cx&) {
    v.overlay_text_input.reset();
    v.marked_range.reset();
  });
  key("z", {.control = true}, "z");
  EXPECT_EQ(read().project->edit.clips.size(), 1u);
  EXPECT_EQ(read().redo_stack.size(), 1u);
}

}  // namespace
}  // namespace pivra::editor::testing
