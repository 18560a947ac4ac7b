#include "recognize/reading_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pivra::recognize::group_into_lines;
using pivra::recognize::OcrLine;

std::vector<std::string> texts(const std::vector<OcrLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.text);
  return out;
}

// Rows of pieces 20 px high every 30 px; each row lists (text, x, width).
std::vector<OcrLine> rows(std::vector<std::vector<std::tuple<std::string, float, float>>> spec,
                          float y0 = 0) {
  std::vector<OcrLine> pieces;
  for (std::size_t r = 0; r < spec.size(); ++r) {
    for (const auto& [text, x, width] : spec[r]) {
      pieces.push_back({text, x, y0 + 30.0f * r, width, 20});
    }
  }
  std::reverse(pieces.begin(), pieces.end());  // the order they come in is not the reading order
  return pieces;
}

TEST(ReadingOrderTest, PiecesBecomeLinesInReadingOrder) {
  struct Case {
    const char* name;
    std::vector<OcrLine> pieces;
    std::vector<std::string> lines;
  };
  auto two_columns = rows({{{"L1", 0, 400}, {"R1", 460, 400}},
                           {{"L2", 0, 380}, {"R2", 460, 390}},
                           {{"L3", 0, 300}, {"R3", 460, 200}}},
                          60);
  auto with_heading = two_columns;
  with_heading.push_back({"Heading", 0, 0, 860, 24});
  const std::vector<Case> cases = {
      {"two text columns are read one after the other", two_columns,
       {"L1", "L2", "L3", "R1", "R2", "R3"}},
      {"a heading across the columns comes first", with_heading,
       {"Heading", "L1", "L2", "L3", "R1", "R2", "R3"}},
      {"a listing's short columns stay rows, even with wide gaps",
       rows({{{"-rwxr-xr-x", 0, 120}, {"4096", 300, 50}, {"build", 420, 60}},
             {{"-rw-r--r--", 0, 120}, {"220", 310, 40}, {"notes.txt", 420, 100}}}),
       {"-rwxr-xr-x 4096 build", "-rw-r--r-- 220 notes.txt"}},
      {"a narrow gap between wide pieces is a word space",
       rows({{{"left half", 0, 400}, {"right half", 420, 400}},
             {{"and more", 0, 400}, {"of it", 420, 400}}}),
       {"left half right half", "and more of it"}},
      {"pieces slightly out of line join their row, blanks go",
       {{"b", 100, 2, 40, 20}, {"a", 0, 0, 40, 20}, {"  ", 0, 40, 40, 20}, {"c", 0, 80, 40, 20}},
       {"a b", "c"}},
      {"a thin stroke within a line's height is part of it, not a line of its own",
       {{"b", 290, 245, 36, 6}, {"a", 0, 245, 287, 19}, {"c", 289, 250, 38, 14}, {"d", 0, 295, 300, 19}},
       {"a c b", "d"}},
      // The layout's pieces of "Hello World" over "第二行" in a terminal crop
      // that cuts into the cursor below: the second line came as its top bars,
      // its bottom bars and its last character.
      {"a line cut across its strokes into a top and a bottom part is one line",
       {{"hello", 42, 48, 322, 38}, {"bottom", 64, 134, 82, 14}, {"top", 64, 104, 140, 12},
        {"last", 160, 114, 46, 36}},
       {"hello", "top bottom last"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts(group_into_lines(c.pieces)), c.lines);
  }
}

TEST(ReadingOrderTest, ALineBoxIsTheUnionOfItsPiecesAndStaysInItsColumn) {
  const auto lines = group_into_lines(rows({{{"a", 10, 300}, {"b", 330, 100}, {"R", 600, 400}},
                                            {{"c", 10, 420}, {"R", 600, 400}}}));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], (OcrLine{"a b", 10, 0, 420, 20}));
  EXPECT_EQ(lines[1], (OcrLine{"c", 10, 30, 420, 20}));
  EXPECT_EQ(lines[2], (OcrLine{"R", 600, 0, 400, 20}));
}

}  // namespace
