#pragma once
// Still images in memory: PNG (libdeflate), baseline JPEG (libjpeg-turbo) and
// lossless WebP (libwebp) from packed pixels. Each returns the file's bytes or
// the codec's error text; the caller writes them where they belong.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace pivra::media::still {

using Encoded = std::expected<std::vector<std::uint8_t>, std::string>;

// PNG of BGRA rows (width × 4 bytes each, top-down): 8-bit RGB when every
// pixel is opaque, RGBA (straight alpha, as given) otherwise. Each row gets
// the filter that suits it; libdeflate compresses them.
Encoded encode_png_bgra(std::span<const std::uint8_t> bgra, std::uint32_t width,
                        std::uint32_t height);

// Baseline JFIF of RGB rows (width × 3 bytes each), 4:4:4 (no chroma
// subsampling), quality 1..100 scaling the standard tables.
Encoded encode_jpeg_rgb(std::span<const std::uint8_t> rgb, std::uint32_t width,
                        std::uint32_t height, int quality);

// Lossless WebP of BGRA rows.
Encoded encode_webp_lossless_bgra(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                  std::uint32_t height);

}  // namespace pivra::media::still
