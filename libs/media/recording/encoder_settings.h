#pragma once
// The rules of the recording encoder that do not need FFmpeg: bit rate, the fit
// of a resized frame into the canvas, movie times and the codec parameters.

#include <cstdint>
#include <string>

namespace pivra::media::recording {

enum class Codec { hevc, h264 };

// A codec must encode a frame in this share of the frame interval to count as real time.
inline constexpr double kRealTimeShare = 0.75;

// Bits per second: W x H x fps x 8 / 100,000,000 whole Mbit/s, held to 10..36.
std::uint64_t bit_rate(int width, int height, int fps);

struct Fit {
  int x = 0, y = 0, width = 0, height = 0;  // even, inside the canvas
};
// A source uniformly scaled into the canvas and centred.
Fit fit_into_canvas(int src_width, int src_height, int canvas_width, int canvas_height);

// The movie time of a frame: relative to the first frame, never running back,
// at least 1 ms after the previous appended frame.
std::int64_t movie_time_ns(std::int64_t t_ns, std::int64_t first_ns, std::int64_t last_ns, bool any_before);

struct CodecParams {
  const char* preset;
  const char* tune;  // may be null
  std::string params;
};
// Real-time settings: no reordering, a key frame every fps frames, quiet logs.
CodecParams codec_params(Codec codec, int fps);

}  // namespace pivra::media::recording
