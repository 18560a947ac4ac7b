#pragma once
// The editor window as the app has it, for the editor's benchmarks: the
// project presented and its first frame shown.

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include "gui/toolkit_threads.h"
#include "gui/tree.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/panels.h"
#include "ui/state/app_state.h"
#include "ui/windows/app_windows.h"
#include "ui/x11_win/frame_presenter.h"

namespace pivra::bench {

// The editor window as the app has it, the project presented and its first frame shown.
struct EditorWindow {
  gui::App app;
  gui::Entity<state::AppState> state;
  std::optional<gui::WindowHandle<editor::EditorView>> editor;

  explicit EditorWindow(const std::filesystem::path& bundle)
      : state(app.new_entity<state::AppState>(
            [] { return state::AppState::create(state::StateServices::system()); })) {
    // As the application does once it is up; PIVRA_BENCH_TOOLKIT_ORDINARY=1
    // leaves them at the ordinary value, for a before and after on one build.
    if (!std::getenv("PIVRA_BENCH_TOOLKIT_ORDINARY")) gui::raise_toolkit_threads();
    app.set_global(state::AppHandle{state});
    windows::set_ops(app, std::make_shared<windows::AppWindows>());
    x11_win::install_frame_presenters(app);
    windows::ensure_editor_window(state, app);
    (void)state.update(app, [&](state::AppState& s, auto&) { s.last_project_path = bundle; });
    editor = state.read(app)->window_slots.editor.as<editor::EditorView>();
    if (!editor) return;
    windows::present_editor(state, app);
    if (!app.run_until([&] { return view() && view()->has_screen_frame() && !view()->loading; }, std::chrono::seconds(30))) editor.reset();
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
  // The stage alone as the window's render builds it: its element tree with
  // the composed picture, laid out and painted into `canvas` (made the
  // stage's size in the window's device pixels). Its milliseconds, and the stage's size.
  std::pair<double, gui::Size> paint_stage(QImage& canvas) {
    const gui::Size viewport = window()->viewport_size();
    double ms = 0;
    gui::Size stage;
    change([&](editor::EditorView& v, editor::Cx& cx) {
      editor::FrameInputs in{v.theme(cx.app()), viewport, {}, editor::InspectorTab::Background, v.tracks_present, {}, {}};
      in.metrics = v.metrics_for(viewport, viewport.height);
      in.window = window();
      const auto start = std::chrono::steady_clock::now();
      gui::Tree tree = gui::Tree::build(editor::render_stage(v, in, cx), in.metrics.stage);
      // The window's device pixels: two a point on a 200 % screen.
      const double scale = window()->qt_widget()->devicePixelRatioF();
      const QSize pixels(int(std::lround(in.metrics.stage.width * scale)), int(std::lround(in.metrics.stage.height * scale)));
      if (canvas.size() != pixels) {
        canvas = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(scale);
      }
      QPainter painter(&canvas);
      tree.paint(painter, window()->resources());
      painter.end();
      ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      stage = in.metrics.stage;
    });
    return {ms, stage};
  }
};

}  // namespace pivra::bench
