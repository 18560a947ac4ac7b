// The 3D row: a slim bar per 3D move in its action's colour, labelled with
// the action. A press selects the move and shows the frame in its middle,
// grabbing it to move; a handle trims that end. The bars have no menu: a
// right press does nothing here.

#include <fmt/format.h>

#include "base/saturating.h"
#include "i18n/manager.h"
#include "ui/editor/timeline/chip_presses.h"
#include "ui/editor/timeline/segment_chips.h"
#include "ui/services/value_texts.h"

namespace pivra::editor {

const ActionLook& transform3d_look(transform3d::Transform3dAction action) {
  // In Transform3dAction's order.
  static constexpr ActionLook kLooks[] = {
      {"editor-xform3d-push-in", 0xC2410C}, {"editor-xform3d-pull-out", 0x0369A1}, {"editor-xform3d-pan", 0x1D4ED8},
      {"editor-xform3d-sweep", 0xB45309},   {"editor-xform3d-enter", 0x9A3412},    {"editor-xform3d-orbit", 0x7C2D12},
      {"editor-xform3d-rise", 0x0F766E},    {"editor-xform3d-turn", 0x6D28D9},     {"editor-xform3d-hero", 0xBE185D},
      {"editor-xform3d-reset", 0x57534E},
  };
  const auto i = static_cast<std::size_t>(action);
  return kLooks[i < std::size(kLooks) ? i : 0];
}

std::string transform3d_chip_tip(const transform3d::Transform3dSegment& s) {
  std::string tip = manager::t(transform3d_look(s.action).label);
  if (s.breathe) tip += " · " + manager::t("editor-xform3d-breathe");
  return fmt::format("{} · {}–{}", tip, value_text::clock(s.start_ms), value_text::clock(s.end_ms));
}

void on_transform3d_chip_press(EditorView& v, std::size_t index, DragEdge edge, float window_x, Cx& cx) {
  if (edge == DragEdge::Move) {
    on_transform3d_segment_press(v, index, window_x, cx);
    return;
  }
  v.clear_interaction();
  v.begin_segment_drag(index, edge, window_x);
}

namespace {
constexpr ChipHandlers kTransform3dHandlers{&on_transform3d_chip_press, nullptr, &ChipPresses::transform3d_press};
// Every action's bar has the same light edge.
SlimLook slim_look(const transform3d::Transform3dSegment& s) {
  return {transform3d_look(s.action).label, transform3d_look(s.action).fill, 0xFDBA74};
}
}  // namespace

gui::Element with_transform3d_chips(gui::Element lane, EditorView& v, const EditorTheme& theme, Cx& cx) {
  return with_slim_chips<Transform3dSegmentDrag>(std::move(lane), v, &project::EditDecision::transform3d,
                                                 v.selected_transform3d, "xform3d", &slim_look, &transform3d_chip_tip,
                                                 kTransform3dHandlers, &EditorView::drag_transform3d_edge, theme, cx);
}

}  // namespace pivra::editor
