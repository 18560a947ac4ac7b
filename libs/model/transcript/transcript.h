#pragma once
// The transcript of a recording: the words an engine recognised, with their
// times, speakers and confidences, and the sentence-like segments built from
// them. Stored in the project bundle as transcript.json.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"

namespace pivra::transcribe {

inline constexpr std::string_view kTranscriptFile = "transcript.json";

struct TranscriptWord {
  std::uint64_t start_ms = 0;  // on the recording's timeline
  std::uint64_t end_ms = 0;
  std::string text;  // with any punctuation the engine attached
  std::optional<std::uint32_t> speaker{};
  std::optional<float> confidence{};
  bool operator==(const TranscriptWord&) const = default;
};
PIVRA_RECORD(TranscriptWord, "TranscriptWord",
             field("start_ms", &TranscriptWord::start_ms, required),
             field("end_ms", &TranscriptWord::end_ms, required),
             field("text", &TranscriptWord::text, required),
             field("speaker", &TranscriptWord::speaker, defaulted).skip_if_none(),
             field("confidence", &TranscriptWord::confidence, defaulted).skip_if_none());

struct TranscriptSegment {
  std::uint64_t start_ms = 0;  // of its first word
  std::uint64_t end_ms = 0;    // of its last word
  std::string text;
  bool operator==(const TranscriptSegment&) const = default;
};
PIVRA_RECORD(TranscriptSegment, "TranscriptSegment",
             field("start_ms", &TranscriptSegment::start_ms, required),
             field("end_ms", &TranscriptSegment::end_ms, required),
             field("text", &TranscriptSegment::text, required));

struct Transcript {
  std::string engine;  // "whisper" (the local tool) or "elevenlabs" (the cloud service)
  std::optional<std::string> language;
  std::vector<TranscriptWord> words;  // as the engine delivered them
  std::vector<TranscriptSegment> segments;
  bool operator==(const Transcript&) const = default;
};
PIVRA_RECORD(Transcript, "Transcript", field("engine", &Transcript::engine, defaulted),
             field("language", &Transcript::language, defaulted),
             field("words", &Transcript::words, defaulted),
             field("segments", &Transcript::segments, defaulted));

// The transcript of a project folder; none when the file is missing,
// unreadable or not a valid transcript.
std::optional<Transcript> load_transcript(const std::filesystem::path& project_dir);

// Writes transcript.json through ".transcript.json.tmp"; the error is the
// system's or the JSON writer's text.
std::expected<void, std::string> save_transcript(const std::filesystem::path& project_dir,
                                                 const Transcript& transcript);

// Appends a word's text to a line of words: a space goes in only after an
// ASCII character and before an ASCII letter or digit, so English words are
// spaced and Chinese words joined.
void append_word(std::string& text, std::string_view word);

// Sentence-like segments: closed after a sentence end mark, before a pause
// longer than 900 ms and at 24 words.
std::vector<TranscriptSegment> group_segments(std::span<const TranscriptWord> words);

// Fills in missing speakers, flipping between 0 and 1 at every pause longer
// than `pause_ms`; returns the number of distinct speakers, at least 1.
std::uint32_t assign_speakers_by_pause(std::vector<TranscriptWord>& words, std::uint64_t pause_ms);

// Whether a word is a hesitation ("um", "uh", 嗯, 那个 ...), whatever its case
// and punctuation.
bool is_filler_word(std::string_view text);

}  // namespace pivra::transcribe
