#pragma once
// The dashes of a stroke style along a straight line: the "on" pieces of
// the style's dash pattern (overlay::dash_pattern), repeated from the line's
// start. The export's outlines, lines and pen strokes and the window's
// small style previews all cut their dashes here, so both show the same
// pattern.

#include <cstddef>
#include <limits>
#include <vector>

#include "model/project/overlay_layer.h"

namespace pivra::annotate {

struct DashPiece {
  overlay::Point from, to;
};

struct DashWalk {
  // The pattern starts this far into itself (the length of a path's earlier
  // segments), so that a polyline's dashes run on over its corners.
  float phase = 0;
  // Only this much of the line is dashed, in at most this many pieces,
  // drawn or skipped (the previews bound their work so).
  float max_length = std::numeric_limits<float>::infinity();
  std::size_t max_steps = std::numeric_limits<std::size_t>::max();
};

// The drawn pieces from `from` to `to` for a line `width` wide. Solid gives
// the whole line as one piece; a line shorter than 0.05 px, not finite, or a
// pattern without length gives none.
std::vector<DashPiece> dash_pieces(overlay::OverlayStrokeStyle style, overlay::Point from, overlay::Point to,
                                   float width, DashWalk walk = {});

// The pieces of a whole polyline, the pattern running on from segment to segment.
std::vector<DashPiece> dash_polyline(overlay::OverlayStrokeStyle style, const std::vector<overlay::Point>& points,
                                     bool closed, float width);

}  // namespace pivra::annotate
