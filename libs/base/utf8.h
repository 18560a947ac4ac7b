#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pivra::base {

// Offset of the first byte that is not part of a well-formed UTF-8 sequence
// (overlongs, surrogates and values above U+10FFFF included), or npos.
std::size_t first_invalid_utf8(std::string_view bytes);

inline bool is_valid_utf8(std::string_view bytes) {
  return first_invalid_utf8(bytes) == std::string_view::npos;
}

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t cp);

// `bytes` with each maximal ill-formed subpart replaced by U+FFFD (a
// truncated sequence is one replacement, a stray byte another).
std::string to_valid_utf8(std::string_view bytes);

// The text of a C buffer: up to its first NUL (or all `size` bytes when it has
// none), made valid UTF-8 as above. For the messages of the native layer.
std::string c_buffer_text(const char* buffer, std::size_t size);

}  // namespace pivra::base
