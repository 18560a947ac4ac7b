#include "model/project/overlay_layer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "model/project/finite.h"
#include "model/project/names.h"
#include "model/project/overlay_mode.h"
#include "model/project/text.h"
#include "base/ascii.h"

namespace pivra::overlay {

namespace {

float clampf(float v, float lo, float hi) { return std::clamp(v, lo, hi); }

Point clamp_point(Point p) { return {clampf(p[0], 0, 1), clampf(p[1], 0, 1)}; }

// A float that is not finite takes the value of `def`.
void settle(float& v, float def) { v = project::finite_or(v, def); }
void settle(Point& p, Point def) {
  if (!std::isfinite(p[0]) || !std::isfinite(p[1])) p = def;
}

// The content's ranges enforced. Read through the shared content, and
// written only where a value is out of range: a content in range (every
// layer a render or a save has clamped before) stays shared with the
// layer's other copies instead of being copied, points and text with it.
void clamp_content(base::SharedOptional<OverlayContent>& shared) {
  const OverlayContent& now = *std::as_const(shared);
  const auto edit = [&]() -> OverlayContent& { return shared.edit(); };
  const auto fit = [&](std::optional<float> OverlayContent::*member, float lo, float hi) {
    const std::optional<float>& v = now.*member;
    if (!v) return;
    if (!std::isfinite(*v)) edit().*member = std::nullopt;
    else if (*v < lo || *v > hi) edit().*member = clampf(*v, lo, hi);
  };
  fit(&OverlayContent::blur_radius, 1, 64);
  fit(&OverlayContent::text_size, 8, 256);
  fit(&OverlayContent::text_bg_radius_px, 0, 48);
  fit(&OverlayContent::magnify, 1.5f, 8);
  if (!std::isfinite(now.mosaic_cell)) edit().mosaic_cell = 0;
  const auto fit_point = [&](Point OverlayContent::*member, Point def) {
    Point p = now.*member;
    settle(p, def);
    p = clamp_point(p);
    if (p != now.*member) edit().*member = p;
  };
  fit_point(&OverlayContent::from, kDefaultFrom);
  fit_point(&OverlayContent::to, kDefaultTo);
  if (now.text_tail && (!std::isfinite((*now.text_tail)[0]) || !std::isfinite((*now.text_tail)[1])))
    edit().text_tail.reset();
  const auto in_range = [](const Point& p) { return p[0] >= 0 && p[0] <= 1 && p[1] >= 0 && p[1] <= 1; };
  if (!std::all_of(now.points.begin(), now.points.end(), in_range))
    for (Point& p : edit().points) {
      settle(p[0], 0);
      settle(p[1], 0);
      p = clamp_point(p);
    }
  if (project::prefix_bytes(now.text, kMaxOverlayTextChars) != now.text.size()) truncate_overlay_text(edit().text);
}

}  // namespace

std::optional<OverlayMode> overlay_mode_from_name(std::string_view name) {
  return project::enum_from_name<OverlayMode>(name);
}

std::optional<OverlayColor> OverlayColor::parse(std::string_view text) {
  std::string_view s = project::trim_white_space(text);
  if ((s.size() == 9 && s == "#00000000") || (s.size() == 11 && base::ascii_iequals(s, "transparent")))
    return transparent();
  while (!s.empty() && s.front() == '#') s.remove_prefix(1);
  if (s.size() != 3 && s.size() != 6) return std::nullopt;
  auto v = project::parse_hex_u32(s);
  if (!v) return std::nullopt;
  if (s.size() == 6) return rgb(*v);
  std::uint32_t r = (*v >> 8) & 15, g = (*v >> 4) & 15, b = *v & 15;
  return rgb((r * 17) << 16 | (g * 17) << 8 | b * 17);
}

OverlayColor OverlayColor::from(std::string_view text) {
  return parse(text).value_or(OverlayColor{});
}

std::string OverlayColor::to_hex() const {
  if (is_transparent()) return "#00000000";
  return fmt::format("#{:06X}", value & 0xFFFFFF);
}

const OverlayContent& default_content() {
  static const OverlayContent content;
  return content;
}

const OverlayContent& OverlayLayer::view() const { return content ? *content : default_content(); }

OverlayContent& OverlayLayer::content_mut() {
  if (!content) content.emplace();
  return *content;
}

OverlayLayer OverlayLayer::for_mode(OverlayMode mode) {
  const OverlayModeInfo& d = mode_info(mode);
  OverlayLayer l;
  l.color = OverlayColor::from(d.color);
  l.opacity = d.opacity;
  l.feather = d.feather;
  l.center = {d.center_x, d.center_y};
  l.size = d.size;
  l.aspect = d.aspect;
  l.round = d.round;
  l.shape = d.shape;
  l.stroke_px = d.stroke_px;
  l.enabled = d.enabled;
  OverlayContent c;
  c.text = d.text;
  c.text_bold = d.text_bold;
  c.highlight_style = d.highlight_style;
  c.magnify = d.magnify;
  if (d.with_content || !(c == default_content())) l.content = std::move(c);
  return l;
}

OverlayLayer OverlayLayer::clamped() const {
  static const OverlayLayer defaults;
  OverlayLayer l = *this;
  settle(l.size, defaults.size);
  settle(l.aspect, defaults.aspect);
  settle(l.opacity, defaults.opacity);
  settle(l.feather, defaults.feather);
  settle(l.center, defaults.center);
  settle(l.round, defaults.round);
  settle(l.stroke_px, defaults.stroke_px);
  settle(l.stroke_speed, defaults.stroke_speed);

  l.size = clampf(l.size, 0.012f, 1.0f);
  l.aspect = clampf(l.aspect, 0.004f, 8.0f);
  l.opacity = clampf(l.opacity, 0, 1);
  l.feather = clampf(l.feather, 0, 0.5f);
  l.center = clamp_point(l.center);
  l.round = clampf(l.round, 0, 0.5f);
  l.stroke_px = clampf(l.stroke_px, 1, 192);
  l.polygon_sides = std::clamp<std::uint8_t>(l.polygon_sides, 3, 12);
  if (!std::isfinite(l.rotate)) {
    l.rotate = 0;
  } else {
    float r = std::fmod(l.rotate + 180.0f, 360.0f);
    if (r < 0) r += 360.0f;
    r -= 180.0f;
    l.rotate = r >= 180.0f ? -180.0f : r;
  }
  l.stroke_speed = clampf(l.stroke_speed, 0.05f, 1.0f);
  l.fade_in_ms = std::min<std::uint32_t>(l.fade_in_ms, 2000);
  l.fade_out_ms = std::min<std::uint32_t>(l.fade_out_ms, 2000);
  if (l.shape == OverlayShape::circle || l.shape == OverlayShape::square) l.aspect = 1.0f;

  if (l.content) clamp_content(l.content);
  return l;
}

std::vector<DashSegment> dash_pattern(OverlayStrokeStyle style, float line_width) {
  float w = std::max(line_width, 1.0f);
  float lng = std::max(3.2f * w, 10.0f), gap = std::max(1.1f * w, 4.0f), dot = std::max(0.7f * w, 2.0f);
  switch (style) {
    case OverlayStrokeStyle::solid: return {{true, 1000000}};
    case OverlayStrokeStyle::dashed: {
      float d = std::max(2.4f * w, 8.0f);
      return {{true, d}, {false, 0.65f * d}};
    }
    case OverlayStrokeStyle::dotted: {
      float d = std::max(0.55f * w, 1.6f);
      return {{true, d}, {false, std::max(std::max(1.6f * w, 5.0f) - d, 1.0f)}};
    }
    case OverlayStrokeStyle::dash_dot: return {{true, lng}, {false, gap}, {true, dot}, {false, gap}};
    case OverlayStrokeStyle::long_dash:
      return {{true, std::max(5.5f * w, 18.0f)}, {false, std::max(1.8f * w, 6.0f)}};
    case OverlayStrokeStyle::short_dash:
      return {{true, std::max(1.2f * w, 4.0f)}, {false, std::max(0.9f * w, 3.0f)}};
    case OverlayStrokeStyle::dash_dot_dot:
      return {{true, lng}, {false, gap}, {true, dot}, {false, gap}, {true, dot}, {false, gap}};
  }
  return {{true, 1000000}};
}

bool pattern_on(OverlayStrokeStyle style, float distance, float line_width) {
  if (style == OverlayStrokeStyle::solid) return true;
  auto pattern = dash_pattern(style, line_width);
  float total = 0;
  for (const auto& s : pattern) total += s.length;
  if (!(total > 0)) return true;
  float left = std::fmod(distance, total);
  if (left < 0) left += std::fabs(total);
  for (const auto& s : pattern) {
    if (s.length > left) return s.drawn;
    left -= s.length;
  }
  return true;
}

bool is_highlighter_hex(std::string_view text) {
  static constexpr std::string_view kPalette[] = {"#ff4d4f", "#ff9f1c", "#f5e642", "#4ade80",
                                                  "#22d3ee", "#3b82f6", "#a78bfa", "#f8fafc"};
  std::string_view s = project::trim_white_space(text);
  if (s.size() != 7) return false;
  return std::any_of(std::begin(kPalette), std::end(kPalette),
                     [&](std::string_view p) { return base::ascii_iequals(s, p); });
}

void truncate_overlay_text(std::string& text) {
  text.resize(project::prefix_bytes(text, kMaxOverlayTextChars));
}

OverlayLayerWire OverlayLayerWire::from_layer(const OverlayLayer& l) {
  OverlayLayerWire w;
  static_cast<OverlayLayerFixed&>(w) = l;
  static_cast<OverlayContent&>(w) = l.view();
  return w;
}

OverlayLayer OverlayLayerWire::to_layer() const {
  OverlayLayer l;
  static_cast<OverlayLayerFixed&>(l) = *this;
  l.both_ends = both_ends || arrow_head == ArrowHead::both;
  // Exact comparison: a layer that repeats every default keeps no content.
  const OverlayContent& c = *this;
  if (!(c == default_content())) l.content = c;
  return l;
}

void pivra_json_after_read(OverlayLayerWire& w) { project::reset_non_finite(w); }

void OverlayLayerCodec::write(json::Writer& w, const OverlayLayer& layer) {
  json::write(w, OverlayLayerWire::from_layer(layer));
}

}  // namespace pivra::overlay
