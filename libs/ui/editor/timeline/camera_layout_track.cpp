// The camera-layout row, over the camera's badge: a slim bar per layout
// range in its stage's colours, labelled with the stage. A press selects
// the range and shows the frame in the middle of its steady part, grabbing
// it to move; a handle trims that end.

#include <fmt/format.h>

#include "i18n/manager.h"
#include "ui/editor/timeline/chip_presses.h"
#include "ui/editor/timeline/segment_chips.h"
#include "ui/services/value_texts.h"

namespace pivra::editor {

const SlimLook& camera_stage_look(camera_layout::CameraStage stage) {
  // In CameraStage's order.
  static constexpr SlimLook kLooks[] = {
      {"editor-camera-stage-pip", 0x1D4ED8, 0x93C5FD},
      {"editor-camera-stage-split", 0x0F766E, 0x5EEAD4},
      {"editor-camera-stage-full", 0x6D28D9, 0xC4B5FD},
      {"editor-camera-stage-screen", 0x334155, 0x94A3B8},
  };
  const auto i = static_cast<std::size_t>(stage);
  return kLooks[i < std::size(kLooks) ? i : 0];
}

std::string camera_layout_chip_tip(const camera_layout::CameraLayoutSegment& s) {
  return fmt::format("{} · {}–{}", manager::t(camera_stage_look(s.stage).label), value_text::clock(s.start_ms),
                     value_text::clock(s.end_ms));
}

void on_camera_layout_chip_press(EditorView& v, std::size_t index, DragEdge edge, float window_x, Cx& cx) {
  if (edge == DragEdge::Move) {
    on_camera_layout_segment_press(v, index, window_x, cx);
    return;
  }
  v.clear_interaction();
  v.begin_camera_layout_drag(index, edge, window_x);
}

namespace {
constexpr ChipHandlers kCameraLayoutHandlers{&on_camera_layout_chip_press, nullptr, &ChipPresses::camera_layout_press};
SlimLook slim_look(const camera_layout::CameraLayoutSegment& s) { return camera_stage_look(s.stage); }
}  // namespace

gui::Element with_camera_layout_chips(gui::Element lane, EditorView& v, const EditorTheme& theme, Cx& cx) {
  return with_slim_chips<CameraLayoutSegmentDrag>(std::move(lane), v, &project::EditDecision::camera_layouts,
                                                  v.selected_camera_layout, "cam-layout", &slim_look,
                                                  &camera_layout_chip_tip, kCameraLayoutHandlers,
                                                  &EditorView::drag_camera_layout_edge, theme, cx);
}

}  // namespace pivra::editor
