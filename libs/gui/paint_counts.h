#pragma once
// Counts of painting's costly steps since the process started, for tests
// and benchmarks to watch over a stretch of frames.

#include <cstdint>

namespace pivra::gui {

// Rounded boxes filled, and rounded clips cut, as anti-aliased paths (each a
// pass of the rasteriser over its whole area) rather than as rectangles or
// from a sprite: what a repaint of part of a large panel should avoid.
std::uint64_t rounded_paths_painted();

}  // namespace pivra::gui
