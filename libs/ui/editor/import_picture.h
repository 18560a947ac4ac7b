#pragma once
// What a picture brought into the project is, read with the image libraries
// (Qt's readers, libheif for HEIF) before it is copied: its size, refused
// past what the preview's and the export's decoders take; whether it moves
// (an animated GIF or WebP, of which the first frame is used, as a still);
// and, where FFmpeg cannot read the file itself (HEIF, an animated WebP), its
// first frame as PNG, which the bundle keeps in its place.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pivra::editor {

// The longest side a picture may have: FFmpeg's decoders refuse a picture
// of about 16256 × 16256 pixels or more.
inline constexpr std::uint32_t kMaxPictureSide = 16000;

struct PictureCheck {
  std::uint32_t width = 0, height = 0;
  bool animated = false;
  std::optional<std::vector<std::uint8_t>> png;  // the bytes to keep in place of the file's
};

// The file's picture; else why not, as a reason that follows "… is not a
// picture that can be shown: ".
std::expected<PictureCheck, std::string> check_picture(const std::filesystem::path& file);

}  // namespace pivra::editor
