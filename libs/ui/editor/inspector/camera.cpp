// The Camera tab: whether the camera is part of the produced video, the
// default layout of the whole video (its stage, and the camera's side in a
// split), the button that adds a layout range at the playhead, the selected
// range's own panel, then the bubble's place and size and its look.
// Without a camera track it only says so.

#include "i18n/manager.h"
#include "ui/editor/inspector/bodies.h"
#include "ui/editor/inspector/camera.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/inspector/motion.h"

namespace pivra::editor {

namespace {

constexpr std::uint8_t kCameraSwitch = 3;

constexpr std::array<std::pair<const char*, const char*>, 4> kStageChips = {{{"cam-g-pip", "editor-camera-stage-pip"},
                                                                            {"cam-g-split", "editor-camera-stage-split"},
                                                                            {"cam-g-full", "editor-camera-stage-full"},
                                                                            {"cam-g-screen", "editor-camera-stage-screen"}}};
constexpr std::array<std::pair<const char*, const char*>, 4> kSideChips = {
    {{"cam-g-sl-left", "editor-camera-split-left"},
     {"cam-g-sl-right", "editor-camera-split-right"},
     {"cam-g-sl-top", "editor-camera-split-top"},
     {"cam-g-sl-bottom", "editor-camera-split-bottom"}}};

template <class Selected>
gui::Element default_chips(EditorView& v, const std::array<std::pair<const char*, const char*>, 4>& table,
                           Selected selected, const EditorTheme& theme, Cx& cx) {
  gui::Element row = motion::chip_row();
  for (const auto& [id, label] : table) {
    const bool focused = controls::has_focus(v, InspectorFocus{InspectorFocus::Chip{id}});
    row.child(controls::chip(id, manager::t(label), selected(id), focused, theme, motion::layout_chip_click(cx, id)));
  }
  return row;
}

}  // namespace

gui::Element render_camera_tab(EditorView& v, const FrameInputs& in, Cx& cx) {
  const EditorTheme& theme = in.theme;
  gui::Element column = gui::div().id("camera-inspector").flex_none().flex_col().w_full().gap(10);
  if (!v.tracks_present.camera) {
    column.child(controls::notice_block(manager::t("editor-no-camera-track"), {}, theme));
    return column;
  }
  const project::EditDecision* e = v.project ? &v.project->edit : nullptr;
  const bool enabled = e && e->camera_enabled;
  column.child(gui::div()
                   .flex_row()
                   .w_full()
                   .h(28)
                   .items_center()
                   .justify_between()
                   .child(gui::text(manager::t(enabled ? "editor-pip-on" : "editor-pip-off")).text_size(13).text_color(theme.text))
                   .child(controls::toggle_switch(
                       "cam-toggle", enabled, controls::has_focus(v, InspectorFocus{InspectorFocus::Toggle{kCameraSwitch}}),
                       theme, cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
                         view.toggle_camera(c);
                         view.set_inspector_focus(InspectorFocus{InspectorFocus::Toggle{kCameraSwitch}});
                         view.save_edit();
                         c.notify();
                       }))));

  column.child(controls::section_title(manager::t("editor-camera-layout-global"), theme));
  const auto stage = e ? e->camera_stage : camera_layout::CameraStage::pip;
  column.child(default_chips(v, kStageChips, [&](std::string_view id) { return motion::stage_from_chip(id) == stage; },
                             theme, cx));
  if (stage == camera_layout::CameraStage::split) {
    column.child(controls::section_title(manager::t("editor-camera-split-side"), theme));
    const auto side = e->camera_split;
    column.child(default_chips(v, kSideChips, [&](std::string_view id) { return motion::side_from_chip(id) == side; },
                               theme, cx));
  }
  column.child(gui::text(manager::t("editor-camera-layout-hint")).whitespace_normal().text_size(12).text_color(theme.text_tertiary));
  column.child(controls::focus_ring(motion::text_button("cam-layout-add", manager::t("editor-camera-layout-add"), theme,
                                                       motion::on_click(cx, [](EditorView& view, Cx& c) {
                                                         view.add_camera_layout_at(view.playhead_ms, c);
                                                       })),
                                    controls::has_focus(v, InspectorFocus{InspectorFocus::Action{3}}), theme));
  const motion::CameraLayoutSegment* range = motion::selected_layout(v);
  if (range) motion::add_layout_range_panel(column, v, motion::CameraLayoutSegment(*range), theme, cx);
  // The bubble's own panels follow the stage shown: the range's, else the default.
  const auto shown = range ? range->stage : stage;
  if (shown == camera_layout::CameraStage::pip) camera::add_position_panel(column, v, theme, cx);
  if (shown != camera_layout::CameraStage::screen) camera::add_look_panel(column, v, theme, cx);
  return column;
}

}  // namespace pivra::editor
