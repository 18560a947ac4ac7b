#pragma once
// Trimming of Unicode white space (the White_Space property) from UTF-8 text.

#include <string_view>

namespace pivra::recognize {

std::string_view trim_unicode_space(std::string_view text);

inline bool is_blank(std::string_view text) { return trim_unicode_space(text).empty(); }

}  // namespace pivra::recognize
