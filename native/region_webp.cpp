// Animated WebP region writer over libwebp's animation encoder. The canvas is
// sized by the first frame; the file is written whole at finish.

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/replace_file.h"
#include "native/error_buffer.h"
#include "native/region_writers.h"

namespace {

constexpr float kLossyQuality = 72.0f;
constexpr uint32_t kMinDelayMs = 20;

struct AnimEncoderDeleter {
  void operator()(WebPAnimEncoder* enc) const { WebPAnimEncoderDelete(enc); }
};

// Picture of one frame; the input is premultiplied, WebP wants straight alpha.
struct Picture {
  WebPPicture pic{};
  bool ok = false;
  Picture(const uint8_t* bgra, int width, int height) {
    if (WebPPictureInit(&pic) == 0) {
      return;
    }
    pic.use_argb = 1;
    pic.width = width;
    pic.height = height;
    if (WebPPictureAlloc(&pic) == 0) {
      return;
    }
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = bgra + static_cast<size_t>(y) * width * 4;
      uint32_t* out = pic.argb + static_cast<size_t>(y) * pic.argb_stride;
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = row + x * 4;
        uint32_t b = p[0], g = p[1], r = p[2];
        const uint32_t a = p[3];
        if (a != 0 && a != 255) {
          b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
          g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
          r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
        }
        out[x] = (a << 24) | (r << 16) | (g << 8) | b;
      }
    }
    ok = true;
  }
  ~Picture() { WebPPictureFree(&pic); }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
};

}  // namespace

struct PivraRegionWebp {
  std::string path;
  std::unique_ptr<WebPAnimEncoder, AnimEncoderDeleter> encoder;
  int width = 0;
  int height = 0;
  int timestamp_ms = 0;
  bool open = true;
};

extern "C" {

PivraRegionWebp* pivra_region_webp_open(const char* path, int32_t frame_count, char* err,
                                        int32_t err_len) {
  if (path == nullptr || *path == '\0' || frame_count <= 0) {
    pivra::native::write_error(err, err_len, "webp path or frame count is invalid");
    return nullptr;
  }
  auto handle = std::make_unique<PivraRegionWebp>();
  handle->path = path;
  return handle.release();
}

bool pivra_region_webp_append_bgra(PivraRegionWebp* handle, const uint8_t* bgra, int32_t width,
                                   int32_t height, uint32_t delay_ms, char* err, int32_t err_len) {
  using pivra::native::write_error;
  if (handle == nullptr || !handle->open || bgra == nullptr) {
    write_error(err, err_len, "webp writer is not open");
    return false;
  }
  if (width <= 0 || height <= 0 || width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION) {
    write_error(err, err_len, "could not build WebP frame");
    return false;
  }
  if (!handle->encoder) {
    WebPAnimEncoderOptions options;
    if (WebPAnimEncoderOptionsInit(&options) == 0) {
      write_error(err, err_len, "libwebp cannot write animated WebP");
      return false;
    }
    options.anim_params.loop_count = 0;  // loop forever
    handle->encoder.reset(WebPAnimEncoderNew(width, height, &options));
    if (!handle->encoder) {
      write_error(err, err_len, "libwebp cannot write animated WebP");
      return false;
    }
    handle->width = width;
    handle->height = height;
  } else if (width != handle->width || height != handle->height) {
    write_error(err, err_len,
                fmt::format("webp frame is {}x{} but the animation is {}x{}", width, height,
                            handle->width, handle->height));
    return false;
  }
  Picture picture(bgra, width, height);
  WebPConfig config;
  if (!picture.ok || WebPConfigInit(&config) == 0) {
    write_error(err, err_len, "could not build WebP frame");
    return false;
  }
  config.quality = kLossyQuality;
  if (WebPAnimEncoderAdd(handle->encoder.get(), &picture.pic, handle->timestamp_ms, &config) ==
      0) {
    write_error(err, err_len,
                fmt::format("could not add WebP frame: {}",
                            WebPAnimEncoderGetError(handle->encoder.get())));
    return false;
  }
  handle->timestamp_ms += static_cast<int>(std::max(delay_ms, kMinDelayMs));
  return true;
}

bool pivra_region_webp_finish(PivraRegionWebp* handle, char* err, int32_t err_len) {
  using pivra::native::write_error;
  if (handle == nullptr || !handle->open) {
    write_error(err, err_len, "webp writer is not open");
    return false;
  }
  handle->open = false;
  if (!handle->encoder) {
    write_error(err, err_len, "libwebp could not finish the WebP: no frame was added");
    return false;
  }
  auto encoder = std::move(handle->encoder);
  WebPData data;
  WebPDataInit(&data);
  if (WebPAnimEncoderAdd(encoder.get(), nullptr, handle->timestamp_ms, nullptr) == 0 ||
      WebPAnimEncoderAssemble(encoder.get(), &data) == 0) {
    write_error(err, err_len,
                fmt::format("libwebp could not finish the WebP: {}",
                            WebPAnimEncoderGetError(encoder.get())));
    WebPDataClear(&data);
    return false;
  }
  // Written whole and renamed into place, so a failure keeps any older file.
  auto written = pivra::base::replace_file(
      handle->path, std::string_view(reinterpret_cast<const char*>(data.bytes), data.size));
  WebPDataClear(&data);
  if (!written) {
    write_error(err, err_len, written.error().message);
    return false;
  }
  return true;
}

void pivra_region_webp_free(PivraRegionWebp* handle) { delete handle; }

}  // extern "C"
