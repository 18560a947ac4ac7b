#include "ui/editor/preview_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace pivra::editor {
namespace {

// The pixels while a picture shows them; back to the pool after. Made in
// place: a move of it would copy the pixels (its destructor leaves it no
// implicit move), and hand the buffer back while the picture shows the copy.
struct Lent {
  Lent(std::vector<std::uint8_t>&& p, std::shared_ptr<preview::FramePool> from) : pixels(std::move(p)), pool(std::move(from)) {}
  Lent(const Lent&) = delete;
  Lent& operator=(const Lent&) = delete;
  ~Lent() { pool->give_back(std::move(pixels)); }
  std::vector<std::uint8_t> pixels;
  std::shared_ptr<preview::FramePool> pool;
};

}  // namespace

Image pooled_image(std::vector<std::uint8_t>&& pixels, std::shared_ptr<preview::FramePool> pool, int width,
                   int height, QImage::Format format, qreal device_ratio) {
  if (width <= 0 || height <= 0) {
    pool->give_back(std::move(pixels));
    return gui::RenderImage::from_qimage(QImage());
  }
  auto lent = std::make_unique<Lent>(std::move(pixels), std::move(pool));
  QImage image(lent->pixels.data(), width, height, width * 4, format,
               [](void* p) { std::unique_ptr<Lent>(static_cast<Lent*>(p)); }, lent.get());
  (void)lent.release();  // the image's now
  image.setDevicePixelRatio(device_ratio);
  return gui::RenderImage::from_qimage(std::move(image));
}

Image preview_image(preview::PreviewFrame&& f) {
  const int w = static_cast<int>(f.width), h = static_cast<int>(f.height);
  if (!f.pool) return gui::RenderImage::from_bgra(w, h, std::move(f.pixels));
  if (w <= 0 || h <= 0 || f.pixels.size() < std::size_t{f.width} * f.height * 4) {
    preview::give_back(std::move(f));
    return gui::RenderImage::from_qimage(QImage());
  }
  // Format_ARGB32 is BGRA in memory on little-endian machines.
  return pooled_image(std::move(f.pixels), std::move(f.pool), w, h, QImage::Format_ARGB32);
}

Image opaque_crop(preview::PreviewFrame&& f, QRect crop) {
  const int w = static_cast<int>(f.width), h = static_cast<int>(f.height);
  crop = crop.intersected(QRect(0, 0, w, h));
  auto pool = f.pool ? std::move(f.pool) : std::make_shared<preview::FramePool>(0);
  if (crop.isEmpty() || f.pixels.size() < std::size_t{f.width} * f.height * 4) {
    pool->give_back(std::move(f.pixels));
    return gui::RenderImage::from_qimage(QImage());
  }
  // Each row packed down to its place: never past the rows still to move.
  const std::size_t row = std::size_t(crop.width()) * 4;
  std::uint8_t* px = f.pixels.data();
  for (int y = 0; y < crop.height(); ++y) {
    std::uint8_t* to = px + std::size_t(y) * row;
    std::memmove(to, px + (std::size_t(crop.y() + y) * std::size_t(w) + std::size_t(crop.x())) * 4, row);
    for (std::size_t a = 3; a < row; a += 4) to[a] = 0xff;  // as RGB32 keeps it
  }
  return pooled_image(std::move(f.pixels), std::move(pool), crop.width(), crop.height(), QImage::Format_RGB32);
}

QRect centred_crop(int width, int height, float ratio) {
  if (width <= 0 || height <= 0 || !std::isfinite(ratio) || ratio <= 0) return QRect(0, 0, width, height);
  int cw = width, ch = height;
  if (static_cast<float>(width) / static_cast<float>(height) <= ratio) ch = std::min(static_cast<int>(width / ratio), height);
  else cw = std::min(static_cast<int>(ratio * height), width);
  cw = std::max(cw, 1), ch = std::max(ch, 1);
  return QRect((width - cw) / 2, (height - ch) / 2, cw, ch);
}

}  // namespace pivra::editor
