// The editor view's construction, release and teardown, and the editing
// actions of the application (windows::Editor) routed into the view's own
// update.

#include "ui/editor/editor_view.h"

#include <malloc.h>

#include <chrono>

#include "base/diag.h"
#include "base/utf8.h"
#include "gui/task.h"
#include "i18n/manager.h"
#include "ui/editor/dialogs/cutting_state.h"
#include "ui/editor/dialogs/export_state.h"
#include "ui/editor/dialogs/marker_state.h"
#include "ui/editor/inspector/inspector_state.h"
#include "ui/editor/inspector/library_state.h"
#include "ui/editor/inspector/presets_state.h"
#include "ui/editor/inspector/transform3d_state.h"
#include "ui/editor/playback_state.h"
#include "ui/editor/pointer_state.h"
#include "ui/editor/stage/canvas_state.h"
#include "ui/editor/timeline/chip_presses.h"
#include "ui/editor/timeline/timeline_state.h"
#include "ui/editor/toast_state.h"
#include "ui/preview/seek_frames.h"
#include "ui/state/app_state.h"

namespace pivra::editor {

namespace {

gui::Task<void> ui_ready_task(gui::WeakEntity<EditorView> self, gui::AsyncApp async) {
  auto wait = gui::sleep_for(kUiReadyDelay);
  co_await wait;
  (void)async.update(self, [](EditorView& v, Cx& cx) {
    diag::log("EditorView: ui_ready");
    v.ui_ready = true;
    if (auto p = std::exchange(v.pending_open, std::nullopt)) v.begin_open(p->bundle, p->duration_hint, cx);
    cx.notify();
  });
}

}  // namespace

EditorView EditorView::create(StateHandle app_state, Cx& cx) {
  diag::log("EditorView::new start");
  const state::AppState* st = app_state.read(cx.app());
  std::optional<PendingOpen> pending = st ? pending_from_state(*st) : std::nullopt;
  diag::log("EditorView::new bundle=" + (pending ? base::to_valid_utf8(pending->bundle.native()) : std::string("<none>")));
  return assemble(std::move(app_state), std::move(pending), cx);
}

EditorView EditorView::assemble(StateHandle app_state, std::optional<PendingOpen> pending, Cx& cx) {
  // The release listener stays for the entity's whole life.
  cx.on_release([](EditorView& v, gui::App& app) {
    diag::log("EditorView::on_release");
    v.kill_preview();
    v.stop_scrub();
    v.save_edit();
    // The movies its one-frame previews kept open, with their decoders.
    preview::close_seek_sources();
    // What its streams and pictures freed (their threads end a moment after
    // this) goes back to the system rather than wait in the allocator for the
    // next editor: a second on, off the UI thread.
    app.background().post_after(std::chrono::seconds(1), [] { malloc_trim(0); });
  });
  EditorView v;
  v.app_state = std::move(app_state);
  v.app = &cx.app();
  v.self = cx.weak_entity();
  v.pending_open = std::move(pending);
  v.presets_state->preset_name_input = manager::t("editor-untitled-preset");
  v.alive = LiveView(true);
  v.reload_presets();
  cx.spawn([](gui::WeakEntity<EditorView> self, gui::AsyncApp async) {
      return ui_ready_task(std::move(self), std::move(async));
    }).detach();
  diag::log("EditorView::assemble done");
  return v;
}

// Here, where every part's record is complete.
EditorView::EditorView() = default;
EditorView::EditorView(EditorView&&) noexcept = default;

EditorView::~EditorView() {
  if (!alive.live) return;  // a moved-from husk
  // An open in flight stops early: its result has no view to go to.
  if (open_cancelled) open_cancelled->store(true);
  kill_preview();
  stop_scrub();
  // The last write is waited for below (the writer ends with the view), not
  // told back: the app may be going too.
  if (edit_writer) edit_writer->stop_waking();
  else edit_writer = std::make_unique<EditWriter>();
  save_edit();
  commit_undo_snapshot();
}

// ---------------------------------------------------------------- windows::Editor

namespace {

// Runs `step` inside an update of the view, which gives it its context;
// nothing while the view is gone or in an update of its own.
template <class F>
void in_update(EditorView& v, F&& step) {
  if (!v.app) return;
  auto r = v.self.update(*v.app, [&](EditorView& view, Cx& cx) { step(view, cx); });
  if (!r && r.error() == gui::UpdateError::Unreadable) diag::log("EditorView: action while the view updates, skipped");
}

}  // namespace

void EditorView::notify() {
  in_update(*this, [](EditorView&, Cx& cx) { cx.notify(); });
}

void EditorView::start_preview(bool play) {
  in_update(*this, [play](EditorView& v, Cx& cx) { v.start_preview(play, cx); });
}

void EditorView::import_files(Import kind, const std::string& prompt) {
  in_update(*this, [&](EditorView& v, Cx& cx) { v.import_files(kind, prompt, cx); });
}

void EditorView::paste_clipboard_image() {
  in_update(*this, [](EditorView& v, Cx& cx) { v.paste_clipboard_image(cx); });
}

void EditorView::close_window() {
  if (!app) return;
  const gui::EntityId id = self.upgrade() ? self.upgrade()->id() : 0;
  // Closed after the current event: the window's close releases this view.
  app->defer([id](gui::App& a) {
    for (gui::Window* w : a.windows()) {
      if (w->root_view().id() == id) {
        w->close();
        return;
      }
    }
  });
}

bool EditorView::has_screen_frame() const { return playback_state->screen_frame.has_value(); }

std::optional<double> EditorView::sound_played_ms() const {
  return playback_state->audio_clock ? playback_state->audio_clock->read().played_ms : std::nullopt;
}

}  // namespace pivra::editor
