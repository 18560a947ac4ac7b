#include "wav_file.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace pivra::capture::testing {

std::optional<WavFile> read_wav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(36, 4, "data") != 0) return std::nullopt;
  WavFile wav;
  std::memcpy(&wav.channels, bytes.data() + 22, 2);
  std::memcpy(&wav.sample_rate, bytes.data() + 24, 4);
  std::memcpy(&wav.data_bytes, bytes.data() + 40, 4);
  wav.samples.resize((bytes.size() - 44) / 2);
  std::memcpy(wav.samples.data(), bytes.data() + 44, wav.samples.size() * 2);
  return wav;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> zero_runs(const std::vector<std::int16_t>& samples,
                                                               std::uint16_t channels, std::uint64_t min_frames) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
  const std::uint64_t frames = channels ? samples.size() / channels : 0;
  std::uint64_t begin = 0;
  for (std::uint64_t f = 0; f <= frames; ++f) {
    bool zero = f < frames;
    for (std::uint16_t c = 0; zero && c < channels; ++c) zero = samples[f * channels + c] == 0;
    if (zero) continue;
    if (f - begin >= min_frames && f > begin) runs.emplace_back(begin, f - begin);
    begin = f + 1;
  }
  return runs;
}

std::filesystem::path make_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pivra-audio-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

}  // namespace pivra::capture::testing
