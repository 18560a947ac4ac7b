#pragma once
// The arithmetic of the timeline's timed segments (zooms, overlays, 3D
// moves, camera layouts, b-roll) that segments.cpp uses for placing and dragging
// them, and the one segment operation the zoom menu adds: a delete by id.

#include <cstdint>
#include <utility>
#include <vector>

#include "ui/editor/editor_view.h"

namespace pivra::editor {

// The shortest a drag leaves a segment, per track.
inline constexpr std::uint64_t kZoomMinMs = 400;
inline constexpr std::uint64_t kOverlayMinMs = 400;
inline constexpr std::uint64_t kCameraLayoutMinMs = 400;
inline constexpr std::uint64_t kTransform3dMinMs = 500;
inline constexpr std::uint64_t kBrollMinMs = 400;
// A new b-roll's length when its media's is not known (yet).
inline constexpr std::uint64_t kBrollDefaultMs = 3000;

struct MsSpan {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  bool operator==(const MsSpan&) const = default;
};

// One drag step of a segment that was [start, end) at the press: the body
// or one of its edges moved by pointer − grab (`grab` the time under the
// pointer at the press), held between
// `lower` (the previous segment's end) and `upper` (the next one's start,
// lowered to `duration`), at least `min_len` long. When the segment cannot
// fit there (it, or the room between its neighbours, is shorter than the
// minimum), the dragged part stays where it was, so neighbours never
// overlap and nothing turns shorter than it was.
MsSpan clamp_drag_range(DragEdge edge, std::uint64_t start, std::uint64_t end, std::uint64_t pointer,
                        std::uint64_t grab, std::uint64_t lower, std::uint64_t upper, std::uint64_t min_len,
                        std::uint64_t duration);

// Where new b-roll goes on a take `duration` ms long: from `at` one after
// the other, each for its media's length (`lengths`, in order) but never
// shorter than kBrollMinMs (`lengthened` says so). A run that would pass the
// take's end starts earlier, as little as it must; one longer than the whole
// take fills it from its start, the take shared out: a clip shorter than its
// share keeps its length, the longer ones are cut to equal shares. More
// clips than the take holds at the shortest length go in runs of as many
// as it holds, each run laid as the first (the lane stacks them). Nothing
// on a take shorter than kBrollMinMs.
struct PlacedBroll {
  MsSpan span;
  bool lengthened = false;
  bool operator==(const PlacedBroll&) const = default;
};
std::vector<PlacedBroll> lay_brolls_end_to_end(std::uint64_t duration, std::uint64_t at,
                                               const std::vector<std::uint64_t>& lengths);

// Removes the zoom with this id (none: nothing), keeping the selection on
// the zoom it named; one undo step, saved.
void delete_zoom_by_id(EditorView& v, std::uint64_t id);

}  // namespace pivra::editor
