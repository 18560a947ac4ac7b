#include "ui/toolkit/tool_buttons.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "i18n/manager.h"
#include "ui/toolkit/previews.h"
#include "ui/toolkit/widgets.h"

namespace pivra::toolkit::widgets {

namespace {

const std::array<ToolInfo, 14> kTools = {{
    {"select", "shot-tool-select", 'V', Icon::Cursor},
    {"arrow", "overlay-mode-arrow", 'A', Icon::ArrowUpRight},
    {"rectangle", "shot-tool-rectangle", 'R', Icon::Square},
    {"ellipse", "shot-tool-ellipse", 'E', Icon::Ellipse},
    {"polygon", "shot-shape-polygon", 'P', Icon::Hexagon},
    {"highlighter", "overlay-mode-highlighter", 'H', Icon::Highlighter},
    {"spotlight", "overlay-mode-highlight", 'O', Icon::Flashlight},
    {"mosaic", "overlay-mode-mosaic", 'G', Icon::SquaresFour},
    {"blur", "overlay-mode-blur", std::nullopt, Icon::Blur},
    {"text", "overlay-mode-text", 'T', Icon::TextT},
    {"step", "overlay-mode-step", 'B', Icon::NumberCircleOne},
    {"pen", "shot-tool-pen", 'D', Icon::PencilSimple},
    {"magnifier", "overlay-mode-magnifier", 'M', Icon::Magnifier},
    {"crop", "shot-tool-crop", std::nullopt, Icon::Crop},
}};

constexpr std::uint8_t kArrow = 1, kRectangle = 2, kEllipse = 3, kPolygon = 4, kMosaic = 7;

}  // namespace

const ToolInfo& tool_info(std::uint8_t kind) { return kTools[kind < kTools.size() ? kind : 0]; }

std::span<const std::uint8_t> region_record_tools() {
  static constexpr std::array<std::uint8_t, 12> kRegionTools = {0, 1, 2, 3, 4, 5, 6, 12, 7, 9, 10, 11};
  return kRegionTools;
}

std::string region_tool_id(std::uint8_t kind) { return "region-tool-" + std::string(tool_info(kind).name); }

gui::Rgba annotation_swatch_color(std::string_view hex) {
  std::uint32_t rgb = 0xEF4444;
  if (hex.size() == 7 && hex[0] == '#' &&
      std::all_of(hex.begin() + 1, hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
    rgb = static_cast<std::uint32_t>(std::stoul(std::string(hex.substr(1)), nullptr, 16));
  }
  return {static_cast<float>(rgb >> 16) / 255.f, static_cast<float>((rgb >> 8) & 0xFF) / 255.f,
          static_cast<float>(rgb & 0xFF) / 255.f, 1};
}

std::uint8_t variant_style_index(std::uint8_t kind, const ToolStyle& s) {
  std::uint8_t fill = s.fill ? 1 : 0;
  switch (kind) {
    case kArrow:
      return s.arrow_first ? 10 : s.arrow_second ? 9 : 8;
    case kRectangle:
      if (s.shape_mode || s.corner > 0.05f) return s.fill ? 14 : 13;
      return static_cast<std::uint8_t>(11 + fill);
    case kEllipse:
      return static_cast<std::uint8_t>(15 + fill + (s.shape_mode ? 0 : 2));
    case kPolygon:
      return static_cast<std::uint8_t>(19 + fill);
    case kMosaic:
      return s.mosaic_style;
    default:
      return 19;
  }
}

std::span<const std::uint8_t> variant_style_choices(std::uint8_t kind) {
  static constexpr std::uint8_t kArrowChoices[] = {9, 10, 8};
  static constexpr std::uint8_t kRectangleChoices[] = {11, 12, 13, 14};
  static constexpr std::uint8_t kEllipseChoices[] = {15, 16, 17, 18};
  static constexpr std::uint8_t kPolygonChoices[] = {19, 20};
  static constexpr std::uint8_t kMosaicChoices[] = {0, 1, 2, 3, 4, 5, 6, 7};
  switch (kind) {
    case kArrow:
      return kArrowChoices;
    case kRectangle:
      return kRectangleChoices;
    case kEllipse:
      return kEllipseChoices;
    case kPolygon:
      return kPolygonChoices;
    case kMosaic:
      return kMosaicChoices;
    default:
      return {};
  }
}

gui::Element tool_button(std::uint8_t kind, const ToolStrip& strip, const ThemeColors& colors,
                         ToolSelect select) {
  const ToolInfo& tool = tool_info(kind);
  bool active = strip.active == kind;
  std::string tip = manager::t(tool.tooltip_id);
  TooltipBuilder tooltip =
      tool.key ? chip_tip(tip, std::string(1, *tool.key), colors) : chip_tip(tip, colors);
  gui::Element button =
      gui::div()
          .id(fmt::format("shot-tool-{}", tool.name))
          .relative()
          .size(32)
          .rounded(8)
          .flex_row()
          .items_center()
          .justify_center()
          .cursor_pointer()
          .bg(active ? colors.tool_selected : gui::transparent_black())
          .hover([hover = colors.tool_hover, active](gui::StyleRefinement& s) {
            if (!active) s.bg(hover);
          })
          .child(icon(tool.icon, active ? colors.text : colors.text_secondary, 16))
          .tooltip(std::move(tooltip))
          .on_click([kind, select = std::move(select)](const gui::ClickEvent&, gui::Window& w,
                                                       gui::App& app) {
            if (select) select(kind, w, app);
          });
  if (strip.variant_tool == kind) {
    // The indicator: the annotation colour on a round swatch, with the mosaic
    // pattern for the mosaic tool.
    std::uint8_t index = variant_style_index(kind, strip.style);
    gui::Element indicator = gui::div()
                                 .id(fmt::format("shot-variant-{}", tool.name))
                                 .absolute()
                                 .right(1)
                                 .bottom(1)
                                 .size(10)
                                 .rounded_full()
                                 .border(1)
                                 .border_color(colors.window_bg)
                                 .bg(strip.style.color);
    if (kind == kMosaic) {
      // The pattern is laid out for 16 × 16: drawn at three quarters in the corner.
      gui::Rgba tint = active ? colors.text : colors.text_secondary;
      indicator = gui::div()
                      .id(fmt::format("shot-variant-{}", tool.name))
                      .absolute()
                      .right(0)
                      .bottom(0)
                      .p(1)
                      .rounded(3)
                      .bg(colors.window_bg)
                      .child(gui::canvas([tint, index](gui::Bounds b, gui::CanvasPainter& p) {
                               p.qt().translate(b.origin.x, b.origin.y);
                               p.qt().scale(0.75, 0.75);
                               paint_mosaic_style_glyph(tint, index, {{0, 0}, {16, 16}}, p);
                             }).paint_key(gui::paint_key_of(tint, index)).size(12));
    }
    button.child(std::move(indicator));
  }
  return button;
}

}  // namespace pivra::toolkit::widgets
