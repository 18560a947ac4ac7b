#include "render/background_bake.h"

#include <algorithm>
#include <cmath>

#include <QImage>
#include <QPainter>
#include <QString>

#include "render/scene.h"

namespace pivra::bg_bake {
namespace {

std::uint8_t channel(float from, float to, double t) {
  return static_cast<std::uint8_t>(std::min(std::lround(255.0 * (from + (to - from) * t)), 255L));
}

Rgba solid_image(std::string_view color, std::uint32_t width, std::uint32_t height) {
  return gradient_image(1, color, color, width, height);
}

// The picture scaled to cover the whole size (cut at the centre) or to fit
// inside it on the first colour.
std::optional<Rgba> picture(const project::BackgroundStyle& style, std::uint32_t width, std::uint32_t height) {
  if (!style.wallpaper || style.wallpaper->empty()) return std::nullopt;
  QImage image(QString::fromStdString(*style.wallpaper));
  if (image.isNull()) return std::nullopt;
  const QSize size(static_cast<int>(width), static_cast<int>(height));
  const Rgba base = solid_image(style.color, width, height);
  QImage canvas(base.pixels.data(), size.width(), size.height(), size.width() * 4, QImage::Format_RGBA8888);
  canvas = canvas.copy();
  const auto mode = style.image_fit == project::ImageFit::cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio;
  const QImage scaled = image.convertToFormat(QImage::Format_RGBA8888).scaled(size, mode, Qt::SmoothTransformation);
  {
    QPainter painter(&canvas);
    painter.drawImage((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2, scaled);
  }
  Rgba out{std::vector<std::uint8_t>(std::size_t{width} * height * 4), width, height};
  for (std::uint32_t y = 0; y < height; ++y) {
    std::copy_n(canvas.constScanLine(static_cast<int>(y)), std::size_t{width} * 4,
                out.pixels.data() + std::size_t{y} * width * 4);
  }
  return out;
}

}  // namespace

Rgba gradient_image(int kind, std::string_view from, std::string_view to, std::uint32_t width,
                    std::uint32_t height) {
  width = std::max<std::uint32_t>(width, 1);
  height = std::max<std::uint32_t>(height, 1);
  const scene::Vec4 a = scene::parse_rgb(from);
  const scene::Vec4 b = scene::parse_rgb(to);
  Rgba out{std::vector<std::uint8_t>(std::size_t{width} * height * 4), width, height};
  const double cx = width / 2.0, cy = height / 2.0, r = std::max(std::hypot(cx, cy), 1e-9);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = out.pixels.data() + std::size_t{y} * width * 4;
    const double linear = height > 1 ? static_cast<double>(y) / (height - 1) : 0;
    for (std::uint32_t x = 0; x < width; ++x) {
      const double t = kind == 1 ? linear : std::min(std::hypot(x - cx, y - cy) / r, 1.0);
      row[x * 4 + 0] = channel(a.x, b.x, t);
      row[x * 4 + 1] = channel(a.y, b.y, t);
      row[x * 4 + 2] = channel(a.z, b.z, t);
      row[x * 4 + 3] = 255;
    }
  }
  return out;
}

std::optional<Rgba> bake_background_rgba(const project::BackgroundStyle& style, std::uint32_t width,
                                         std::uint32_t height) {
  width = std::max<std::uint32_t>(width, 1);
  height = std::max<std::uint32_t>(height, 1);
  using project::BackgroundFill;
  switch (style.fill) {
    case BackgroundFill::gradient: return gradient_image(1, style.color, style.color2, width, height);
    case BackgroundFill::wallpaper: return gradient_image(0, style.color, style.color2, width, height);
    case BackgroundFill::image:
      if (auto image = picture(style, width, height)) return image;
      return solid_image(style.color, width, height);
    default: return std::nullopt;
  }
}

}  // namespace pivra::bg_bake
