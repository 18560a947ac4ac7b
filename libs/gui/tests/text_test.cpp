#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include "gui/app.h"
#include "gui/text.h"

namespace pivra::gui {
namespace {

class TextTest : public ::testing::Test {
 protected:
  App app;
  ResolvedText style() {
    ResolvedText s;
    s.size = 16;
    s.line_height = 20;
    return s;
  }
};

TEST_F(TextTest, OffsetsAreUtf8BytesOnEveryCharacterBoundary) {
  // "aé漢😀b": bytes 0 a, 1 é (2), 3 漢 (3), 6 😀 (4), 10 b, 11 end
  auto t = TextLayout::create("a\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80" "b", style(), std::nullopt);
  struct Row {
    std::size_t byte;
    bool boundary;
  };
  float last_x = -1;
  for (auto [byte, boundary] : {Row{0, true}, Row{1, true}, Row{2, false}, Row{3, true}, Row{4, false},
                                Row{6, true}, Row{8, false}, Row{10, true}, Row{11, true}, Row{12, false}}) {
    auto p = t->position_for_index(byte);
    EXPECT_EQ(p.has_value(), boundary) << byte;
    if (p) {
      EXPECT_GT(p->x, last_x) << byte;
      last_x = p->x;
      // The point of a boundary maps back to the same byte offset.
      EXPECT_EQ(t->index_for_point({p->x + 0.1f, p->y + 5}), byte) << byte;
    }
  }
}

TEST_F(TextTest, PointsBesideTheGlyphsSnapToTheLineEnds) {
  auto t = TextLayout::create("hello", style(), std::nullopt);
  t->origin = {100, 50};
  EXPECT_EQ(t->index_for_point({0, 55}), 0u);
  EXPECT_EQ(t->index_for_point({1000, 55}), 5u);
  EXPECT_EQ(t->index_for_point({1000, 500}), 5u);  // below the last line
  auto start = t->position_for_index(0);
  ASSERT_TRUE(start);
  EXPECT_EQ(*start, (Point{100, 50}));  // window coordinates, top of the line
}

TEST_F(TextTest, WrappedTextHasOnePositionPerVisualLine) {
  auto t = TextLayout::create("alpha beta gamma delta", style(), 70.f);
  ASSERT_GE(t->line_count(), 2u);
  EXPECT_EQ(t->line_height(), 20);
  EXPECT_EQ(t->size().height, 20.f * static_cast<float>(t->line_count()));
  auto first = t->position_for_index(0), later = t->position_for_index(17);  // "delta"
  ASSERT_TRUE(first && later);
  EXPECT_GT(later->y, first->y);
  EXPECT_EQ(t->line_for_index(0), 0u);
  EXPECT_GE(*t->line_for_index(17), 1u);
  // A point on the second line finds an offset on that line.
  std::size_t i = t->index_for_point({1, first->y + 25});
  EXPECT_EQ(t->line_for_index(i), 1u);
}

TEST_F(TextTest, ALineBreakStartsANewLineWithOrWithoutWrapping) {
  for (bool wrap : {true, false}) {
    SCOPED_TRACE(wrap);
    ResolvedText st = style();
    if (!wrap) st.white_space = WhiteSpace::NoWrap;
    // "ab\n\nc": the empty middle line counts too.
    auto t = TextLayout::create("ab\n\nc", st, wrap ? std::optional(300.f) : std::nullopt);
    EXPECT_EQ(t->line_count(), 3u);
    EXPECT_EQ(t->size().height, 60.f);
    EXPECT_EQ(t->line_for_index(1), 0u);
    EXPECT_EQ(t->line_for_index(4), 2u);  // "c"
    auto c = t->position_for_index(4);
    ASSERT_TRUE(c);
    EXPECT_EQ(t->index_for_point({c->x + 0.1f, c->y + 5}), 4u);
  }
}

// Wrapped text held to a number of lines (a card's two-line title): what
// would take more ends its last line with an ellipsis, within the width,
// in any script; what fits is left whole.
TEST_F(TextTest, WrappedTextPastItsLinesEndsTheLastOneWithAnEllipsis) {
  struct Case {
    const char* name;
    std::string text;
    int lines;
    bool cut;
  };
  const Case cases[] = {
      {"a long Latin title", "Quarterly planning review with the design and sales teams, part two", 2, true},
      {"a long Chinese title", "第三季度规划评审会议与设计团队和销售团队的第二部分录制内容", 2, true},
      {"one broken line too many", "first\nsecond\nthird", 2, true},
      {"a title that fits", "Team demo", 2, false},
      {"three lines allowed", "first\nsecond\nthird", 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResolvedText s = style();
    s.max_lines = c.lines;
    auto t = TextLayout::create(c.text, s, 120.f);
    EXPECT_EQ(t->elided(), c.cut);
    EXPECT_LE(t->line_count(), std::size_t(c.lines));
    EXPECT_LE(t->size().width, 120.f);
    EXPECT_LE(t->size().height, 20.f * float(c.lines));
    // A point past the end maps to the whole text's end, cut or not.
    EXPECT_EQ(t->index_for_point({1000, 20.f * float(c.lines) - 5}), t->text().size());
  }
}

TEST_F(TextTest, SingleLineEllipsisFitsAndMapsTheCutToTheEnd) {
  ResolvedText s = style();
  s.white_space = WhiteSpace::NoWrap;
  s.overflow = TextOverflow::Ellipsis;
  auto t = TextLayout::create("a fairly long label that cannot fit", s, 60.f);
  EXPECT_TRUE(t->elided());
  EXPECT_EQ(t->line_count(), 1u);
  EXPECT_LE(t->size().width, 60.f);
  EXPECT_EQ(t->index_for_point({1000, 5}), t->text().size());
  auto fits = TextLayout::create("ok", s, 60.f);
  EXPECT_FALSE(fits->elided());
}

TEST_F(TextTest, CjkTextGetsGlyphsFromTheFallbackFont) {
  auto t = TextLayout::create("\xE5\xBD\x95\xE5\x88\xB6", style(), std::nullopt);  // 录制
  EXPECT_GT(t->size().width, 20);
  QImage image(64, 32, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    QPainter p(&image);
    t->paint(p, black());
  }
  int dark = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 128;
  EXPECT_GT(dark, 20);  // drawn glyphs, not empty boxes' thin outlines
}

// A layout kept for another width limit must be the one a fresh layout
// there would be: where it says it holds, a fresh one has its size, its
// lines and its cut; and a left-aligned label that fits keeps its layout
// however its room changes around it.
TEST_F(TextTest, ALayoutHoldsForAnotherLimitOnlyWhereItWouldComeOutTheSame) {
  struct Case {
    const char* name;
    const char* text;
    WhiteSpace white_space;
    TextOverflow overflow;
    TextAlign align;
    std::optional<float> made_for, max;
    bool holds;
  };
  constexpr auto wrap = WhiteSpace::Normal, one_line = WhiteSpace::NoWrap;
  constexpr auto clip = TextOverflow::Clip, cut = TextOverflow::Ellipsis;
  constexpr auto left = TextAlign::Left, centre = TextAlign::Center;
  const Case cases[] = {
      {"label with more room", "Zoom & Pan", wrap, clip, left, 300.f, 320.f, true},
      {"label with less room, still fitting", "Zoom & Pan", wrap, clip, left, 300.f, 200.f, true},
      {"label without a limit", "Zoom & Pan", wrap, clip, left, 300.f, std::nullopt, true},
      {"label that would wrap", "Zoom & Pan", wrap, clip, left, 300.f, 30.f, false},
      {"wrapped text", "alpha beta gamma delta", wrap, clip, left, 70.f, 90.f, false},
      {"one line, never cut", "alpha beta gamma delta", one_line, clip, left, 70.f, 20.f, true},
      {"one line that would be cut", "alpha beta gamma delta", one_line, cut, left, 400.f, 60.f, false},
      {"one line, cut", "alpha beta gamma delta", one_line, cut, left, 60.f, 400.f, false},
      {"one line, cut, the same limit", "alpha beta gamma delta", one_line, cut, left, 60.f, 60.f, true},
      {"centred", "Zoom & Pan", wrap, clip, centre, 300.f, 320.f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResolvedText st = style();
    st.white_space = c.white_space;
    st.overflow = c.overflow;
    st.align = c.align;
    const auto kept = TextLayout::create(c.text, st, c.made_for);
    const auto fresh = TextLayout::create(c.text, st, c.max);
    EXPECT_EQ(kept->holds_for(c.made_for, c.max), c.holds);
    if (kept->holds_for(c.made_for, c.max)) {
      EXPECT_EQ(kept->size(), fresh->size());
      EXPECT_EQ(kept->line_count(), fresh->line_count());
      EXPECT_EQ(kept->elided(), fresh->elided());
    }
  }
}

}  // namespace
}  // namespace pivra::gui
