#pragma once
// Records of the speech-recognition tool's JSON output (whisper-cli): the
// segments, their tokens with millisecond offsets, and segment stamps. Read
// from the parsed document, so a key given twice keeps its last value; keys
// not listed here (the segment-level "offsets" among them) are ignored.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/record.h"
#include "json/value.h"

namespace pivra::transcribe {

// A segment stamp as the tool writes it: milliseconds or a clock text.
struct WTime0 {
  std::variant<std::uint64_t, std::string> value;
  bool operator==(const WTime0&) const = default;
};

struct WTime0Codec {
  template <class In>
  static json::Status read(In& in, WTime0& out) {
    json::Value v;
    if (auto s = in.parse_value(v); !s) return s;
    if (const auto* n = v.as_number(); n && n->kind == json::Number::Kind::unsigned_int) {
      out.value = n->u;
      return {};
    }
    if (const auto* s = v.as_string()) {
      out.value = *s;
      return {};
    }
    return std::unexpected(in.fix(json::Error{"data did not match any variant of untagged enum WTime0"}));
  }
  static void write(json::Writer& w, const WTime0& v) {
    if (const auto* ms = std::get_if<std::uint64_t>(&v.value)) w.u64(*ms);
    else w.string(std::get<std::string>(v.value));
  }
};
WTime0Codec pivra_json_codec(std::type_identity<WTime0>);

// A token's start and end in milliseconds.
struct WMsRange {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  bool operator==(const WMsRange&) const = default;
};
PIVRA_RECORD(WMsRange, "WMsRange", field("from", &WMsRange::from, required),
             field("to", &WMsRange::to, required));

// A recognised segment's start and end stamps.
struct WStampRange {
  WTime0 from;
  WTime0 to;
  bool operator==(const WStampRange&) const = default;
};
PIVRA_RECORD(WStampRange, "WStampRange", field("from", &WStampRange::from, required),
             field("to", &WStampRange::to, required));

struct WToken {
  std::string text;
  std::optional<WMsRange> offsets;  // tokens without offsets carry no time
  bool operator==(const WToken&) const = default;
};
PIVRA_RECORD(WToken, "WToken", field("text", &WToken::text, required),
             field("offsets", &WToken::offsets, optional));

// One recognised segment; each key may be absent or null.
struct WTranscription {
  std::optional<WStampRange> timestamps;
  std::optional<std::vector<WToken>> tokens;
  std::optional<std::string> text;
  bool operator==(const WTranscription&) const = default;
};
PIVRA_RECORD(WTranscription, "WTranscription",
             field("timestamps", &WTranscription::timestamps, optional),
             field("tokens", &WTranscription::tokens, optional),
             field("text", &WTranscription::text, optional));

// The whole document.
struct WOutput {
  std::vector<WTranscription> transcription;
  bool operator==(const WOutput&) const = default;
};
PIVRA_RECORD(WOutput, "WOutput", field("transcription", &WOutput::transcription, required));

}  // namespace pivra::transcribe
