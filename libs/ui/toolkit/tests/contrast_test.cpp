#include "ui/toolkit/contrast.h"

#include <gtest/gtest.h>

#include "gui/app.h"
#include "gui/tree.h"

namespace pivra::toolkit::contrast {
namespace {

using gui::Rgba;
using gui::rgba;

TEST(ContrastRatioTest, RunsFromOneForEqualColoursToTwentyOneForBlackOnWhite) {
  EXPECT_NEAR(ratio(Rgba{0, 0, 0, 1}, Rgba{1, 1, 1, 1}), 21.0f, 0.01f);
  EXPECT_NEAR(ratio(Rgba{1, 1, 1, 1}, Rgba{0, 0, 0, 1}), 21.0f, 0.01f);
  EXPECT_NEAR(ratio(Rgba{0.5f, 0.2f, 0.9f, 1}, Rgba{0.5f, 0.2f, 0.9f, 1}), 1.0f, 0.001f);
  // #767676 on white is the usual 4.5:1 mark.
  EXPECT_NEAR(ratio(gui::rgb(0x767676), Rgba{1, 1, 1, 1}), 4.54f, 0.02f);
  const Rgba half = over(Rgba{0, 0, 0, 0.5f}, Rgba{1, 1, 1, 1});
  EXPECT_NEAR(half.r, 0.5f, 0.001f);
  EXPECT_EQ(half.a, 1.0f);
}

// The texts below 3:1 of `content` laid out as a 300 x 200 frame (built
// without a window, so that the tests' own check of every frame stays out).
std::vector<LowContrast> judged(gui::Element content) {
  gui::App app;  // the fonts
  return low_contrast_texts(gui::Tree::build(std::move(content), {300, 200}));
}

gui::Element label(Rgba color) { return gui::text("00:32").id("label").text_size(11).text_color(color); }

TEST(LowContrastTest, JudgesEachTextAgainstTheStackOfBackgroundsUnderIt) {
  const Rgba near_black = gui::rgb(0x08080B), white{1, 1, 1, 1};
  struct Case {
    const char* name;
    gui::Element content;
    bool low;
  };
  auto badge = [&](Rgba text) {
    // The home card's badge: 72 % black over the poster area's grey.
    return gui::div().size_full().bg(gui::rgb(0x25252C)).child(
        gui::div().bg(gui::rgba(0x000000B8)).px(7).child(label(text)));
  };
  Case cases[] = {
      {"near-black on the dark badge", badge(near_black), true},
      {"white on the dark badge", badge(white), false},
      {"a faded text on white", gui::div().size_full().bg(white).child(label(gui::rgb(0x1D1D1F)).opacity(0.25f)),
       true},
      {"dark grey on white", gui::div().size_full().bg(white).child(label(gui::rgb(0x4A4A50))), false},
      // A sibling painted earlier lies under the text too.
      {"on an earlier sibling's panel",
       gui::div()
           .size_full()
           .bg(white)
           .relative()
           .child(gui::div().absolute().inset(0).bg(gui::rgb(0x131318)))
           .child(gui::div().absolute().top(10).left(10).child(label(gui::rgb(0x08080B)))),
       true},
      // Over a nearly opaque dark panel the worse of a black and a white desktop counts.
      {"light text on a 92 % dark panel", gui::div().size_full().bg(gui::rgb(0x121218).with_alpha(0.92f)).child(label(white)),
       false},
      {"dark text on a 92 % dark panel",
       gui::div().size_full().bg(gui::rgb(0x121218).with_alpha(0.92f)).child(label(gui::rgb(0x303038))), true},
      // What a 40 % dim lets through is the desktop: not judged.
      {"on a light dim", gui::div().size_full().bg(Rgba{0, 0, 0, 0.4f}).child(label(Rgba{0, 0, 0, 1})), false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto low = judged(std::move(c.content));
    EXPECT_EQ(!low.empty(), c.low);
    if (!low.empty()) {
      EXPECT_EQ(low.front().id, "label");
      EXPECT_EQ(low.front().text, "00:32");
      EXPECT_LT(low.front().ratio, kMinimumRatio);
    }
  }
}

// An image's pixels are not known: a text right on it is not judged, one on a
// dark badge over it is, as if the image were black or white.
TEST(LowContrastTest, OverAnImageOnlyABadgeCoveringMostOfItIsJudged) {
  auto over_poster = [](gui::Element e) {
    return gui::div().size_full().bg(gui::rgb(0x101010)).relative().child(
        gui::div().absolute().inset(0).child(gui::img(std::string("/nonexistent/poster.jpg")).absolute().inset(0)).child(
            std::move(e)));
  };
  EXPECT_TRUE(judged(over_poster(label(gui::rgb(0x101010)))).empty());
  auto badge = [](gui::Rgba text) { return gui::div().absolute().right(8).bottom(8).bg(gui::rgba(0x000000B8)).child(label(text)); };
  EXPECT_EQ(judged(over_poster(badge(gui::rgb(0x08080B)))).size(), 1u);
  EXPECT_TRUE(judged(over_poster(badge(gui::white()))).empty());
}

}  // namespace
}  // namespace pivra::toolkit::contrast
