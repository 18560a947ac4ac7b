#include "ui/preview/probe.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/replace_file.h"
#include "base/utf8.h"
#include "i18n/manager.h"
#include "ui/preview/preview.h"

namespace pivra::preview {
namespace fs = std::filesystem;

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && base::is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && base::is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<std::uint32_t> parse_u32(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  std::uint32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

template <class F>
std::optional<F> parse_float(std::string_view s) {
  s = trimmed(s);
  if (s.starts_with('+')) s.remove_prefix(1);
  F v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::vector<std::string> list(std::initializer_list<const char*> items) { return {items.begin(), items.end()}; }

std::optional<std::string> probe_text(std::initializer_list<const char*> args, const fs::path& media) {
  auto run = run_ffprobe(list(args), media);
  if (!run || !run->status.success()) return std::nullopt;
  return base::to_valid_utf8(run->out);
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

// ---------------------------------------------------------------- ffprobe

std::chrono::milliseconds probe_limit(const fs::path& media) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(media, ec);
  if (ec) return kProbeLimit;
  return kProbeLimit + std::chrono::milliseconds(std::llround(double(size) / kProbeBytesPerSecond * 1000));
}

std::expected<ProbeOutput, std::string> run_probe_tool(const std::string& tool, std::span<const std::string> args,
                                                       const fs::path& media,
                                                       std::optional<std::chrono::milliseconds> limit) {
  std::vector<std::string> argv{tool};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"-protocol_whitelist", "file", "file:" + media.string()});
  auto run = base::run_to_end(argv, {base::Stdio::null, base::Stdio::pipe, base::Stdio::pipe},
                              limit ? *limit : probe_limit(media));
  if (!run) {
    if (run.error() == std::errc::timed_out) return std::unexpected(manager::t("error-ffprobe-timeout"));
    return std::unexpected(spawn_error_text(run.error()));
  }
  return ProbeOutput{run->status, std::move(run->out), std::move(run->err)};
}

std::expected<ProbeOutput, std::string> run_ffprobe(std::span<const std::string> args, const fs::path& media) {
  return run_probe_tool(find_bin("ffprobe"), args, media);
}

std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> size_from_probe(const ProbeOutput& out) {
  if (!out.status.success()) {
    return std::unexpected(manager::t_with_string("error-probe-size", "detail", base::to_valid_utf8(out.err)));
  }
  const std::string text = base::to_valid_utf8(out.out);
  const std::string_view s = trimmed(text);
  const auto x = s.find('x');
  if (x == std::string_view::npos) {
    return std::unexpected(manager::t_with_string("error-ffprobe-output", "detail", std::string(s)));
  }
  const auto w = parse_u32(s.substr(0, x));
  if (!w) return std::unexpected(manager::t("error-width-parse"));
  const auto h = parse_u32(s.substr(x + 1));
  if (!h) return std::unexpected(manager::t("error-height-parse"));
  return std::pair{*w, *h};
}

std::optional<float> parse_rate(std::optional<std::string_view> field) {
  if (!field) return std::nullopt;
  const std::string_view s = trimmed(*field);
  if (s.empty() || s == "0/0") return std::nullopt;
  float rate = 0;
  if (const auto slash = s.find('/'); slash != std::string_view::npos) {
    const auto num = parse_float<float>(s.substr(0, slash));
    const auto den = parse_float<float>(s.substr(slash + 1));
    if (!num || !den || !std::isfinite(*num) || !std::isfinite(*den) || !(*den > 0)) return std::nullopt;
    rate = *num / *den;
  } else {
    const auto v = parse_float<float>(s);
    if (!v) return std::nullopt;
    rate = *v;
  }
  if (!std::isfinite(rate) || !(rate > 0)) return std::nullopt;
  return rate;
}

std::optional<float> fps_from_probe(std::string_view out) {
  const std::string_view s = trimmed(out);
  const auto comma = s.find(',');
  const auto average = parse_rate(s.substr(0, comma));
  if (average && *average > 1.0f) return average;
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string_view rest = s.substr(comma + 1);
  return parse_rate(rest.substr(0, rest.find(',')));
}

std::optional<std::uint64_t> duration_ms_from_probe(std::string_view out) {
  const auto seconds = parse_float<double>(out);
  if (!seconds || !std::isfinite(*seconds) || !(*seconds > 0)) return std::nullopt;
  const double ms = *seconds * 1000.0;
  if (ms >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(ms);
}

std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> probe_size(const fs::path& media) {
  auto run = run_ffprobe(list({"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                               "-of", "csv=p=0:s=x"}),
                         media);
  if (!run) return std::unexpected(run.error());
  return size_from_probe(*run);
}

std::optional<float> probe_fps(const fs::path& media) {
  const auto out = probe_text({"-v", "error", "-select_streams", "v:0", "-show_entries",
                               "stream=avg_frame_rate,r_frame_rate", "-of", "csv=p=0"},
                              media);
  return out ? fps_from_probe(*out) : std::nullopt;
}

std::optional<std::uint64_t> probe_duration_ms(const fs::path& media) {
  const auto out = probe_text({"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0"}, media);
  return out ? duration_ms_from_probe(*out) : std::nullopt;
}

namespace {
// The end of the last packet of the first stream of the kind, from `from_s`
// on (the whole file without it); none when no packet is there.
std::optional<std::uint64_t> last_packet_end_ms(const fs::path& media, bool picture, std::optional<double> from_s) {
  std::vector<std::string> args = list({"-v", "error", "-select_streams", picture ? "v:0" : "a:0", "-show_entries",
                                        "packet=pts_time,duration_time", "-of", "csv=p=0"});
  if (from_s) args.insert(args.end(), {"-read_intervals", fmt::format("{:.3f}%", *from_s)});
  auto run = run_ffprobe(args, media);
  if (!run || !run->status.success()) return std::nullopt;
  std::optional<double> end;
  const std::string out = base::to_valid_utf8(run->out);
  for (std::string_view rest = out; !rest.empty();) {
    const auto nl = rest.find('\n');
    const std::string_view line = trimmed(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    const auto comma = line.find(',');
    const auto pts = parse_float<double>(line.substr(0, comma));
    if (!pts || !std::isfinite(*pts)) continue;
    const auto length = comma == std::string_view::npos ? std::nullopt : parse_float<double>(line.substr(comma + 1));
    const double until = *pts + (length && std::isfinite(*length) && *length > 0 ? *length : 0);
    end = std::max(end.value_or(0), until);
  }
  if (!end || !(*end > 0)) return std::nullopt;
  return duration_ms_from_probe(fmt::format("{:.6f}", *end));
}
}  // namespace

std::optional<std::uint64_t> probe_decodable_duration_ms(const fs::path& media, bool picture) {
  const auto stated = probe_duration_ms(media);
  if (stated) {
    constexpr std::uint64_t kTailMs = 2000, kSlackMs = 500;
    const double from = double(*stated > kTailMs ? *stated - kTailMs : 0) / 1000.0;
    if (const auto tail = last_packet_end_ms(media, picture, from); tail && *tail + kSlackMs >= *stated) return stated;
  }
  const auto end = last_packet_end_ms(media, picture, std::nullopt);
  if (!end) return stated;
  return stated ? std::min(*stated, *end) : *end;
}

bool probe_has_audio(const fs::path& media) {
  // Run to its end without a limit: callers ask this off the UI thread.
  auto run = base::run_to_end({find_bin("ffprobe"), "-v", "error", "-select_streams", "a:0", "-show_entries",
                               "stream=codec_type", "-of", "csv=p=0", "-protocol_whitelist", "file",
                               "file:" + media.string()},
                              {base::Stdio::null, base::Stdio::pipe, base::Stdio::inherit});
  return run && run->status.success() && !trimmed(run->out).empty();
}

std::expected<void, std::string> probe_stream_decodes(const fs::path& media, bool picture) {
  // One packet of each stream of the kind read and decoded: a codec no
  // decoder takes gives no frame.
  auto run = run_ffprobe(list({"-v", "error", "-select_streams", picture ? "v" : "a", "-read_intervals", "%+#1",
                               "-count_frames", "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0"}),
                         media);
  if (!run) return std::unexpected(run.error());
  if (!run->status.success()) {
    // Its last line says why, after the file's name ("file:/a/b.mp4: Invalid data ...").
    std::string err = base::to_valid_utf8(run->err);
    std::string_view last = trimmed(err);
    if (const auto nl = last.rfind('\n'); nl != std::string_view::npos) last = trimmed(last.substr(nl + 1));
    if (const std::string named = "file:" + base::to_valid_utf8(media.string()) + ": "; last.starts_with(named))
      last.remove_prefix(named.size());
    if (!last.empty()) return std::unexpected(std::string(last));
  } else {
    const std::string out = base::to_valid_utf8(run->out);
    for (std::string_view rest = out; !rest.empty();) {
      const auto nl = rest.find('\n');
      const auto frames = parse_u32(trimmed(rest.substr(0, nl)));
      if (frames && *frames > 0) return {};
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }
  }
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
