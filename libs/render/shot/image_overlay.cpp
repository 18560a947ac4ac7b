#include "render/shot/image_overlay.h"

#include <algorithm>
#include <cmath>

#include "base/replace_file.h"
#include "model/project/overlay_geometry.h"
#include "model/screenshot/image.h"

namespace pivra::shot_image_overlay {

void composite_image_overlays(std::span<std::uint8_t> pixels, std::uint32_t W, std::uint32_t H,
                              std::span<const ShotImageOverlay> overlays, bool hide_all,
                              bool full_opacity, float scale) {
  if (hide_all || !bgra::usable(pixels.size(), W, H)) return;
  const float t = std::max(scale, 0.01f);
  for (const ShotImageOverlay& o : overlays) {
    if (!o.visible) continue;
    const float opacity = full_opacity ? 1.0f : std::clamp(o.opacity, 0.0f, 1.0f);
    if (opacity <= 0.001f) continue;
    if (!o.pixels || !bgra::usable(o.pixels->size(), o.width, o.height)) continue;
    const std::span<const std::uint8_t> src(*o.pixels);

    const float s = std::max(t * o.scale, 0.05f);
    const float px0 = o.x * t, py0 = o.y * t;
    const overlay::Rect drawn{px0, py0, std::max(float(o.width) * s, 1.0f), std::max(float(o.height) * s, 1.0f)};
    const bool turned = std::isfinite(o.rotation) && std::fabs(o.rotation) >= 0.01f;
    const overlay::Rect box = turned ? overlay::rotated_aabb(drawn, o.rotation) : drawn;
    const float cx = drawn.x + drawn.w / 2, cy = drawn.y + drawn.h / 2;
    const auto back = bgra::Turn::degrees(-o.rotation);
    const auto col0 = std::uint32_t(std::clamp(std::floor(box.x), 0.0f, float(W)));
    const auto col1 = std::uint32_t(std::clamp(std::ceil(box.x + box.w), 0.0f, float(W)));
    const auto row0 = std::uint32_t(std::clamp(std::floor(box.y), 0.0f, float(H)));
    const auto row1 = std::uint32_t(std::clamp(std::ceil(box.y + box.h), 0.0f, float(H)));
    for (std::uint32_t Y = row0; Y < row1; ++Y)
      for (std::uint32_t X = col0; X < col1; ++X) {
        std::array<float, 2> p{float(X) + 0.5f, float(Y) + 0.5f};
        if (turned) p = back.about(p[0], p[1], cx, cy);
        const float u = (p[0] - px0) / s, v = (p[1] - py0) / s;
        if (!(u >= 0 && u < float(o.width) && v >= 0 && v < float(o.height))) continue;
        bgra::Pixel sample = bgra::sample_clamped(src, o.width, o.height, u, v);
        if (sample[3] == 0) continue;
        std::uint8_t* dst = pixels.data() + bgra::offset(X, Y, W);
        if (o.blend == BlendMode::difference)
          for (int c = 0; c < 3; ++c) sample[std::size_t(c)] = std::uint8_t(std::abs(int(sample[std::size_t(c)]) - int(dst[c])));
        const auto a = std::uint8_t(std::clamp(std::lround(opacity * sample[3]), 0L, 255L));
        bgra::blend_over(dst, sample, a);
      }
  }
}

std::array<bgra::Image, 2> compare_frames(std::span<const std::uint8_t> shot, std::uint32_t width,
                                          std::uint32_t height,
                                          std::span<const ShotImageOverlay> overlays, float scale) {
  bgra::Image before{{shot.begin(), shot.end()}, width, height};
  bgra::Image after = before;
  composite_image_overlays(after.pixels, width, height, overlays, false, false, scale);
  return {std::move(before), std::move(after)};
}

std::expected<void, std::string> write_compare_gif(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> shot,
                                                   std::uint32_t width, std::uint32_t height,
                                                   std::span<const ShotImageOverlay> overlays,
                                                   float scale, std::uint32_t flash_ms) {
  const auto frames = compare_frames(shot, width, height, overlays, scale);
  const screenshot::BgraFrame views[] = {{frames[0].pixels, width, height},
                                         {frames[1].pixels, width, height}};
  return screenshot::encode_compare_gif(path, views, flash_ms);
}

}  // namespace pivra::shot_image_overlay
