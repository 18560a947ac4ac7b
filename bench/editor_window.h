#pragma once
// The editor window as the app has it, for the editor's benchmarks: the
// project presented and its first frame shown.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "ui/editor/editor_view.h"
#include "ui/state/app_state.h"
#include "ui/windows/app_windows.h"

namespace pivra::bench {

// The editor window as the app has it, the project presented and its first frame shown.
struct EditorWindow {
  gui::App app;
  gui::Entity<state::AppState> state;
  std::optional<gui::WindowHandle<editor::EditorView>> editor;

  explicit EditorWindow(const std::filesystem::path& bundle)
      : state(app.new_entity<state::AppState>(
            [] { return state::AppState::create(state::StateServices::system()); })) {
    app.set_global(state::AppHandle{state});
    windows::set_ops(app, std::make_shared<windows::AppWindows>());
    windows::ensure_editor_window(state, app);
    (void)state.update(app, [&](state::AppState& s, auto&) { s.last_project_path = bundle; });
    editor = state.read(app)->window_slots.editor.as<editor::EditorView>();
    if (!editor) return;
    windows::present_editor(state, app);
    if (!app.run_until([&] { return view() && view()->screen_frame && !view()->loading; }, std::chrono::seconds(30))) editor.reset();
    else app.run_until([] { return false; }, std::chrono::milliseconds(500));  // placed and painted
  }
  ~EditorWindow() {
    for (gui::Window* w : app.windows()) w->close();
    app.run_until([] { return false; }, std::chrono::milliseconds(200));
  }
  const editor::EditorView* view() { return editor->root(app) ? editor->root(app)->read(app) : nullptr; }
  gui::Window* window() { return editor->window(app); }
  template <class F>
  void change(F&& fn) {
    (void)editor->root(app)->update(app, [&](editor::EditorView& v, editor::Cx& cx) { fn(v, cx); });
  }
};

}  // namespace pivra::bench
