// Subtrees a window keeps from one frame to the next (Window::keep): built
// once while their inputs and what the window feeds a build hold, taken
// over with their layout and handlers, built again when either changes,
// and repainted where they stood and stand when they move, or when what a
// scroll container inside them shows has moved.

#include <gtest/gtest.h>

#include "gui/tests/harness.h"

namespace pivra::gui {
namespace {

using testing::open;

struct Scene {
  std::uint64_t inputs = 1;  // what the kept panel shows
  float above = 20;          // the height of the box above it
  int builds = 0;
  int clicks = 0;
};

Element kept_panel(Scene& s) {
  ++s.builds;
  return div()
      .id("panel")
      .flex_col()
      .w(120)
      .h(60)
      .bg(rgb(0x304050))
      .child(div().id("chip").w(40).h(20).bg(rgb(0x000000)).hover([](StyleRefinement& r) { r.bg(rgb(0xFFFFFF)); }))
      .child(text("shown " + std::to_string(s.inputs)).id("label"))
      .on_click([&s](const ClickEvent&, Window&, App&) { ++s.clicks; });
}

Window& open_scene(App& app, Scene& s) {
  return open(app, [&s](Window& w, auto&) {
    return div()
        .id("root")
        .size_full()
        .flex_col()
        .bg(rgb(0xF0F0F0))
        .child(div().id("above").w(50).h(s.above).bg(rgb(0x802020)))
        .child(w.keep("panel", s.inputs, [&s] { return kept_panel(s); }));
  });
}

void next_frame(Window& w) {
  w.refresh();
  w.draw();
}

TEST(KeepTest, ASubtreeIsBuiltOnceWhileItsInputsHoldAndAgainWhenTheyChange) {
  App app;
  Scene s;
  Window& w = open_scene(app, s);
  ASSERT_EQ(s.builds, 1);
  const Bounds at = w.tree().find("panel")->bounds;
  for (int i = 0; i < 30; ++i) next_frame(w);
  EXPECT_EQ(s.builds, 1);
  EXPECT_EQ(w.keep_count("panel").kept, 30u);
  // Taken over whole: its texts, its layout, nothing repainted.
  EXPECT_EQ(testing::subtree_text(w.tree().find("panel")), "shown 1");
  EXPECT_EQ(w.tree().find("panel")->bounds, at);
  EXPECT_TRUE(w.last_damage().empty());
  s.inputs = 2;
  next_frame(w);
  EXPECT_EQ(s.builds, 2);
  EXPECT_EQ(testing::subtree_text(w.tree().find("panel")), "shown 2");
}

TEST(KeepTest, AKeptSubtreeAnswersThePointerAndIsBuiltAgainWhenWhatIsUnderItChanges) {
  App app;
  Scene s;
  Window& w = open_scene(app, s);
  next_frame(w);
  ASSERT_EQ(s.builds, 1);
  // Its handlers are the ones it was built with.
  w.dispatch_mouse_down({MouseButton::Left, {100, 50}, 1, {}});
  w.dispatch_mouse_up({MouseButton::Left, {100, 50}, 1, {}});
  EXPECT_EQ(s.clicks, 1);
  // The pointer over its chip: built again, with the chip's hover style.
  const int before = s.builds;
  w.dispatch_mouse_move({{10, 30}, std::nullopt, {}});
  w.draw();
  EXPECT_GT(s.builds, before);
  EXPECT_EQ(w.tree().find("chip")->style.background, rgb(0xFFFFFF));
  // Resting there, it is kept again with that style.
  const int hovered = s.builds;
  next_frame(w);
  next_frame(w);
  EXPECT_EQ(s.builds, hovered);
  EXPECT_EQ(w.tree().find("chip")->style.background, rgb(0xFFFFFF));
}

TEST(KeepTest, AKeptSubtreeThatMovesIsRepaintedWhereItWasAndWhereItIs) {
  App app;
  Scene s;
  Window& w = open_scene(app, s);
  next_frame(w);
  const Bounds was = w.tree().find("panel")->bounds;
  s.above = 50;
  next_frame(w);
  EXPECT_EQ(s.builds, 1);  // the box above changed, the panel did not
  const Bounds now = w.tree().find("panel")->bounds;
  ASSERT_EQ(now.origin.y, was.origin.y + 30);
  const QRegion damaged = damage_region(w.last_damage(), w.viewport_size());
  EXPECT_TRUE(damaged.contains(QRect(int(was.left()), int(was.top()), int(was.size.width), 30)));
  EXPECT_TRUE(damaged.contains(QRect(int(now.left()), int(now.bottom()) - 30, int(now.size.width), 30)));
  // Its handlers hear the pointer where it stands now.
  w.dispatch_mouse_down({MouseButton::Left, {100, now.bottom() - 5}, 1, {}});
  w.dispatch_mouse_up({MouseButton::Left, {100, now.bottom() - 5}, 1, {}});
  EXPECT_EQ(s.clicks, 1);
}

// A wheel over a kept list with the pointer resting (nothing else the window
// feeds a build changes): the rows move, and the list's view is repainted.
TEST(KeepTest, AScrollInsideAKeptSubtreeRepaintsWhatItMoved) {
  App app;
  Window& w = open(app, [](Window& win, auto&) {
    return div().id("root").size_full().bg(rgb(0xF0F0F0)).child(win.keep("list", 1, [] {
      Element list = div().id("list").flex_col().w(120).h(60).overflow_y_scroll().bg(rgb(0x304050));
      for (int i = 0; i < 10; ++i)
        list.child(div().id("row" + std::to_string(i)).w_full().h(20).flex_none().bg(rgb(i % 2 ? 0x000000 : 0xFFFFFF)));
      return list;
    }));
  });
  w.dispatch_mouse_move({{60, 30}, std::nullopt, {}});
  next_frame(w);
  next_frame(w);
  ASSERT_GT(w.keep_count("list").kept, 0u);
  const Bounds was = w.tree().find("row1")->bounds;
  for (const float step : {-20.f, -30.f, 15.f}) {
    SCOPED_TRACE(step);
    const Bounds before = w.tree().find("row1")->bounds;
    w.dispatch_scroll({{60, 30}, {0, step}, {}});
    w.draw();
    ASSERT_EQ(w.tree().find("row1")->bounds.origin.y, before.origin.y + step);
    const QRegion damaged = damage_region(w.last_damage(), w.viewport_size());
    EXPECT_TRUE(damaged.contains(QRect(0, 0, 120, 60))) << "the list's view shows other rows";
  }
  EXPECT_EQ(w.tree().find("row1")->bounds.origin.y, was.origin.y - 35);
}

}  // namespace
}  // namespace pivra::gui
