#pragma once
// The editor on the test X server as the played-from-outside tests drive it:
// its view changed as a user's input would, the still at the playhead
// waited for, and where the stage's picture lies on the screen, for a grab.

#include <chrono>
#include <cmath>
#include <filesystem>

#include "model/project/project.h"
#include "ui/editor/playback_state.h"
#include "ui/windows/tests/editor_on_screen.h"

namespace pivra::windows {

struct PlayedEditor : EditorOnScreen {
  // The take's card shows the whole frame and nothing over it: no zoom, no
  // cursor, square corners.
  static ::testing::AssertionResult show_plain(const std::filesystem::path& bundle) {
    auto p = project::Project::open(bundle);
    if (!p) return ::testing::AssertionFailure() << p.error();
    p->edit.auto_zoom = false;
    p->edit.zooms.clear();
    p->edit.cursor.visible = false;
    p->edit.bg.radius = 0;
    if (!p->save_edit()) return ::testing::AssertionFailure() << "the edit was not saved";
    return ::testing::AssertionSuccess();
  }
  // The editor opened on `bundle`, shown: the first still on the stage, its
  // decoder done, the card laid out.
  bool open(const std::filesystem::path& bundle) {
    using namespace std::chrono_literals;
    update([&](state::AppState& s, auto&) { s.last_project_path = bundle; });
    open_editor(state, app);
    return app.run_until([&] { return editor_view() && editor_view()->playback_state->screen_frame && !editor_view()->loading; }, 60s) &&
           app.run_until([&] { return window()->exposed() && still_shown() && window()->tree().find("stage-card"); }, 30s);
  }
  // The still at the playhead is on the stage, no restart or decode pending.
  bool still_shown() {
    const EditorView& v = view();
    return !v.playing && !v.playback_state->preview_restart_pending && !v.playback_state->screen_frames && v.playback_state->screen_frame;
  }
  // The stage's picture on the screen, as a rectangle of the grab's
  // (`av_grab::Rect`; named by the caller, which links the grab).
  template <class Rect>
  Rect picture() {
    window()->draw();
    const gui::Node* n = window()->tree().find("stage-card");
    if (!n) return {};
    const gui::Bounds b = window()->native_bounds();
    return {int(b.origin.x + std::ceil(n->bounds.origin.x)), int(b.origin.y + std::ceil(n->bounds.origin.y)),
            int(n->bounds.size.width) - 1, int(n->bounds.size.height) - 1};
  }
};

}  // namespace pivra::windows
