// What of a painted node the nodes painted after it leave uncovered: where a
// picture put on the window from outside its paint may go.

#include <gtest/gtest.h>

#include <optional>

#include "gui/cover.h"
#include "gui/paint.h"
#include "gui/tree.h"

namespace pivra::gui {
namespace {

constexpr Size kView{240, 160};

Element base() { return div().id("root").size_full().relative(); }
Element picture() {
  return canvas([](Bounds, CanvasPainter&) {}).paint_key(1).id("picture").absolute().left(10).top(10).w(100).h(50);
}
Element block(float x, float y, float w, float h) { return div().absolute().left(x).top(y).w(w).h(h).bg(rgb(0x336699)); }

float area(const std::vector<Bounds>& pieces) {
  float out = 0;
  for (const Bounds& b : pieces) out += b.size.width * b.size.height;
  return out;
}

TEST(Uncovered, WhatIsPaintedAfterANodeIsCutOutOfIt) {
  const struct {
    const char* name;
    Element (*scene)();
    std::optional<float> area;  // none: not told by rectangles
  } cases[] = {
      {"nothing over it", [] { return base().child(picture()); }, 100 * 50},
      {"a box beneath it", [] { return base().child(block(0, 0, 200, 100)).child(picture()); }, 100 * 50},
      {"a box over its corner (its reach one pixel wider)",
       [] { return base().child(picture()).child(block(80, 40, 40, 30)); }, 100 * 50 - 31 * 21},
      {"a box that paints nothing over it",
       [] { return base().child(picture()).child(div().absolute().left(0).top(0).w(200).h(100)); }, 100 * 50},
      {"a box over all of it", [] { return base().child(picture()).child(block(0, 0, 200, 100)); }, 0},
      {"under a faded box", [] { return base().child(div().absolute().inset(0).opacity(0.5f).child(picture())); },
       std::nullopt},
      {"inside a clip with rounded corners of its size: the corners' squares",
       [] {
         return base().child(div().absolute().left(10).top(10).w(100).h(50).overflow_hidden().rounded(8).child(
             canvas([](Bounds, CanvasPainter&) {}).paint_key(1).id("picture").absolute().left(0).top(0).w(100).h(50)));
       },
       100 * 50 - 4 * 9 * 9},
      {"a canvas after it that tells nothing of where it paints",
       [] { return base().child(picture()).child(canvas([](Bounds, CanvasPainter&) {}).absolute().left(200).top(0).w(10).h(10)); },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Tree tree = Tree::build(c.scene(), kView);
    const Node* node = tree.find("picture");
    ASSERT_NE(node, nullptr);
    const auto pieces = uncovered(tree, *node);
    ASSERT_EQ(pieces.has_value(), c.area.has_value());
    if (pieces) {
      EXPECT_FLOAT_EQ(area(*pieces), *c.area);
    }
  }
}

TEST(Uncovered, InnerPixelsLeaveOutPixelsCoveredInPart) {
  EXPECT_EQ(inner_pixels({{10.5f, 3}, {20, 4.9f}}), (Bounds{{11, 3}, {19, 4}}));
  EXPECT_EQ(inner_pixels({{1.2f, 1.2f}, {0.5f, 0.5f}}), (Bounds{{2, 2}, {0, 0}}));
}

}  // namespace
}  // namespace pivra::gui
