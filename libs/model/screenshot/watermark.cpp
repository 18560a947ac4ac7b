#include "model/screenshot/watermark.h"

#include <algorithm>

#include "base/ascii.h"
#include "model/annotation/bgra.h"

namespace pivra::shot_watermark {

std::string_view trimmed(std::string_view text) { return base::trim_space(text); }

std::vector<std::uint8_t> lsb_payload(std::string_view text) {
  const std::string_view body = trimmed(text).substr(0, kMaxTextBytes);
  const auto n = std::uint16_t(body.size());
  std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
  out.reserve(out.size() + 3 + body.size());
  out.push_back(kVersion);
  out.push_back(std::uint8_t(n >> 8));
  out.push_back(std::uint8_t(n & 0xFF));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

bool embed_lsb_watermark(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                         std::string_view text) {
  if (width == 0 || height == 0 || trimmed(text).empty()) return false;
  const std::vector<std::uint8_t> payload = lsb_payload(text);
  const std::size_t count = std::size_t{width} * height;
  if (!bgra::usable(pixels.size(), width, height) || count < 8 * payload.size()) return false;
  std::size_t pixel = 0;
  for (std::uint8_t byte : payload)
    for (int bit = 7; bit >= 0; --bit, ++pixel) {
      std::uint8_t& blue = pixels[pixel * 4];
      blue = std::uint8_t((blue & 0xFE) | ((byte >> bit) & 1));
    }
  return true;
}

std::optional<std::string> read_lsb_watermark(std::span<const std::uint8_t> pixels,
                                              std::uint32_t width, std::uint32_t height) {
  if (!bgra::usable(pixels.size(), width, height)) return std::nullopt;
  const std::size_t count = std::size_t{width} * height;
  const auto byte_at = [&](std::size_t index) {
    std::uint8_t byte = 0;
    for (std::size_t bit = 0; bit < 8; ++bit) byte = std::uint8_t((byte << 1) | (pixels[(index * 8 + bit) * 4] & 1));
    return byte;
  };
  if (count < 8 * kHeaderBytes) return std::nullopt;
  for (std::size_t i = 0; i < kMagic.size(); ++i)
    if (byte_at(i) != std::uint8_t(kMagic[i])) return std::nullopt;
  if (byte_at(4) != kVersion) return std::nullopt;
  const std::size_t n = std::size_t{byte_at(5)} << 8 | byte_at(6);
  if (count < 8 * (kHeaderBytes + n)) return std::nullopt;
  std::string text(n, '\0');
  for (std::size_t i = 0; i < n; ++i) text[i] = char(byte_at(kHeaderBytes + i));
  return text;
}

}  // namespace pivra::shot_watermark
