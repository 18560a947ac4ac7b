#include "ui/editor/import_picture.h"

#include <algorithm>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include "base/replace_file.h"
#include "i18n/manager.h"
#include "render/heif_decode.h"

namespace pivra::editor {

namespace {

std::vector<std::uint8_t> png_of(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return {bytes.begin(), bytes.end()};
}

std::expected<void, std::string> within_limit(std::uint32_t width, std::uint32_t height) {
  if (width <= kMaxPictureSide && height <= kMaxPictureSide) return {};
  return std::unexpected(manager::translate("error-picture-too-large", {{"width", std::to_string(width)},
                                                                         {"height", std::to_string(height)},
                                                                         {"limit", std::to_string(kMaxPictureSide)}}));
}

// HEIF and HEIC, which Qt's readers here do not take: decoded whole by libheif.
std::expected<PictureCheck, std::string> check_heif(const std::filesystem::path& file) {
  const auto bytes = base::read_file(file, base::kPictureRead);
  if (!bytes) return std::unexpected(manager::t("error-asset-no-picture-stream"));
  const auto picture = bg_bake::decode_heif(
      {reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
  if (!picture) return std::unexpected(manager::t("error-asset-no-picture-stream"));
  if (auto ok = within_limit(picture->width, picture->height); !ok) return std::unexpected(ok.error());
  const QImage image(picture->pixels.data(), static_cast<int>(picture->width), static_cast<int>(picture->height),
                     static_cast<qsizetype>(picture->width) * 4, QImage::Format_RGBA8888);
  return PictureCheck{picture->width, picture->height, false, png_of(image)};
}

}  // namespace

std::expected<PictureCheck, std::string> check_picture(const std::filesystem::path& file) {
  QImageReader reader(QString::fromStdString(file.string()));
  reader.setDecideFormatFromContent(true);
  if (!reader.canRead()) return check_heif(file);
  // The size from the header: a picture too large is refused before any of it is decoded.
  const QSize size = reader.size();
  if (size.isValid()) {
    if (auto ok = within_limit(static_cast<std::uint32_t>(size.width()), static_cast<std::uint32_t>(size.height())); !ok)
      return std::unexpected(ok.error());
  }
  PictureCheck out;
  out.animated = reader.supportsAnimation() && reader.imageCount() != 1;
  out.width = static_cast<std::uint32_t>(std::max(size.width(), 0));
  out.height = static_cast<std::uint32_t>(std::max(size.height(), 0));
  // A GIF's first frame is what FFmpeg gives too; an animated WebP FFmpeg
  // does not read, and its first frame is kept instead. A still is left to
  // the decoders that show it.
  if (!(out.animated && reader.format() == "webp")) return out;
  const QImage first = reader.read();
  if (first.isNull()) return std::unexpected(manager::t("error-asset-no-picture-stream"));
  out.width = static_cast<std::uint32_t>(first.width());
  out.height = static_cast<std::uint32_t>(first.height());
  out.png = png_of(first);
  return out;
}

}  // namespace pivra::editor
