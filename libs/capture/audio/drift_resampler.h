#pragma once
// Resamples one track at its own rate, a little faster or slower, to take a
// sound device's drift from the session clock out of its file.
//
// The back end (libswresample) sits in the sound server module, so that the
// application starts without libavutil and the hardware-decode libraries
// behind it: a track is only ever resampled while that module captures it.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace pivra::capture::audio {

class DriftResampler {
 public:
  virtual ~DriftResampler() = default;
  // Spreads a correction of `delta` frames (positive: more frames out) over
  // the next `span` frames put out; 0, 0 ends it. `span` is longer than |delta|.
  virtual void compensate(int delta, int span) = 0;
  // Frames taken in and not yet put out.
  virtual std::int64_t buffered() const = 0;
  // Interleaved 16-bit frames in, the frames it puts out now; an empty input
  // drains what it holds. Nothing when the resampler failed.
  virtual std::optional<std::vector<std::int16_t>> convert(std::span<const std::int16_t> in) = 0;
};

// A resampler for `channels` channels at `rate`, or null where there is none.
using DriftResamplerFactory = std::unique_ptr<DriftResampler> (*)(std::uint32_t rate, std::uint16_t channels);

// The sound server module's (null when the module cannot be loaded).
std::unique_ptr<DriftResampler> module_drift_resampler(std::uint32_t rate, std::uint16_t channels);

// libswresample's, linked into the module (and into the tests of the aligner).
std::unique_ptr<DriftResampler> swr_drift_resampler(std::uint32_t rate, std::uint16_t channels);

}  // namespace pivra::capture::audio
