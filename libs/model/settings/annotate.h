#pragma once
// What the screenshot annotation window remembers between sessions: the last
// style of each tool and the last watermark. The style enumerations carry the
// names the annotation layers store; the layer itself is described here only
// as far as remembering its style needs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/project/overlay_layer.h"

namespace pivra::settings {

// The style enumerations are the annotation layer's own.
using overlay::OverlayMode;
using overlay::OverlayShape;
using overlay::StepStyle;
using overlay::HighlightStyle;
using overlay::MosaicStyle;
using overlay::OverlayStrokeStyle;
using overlay::ArrowHead;
using overlay::PathKind;
using overlay::StepNumberFormat;
enum class WatermarkAnchor : std::uint8_t { tile, top_left, top_right, bottom_left, bottom_right };

struct ShotAnnotateToolPrefs {
  std::optional<std::string> color;
  std::optional<float> stroke_px;
  std::optional<float> opacity;
  std::optional<float> text_size;
  std::optional<bool> text_bold;
  std::optional<bool> text_bg;
  std::optional<std::string> text_bg_color;
  std::optional<float> text_bg_radius_px;
  std::optional<std::string> font;
  std::optional<HighlightStyle> highlight_style;
  std::optional<MosaicStyle> mosaic_style;
  std::optional<float> mosaic_cell;
  std::optional<StepStyle> step_style;
  std::optional<float> step_size;
  std::optional<StepNumberFormat> step_format;
  std::optional<std::string> step_text_color;
  std::optional<OverlayShape> shape;
  std::optional<bool> fill;
  std::optional<float> round;
  std::optional<ArrowHead> arrow_head;
  std::optional<bool> both_ends;
  std::optional<PathKind> path_kind;
  std::optional<OverlayStrokeStyle> stroke_style;
  std::optional<std::uint8_t> polygon_sides;
  std::optional<float> spotlight_opacity;
  std::optional<float> spotlight_blur;
  std::optional<float> blur_radius;
  std::optional<float> magnify;

  bool operator==(const ShotAnnotateToolPrefs&) const = default;

  // The prefs a tool remembers from a layer of the given mode.
  static ShotAnnotateToolPrefs from_layer(OverlayMode mode, const overlay::OverlayLayer& layer);
};

struct ShotWatermark {
  std::string text;
  WatermarkAnchor anchor = WatermarkAnchor::tile;
  float opacity = 0.22f;
  float size = 0.38f;
  float spacing = 0.55f;
  float angle = -28.0f;
  std::string font{};
  std::string color = "#FFFFFF";
  bool bold = false;
  bool digital = false;

  bool operator==(const ShotWatermark&) const = default;
};

struct ShotAnnotateMemory {
  std::optional<ShotAnnotateToolPrefs> arrow;
  std::optional<ShotAnnotateToolPrefs> shape;
  std::optional<ShotAnnotateToolPrefs> highlighter;
  std::optional<ShotAnnotateToolPrefs> spotlight;
  std::optional<ShotAnnotateToolPrefs> mosaic;
  std::optional<ShotAnnotateToolPrefs> blur;
  std::optional<ShotAnnotateToolPrefs> text;
  std::optional<ShotAnnotateToolPrefs> step;
  std::optional<ShotAnnotateToolPrefs> pen;
  std::optional<ShotAnnotateToolPrefs> magnifier;
  std::optional<ShotWatermark> watermark;

  bool operator==(const ShotAnnotateMemory&) const = default;

  // The remembered prefs of a tool kind ("arrow", "shape", ...), or none for
  // an unknown kind or an empty slot.
  std::optional<ShotAnnotateToolPrefs> get(std::string_view tool) const;
  // Stores prefs for a tool kind; true when the memory changed.
  bool set(std::string_view tool, const ShotAnnotateToolPrefs& prefs);
  bool is_empty() const;

 private:
  std::optional<ShotAnnotateToolPrefs>* slot(std::string_view tool);
};

}  // namespace pivra::settings
