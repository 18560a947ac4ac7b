// Random bytes as an SRT or WebVTT file: the readers must never crash, every
// cue they keep has text and does not end before it starts, and the cues
// write out again.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/transcript/captions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  namespace captions = pivra::captions;
  for (const auto& cues : {captions::parse_srt(text), captions::parse_vtt(text)}) {
    for (const auto& cue : cues)
      if (cue.end_ms < cue.start_ms || cue.text.empty()) std::abort();
    (void)captions::format_srt(cues);
    (void)captions::format_vtt(cues);
  }
  return 0;
}
