// The editor window's render: the per-frame checks and repairs of the view,
// the palette, and the two screens: the opening screen (spinner and text)
// and the editor screen, whose root carries the keyboard, the focus and the
// "Editor" key context, and whose body stacks the title bar, the workspace
// and the timeline, built by the builders of panels.h from the values
// worked out here once per frame.

#include <cmath>
#include <numbers>
#include <utility>

#include <fmt/format.h>

#include "base/diag.h"
#include "gui/executor.h"
#include "gui/menu.h"
#include "gui/paint.h"
#include "i18n/manager.h"
#include "ui/editor/blockers.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/overlay_layer.h"
#include "ui/editor/panels.h"
#include "ui/editor/playback_state.h"
#include "ui/editor/toast_state.h"
#include "ui/state/app_state.h"
#include "ui/state/save_notice.h"
#include "ui/toolkit/widgets.h"

namespace pivra::editor {

namespace {

constexpr float kSpinnerSize = 16;

// The toolkit's busy spinner, turning with the animation phase.
gui::Element spinner(const EditorTheme& theme, float phase) {
  return toolkit::widgets::busy_spinner(theme.text_secondary, phase, kSpinnerSize).id("editor-spinner");
}

gui::Element opening_screen(const EditorView& v, const EditorTheme& theme, Cx& cx) {
  const bool error = !v.project && v.ui_ready && v.stage_message;
  gui::Element row = gui::div().flex_row().items_center().gap(10);
  if (v.blocker) {
    row.child(render_blocker(*v.blocker, theme, cx));
  } else {
    if (!v.stage_message) row.child(spinner(theme, v.anim_phase));
    row.child(gui::text(error ? *v.stage_message : manager::t("editor-opening"))
                  .id("editor-opening")
                  .text_size(13)
                  .text_color(theme.text_secondary));
  }
  // The editor's keys (Ctrl+W above all) reach it from its first frame, not
  // only once the project has been read.
  return gui::div()
      .id("editor-root")
      .size_full()
      .pt(v.menu_height)
      .bg(theme.window_bg)
      .text_color(theme.text)
      .key_context("Editor")
      .child(gui::div().size_full().flex().items_center().justify_center().bg(theme.window_bg).child(std::move(row)));
}

}  // namespace

InspectorTab shown_tab(InspectorTab stored) {
  return stored == InspectorTab::Camera ? InspectorTab::CameraLayout : stored;
}

EditorTheme EditorView::theme(gui::App& a) const {
  const state::AppState* st = app_state.read(a);
  return EditorTheme::for_setting(st ? st->settings.general.theme : settings::Theme::dark, a);
}

StageMetrics EditorView::metrics_for(gui::Size viewport, float bounds_height) const {
  MetricsInput in;
  in.viewport = viewport;
  in.bounds_height = bounds_height;
  in.timeline_height = timeline_well_h;
  {
    std::lock_guard lock(*geometry_lock);
    if (stage_geometry().width > 0) in.measured_stage = gui::Size{stage_geometry().width, stage_geometry().height};
  }
  in.fit_canvas = fit_canvas();
  in.canvas_zoom = canvas_zoom();
  if (project) {
    in.aspect = project->edit.bg.aspect;
    in.shadow = project->edit.bg.shadow;
    in.pixel_size = {static_cast<float>(project->manifest.canvas.width), static_cast<float>(project->manifest.canvas.height)};
    const auto& r = project->manifest.capture_rect;
    if (r.width > 1 && r.height > 1) in.point_size = gui::Size{static_cast<float>(r.width), static_cast<float>(r.height)};
  }
  return stage_metrics(in);
}

gui::Element EditorView::render(gui::Window& window, Cx& cx) {
  // A frame asked for by anything but the playback's own advance shows the panels anew.
  if (cx.notifications() != quiet_notifications) ++panel_revision;
  quiet_notifications = cx.notifications();
  if ((toast_state->toast_text && !toast_state->toast_action) || (!project && !stage_message) || loading ||
      playback_state->screen_frames || stage_pulse())
    ensure_ticker(cx);
  if (render_count < 255) ++render_count;
  if (render_count < 4) diag::log(fmt::format("EditorView::render #{} ui_ready={}", render_count, ui_ready));
  const EditorTheme palette = theme(cx.app());
  // The menu bar above the editor in the editor's colours, not the platform's light ones.
  gui::set_menu_bar_colors(window, {palette.window_bg, palette.text, palette.panel_bg, palette.accent_active_bg});
  // The editor answers its own keys; a dialog that is worked as a window of
  // its own (the export dialog) installs the window's table as it is built.
  window.set_keys(nullptr);
  if (!ui_ready || !project) return opening_screen(*this, palette, cx);

  if (std::exchange(stage_refresh_due, false)) {
    if (playing) play_started_at = now();
    start_preview(playing, cx);
  }
  keep_play_ready(cx);
  if (!window.is_focused(focus_handle)) window.focus(focus_handle);
  // The platform's text input (input methods, the emoji picker) reaches the editor's text fields.
  window.handle_input(focus_handle, std::make_shared<gui::ElementInputHandler<EditorView>>(
                                        cx.weak_entity(), gui::Bounds{{0, menu_height}, window.viewport_size()}));
  // Replaced pictures are let go a little later: the two newest may still be
  // on screen. They go on the pool: freeing a still's megabytes can hand the
  // free top of the heap back to the system, which keeps the kernel busy
  // for tens of milliseconds.
  for (auto* retired : {&playback_state->retired_screen_frames, &playback_state->retired_camera_frames}) {
    if (retired->size() <= 2) continue;
    std::vector<Image> gone(std::make_move_iterator(retired->begin()), std::make_move_iterator(retired->end() - 2));
    retired->erase(retired->begin(), retired->end() - 2);
    gui::BackgroundExecutor::shared().post([gone = std::move(gone)]() mutable { gone.clear(); });
  }
  if (duration_ms != 0 && project->edit.clips.empty()) {
    project->edit.clips.push_back(project::TimelineClip{1, 0, duration_ms, 1.0f, 1.0f, {}, {}, false});
  }
  // An edit put in place without opening (a test's) is undone to as it is first shown.
  if (!undo_base) settle_undo_base();

  FrameInputs in{palette, {}, {}, shown_tab(inspector_tab), tracks_present, palette.border, {}};
  // The transcript's tools, opened from the captions panel, take its place until Back.
  if (transcript_editor_open && (inspector_tab == InspectorTab::Transcription || inspector_tab == InspectorTab::Captions))
    in.tab = InspectorTab::Transcription;
  // A camera tab stored shows (and is kept as) the camera layout tab.
  if (inspector_tab == InspectorTab::Camera) inspector_tab = InspectorTab::CameraLayout;
  if (stage_pulse()) {
    const float p = 0.5f + 0.5f * std::sin(2 * std::numbers::pi_v<float> * anim_phase);
    const float b = palette.dark ? 64.0f / 255.0f : 0.20f;
    in.stage_glow.push_back(gui::BoxShadow{palette.accent.with_alpha((0.55f + 0.75f * p) * b), {0, 0}, 18, 0});
    in.stage_frame_color = palette.accent.with_alpha(0.42f + 0.58f * p);
  }
  const gui::Size viewport = window.viewport_size();
  in.viewport = gui::Size{viewport.width, std::max(viewport.height - menu_height, 0.0f)};
  in.metrics = metrics_for(in.viewport, in.viewport.height);
  in.window = &window;
  in.panels = gui::paint_key_of(panel_revision, palette.dark, in.viewport.width, in.viewport.height, in.tab);

  gui::Element body = gui::div()
                          .id("editor-body")
                          .size_full()
                          .relative()
                          .flex_col()
                          .bg(palette.window_bg)
                          .child(render_title_bar(*this, in, cx))
                          .child(render_workspace(*this, in, cx))
                          .child(render_timeline(*this, in, cx));
  add_floating_layer(*this, in, body, cx);
  // A settings save that failed for a change made here is told here, over the stage's top right.
  for (gui::Element& notice : state::save_failure_notice(app_state, window, cx.app(),
                                                         {palette.panel_bg, palette.danger_alt, palette.text}))
    body.child(gui::div().absolute().top(56).right(20).max_w(420).priority(kToastLayer).child(std::move(notice)));

  return gui::div()
      .id("editor-root")
      .size_full()
      .pt(menu_height)
      .flex_col()
      .bg(palette.window_bg)
      .text_color(palette.text)
      .track_focus(focus_handle)
      .key_context("Editor")
      // A press to its release is one input gesture: its changes are one undo step.
      .capture_any_mouse_down(cx.listener<gui::MouseDownEvent>(
          [](EditorView& v, const gui::MouseDownEvent&, gui::Window&, Cx&) { v.gestures.pointer_down(); }))
      .capture_any_mouse_up(cx.listener<gui::MouseUpEvent>([](EditorView& v, const gui::MouseUpEvent&, gui::Window&, Cx& c) {
        v.gestures.pointer_up();
        // Ended once the release's handlers (a drag's end, the click) have run.
        c.app().defer([self = c.weak_entity()](gui::App& app) {
          (void)self.update(app, [](EditorView& view, Cx&) { view.gestures.done(); });
        });
      }))
      .on_mouse_down(gui::MouseButton::Left,
                     [focus = focus_handle](const gui::MouseDownEvent&, gui::Window& w, gui::App&) { w.focus(focus); })
      .on_key_down(cx.listener(&EditorView::on_key_down))
      .on_key_up(cx.listener(&EditorView::on_key_up))
      .child(std::move(body));
}

}  // namespace pivra::editor
