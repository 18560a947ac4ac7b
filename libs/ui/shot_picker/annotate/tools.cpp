// The picker's annotation tools as one table, the style template each
// starts with, the colour rules the toolbar and the flyouts share, and the
// variant chips' choices.

#include <algorithm>
#include <cctype>

#include "i18n/manager.h"
#include "base/ascii.h"
#include "ui/shot_picker/annotate/annotate.h"
#include "ui/toolkit/tool_buttons.h"

namespace pivra::shot_picker_annotate {

namespace {

using overlay::ArrowHead;
using overlay::MosaicStyle;
using overlay::OverlayShape;
using overlay::PathKind;

// The toolkit's tool kinds of the picker's tools, in the picker's order
// (the region bar's tools are the same twelve).
std::uint8_t toolkit_kind(std::uint8_t tool) { return toolkit::widgets::region_record_tools()[tool]; }

constexpr std::string_view kMemory[kToolCount] = {"",          "arrow",     "shape",     "shape", "shape", "highlighter",
                                                  "spotlight", "magnifier", "mosaic",    "text",  "step",  "pen"};
constexpr std::uint8_t kGroup[kToolCount] = {1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4};

const std::array<ToolEntry, kToolCount>& tool_table() {
  static const std::array<ToolEntry, kToolCount> table = [] {
    std::array<ToolEntry, kToolCount> t{};
    for (std::uint8_t i = 0; i < kToolCount; ++i) {
      const toolkit::widgets::ToolInfo& info = toolkit::widgets::tool_info(toolkit_kind(i));
      t[i] = {info.name, info.tooltip_id, info.key.value_or(' '), info.icon, kMemory[i], kGroup[i]};
    }
    return t;
  }();
  return table;
}

struct VariantRow {
  std::string_view name, label;
  std::uint8_t tool;
};
constexpr VariantRow kVariants[21] = {
    {"Mosaic(Classic)", "shot-mosaic-classic", kMosaic},
    {"Mosaic(Dots)", "shot-mosaic-dots", kMosaic},
    {"Mosaic(Stripes)", "shot-mosaic-stripes", kMosaic},
    {"Mosaic(Frost)", "shot-mosaic-frost", kMosaic},
    {"Mosaic(Brick)", "shot-mosaic-brick", kMosaic},
    {"Mosaic(Solid)", "shot-mosaic-solid", kMosaic},
    {"Mosaic(BlurSmooth)", "shot-mosaic-blur-smooth", kMosaic},
    {"Mosaic(BlurSecure)", "shot-mosaic-blur-secure", kMosaic},
    {"Line", "shot-line-straight", kArrow},
    {"Arrow", "overlay-mode-arrow", kArrow},
    {"ArrowCurve", "shot-picker-arrow-curve", kArrow},
    {"RectOutline", "overlay-shape-rectangle", kRectangle},
    {"RectFill", "shot-picker-rect-fill", kRectangle},
    {"RectRoundOutline", "overlay-shape-rounded", kRectangle},
    {"RectRoundFill", "shot-picker-rect-round-fill", kRectangle},
    {"EllipseOutline", "shot-shape-ellipse", kEllipse},
    {"EllipseFill", "shot-picker-ellipse-fill", kEllipse},
    {"CircleOutline", "overlay-shape-circle", kEllipse},
    {"CircleFill", "shot-picker-circle-fill", kEllipse},
    {"PolygonOutline", "shot-shape-polygon", kNoTool},
    {"PolygonFill", "shot-picker-polygon-fill", kNoTool},
};

// The remembered fields over the template, one by one.
void apply_memory(PickerToolStyle& t, const settings::ShotAnnotateToolPrefs& m) {
  auto take = [](auto& field, const auto& remembered) {
    if (remembered) field = *remembered;
  };
  take(t.color, m.color);
  take(t.stroke_px, m.stroke_px);
  if (m.opacity) t.opacity = *m.opacity;
  take(t.text_size, m.text_size);
  take(t.text_bold, m.text_bold);
  take(t.text_bg, m.text_bg);
  take(t.text_bg_color, m.text_bg_color);
  take(t.text_bg_radius_px, m.text_bg_radius_px);
  take(t.font, m.font);
  take(t.highlight_style, m.highlight_style);
  take(t.mosaic_style, m.mosaic_style);
  take(t.mosaic_cell, m.mosaic_cell);
  take(t.step_style, m.step_style);
  take(t.step_size, m.step_size);
  take(t.step_format, m.step_format);
  if (m.step_text_color)
    if (auto c = overlay::OverlayColor::parse(*m.step_text_color)) t.step_text_color = *c;
  take(t.shape, m.shape);
  take(t.fill, m.fill);
  take(t.round, m.round);
  take(t.arrow_head, m.arrow_head);
  take(t.both_ends, m.both_ends);
  take(t.path_kind, m.path_kind);
  take(t.stroke_style, m.stroke_style);
  take(t.polygon_sides, m.polygon_sides);
  take(t.spotlight_opacity, m.spotlight_opacity);
  take(t.spotlight_blur, m.spotlight_blur);
  take(t.magnify, m.magnify);
}

bool has_variants(std::uint8_t tool) { return !tool_variants(tool).empty(); }

}  // namespace

const ToolEntry* tool_entry(std::uint8_t tool) { return tool < kToolCount ? &tool_table()[tool] : nullptr; }

std::uint8_t tool_for_key(std::string_view key) {
  if (key.size() != 1) return kNoTool;
  const char c = char(std::toupper(static_cast<unsigned char>(key[0])));
  for (std::uint8_t i = 0; i < kToolCount; ++i)
    if (tool_table()[i].key == c) return i;
  return kNoTool;
}

std::string tool_label(std::uint8_t tool) {
  const ToolEntry* e = tool_entry(tool);
  return manager::t(std::string(e ? e->tooltip_id : tool_table()[0].tooltip_id));
}

PickerToolStyle tool_style_defaults(std::uint8_t tool, std::string_view color) {
  PickerToolStyle s;
  s.color = std::string(color);
  switch (tool) {
    case kRectangle: s.shape = OverlayShape::rectangle; break;
    case kEllipse: s.shape = OverlayShape::ellipse; break;
    case kPolygon: s.shape = OverlayShape::polygon; break;
    case kHighlighter:
      s.color = "#F5E642";
      s.stroke_px = 24;
      break;
    case kMagnifier:
      s.color = "#F8FAFC";
      s.stroke_px = 5;
      break;
    case kPen: s.stroke_px = 6; break;
    default: break;
  }
  return s;
}

std::uint32_t parse_hex_rgb(std::string_view text) {
  constexpr std::uint32_t kFallback = 0xEF4444;
  text = base::trim_space(text);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return kFallback;
  std::uint32_t v = 0;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return kFallback;
    v = v * 16 + std::uint32_t(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
  }
  return v;
}

bool is_bright(std::string_view color) {
  const auto c = overlay::OverlayColor::parse(color);
  if (!c || c->is_transparent()) return false;
  const std::uint32_t r = c->value >> 16 & 0xFF, g = c->value >> 8 & 0xFF, b = c->value & 0xFF;
  return ((299 * r + 587 * g + 114 * b) >> 8) > 624;
}

gui::Rgba rgb_of(std::uint32_t rgb) {
  return {float(rgb >> 16 & 0xFF) / 255.0f, float(rgb >> 8 & 0xFF) / 255.0f, float(rgb & 0xFF) / 255.0f, 1};
}

OverlayMode mode_for_tool(std::uint8_t tool, const PickerToolStyle& style) {
  switch (tool) {
    case kArrow: return OverlayMode::arrow;
    case kRectangle:
    case kEllipse:
    case kPolygon:
    case kSelect:
      if (!style.fill) return OverlayMode::outline;
      return style.shape == OverlayShape::circle || style.shape == OverlayShape::ellipse ? OverlayMode::circle
                                                                                          : OverlayMode::box;
    case kHighlighter: return OverlayMode::highlighter;
    case kSpotlight: return OverlayMode::highlight;
    case kMagnifier: return OverlayMode::magnifier;
    case kMosaic: return OverlayMode::mosaic;
    case kText: return OverlayMode::text;
    case kStep: return OverlayMode::step;
    default: return OverlayMode::pen;
  }
}

std::string_view variant_label_key(std::uint8_t code) { return code < 21 ? kVariants[code].label : ""; }

std::string variant_id(std::uint8_t code) {
  return "picker-variant-" + std::string(code < 21 ? kVariants[code].name : "");
}

std::span<const std::uint8_t> tool_variants(std::uint8_t tool) {
  static constexpr std::uint8_t kArrowVariants[] = {kArrowStraight, kArrowCurve, kLine};
  static constexpr std::uint8_t kRectVariants[] = {kRectOutline, kRectFill, kRectRoundOutline, kRectRoundFill};
  static constexpr std::uint8_t kEllipseVariants[] = {kEllipseOutline, kEllipseFill, kCircleOutline, kCircleFill};
  static constexpr std::uint8_t kMosaicVariants[] = {0, 1, 2, 3, 4, 5, 6, 7};
  switch (tool) {
    case kArrow: return kArrowVariants;
    case kRectangle: return kRectVariants;
    case kEllipse: return kEllipseVariants;
    case kMosaic: return kMosaicVariants;
    default: return {};
  }
}

bool variant_active(std::uint8_t code, std::uint8_t tool, const PickerToolStyle& s) {
  if (code < 8) return tool == kMosaic && std::uint8_t(s.mosaic_style) == code;
  switch (code) {
    case kLine:
      return tool == kArrow && s.path_kind == PathKind::straight && s.arrow_head == ArrowHead::none && !s.both_ends;
    case kArrowStraight: return tool == kArrow && s.path_kind == PathKind::straight && s.arrow_head != ArrowHead::none;
    case kArrowCurve: return tool == kArrow && s.path_kind == PathKind::curved;
    case kRectOutline: return tool == kRectangle && !s.fill && s.shape == OverlayShape::rectangle;
    case kRectRoundOutline: return tool == kRectangle && !s.fill && s.shape == OverlayShape::rounded_rect;
    case kRectFill: return tool == kRectangle && s.fill && s.shape == OverlayShape::rectangle;
    case kRectRoundFill: return tool == kRectangle && s.fill && s.shape == OverlayShape::rounded_rect;
    case kEllipseOutline: return tool == kEllipse && !s.fill && s.shape == OverlayShape::ellipse;
    case kCircleOutline: return tool == kEllipse && !s.fill && s.shape == OverlayShape::circle;
    case kEllipseFill: return tool == kEllipse && s.fill && s.shape == OverlayShape::ellipse;
    case kCircleFill: return tool == kEllipse && s.fill && s.shape == OverlayShape::circle;
    default: return false;
  }
}

PickerAnnotateState reset_annotate_state() {
  PickerAnnotateState s;
  s.style = tool_style_defaults(kSelect, "#EF4444");
  return s;
}

void select_tool(PickerAnnotateState& s, std::uint8_t tool, const settings::Settings& settings) {
  s.tool = tool;
  s.drag.reset();
  s.pen_points.clear();
  s.selected_layer.reset();
  const std::vector<std::string> palette = settings.general.annotate_palette();
  const std::string base = palette.empty() ? "#EF4444" : palette.front();
  PickerToolStyle t = tool_style_defaults(tool, base);
  if (const ToolEntry* e = tool_entry(tool); e && !e->memory.empty() && settings.screenshot.remember_annotate_style)
    if (auto m = settings.screenshot.annotate_style_memory.get(e->memory)) apply_memory(t, *m);
  // The shape tools draw their own shape whatever the remembered one was.
  if (tool == kRectangle) t.shape = overlay::OverlayShape::rectangle;
  if (tool == kEllipse) t.shape = overlay::OverlayShape::ellipse;
  if (tool == kPolygon) t.shape = overlay::OverlayShape::polygon;
  s.style = std::move(t);
  if (tool == kSelect || tool >= kToolCount) return;
  if (s.color_picked && tool != kMagnifier) s.style.color = s.color;
  s.doc.step_format = s.style.step_format;
}

void toolbar_select_tool(PickerAnnotateState& s, std::uint8_t tool, const settings::Settings& settings) {
  if (s.text_edit) commit_text_edit(s);
  const bool same = s.tool == tool;
  const std::uint8_t own_flyout = tool == kText ? std::uint8_t(kFlyoutText) : tool;
  if (has_variants(tool) || tool == kText) {
    if (same) {
      s.flyout = s.flyout == own_flyout ? std::uint8_t(kFlyoutNone) : own_flyout;
    } else {
      select_tool(s, tool, settings);
      s.flyout = own_flyout;
    }
    return;
  }
  s.flyout = kFlyoutNone;
  select_tool(s, same ? std::uint8_t(kSelect) : tool, settings);
}

void set_color(PickerAnnotateState& s, std::string_view color) {
  s.color = std::string(color);
  s.style.color = s.color;
  s.color_picked = true;
  if (s.text_edit) restyle_edited_text(s, s.canvas.value_or(std::pair{1.0f, 1.0f}));
}

void choose_variant(PickerAnnotateState& s, std::uint8_t code) {
  s.flyout = kFlyoutNone;
  if (code >= 21 || kVariants[code].tool == kNoTool) return;
  PickerToolStyle& t = s.style;
  s.tool = kVariants[code].tool;
  if (code < 8) {
    t.mosaic_style = MosaicStyle(code);
    return;
  }
  const bool fill = code == kRectFill || code == kRectRoundFill || code == kEllipseFill || code == kCircleFill;
  switch (code) {
    case kLine: t.arrow_head = ArrowHead::none, t.path_kind = PathKind::straight, t.both_ends = false; break;
    case kArrowStraight: t.arrow_head = ArrowHead::taper, t.path_kind = PathKind::straight, t.both_ends = false; break;
    case kArrowCurve: t.arrow_head = ArrowHead::taper, t.path_kind = PathKind::curved, t.both_ends = false; break;
    case kRectOutline:
    case kRectFill: t.shape = OverlayShape::rectangle, t.fill = fill, t.round = 0; break;
    case kRectRoundOutline:
    case kRectRoundFill: t.shape = OverlayShape::rounded_rect, t.fill = fill, t.round = 0.22f; break;
    case kEllipseOutline:
    case kEllipseFill: t.shape = OverlayShape::ellipse, t.fill = fill; break;
    default: t.shape = OverlayShape::circle, t.fill = fill; break;
  }
}

void apply_tool_style(overlay::OverlayLayer& layer, std::uint8_t tool, const PickerToolStyle& t) {
  layer.stroke_style = t.stroke_style;
  layer.dashed = t.stroke_style != overlay::OverlayStrokeStyle::solid;
  if (tool != kSpotlight && t.opacity) layer.opacity = *t.opacity;
  if (!t.font.empty()) layer.content_mut().font = t.font;
  switch (tool) {
    case kArrow:
      layer.arrow_head = t.arrow_head;
      layer.both_ends = t.both_ends;
      layer.path_kind = t.path_kind;
      break;
    case kHighlighter:
      layer.content_mut().highlight_style = t.highlight_style;
      layer.color = overlay::OverlayColor::from(t.color);
      layer.opacity = std::clamp(t.opacity.value_or(layer.opacity), 0.28f, 0.62f);
      if (t.highlight_style == overlay::HighlightStyle::rect) layer.round = std::max(layer.round, 0.42f);
      break;
    case kSpotlight:
      layer.shape = OverlayShape::rounded_rect;
      layer.round = 0.14f;
      layer.color = overlay::OverlayColor::from("#243044");
      layer.opacity = t.spotlight_opacity;
      layer.content_mut().blur_radius = t.spotlight_blur;
      break;
    case kMagnifier:
      layer.shape = OverlayShape::circle;
      layer.aspect = 1;
      layer.content_mut().magnify = t.magnify;
      break;
    case kMosaic: {
      auto& c = layer.content_mut();
      c.mosaic_style = t.mosaic_style;
      if (t.mosaic_cell > 0) c.mosaic_cell = t.mosaic_cell;
      if (t.mosaic_style == MosaicStyle::blur_smooth || t.mosaic_style == MosaicStyle::blur_secure) c.blur_radius = 12;
      break;
    }
    case kText: {
      auto& c = layer.content_mut();
      c.text_size = t.text_size;
      c.text_bold = t.text_bold;
      c.text.clear();
      c.text_bg_radius_px = t.text_bg_radius_px;
      if (t.text_bg) c.text_bg_color = overlay::OverlayColor::from(t.text_bg_color);
      break;
    }
    case kStep:
      layer.content_mut().step_style = t.step_style;
      layer.size = t.step_size;
      if (t.step_text_color) layer.content_mut().text_color = t.step_text_color;
      break;
    case kRectangle:
    case kEllipse:
    case kPolygon:
      layer.shape = t.shape;
      layer.polygon_sides = t.polygon_sides;
      layer.round = t.round;
      break;
    default: break;
  }
}

}  // namespace pivra::shot_picker_annotate
