#include "recognize/ocr_layout.h"

#include <gtest/gtest.h>

using pivra::recognize::OcrLayout;
using pivra::recognize::OcrLine;

TEST(OcrLayout, TextJoinsLinesUnchangedAndBlankIgnoresWhiteSpace) {
  struct Case {
    std::vector<std::string> lines;
    std::string text;
    bool blank;
  } cases[] = {
      {{}, "", true},
      {{"a", "", "b"}, "a\n\nb", false},
      {{"   "}, "   ", true},
      {{" \t", "\xE3\x80\x80"}, " \t\n\xE3\x80\x80", true},  // ideographic space
      {{"  x "}, "  x ", false},
  };
  for (const auto& c : cases) {
    OcrLayout layout;
    for (const auto& t : c.lines) layout.lines.push_back(OcrLine{t});
    EXPECT_EQ(layout.text(), c.text);
    EXPECT_EQ(layout.is_blank(), c.blank) << c.text;
  }
}
