#pragma once
// Trimming of Unicode white space (the White_Space property) from UTF-8 text,
// and telling Chinese, Japanese and Korean script apart.

#include <string_view>

namespace pivra::recognize {

std::string_view trim_unicode_space(std::string_view text);

inline bool is_blank(std::string_view text) { return trim_unicode_space(text).empty(); }

// True when the text holds a CJK ideograph, kana, CJK punctuation or a full-width form.
bool holds_cjk(std::string_view text);

}  // namespace pivra::recognize
