#include "media/bgra_scale.h"

#include <algorithm>
#include <cstring>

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

void scale_from_bgra(SwsContext* scaler, const std::uint8_t* first, int width, int height, int stride,
                     std::uint8_t* const to[4], const int to_strides[4], std::vector<std::uint8_t>& tail) {
  // What the scaler reads past a row's end, and more.
  constexpr int kReadPast = 64;
  if (scaler == nullptr || first == nullptr || width <= 0 || height <= 0 || stride < width * 4) return;
  // The rows within kReadPast of the frame's end: the last, and with rows
  // narrower than that, the ones before it.
  const int tail_rows = std::min(height, 1 + (kReadPast + stride - 1) / stride);
  const int head_rows = height - tail_rows;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  tail.resize(static_cast<std::size_t>(tail_rows) * row_bytes + kReadPast);
  for (int y = 0; y < tail_rows; ++y) {
    std::memcpy(tail.data() + static_cast<std::size_t>(y) * row_bytes,
                first + static_cast<std::size_t>(head_rows + y) * static_cast<std::size_t>(stride), row_bytes);
  }
  // The slices come in order, top to bottom, as the scaler takes them.
  if (head_rows > 0) {
    const std::uint8_t* head[4] = {first, nullptr, nullptr, nullptr};
    const int head_strides[4] = {stride, 0, 0, 0};
    sws_scale(scaler, head, head_strides, 0, head_rows, to, to_strides);
  }
  const std::uint8_t* rest[4] = {tail.data(), nullptr, nullptr, nullptr};
  const int rest_strides[4] = {static_cast<int>(row_bytes), 0, 0, 0};
  sws_scale(scaler, rest, rest_strides, head_rows, tail_rows, to, to_strides);
}

}  // namespace pivra::media::ffmpeg
