#include "model/project/text.h"

#include "base/utf8.h"

namespace pivra::project {

bool is_white_space(char32_t c) { return base::is_unicode_space(c); }

char32_t next_char(std::string_view s, std::size_t& pos) { return base::next_utf8_char(s, pos); }

char32_t last_char(std::string_view s) { return base::last_utf8_char(s); }

bool ends_with_one_of(std::string_view s, std::u32string_view marks) {
  return !s.empty() && marks.find(last_char(s)) != std::u32string_view::npos;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size(); ++n) next_char(s, pos);
  return n;
}

std::string_view trim_white_space(std::string_view s) { return base::trim_unicode_space(s); }

std::size_t prefix_bytes(std::string_view s, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < s.size(); ++i) next_char(s, pos);
  return pos;
}

std::optional<std::uint32_t> parse_hex_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<std::uint64_t>(d);
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}


}  // namespace pivra::project
