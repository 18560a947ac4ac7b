#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "capture/x11/content_filter.h"
#include "capture/x11/shareable_content.h"

namespace pivra::capture {
namespace {

using namespace std::chrono_literals;
using screen::ShareableCache;

TEST(ShareableCache, FreshFor120Seconds) {
  MonoInstant now = MonoClock::now();
  int fetches = 0;
  ShareableCache cache(
      [&]() -> CaptureResult<screen::SharedContent> {
        ++fetches;
        return std::make_shared<screen::ShareableContent>();
      },
      [&] { return now; });
  ASSERT_TRUE(cache.fetch());
  now += 119900ms;
  ASSERT_TRUE(cache.fetch());
  EXPECT_EQ(fetches, 1);
  now += 100ms;  // exactly 120 s old: stale
  ASSERT_TRUE(cache.fetch());
  EXPECT_EQ(fetches, 2);
  now -= 10s;  // a clock reading before the fetch counts as fresh
  ASSERT_TRUE(cache.fetch());
  EXPECT_EQ(fetches, 2);
}

TEST(ShareableCache, FailureLeavesItEmptyAndNamesTheSession) {
  int fetches = 0;
  ShareableCache cache([&]() -> CaptureResult<screen::SharedContent> {
    ++fetches;
    return std::unexpected(CaptureError::encoder("x"));
  });
  auto r = cache.fetch();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), CaptureError::Kind::PermissionDenied);
  EXPECT_FALSE(cache.fresh());
  (void)cache.fetch();
  EXPECT_EQ(fetches, 2);
}

TEST(ShareableCache, ConcurrentStaleCallersFetchOnce) {
  std::atomic<int> fetches{0};
  ShareableCache cache([&]() -> CaptureResult<screen::SharedContent> {
    ++fetches;
    std::this_thread::sleep_for(50ms);
    return std::make_shared<screen::ShareableContent>();
  });
  screen::SharedContent a, b;
  std::thread t1([&] { a = *cache.fetch(); });
  std::thread t2([&] { b = *cache.fetch(); });
  t1.join();
  t2.join();
  EXPECT_EQ(fetches.load(), 1);
  EXPECT_EQ(a, b);
}

screen::ShareableContent two_displays() {
  screen::ShareableContent c;
  c.displays = {{{0, 0, 1920, 1080}, 1920, 1080}, {{1920, 0, 1280, 1024}, 1280, 1024}};
  screen::ContentWindow w;
  w.id = 42;
  w.frame = {1900, 100, 200, 100};  // centre on the second display
  c.windows.push_back(w);
  return c;
}

TEST(ContentFilter, AreasDisplaysAndWindows) {
  const auto content = two_displays();
  screen::ShareableContent side_by_side;
  side_by_side.displays = {{{0, 0, 960, 1080}, 960, 1080}, {{960, 0, 960, 1080}, 960, 1080}};
  screen::ShareableContent one;
  one.displays = {{{0, 0, 1920, 1080}, 1920, 1080}};
  struct Case {
    const screen::ShareableContent& content;
    CaptureSource source;
    CaptureRect rect;
    std::uint32_t width, height;
    double grab_x, grab_y;  // where on the root the pixels come from
    bool clipped;
  };
  const Case cases[] = {
      {content, DisplaySource{1}, {1920, 0, 1280, 1024}, 1280, 1024, 1920, 0, false},
      {content, AreaSource{100, 100, 101, 51}, {100, 100, 101, 51}, 101, 51, 100, 100, false},
      // Across the two displays: the root's rectangle, cut only below the screen.
      {content, AreaSource{1800, 1000, 300, 300}, {1800, 1000, 300, 80}, 300, 80, 1800, 1000, true},
      {content, AreaSource{10, 10, 0, 5}, {10, 10, 1, 5}, 2, 5, 10, 10, false},  // width 0 counts as 1
      {content, AreaSource{3000, 990, 100, 50}, {3000, 990, 100, 50}, 100, 50, 3000, 990, false},
      // Off the screen's top left and bottom right: clipped where it was chosen, never shifted.
      {one, AreaSource{-300, -200, 800, 600}, {0, 0, 500, 400}, 500, 400, 0, 0, true},
      {one, AreaSource{1500, 800, 800, 600}, {1500, 800, 420, 280}, 420, 280, 1500, 800, true},
      // Monitors at +0+0 and +960+0: exactly the chosen rectangle.
      {side_by_side, AreaSource{700, 200, 800, 600}, {700, 200, 800, 600}, 800, 600, 700, 200, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rect.x << "," << c.rect.y);
    auto r = screen::build_content_filter(c.source, c.content, 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->rect, c.rect);
    EXPECT_EQ(r->width, c.width);
    EXPECT_EQ(r->height, c.height);
    const auto& d = r->filter.display.bounds;
    const CaptureRect src = r->mode == screen::ContentFilterResult::Mode::Cropped
                                ? r->source_rect
                                : CaptureRect{0, 0, d.width, d.height};
    EXPECT_EQ(d.x + src.x, c.grab_x);
    EXPECT_EQ(d.y + src.y, c.grab_y);
    EXPECT_EQ(r->clipped_from.has_value(), c.clipped);
  }
  const auto cut = screen::build_content_filter(AreaSource{-300, -200, 800, 600}, one, 0);
  ASSERT_TRUE(cut && cut->clipped_from);
  EXPECT_EQ(*cut->clipped_from, (CaptureRect{-300, -200, 800, 600}));
  const auto outside = screen::build_content_filter(AreaSource{2000, 0, 100, 100}, one, 0);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().payload(), "the area (2000, 0, 100 x 100) lies outside the screen");
  auto bad = screen::build_content_filter(DisplaySource{2}, content, 0);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().payload(), "display index 2 does not exist (2 displays available)");
  EXPECT_EQ(screen::build_content_filter(AreaSource{0, 0, 5, 5}, screen::ShareableContent{}, 0)
                .error()
                .payload(),
            "no display is available");
}

TEST(ContentFilter, StreamDimensionsAreEven) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {1, 2}, {2, 2}, {3, 2}, {101, 100}, {1920, 1920}};
  for (const auto& [in, out] : cases) EXPECT_EQ(screen::stream_dimension(in), out) << in;
}

TEST(DisplayAtPoint, RightEdgeBelongsToTheNextDisplay) {
  const auto content = two_displays();
  EXPECT_EQ(screen::display_at_point(content, 1919.4, 10)->bounds.x, 0);
  EXPECT_EQ(screen::display_at_point(content, 1920, 10)->bounds.x, 1920);
  EXPECT_EQ(screen::display_at_point(content, -50, -50)->bounds.x, 0);  // none holds it: the first
  EXPECT_FALSE(screen::display_at_point(screen::ShareableContent{}, 0, 0));
}

}  // namespace
}  // namespace pivra::capture
