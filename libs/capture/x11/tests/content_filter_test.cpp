// The band of the top panels on a display, and a display's filter without
// the top bar: cut below the band, the whole display with it.

#include <gtest/gtest.h>

#include "capture/x11/content_filter.h"

namespace pivra::capture::screen {
namespace {

DisplayDesc display(double x, double y, double w, double h) {
  return {{x, y, w, h}, std::uint32_t(w), std::uint32_t(h)};
}

TEST(TopPanelBand, TheDeepestTopStrutOverTheDisplaysColumns) {
  const struct {
    const char* what;
    DisplayDesc display;
    std::vector<TopStrut> struts;
    double band;
  } cases[] = {
      {"no panel", display(0, 0, 1920, 1080), {}, 0},
      {"one panel", display(0, 0, 1920, 1080), {{32, 0, 1919}}, 32},
      {"the deeper of two", display(0, 0, 1920, 1080), {{24, 0, 1919}, {40, 100, 300}}, 40},
      {"a panel over the other display only", display(1920, 0, 1280, 1024), {{32, 0, 1919}}, 0},
      {"a panel over the right display", display(1920, 0, 1280, 1024), {{30, 1920, 3199}}, 30},
      // A display lower on the root: the strut counts from the root's top.
      {"a display below another's top", display(1920, 56, 1280, 1024), {{80, 1920, 3199}}, 24},
      {"a strut that ends above the display", display(1920, 200, 1280, 1024), {{80, 1920, 3199}}, 0},
      {"at least two rows are left", display(0, 0, 640, 480), {{5000, 0, 639}}, 478},
  };
  for (const auto& c : cases) EXPECT_EQ(top_panel_band(c.display, c.struts), c.band) << c.what;
}

TEST(TopPanelBand, ADisplayWithoutTheTopBarIsCutBelowTheBand) {
  ShareableContent content;
  content.displays = {display(0, 0, 1920, 1080)};
  content.top_struts = {{28, 0, 1919}};
  auto without = build_content_filter(DisplaySource{0}, content, 0);
  ASSERT_TRUE(without);
  EXPECT_EQ(without->mode, ContentFilterResult::Mode::Cropped);
  EXPECT_EQ(without->source_rect, (CaptureRect{0, 28, 1920, 1052}));
  EXPECT_EQ(without->rect, (CaptureRect{0, 28, 1920, 1052}));
  EXPECT_EQ(without->height, 1052u);
  auto with = build_content_filter(DisplaySource{0}, content, kIncludeMenuBar);
  ASSERT_TRUE(with);
  EXPECT_EQ(with->mode, ContentFilterResult::Mode::Full);
  EXPECT_EQ(with->rect, (CaptureRect{0, 0, 1920, 1080}));
  EXPECT_EQ(with->height, 1080u);
}

}  // namespace
}  // namespace pivra::capture::screen
