#pragma once
// Facts about media files for the editor and the export: picture size,
// frame rate, duration and whether a sound track exists, asked of the media
// module's demuxers and decoders with a time limit (2 s, and the time to
// read a large file besides: media/media_facts.h); and the levels of
// a recording's 16-bit PCM WAV files, read directly: peaks for waveforms and
// loudness per window.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>


namespace pivra::preview {

inline constexpr std::chrono::milliseconds kProbeLimit{2000};
// A probe may read the whole file (a picture's decoder reads on to the end
// to find where its picture ends): a file is given the time to be read at
// this rate, a loaded machine's, beside kProbeLimit.
inline constexpr double kProbeBytesPerSecond = 32.0 * 1024 * 1024;
// kProbeLimit and the time to read `media` at kProbeBytesPerSecond.
std::chrono::milliseconds probe_limit(const std::filesystem::path& media);

// The picture's size as shown (a phone's portrait take upright).
std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> probe_size(const std::filesystem::path& media);
std::optional<float> probe_fps(const std::filesystem::path& media);
std::optional<std::uint64_t> probe_duration_ms(const std::filesystem::path& media);
// The length of the media that is there to decode: a file cut short keeps the
// length its header states (probe_duration_ms), and the end of its last
// packet of the kind (a picture stream, else sound) is taken then. Checks
// the last two seconds the header states first, so that a whole file is
// not read through.
std::optional<std::uint64_t> probe_decodable_duration_ms(const std::filesystem::path& media, bool picture);
bool probe_has_audio(const std::filesystem::path& media);
// Whether a picture stream (a movie's or a still's) or, without `picture`, a
// sound stream of the file gives a first frame to its decoder; else why not
// (what the demuxer says of a file it cannot read, or that no such stream
// decodes). The decoder is fed until its first frame comes, however many
// packets that takes.
std::expected<void, std::string> probe_stream_decodes(const std::filesystem::path& media, bool picture);

// ---- WAV levels

struct WavPcm16 {
  std::vector<std::uint8_t> data;  // interleaved signed 16-bit little-endian samples
  std::uint16_t channels = 0;
  std::uint64_t frames = 0;
  std::uint32_t sample_rate = 0;
};

// None for anything but a whole 16-bit PCM file with at least one frame.
std::optional<WavPcm16> parse_wav_pcm16(std::span<const std::uint8_t> bytes);
std::optional<WavPcm16> read_wav_pcm16(const std::filesystem::path& path);

inline constexpr float kSilenceDb = -96.0f;

// dB per window of `window_ms`, −96…0; the last window may be short.
std::optional<std::vector<float>> rms_db(const WavPcm16& wav, std::uint32_t window_ms);
// Heights √(peak ÷ 32768) per bucket, 0.03…1.
std::optional<std::vector<float>> peaks(const WavPcm16& wav, std::size_t buckets);
std::optional<std::vector<float>> wav_rms_db(const std::filesystem::path& path, std::uint32_t window_ms);
std::optional<std::vector<float>> wav_peaks(const std::filesystem::path& path, std::size_t buckets);

// Windows of silence in front so the first level lines up with `offset_ms`.
std::vector<float> place_rms_on_source(std::vector<float> levels, std::uint64_t offset_ms, std::uint32_t window_ms);

}  // namespace pivra::preview
