#pragma once
// A timeline clip in one line for the export tests.

#include "model/project/edit_decision.h"

namespace pivra::render_export::testing {

inline project::TimelineClip clip(std::uint64_t a, std::uint64_t b, float speed = 1, bool gap = false) {
  project::TimelineClip c;
  c.start_ms = a;
  c.end_ms = b;
  c.speed = speed;
  c.gap = gap;
  return c;
}

}  // namespace pivra::render_export::testing
