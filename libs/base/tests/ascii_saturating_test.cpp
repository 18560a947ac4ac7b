// ASCII case and space, and the saturating sums and differences.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "base/ascii.h"
#include "base/saturating.h"

namespace pivra::base {
namespace {

TEST(Ascii, CaseInsensitiveCompareFoldsOnlyAsciiLetters) {
  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"", "", true},
      {"png", "PNG", true},
      {"Transparent", "tRANSPARENT", true},
      {"https://", "HTTPS://", true},
      {"jpg", "jpeg", false},      // lengths differ
      {"png", "pn", false},
      {"@", "`", false},           // the bytes next to 'A' and 'a'
      {"[", "{", false},           // the bytes after 'Z' and 'z'
      {"\xC3\xA9", "\xC3\x89", false},  // é and É: only ASCII folds
      {std::string("a\0b", 3), std::string("A\0B", 3), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ascii_iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(ascii_iequals(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

TEST(Ascii, LowerUpperAndTrim) {
  EXPECT_EQ(ascii_lower("Cobrune 4K @[Z]`{z}"), "cobrune 4k @[z]`{z}");
  EXPECT_EQ(ascii_upper("#ef44a0 @[Z]`{z}"), "#EF44A0 @[Z]`{Z}");
  EXPECT_EQ(ascii_lower("\xC3\x89t\xC3\xA9"), "\xC3\x89t\xC3\xA9");  // "Été": É stays
  EXPECT_EQ(ascii_lower('Q'), 'q');
  EXPECT_EQ(ascii_upper('\xC3'), '\xC3');
  struct Case {
    std::string in, out;
  } trims[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"\t a b \r\n", "a b"},
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // no-break space is not ASCII space
      {std::string("\0x", 2), std::string("\0x", 2)},
  };
  for (const auto& c : trims) EXPECT_EQ(trim_space(c.in), c.out) << c.in;
}

TEST(Saturating, SumsAndDifferencesStopAtTheEnds) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t a, b, sum, difference;
  } cases[] = {
      {0, 0, 0, 0},
      {5, 3, 8, 2},
      {3, 5, 8, 0},
      {kMax - 1, 1, kMax, kMax - 2},
      {kMax - 1, 5, kMax, kMax - 6},
      {kMax, kMax, kMax, 0},
      {1, kMax, kMax, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(add_sat(c.a, c.b), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(sub_sat(c.a, c.b), c.difference) << c.a << " - " << c.b;
  }
  static_assert(add_sat(kMax, 1) == kMax && sub_sat(0, 1) == 0);
}

}  // namespace
}  // namespace pivra::base
