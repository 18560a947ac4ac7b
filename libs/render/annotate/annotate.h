#pragma once
// The annotation renderer: draws a screenshot's annotation layers into BGRA
// pixels on the processor. Every place where annotations become pixels (the
// screenshot's export and preview, pins, area recordings) draws through here.
// Text needs a QGuiApplication in the process; without one it is left out.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "model/annotation/shot_layer.h"
#include "model/project/overlay_geometry.h"

namespace pivra::annotate {

// What a caller keeps between drawings of the same source: the blurred copy
// behind spotlight layers, so that it is blurred once per source, and, when
// asked, the last drawing, so that the next redraws only the box that changed.
struct SpotlightCache {
  std::vector<std::uint8_t> blurred;
  // `blurred` tinted: what the spotlight shows outside its holes, kept so
  // that a render where only other layers changed starts from a copy.
  std::vector<std::uint8_t> dimmed;
  const std::uint8_t* source = nullptr;
  std::size_t source_len = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int radius = -1;
  std::array<float, 3> tint{};  // of `dimmed`: blue, green, red, times the opacity
  float opacity = -1;           // of `dimmed`; below 0 when there is none
  // How often the source was blurred (for tests and logs).
  std::uint32_t blurs = 0;

  // Set by a caller that draws the same shot again and again (the editing
  // window): the last drawing is kept (one more copy of the shot) and a
  // drawing where a few layers changed redraws only around them.
  bool keep_last = false;
  std::vector<std::uint8_t> last;
  std::vector<shot_annotate::ShotLayer> last_layers;
  // What `last` was drawn from: the source, its width and canvas_w,
  // canvas_h and pixel_w.
  const std::uint8_t* last_source = nullptr;
  std::uint32_t last_width = 0;
  std::array<float, 3> last_canvas{};
  // How many drawings were partial (for tests and logs).
  std::uint32_t partial_draws = 0;
};

// Draws the layers in list order into `pixels` (width x height BGRA, rows
// without padding). The document was laid out on a canvas_w x canvas_h
// canvas that spans pixel_w pixels of the target. An unusable buffer is
// left as it is.
void composite_layers_scaled(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                             std::span<const shot_annotate::ShotLayer> layers, float canvas_w, float canvas_h,
                             float pixel_w);

// The pixels drawing the layer into a width x height target can touch (past
// its strokes and anti-aliasing), or none for a kind drawn apart (the
// spotlight): what a caller that redraws one layer over and over restores
// and repaints.
std::optional<overlay::Rect> layer_reach_scaled(const shot_annotate::ShotLayer& layer, std::uint32_t width,
                                                std::uint32_t height, float canvas_w, float canvas_h, float pixel_w);
// The same pixels as up to four boxes where the layer leaves its middle
// untouched (an outlined box: its sides), else the one box; empty for the
// spotlight. A side moved by a drag then restores and repaints the sides only.
std::vector<overlay::Rect> layer_reach_parts_scaled(const shot_annotate::ShotLayer& layer, std::uint32_t width,
                                                    std::uint32_t height, float canvas_w, float canvas_h,
                                                    float pixel_w);

// Redraws `layers` over a picture (width x height BGRA, rows without
// padding) that shows `base` except where the layers drawn over it last
// reached (`drawn`, kept by the caller between calls): those places are put
// back from `base`, the layers drawn where they are now, and `drawn` becomes
// their reach (in parts, as `layer_reach_parts_scaled` gives it), as whole
// pixels within the picture. Both places are added to
// `changed`. False, with nothing changed, when a layer's reach cannot be
// known or a buffer is short: the caller makes the picture anew.
bool redraw_layers_over(std::span<const std::uint8_t> base, std::span<std::uint8_t> picture, std::uint32_t width,
                        std::uint32_t height, std::span<const shot_annotate::ShotLayer> layers, float canvas_w,
                        float canvas_h, float pixel_w, std::vector<overlay::Rect>& drawn,
                        std::vector<overlay::Rect>& changed);

// A copy of the source with the spotlight dimming (blur and tint around the
// holes) and then the layers drawn; an unusable buffer comes back unchanged.
std::vector<std::uint8_t> burn_in_scaled(std::span<const std::uint8_t> source, std::uint32_t width,
                                         std::uint32_t height, std::span<const shot_annotate::ShotLayer> layers,
                                         SpotlightCache& cache, float canvas_w, float canvas_h, float pixel_w);

}  // namespace pivra::annotate
