// PNG files from composed (premultiplied BGRA) pixels through libpng; the file
// is replaced atomically, so a failed write leaves any old picture in place.

#include <png.h>

#include <string>
#include <vector>

#include "base/replace_file.h"
#include "media/error_buffer.h"
#include "media/export/export_engine.h"
#include "media/export/pixels.h"

namespace {

void append_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

// RGBA rows of straight colour, encoded into `out`; false when libpng failed.
bool encode_png(std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height,
                std::string& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, append_bytes, nullptr);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_set_compression_level(png, 6);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < height; ++y) {
    png_write_row(png, rgba.data() + std::size_t{y} * width * 4);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

extern "C" int32_t pivra_png_write(const char* path, const uint8_t* bgra, int32_t width,
                                   int32_t height, char* err, int32_t err_len) {
  if (path == nullptr || *path == '\0' || bgra == nullptr || width <= 0 || height <= 0) {
    pivra::media::write_error(err, err_len, "invalid png parameters");
    return 1;
  }
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<std::uint8_t> rgba(bgra, bgra + pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) std::swap(rgba[i * 4], rgba[i * 4 + 2]);
  pivra::media::unpremultiply(rgba.data(), pixels);
  std::string encoded;
  if (!encode_png(rgba, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), encoded)) {
    pivra::media::write_error(err, err_len, "could not encode PNG");
    return 2;
  }
  auto written = pivra::base::replace_file(path, encoded);
  if (!written) {
    pivra::media::write_error(err, err_len, "could not write PNG: " + written.error().message());
    return 3;
  }
  return 0;
}
