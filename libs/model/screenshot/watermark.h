#pragma once
// The invisible watermark of a screenshot: the trimmed text behind the magic
// "PVWM", a version byte and a big-endian 16-bit length, one bit per pixel in
// the lowest bit of the blue byte, top bit first, from pixel 0 in buffer
// order. The visible watermark is drawn by libs/render/shot.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pivra::shot_watermark {

inline constexpr std::string_view kMagic = "PVWM";
inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::size_t kHeaderBytes = 7;
inline constexpr std::size_t kMaxTextBytes = 65535;

// The text without white space at both ends.
std::string_view trimmed(std::string_view text);
// The bytes written for the text: header and the first 65535 bytes of the trimmed text.
std::vector<std::uint8_t> lsb_payload(std::string_view text);
// Writes the payload when the image holds a bit for each payload bit;
// otherwise (or for an empty text or an unusable buffer) leaves the pixels.
// Returns whether it wrote.
bool embed_lsb_watermark(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                         std::string_view text);
// The text of an invisible watermark, or none when the pixels carry none.
std::optional<std::string> read_lsb_watermark(std::span<const std::uint8_t> pixels,
                                              std::uint32_t width, std::uint32_t height);

}  // namespace pivra::shot_watermark
