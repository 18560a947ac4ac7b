#pragma once
// The overlays the compositor shows from a picture drawn on the processor:
// text boxes, pen strokes and numbered steps. The annotation renderer
// (render/annotate) draws each into its box of whole card pixels, once per
// change, and the boxes lie one under the other in the marks picture; the
// compositor's mark mode (media/export/uniforms.h) reads each box's own rows
// back pixel for pixel. The export and the stage draw them alike, so the
// stage shows the file's own text and strokes.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "model/project/edit_decision.h"
#include "model/project/overlay_geometry.h"
#include "model/project/overlay_segment.h"
#include "render/keystroke_draw.h"
#include "render/uniforms.h"

namespace pivra::scene {

// The overlays of the edit at t that the compositor draws, in the order a
// frame's parameter block lists them (at most kMaxOverlays).
struct DrawnOverlays {
  std::array<const overlay::OverlaySegment*, kMaxOverlays> at{};
  std::size_t count = 0;
};
DrawnOverlays drawn_overlays(const project::EditDecision& edit, const overlay::OverlayIndex* index,
                             std::uint64_t t_ms);

// The layer as a mark is drawn on a card of pixel_scale pixels per pixel of
// the produced video: its strokes are pixels of the video. A text's stroke
// is its size, which the renderer scales itself.
overlay::OverlayLayer mark_layer(const overlay::OverlayLayer& layer, overlay::OverlayMode mode, float pixel_scale);
// The whole pixels of a card_w x card_h card that drawing the mark touches,
// within the card; none when it touches none.
std::optional<overlay::Rect> mark_box(const overlay::OverlayLayer& layer, overlay::OverlayMode mode, float card_w,
                                      float card_h, float pixel_scale);

class OverlayMarks {
 public:
  // One frame's parameter block and what it was evaluated from.
  struct Frame {
    Uniforms* uniforms = nullptr;
    const project::EditDecision* edit = nullptr;
    const overlay::OverlayIndex* index = nullptr;
    std::uint64_t t_ms = 0;
    float pixel_scale = 1;
  };
  // Points the marks of the frames' blocks (a transition's two share the
  // picture) at their rows of the picture, drawing it again when a mark, its
  // box or its card changed since the last call: true then (the caller hands
  // the picture to the compositor).
  bool update(std::span<const Frame> frames);
  // Premultiplied RGBA; 0 x 0 when no mark shows.
  const RgbaImage& picture() const { return picture_; }
  // Drawings so far (each change of what the marks show).
  std::uint64_t drawings() const { return drawings_; }

 private:
  struct Mark {
    overlay::OverlayMode mode{};
    overlay::OverlayLayer layer;
    overlay::Rect box;
    float card_w = 0, card_h = 0, pixel_scale = 1;
    bool operator==(const Mark&) const = default;
  };
  void draw(const Mark& mark, std::uint32_t row);

  std::vector<Mark> drawn_;
  RgbaImage picture_{0, 0};
  // The card drawn over black and over white: the two give each pixel's
  // coverage and its premultiplied colour.
  std::vector<std::uint8_t> over_black_, over_white_;
  std::uint64_t drawings_ = 0;
};

}  // namespace pivra::scene
