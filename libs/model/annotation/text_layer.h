#pragma once
// Text layers: a box that follows its text. Wrapping, fitting the box around
// the wrapped text, the width estimate used when no font is at hand, trimming
// rendered text to its ink, and the speech-bubble tail. Sizes are given for a
// canvas whose shorter side is 1080 px and scale with the canvas.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/annotation/shot_layer.h"
#include "model/project/overlay_geometry.h"
#include "recognize/text_raster.h"

namespace pivra::shot_annotate {

using overlay::Rect;
using recognize::text_raster::Bitmap;

inline constexpr std::string_view kDefaultTextFont = "SF Pro Text";

// clamp(shorter side / 1080, 0.75, 4).
float canvas_text_scale(float canvas_w, float canvas_h);
// The layer's font size in pixels on that canvas (12..512).
float text_font_px(const OverlayLayer& layer, float canvas_w, float canvas_h);
// The trimmed font name, or the default font.
std::string text_font_name(const OverlayLayer& layer);
// The layer's box in pixels, centred on its centre, not kept inside the canvas.
Rect text_box_px(const OverlayLayer& layer, float canvas_w, float canvas_h);

struct TextPadding {
  float x = 0;
  float y = 0;
};
// With a background the padding grows with the corner radius `radius`.
TextPadding text_padding(bool with_background, float radius, float font_px);

std::string wrap_overlay_text(std::string_view text, float font_px, float width);
std::string unwrap_overlay_soft_breaks(std::string_view text);
float overlay_text_visual_width(std::string_view text, float font_px);

// The ink (alpha >= 13) with a one-pixel margin; unchanged without ink.
Bitmap trim_bitmap(const Bitmap& bitmap);

void fit_text_layer(OverlayLayer& layer, std::string_view text, float canvas_w, float canvas_h);
std::string fit_text_layer_from(OverlayLayer& layer, std::string_view text, float canvas_w,
                                float canvas_h, float left, float top);
void refit_text_layers(LayerList& layers, float canvas_w, float canvas_h);

enum class BubbleSide : std::uint8_t { top, right, bottom, left };
BubbleSide text_bubble_nearest_side(Rect box, Point p);
// First base corner, tip, second base corner.
using Triangle = std::array<Point, 3>;
std::optional<Triangle> text_bubble_triangle(Rect box, Point tail, float base_width);
std::optional<Triangle> text_bubble_pts_on_canvas(const OverlayLayer& layer, float canvas_w,
                                                  float canvas_h);

}  // namespace pivra::shot_annotate
