#pragma once
// A real AppState with the window orchestration in place and real windows
// (offscreen or on the test X server), for the window-flow tests.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/diag.h"
#include "base/tests/log_lines.h"
#include "gui/dialogs.h"
#include "gui/element.h"
#include "gui/tests/x11_input.h"
#include "ui/state/tests/fakes.h"
#include "ui/windows/app_windows.h"
#include "ui/editor/editor_view.h"
#include "ui/windows/window_shapes.h"
#include "ui/updater/updater_view.h"
#include "ui/x11_win/frame_presenter.h"

namespace pivra::windows {

using editor::EditorView;

// The editor shows its opening screen: no project yet, and one on the way.
inline bool opening(const EditorView* v) { return v && !v->project && v->loading && !v->stage_message; }

// How much of the playing preview's sound the sound device has played, in ms
// of output (the clock the picture follows); none before it starts playing.
inline std::optional<double> heard_ms(const EditorView& v) {
  return v.sound_played_ms();
}

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Slots = state::AppState::WindowSlots;

// A window of some other view.
struct NotAnEditor {
  gui::Element render(gui::Window&, gui::Context<NotAnEditor>&) { return gui::div(); }
};

struct WindowsHarness : state::fakes::Harness {
  std::shared_ptr<gui::FakeFileDialogs> dialogs;

  WindowsHarness() {
    desktop->stored.general.locale = "en-US";
    build();
    app.set_global(state::AppHandle{state});
    set_ops(app, std::make_shared<AppWindows>());
    install_bar_windows(app);
    // Played pictures put on the editor's window as the application does (on X11).
    x11_win::install_frame_presenters(app);
    dialogs = std::make_shared<gui::FakeFileDialogs>(app);
    gui::set_file_dialogs(app, dialogs);
    // The update window's own check asks no server.
    UpdaterEngine engine = UpdaterEngine::real();
    engine.check = [](const update::UpdateManager&) { return update::UpdateCheck{update::UpdateCheck::NoUpdate{}}; };
    app.set_global(std::move(engine));
  }
  fs::path bundle(const std::string& name) {
    const fs::path p = dir.path() / name;
    fs::create_directories(p);
    std::ofstream(p / "session.json") << "{}";
    return p;
  }
  std::optional<gui::WindowHandle<EditorView>> editor() {
    return read().window_slots.editor.as<EditorView>();
  }
  const EditorView* editor_view() {
    auto h = editor();
    if (!h) return nullptr;
    auto root = h->root(app);
    return root ? root->read(app) : nullptr;
  }
  // The editor slot naming a window that has closed behind its back (a
  // closed editor itself is replaced by a new prewarm).
  void make_editor_slot_stale() {
    auto other = gui::open_window<NotAnEditor>(
        app, gui::WindowOptions{}, [](gui::Window&, gui::App& a) { return a.new_entity<NotAnEditor>([] { return NotAnEditor{}; }); });
    ASSERT_TRUE(other);
    update([&](state::AppState& st, auto&) { st.window_slots.editor = *other; });
    other->window(app)->close();
    settle(30ms);
  }
  // Lets the UI timers of the flows run.
  void settle(std::chrono::milliseconds d = 120ms) {
    app.run_until([] { return false; }, d);
  }
  // Lets them run until `done` holds (a loaded machine may take long); whether it did.
  template <class Done>
  bool settle_until(Done done) {
    return app.run_until(done, 30s);
  }
  // The stage's hint of the playback keys lies over the bottom of the
  // picture until the user steps a frame (or plays, scrubs, drags a zoom):
  // a test that reads the picture steps one forward and back on the X
  // server's keyboard, as a user would, which leaves the playhead where it
  // was (short of the take's end). Whether the hint went.
  bool step_past_stage_hint() {
    const EditorView* v = editor_view();
    if (!v) return false;
    const std::uint64_t at = v->playhead_ms;
    if (gui::testing::xdotool(app, {"key", "Right"}) != 0 || gui::testing::xdotool(app, {"key", "Left"}) != 0) return false;
    return app.run_until([&] { v = editor_view(); return v && v->hint_hidden() && v->playhead_ms == at; }, 10s);
  }
  // Lets them run until the editor shows `bundle` (a loaded machine may take long).
  void settle_until_editor_shows(const fs::path& bundle) {
    app.run_until([&] { const EditorView* v = editor_view(); return v && v->bundle_path() == bundle && !v->loading; }, 30s);
  }
};

using diag::testing::LogMark;
using diag::testing::log_lines_since;

}  // namespace pivra::windows
