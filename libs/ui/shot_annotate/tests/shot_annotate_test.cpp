// The annotation window's view as it opens: the size its canvas is shown
// at, its window's place, the picker tools it takes over, and the
// flattening that Copy and Save go through.

#include <gtest/gtest.h>

#include "gui/placement.h"
#include "render/shot/image_overlay.h"
#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/state/tests/fakes.h"

namespace pivra::shot_annotate {
namespace {

state::ShotRecord shot_of(std::uint32_t w, std::uint32_t h) {
  state::ShotRecord s;
  s.width = w;
  s.height = h;
  s.capture_rect = {0, 0, double(w), double(h)};
  s.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::size_t(w) * h * 4, 0x60);
  return s;
}

TEST(ShotAnnotateViewTest, TheCanvasIsShownWithin1600By16384) {
  struct Case {
    std::uint32_t w, h, shown_w, shown_h;
  };
  const Case cases[] = {{3200, 1000, 1600, 500}, {1000, 20000, 819, 16384}, {0, 5, 1, 5}, {640, 480, 640, 480}};
  for (const Case& c : cases) {
    state::fakes::Harness h;
    h.build();
    auto opened = gui::open_window<ShotAnnotateView>(h.app, ShotAnnotateView::window_options(0), [&](gui::Window& w, gui::App& a) {
      return a.new_entity<ShotAnnotateView>([&](gui::Context<ShotAnnotateView>& cx) {
        return ShotAnnotateView(h.state, shot_of(c.w, c.h), 7, false, false, w, cx);
      });
    });
    ASSERT_TRUE(opened);
    const ShotAnnotateView& v = *opened->root(h.app)->read(h.app);
    EXPECT_EQ(v.canvas_size, (std::pair{c.shown_w, c.shown_h}));
    EXPECT_EQ(v.serial, 7u);
    EXPECT_EQ(v.color, h.read().settings.general.annotate_palette().front());
  }
}

TEST(ShotAnnotateViewTest, WindowsOpenCentredAndCascade) {
  const auto first = ShotAnnotateView::window_options(0), third = ShotAnnotateView::window_options(64);
  EXPECT_FLOAT_EQ(third.origin.x - first.origin.x, 64);
  EXPECT_FLOAT_EQ(third.origin.y - first.origin.y, 64);
  EXPECT_EQ(first.size, (gui::Size{1432, 800}));
  EXPECT_EQ(first.min_size, (gui::Size{720, 480}));
  EXPECT_EQ(first.title, "Annotate");
}

// On a screen the window fills (1280 × 720 points is a 2560 × 1440 screen at
// 200 %), each window still opens 32 points further down and to the right,
// smaller by as much, wholly on the screen.
TEST(ShotAnnotateViewTest, WindowsCascadeOnAScreenTheyFill) {
  const gui::Edges<float> frame = gui::kFrameAllowance;
  for (const gui::Size screen : {gui::Size{1920, 1080}, gui::Size{1366, 768}, gui::Size{1280, 720}}) {
    SCOPED_TRACE(screen.width);
    // Not one of the test's own screens: its work area is the whole display.
    const std::vector<gui::DisplayInfo> displays{{.index = 9, .name = "low", .bounds = {{-screen.width, 0}, screen}, .scale = 1, .primary = false}};
    const gui::Point pointer{-10, 10};
    const auto first = ShotAnnotateView::window_options(0, pointer, displays);
    for (const float cascade : {32.0f, 64.0f}) {
      const auto next = ShotAnnotateView::window_options(cascade, pointer, displays);
      EXPECT_FLOAT_EQ(next.origin.x - first.origin.x, cascade);
      EXPECT_FLOAT_EQ(next.origin.y - first.origin.y, cascade);
      EXPECT_LE(next.origin.x + next.size.width + frame.left + frame.right, screen.width);
      EXPECT_LE(next.origin.y + next.size.height + frame.top + frame.bottom, screen.height);
      // Where the screen has room it keeps its size.
      if (screen.width >= 1920) {
        EXPECT_EQ(next.size, first.size);
      }
    }
  }
}

TEST(ShotAnnotateViewTest, PickerToolNamesSelectTheirAnnotateTools) {
  EXPECT_EQ(tool_for_picker_name("text"), AnnotateTool::Text);
  EXPECT_EQ(tool_for_picker_name("magnifier"), AnnotateTool::Magnifier);
  EXPECT_EQ(tool_for_picker_name("step"), AnnotateTool::Step);
  for (const char* none : {"select", "crop", "", "Text"}) EXPECT_FALSE(tool_for_picker_name(none));
}

TEST(ShotAnnotateViewTest, FlatteningBurnsTheLayersIntoACopyOfTheCanvas) {
  FlattenInput in;
  in.pixels = std::make_shared<const std::vector<std::uint8_t>>(40 * 30 * 4, 0x60);
  in.width = 40;
  in.height = 30;
  const auto plain = ShotAnnotateView::compose_flattened_image(in);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->pixels, *in.pixels);

  ShotLayer box{overlay::OverlayMode::box, overlay::OverlayLayer::for_mode(overlay::OverlayMode::box), std::nullopt};
  box.layer.size = 0.5f;
  box.layer.opacity = 1;
  in.layers.push_back(box);
  const auto marked = ShotAnnotateView::compose_flattened_image(in);
  ASSERT_TRUE(marked);
  EXPECT_NE(marked->pixels, *in.pixels);
  EXPECT_EQ(*in.pixels, std::vector<std::uint8_t>(40 * 30 * 4, 0x60));  // the canvas itself untouched

  const auto png = ShotAnnotateView::flatten_png_job(in);
  ASSERT_TRUE(png);
  const auto back = shot_image_overlay::decode_image_bgra(std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixels, marked->pixels);

  EXPECT_FALSE(encode_png_bytes(std::vector<std::uint8_t>(10), 4, 4));  // shorter than its size
  in.pixels = std::make_shared<const std::vector<std::uint8_t>>(8);
  EXPECT_FALSE(ShotAnnotateView::compose_flattened_image(in));
}

}  // namespace
}  // namespace pivra::shot_annotate
