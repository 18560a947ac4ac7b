#include "media/bgra_scale.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace pivra::media::ffmpeg {

bool scale_to_bgra(SwsContext* scaler, const AVFrame& source, const BgraTarget& to, FramePtr& padded) {
  if (scaler == nullptr || to.first == nullptr || to.width <= 0 || to.height <= 0 ||
      to.stride < static_cast<std::size_t>(to.width) * 4 ||
      to.bytes < (static_cast<std::size_t>(to.height) - 1) * to.stride + static_cast<std::size_t>(to.width) * 4) {
    return false;
  }
  if (scaler_writes_row_exactly(to.width)) {
    // Straight into the caller's bytes: a frame over them, with a buffer
    // reference that does not own them.
    FramePtr out(av_frame_alloc());
    if (!out) return false;
    out->format = AV_PIX_FMT_BGRA;
    out->width = to.width;
    out->height = to.height;
    out->data[0] = to.first;
    out->linesize[0] = static_cast<int>(to.stride);
    out->buf[0] = av_buffer_create(to.first, to.bytes, [](void*, std::uint8_t*) {}, nullptr, 0);
    if (out->buf[0] == nullptr) return false;
    return sws_scale_frame(scaler, out.get(), &source) >= 0;
  }
  if (!padded || padded->width != to.width || padded->height != to.height) {
    padded.reset(av_frame_alloc());
    if (!padded) return false;
    padded->format = AV_PIX_FMT_BGRA;
    padded->width = to.width;
    padded->height = to.height;
    // Rows aligned for the vector code, and the buffer padded past the last.
    if (av_frame_get_buffer(padded.get(), 0) < 0) {
      padded.reset();
      return false;
    }
  }
  if (sws_scale_frame(scaler, padded.get(), &source) < 0) return false;
  av_image_copy_plane(to.first, static_cast<int>(to.stride), padded->data[0], padded->linesize[0], to.width * 4,
                      to.height);
  return true;
}

}  // namespace pivra::media::ffmpeg
