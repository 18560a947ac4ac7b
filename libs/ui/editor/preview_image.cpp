#include "ui/editor/preview_image.h"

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
                   int height, QImage::Format format) {
  if (width <= 0 || height <= 0) {
    pool->give_back(std::move(pixels));
    return gui::RenderImage::from_qimage(QImage());
  }
  auto lent = std::make_unique<Lent>(std::move(pixels), std::move(pool));
  QImage image(lent->pixels.data(), width, height, width * 4, format,
               [](void* p) { std::unique_ptr<Lent>(static_cast<Lent*>(p)); }, lent.get());
  (void)lent.release();  // the image's now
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

}  // namespace pivra::editor
