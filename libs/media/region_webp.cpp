// Animated WebP region writer over libwebp: every frame is encoded whole as it
// comes and the animation is assembled with the muxer at finish, so each
// appended frame stays one frame with its own delay (the animation encoder
// would fold repeated frames into one). The first frame sizes the canvas.

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/replace_file.h"
#include "media/error_buffer.h"
#include "media/region_writers.h"

namespace {

constexpr float kLossyQuality = 72.0f;
constexpr uint32_t kMinDelayMs = 20;

struct MuxDeleter {
  void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

struct EncodedFrame {
  std::vector<uint8_t> bitstream;
  int duration_ms = 0;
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
  std::vector<EncodedFrame> frames;
  int width = 0;
  int height = 0;
  bool open = true;
};

extern "C" {

PivraRegionWebp* pivra_region_webp_open(const char* path, int32_t frame_count, char* err,
                                        int32_t err_len) {
  if (path == nullptr || *path == '\0' || frame_count <= 0) {
    pivra::media::write_error(err, err_len, "webp path or frame count is invalid");
    return nullptr;
  }
  auto handle = std::make_unique<PivraRegionWebp>();
  handle->path = path;
  return handle.release();
}

bool pivra_region_webp_append_bgra(PivraRegionWebp* handle, const uint8_t* bgra, int32_t width,
                                   int32_t height, uint32_t delay_ms, char* err, int32_t err_len) {
  using pivra::media::write_error;
  if (handle == nullptr || !handle->open || bgra == nullptr) {
    write_error(err, err_len, "webp writer is not open");
    return false;
  }
  if (width <= 0 || height <= 0 || width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION) {
    write_error(err, err_len, "could not build WebP frame");
    return false;
  }
  if (handle->frames.empty()) {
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
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.pic.writer = WebPMemoryWrite;
  picture.pic.custom_ptr = &writer;
  const bool encoded = WebPEncode(&config, &picture.pic) != 0;
  EncodedFrame frame;
  frame.bitstream.assign(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  if (!encoded) {
    write_error(err, err_len,
                fmt::format("could not encode WebP frame (libwebp error {})",
                            static_cast<int>(picture.pic.error_code)));
    return false;
  }
  // The container holds 24-bit durations.
  frame.duration_ms = static_cast<int>(std::min<uint32_t>(std::max(delay_ms, kMinDelayMs), 0xffffff));
  handle->frames.push_back(std::move(frame));
  return true;
}

bool pivra_region_webp_finish(PivraRegionWebp* handle, char* err, int32_t err_len) {
  using pivra::media::write_error;
  if (handle == nullptr || !handle->open) {
    write_error(err, err_len, "webp writer is not open");
    return false;
  }
  handle->open = false;
  if (handle->frames.empty()) {
    write_error(err, err_len, "libwebp could not finish the WebP: no frame was added");
    return false;
  }
  std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxNew());
  WebPMuxAnimParams params{};
  params.bgcolor = 0;
  params.loop_count = 0;  // loop forever
  bool ok = mux != nullptr;
  for (const auto& frame : handle->frames) {
    if (!ok) {
      break;
    }
    WebPMuxFrameInfo info{};
    info.bitstream.bytes = frame.bitstream.data();
    info.bitstream.size = frame.bitstream.size();
    info.id = WEBP_CHUNK_ANMF;
    info.duration = frame.duration_ms;
    info.dispose_method = WEBP_MUX_DISPOSE_NONE;
    info.blend_method = WEBP_MUX_NO_BLEND;
    ok = WebPMuxPushFrame(mux.get(), &info, 0) == WEBP_MUX_OK;
  }
  WebPData data;
  WebPDataInit(&data);
  ok = ok && WebPMuxSetCanvasSize(mux.get(), handle->width, handle->height) == WEBP_MUX_OK &&
       WebPMuxSetAnimationParams(mux.get(), &params) == WEBP_MUX_OK &&
       WebPMuxAssemble(mux.get(), &data) == WEBP_MUX_OK;
  if (!ok) {
    write_error(err, err_len, "libwebp could not finish the WebP");
    WebPDataClear(&data);
    return false;
  }
  // Written whole and renamed into place, so a failure keeps any older file.
  auto written = pivra::base::replace_file(
      handle->path, std::string_view(reinterpret_cast<const char*>(data.bytes), data.size));
  WebPDataClear(&data);
  if (!written) {
    write_error(err, err_len, written.error().message());
    return false;
  }
  return true;
}

void pivra_region_webp_free(PivraRegionWebp* handle) { delete handle; }

}  // extern "C"
