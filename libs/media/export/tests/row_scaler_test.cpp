// Conversions to the encoder's pixels split across threads give the bytes
// of one thread's. (The other way, swscale's threads garble the rows where
// the slices meet at some widths, so the track readers convert on one.)

#include "media/export/row_scaler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/ffmpeg_handles.h"

namespace {

using pivra::media::RowScaler;
namespace ffmpeg = pivra::media::ffmpeg;

ffmpeg::FramePtr frame(int width, int height, AVPixelFormat format) {
  ffmpeg::FramePtr f(av_frame_alloc());
  f->format = format;
  f->width = width;
  f->height = height;
  EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
  return f;
}

std::vector<std::uint8_t> bytes(const AVFrame& f) {
  std::vector<std::uint8_t> out;
  for (int plane = 0; plane < AV_NUM_DATA_POINTERS && f.data[plane] != nullptr; ++plane) {
    const int rows = plane == 0 || f.format == AV_PIX_FMT_BGRA ? f.height : (f.height + 1) / 2;
    const int width = f.format == AV_PIX_FMT_BGRA ? f.width * 4 : plane == 0 ? f.width : (f.width + 1) / 2;
    for (int y = 0; y < rows; ++y) out.insert(out.end(), f.data[plane] + y * f.linesize[plane], f.data[plane] + y * f.linesize[plane] + width);
  }
  return out;
}

TEST(RowScaler, ThreadsGiveTheBytesOfOneThread) {
  for (const auto colours : {RowScaler::Colours::bt709, RowScaler::Colours::defaults}) {
    for (const auto [width, height] : {std::pair{1920, 1080}, std::pair{322, 186}, std::pair{1366, 768},
                                       std::pair{642, 362}, std::pair{1278, 718}, std::pair{2, 2}}) {
      SCOPED_TRACE(width);
      auto bgra = frame(width, height, AV_PIX_FMT_BGRA);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width * 4; ++x) bgra->data[0][y * bgra->linesize[0] + x] = static_cast<std::uint8_t>(x * 7 + y * 13 + (x ^ y));
      }
      RowScaler one(1, colours), four(4, colours);
      auto yuv_one = frame(width, height, AV_PIX_FMT_YUV420P), yuv_four = frame(width, height, AV_PIX_FMT_YUV420P);
      ASSERT_TRUE(one.convert(*bgra, *yuv_one));
      ASSERT_TRUE(four.convert(*bgra, *yuv_four));
      EXPECT_EQ(bytes(*yuv_one), bytes(*yuv_four));
    }
  }
}

TEST(RowScaler, RefusesFramesOfDifferentSizes) {
  RowScaler scaler(2, RowScaler::Colours::defaults);
  auto a = frame(64, 32, AV_PIX_FMT_BGRA), b = frame(32, 32, AV_PIX_FMT_YUV420P);
  EXPECT_FALSE(scaler.convert(*a, *b));
}

}  // namespace
