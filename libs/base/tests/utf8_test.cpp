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

TEST(Utf8, IllFormedPartsBecomeOneReplacementEach) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"a\x80" "b", "a" + r + "b"},
      {"ok\xE4\xB8", "ok" + r},                  // truncated at the end: one
      {"\xE4\xB8" "x", r + "x"},                  // truncated before ASCII: one
      {"\xC0\xAF", r + r},                        // overlong lead is never a prefix
      {"\xED\xA0\x80", r + r + r},               // surrogates: each byte
      {"\xF0\x9F\x98", r},                       // 4-byte sequence cut short
      {"\xF0\x9F\x98\x80\xFF", "\xF0\x9F\x98\x80" + r},
  };
  for (const auto& c : cases) EXPECT_EQ(pivra::base::to_valid_utf8(c.in), c.out) << c.in;

  const char buffer[8] = {'e', 'r', 'r', '\xFF', 0, 'x', 'y', 'z'};
  EXPECT_EQ(pivra::base::c_buffer_text(buffer, sizeof buffer), "err" + r);
  const char full[3] = {'a', 'b', 'c'};
  EXPECT_EQ(pivra::base::c_buffer_text(full, sizeof full), "abc");
}

TEST(Utf8, CharacterIndicesAndByteOffsets) {
  const std::string text = "a\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80" "b";  // aé漢😀b: starts 0 1 3 6 10, end 11
  EXPECT_EQ(pivra::base::utf8_char_count(text), 5u);
  EXPECT_EQ(pivra::base::utf8_char_count(""), 0u);
  struct Case {
    std::size_t index, byte;
  };
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, 3}, Case{3, 6}, Case{4, 10}, Case{5, 11}, Case{9, 11}})
    EXPECT_EQ(pivra::base::utf8_offset_of_char(text, c.index), c.byte) << c.index;
  // Characters that start before a byte: one inside a character counts it.
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{2, 3}, Case{3, 4}, Case{4, 7}, Case{5, 11}, Case{5, 40}})
    EXPECT_EQ(pivra::base::utf8_char_index(text, c.byte), c.index) << c.byte;
  for (std::size_t byte : {0u, 1u, 3u, 6u, 10u, 11u}) EXPECT_TRUE(pivra::base::is_utf8_boundary(text, byte)) << byte;
  for (std::size_t byte : {2u, 4u, 7u, 9u, 12u}) EXPECT_FALSE(pivra::base::is_utf8_boundary(text, byte)) << byte;
}
