#pragma once
// The rules of the recording encoder that do not need FFmpeg: bit rate, the fit
// of a resized frame into the canvas, movie times and the codec parameters.

#include <cstdint>
#include <deque>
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

// Whether a trial's encode keeps real time at the rate: a frame within
// kRealTimeShare of the frame interval (fps 0 counts as 60).
bool keeps_real_time(const Trial& trial, int fps);

// The automatic choice asks more of HEVC: a frame within a sixteenth of the
// interval, so that it keeps real time on a machine that gives it far less
// than the trial had. There x264 sheds work (its pressed effort) and x265
// has nothing cheaper to go to: beside a CPU hog of 40 workers started from
// the recorder's own session (15 cores), x265's frames took 8 to 15 times
// as long as in its trial, and takes in HEVC kept a tenth of their frames
// at 1080p60 and a quarter at 720p60, where H.264 kept them all. A 1080p60
// trial of HEVC takes 11.6-14.0 ms a frame here, at the edge of real time
// (12.5 ms), and on a moving desktop HEVC was the sharper (32.3 against
// 29.9 dB), so before this rule a trial that came in under 12.5 ms chose it.
inline constexpr double kAutomaticHevcShare = 1.0 / 16;
bool hevc_has_headroom(const Trial& hevc, int fps);

// The automatic codec: HEVC only when it has the headroom above and loses no
// picture quality against H.264 at the same rate (a faster codec that blurs
// the text is no gain); H.264 otherwise. `h264` is unset when HEVC already
// lacked the headroom.
Codec automatic_codec(const Trial& hevc, const std::optional<Trial>& h264, int fps);

// HEVC chosen in the settings, from its trial at the settings it records
// with: HEVC when that keeps real time at the canvas and rate, H.264
// otherwise (a take that drops most of its frames is worse than a larger
// file), and H.264 when x265 could not be tried. The note is what the take
// says before it starts when it falls back; empty when it records HEVC.
struct ChosenCodec {
  Codec codec = Codec::h264;
  std::string note;
};
ChosenCodec hevc_chosen_in_settings(const std::optional<Trial>& hevc, int width, int height, int fps);

// Bits per second: W x H x fps x 8 / 100,000,000 whole Mbit/s, held to 10..36.
std::uint64_t bit_rate(int width, int height, int fps);
// The highest of those: what a canvas whose size is not known yet may take.
inline constexpr std::uint64_t kMostBitRate = 36'000'000;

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
//
// How hard H.264 works. `normal` is the recording's own settings. `pressed`
// is for a machine that does not give the encoder the CPU it needs (a build
// started from the same session as the take shares the session's CPU with
// the recorder's threads): x264's cheapest analysis, whose frames need no
// half-pixel planes (about 5/8 of a frame's memory), and as many more frame
// threads as that saves, so that the encoder's share of the CPU grows with
// its threads at the memory of the recording's own plan. Both give the same
// stream headers, so a movie switches between them at a key frame. HEVC has
// one effort.
enum class Effort { normal, pressed };

struct ThreadPlan {
  int frame_threads = 1;
  int pool_threads = 0;  // HEVC's worker pool; 0 for H.264
  bool operator==(const ThreadPlan&) const = default;
};
ThreadPlan thread_plan(Codec codec, int width, int height, int fps, int cores, Effort effort = Effort::normal);

// How many pictures may wait for the encoder thread: about a sixth of a second
// of frames, so that a loaded machine's stall drops none, within 48 MB of 4:2:0
// pictures (at least 2). The same at both efforts: a deeper one while
// pressed (a third of a second) took the recorder's process to 299 MiB.
int queued_pictures(int width, int height, int fps);

// Whether the encoder's queue takes a frame offered `since_last_ns` after the
// last frame it took, while it holds `queued` of its `capacity` pictures, at
// the movie's frame interval `interval_ns`. Full, it takes none. Its last
// three tenths of places take frames further and further apart (two frame
// intervals, then four, then eight, half an interval early at most, for the
// frames' jitter): an encoder stalled longer than the queue then loses frames
// here and there over the stall, where a queue that took every frame until it
// was full lost the whole end of the stall in one run, a still of the picture
// as long as that end. A stall the first seven tenths hold loses nothing;
// queues of fewer than four pictures take every frame they have room for.
bool queue_takes(int queued, int capacity, std::int64_t since_last_ns, std::int64_t interval_ns);

// Steers the effort from what happens to the frames: pressed once the encoder
// drops frames in bursts (a few within a second; a lone drop is a stall, not
// a lack of CPU), back to normal after a calm spell without a drop. Drops
// soon after the return double the next spell, so that a machine that stays
// loaded is not switched back and forth; drops long after it start afresh.
// Drops within `settle_ns` of the first frame offered do not count: a take's
// first frames cost more (the first key frame, the frame threads filling),
// and a switch there, which stalls the encoder while the old one empties and
// the new one opens (472 ms beside a CPU hog), left the take's largest gap at
// its start.
class EffortSteer {
 public:
  static constexpr int kDropsToPress = 3;
  static constexpr std::int64_t kBurstNs = 1'000'000'000;
  static constexpr std::int64_t kFirstCalmNs = 10'000'000'000;
  static constexpr std::int64_t kLongestCalmNs = 160'000'000'000;
  static constexpr std::int64_t kTakeSettleNs = 1'000'000'000;  // a take's

  explicit EffortSteer(std::int64_t settle_ns = 0) : settle_ns_(settle_ns) {}

  // One frame offered at `t_ns` (monotonic), dropped or taken; the effort wanted now.
  Effort note(bool dropped, std::int64_t t_ns);
  Effort effort() const { return effort_; }
  std::int64_t calm_ns() const { return calm_ns_; }

 private:
  std::int64_t settle_ns_ = 0;
  std::int64_t first_ns_ = -1;  // the first frame offered
  Effort effort_ = Effort::normal;
  std::deque<std::int64_t> drops_;  // within the last burst span
  std::int64_t last_drop_ns_ = 0;
  std::int64_t relaxed_at_ns_ = 0;
  bool relaxed_before_ = false;
  std::int64_t calm_ns_ = kFirstCalmNs;
};

struct CodecParams {
  const char* preset;
  const char* tune;  // may be null
  std::string params;
};
// Real-time settings: no reordering, a key frame every fps frames, the threads
// of the plan, quiet logs; H.264's analysis at the effort.
CodecParams codec_params(Codec codec, int fps, const ThreadPlan& threads, Effort effort = Effort::normal);

}  // namespace pivra::media::recording
