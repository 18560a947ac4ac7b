// The annotation inspector's value rows: size (stroke, text size, block
// size or blur), scale, opacity, feather, corner radius and position, each
// a fraction of its track mapped onto the layer's field and back. The
// keyboard's nudges of the same sliders go through this table as well, so
// a row and its arrow keys always agree.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "ui/editor/inspector/annotation.h"
#include "ui/editor/inspector/controls.h"

namespace pivra::editor {

namespace {

using overlay::OverlayLayer;
using overlay::OverlayMode;
using overlay::OverlayShape;

float unit(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

void move_center(OverlayLayer& l, int axis, float f) {
  const float old = l.center[axis];
  l.center[axis] = unit(f);
  const float d = l.center[axis] - old;
  l.translate_sparse(axis == 0 ? d : 0, axis == 0 ? 0 : d);
}

}  // namespace

const std::array<OverlaySlider, 7> kOverlaySliders{{
    {"ov-stroke", 13, [](const OverlayLayer& l) { return unit((l.stroke_px - 1) / 63); },
     [](OverlayLayer& l, float f) { l.stroke_px = std::clamp(std::round(63 * unit(f) + 1), 1.0f, 64.0f); }},
    {"ov-size", 14, [](const OverlayLayer& l) { return unit((l.size - 0.08f) / 0.92f); },
     [](OverlayLayer& l, float f) { l.size = std::clamp(0.92f * unit(f) + 0.08f, 0.08f, 1.0f); }},
    {"ov-opacity", 15, [](const OverlayLayer& l) { return unit(l.opacity); },
     [](OverlayLayer& l, float f) { l.opacity = unit(f); }},
    {"ov-feather", 16, [](const OverlayLayer& l) { return unit(l.feather / 0.5f); },
     [](OverlayLayer& l, float f) { l.feather = std::clamp(0.5f * unit(f), 0.0f, 0.5f); }},
    {"ov-round", 17, [](const OverlayLayer& l) { return unit(l.round / 0.5f); },
     [](OverlayLayer& l, float f) { l.round = std::clamp(0.5f * unit(f), 0.0f, 0.5f); }},
    {"ov-pos-x", 18, [](const OverlayLayer& l) { return unit(l.center[0]); },
     [](OverlayLayer& l, float f) { move_center(l, 0, f); }},
    {"ov-pos-y", 19, [](const OverlayLayer& l) { return unit(l.center[1]); },
     [](OverlayLayer& l, float f) { move_center(l, 1, f); }},
}};

const OverlaySlider* overlay_slider(std::uint8_t slider) {
  for (const OverlaySlider& row : kOverlaySliders)
    if (row.slider == slider) return &row;
  return nullptr;
}

OverlaySliderName overlay_slider_name(const OverlaySlider& row, OverlayMode mode) {
  using toolkit::Icon;
  switch (row.slider) {
    case 13:
      if (mode == OverlayMode::text || mode == OverlayMode::step) return {"editor-text-size", Icon::TextT};
      if (mode == OverlayMode::mosaic) return {"editor-mosaic-block", Icon::SquaresFour};
      if (mode == OverlayMode::blur) return {"editor-blur-amount", Icon::Blur};
      return {"editor-annotate-stroke", Icon::PencilSimple};
    case 14: return {"editor-scale", Icon::CornersOut};
    case 15:
      if (mode == OverlayMode::highlight) return {"editor-dim-surroundings", Icon::Eye};
      if (mode == OverlayMode::highlighter) return {"editor-highlighter-ink", Icon::Eye};
      return {"editor-overlay-opacity", Icon::Eye};
    // Feather's soft edge is the painted glyph the blur row shows too.
    case 16: return {"editor-feather", Icon::Blur};
    case 17: return {"editor-corner-radius", Icon::RoundedCorner};
    case 18: return {"common-position-x", Icon::ArrowsOutLineHorizontal};
    default: return {"common-position-y", Icon::ArrowsOutLineVertical};
  }
}

std::string overlay_slider_label(const OverlaySlider& row, OverlayMode mode) {
  return manager::t(overlay_slider_name(row, mode).label);
}

bool overlay_has_slider(const OverlaySlider& row, const overlay::OverlaySegment& seg) {
  const OverlayMode m = seg.mode;
  switch (row.slider) {
    case 13: return m != OverlayMode::highlighter;
    case 14: return m != OverlayMode::arrow && m != OverlayMode::text;
    case 16: return m == OverlayMode::mask || m == OverlayMode::highlight;
    case 17: {
      const OverlayShape s = seg.active().shape;
      return m != OverlayMode::text &&
             (s == OverlayShape::rounded_rect || s == OverlayShape::rectangle || s == OverlayShape::square);
    }
    default: return true;
  }
}

void set_overlay_slider(EditorView& v, std::size_t index, const OverlaySlider& row, float f) {
  if (row.slider == 13) {
    OverlayLayer scratch;
    row.set(scratch, f);
    const bool text = v.project && index < v.project->edit.overlays.size() &&
                      v.project->edit.overlays[index].mode == OverlayMode::text;
    v.tool_stroke_px(text ? OverlayMode::text : OverlayMode::arrow) = scratch.stroke_px;
  }
  if (!v.project || index >= v.project->edit.overlays.size()) return;
  row.set(v.project->edit.overlays.edit(index).active(), f);
}

std::vector<gui::Element> overlay_slider_rows(const EditorView& v, std::size_t index, const overlay::OverlaySegment& seg,
                                              const EditorTheme& theme, Cx& cx) {
  std::vector<gui::Element> rows;
  const OverlayLayer& layer = seg.active();
  for (const OverlaySlider& row : kOverlaySliders) {
    if (!overlay_has_slider(row, seg)) continue;
    std::string value;
    if (row.slider == 13) {
      // Rounded as a drag stores it (halves away from zero), so a stored 2.5 reads 3 px.
      value = fmt::format("{} px", std::lround(layer.stroke_px));
    } else {
      // The stored value in percent (ties to even, in single precision), not the track's clamped fraction.
      const float v = row.slider == 18 ? layer.center[0] : row.slider == 19 ? layer.center[1]
                      : row.slider == 14                 ? layer.size
                      : row.slider == 15                 ? layer.opacity
                      : row.slider == 16                 ? layer.feather
                                                         : layer.round;
      value = fmt::format("{}%", static_cast<long>(std::nearbyint(v * 100.0f)));
    }
    controls::Slider s{std::string(row.id), row.slider, overlay_slider_label(row, seg.mode), std::move(value),
                       row.fraction(layer),
                       [index, &row](EditorView& view, float t) { set_overlay_slider(view, index, row, t); }};
    s.icon = overlay_slider_name(row, seg.mode).icon;
    rows.push_back(controls::slider_row(v, s, theme, cx));
  }
  return rows;
}

}  // namespace pivra::editor
