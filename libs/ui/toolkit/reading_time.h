#pragma once
// How long a passing message (a toast) stays up: long enough to read, 50 ms
// a character, never less than the kind of message asks nor more than 12 s.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "base/utf8.h"

namespace pivra::toolkit {

inline std::chrono::milliseconds reading_time(std::string_view message, std::chrono::milliseconds least) {
  const auto read = std::chrono::milliseconds(50 * std::int64_t(base::utf8_char_count(message)));
  return std::clamp(read, least, std::max(least, std::chrono::milliseconds(12000)));
}

}  // namespace pivra::toolkit
