#pragma once
// Pictures placed over a composed screenshot (dropped or pasted images),
// each with its position, scale, rotation, opacity, blend mode and
// visibility, and the general image decoder that turns their files into
// BGRA (the format recognised from the content, through QtGui's image
// plugins; no Qt type leaves this library). Drawing them is libs/render's
// (render/shot/image_overlay.h).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "model/annotation/bgra.h"
#include "model/screenshot/records.h"

namespace pivra::shot_image_overlay {

using screenshot::BlendMode;

struct ShotImageOverlay {
  std::uint32_t id = 0;
  // Shared between copies of the overlay list.
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
  std::uint32_t width = 0, height = 0;
  float x = 0, y = 0;  // top-left of the unrotated picture, canvas units
  float scale = 1;     // canvas units per picture pixel
  float rotation = 0;  // degrees, clockwise about the centre
  float opacity = 1;
  BlendMode blend = BlendMode::normal;
  bool visible = true;
  std::string name;
  bool locked = false;

  // Shrunk to fit the canvas (never enlarged, at least 0.05) and centred.
  void fit_center(std::uint32_t canvas_w, std::uint32_t canvas_h);
};

// Any format the image codecs know, as BGRA. Errors: "empty image", the
// codec's text; for a path first the system's text when it cannot be read.
std::expected<bgra::Image, std::string> decode_image_bgra(std::span<const std::uint8_t> bytes);
std::expected<bgra::Image, std::string> decode_image_bgra_path(const std::filesystem::path& path);

}  // namespace pivra::shot_image_overlay
