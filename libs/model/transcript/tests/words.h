#pragma once
// Transcript words for the tests.

#include <cstdint>
#include <optional>
#include <string>

#include "model/transcript/transcript.h"

namespace pivra::testing {

inline transcribe::TranscriptWord word(std::uint64_t start_ms, std::uint64_t end_ms, std::string text) {
  return {start_ms, end_ms, std::move(text), std::nullopt, std::nullopt};
}

}  // namespace pivra::testing
