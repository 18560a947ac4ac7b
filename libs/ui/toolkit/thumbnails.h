#pragma once
// Small pictures of image files for lists and cards: the file decoded
// (never one whose header names more pixels than the cap, so a crafted or
// huge file cannot take the memory a full decode would), fitted inside a box
// or covering it with its centre kept, and made into a picture the UI draws.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QImage>

#include "gui/paint.h"

namespace pivra::toolkit {

// The most pixels a picture file may have to be decoded at all: 64
// megapixels, 256 MB once decoded (the image reader's own allocation limit,
// so that a picture it would refuse is told as too large, not as broken).
inline constexpr std::uint64_t kThumbnailPixelCap = 64ull * 1024 * 1024;

enum class ThumbnailFit : std::uint8_t {
  // Scaled by the smaller of box / side, no resampling when the size stays.
  contain,
  // Scaled by the larger of box / side (sides rounded, at least the box),
  // then its middle box cut out.
  cover,
};
enum class ThumbnailError : std::uint8_t { unreadable, too_large };

// A picture file's bytes, read whole as base::kPictureRead allows (a regular
// file, capped), for a reader over a QBuffer: a FIFO or a device at the name
// gives nothing instead of blocking the decoder. Every picture the user names
// is decoded from these bytes.
std::optional<QByteArray> read_picture_bytes(const std::filesystem::path& path);

// The file's picture: its format chosen by its contents, turned upright
// by its orientation tag.
std::expected<QImage, ThumbnailError> read_capped_image(const std::filesystem::path& path,
                                                        std::uint64_t pixel_cap = kThumbnailPixelCap);
QImage fit_thumbnail(const QImage& image, std::uint32_t box_width, std::uint32_t box_height, ThumbnailFit fit);
std::expected<std::shared_ptr<const gui::RenderImage>, ThumbnailError> load_thumbnail(
    const std::filesystem::path& path, std::uint32_t box_width, std::uint32_t box_height, ThumbnailFit fit,
    std::uint64_t pixel_cap = kThumbnailPixelCap);

}  // namespace pivra::toolkit
