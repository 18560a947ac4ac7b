#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

using pivra::base::first_invalid_utf8;

TEST(Utf8, FindsTheFirstMalformedByte) {
  constexpr auto npos = std::string_view::npos;
  struct Case {
    std::string in;
    std::size_t at;
  } cases[] = {
      {"", npos},
      {"plain ascii text longer than eight", npos},
      {"wi\xC3\xA9" "dth\xE4\xB8\xAD", npos},  // é, 中
      {"\xF0\x9F\x98\x80", npos},              // U+1F600
      {"abc\x80", 3},                          // stray continuation
      {"abcdefgh\xC0\xAF", 8},                 // overlong '/'
      {"\xED\xA0\x80", 0},                     // surrogate D800
      {"\xF4\x90\x80\x80", 0},                 // above U+10FFFF
      {"ok\xE4\xB8", 2},                       // truncated at the end
      {"\xFF", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(first_invalid_utf8(c.in), c.at) << c.in;
}
