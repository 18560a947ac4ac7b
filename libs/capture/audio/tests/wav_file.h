#pragma once
// Reads back the 16-bit PCM WAV files the capturers write.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace pivra::capture::testing {

struct WavFile {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint32_t data_bytes = 0;  // as the header says
  std::vector<std::int16_t> samples;
  std::uint64_t frames() const { return channels ? samples.size() / channels : 0; }
};

std::optional<WavFile> read_wav(const std::filesystem::path& path);

// Runs of at least `min_frames` frames whose every sample is 0: (first frame, frames).
std::vector<std::pair<std::uint64_t, std::uint64_t>> zero_runs(const std::vector<std::int16_t>& samples,
                                                               std::uint16_t channels, std::uint64_t min_frames);

// A new folder of its own under the temporary folder (mkdtemp), so that test runs never share one.
std::filesystem::path make_temp_dir();

}  // namespace pivra::capture::testing
