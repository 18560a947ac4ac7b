#include "media/still_image.h"
#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

std::optional<std::string> encode_png_bytes(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                            std::uint32_t height) {
  if (!width || !height || bgra.size() < std::size_t(width) * height * 4) return std::nullopt;
  auto png = media::still::encode_png_bgra(bgra.first(std::size_t(width) * height * 4), width, height);
  if (!png) return std::nullopt;
  return std::string(png->begin(), png->end());
}

}  // namespace pivra::shot_annotate
