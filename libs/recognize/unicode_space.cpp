#include "recognize/unicode_space.h"

#include <cstdint>

namespace pivra::recognize {

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
         c == 0x205f || c == 0x3000;
}

// Decodes the scalar starting at `i`; malformed bytes decode as U+FFFD, which is not space.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& length) {
  const auto b = static_cast<unsigned char>(s[i]);
  length = b < 0x80 ? 1 : b >> 5 == 0x6 ? 2 : b >> 4 == 0xe ? 3 : b >> 3 == 0x1e ? 4 : 1;
  if (length == 1 || i + length > s.size()) {
    length = 1;
    return b < 0x80 ? b : 0xfffd;
  }
  char32_t c = b & (0x7f >> length);
  for (std::size_t k = 1; k < length; ++k) {
    c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
  }
  return c;
}

// Start of the scalar that ends right before `end`.
std::size_t previous_start(std::string_view s, std::size_t end) {
  std::size_t i = end - 1;
  while (i > 0 && end - i < 4 && (static_cast<unsigned char>(s[i]) & 0xc0) == 0x80) {
    --i;
  }
  return i;
}

bool is_cjk(char32_t c) {
  return (c >= 0x2e80 && c <= 0x9fff) || (c >= 0xf900 && c <= 0xfaff) ||
         (c >= 0xfe30 && c <= 0xfe4f) || (c >= 0xff00 && c <= 0xffef) ||
         (c >= 0x20000 && c <= 0x3ffff);
}

}  // namespace

bool holds_cjk(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 0;
    if (is_cjk(decode_at(text, i, length))) {
      return true;
    }
    i += length;
  }
  return false;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 0;
    if (!is_white_space(decode_at(text, begin, length))) {
      break;
    }
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = previous_start(text, end);
    std::size_t length = 0;
    if (start < begin || start + length > end ||
        !is_white_space(decode_at(text, start, length)) || start + length != end) {
      break;
    }
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace pivra::recognize
