#pragma once
// Blank text and telling Chinese, Japanese and Korean script apart.

#include <string_view>

#include "base/utf8.h"

namespace pivra::recognize {

using base::trim_unicode_space;

inline bool is_blank(std::string_view text) { return trim_unicode_space(text).empty(); }

// True when the text holds a CJK ideograph, kana, CJK punctuation or a full-width form.
bool holds_cjk(std::string_view text);

}  // namespace pivra::recognize
