// Where windows, bars and popups open: inside the work area of a display,
// on the screens people have (a small laptop, a scaled 4K screen, two
// monitors side by side, stacked or of different sizes, panels on any edge).

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "gui/placement.h"

namespace pivra::gui {
namespace {

struct Screen {
  DisplayInfo display;
  Bounds work_area;
};

struct Layout {
  const char* name;
  std::vector<Screen> screens;
  std::vector<DisplayInfo> displays() const {
    std::vector<DisplayInfo> out;
    for (const auto& s : screens) out.push_back(s.display);
    return out;
  }
};

Screen screen(std::size_t index, Bounds bounds, Edges<float> panels = {}, float scale = 1, bool primary = false) {
  const Bounds work{{bounds.left() + panels.left, bounds.top() + panels.top},
                    {bounds.size.width - panels.left - panels.right, bounds.size.height - panels.top - panels.bottom}};
  return {{index, "screen-" + std::to_string(index), bounds, scale, primary}, work};
}

// Every layout a user has: points are logical (a 3840 × 2160 screen at scale
// 2 is 1920 × 1080 points).
const std::vector<Layout>& layouts() {
  static const std::vector<Layout> all{
      {"1366x768 with a bottom panel", {screen(0, {{0, 0}, {1366, 768}}, {0, 0, 30, 0}, 1, true)}},
      {"1920x1080 with a top panel", {screen(0, {{0, 0}, {1920, 1080}}, {27, 0, 0, 0}, 1, true)}},
      {"3840x2160 at 2x with a left dock", {screen(0, {{0, 0}, {1920, 1080}}, {0, 0, 0, 64}, 2, true)}},
      {"two side by side, the second larger",
       {screen(0, {{0, 0}, {1920, 1080}}, {0, 0, 40, 0}, 1, true), screen(1, {{1920, 0}, {2560, 1440}})}},
      {"the second above the first", {screen(0, {{0, 0}, {1920, 1080}}, {}, 1, true), screen(1, {{0, -1080}, {1920, 1080}}, {24, 0, 0, 0})}},
      {"the second left of the first and lower",
       {screen(0, {{0, 0}, {2560, 1440}}, {}, 1.5f, true), screen(1, {{-1366, 300}, {1366, 768}}, {0, 48, 0, 0})}},
  };
  return all;
}

bool inside(const Bounds& inner, const Bounds& outer) {
  return inner.left() >= outer.left() - 0.01f && inner.top() >= outer.top() - 0.01f &&
         inner.right() <= outer.right() + 0.01f && inner.bottom() <= outer.bottom() + 0.01f;
}

bool overlap(const Bounds& a, const Bounds& b) {
  return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

std::string describe(const Bounds& b) {
  return "(" + std::to_string(b.left()) + ", " + std::to_string(b.top()) + ") " + std::to_string(b.size.width) +
         " x " + std::to_string(b.size.height);
}

// Areas of a display: a 600 × 400 one at each corner, at the middle of each
// edge and in the centre; the whole work area (a maximised window); the whole
// display (a full-screen one).
std::vector<std::pair<std::string, Bounds>> areas_on(const Screen& s) {
  const Bounds w = s.work_area;
  const Size a{600, 400};
  std::vector<std::pair<std::string, Bounds>> out;
  const float xs[] = {w.left(), w.center().x - a.width / 2, w.right() - a.width};
  const float ys[] = {w.top(), w.center().y - a.height / 2, w.bottom() - a.height};
  const char* cols[] = {"left", "middle", "right"};
  const char* rows[] = {"top", "centre", "bottom"};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out.push_back({std::string(rows[r]) + " " + cols[c], {{xs[c], ys[r]}, a}});
  out.push_back({"the whole work area", w});
  out.push_back({"the whole display", s.display.bounds});
  return out;
}

// A bar under an area at any edge or corner of any display stays inside
// the work area: under the area where there is room, else above it, else
// inside the area's bottom edge; never over the area while there is room
// beside it.
TEST(PlacementTest, ABarBesideAnAreaAtEveryEdgeAndCornerStaysInTheWorkArea) {
  constexpr Size kBar{440, 56};
  constexpr float kGap = 8;
  for (const auto& layout : layouts())
    for (const auto& s : layout.screens)
      for (const auto& [name, area] : areas_on(s)) {
        SCOPED_TRACE(std::string(layout.name) + ", display " + s.display.name + ", area at " + name);
        const Bounds bar{place_beside(area, kBar, s.work_area, kGap), kBar};
        EXPECT_TRUE(inside(bar, s.work_area)) << describe(bar) << " in " << describe(s.work_area);
        const bool room_below = area.bottom() + kGap + kBar.height <= s.work_area.bottom();
        const bool room_above = area.top() - kGap - kBar.height >= s.work_area.top();
        if (room_below) {
          EXPECT_FLOAT_EQ(bar.top(), area.bottom() + kGap);
        } else if (room_above) {
          EXPECT_FLOAT_EQ(bar.bottom(), area.top() - kGap);
        } else {
          EXPECT_TRUE(inside(bar, area.intersect(s.work_area))) << describe(bar);
        }
        if (room_below || room_above) {
          EXPECT_FALSE(overlap(bar, area)) << describe(bar);
        }
        // Its left edge is the area's, unless that would cross the work area's right.
        EXPECT_FLOAT_EQ(bar.left(), std::min(std::max(area.left(), s.work_area.left()), s.work_area.right() - kBar.width));
      }
}

// Every window's first frame, its frame included, is inside the work area
// of its display, whatever size it asks for and wherever it asks to be.
TEST(PlacementTest, EveryWindowsFirstFrameFitsTheWorkAreaOfItsDisplay) {
  const auto decorated = [](Size size, bool resizable = true) {
    WindowOptions o;
    o.size = size;
    o.resizable = resizable;
    return o;
  };
  const auto popup_at = [](Size size, Point origin) {
    WindowOptions o;
    o.kind = WindowKind::PopUp;
    o.decorated = false;
    o.resizable = false;
    o.centered = false;
    o.size = size;
    o.origin = origin;
    return o;
  };
  struct Case {
    const char* name;
    WindowOptions options;  // the origin from the display's top left
  };
  const auto at = [](WindowOptions o, Point origin) {
    o.centered = false;
    o.origin = origin;
    return o;
  };
  const std::vector<Case> cases{
      {"the editor at its default size, centred", decorated({1440, 900})},
      {"Annotate, cascaded past the bottom right", at(decorated({1432, 800}), {300, 200})},
      {"a dialog larger than any screen", decorated({4000, 3000})},
      {"a fixed-size window taller than a small screen", decorated({560, 820}, false)},
      {"a window asked above and left of its display", at(decorated({800, 600}), {-200, -150})},
      {"the quick-export card in the bottom right corner", popup_at({360, 240}, {5000, 5000})},
      {"a bar asked below the display's bottom", popup_at({440, 56}, {100, 1087})},
      {"a popup asked right of the display", popup_at({300, 200}, {1900, 40})},
  };
  for (const auto& layout : layouts())
    for (const auto& s : layout.screens)
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(layout.name) + ", display " + s.display.name + ", " + c.name);
        const Bounds got = first_frame(c.options, s.display.bounds, s.work_area);
        const Edges<float> f = c.options.decorated ? kFrameAllowance : Edges<float>{};
        const Bounds whole{got.origin, {got.size.width + f.left + f.right, got.size.height + f.top + f.bottom}};
        if (c.options.resizable || (c.options.size.width + f.left + f.right <= s.work_area.size.width &&
                                    c.options.size.height + f.top + f.bottom <= s.work_area.size.height)) {
          EXPECT_TRUE(inside(whole, s.work_area)) << describe(whole) << " in " << describe(s.work_area);
        } else {
          // Too tall to fit: its title bar at the work area's top, its sides inside.
          EXPECT_FLOAT_EQ(got.origin.y, s.work_area.top());
          EXPECT_TRUE(got.left() >= s.work_area.left() && whole.right() <= s.work_area.right()) << describe(whole);
        }
        // A window that fits keeps its size; one that does not shrinks only as far as it must.
        if (c.options.resizable) {
          EXPECT_FLOAT_EQ(got.size.width, std::min(c.options.size.width, s.work_area.size.width - f.left - f.right));
          EXPECT_FLOAT_EQ(got.size.height, std::min(c.options.size.height, s.work_area.size.height - f.top - f.bottom));
        } else {
          EXPECT_EQ(got.size, c.options.size);
        }
      }
}

TEST(PlacementTest, AWindowThatFitsOpensWhereItAsked) {
  const Screen s = screen(1, {{1920, 0}, {2560, 1440}}, {0, 0, 40, 0});
  WindowOptions o;
  o.size = {1200, 800};
  // Centred in the work area, frame included.
  EXPECT_EQ(first_frame(o, s.display.bounds, s.work_area).origin,
            (Point{1920 + (2560 - 1208) / 2.0f, (1400 - 836) / 2.0f}));
  o.centered = false;
  o.origin = {100, 50};
  EXPECT_EQ(first_frame(o, s.display.bounds, s.work_area), (Bounds{{2020, 50}, {1200, 800}}));
  // An overlay covers its display as it asks, panels or not.
  o.kind = WindowKind::Overlay;
  o.origin = {};
  o.size = s.display.bounds.size;
  EXPECT_EQ(first_frame(o, s.display.bounds, s.work_area), s.display.bounds);
}

// Windows open on the display the user works on: the one under the pointer,
// the nearest where the pointer is in no display (the gap beside a smaller
// one), the primary one without a pointer.
TEST(PlacementTest, TheDisplayUnderThePointerElseTheNearestElseThePrimary) {
  const Layout& two = layouts()[5];  // 2560 × 1440 primary, 1366 × 768 to its left and lower
  const auto displays = two.displays();
  const struct {
    std::optional<Point> pointer;
    std::size_t display;
  } cases[] = {
      {Point{-600, 500}, 1}, {Point{1000, 1000}, 0}, {Point{0, 500}, 0},  // the shared edge: the first listed
      {Point{-600, 100}, 1},                                              // above the smaller one: nearest
      {Point{-600, 1300}, 1}, {Point{5000, 5000}, 0}, {std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const auto d = display_at(c.pointer, displays);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->index, c.display) << (c.pointer ? std::to_string(c.pointer->x) + ", " + std::to_string(c.pointer->y)
                                                 : "no pointer");
  }
  EXPECT_FALSE(display_at(Point{0, 0}, {}));
  // An area is on the display it covers most.
  EXPECT_EQ(display_of({{-400, 400}, {600, 300}}, displays)->index, 1u);
  EXPECT_EQ(display_of({{-100, 400}, {600, 300}}, displays)->index, 0u);
  EXPECT_EQ(display_of({{-3000, 400}, {10, 10}}, displays)->index, 1u);
}


// Where the desktop has several monitors Qt makes each whole monitor
// available: the window manager's work area of the desktop cuts it, on each
// monitor the part of it that falls there (device pixels from the display's
// top-left at its scale).
TEST(PlacementTest, TheWindowManagersWorkAreaCutsEachMonitorOfTheDesktop) {
  struct Case {
    const char* name;
    Bounds display;
    std::optional<Bounds> desktop;  // device pixels
    double scale;
    Bounds want;
  };
  const Bounds left{{0, 0}, {683, 768}}, right{{683, 0}, {683, 768}};
  const Case cases[] = {
      {"no work area named", right, std::nullopt, 1, right},
      {"a taskbar across both, the left one", left, Bounds{{0, 0}, {1366, 720}}, 1, {{0, 0}, {683, 720}}},
      {"a taskbar across both, the right one", right, Bounds{{0, 0}, {1366, 720}}, 1, {{683, 0}, {683, 720}}},
      {"a dock on the left of the left one", right, Bounds{{64, 0}, {1302, 768}}, 1, right},
      // Two at 200 %: Qt keeps each monitor's top-left in pixels, its size in points.
      {"a top bar, the right one of two at 200 %", {{3840, 0}, {1920, 1080}}, Bounds{{0, 64}, {7680, 2096}}, 2,
       {{3840, 32}, {1920, 1048}}},
      {"a work area off the monitor", right, Bounds{{0, 0}, {600, 768}}, 1, right},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bounds got = display_work_area(c.display, c.display, c.desktop, c.scale);
    EXPECT_EQ(got, c.want) << describe(got);
  }
}

}  // namespace
}  // namespace pivra::gui
