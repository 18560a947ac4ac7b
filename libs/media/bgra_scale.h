#pragma once
// Scaling between BGRA memory the caller owns and FFmpeg's frames. The
// scaler's vector code works on rows in blocks of bytes, past a row's end:
// - it writes a BGRA row in blocks of up to 16 pixels: into a row whose
//   width is not a multiple of 16 it writes past the row's end (up to 56
//   bytes), which after the last row is past the caller's buffer (a heap
//   overrun), and on the other rows over the start of the next row or a
//   letterbox bar beside the picture. Such a picture is scaled into a
//   padded frame of FFmpeg's own and copied in row by row;
// - it reads a BGRA row up to 16 bytes past its end, which after the last
//   rows is past the caller's frame (at the end of a mapping, a fault):
//   those rows are scaled from a padded copy.

extern "C" {
struct SwsContext;
}

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/ffmpeg_handles.h"

namespace pivra::media::ffmpeg {

// Where the scaled picture goes: its first pixel, its rows `stride` bytes
// apart; `bytes` from `first` on belong to the caller.
struct BgraTarget {
  std::uint8_t* first = nullptr;
  std::size_t stride = 0;
  std::size_t bytes = 0;
  int width = 0, height = 0;
};

// Whether the scaler writes a row this wide exactly, with nothing past its end.
constexpr bool scaler_writes_row_exactly(int width) { return width % 16 == 0; }

// `source` through `scaler` (made for its size and format into
// target.width × target.height BGRA) into `to`. `padded` holds the padded
// frame between calls, made again when the size changes. False when
// FFmpeg fails.
bool scale_to_bgra(SwsContext* scaler, const AVFrame& source, const BgraTarget& to, FramePtr& padded);

// `height` BGRA rows of `width` pixels from `first`, `stride` bytes apart,
// through `scaler` (made for that size from BGRA, without slice threads)
// into the planes `to`. `tail` holds the padded copy of the last rows
// between calls.
void scale_from_bgra(SwsContext* scaler, const std::uint8_t* first, int width, int height, int stride,
                     std::uint8_t* const to[4], const int to_strides[4], std::vector<std::uint8_t>& tail);

}  // namespace pivra::media::ffmpeg
