#pragma once
// Sample arithmetic of the two audio tracks: conversions to signed 16-bit, the
// system-audio normalisation to 48 kHz stereo, and the session-clock alignment
// that inserts silence where capture fell behind and drops samples where it ran ahead.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace pivra::capture::audio {

inline constexpr std::uint32_t kSystemRate = 48'000;
inline constexpr std::uint16_t kSystemChannels = 2;
// Longest block of inserted silence: one second of 48 kHz frames (or samples, for the microphone).
inline constexpr std::uint64_t kSilenceBlock = 48'000;

// Microphone conversions: float is clamped, scaled by 32,767 and truncated; NaN becomes 0.
std::int16_t mic_sample_from_f32(float value);
std::int16_t mic_sample_from_u16(std::uint16_t value);
// System audio rounds where the microphone truncates.
std::int16_t system_sample_from_f32(float value);

// Interleaved samples of any rate and channel count as 48 kHz interleaved
// stereo: mono doubled, extra channels dropped, other rates resampled linearly.
std::vector<std::int16_t> to_system_format(std::span<const std::int16_t> samples, std::uint32_t rate,
                                           std::uint16_t channels);

// Expected position, in units per second `rate`, of time `t_ns` after `first_ns`; saturating, 0 when earlier.
std::uint64_t expected_position(std::uint64_t t_ns, std::uint64_t first_ns, std::uint64_t rate);

// How far a track is allowed to stray from the session clock before it is corrected.
inline constexpr std::uint64_t kAlignDeadBandNs = 20'000'000;

// The correction that puts a track of `written` frames, started at `first_ns`,
// back on the session clock for a block stamped `t_ns`: positive, frames of
// silence to insert before it; negative, frames to drop from its front; 0
// while the track is within `dead_band_ns` of the clock either way.
std::int64_t clock_correction(std::uint64_t written, std::uint64_t t_ns, std::uint64_t first_ns,
                              std::uint64_t rate, std::uint64_t dead_band_ns = kAlignDeadBandNs);

// The session time of the frame at `position` of a track started at `first_ns`.
std::uint64_t position_ns(std::uint64_t position, std::uint64_t first_ns, std::uint64_t rate);

// Sends `count` zero values in blocks of at most `block`; false as soon as a send fails.
bool send_silence(std::uint64_t count, std::uint64_t block,
                  const std::function<bool(std::vector<std::int16_t>)>& send);

}  // namespace pivra::capture::audio
