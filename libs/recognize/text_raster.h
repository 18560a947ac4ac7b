#pragma once
// Draws text into a transparent BGRA bitmap (premultiplied alpha, rows top to
// bottom) with QtGui: HarfBuzz shaping and the system's font fallback, so CJK
// text draws with the installed CJK fonts. Needs a QGuiApplication in the
// process; any thread may call it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pivra::recognize::text_raster {

struct Bitmap {
  std::vector<std::uint8_t> pixels;  // width * height * 4
  std::uint32_t width = 0;           // 1..8192
  std::uint32_t height = 0;          // 1..8192
};

inline constexpr std::uint32_t kMaxSide = 8192;

// `color`: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31. `size` is in
// points, one point per output pixel. Nothing for an empty text, a size that is
// not a positive finite number, or when no font or bitmap can be made.
std::optional<Bitmap> rasterize_text_font(std::string_view text, std::uint32_t color, bool bold,
                                          std::optional<std::string_view> font_name, float size);

}  // namespace pivra::recognize::text_raster
