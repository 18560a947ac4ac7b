#include "recognize/unicode_space.h"

#include <cstdint>

#include "base/utf8.h"

namespace pivra::recognize {

namespace {

bool is_cjk(char32_t c) {
  return (c >= 0x2e80 && c <= 0x9fff) || (c >= 0xf900 && c <= 0xfaff) ||
         (c >= 0xfe30 && c <= 0xfe4f) || (c >= 0xff00 && c <= 0xffef) ||
         (c >= 0x20000 && c <= 0x3ffff);
}

}  // namespace

bool holds_cjk(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (is_cjk(base::next_utf8_char(text, i))) {
      return true;
    }
  }
  return false;
}

}  // namespace pivra::recognize
