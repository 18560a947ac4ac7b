#include "model/transcript/captions.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "base/replace_file.h"
#include "base/ascii.h"
#include "base/diag.h"
#include "base/saturating.h"
#include "model/project/bundle_file.h"
#include "model/project/text.h"

namespace pivra::captions {

namespace {

using transcribe::TranscriptWord;

constexpr std::uint64_t kCueGapMs = 600;
constexpr std::size_t kCueMaxChars = 11;  // of non-Latin text, before the next word
constexpr std::size_t kCueMaxWords = 5;   // of Latin words, before the next word
constexpr std::uint64_t kCueMinMs = 400;
constexpr std::uint64_t kOverlapMinMs = 200;
constexpr std::uint64_t kSplitMarginMs = 120;

// Clause and sentence marks, ASCII and fullwidth.
constexpr std::u32string_view kClauseEnds = U".,!?;\u3002\uFF0C\uFF01\uFF1F\uFF1B";

std::string format_time(std::uint64_t ms, char before_millis) {
  return fmt::format("{:02}:{:02}:{:02}{}{:03}", ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60,
                     before_millis, ms % 1000);
}

std::string format_blocks(std::span<const CaptionCue> cues, char before_millis) {
  std::string out;
  for (std::size_t i = 0; i < cues.size(); ++i)
    out += fmt::format("{}\n{} --> {}\n{}\n\n", i + 1, format_time(cues[i].start_ms, before_millis),
                       format_time(cues[i].end_ms, before_millis), cues[i].text);
  return out;
}

std::optional<std::uint64_t> parse_u64(std::string_view s) {
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool starts_with_ascii_ci(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && base::ascii_lower(s.substr(0, prefix.size())) == base::ascii_lower(prefix);
}

// The SRT reader; `skip` tells the lines a WebVTT file adds (notes, styles,
// regions) that are passed over without ending the open cue.
template <class Skip>
std::vector<CaptionCue> parse_lines(std::string_view text, Skip skip) {
  std::vector<CaptionCue> cues;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> times;
  std::vector<std::string_view> lines;
  std::size_t backwards = 0;  // cues that end before they start: no time to show them in
  auto close = [&] {
    if (times && times->second < times->first) {
      ++backwards;
    } else if (times) {
      std::string joined;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined.push_back('\n');
        joined.append(lines[i]);
      }
      std::string_view cue_text = project::trim_white_space(joined);
      if (!cue_text.empty()) cues.push_back({times->first, times->second, std::string(cue_text)});
    }
    times.reset();
    lines.clear();
  };
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view trimmed = project::trim_white_space(line);
    if (skip(trimmed)) continue;
    if (trimmed.empty()) {
      close();
    } else if (auto t = parse_timing_line(line)) {
      close();
      times = t;
    } else if (times) {
      lines.push_back(line);
    }
  }
  close();
  if (backwards > 0) diag::log(fmt::format("captions: cues that end before they start, dropped: {}", backwards));
  return cues;
}

}  // namespace

std::vector<CaptionCue> words_to_cues(std::span<const TranscriptWord> words) {
  std::vector<CaptionCue> cues;
  std::size_t begin = 0, count = 0;  // the open group: words[begin, begin + count)
  std::size_t group_chars = 0;
  auto close = [&] {
    if (count == 0) return;
    const TranscriptWord& first = words[begin];
    CaptionCue cue{first.start_ms,
                   std::max(words[begin + count - 1].end_ms, base::add_sat(first.start_ms, kCueMinMs)),
                   {}};
    for (std::size_t i = begin; i < begin + count; ++i) transcribe::append_word(cue.text, words[i].text);
    cues.push_back(std::move(cue));
    count = 0;
    group_chars = 0;
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const TranscriptWord& w = words[i];
    if (count > 0) {
      bool pause = base::sub_sat(w.start_ms, words[i - 1].end_ms) > kCueGapMs;
      bool latin = w.text.empty() || static_cast<unsigned char>(w.text.front()) < 0x80;
      bool full = latin ? count > kCueMaxWords : group_chars > kCueMaxChars;
      if (pause || full) close();
    }
    if (count == 0) begin = i;
    ++count;
    group_chars += project::char_count(w.text);
    if (project::ends_with_one_of(w.text, kClauseEnds) && count >= 2) close();
  }
  close();
  for (std::size_t i = 0; i + 1 < cues.size(); ++i) {
    if (cues[i].end_ms > cues[i + 1].start_ms)
      cues[i].end_ms = std::max(cues[i + 1].start_ms, base::add_sat(cues[i].start_ms, kOverlapMinMs));
  }
  return cues;
}

std::string format_srt(std::span<const CaptionCue> cues) { return format_blocks(cues, ','); }

std::string format_vtt(std::span<const CaptionCue> cues) { return "WEBVTT\n\n" + format_blocks(cues, '.'); }

std::optional<std::uint64_t> parse_timestamp(std::string_view text) {
  std::string s(project::trim_white_space(text));
  std::replace(s.begin(), s.end(), '.', ',');
  std::size_t comma = s.find(',');
  if (comma == std::string::npos) return std::nullopt;
  auto millis = parse_u64(project::trim_white_space(std::string_view(s).substr(comma + 1)));
  if (!millis) return std::nullopt;
  std::vector<std::uint64_t> parts;
  std::string_view clock = std::string_view(s).substr(0, comma);
  for (;;) {
    std::size_t colon = clock.find(':');
    auto part = parse_u64(clock.substr(0, colon));
    if (!part) return std::nullopt;
    parts.push_back(*part);
    if (colon == std::string_view::npos) break;
    clock.remove_prefix(colon + 1);
  }
  if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
  std::uint64_t hours = parts.size() == 3 ? parts[0] : 0;
  std::uint64_t minutes = parts[parts.size() - 2], seconds = parts.back();
  auto mul = [](std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
  };
  return base::add_sat(base::add_sat(mul(hours, 3'600'000), mul(minutes, 60'000)),
                       base::add_sat(mul(seconds, 1000), *millis));
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_timing_line(std::string_view line) {
  std::size_t arrow = line.find("-->");
  if (arrow == std::string_view::npos) return std::nullopt;
  auto start = parse_timestamp(line.substr(0, arrow));
  auto end = parse_timestamp(line.substr(arrow + 3));
  if (!start || !end) return std::nullopt;
  return std::pair{*start, *end};
}

std::vector<CaptionCue> parse_srt(std::string_view text) {
  return parse_lines(text, [](std::string_view) { return false; });
}

std::vector<CaptionCue> parse_vtt(std::string_view text) {
  if (text.size() > 5 && (text.starts_with("WEBVTT") || text.starts_with("webvtt"))) {
    text.remove_prefix(6);
    while (!text.empty()) {
      std::size_t next = 0;
      if (!project::is_white_space(project::next_char(text, next))) break;
      text.remove_prefix(next);
    }
  }
  return parse_lines(text, [](std::string_view line) {
    return line.starts_with("NOTE") || line.starts_with("STYLE") || line.starts_with("REGION") ||
           (line.size() == 6 && starts_with_ascii_ci(line, "webvtt"));
  });
}

std::vector<CaptionCue> load_srt(const std::filesystem::path& project_dir) {
  auto text = base::read_file(project_dir / kCaptionsFile);
  if (!text) return {};
  return parse_srt(*text);
}

std::expected<void, std::string> save_srt(const std::filesystem::path& project_dir,
                                          std::span<const CaptionCue> cues) {
  return project::write_bundle_file(project_dir, kCaptionsFile, format_srt(cues));
}

std::expected<std::vector<CaptionCue>, std::string> import_captions(
    const std::filesystem::path& project_dir, const std::filesystem::path& file,
    const std::function<std::uint64_t(std::uint64_t)>& to_source) {
  auto text = base::read_file(file);
  if (!text) return std::unexpected(fmt::format("failed to read captions: {}", project::system_message(text.error())));
  if (!base::is_valid_utf8(*text))
    return std::unexpected("failed to read captions: the file is not UTF-8 text");
  bool vtt = base::ascii_lower(file.extension().string()) == ".vtt";
  std::vector<CaptionCue> cues = vtt ? parse_vtt(*text) : parse_srt(*text);
  if (cues.empty()) return std::unexpected("no cues found in caption file");
  if (to_source)
    for (CaptionCue& cue : cues) {
      // The end is the last millisecond's: a cue ending at a cut ends in the clip before it.
      const std::uint64_t last = cue.end_ms > cue.start_ms ? cue.end_ms - 1 : cue.start_ms;
      cue.start_ms = to_source(cue.start_ms);
      cue.end_ms = std::max(to_source(last) + 1, cue.start_ms);
    }
  if (auto saved = save_srt(project_dir, cues); !saved) return std::unexpected(saved.error());
  return cues;
}

bool split_cue(std::vector<CaptionCue>& cues, std::size_t index, std::uint64_t at_ms) {
  if (index >= cues.size()) return false;
  CaptionCue& cue = cues[index];
  if (at_ms <= base::add_sat(cue.start_ms, kSplitMarginMs) || at_ms >= base::sub_sat(cue.end_ms, kSplitMarginMs))
    return false;
  std::string_view whole = cue.text;
  std::size_t middle = project::prefix_bytes(whole, project::char_count(whole) / 2);
  auto half = [&](std::string_view part) {
    std::string_view t = project::trim_white_space(part);
    return std::string(t.empty() ? whole : t);
  };
  CaptionCue second{at_ms, cue.end_ms, half(whole.substr(middle))};
  std::string first = half(whole.substr(0, middle));
  cue.end_ms = at_ms;
  cue.text = std::move(first);
  cues.insert(cues.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(second));
  return true;
}

std::vector<CueStyle> load_cue_styles(const std::filesystem::path& project_dir, std::size_t cue_count) {
  std::vector<CueStyle> styles;
  if (auto text = base::read_file(project_dir / kCueStylesFile)) {
    if (auto read = json::from_str<std::vector<CueStyle>>(*text)) styles = std::move(*read);
  }
  styles.resize(cue_count);
  return styles;
}

std::expected<void, std::string> save_cue_styles(const std::filesystem::path& project_dir,
                                                 std::span<const CueStyle> styles) {
  auto text = json::to_string_pretty(std::vector<CueStyle>(styles.begin(), styles.end()));
  if (!text) return std::unexpected(text.error().message());
  return project::write_bundle_file(project_dir, kCueStylesFile, *text);
}

}  // namespace pivra::captions
