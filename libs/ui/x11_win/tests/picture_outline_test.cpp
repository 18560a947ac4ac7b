// The rounded outline a surface of its own is cut to, row by row: the
// window's shape and the frame painted inside it both follow it.

#include <gtest/gtest.h>

#include <algorithm>

#include "ui/x11_win/picture_surface.h"

namespace pivra::x11_win {
namespace {

using Span = PictureSurface::Span;

TEST(PictureOutline, RoundedCornersAreCutAlikeOnEverySide) {
  struct Case {
    int width, height, radius;
    int reach;          // the radius as it applies (at most half the shorter side)
    bool corner_cut;    // the first row narrower than the window
  };
  for (const Case c : {Case{216, 256, 10, 10, true}, Case{216, 256, 0, 0, false}, Case{20, 10, 50, 5, true},
                       Case{3, 3, 1, 1, false}}) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " r" << c.radius);
    const std::vector<Span> rows = PictureSurface::outline(c.width, c.height, c.radius);
    ASSERT_EQ(rows.size(), std::size_t(c.height));
    int previous = 0;
    for (int y = 0; y < c.height; ++y) {
      const Span s = rows[std::size_t(y)];
      EXPECT_EQ(s.x + s.width, c.width - s.x) << y << ": centred";
      EXPECT_EQ(s.x, rows[std::size_t(c.height - 1 - y)].x) << y << ": the bottom as the top";
      if (y >= c.reach && y < c.height - c.reach) {
        EXPECT_EQ(s.width, c.width) << y << ": whole past the corners";
      }
      if (y < c.reach) {
        EXPECT_GE(s.width, previous) << y << ": no narrower towards the middle";
        previous = s.width;
      }
    }
    EXPECT_EQ(rows.front().x > 0, c.corner_cut);
  }
  EXPECT_TRUE(PictureSurface::outline(10, 0, 4).empty());
}

}  // namespace
}  // namespace pivra::x11_win
