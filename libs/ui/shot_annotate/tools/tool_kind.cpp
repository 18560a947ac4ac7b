// The table of the annotation tools, in tool-number order.

#include "ui/shot_annotate/tools/tool_kind.h"

#include <array>

namespace pivra::shot_annotate::tools {

namespace {

const std::array<const ToolKind*, 14> kTools = {&kSelect,     &kArrow,     &kRectangle, &kEllipse, &kPolygon,
                                                &kHighlighter, &kSpotlight, &kMosaic,    &kBlur,    &kText,
                                                &kStep,        &kPen,       &kMagnifier, &kCrop};

}  // namespace

const ToolKind* tool_kind(std::uint8_t tool) { return tool < kTools.size() ? kTools[tool] : nullptr; }

const ToolKind* tool_for_mode(OverlayMode mode) {
  for (const ToolKind* t : kTools)
    if (t->modes & mode_bit(mode)) return t;
  return nullptr;
}

std::span<const ToolKind* const> all_tools() { return kTools; }

}  // namespace pivra::shot_annotate::tools
