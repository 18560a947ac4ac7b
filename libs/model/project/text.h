#pragma once
// Small Unicode helpers of the model: trimming and cutting user text by
// characters (scalar values), never inside a UTF-8 sequence.

#include <cstddef>
#include <string>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace pivra::project {

// Unicode White_Space.
bool is_white_space(char32_t c);

// Decodes the scalar value at `pos` and advances past it; an invalid byte
// reads as U+FFFD and advances by one.
char32_t next_char(std::string_view s, std::size_t& pos);

// The last scalar value of a non-empty `s` (U+FFFD for a broken sequence).
char32_t last_char(std::string_view s);

// Whether the last scalar value of `s` is one of `marks`.
bool ends_with_one_of(std::string_view s, std::u32string_view marks);

// Number of scalar values in `s`.
std::size_t char_count(std::string_view s);

// `s` without white space at either end.
std::string_view trim_white_space(std::string_view s);

// Byte length of the first `n` characters of `s` (all of it when shorter).
std::size_t prefix_bytes(std::string_view s, std::size_t n);

// An unsigned base-16 number: an optional "+", then hex digits of either
// case; none when empty, not hex or beyond 32 bits.
std::optional<std::uint32_t> parse_hex_u32(std::string_view s);

using base::to_valid_utf8;

}  // namespace pivra::project
