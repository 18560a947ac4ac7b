#pragma once
// Captions: timed lines of text over a recording. Built from a transcript's
// words, read from and written to SRT and WebVTT, kept in the project bundle
// as captions.srt with a per-cue look in caption_styles.json.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "model/transcript/transcript.h"

namespace pivra::captions {

inline constexpr std::string_view kCaptionsFile = "captions.srt";
inline constexpr std::string_view kCueStylesFile = "caption_styles.json";

struct CaptionCue {
  std::uint64_t start_ms = 0;  // on the recording's timeline
  std::uint64_t end_ms = 0;
  std::string text;  // may hold line feeds
  bool operator==(const CaptionCue&) const = default;
};

// Overrides of the project's caption look for one cue, keyed by its index.
struct CueStyle {
  std::optional<std::string> color{};      // "#RRGGBB"
  std::optional<std::string> highlight{};  // an opaque box behind the cue, "#RRGGBB"
  bool bold = false;
  std::optional<float> size{};  // on the scale of the project's caption size
  bool operator==(const CueStyle&) const = default;

  bool is_override() const { return bold || color || highlight || size; }
};
PIVRA_RECORD(CueStyle, "CueStyle", field("color", &CueStyle::color, defaulted),
             field("highlight", &CueStyle::highlight, defaulted),
             field("bold", &CueStyle::bold, defaulted), field("size", &CueStyle::size, defaulted));

// Cues of at most six English words or about twelve Chinese characters,
// closed at clause marks and before pauses longer than 600 ms.
std::vector<CaptionCue> words_to_cues(std::span<const transcribe::TranscriptWord> words);

std::string format_srt(std::span<const CaptionCue> cues);
std::string format_vtt(std::span<const CaptionCue> cues);

// Readers never fail: lines they do not understand are skipped, and cues
// that end before they start are dropped (one log line says how many).
std::vector<CaptionCue> parse_srt(std::string_view text);
std::vector<CaptionCue> parse_vtt(std::string_view text);

// "00:01:02,003" or "01:02.003" (a full stop or a comma before the
// milliseconds, taken as written); none without milliseconds.
std::optional<std::uint64_t> parse_timestamp(std::string_view text);
// "start --> end"; none for anything else, cue settings after the end included.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_timing_line(std::string_view line);

// The project's cues; empty when captions.srt cannot be read.
std::vector<CaptionCue> load_srt(const std::filesystem::path& project_dir);
std::expected<void, std::string> save_srt(const std::filesystem::path& project_dir,
                                          std::span<const CaptionCue> cues);

// Reads an SRT or WebVTT file (by its extension) and makes it the project's
// captions. The file's times are those of the movie it was written for; the
// cues keep the times `to_source` makes of them (the edited timeline's time
// as the recording's), the file's own without it.
std::expected<std::vector<CaptionCue>, std::string> import_captions(
    const std::filesystem::path& project_dir, const std::filesystem::path& file,
    const std::function<std::uint64_t(std::uint64_t)>& to_source = {});

// Splits cue `index` at `at_ms`, halving its text; false when the index is
// past the end or the time lies within 120 ms of either end.
bool split_cue(std::vector<CaptionCue>& cues, std::size_t index, std::uint64_t at_ms);

// Exactly `cue_count` styles: the stored ones, cut or padded with defaults.
std::vector<CueStyle> load_cue_styles(const std::filesystem::path& project_dir,
                                      std::size_t cue_count);
std::expected<void, std::string> save_cue_styles(const std::filesystem::path& project_dir,
                                                 std::span<const CueStyle> styles);

}  // namespace pivra::captions
