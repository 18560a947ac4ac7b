#include "ui/preview/probe.h"

#include <algorithm>
#include <cmath>
#include <limits>


#include "base/replace_file.h"
#include "base/utf8.h"
#include "i18n/manager.h"
#include "media/media_facts.h"

namespace pivra::preview {
namespace fs = std::filesystem;

namespace {

std::expected<media::MediaFacts, std::string> facts(const fs::path& media, media::FactsAsk ask = {}) {
  ask.limit = probe_limit(media);
  auto got = media::media_facts(media, ask);
  if (!got) {
    if (got.error().timed_out) return std::unexpected(manager::t("error-probe-timeout"));
    return std::unexpected(base::to_valid_utf8(got.error().detail));
  }
  return std::move(*got);
}

std::uint16_t u16_at(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::int32_t sample_at(const WavPcm16& wav, std::uint64_t index) {
  const std::size_t at = static_cast<std::size_t>(index) * 2;
  return static_cast<std::int16_t>(wav.data[at] | (wav.data[at + 1] << 8));
}

}  // namespace

// ---------------------------------------------------------------- probes

std::chrono::milliseconds probe_limit(const fs::path& media) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(media, ec);
  if (ec) return kProbeLimit;
  return kProbeLimit + std::chrono::milliseconds(std::llround(double(size) / kProbeBytesPerSecond * 1000));
}

std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> probe_size(const fs::path& media) {
  const auto got = facts(media);
  if (!got) return std::unexpected(manager::t_with_string("error-probe-size", "detail", got.error()));
  if (!got->picture || got->picture->width == 0 || got->picture->height == 0)
    return std::unexpected(manager::t_with_string("error-probe-size", "detail", manager::t("error-asset-no-picture-stream")));
  return std::pair{got->picture->width, got->picture->height};
}

std::optional<float> probe_fps(const fs::path& media) {
  const auto got = facts(media);
  return got && got->picture ? got->picture->fps : std::nullopt;
}

std::optional<std::uint64_t> probe_duration_ms(const fs::path& media) {
  const auto got = facts(media);
  return got ? got->duration_ms : std::nullopt;
}

std::optional<std::uint64_t> probe_decodable_duration_ms(const fs::path& media, bool picture) {
  const auto stated = probe_duration_ms(media);
  const auto limit = probe_limit(media);
  if (stated) {
    constexpr std::uint64_t kTailMs = 2000, kSlackMs = 500;
    const std::uint64_t from = *stated > kTailMs ? *stated - kTailMs : 0;
    if (const auto tail = media::last_packet_end_ms(media, picture, from, limit); tail && *tail + kSlackMs >= *stated)
      return stated;
  }
  const auto end = media::last_packet_end_ms(media, picture, std::nullopt, limit);
  if (!end) return stated;
  return stated ? std::min(*stated, *end) : *end;
}

bool probe_has_audio(const fs::path& media) {
  const auto got = facts(media);
  return got && got->sound.has_value();
}

std::expected<void, std::string> probe_stream_decodes(const fs::path& media, bool picture) {
  const auto got = facts(media, {.decode_picture = picture, .decode_sound = !picture});
  if (!got) return std::unexpected(got.error());
  const auto& stream = picture ? got->picture : got->sound;
  if (stream && stream->decodes) return {};
  return std::unexpected(manager::t(picture ? "error-asset-no-picture-stream" : "error-asset-no-sound-stream"));
}

// ---------------------------------------------------------------- WAV

std::optional<WavPcm16> parse_wav_pcm16(std::span<const std::uint8_t> b) {
  if (b.size() < 44 || !std::equal(b.begin(), b.begin() + 4, "RIFF") ||
      !std::equal(b.begin() + 8, b.begin() + 12, "WAVE")) {
    return std::nullopt;
  }
  std::optional<std::size_t> fmt_at;
  std::optional<std::pair<std::size_t, std::size_t>> data;  // position, size
  std::size_t at = 12;
  while (b.size() - at >= 8) {
    const std::uint32_t size = u32_at(b, at + 4);
    if (size > b.size() - at - 8) break;  // reaches past the end
    if (std::equal(b.begin() + at, b.begin() + at + 4, "fmt ")) fmt_at = at;
    if (std::equal(b.begin() + at, b.begin() + at + 4, "data")) data = std::pair{at + 8, std::size_t{size}};
    const std::size_t step = 8 + static_cast<std::size_t>(size) + (size & 1);  // pad byte after an odd size
    if (step > b.size() - at) break;
    at += step;
  }
  if (!fmt_at || !data || b.size() < *fmt_at + 24) return std::nullopt;
  const std::uint16_t tag = u16_at(b, *fmt_at + 8);
  const std::uint16_t channels = u16_at(b, *fmt_at + 10);
  const std::uint32_t rate = u32_at(b, *fmt_at + 12);
  const std::uint16_t bits = u16_at(b, *fmt_at + 22);
  if (tag != 1 || bits != 16 || channels == 0 || rate == 0 || data->second / 2 < channels) return std::nullopt;
  WavPcm16 wav;
  wav.data.assign(b.begin() + static_cast<std::ptrdiff_t>(data->first),
                  b.begin() + static_cast<std::ptrdiff_t>(data->first + data->second));
  wav.channels = channels;
  wav.frames = data->second / 2 / channels;
  wav.sample_rate = rate;
  return wav;
}

std::optional<WavPcm16> read_wav_pcm16(const fs::path& path) {
  // A recording's track is read whole, however long; a folder or a device is refused.
  const auto bytes = base::read_file(path, {.max_bytes = std::numeric_limits<std::size_t>::max()});
  if (!bytes) return std::nullopt;
  return parse_wav_pcm16({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
}

std::optional<std::vector<float>> rms_db(const WavPcm16& wav, std::uint32_t window_ms) {
  if (window_ms == 0 || wav.sample_rate == 0 || wav.channels == 0) return std::nullopt;
  const std::uint64_t window =
      std::max<std::uint64_t>(static_cast<std::uint64_t>(window_ms) * wav.sample_rate / 1000, 1);
  const std::uint64_t count = (wav.frames + window - 1) / window;
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t w = 0; w < count; ++w) {
    const std::uint64_t first = w * window * wav.channels;
    const std::uint64_t last = std::min(w * window + window, wav.frames) * wav.channels;
    double sum = 0;
    for (std::uint64_t i = first; i < last; ++i) {
      const double s = sample_at(wav, i);
      sum += s * s;
    }
    const double rms = std::sqrt(sum / static_cast<double>(last - first)) / 32768.0;
    out.push_back(rms <= 1e-9 ? kSilenceDb : std::max(static_cast<float>(20.0 * std::log10(rms)), kSilenceDb));
  }
  return out;
}

std::optional<std::vector<float>> peaks(const WavPcm16& wav, std::size_t buckets) {
  if (buckets == 0 || wav.frames == 0) return std::nullopt;
  std::vector<float> out;
  out.reserve(buckets);
  for (std::size_t k = 0; k < buckets; ++k) {
    std::uint64_t first = wav.frames * k / buckets;
    std::uint64_t end = std::max(wav.frames * (k + 1) / buckets, first + 1);
    first = std::min(first, wav.frames - 1);
    end = std::min(end, wav.frames);
    std::int32_t peak = 0;
    for (std::uint64_t i = first * wav.channels; i < end * wav.channels; ++i) peak = std::max(peak, std::abs(sample_at(wav, i)));
    out.push_back(std::clamp(static_cast<float>(std::sqrt(peak / 32768.0)), 0.03f, 1.0f));
  }
  return out;
}

std::optional<std::vector<float>> wav_rms_db(const fs::path& path, std::uint32_t window_ms) {
  const auto wav = read_wav_pcm16(path);
  return wav ? rms_db(*wav, window_ms) : std::nullopt;
}

std::optional<std::vector<float>> wav_peaks(const fs::path& path, std::size_t buckets) {
  const auto wav = read_wav_pcm16(path);
  return wav ? peaks(*wav, buckets) : std::nullopt;
}

std::vector<float> place_rms_on_source(std::vector<float> levels, std::uint64_t offset_ms, std::uint32_t window_ms) {
  if (window_ms == 0) return levels;
  levels.insert(levels.begin(), static_cast<std::size_t>(offset_ms / window_ms), kSilenceDb);
  return levels;
}

}  // namespace pivra::preview
