#pragma once
// The tool buttons of the screenshot annotation window's tool strip: the
// tool's icon in a 32 × 32 rounded square, highlighted when active, with a
// tip of the tool's name and key letter, a click that selects the tool and,
// on the tool whose variants are shown, a small variant indicator.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gui/element.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/theme.h"

namespace pivra::toolkit::widgets {

struct ToolInfo {
  std::string_view name;        // in element ids: "shot-tool-" + name
  std::string_view tooltip_id;  // message id of the tip
  std::optional<char> key;      // the key letter; blur and crop have none
  Icon icon;
};

// Kinds 0..13 (select, arrow, rectangle, ellipse, polygon, highlighter,
// spotlight, mosaic, blur, text, step, pen, magnifier, crop); any other kind
// is the select tool.
const ToolInfo& tool_info(std::uint8_t kind);

// The annotation tools of the area picker's region-recording bar, in order:
// select, arrow, rectangle, ellipse, polygon, highlighter, spotlight,
// magnifier, mosaic, text, step, pen (kinds of tool_info).
std::span<const std::uint8_t> region_record_tools();
// The element id of a region-recording tool chip: "region-tool-" + name.
std::string region_tool_id(std::uint8_t kind);
// The fill of the bar's colour swatch: the annotation colour "#RRGGBB",
// red 0xEF4444 for any other text.
gui::Rgba annotation_swatch_color(std::string_view hex);

// What the buttons read of the annotation view's per-tool style settings.
struct ToolStyle {
  bool arrow_first = false;   // the arrow's first style flag
  bool arrow_second = false;  // its second
  bool fill = false;
  bool shape_mode = false;
  float corner = 0;
  std::uint8_t mosaic_style = 0;
  gui::Rgba color{1, 0.23f, 0.19f, 1};  // the annotation colour, on the indicator's swatch
};

// The view's state the strip shows.
struct ToolStrip {
  std::uint8_t active = 0;
  std::optional<std::uint8_t> variant_tool;  // the tool whose indicator is shown
  ToolStyle style;
};

// The indicator's style index for the tool (not an icon kind: 0..7 are the
// mosaic styles, the rest belong to the annotation window's indicator).
std::uint8_t variant_style_index(std::uint8_t kind, const ToolStyle& style);
// The style choices of the tools that have them, in their order; empty otherwise.
std::span<const std::uint8_t> variant_style_choices(std::uint8_t kind);

using ToolSelect = std::function<void(std::uint8_t kind, gui::Window&, gui::App&)>;

// One button; `select` runs on a click with the tool's kind.
gui::Element tool_button(std::uint8_t kind, const ToolStrip& strip, const ThemeColors& colors,
                         ToolSelect select);

}  // namespace pivra::toolkit::widgets
