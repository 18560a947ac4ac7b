// The tools of the annotation window.

#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

void ShotAnnotateView::select_tool(std::uint8_t next, gui::Context<ShotAnnotateView>& cx) {
  // The tools' remembered preferences and variant menus join with the tool strip.
  tool = next <= std::uint8_t(AnnotateTool::Crop) ? next : std::uint8_t(AnnotateTool::Select);
  if (tool == std::uint8_t(AnnotateTool::Select)) shape_tool = std::uint8_t(AnnotateTool::None);
  cx.notify();
}

}  // namespace pivra::shot_annotate
