// The step tool: numbered badges placed by clicks (place_step_marker).

#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/shot_annotate/tools/tool_kind.h"

namespace pivra::shot_annotate::tools {

namespace {

void configure(const ShotAnnotateView& view, OverlayMode, OverlayLayer& layer) {
  auto& content = layer.content_mut();
  content.step_style = static_cast<overlay::StepStyle>(std::min<std::uint8_t>(view.step_style, 3));
  content.step_custom = true;
  layer.size = std::clamp(view.step_size, 0.02f, 0.2f);
  if (view.step_text_color) content.text_color = overlay::OverlayColor::from(*view.step_text_color);
}

}  // namespace

const ToolKind kStep{.tool = std::uint8_t(AnnotateTool::Step), .key = 'b', .memory_key = "step",
                     .remembered = overlay::remember_color | overlay::remember_opacity | overlay::remember_step,
                     .modes = mode_bit(OverlayMode::step),
                     .drag_mode = [](const ShotAnnotateView&) { return std::optional(OverlayMode::step); },
                     .configure = configure};

}  // namespace pivra::shot_annotate::tools
