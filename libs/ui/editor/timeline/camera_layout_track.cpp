// The camera-layout row, over the camera's badge: a slim bar per layout
// range in its stage's colours, labelled with the stage. A press selects
// the range and shows the frame in the middle of its steady part, grabbing
// it to move; a handle trims that end.

#include <fmt/format.h>

#include "i18n/manager.h"
#include "ui/editor/timeline/segment_chips.h"
#include "ui/services/value_texts.h"

namespace pivra::editor {

const StageLook& camera_stage_look(camera_layout::CameraStage stage) {
  // In CameraStage's order.
  static constexpr StageLook kLooks[] = {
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
constexpr ChipHandlers kCameraLayoutHandlers{&on_camera_layout_chip_press, nullptr, &EditorView::camera_layout_press};
}  // namespace

gui::Element with_camera_layout_chips(gui::Element lane, EditorView& v, const EditorTheme& theme, Cx& cx) {
  follow_drag<CameraLayoutSegmentDrag>(lane, &EditorView::drag_camera_layout_edge, cx);
  if (!v.project) return lane;
  const Clips& clips = v.project->edit.clips;
  const std::uint64_t total = timeline_total(clips);
  const auto& layouts = v.project->edit.camera_layouts;
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    const camera_layout::CameraLayoutSegment& s = layouts[i];
    const auto place = chip_place(clips, total, s.start_ms, s.end_ms, kSlimChipMin);
    if (!place) continue;
    const StageLook& look = camera_stage_look(s.stage);
    SegmentChip chip{fmt::format("cam-layout-{}", i),
                     *place,
                     kSlimChipRow,
                     gui::rgb(look.fill),
                     v.selected_camera_layout == i ? theme.accent : gui::rgb(look.edge),
                     gui::rgb(0xFFFFFF),
                     std::nullopt,
                     manager::t(look.label),
                     std::nullopt,
                     camera_layout_chip_tip(s),
                     kSlimChip};
    lane.child(segment_chip<CameraLayoutSegmentDrag>(std::move(chip), i, kCameraLayoutHandlers, theme, cx));
  }
  return lane;
}

}  // namespace pivra::editor
