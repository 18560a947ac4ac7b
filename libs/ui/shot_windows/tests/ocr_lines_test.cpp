// Where the text-recognition window draws its lines and at which size: the
// lines of one type share a size whatever ink their boxes hold.

#include <gtest/gtest.h>

#include "ui/shot_windows/ocr_view.h"

namespace pivra::shot_windows {
namespace {

recognize::OcrLayout layout_of(std::initializer_list<float> heights) {
  recognize::OcrLayout layout;
  float y = 0;
  for (const float h : heights) {
    layout.lines.push_back({"Typed line", 10, y, 300, h});
    y += h + 8;
  }
  return layout;
}

TEST(OcrLines, LinesOfOneTypeShareTheirSizeAndAHeadingKeepsItsOwn) {
  struct Row {
    const char* name;
    recognize::OcrLayout layout;
    float scale;
    std::vector<float> font;  // points, per line
  } rows[] = {
      // 24-px boxes read at 24 × 0.82; the last one with descenders too.
      {"a paragraph whose last line has descenders", layout_of({24, 24, 24, 30}), 1, {19.68f, 19.68f, 19.68f, 19.68f}},
      {"the same at two pixels a point", layout_of({48, 48, 60}), 2, {19.68f, 19.68f, 19.68f}},
      {"a heading over the paragraph", layout_of({60, 24, 24, 24, 26}), 1, {49.2f, 19.68f, 19.68f, 19.68f, 19.68f}},
      {"one line", layout_of({30}), 1, {24.6f}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto placed = place_lines(row.layout, row.scale);
    ASSERT_EQ(placed.size(), row.font.size());
    for (std::size_t i = 0; i < placed.size(); ++i) {
      ASSERT_TRUE(placed[i]) << i;
      EXPECT_NEAR(placed[i]->font_size, row.font[i], 0.01f) << i;
      // Each box stays where the line was read, at its own height.
      EXPECT_FLOAT_EQ(placed[i]->box.origin.y, row.layout.lines[i].y / row.scale) << i;
      EXPECT_FLOAT_EQ(placed[i]->box.size.height, row.layout.lines[i].height / row.scale) << i;
    }
  }
  EXPECT_TRUE(place_lines({}, 1).empty());
}

}  // namespace
}  // namespace pivra::shot_windows
