#include "capture/audio/pcm.h"

#include <algorithm>
#include <cmath>

namespace pivra::capture::audio {

std::int16_t mic_sample_from_f32(float value) {
  if (std::isnan(value)) return 0;
  const float scaled = std::trunc(std::clamp(value, -1.0f, 1.0f) * 32767.0f);
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

std::int16_t mic_sample_from_u16(std::uint16_t value) { return static_cast<std::int16_t>(value ^ 0x8000); }

std::int16_t system_sample_from_f32(float value) {
  if (std::isnan(value)) return 0;
  return static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
}

std::vector<std::int16_t> to_system_format(std::span<const std::int16_t> samples, std::uint32_t rate,
                                           std::uint16_t channels) {
  if (samples.empty() || rate == 0 || channels == 0) return {};
  std::vector<std::int16_t> stereo;
  if (channels == 2) {
    stereo.assign(samples.begin(), samples.end());
    if (stereo.size() % 2 != 0) stereo.push_back(0);
  } else {
    const std::size_t frames = (samples.size() + channels - 1) / channels;
    stereo.reserve(frames * 2);
    for (std::size_t f = 0; f < frames; ++f) {
      const std::size_t at = f * channels;
      const std::int16_t left = samples[at];
      const std::int16_t right = channels == 1 ? left : (at + 1 < samples.size() ? samples[at + 1] : 0);
      stereo.push_back(left);
      stereo.push_back(right);
    }
  }
  if (rate == kSystemRate) return stereo;

  const std::size_t frames = stereo.size() / 2;
  const std::size_t out_frames =
      std::max<std::size_t>(static_cast<std::size_t>(static_cast<double>(frames) * kSystemRate / rate), 1);
  std::vector<std::int16_t> out(out_frames * 2);
  for (std::size_t j = 0; j < out_frames; ++j) {
    const double p = static_cast<double>(rate) * static_cast<double>(j) / kSystemRate;
    const std::size_t i = std::min(static_cast<std::size_t>(p), frames - 1);
    const std::size_t k = std::min(i + 1, frames - 1);
    for (int c = 0; c < 2; ++c) {
      const double a = stereo[i * 2 + c];
      const double b = stereo[k * 2 + c];
      out[j * 2 + c] = static_cast<std::int16_t>(std::clamp(std::round(a + (b - a) * (p - static_cast<double>(i))),
                                                            -32768.0, 32767.0));
    }
  }
  return out;
}

}  // namespace pivra::capture::audio
