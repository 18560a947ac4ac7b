#include "ui/toolkit/thumbnails.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/replace_file.h"

namespace pivra::toolkit {

std::optional<QByteArray> read_picture_bytes(const std::filesystem::path& path) {
  auto bytes = base::read_file(path, base::kPictureRead);
  if (!bytes || bytes->size() > std::size_t(std::numeric_limits<int>::max())) return std::nullopt;
  return QByteArray(bytes->data(), qsizetype(bytes->size()));
}

std::expected<QImage, ThumbnailError> read_capped_image(const std::filesystem::path& path, std::uint64_t pixel_cap) {
  auto bytes = read_picture_bytes(path);
  if (!bytes) return std::unexpected(ThumbnailError::unreadable);
  QBuffer buffer(&*bytes);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  // The size comes from the header alone; nothing is decoded before the check.
  const QSize size = reader.size();
  if (size.isValid() && std::uint64_t(size.width()) * std::uint64_t(size.height()) > pixel_cap)
    return std::unexpected(ThumbnailError::too_large);
  QImage image = reader.read();
  if (image.isNull()) return std::unexpected(ThumbnailError::unreadable);
  if (std::uint64_t(image.width()) * std::uint64_t(image.height()) > pixel_cap)
    return std::unexpected(ThumbnailError::too_large);
  return image;
}

QImage fit_thumbnail(const QImage& image, std::uint32_t box_width, std::uint32_t box_height, ThumbnailFit fit) {
  const double iw = std::max(image.width(), 1), ih = std::max(image.height(), 1);
  const double bw = std::max<std::uint32_t>(box_width, 1), bh = std::max<std::uint32_t>(box_height, 1);
  if (fit == ThumbnailFit::contain) {
    const double k = std::min(bw / iw, bh / ih);
    const int w = std::max(1, int(std::lround(iw * k))), h = std::max(1, int(std::lround(ih * k)));
    if (w == image.width() && h == image.height()) return image;
    return image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  const double k = std::max(bw / iw, bh / ih);
  const int w = std::max(int(bw), int(std::lround(iw * k))), h = std::max(int(bh), int(std::lround(ih * k)));
  const QImage scaled =
      w == image.width() && h == image.height() ? image : image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return scaled.copy((w - int(bw)) / 2, (h - int(bh)) / 2, int(bw), int(bh));
}

std::expected<std::shared_ptr<const gui::RenderImage>, ThumbnailError> load_thumbnail(
    const std::filesystem::path& path, std::uint32_t box_width, std::uint32_t box_height, ThumbnailFit fit,
    std::uint64_t pixel_cap) {
  auto image = read_capped_image(path, pixel_cap);
  if (!image) return std::unexpected(image.error());
  const QImage fitted = fit_thumbnail(image->convertToFormat(QImage::Format_RGBA8888), box_width, box_height, fit);
  auto out = gui::RenderImage::from_qimage(fitted.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  if (!out) return std::unexpected(ThumbnailError::unreadable);
  return out;
}

}  // namespace pivra::toolkit
