#include "model/screenshot/image_overlay.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <algorithm>

#include "base/replace_file.h"

namespace pivra::shot_image_overlay {

void ShotImageOverlay::fit_center(std::uint32_t canvas_w, std::uint32_t canvas_h) {
  const float cw = float(std::max(canvas_w, 1u)), ch = float(std::max(canvas_h, 1u));
  const float pw = float(std::max(width, 1u)), ph = float(std::max(height, 1u));
  scale = std::clamp(std::min(cw / pw, ch / ph), 0.05f, 1.0f);
  x = (cw - scale * float(width)) / 2;
  y = (ch - scale * float(height)) / 2;
}

std::expected<bgra::Image, std::string> decode_image_bgra(std::span<const std::uint8_t> bytes) {
  QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  QImage image = reader.read();
  if (image.isNull()) return std::unexpected(reader.errorString().toStdString());
  if (image.width() <= 0 || image.height() <= 0) return std::unexpected(std::string("empty image"));
  // Straight 8-bit RGBA, then blue and red swapped.
  image = image.convertToFormat(QImage::Format_RGBA8888);
  bgra::Image out{{}, std::uint32_t(image.width()), std::uint32_t(image.height())};
  out.pixels.resize(std::size_t{out.width} * out.height * 4);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const uchar* row = image.constScanLine(int(y));
    std::uint8_t* dst = out.pixels.data() + bgra::offset(0, y, out.width);
    for (std::uint32_t x = 0; x < out.width; ++x, row += 4, dst += 4)
      dst[0] = row[2], dst[1] = row[1], dst[2] = row[0], dst[3] = row[3];
  }
  return out;
}

std::expected<bgra::Image, std::string> decode_image_bgra_path(const std::filesystem::path& path) {
  auto bytes = base::read_file(path);
  if (!bytes) return std::unexpected(bytes.error().code.message());
  return decode_image_bgra({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
}

}  // namespace pivra::shot_image_overlay
