#pragma once
// Sample arithmetic of the two audio tracks: conversions to signed 16-bit and
// the system-audio normalisation to 48 kHz stereo.

#include <cstdint>
#include <span>
#include <vector>

namespace pivra::capture::audio {

inline constexpr std::uint32_t kSystemRate = 48'000;
inline constexpr std::uint16_t kSystemChannels = 2;
// Longest block of inserted silence, in frames: one second at 48 kHz.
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

}  // namespace pivra::capture::audio
