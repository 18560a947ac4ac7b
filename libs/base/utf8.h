#pragma once

#include <cstddef>
#include <string_view>

namespace pivra::base {

// Offset of the first byte that is not part of a well-formed UTF-8 sequence
// (overlongs, surrogates and values above U+10FFFF included), or npos.
std::size_t first_invalid_utf8(std::string_view bytes);

inline bool is_valid_utf8(std::string_view bytes) {
  return first_invalid_utf8(bytes) == std::string_view::npos;
}

}  // namespace pivra::base
