#pragma once
// Drawing the pictures placed over a composed screenshot (the overlay and
// its decoding are the screenshot model's: model/screenshot/image_overlay.h),
// and the before/after comparison as an animated GIF that alternates the
// shot without and with its overlays.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "model/annotation/bgra.h"
#include "model/screenshot/image_overlay.h"

namespace pivra::shot_image_overlay {

// Draws the visible overlays in list order; `scale` is pixels per canvas unit.
void composite_image_overlays(std::span<std::uint8_t> pixels, std::uint32_t width,
                              std::uint32_t height, std::span<const ShotImageOverlay> overlays,
                              bool hide_all, bool full_opacity, float scale);

// The two frames of the flash comparison: the shot as it is, then with its
// overlays drawn at `scale`.
std::array<bgra::Image, 2> compare_frames(std::span<const std::uint8_t> shot, std::uint32_t width,
                                          std::uint32_t height,
                                          std::span<const ShotImageOverlay> overlays, float scale);
// Those frames as a GIF that alternates forever, each shown `flash_ms`.
std::expected<void, std::string> write_compare_gif(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> shot,
                                                   std::uint32_t width, std::uint32_t height,
                                                   std::span<const ShotImageOverlay> overlays,
                                                   float scale, std::uint32_t flash_ms);

}  // namespace pivra::shot_image_overlay
