// The highlighter: a wide yellow marker stroke in one of the brush styles.

#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/shot_annotate/tools/tool_kind.h"

namespace pivra::shot_annotate::tools {

namespace {

void start(ShotAnnotateView& view) {
  view.color = "#F5E642";
  view.stroke_px = 24;
}

void configure(const ShotAnnotateView& view, OverlayMode, OverlayLayer& layer) {
  layer.content_mut().highlight_style =
      static_cast<overlay::HighlightStyle>(std::min<std::uint8_t>(view.highlight_style, 4));
}

}  // namespace

const ToolKind kHighlighter{.tool = std::uint8_t(AnnotateTool::Highlighter), .key = 'h',
                            .memory_key = "highlighter", .remembered = overlay::remember_color,
                            .modes = mode_bit(OverlayMode::highlighter), .start = start,
                            .drag_mode = [](const ShotAnnotateView&) { return std::optional(OverlayMode::highlighter); },
                            .configure = configure};

}  // namespace pivra::shot_annotate::tools
