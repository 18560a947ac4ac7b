#include "media/still_image.h"

#include <png.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#include <csetjmp>
#include <limits>
#include <memory>

namespace pivra::media::still {

namespace {

constexpr std::uint32_t kMaxSide = 65535;

bool short_buffer(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                  std::size_t channels) {
  return bytes.size() < std::size_t(width) * height * channels;
}

struct PngSink {
  std::vector<std::uint8_t> bytes;
  std::string error;
};

void png_write_to_memory(png_structp png, png_bytep data, png_size_t size) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->bytes.insert(sink->bytes.end(), data, data + size);
}
void png_flush_nothing(png_structp) {}
void png_error_to_text(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  sink->error = message ? message : "png error";
  png_longjmp(png, 1);
}
void png_warning_ignored(png_structp, png_const_charp) {}

struct PngWrite {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWrite() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// libpng reports through longjmp: nothing with a destructor may live in the
// frame that calls setjmp, so the rows are passed in from outside.
bool write_png(PngWrite& w, PngSink& sink, const png_bytep* rows, std::uint32_t width,
               std::uint32_t height, int level) {
  if (setjmp(png_jmpbuf(w.png))) return false;
  png_set_write_fn(w.png, &sink, png_write_to_memory, png_flush_nothing);
  png_set_IHDR(w.png, w.info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(w.png, level);
  // One cheap filter: the adaptive choice of all five costs far more than it saves here.
  png_set_filter(w.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(w.png, w.info);
  png_set_bgr(w.png);
  png_write_image(w.png, const_cast<png_bytepp>(rows));
  png_write_end(w.png, nullptr);
  return true;
}

}  // namespace

Encoded encode_png_bgra(std::span<const std::uint8_t> bgra, std::uint32_t width,
                        std::uint32_t height, int level) {
  if (width == 0 || height == 0) return std::unexpected(std::string("png: empty image"));
  if (short_buffer(bgra, width, height, 4))
    return std::unexpected(std::string("png: pixel buffer too short"));
  PngSink sink;
  sink.bytes.reserve(std::size_t(width) * height);
  PngWrite w;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, png_error_to_text,
                                  png_warning_ignored);
  if (!w.png) return std::unexpected(std::string("png: out of memory"));
  w.info = png_create_info_struct(w.png);
  if (!w.info) return std::unexpected(std::string("png: out of memory"));
  std::vector<png_bytep> rows(height);
  for (std::uint32_t y = 0; y < height; ++y)
    rows[y] = const_cast<png_bytep>(bgra.data() + std::size_t(y) * width * 4);
  if (!write_png(w, sink, rows.data(), width, height, level < 0 ? 0 : level > 9 ? 9 : level))
    return std::unexpected("png: " + sink.error);
  return std::move(sink.bytes);
}

Encoded encode_jpeg_rgb(std::span<const std::uint8_t> rgb, std::uint32_t width,
                        std::uint32_t height, int quality) {
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
    return std::unexpected(std::string("jpeg: image size must be 1 to 65535 pixels a side"));
  if (short_buffer(rgb, width, height, 3))
    return std::unexpected(std::string("jpeg: pixel buffer too short"));
  std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitCompress(), tjDestroy);
  if (!tj) return std::unexpected(std::string("jpeg: ") + tjGetErrorStr2(nullptr));
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj.get(), rgb.data(), int(width), 0, int(height), TJPF_RGB, &out,
                             &size, TJSAMP_444, quality < 1 ? 1 : quality > 100 ? 100 : quality,
                             TJFLAG_ACCURATEDCT);
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(out, tjFree);
  if (rc != 0) return std::unexpected(std::string("jpeg: ") + tjGetErrorStr2(tj.get()));
  return std::vector<std::uint8_t>(out, out + size);
}

Encoded encode_webp_lossless_bgra(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                  std::uint32_t height) {
  if (width == 0 || height == 0 || width > 16383 || height > 16383)
    return std::unexpected(std::string("webp: image size must be 1 to 16383 pixels a side"));
  if (short_buffer(bgra, width, height, 4)) return std::unexpected(std::string("webp"));
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeLosslessBGRA(bgra.data(), int(width), int(height),
                                                  int(width * 4), &out);
  std::unique_ptr<std::uint8_t, void (*)(void*)> owned(out, WebPFree);
  if (size == 0) return std::unexpected(std::string("webp: the encoder failed"));
  return std::vector<std::uint8_t>(out, out + size);
}

}  // namespace pivra::media::still
