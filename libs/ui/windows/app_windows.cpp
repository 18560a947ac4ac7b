#include "ui/windows/app_windows.h"

#include <cstdio>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/diag.h"
#include "gui/menu.h"
#include "gui/placement.h"
#include "gui/task.h"
#include "base/utf8.h"
#include "i18n/manager.h"
#include "ui/companion/permissions_view.h"
#include "ui/home/about_view.h"
#include "ui/home/recents_view.h"
#include "ui/app/shot_hotkeys.h"
#include "ui/editor/editor_view.h"
#include "ui/shot_windows/takeover_view.h"
#include "ui/shot_windows/history_view.h"
#include "ui/windows/window_shapes.h"
#include "ui/updater/updater_view.h"
#include "ui/x11_win/dialogs.h"
#include "ui/x11_win/overlays.h"

namespace pivra::windows {

namespace {

using namespace std::chrono_literals;

constexpr DialogSpec kAbout{"menu-about", {320, 320}, {320, 320}, "Could not open the About window: "};
constexpr DialogSpec kRecents{"common-recents", {480, 620}, {360, 360}, "Could not open Recents: "};
constexpr DialogSpec kUpdater{"updater-title", {460, 320}, {360, 320}, "Could not open Software Update: "};

}  // namespace

// ---------------------------------------------------------------- dialogs

void open_about(const StateHandle& s, gui::App& app) {
  for (const auto& handle : gui::windows_of<home::AboutView>(app)) {
    if (gui::Window* w = handle.window(app)) {
      raise_dialog(*w);
      return;
    }
  }
  (void)open_dialog<home::AboutView>(s, kAbout, app,
                                     [&](gui::Context<home::AboutView>& cx) { return home::AboutView::create(s, cx); });
}

void open_recents(const StateHandle& s, gui::App& app) {
  (void)open_slotted_dialog<home::RecentsView>(
      s, &state::AppState::WindowSlots::recents, kRecents, app,
      [&](gui::Context<home::RecentsView>& cx) { return home::RecentsView::create(s, cx); });
}

void open_updater(const StateHandle& s, std::optional<update::UpdateCheck> initial, gui::App& app) {
  (void)open_slotted_dialog<UpdaterView>(
      s, &state::AppState::WindowSlots::updater, kUpdater, app,
      [&](gui::Context<UpdaterView>& cx) { return UpdaterView(s, std::move(initial), cx); });
}

void close_recents_window(const StateHandle& s, gui::App& app) {
  close_slot(s, &state::AppState::WindowSlots::recents, app);
}

// ---------------------------------------------------------------- permissions

void mark_permissions_prompted(const StateHandle& s, gui::Window& permissions_window, gui::App& app) {
  // The window closes below: a failed save shows on the bar that opens.
  (void)s.update(app, [](state::AppState& st, gui::Context<state::AppState>& cx) {
    st.settings.general.permissions_prompted = true;
    st.persist_settings(cx);
  });
  ops(app).open_record_bar(s, app);
  permissions_window.close();
  write_slot(s, &state::AppState::WindowSlots::permissions, {}, app);
}

// ---------------------------------------------------------------- editor

namespace {

using editor::EditorView;
using EditorHandle = gui::WindowHandle<EditorView>;

std::optional<EditorHandle> editor_handle(const StateHandle& s, gui::App& app) {
  return read_slot(s, &state::AppState::WindowSlots::editor, app).as<EditorView>();
}

// The editor in its opening state, in front and focused; false when its
// window is gone.
gui::WindowOptions editor_options(bool show, const state::AppState::EditorFrame& left);

// A hidden editor window shown as the last one was left (maximised, else at
// its size; a first one at the default size), centred in the work area of
// the display the user works on: prewarmed, it was built on the primary one.
void show_editor_as_left(const StateHandle& s, gui::Window& w, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st || is_window_visible(w)) return;
  const state::AppState::EditorFrame frame = st->editor_frame.value_or(state::AppState::EditorFrame{});
  if (const auto d = gui::working_display(gui::displays())) {
    const gui::Bounds placed = gui::first_frame(editor_options(true, frame), d->bounds, gui::work_area(*d));
    w.resize(placed.size);
    w.move_to(placed.origin);
  }
  w.set_maximized(frame.maximized);
}

// The editor window that shows the opening screen until its project is
// presented (an open's last step, or the end of a take's save). Closed by the
// user before that, it stays closed: the present would show the fresh editor
// prewarmed in its place.
struct OpeningEditor {
  std::optional<gui::WindowId> id;
};

// Whether the opening screen that the present follows was closed since.
bool opening_editor_closed(const StateHandle& s, gui::App& app) {
  const auto* opening = app.try_global<OpeningEditor>();
  if (!opening || !opening->id) return false;
  const auto editor = editor_handle(s, app);
  return !editor || editor->id() != *opening->id;
}

bool front_opening_editor(const StateHandle& s, const EditorHandle& editor, gui::App& app) {
  auto updated = editor.update(app, [&](EditorView& v, gui::Window& w, gui::Context<EditorView>& cx) {
    v.prepare_opening(cx);
    show_editor_as_left(s, w, app);
    order_window_front(w);
    x11_win::force_window_front(w);
    w.activate();
  });
  if (updated) app.set_global(OpeningEditor{editor.id()});
  return updated.has_value();
}

// The record bar, the area guide, the camera bubble and Recents leave the screen.
void hide_overlays(const StateHandle& s, gui::App& app) {
  hide_record_bar_for_editor(s, app);
  ops(app).close_camera_pip(s, app);
  close_recents_window(s, app);
}

gui::Task<void> open_editor_task(StateHandle s, gui::AsyncApp async) {
  auto first = gui::sleep_for(16ms);
  co_await first;
  diag::log("open_editor: hide overlays");
  (void)async.update([&](gui::App& app) {
    // Closed already, it gave the bars back: they stay.
    if (!opening_editor_closed(s, app)) hide_overlays(s, app);
  });
  auto second = gui::sleep_for(16ms);
  co_await second;
  diag::log("open_editor: present after yield");
  (void)async.update([&](gui::App& app) { ops(app).present_editor(s, app); });
  diag::log("open_editor: present returned");
}

gui::Task<void> reveal_editor_loading_task(StateHandle s, gui::AsyncApp async) {
  auto first = gui::sleep_for(16ms);
  co_await first;
  (void)async.update([&](gui::App& app) { hide_overlays(s, app); });
  auto second = gui::sleep_for(16ms);
  co_await second;
  bool fronted = false;
  (void)async.update([&](gui::App& app) {
    auto editor = editor_handle(s, app);
    fronted = editor && front_opening_editor(s, *editor, app);
    if (fronted) set_editor_front(s, true, app);
  });
  diag::log(fronted ? "reveal_editor_loading: editor fronted"
                    : "reveal_editor_loading: no prewarmed editor, waiting for save");
}

// The editor a second time in front, 16 ms after it was presented.
gui::Task<void> refront_editor_task(gui::AsyncApp async, gui::WindowId id) {
  auto wait = gui::sleep_for(16ms);
  co_await wait;
  (void)async.update([id](gui::App& app) {
    gui::Window* w = live_window(app, id);
    if (!w || w->root_type() != typeid(EditorView)) return;
    order_window_front(*w);
    x11_win::force_window_front(*w);
    w->activate();
  });
}

// The editor's window: hidden and unfocused for the prewarm, shown and
// focused when it is built to present at once.
gui::WindowOptions editor_options(bool show, const state::AppState::EditorFrame& left) {
  gui::WindowOptions options;
  options.title = manager::t("editor-title");
  options.kind = gui::WindowKind::Normal;
  options.centered = true;
  if (const auto d = gui::working_display(gui::displays())) options.display = d->index;
  options.size = left.size.width >= 1 && left.size.height >= 1 ? left.size : gui::Size{1440, 900};
  // Small enough for a compositor that tiles it into half a screen: the
  // layout fits down to this width (Qt would keep a larger minimum and let
  // the compositor cut the window's right side off).
  options.min_size = gui::Size{640, 480};
  options.movable = true;
  options.resizable = true;
  options.minimizable = true;
  options.show = show;
  options.focus = show;
  return options;
}

std::expected<EditorHandle, gui::OpenWindowError> open_editor_window(const StateHandle& s, bool show,
                                                                     const char* building, gui::App& app) {
  const state::AppState* st = s.read(app);
  // How the last editor was left; a first one opens at the default size.
  const state::AppState::EditorFrame left = st && st->editor_frame ? *st->editor_frame : state::AppState::EditorFrame{};
  auto opened = gui::open_window<EditorView>(app, editor_options(show, left), [&](gui::Window&, gui::App& a) {
    diag::log(building);
    return a.new_entity<EditorView>([&](gui::Context<EditorView>& cx) { return EditorView::assemble(s, std::nullopt, cx); });
  });
  if (!opened) return std::unexpected(opened.error());
  const gui::WindowId id = opened->id();
  state::keep_title_translated(app, id, "editor-title");
  if (gui::Window* w = live_window(app, id)) {
    if (left.maximized) w->set_maximized(true);
    const float menu_height = gui::show_app_menu_bar(app, *w);
    (void)opened->update(app, [&](EditorView& v, gui::Window&, gui::Context<EditorView>&) { v.menu_height = menu_height; });
    // Closing the editor empties its slot and brings the bars back. How it
    // was left (the window is still whole while it closes) is how the next
    // one shows; a prewarmed window never shown tells nothing.
    w->on_closed([s, id, w](gui::App& a) {
      bool ours = false;
      const std::optional<state::AppState::EditorFrame> frame =
          w->frames_painted() > 0 ? std::optional(state::AppState::EditorFrame{w->maximized(), w->normal_size()}) : std::nullopt;
      (void)s.update(a, [&](state::AppState& st, gui::Context<state::AppState>&) {
        if (frame) st.editor_frame = frame;
        ours = st.window_slots.editor == id;
        if (ours) st.window_slots.editor.reset();
        st.editor_front = false;
      });
      // A loading editor closed by the abandon gives the stage back itself.
      if (ours) restore_record_bar_after_editor(s, a);
    });
  }
  write_slot(s, &state::AppState::WindowSlots::editor, EditorHandle(id), app);
  return EditorHandle(id);
}

// The presented editor in front now and once more 16 ms later.
void front_presented_editor(const StateHandle& s, const EditorHandle& editor, gui::App& app) {
  set_editor_front(s, true, app);
  app.foreground().spawn(refront_editor_task(app.to_async(), editor.id())).detach();
}

}  // namespace

void set_editor_front(const StateHandle& s, bool front, gui::App& app) {
  (void)s.update(app, [front](state::AppState& st, gui::Context<state::AppState>&) { st.editor_front = front; });
  apply_taskbar_rule(s, app);
}

void ensure_editor_window(const StateHandle& s, gui::App& app) {
  const gui::WindowHandleSlot held = read_slot(s, &state::AppState::WindowSlots::editor, app);
  if (held) {
    if (held.as<EditorView>() && held.is_open(app)) return;
    diag::log("ensure_editor_window: stale handle");
    write_slot(s, &state::AppState::WindowSlots::editor, {}, app);
  }
  diag::log("ensure_editor_window: prewarm");
  auto opened = open_editor_window(s, false, "ensure_editor_window: building EditorView", app);
  if (!opened) {
    diag::log("ensure_editor_window: err=" + opened.error().message());
    std::fprintf(stderr, "Could not prepare the editor: %s\n", opened.error().message().c_str());
    return;
  }
  diag::log("ensure_editor_window: ok");
  if (gui::Window* w = opened->window(app)) w->hide_native();
}

void open_editor(const StateHandle& s, gui::App& app) {
  diag::log("open_editor: queue");
  ensure_editor_window(s, app);
  if (auto editor = editor_handle(s, app)) {
    (void)front_opening_editor(s, *editor, app);
    set_editor_front(s, true, app);
  }
  app.foreground().spawn(open_editor_task(s, app.to_async())).detach();
}

void present_editor(const StateHandle& s, gui::App& app) {
  std::optional<std::filesystem::path> bundle;
  (void)s.update(app, [&](state::AppState& st, gui::Context<state::AppState>&) {
    // The newest take first, then the project opened last.
    if (!st.last_project_path) st.last_project_path = st.last_take ? std::optional(st.last_take->bundle) : st.last_bundle;
    if (!st.last_project_path) st.last_project_path = st.settings.last_bundle;
    bundle = st.last_project_path;
  });
  diag::log("present_editor: bundle=" + (bundle ? base::to_valid_utf8(bundle->native()) : std::string("<none>")));
  const bool closed = opening_editor_closed(s, app);
  app.set_global(OpeningEditor{});
  if (closed) {
    diag::log("present_editor: its opening screen was closed, nothing shown");
    // Closed while a take was saved, the close left the stage to the save:
    // the bars come back now, as the close would have brought them.
    const state::AppState* st = s.read(app);
    if (st && !st->window_slots.capture_bar.is_open(app)) return_from_editor(s, app);
    return;
  }
  ensure_editor_window(s, app);
  const auto load = [&](EditorView& v, gui::Context<EditorView>& cx) {
    v.load_from_state(cx);
    if (bundle) diag::log("present_editor: loaded " + bundle->string());
  };
  if (auto editor = editor_handle(s, app)) {
    auto reused = editor->update(app, [&](EditorView& v, gui::Window& w, gui::Context<EditorView>& cx) {
      diag::log("present_editor: reuse EditorView");
      show_editor_as_left(s, w, app);
      order_window_front(w);
      x11_win::force_window_front(w);
      w.activate();
      load(v, cx);
    });
    if (reused) {
      diag::log("present_editor: reuse ok");
      front_presented_editor(s, *editor, app);
      return;
    }
    diag::log("present_editor: reuse failed, fallback");
    write_slot(s, &state::AppState::WindowSlots::editor, {}, app);
  }
  auto opened = open_editor_window(s, true, "present_editor: fallback building EditorView", app);
  if (!opened) {
    diag::log("present_editor: open_window err=" + opened.error().message());
    return_from_editor(s, app);
    std::fprintf(stderr, "Could not open the editor: %s\n", opened.error().message().c_str());
    return;
  }
  diag::log("present_editor: fallback open_window ok");
  (void)opened->update(app, [&](EditorView& v, gui::Window&, gui::Context<EditorView>& cx) { load(v, cx); });
  front_presented_editor(s, *opened, app);
}

void abandon_editor_loading(const StateHandle& s, gui::App& app) {
  const gui::WindowHandleSlot held = read_slot(s, &state::AppState::WindowSlots::editor, app);
  (void)s.update(app, [](state::AppState& st, gui::Context<state::AppState>&) {
    st.window_slots.editor.reset();
    st.editor_owns_stage = false;
    st.editor_front = false;
  });
  // Emptied first: this close is not the user's, nothing returns from it.
  app.set_global(OpeningEditor{});
  if (gui::Window* w = held.window(app)) app.close_window(*w);
  apply_taskbar_rule(s, app);
  ensure_editor_window(s, app);
}

void return_from_editor(const StateHandle& s, gui::App& app) {
  (void)s.update(app, [](state::AppState& st, gui::Context<state::AppState>& cx) {
    st.window_slots.editor.reset();
    reset_to_idle_after_editor(st, cx);  // a recording under way goes on
    st.editor_owns_stage = false;
    st.editor_front = false;
    cx.notify();
  });
  apply_taskbar_rule(s, app);
  const state::AppState* st = s.read(app);
  if (st && st->phase == state::RecordingPhase::Idle) {
    close_record_bar(s, 2, app);
    reopen_record_bar_if_idle(s, app);
  } else {
    // The recording keeps its record bar; it comes back if the editor took it.
    switch_to_record_bar(s, app);
  }
  ensure_editor_window(s, app);
}

void reveal_editor_loading(const StateHandle& s, gui::App& app) {
  diag::log("reveal_editor_loading");
  (void)s.update(app, [](state::AppState& st, gui::Context<state::AppState>&) { st.editor_owns_stage = true; });
  app.foreground().spawn(reveal_editor_loading_task(s, app.to_async())).detach();
}

namespace {
// The open windows whose root view is one of Vs.
template <class... Vs>
std::uint32_t open_count(const gui::App& app) {
  return static_cast<std::uint32_t>((gui::windows_of<Vs>(app).size() + ...));
}
}  // namespace

bool AppWindows::close_record_bar_window(gui::App& app) {
  auto* handle = app.try_global<state::AppHandle>();
  if (!handle || !read_slot(handle->state, &state::AppState::WindowSlots::record_bar, app)) return false;
  close_record_bar(handle->state, 2, app);
  return true;
}

void AppWindows::open_shot_window_picker(const StateHandle& s, gui::App& app) { windows::open_shot_window_picker(s, app); }

void AppWindows::shot_takeover_answered(const StateHandle& s, gui::App& app) {
  lib::register_global_hotkeys(app);
  // Pickers opened with the prompt take the keyboard back.
  if (const state::AppState* st = s.read(app); st && !st->window_slots.shot_area_pickers.empty())
    x11_win::prepare_overlay_windows(app);
}

Editor* AppWindows::editor(gui::App& app) {
  auto* handle = app.try_global<state::AppHandle>();
  if (!handle) return nullptr;
  const auto editor = editor_handle(handle->state, app);
  gui::Window* w = editor ? editor->window(app) : nullptr;
  auto cell = w ? w->root_view().cell_as<EditorView>() : nullptr;
  // Not while the view is in an update of its own: the action comes back later.
  if (!cell || cell->leased || !cell->value) return nullptr;
  return &*cell->value;
}

void AppWindows::start_timed_shot(const StateHandle& s, std::uint32_t delay_s, gui::App& app) {
  // The action a URL set goes with the countdown, not to whatever shot comes first.
  std::optional<url_scheme::UrlShotAction> action;
  (void)s.update(app, [&](state::AppState& st, gui::Context<state::AppState>&) {
    action = std::exchange(st.pending_shot_action, std::nullopt);
  });
  windows::start_timed_shot_target(s, delay_s, std::nullopt, action, app);
}

TaskbarInputs AppWindows::taskbar_inputs(gui::App& app) {
  TaskbarInputs in = stand_in_.taskbar_inputs(app);
  // Every open dialog window keeps the taskbar entry.
  in.open_dialog_count += open_count<home::AboutView, home::RecentsView, UpdaterView, SettingsView, companion::PermissionsView,
                                     shot_windows::ShotHistoryView, TranscribeSetupView, shot_windows::ShotTakeoverView>(app);
  in.shot_pickers_active = shot_pickers_active(app);
  if (auto* handle = app.try_global<state::AppHandle>()) {
    if (const state::AppState* st = handle->state.read(app)) {
      in.editor_front = st->editor_front;
      gui::WindowHandleList annotates = st->window_slots.shot_annotates;
      gui::prune_closed(annotates, app);
      in.annotate_window_count += static_cast<std::uint32_t>(annotates.size());
    }
  }
  return in;
}

}  // namespace pivra::windows
