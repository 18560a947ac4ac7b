#include "capture/camera/frame_decode.h"

#include <turbojpeg.h>

#include <algorithm>
#include <memory>

namespace pivra::capture::camera {
namespace {

struct TjDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

inline std::uint8_t clamp_byte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// BT.601 limited range, 8 fractional bits.
inline void put_yuv(std::uint8_t* out, int y, int u, int v) {
  const int c = 298 * (y - 16) + 128;
  const int d = u - 128, e = v - 128;
  out[0] = clamp_byte((c + 516 * d) >> 8);
  out[1] = clamp_byte((c - 100 * d - 208 * e) >> 8);
  out[2] = clamp_byte((c + 409 * e) >> 8);
  out[3] = 255;
}

std::optional<std::vector<std::uint8_t>> decode_jpeg(const RawFrame& frame) {
  thread_local TjHandle handle(tjInitDecompress());
  if (!handle || frame.bytes.empty()) return std::nullopt;
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  auto* data = const_cast<unsigned char*>(frame.bytes.data());
  const auto size = static_cast<unsigned long>(frame.bytes.size());
  if (tjDecompressHeader3(handle.get(), data, size, &width, &height, &subsampling, &colorspace) != 0 ||
      width <= 0 || height <= 0) {
    handle.reset(tjInitDecompress());  // a failed header leaves the decompressor unusable
    return std::nullopt;
  }
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * height * 4);
  if (tjDecompress2(handle.get(), data, size, bgra.data(), width, width * 4, height, TJPF_BGRA, 0) != 0) {
    handle.reset(tjInitDecompress());
    return std::nullopt;
  }
  if (static_cast<std::uint32_t>(width) != frame.size.width || static_cast<std::uint32_t>(height) != frame.size.height) {
    return std::nullopt;  // a frame of another size than the stream's would mislabel the picture
  }
  return bgra;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_to_bgra(const RawFrame& frame) {
  const std::size_t w = frame.size.width, h = frame.size.height;
  if (w == 0 || h == 0) return std::nullopt;
  if (frame.format == PixelFormat::mjpeg) return decode_jpeg(frame);

  // Bytes of one row as packed: YUYV and NV12 rows cover an even number of pixels.
  const std::size_t even_w = (w + 1) & ~std::size_t{1};
  const std::size_t packed_row = frame.format == PixelFormat::yuyv   ? even_w * 2
                                 : frame.format == PixelFormat::nv12 ? even_w
                                 : frame.format == PixelFormat::grey ? w
                                                                     : w * 3;
  const std::size_t stride = frame.stride ? frame.stride : packed_row;
  const std::size_t rows = frame.format == PixelFormat::nv12 ? h + (h + 1) / 2 : h;
  if (stride < packed_row || frame.bytes.size() < stride * (rows - 1) + packed_row) return std::nullopt;

  std::vector<std::uint8_t> bgra(w * h * 4, 0xFF);
  const std::uint8_t* src = frame.bytes.data();
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* row = src + y * stride;
    std::uint8_t* out = bgra.data() + y * w * 4;
    switch (frame.format) {
      case PixelFormat::yuyv:
        for (std::size_t x = 0; x < w; x += 2) {
          const std::uint8_t* p = row + x * 2;
          put_yuv(out + x * 4, p[0], p[1], p[3]);
          if (x + 1 < w) put_yuv(out + (x + 1) * 4, p[2], p[1], p[3]);
        }
        break;
      case PixelFormat::nv12: {
        const std::uint8_t* uv = src + h * stride + (y / 2) * stride;
        for (std::size_t x = 0; x < w; ++x) put_yuv(out + x * 4, row[x], uv[(x & ~std::size_t{1})], uv[(x | 1)]);
        break;
      }
      case PixelFormat::grey:
        for (std::size_t x = 0; x < w; ++x) out[x * 4] = out[x * 4 + 1] = out[x * 4 + 2] = row[x];
        break;
      case PixelFormat::rgb24:
        for (std::size_t x = 0; x < w; ++x) {
          out[x * 4] = row[x * 3 + 2];
          out[x * 4 + 1] = row[x * 3 + 1];
          out[x * 4 + 2] = row[x * 3];
        }
        break;
      case PixelFormat::bgr24:
        for (std::size_t x = 0; x < w; ++x) {
          out[x * 4] = row[x * 3];
          out[x * 4 + 1] = row[x * 3 + 1];
          out[x * 4 + 2] = row[x * 3 + 2];
        }
        break;
      case PixelFormat::mjpeg:
        break;
    }
  }
  return bgra;
}

std::vector<std::uint8_t> encode_jpeg(const std::vector<std::uint8_t>& bgra, FrameSize size, int quality) {
  TjHandle handle(tjInitCompress());
  unsigned char* jpeg = nullptr;
  unsigned long jpeg_size = 0;
  if (!handle || tjCompress2(handle.get(), bgra.data(), static_cast<int>(size.width), static_cast<int>(size.width * 4),
                             static_cast<int>(size.height), TJPF_BGRA, &jpeg, &jpeg_size, TJSAMP_422, quality, 0) != 0) {
    tjFree(jpeg);
    return {};
  }
  std::vector<std::uint8_t> out(jpeg, jpeg + jpeg_size);
  tjFree(jpeg);
  return out;
}

}  // namespace pivra::capture::camera
