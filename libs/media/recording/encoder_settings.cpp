#include "media/recording/encoder_settings.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace pivra::media::recording {

std::uint64_t bit_rate(int width, int height, int fps) {
  const std::uint64_t rate = fps < 1 ? 60 : static_cast<std::uint64_t>(fps);
  const std::uint64_t mbit = static_cast<std::uint64_t>(std::max(width, 0)) *
                             static_cast<std::uint64_t>(std::max(height, 0)) * rate * 8 / 100'000'000;
  return std::clamp<std::uint64_t>(mbit, 10, kMostBitRate / 1'000'000) * 1'000'000;
}

std::uint64_t recording_bit_rate(Codec codec, bool chosen_in_settings, int width, int height, int fps) {
  // 1080p60 screens (10 Mbit/s): x265 at the recording setting gives 34.1 dB
  // on the bench's scrolling pages and 40.0 dB on four real terminals, x264
  // 39.9 and 44.2 dB; at 20 Mbit/s x265 gives 41.2 and 47.7 dB, in files 1.3
  // to 1.7 times x264's. A rate of 1.8 times or less falls short on the pages.
  const std::uint64_t base = bit_rate(width, height, fps);
  return codec == Codec::hevc && chosen_in_settings ? base * 5 / 2 : base;
}

namespace {
// Whether a trial's frame took at most `share` of the frame interval (fps 0 counts as 60).
bool within_share_of_interval(const Trial& trial, int fps, double share) {
  return trial.seconds_per_frame <= share / (fps < 1 ? 60 : fps);
}
}  // namespace

bool keeps_real_time(const Trial& trial, int fps) { return within_share_of_interval(trial, fps, kRealTimeShare); }

bool hevc_has_headroom(const Trial& hevc, int fps) { return within_share_of_interval(hevc, fps, kAutomaticHevcShare); }

Codec automatic_codec(const Trial& hevc, const std::optional<Trial>& h264, int fps) {
  if (!hevc_has_headroom(hevc, fps)) return Codec::h264;
  if (!h264) return Codec::hevc;  // H.264 could not be measured: nothing to compare against
  return hevc.psnr_db >= h264->psnr_db ? Codec::hevc : Codec::h264;
}

ChosenCodec hevc_chosen_in_settings(const std::optional<Trial>& hevc, int width, int height, int fps) {
  const int rate = fps < 1 ? 60 : fps;
  if (!hevc) {
    return {Codec::h264, fmt::format("HEVC cannot be used on this system: this recording is in H.264")};
  }
  if (keeps_real_time(*hevc, rate)) return {Codec::hevc, {}};
  return {Codec::h264,
          fmt::format("HEVC cannot keep up with {}x{} at {} fps on this computer ({:.1f} ms a frame, {:.1f} ms "
                      "allowed): this recording is in H.264",
                      width, height, rate, hevc->seconds_per_frame * 1000, kRealTimeShare * 1000.0 / rate)};
}

Fit fit_into_canvas(int src_width, int src_height, int canvas_width, int canvas_height) {
  if (src_width == canvas_width && src_height == canvas_height) {
    return {0, 0, canvas_width, canvas_height};
  }
  const double scale = std::min(static_cast<double>(canvas_width) / src_width,
                                static_cast<double>(canvas_height) / src_height);
  const auto even = [](double v) { return std::max(2, static_cast<int>(std::lround(v)) & ~1); };
  Fit fit;
  fit.width = std::min(even(src_width * scale), canvas_width);
  fit.height = std::min(even(src_height * scale), canvas_height);
  fit.x = ((canvas_width - fit.width) / 2) & ~1;
  fit.y = ((canvas_height - fit.height) / 2) & ~1;
  return fit;
}

std::int64_t movie_time_ns(std::int64_t t_ns, std::int64_t first_ns, std::int64_t last_ns, bool any_before) {
  const std::int64_t t = t_ns - first_ns;
  return any_before ? std::max(t, last_ns + 1'000'000) : std::max<std::int64_t>(t, 0);
}

namespace {

// Pixels a second one core encodes of screen content at the recording presets
// (x264 superfast about 50 million, x265 ultrafast about a quarter of that).
constexpr double kH264PixelsPerCore = 50e6;
constexpr double kHevcPixelsPerCore = 12e6;
// Frame threads beyond these hold frames without adding throughput the recording can use.
constexpr int kMaxH264FrameThreads = 6;
constexpr int kMaxHevcFrameThreads = 3;
constexpr double kQueuedSeconds = 1.0 / 6;
constexpr double kQueuedBytes = 48.0 * 1024 * 1024;

}  // namespace

ThreadPlan thread_plan(Codec codec, int width, int height, int fps, int cores, Effort effort) {
  const double pixels = static_cast<double>(std::max(width, 2)) * std::max(height, 2) * (fps < 1 ? 60 : fps);
  const int usable = std::max(cores, 1);
  if (codec == Codec::h264) {
    const int wanted = static_cast<int>(std::ceil(2 * pixels / kH264PixelsPerCore));
    // Two at least: one frame thread has no slack for a stall of the machine.
    const int normal = std::clamp(wanted, std::min(2, usable), std::min(kMaxH264FrameThreads, usable));
    return {effort == Effort::pressed ? std::max(std::min(normal * 8 / 5, usable), normal) : normal, 0};
  }
  const int pool = std::clamp(static_cast<int>(std::ceil(2 * pixels / kHevcPixelsPerCore)), 1, usable);
  return {std::clamp(pool / 4, 1, kMaxHevcFrameThreads), pool};
}

int queued_pictures(int width, int height, int fps) {
  const double picture = static_cast<double>(std::max(width, 2)) * std::max(height, 2) * 1.5;
  const int by_time = static_cast<int>(std::ceil((fps < 1 ? 60 : fps) * kQueuedSeconds));
  const int by_memory = static_cast<int>(kQueuedBytes / picture);
  return std::max(std::min(by_time, by_memory), 2);
}

bool queue_takes(int queued, int capacity, std::int64_t since_last_ns, std::int64_t interval_ns) {
  if (queued >= capacity) return false;
  const int thinned = capacity * 3 / 10;
  const int place = queued - (capacity - thinned);  // among the thinned places, from 0
  if (place < 0) return true;
  const std::int64_t apart = (interval_ns << (place + 1)) - interval_ns / 2;
  return since_last_ns >= apart;
}

Effort EffortSteer::note(bool dropped, std::int64_t t_ns) {
  if (first_ns_ < 0) first_ns_ = t_ns;
  if (t_ns - first_ns_ < settle_ns_) return effort_;
  while (!drops_.empty() && drops_.front() <= t_ns - kBurstNs) drops_.pop_front();
  if (dropped) {
    drops_.push_back(t_ns);
    last_drop_ns_ = t_ns;
  }
  if (effort_ == Effort::normal && static_cast<int>(drops_.size()) >= kDropsToPress) {
    // Pressed again soon after a return: the load lasts, so the next calm
    // spell is longer; long after it, the load is a new one.
    if (relaxed_before_) {
      calm_ns_ = t_ns - relaxed_at_ns_ < 2 * calm_ns_ ? std::min(2 * calm_ns_, kLongestCalmNs) : kFirstCalmNs;
    }
    effort_ = Effort::pressed;
  } else if (effort_ == Effort::pressed && t_ns - last_drop_ns_ >= calm_ns_) {
    effort_ = Effort::normal;
    relaxed_at_ns_ = t_ns;
    relaxed_before_ = true;
    drops_.clear();
  }
  return effort_;
}

CodecParams codec_params(Codec codec, int fps, const ThreadPlan& threads, Effort effort) {
  if (codec == Codec::hevc) {
    // Ultrafast codes nothing smaller than 16x16, which smears screen text:
    // 8x8 blocks cost about a third more CPU at its mode decision (rd 2), and
    // 9-16 % more at rd 1 with the deblocking filter off, which on text
    // changes PSNR by under 0.1 dB either way. With them, 1080p60 scrolling
    // pages gain 0.5 dB and real terminals 3.8 dB at 10 Mbit/s. Slower
    // presets (superfast: +30 % CPU) and rd 3 with transform skip (+45 %)
    // gain little more; psy-rd, aq-mode and transform depth do not help here.
    return {"ultrafast", nullptr,
            fmt::format("keyint={0}:min-keyint={0}:bframes=0:rc-lookahead=0:scenecut=0:open-gop=0:"
                        "min-cu-size=8:rd=1:no-deblock=1:pools={1}:frame-threads={2}:log-level=error",
                        fps, threads.pool_threads, threads.frame_threads)};
  }
  // Frame threads rather than the sliced threads of "zerolatency": a few frames
  // of pipeline delay, no reordering, and far more throughput. Two of
  // superfast's tools are left out for screen content: weighted prediction
  // (for fades, which screens hardly show) and the 8x8 transform (4x4 keeps
  // text edges better). On six seconds of scrolling terminals at 1080p60 and
  // 10 Mbit/s the encoder took 4-5 % less CPU for 0.5 dB more PSNR (SSIM
  // 0.9965 against 0.9957) and a 0.6 % larger file; ultrafast took a third
  // less but lost 2.7 dB (SSIM 0.9891).
  //
  // Pressed, it takes ultrafast's analysis (no sub-pixel motion, no intra
  // partitions, no adaptive quantisation, no deblocking: a third less CPU a
  // frame) but keeps CABAC, which ultrafast leaves out: the entropy coder is
  // named in the stream's headers, and the movie keeps the headers it began with.
  return {"superfast", nullptr,
          fmt::format("keyint={0}:min-keyint={0}:bframes=0:rc-lookahead=0:sync-lookahead=0:scenecut=0:"
                      "weightp=0:8x8dct=0:threads={1}:lookahead-threads=1:log=0{2}",
                      fps, threads.frame_threads,
                      effort == Effort::pressed ? ":subme=0:partitions=none:aq-mode=0:no-deblock=1" : "")};
}

}  // namespace pivra::media::recording
