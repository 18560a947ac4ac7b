// Input-method ranges: UTF-16, UTF-8 and character positions of "a😀b" and
// friends, the reported selection, replacements with a length limit, and the
// keys a field keeps for itself.

#include <gtest/gtest.h>

#include "ui/toolkit/ime.h"

namespace {

using pivra::ime::ByteRange;
using pivra::ime::Utf16Range;
namespace ime = pivra::ime;

constexpr std::string_view kEmoji = "a\xF0\x9F\x98\x80" "b";  // a😀b: bytes 0,1..4,5; UTF-16 0,1..2,3

TEST(ImeRanges, ConvertBetweenUtf16AndBytes) {
  struct Case {
    std::string_view text;
    Utf16Range utf16;
    ByteRange bytes;
  };
  const Case to_bytes[] = {
      {kEmoji, {1, 3}, {1, 5}},
      {kEmoji, {2, 2}, {5, 5}},  // inside the surrogate pair: the end of the emoji
      {kEmoji, {0, 99}, {0, 6}},
      {kEmoji, {3, 1}, {5, 1}},  // not reordered
      {"", {3, 4}, {0, 0}},
      {"\xC3\xA9t\xC3\xA9", {1, 3}, {2, 5}},  // été
  };
  for (const Case& c : to_bytes)
    EXPECT_EQ(ime::utf16_range_to_bytes(c.text, c.utf16), c.bytes) << c.utf16.start << "," << c.utf16.end;
  const Case to_utf16[] = {
      {kEmoji, {3, 3}, {2, 2}},  // inside the emoji's bytes: its end
      {kEmoji, {3, 3}, {4, 5}},
      {kEmoji, {0, 4}, {0, 6}},
      {kEmoji, {1, 3}, {1, 5}},
      {"", {0, 0}, {4, 4}},
      // An offset inside a character counts it as passed.
      {"a\xC3\xA9", {1, 2}, {1, 3}},  // a, é
      {"\xC3\xA9t", {1, 1}, {1, 1}},
      {"a\xC3\xA9", {2, 2}, {7, 9}},  // past the end: the whole length
      {kEmoji, {0, 0}, {0, 0}},
  };
  for (const Case& c : to_utf16)
    EXPECT_EQ(ime::bytes_to_utf16_range(c.text, c.bytes), c.utf16) << c.bytes.start << "," << c.bytes.end;
}

TEST(ImeRanges, SelectionIsOrderedAndTellsItsDirection) {
  EXPECT_EQ(ime::selection("0123456789", 5, 2), (pivra::ime::Utf16Selection{{2, 5}, true}));
  EXPECT_EQ(ime::selection("0123456789", 2, 5), (pivra::ime::Utf16Selection{{2, 5}, false}));
  EXPECT_EQ(ime::selection(kEmoji, 1, 2), (pivra::ime::Utf16Selection{{1, 3}, false}));
  EXPECT_EQ(ime::selection(kEmoji, 99, 0), (pivra::ime::Utf16Selection{{0, 4}, true}));  // clamped
}

TEST(ImeRanges, ReplacementsKeepTheLimitAndTheMarkedText) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<Utf16Range> range;
    std::optional<ByteRange> marked;
    std::size_t anchor, caret;
    std::string inserted;
    bool mark;
    std::size_t max;
    std::string expected_text;
    ime::Replaced expected;
  };
  const Case cases[] = {
      {"full field takes nothing", "abcdefghijkl", {}, {}, 12, 12, "xyz", true, 12,
       "abcdefghijkl", {12, 12, std::nullopt}},
      {"composition cut to the room left", "abcdefghi", {}, {}, 9, 9, "\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C", true, 12,
       "abcdefghi\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96", {12, 12, ByteRange{9, 18}}},
      {"platform range", std::string(kEmoji), Utf16Range{1, 3}, {}, 0, 0, "X", false, 100, "aXb", {2, 2, std::nullopt}},
      {"range inside a surrogate pair", std::string(kEmoji), Utf16Range{2, 3}, {}, 0, 0, "X", false, 100,
       "a\xF0\x9F\x98\x80Xb", {3, 3, std::nullopt}},
      {"reversed platform range inserts at its start", "abcdef", Utf16Range{4, 1}, {}, 0, 0, "X", false, 100,
       "abcdXef", {5, 5, std::nullopt}},
      {"selection", "abcdef", {}, {}, 4, 1, "X", false, 100, "aXef", {2, 2, std::nullopt}},
      {"marked text replaced and marked again", "ab\xE4\xBD\xA0" "c", {}, ByteRange{2, 5}, 3, 3, "\xE5\xA5\xBD", true, 100,
       "ab\xE5\xA5\xBD" "c", {3, 3, ByteRange{2, 5}}},
      {"empty marked replacement ends the composition", "abc", {}, ByteRange{1, 2}, 2, 2, "", true, 100, "ac",
       {1, 1, std::nullopt}},
      {"caret beyond the end", "abc", {}, {}, 40, 40, "d", false, 100, "abcd", {4, 4, std::nullopt}},
      {"marked range beyond the text", "abc", {}, ByteRange{2, 9}, 3, 3, "Z", true, 100, "abZ", {3, 3, ByteRange{2, 3}}},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    const auto r = ime::apply_replace(text, c.range, c.marked, c.anchor, c.caret, c.inserted, c.mark, c.max);
    EXPECT_EQ(text, c.expected_text) << c.name;
    EXPECT_EQ(r, c.expected) << c.name;
  }
}

TEST(ImeRanges, TextControlKeys) {
  for (const char* key : {"up", "down", "left", "right", "home", "end", "pageup", "pagedown", "tab",
                          "enter", "return", "escape", "backspace", "delete"})
    EXPECT_TRUE(ime::is_text_control_key(key, false, false)) << key;
  for (const char* key : {"a", "space", "f1", ""}) EXPECT_FALSE(ime::is_text_control_key(key, false, false)) << key;
  EXPECT_TRUE(ime::is_text_control_key("a", true, false));
  EXPECT_TRUE(ime::is_text_control_key("a", false, true));
}

}  // namespace
