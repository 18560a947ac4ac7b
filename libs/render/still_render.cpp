#include "render/still_render.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/large_buffer.h"

namespace pivra::still_render {
namespace {

std::uint8_t gradient_byte(float c) {
  if (c < 0) return 0;
  if (c > 1) return 255;
  return static_cast<std::uint8_t>(std::min(std::lround(255.0 * c), 255L));
}

// The vertical gradient of the whole output, rows first .. first + rows, as RGBA.
std::vector<std::uint8_t> gradient_band(const Uniforms& u, std::uint32_t width, std::uint32_t first,
                                        std::uint32_t rows, std::uint32_t total_rows) {
  std::vector<std::uint8_t> band(std::size_t{width} * rows * 4);
  const float top[4] = {u.bg0.x, u.bg0.y, u.bg0.z, u.bg0.w};
  const float bottom[4] = {u.bg1.x, u.bg1.y, u.bg1.z, u.bg1.w};
  for (std::uint32_t j = 0; j < rows; ++j) {
    const double f = std::min((first + j + 0.5) / std::max<double>(total_rows, 1), 1.0);
    std::uint8_t pixel[4];
    for (int c = 0; c < 4; ++c) pixel[c] = gradient_byte(static_cast<float>(top[c] + (bottom[c] - top[c]) * f));
    std::uint8_t* row = band.data() + std::size_t{j} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) std::copy(pixel, pixel + 4, row + std::size_t{x} * 4);
  }
  return band;
}

struct BandSource {
  std::vector<std::uint8_t> owned;  // empty: the whole screen image
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The screen rows one band of a screen taller than a texture shows, with a
// row of margin each side, and the band's card rectangle and crop for them.
BandSource cut_screen_for_band(const StillRequest& request, Uniforms& band, std::uint32_t first,
                               std::uint32_t rows) {
  const auto& r = request.uniforms.video_rect;
  const double screen_rows = request.screen_height;
  const double card_bottom = static_cast<double>(r.y) + r.w;
  double top = std::max<double>(first, r.y);
  double bottom = std::min<double>(first + rows, card_bottom);
  BandSource source;
  if (bottom <= top + 0.5 || std::min(r.z, r.w) < 1 || request.screen_width == 0) {
    source.owned.assign(4, 0);  // one transparent pixel: the band shows no screen
    source.width = 1;
    source.height = 1;
    band.video_rect = {0, -100, 1, 1};
    band.crop_uv = {0, 0, 1, 1};
    return source;
  }
  // Where the card goes on past a band edge, the band's card does too, so
  // that its anti-aliased edge stays outside the band instead of drawing a
  // seam at the join.
  constexpr double kPastBandEdge = 4;
  if (top > r.y) top = std::max<double>(top - kPastBandEdge, r.y);
  if (bottom < card_bottom) bottom = std::min(bottom + kPastBandEdge, card_bottom);
  const double h = std::max<double>(r.w, 1);
  auto r0 = static_cast<std::uint64_t>(std::floor(std::clamp((top - r.y) / h, 0.0, 1.0) * screen_rows));
  auto r1 = std::min(static_cast<std::uint64_t>(std::ceil(std::clamp((bottom - r.y) / h, 0.0, 1.0) * screen_rows)),
                     static_cast<std::uint64_t>(screen_rows));
  r1 = std::max(r1, r0 + 1);
  r0 = std::min(r0, r1 - 1);
  const std::uint64_t a = r0 == 0 ? 0 : r0 - 1;
  const std::uint64_t b = std::min<std::uint64_t>(r1 + 1, request.screen_height);
  const std::uint64_t c = std::max<std::uint64_t>(b - a, 1);
  const std::size_t row_bytes = std::size_t{request.screen_width} * 4;
  const std::uint64_t kept = std::min<std::uint64_t>(c, kTextureLimit);
  source.owned.resize(row_bytes * kept);
  for (std::uint64_t k = 0; k < kept; ++k) {
    const std::uint64_t from = a + (kept == c ? k : k * c / kTextureLimit);
    std::copy_n(request.screen.data() + from * row_bytes, row_bytes, source.owned.data() + k * row_bytes);
  }
  source.width = request.screen_width;
  source.height = static_cast<std::uint32_t>(kept);
  band.video_rect = {r.x, static_cast<float>(top - first), r.z, static_cast<float>(std::max(bottom - top, 1.0))};
  band.crop_uv = {0, static_cast<float>((r0 - a) / static_cast<double>(c)), 1,
                  static_cast<float>(std::max<double>(r1 - r0, 1) / static_cast<double>(c))};
  return source;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> try_still_pixels(const StillRequest& request) {
  const std::size_t expected = std::size_t{request.screen_width} * request.screen_height * 4;
  if (request.screen.size() != expected) {
    return std::unexpected(fmt::format("screen buffer size mismatch: got {}, expected {}",
                                       request.screen.size(), expected));
  }
  const std::uint32_t width = request.output_width;
  const std::uint32_t height = request.output_height;
  if (width == 0 || height == 0) return std::unexpected(std::string("invalid still output size"));
  if (request.screen_width > kTextureLimit || width > kTextureLimit) {
    return std::unexpected(fmt::format("still export over texture limit: out {}x{}, screen {}x{} (max {} width)",
                                       width, height, request.screen_width, request.screen_height,
                                       kTextureLimit));
  }
  std::vector<std::uint8_t> result = base::zeroed_large_buffer(std::size_t{width} * height * 4);
  if (request.screen_height <= kTextureLimit && height <= kTextureLimit) {
    auto still = media::StillRenderer::open(width, height, request.compositor);
    if (!still) return std::unexpected(still.error());
    if (request.background) {
      const auto& bg = *request.background;
      if (auto set = still->set_background(bg.rgba, bg.width, bg.height); !set) return std::unexpected(set.error());
    }
    auto drawn = still->render_pixels(request.screen, request.screen_width, request.screen_height,
                                      request.uniforms, result);
    if (!drawn) return std::unexpected(drawn.error());
    return result;
  }
  if (request.background && (request.background->width != width || request.background->height != height)) {
    return std::unexpected(std::string("still export over texture limit requires background at output size"));
  }
  for (std::uint32_t first = 0; first < height; first += kStillBandRows) {
    const std::uint32_t rows = std::min(height - first, kStillBandRows);
    Uniforms band = request.uniforms;
    band.out_size[1] = static_cast<float>(rows);
    band.pip_rect.y -= static_cast<float>(first);
    const std::size_t row_bytes = std::size_t{width} * 4;
    BandSource source;
    if (request.screen_height <= kTextureLimit) {
      band.video_rect.y -= static_cast<float>(first);
    } else {
      source = cut_screen_for_band(request, band, first, rows);
    }
    auto still = media::StillRenderer::open(width, rows, request.compositor);
    if (!still) return std::unexpected(still.error());
    if (request.background) {
      auto rows_of_background = request.background->rgba.subspan(first * row_bytes, rows * row_bytes);
      if (auto set = still->set_background(rows_of_background, width, rows); !set) return std::unexpected(set.error());
      band.bg_fill = 2;
    } else if (request.uniforms.bg_fill == 1) {
      // Computed over the whole height, so the bands join into one gradient.
      const auto gradient = gradient_band(request.uniforms, width, first, rows, height);
      if (auto set = still->set_background(gradient, width, rows); !set) return std::unexpected(set.error());
      band.bg_fill = 2;
    }
    const bool whole_screen = source.owned.empty();
    auto drawn = still->render_pixels(
        whole_screen ? request.screen : std::span<const std::uint8_t>(source.owned),
        whole_screen ? request.screen_width : source.width,
        whole_screen ? request.screen_height : source.height, band,
        std::span<std::uint8_t>(result).subspan(first * row_bytes, rows * row_bytes));
    if (!drawn) return std::unexpected(drawn.error());
  }
  return result;
}

}  // namespace pivra::still_render
