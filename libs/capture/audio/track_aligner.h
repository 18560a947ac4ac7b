#pragma once
// Keeps one recorded audio track on the session clock.
//
// The stream's own sample count is the track's clock: a block lands in the
// file right after the one before it, whenever it arrived, so a late callback
// followed by a burst moves nothing. Each block also tells, by when it
// arrived, the latest time the stream's first sample can have been captured;
// arrivals are only ever late, so the smallest of these over a window is the
// estimate. Blocks wait a short hold before they are written, so that the
// blocks after them show whether a lag was real:
// - a long lag that every block of the next hold shares is a stretch the
//   sound server delivered nothing for (a stalled or suspended stream, or a
//   stream whose server had rendered ahead when it connected): silence fills
//   it, in its place, and is counted; a short one is taken out like a drift;
// - a slow drift between the device's clock and the session clock, estimated
//   over seconds, is taken out by resampling a little (libswresample's
//   compensation, through drift_resampler.h), never by cutting sound or
//   inserting silence.
// The file starts where the stream started (silence up to its first sample
// when the server delivered nothing at first) and runs to the stop.
//
// Not thread-safe: the capturer calls it from one thread at a time.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/audio/drift_resampler.h"

namespace pivra::capture::audio {

struct AlignerTuning {
  // How long a block waits for the blocks after it before it is written.
  std::uint64_t hold_ns = 500'000'000;
  // The drift is the smallest deviation over this much of the stream around a
  // block: long enough that some block in it came on time however loaded the
  // machine, short against how slowly a device's clock drifts.
  std::uint64_t drift_window_ns = 10'000'000'000;
  // A stream whose first sample came this much after its start started with
  // nothing delivered (a server that had rendered ahead): silence fills it.
  std::uint64_t late_start_ns = 40'000'000;
  // Later, a lag shared by every block of a hold beyond this is a stall,
  // filled with silence. A smaller one is as likely the server's latency
  // moving (a monitor renders further ahead or less far as its sink's
  // streams come and go) as sound lost, and a lag that comes back a few
  // seconds later is the same step undone: it is resampled away like a drift,
  // so that neither puts a hole in the track.
  std::uint64_t stall_ns = 250'000'000;
  // At the finish, a file that ends earlier than this before the stop is filled up to it.
  std::uint64_t end_gap_ns = 100'000'000;
  // Drift compensation starts beyond `drift_on_ns`, stops under `drift_off_ns`,
  // takes the deviation out over `drift_seconds` and changes the rate by at most `max_compensation`
  // (at most 0.1), set anew once per second of audio.
  std::uint64_t drift_on_ns = 5'000'000;
  std::uint64_t drift_off_ns = 1'000'000;
  double drift_seconds = 2.0;
  double max_compensation = 0.005;
  // Where the resampler comes from once a drift needs it.
  DriftResamplerFactory make_resampler = &module_drift_resampler;
};

struct AlignerStats {
  std::uint64_t frames_written = 0;
  // Silence where the server delivered nothing, and in how many runs.
  std::uint64_t inserted_frames = 0;
  std::uint64_t silence_runs = 0;
  // Frames the drift compensation added (positive) or took out (negative).
  std::int64_t resampled_frames = 0;
};

class TrackAligner {
 public:
  // Writes interleaved samples to the track's file; false when the file refused them.
  using Write = std::function<bool(std::vector<std::int16_t>)>;
  // After each write: the session time of its first frame and its frames.
  using Written = std::function<void(std::uint64_t t_ns, std::uint64_t frames)>;

  // `name` goes into the log lines ("microphone", "system audio").
  TrackAligner(std::string name, std::uint32_t rate, std::uint16_t channels, Write write, Written written = {},
               AlignerTuning tuning = {});
  ~TrackAligner();
  TrackAligner(const TrackAligner&) = delete;
  TrackAligner& operator=(const TrackAligner&) = delete;

  // The stream started capturing at this session time: its file starts there at the latest.
  void begin(std::uint64_t start_ns);
  // A block of interleaved samples as it arrived; `captured_ns` is the latest
  // session time its first sample can have been captured (its arrival minus
  // its length, or a stamp of the source's own). False once a write failed.
  bool push(std::vector<std::int16_t> samples, std::uint64_t captured_ns);
  // A gap the server reported in its stream: silence of that length, counted.
  bool push_hole(std::uint64_t frames, std::uint64_t captured_ns);
  // Between blocks: writes the blocks that waited long enough. (A stream that
  // delivers nothing gets its silence when it delivers again, or at the
  // finish: filling it in while it is quiet would put silence where a late
  // burst of the server's still belongs.)
  bool tick(std::uint64_t now_ns);
  // Writes every block held, then silence up to `end_ns` where the server delivered nothing.
  bool finish(std::uint64_t end_ns);

  const AlignerStats& stats() const { return stats_; }
  bool failed() const { return failed_; }

 private:
  struct Held {
    std::vector<std::int16_t> samples;
    std::uint64_t frames = 0;
    std::int64_t captured_ns = 0;
    std::int64_t anchor_ns = 0;  // when the stream's frame 0 was captured, by this block
    bool hole = false;
  };
  struct Past {
    std::int64_t captured_ns = 0;
    std::int64_t deviation_ns = 0;
  };

  bool hold(Held block);
  bool write_due(std::optional<std::int64_t> now_ns);
  bool write_front(bool window_complete);
  void steer(std::int64_t drift_ns, std::uint64_t frames);
  bool insert_silence(std::uint64_t frames);
  bool emit(std::vector<std::int16_t> samples);
  bool emit_plain(std::vector<std::int16_t> samples);
  bool drain_resampler();
  std::int64_t frames_ns(std::int64_t frames) const;
  std::int64_t ns_frames(std::int64_t ns) const;
  // Where the file is ahead of the stream, in frames: file position of stream frame 0.
  std::int64_t shift_frames() const;
  std::int64_t file_end_ns() const;

  std::string name_;
  std::uint32_t rate_;
  std::uint16_t channels_;
  Write write_;
  Written written_;
  AlignerTuning tuning_;

  std::optional<std::int64_t> start_ns_;
  std::optional<std::int64_t> first_ns_;  // session time of the file's first frame
  std::uint64_t stream_frames_ = 0;       // frames pushed
  std::uint64_t decided_frames_ = 0;      // frames of the stream handed on to the file
  std::int64_t file_frames_ = 0;          // frames written to the file
  std::int64_t resampler_in_ = 0;         // frames sent through the resampler, and out of it
  std::int64_t resampler_out_ = 0;
  std::int64_t newest_captured_ = 0;
  std::deque<Held> held_;
  std::deque<Past> past_;  // blocks written, by time, their deviations rising: the window's minimum in front
  std::unique_ptr<DriftResampler> resampler_;
  bool compensating_ = false;
  std::int64_t compensation_left_ = 0;  // frames the correction set last still has to cover
  AlignerStats stats_;
  bool failed_ = false;
};

}  // namespace pivra::capture::audio
