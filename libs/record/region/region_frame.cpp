#include "record/region/region_frame.h"

#include <turbojpeg.h>

#include <memory>

namespace pivra::region_record {
namespace {

struct TjDeleter {
  void operator()(void* h) const { tjDestroy(h); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

std::string tj_error(void* handle) { return tjGetErrorStr2(handle); }

}  // namespace

std::expected<RegionFrame, std::string> RegionFrame::from_bgra(std::uint64_t time_ms,
                                                               std::span<const std::uint8_t> bgra,
                                                               std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || bgra.size() != std::size_t{width} * height * 4) {
    return std::unexpected(std::string("frame buffer does not match its size"));
  }
  TjHandle tj(tjInitCompress());
  if (!tj) return std::unexpected(std::string(tjGetErrorStr2(nullptr)));
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  // tjCompress2 only reads the source.
  int rc = tjCompress2(tj.get(), const_cast<unsigned char*>(bgra.data()), static_cast<int>(width), 0,
                       static_cast<int>(height), TJPF_BGRX, &out, &out_size, TJSAMP_444, 80, 0);
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(out, tjFree);
  if (rc != 0) return std::unexpected(tj_error(tj.get()));
  RegionFrame frame;
  frame.jpeg.assign(out, out + out_size);
  frame.time_ms = time_ms;
  frame.width = width;
  frame.height = height;
  return frame;
}

std::expected<std::vector<std::uint8_t>, std::string> RegionFrame::decode_bgra() const {
  TjHandle tj(tjInitDecompress());
  if (!tj) return std::unexpected(std::string(tjGetErrorStr2(nullptr)));
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.get(), jpeg.data(), jpeg.size(), &w, &h, &subsamp, &colorspace) != 0) {
    return std::unexpected(tj_error(tj.get()));
  }
  std::vector<std::uint8_t> pixels(std::size_t(w) * std::size_t(h) * 4);
  if (tjDecompress2(tj.get(), jpeg.data(), jpeg.size(), pixels.data(), w, 0, h, TJPF_RGBA, 0) != 0) {
    return std::unexpected(tj_error(tj.get()));
  }
  swap_red_blue(pixels);
  return pixels;
}

void swap_red_blue(std::span<std::uint8_t> pixels) {
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
}

}  // namespace pivra::region_record
