#pragma once
// The rules of the recording encoder that do not need FFmpeg: bit rate, the fit
// of a resized frame into the canvas, movie times and the codec parameters.

#include <cstdint>
#include <optional>
#include <string>

namespace pivra::media::recording {

enum class Codec { hevc, h264 };

// A codec must encode a frame in this share of the frame interval to count as real time.
inline constexpr double kRealTimeShare = 0.75;

// What a trial encode of a few moving screen-like pictures at the recording's
// rate found for one codec.
struct Trial {
  double seconds_per_frame = 0;
  double psnr_db = 0;  // luma PSNR of the decoded trial pictures; 0 when unmeasured
};

// The automatic codec: HEVC only when it keeps real time and loses no picture
// quality against H.264 at the same rate (a faster codec that blurs the text is
// no gain); H.264 otherwise. `h264` is unset when HEVC already failed real time.
Codec automatic_codec(const Trial& hevc, const std::optional<Trial>& h264, int fps);

// Bits per second: W x H x fps x 8 / 100,000,000 whole Mbit/s, held to 10..36.
std::uint64_t bit_rate(int width, int height, int fps);

// The average rate a codec records at. HEVC chosen in the settings gets 2.5
// times the bit rate above: x265 at a setting that keeps real time needs about
// that to keep screen text as sharp as x264 at the base rate. The automatic choice
// takes HEVC only when its trial at the base rate was as sharp as H.264's, so
// an automatic HEVC keeps the base rate (and the trial runs at it).
std::uint64_t recording_bit_rate(Codec codec, bool chosen_in_settings, int width, int height, int fps);

struct Fit {
  int x = 0, y = 0, width = 0, height = 0;  // even, inside the canvas
};
// A source uniformly scaled into the canvas and centred.
Fit fit_into_canvas(int src_width, int src_height, int canvas_width, int canvas_height);

// The movie time of a frame: relative to the first frame, never running back,
// at least 1 ms after the previous appended frame.
std::int64_t movie_time_ns(std::int64_t t_ns, std::int64_t first_ns, std::int64_t last_ns, bool any_before);

// The encoder's threads for screen content at a canvas and rate: frame
// threads for about twice the throughput real time needs at the preset (more
// only hold more frames in memory), and for HEVC the worker pool beside them;
// never more than the cores this process may use.
struct ThreadPlan {
  int frame_threads = 1;
  int pool_threads = 0;  // HEVC's worker pool; 0 for H.264
  bool operator==(const ThreadPlan&) const = default;
};
ThreadPlan thread_plan(Codec codec, int width, int height, int fps, int cores);

// How many pictures may wait for the encoder thread: about a sixth of a second
// of frames, so that a loaded machine's stall drops none, within 48 MB of 4:2:0
// pictures (at least 2).
int queued_pictures(int width, int height, int fps);

struct CodecParams {
  const char* preset;
  const char* tune;  // may be null
  std::string params;
};
// Real-time settings: no reordering, a key frame every fps frames, the threads
// of the plan, quiet logs.
CodecParams codec_params(Codec codec, int fps, const ThreadPlan& threads);

}  // namespace pivra::media::recording
