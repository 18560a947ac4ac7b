#include "media/export/row_scaler.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "media/ffmpeg_handles.h"

namespace pivra::media {
namespace {

void keep_buffer(void*, std::uint8_t*) {}

// The frame as it is, with a reference-counted buffer over planes the caller
// owns when it has none (the slice threads take references).
ffmpeg::FramePtr borrowed(const AVFrame& frame) {
  ffmpeg::FramePtr copy(av_frame_alloc());
  if (!copy) return copy;
  if (frame.buf[0] != nullptr) {
    if (av_frame_ref(copy.get(), &frame) < 0) copy.reset();
    return copy;
  }
  copy->format = frame.format;
  copy->width = frame.width;
  copy->height = frame.height;
  for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
    copy->data[i] = frame.data[i];
    copy->linesize[i] = frame.linesize[i];
  }
  copy->buf[0] = av_buffer_create(frame.data[0], 1, keep_buffer, nullptr, 0);
  if (copy->buf[0] == nullptr) copy.reset();
  return copy;
}

}  // namespace

RowScaler::~RowScaler() { sws_freeContext(context_); }

bool RowScaler::convert(const AVFrame& source, AVFrame& target) {
  const auto from = static_cast<AVPixelFormat>(source.format);
  const auto to = static_cast<AVPixelFormat>(target.format);
  if (source.width != target.width || source.height != target.height) return false;
  if (context_ == nullptr || width_ != source.width || height_ != source.height || from_ != from || to_ != to) {
    sws_freeContext(context_);
    context_ = sws_alloc_context();
    if (context_ == nullptr) return false;
    av_opt_set_int(context_, "srcw", source.width, 0);
    av_opt_set_int(context_, "srch", source.height, 0);
    av_opt_set_int(context_, "src_format", from, 0);
    av_opt_set_int(context_, "dstw", source.width, 0);
    av_opt_set_int(context_, "dsth", source.height, 0);
    av_opt_set_int(context_, "dst_format", to, 0);
    av_opt_set_int(context_, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(context_, "threads", threads_, 0);
    if (sws_init_context(context_, nullptr, nullptr) < 0) {
      sws_freeContext(context_);
      context_ = nullptr;
      return false;
    }
    if (colours_ == Colours::bt709) {
      const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
      sws_setColorspaceDetails(context_, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
    }
    width_ = source.width;
    height_ = source.height;
    from_ = from;
    to_ = to;
  }
  ffmpeg::FramePtr in = borrowed(source), out = borrowed(target);
  if (!in || !out) return false;
  return sws_scale_frame(context_, out.get(), in.get()) >= 0;
}

}  // namespace pivra::media
