#pragma once
// A frame for the scene's tests: a recording of the whole `width` x `height`
// screen at `t`, drawn at its own size.

#include <cstdint>

#include "render/scene.h"

namespace pivra::scene::testing {

inline SceneFrame frame_of(const EditDecision& edit, std::uint64_t t, std::uint32_t width, std::uint32_t height) {
  return SceneFrame{.capture_rect = {0, 0, double(width), double(height)},
                    .source_width = width,
                    .source_height = height,
                    .t_ms = t,
                    .edit = edit,
                    .output_width = width,
                    .output_height = height};
}

}  // namespace pivra::scene::testing
