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

// Characters of UTF-8 text, counted as the bytes that do not continue a
// sequence (a stray byte counts as one character).
std::size_t utf8_char_count(std::string_view text);
// The byte offset where character `index` starts; the text's length for an
// index at or past the end.
std::size_t utf8_offset_of_char(std::string_view text, std::size_t index);
// The number of characters that start before byte offset `byte`.
std::size_t utf8_char_index(std::string_view text, std::size_t byte);
// Whether `byte` (at most the length) starts a character or ends the text.
bool is_utf8_boundary(std::string_view text, std::size_t byte);

// Decodes the scalar value at `pos` and advances past it; an invalid byte
// reads as U+FFFD and advances by one.
char32_t next_utf8_char(std::string_view text, std::size_t& pos);
// The last scalar value of non-empty text (U+FFFD for a broken sequence).
char32_t last_utf8_char(std::string_view text);
// Unicode White_Space.
bool is_unicode_space(char32_t c);
// The text without Unicode white space at either end.
std::string_view trim_unicode_space(std::string_view text);

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t cp);

// `bytes` with each maximal ill-formed subpart replaced by U+FFFD (a
// truncated sequence is one replacement, a stray byte another).
std::string to_valid_utf8(std::string_view bytes);

// The text of a C buffer: up to its first NUL (or all `size` bytes when it has
// none), made valid UTF-8 as above. For the messages of the native layer.
std::string c_buffer_text(const char* buffer, std::size_t size);

}  // namespace pivra::base
