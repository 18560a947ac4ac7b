#include "model/transcript/transcript.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <set>

#include "base/replace_file.h"
#include "base/saturating.h"
#include "base/utf8.h"
#include "model/project/bundle_file.h"
#include "model/project/text.h"

namespace pivra::transcribe {

namespace {

constexpr std::uint64_t kSegmentGapMs = 900;
constexpr std::size_t kSegmentMaxWords = 24;

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Full stop, exclamation and question marks, line feed, and their ideographic forms.
constexpr std::u32string_view kSentenceEnds = U".!?\n\u3002\uFF1F\uFF01";

// Letters and numbers in Unicode's sense.
bool is_alphanumeric(char32_t c) {
  auto cp = static_cast<UChar32>(c);
  return u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(cp) & U_GC_N_MASK) != 0;
}

}  // namespace

std::optional<Transcript> load_transcript(const std::filesystem::path& project_dir) {
  auto text = base::read_file(project_dir / kTranscriptFile);
  if (!text) return std::nullopt;
  auto transcript = json::from_str<Transcript>(*text);
  if (!transcript) return std::nullopt;
  return std::move(*transcript);
}

std::expected<void, std::string> save_transcript(const std::filesystem::path& project_dir,
                                                 const Transcript& transcript) {
  auto text = json::to_string_pretty(transcript);
  if (!text) return std::unexpected(text.error().message());
  return project::write_bundle_file(project_dir, kTranscriptFile, *text);
}

void append_word(std::string& text, std::string_view word) {
  if (!text.empty() && static_cast<unsigned char>(text.back()) < 0x80 && !word.empty() &&
      is_ascii_alnum(word.front()))
    text.push_back(' ');
  text.append(word);
}

std::vector<TranscriptSegment> group_segments(std::span<const TranscriptWord> words) {
  std::vector<TranscriptSegment> segments;
  std::span<const TranscriptWord> group;  // a run of `words`
  auto close = [&] {
    if (group.empty()) return;
    TranscriptSegment s{group.front().start_ms, group.back().end_ms, {}};
    for (const auto& w : group) append_word(s.text, w.text);
    segments.push_back(std::move(s));
    group = {};
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const TranscriptWord& w = words[i];
    if (!group.empty() && (base::sub_sat(w.start_ms, group.back().end_ms) > kSegmentGapMs ||
                           group.size() >= kSegmentMaxWords))
      close();
    group = words.subspan(i - group.size(), group.size() + 1);
    if (project::ends_with_one_of(w.text, kSentenceEnds)) close();
  }
  close();
  return segments;
}

std::uint32_t assign_speakers_by_pause(std::vector<TranscriptWord>& words, std::uint64_t pause_ms) {
  if (words.empty()) return 1;
  bool all_known = std::all_of(words.begin(), words.end(), [](const auto& w) { return w.speaker.has_value(); });
  if (!all_known) {
    if (!words.front().speaker) words.front().speaker = 0;
    std::uint32_t label = 0;
    for (std::size_t i = 1; i < words.size(); ++i) {
      if (base::sub_sat(words[i].start_ms, words[i - 1].end_ms) > pause_ms) label ^= 1;
      if (!words[i].speaker) words[i].speaker = label;
    }
  }
  std::set<std::uint32_t> speakers;
  for (const auto& w : words) speakers.insert(*w.speaker);
  return static_cast<std::uint32_t>(std::max<std::size_t>(speakers.size(), 1));
}

bool is_filler_word(std::string_view text) {
  static constexpr std::array<std::string_view, 17> kFillers = {
      "um", "uh", "er", "ah", "mm", "uhh", "uhm", "ahh", "hmm", "mhm", "uhhuh",
      "\u55EF", "\u554A", "\u5443", "\u989D", "\u90A3\u4E2A", "\u5C31\u662F"};
  std::string kept;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = project::next_char(text, pos);
    if (!is_alphanumeric(c)) continue;
    base::append_utf8(kept, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
  }
  return std::find(kFillers.begin(), kFillers.end(), kept) != kFillers.end();
}

}  // namespace pivra::transcribe
