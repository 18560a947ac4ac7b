#pragma once
// Camera frames to packed BGRA (alpha 255): motion JPEG through libjpeg-turbo,
// YUYV 4:2:2 and NV12 4:2:0 with BT.601 limited-range arithmetic, grey, RGB and BGR.

#include <cstdint>
#include <optional>
#include <vector>

#include "capture/camera/camera_source.h"

namespace pivra::capture::camera {

// Nothing when the frame cannot be decoded or is shorter than its size says.
std::optional<std::vector<std::uint8_t>> decode_to_bgra(const RawFrame& frame);

// Motion JPEG of a BGRA picture, for the fake camera and tests.
std::vector<std::uint8_t> encode_jpeg(const std::vector<std::uint8_t>& bgra, FrameSize size, int quality = 85);

}  // namespace pivra::capture::camera
