#include <gtest/gtest.h>

#include "capture/x11/sources.h"

namespace pivra::capture {
namespace {

using sources::CgWindowEntry;
constexpr std::int32_t kMe = 100;

CgWindowEntry row(std::string title, std::uint32_t id, double x, double y, std::uint32_t w,
                  std::uint32_t h, std::int32_t layer = 0, std::int32_t pid = 7) {
  return {std::move(title), id, x, y, w, h, layer, pid};
}

TEST(WindowUnderPoint, Rules) {
  struct Case {
    const char* name;
    std::vector<CgWindowEntry> rows;
    bool look_through;
    std::optional<sources::WindowUnderPoint> want;
  };
  using U = sources::WindowUnderPoint;
  const Case cases[] = {
      {"small window named, too small",
       {row("tiny", 1, 0, 0, 60, 60), row("big", 2, 0, 0, 500, 500)},
       false,
       U{1, false}},
      {"narrow window named, too small",
       {row("strip", 1, 0, 0, 500, 79), row("big", 2, 0, 0, 500, 500)},
       false,
       U{1, false}},
      {"80 x 80 is large enough", {row("square", 1, 0, 0, 80, 80)}, false, U{1, true}},
      {"own toast, look-through off",
       {row("Pivra Shot Toast", 1, 0, 0, 300, 100, 0, kMe), row("big", 2, 0, 0, 500, 500)},
       false,
       std::nullopt},
      {"own toast, look-through on",
       {row("Pivra Shot Toast", 1, 0, 0, 300, 100, 0, kMe), row("big", 2, 0, 0, 500, 500)},
       true,
       U{2, true}},
      {"floating 900 x 600 panel listed", {row("panel", 1, 0, 0, 900, 600, 3)}, false, U{1, true}},
      {"floating 300 x 200 panel skipped",
       {row("panel", 1, 0, 0, 300, 200, 3), row("big", 2, 0, 0, 500, 500)},
       false,
       U{2, true}},
      {"floating Settings listed", {row(" Settings ", 1, 0, 0, 300, 200, 3)}, false, U{1, true}},
      {"right edge is outside", {row("big", 1, -500, 0, 510, 500)}, false, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sources::pick_window_under_point(c.rows, 10, 10, c.look_through, kMe), c.want)
        << c.name;
}

TEST(WindowList, MergesContentWithTheStackingOrder) {
  screen::ShareableContent content;
  auto win = [](std::uint32_t id, std::string title, std::string app, std::int32_t pid, double w,
                double h, std::int32_t layer = 0) {
    screen::ContentWindow cw;
    cw.id = id;
    cw.title = std::move(title);
    cw.app_name = std::move(app);
    cw.pid = pid;
    cw.frame = {10, 20, w, h};
    cw.layer = layer;
    cw.on_screen = true;
    return cw;
  };
  content.windows = {win(1, "Back", "editor", 7, 400, 300),
                     win(2, "", "terminal", 8, 400, 300),
                     win(3, "Pivra Overlay 2", "cobrune", kMe, 800, 600),
                     win(4, "", "", 9, 400, 300),
                     win(5, "Hidden from list", "viewer", 10, 200, 200),
                     win(6, "Small", "x", 11, 70, 300)};
  const std::vector<CgWindowEntry> rows = {
      row("", 2, 0, 0, 400, 300, 0, 8), row("Back", 1, 5, 5, 400, 300),
      row("Pivra Overlay 2", 3, 0, 0, 800, 600, 0, kMe), row("Small", 6, 0, 0, 70, 300, 0, 11)};
  const auto list = sources::merge_window_list(content, rows, kMe);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].window_id, 2u);
  EXPECT_EQ(list[0].title, "terminal");  // empty title: the application's name
  EXPECT_EQ(list[0].z_order, 0);
  EXPECT_EQ(list[1].window_id, 1u);
  EXPECT_EQ(list[1].x, 5);  // the stacking list's position
  EXPECT_EQ(list[1].z_order, 1);
  EXPECT_EQ(list[2].window_id, 5u);  // not in the stacking list: last
  EXPECT_EQ(list[2].z_order, -1);
}

TEST(ApplicationList, FiltersAndSorts) {
  const std::vector<screen::ContentApp> apps = {
      {7, "zeta", "org.zeta"},   {kMe, "self", "me"},
      {8, "Alpha", "org.alpha"}, {9, "alpha-dup", "org.alpha"},
      {10, "", "org.noname"},    {11, "", ""},
      {12, "Vantrel", "x"},      {13, "login", "COM.APPLE.LOGINWINDOW"},
  };
  const auto list = sources::filter_applications(apps, kMe);
  std::vector<std::string> names;
  for (const auto& a : list) names.push_back(a.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "org.noname", "zeta"}));
}

TEST(WindowCaptureRegion, MarginsFromTheDisplayTop) {
  const CaptureRect display{0, 0, 1920, 1080};
  const std::vector<CgWindowEntry> rows = {row("other", 9, 1500, 900, 300, 300, 0, 7)};
  // Window at the left edge: starts at the display's left edge and reaches up to its top.
  EXPECT_EQ(sources::window_capture_region_for({0, 200, 400, 300}, {}, 0, display),
            (CaptureRect{0, 0, 720, 780}));
  // Another window of the owner widens the region, clipped to the display.
  EXPECT_EQ(sources::window_capture_region_for({400, 200, 400, 300}, rows, 7, display),
            (CaptureRect{80, 0, 1840, 1080}));
}

TEST(OwnWindowTitles, Contract) {
  for (auto t : {"Pivra Overlay", "Pivra Overlay 3", " Pivra Camera ", "Pivra Shot Scroll Preview"})
    EXPECT_TRUE(sources::is_own_window_title(t)) << t;
  for (auto t : {"Pivra Overlay2", "Pivra", "Settings", ""})
    EXPECT_FALSE(sources::is_own_window_title(t)) << t;
  // The rules go by an own name in the role, else by the title users read.
  const struct {
    const char *title, *role, *ruled;
  } cases[] = {{"Vantrel Overlay 1", "Pivra Overlay 1", "Pivra Overlay 1"},
               {"Vantrel Shot OCR", "Pivra Shot OCR", "Pivra Shot OCR"},
               {"Settings", "browser", "Settings"},
               {"Pivra Shot Toast", "", "Pivra Shot Toast"},
               {"Notes", "browser-window", "Notes"}};
  for (const auto& c : cases) EXPECT_EQ(sources::rule_title(c.title, c.role), c.ruled) << c.title;
}

}  // namespace
}  // namespace pivra::capture
