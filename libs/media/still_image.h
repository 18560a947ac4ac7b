#pragma once
// Still images in memory: PNG (libpng), baseline JPEG (libjpeg-turbo) and
// lossless WebP (libwebp) from packed pixels. Each returns the file's bytes or
// the codec's error text; the caller writes them where they belong.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace pivra::media::still {

using Encoded = std::expected<std::vector<std::uint8_t>, std::string>;

// 8-bit RGBA PNG of BGRA rows (width × 4 bytes each, top-down). Level 0..9 is
// the zlib effort; screenshots compress well at the fast end.
Encoded encode_png_bgra(std::span<const std::uint8_t> bgra, std::uint32_t width,
                        std::uint32_t height, int level = 2);

// Baseline JFIF of RGB rows (width × 3 bytes each), 4:4:4 (no chroma
// subsampling), quality 1..100 scaling the standard tables.
Encoded encode_jpeg_rgb(std::span<const std::uint8_t> rgb, std::uint32_t width,
                        std::uint32_t height, int quality);

// Lossless WebP of BGRA rows.
Encoded encode_webp_lossless_bgra(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                  std::uint32_t height);

}  // namespace pivra::media::still
