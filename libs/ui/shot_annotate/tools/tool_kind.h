#pragma once
// One entry per annotation tool (its own file beside this one): its number
// and letter key, the memory slot its style is remembered under, what of the
// view's style it remembers, its start values, the layer mode a drag with it
// makes and the tool properties that layer takes. Choosing a tool, the tool
// memory and the layers made from drags reach a tool only through this table.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "model/annotation/shot_layer.h"
#include "model/project/overlay_mode.h"

namespace pivra::shot_annotate {
class ShotAnnotateView;
}

namespace pivra::shot_annotate::tools {

using overlay::ToolMemory;

struct ToolKind {
  std::uint8_t tool;
  char key = 0;                       // the letter that selects it, 0 for none
  std::string_view memory_key = {};   // empty: nothing is remembered
  std::uint16_t remembered = 0;       // ToolMemory bits of the view's style kept
  std::uint16_t modes = 0;            // bit per OverlayMode of the layers it makes
  // Start values over the common reset of a tool switch.
  void (*start)(ShotAnnotateView& view) = nullptr;
  // The mode a drag with the tool makes; none: a drag makes no layer.
  std::optional<OverlayMode> (*drag_mode)(const ShotAnnotateView& view) = nullptr;
  // The tool's properties written into a new layer of one of its modes.
  void (*configure)(const ShotAnnotateView& view, OverlayMode mode, OverlayLayer& layer) = nullptr;
};

constexpr std::uint16_t mode_bit(OverlayMode m) { return std::uint16_t(1u << unsigned(m)); }

// Each tool's entry, defined in its own file.
extern const ToolKind kSelect, kCrop;                    // select.cpp
extern const ToolKind kRectangle, kEllipse, kPolygon;    // shape.cpp
extern const ToolKind kArrow;
extern const ToolKind kHighlighter;
extern const ToolKind kSpotlight;
extern const ToolKind kMosaic;
extern const ToolKind kBlur;
extern const ToolKind kText;
extern const ToolKind kStep;
extern const ToolKind kPen;
extern const ToolKind kMagnifier;

// None for 14 (no tool) and numbers past it.
const ToolKind* tool_kind(std::uint8_t tool);
// The tool whose layers have this mode; none for the mask.
const ToolKind* tool_for_mode(OverlayMode mode);
std::span<const ToolKind* const> all_tools();

// Shared by the entries (outline.cpp, line.cpp): a box, outline or circle
// layer's shape; the stroke pattern of every drawn line.
void configure_shape(const ShotAnnotateView& view, OverlayMode mode, OverlayLayer& layer);
void configure_line(const ShotAnnotateView& view, OverlayLayer& layer);

}  // namespace pivra::shot_annotate::tools
