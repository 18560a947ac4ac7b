#pragma once
// Whole-frame pixel conversions split by rows across a few threads
// (swscale's own slice threads): a 1080p BGRA to 4:2:0 conversion takes about
// 8 ms on one core, more than a frame's share of a 60 fps export.

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

struct SwsContext;

namespace pivra::media {

class RowScaler {
 public:
  // BT.709 studio-range coefficients on the YUV side, as export movies are
  // tagged; otherwise swscale's defaults.
  enum class Colours : std::uint8_t { defaults, bt709 };
  RowScaler(int threads, Colours colours) : threads_(threads), colours_(colours) {}
  ~RowScaler();
  RowScaler(const RowScaler&) = delete;
  RowScaler& operator=(const RowScaler&) = delete;

  // Same-size conversion of `source` into `target`, frames whose planes the
  // caller owns (reference-counted or not); the context is made again when
  // the size or a format changes. False when swscale refuses.
  bool convert(const AVFrame& source, AVFrame& target);

 private:
  SwsContext* context_ = nullptr;
  int width_ = 0, height_ = 0;
  AVPixelFormat from_ = AV_PIX_FMT_NONE, to_ = AV_PIX_FMT_NONE;
  int threads_;
  Colours colours_;
};

}  // namespace pivra::media
