// Damage-limited repaints: a frame repainted only where it reports damage,
// over the frame before it, shows the same pixels as the frame painted whole.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <functional>

#include "gui/paint.h"
#include "gui/paint_counts.h"
#include "gui/resources.h"
#include "gui/tests/harness.h"
#include "gui/text.h"

namespace pivra::gui {
namespace {

constexpr Size kView{240, 160};

QImage full_paint(const Tree& tree, PaintResources& res) {
  QImage img(int(kView.width), int(kView.height), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  QPainter p(&img);
  tree.paint(p, res);
  return img;
}

// What a window shows after repainting only the damage over the last frame.
QImage damaged_paint(QImage shown, const Tree& tree, const QRegion& region, PaintResources& res) {
  QPainter p(&shown);
  p.setClipRegion(region);
  p.fillRect(shown.rect(), Qt::white);
  p.setClipping(false);
  tree.paint(p, res, region);
  return shown;
}

// The first pixel where the two differ, as text; empty when none does.
std::string first_difference(const QImage& a, const QImage& b) {
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y))
        return fmt::format("({}, {}): {:08x} vs {:08x}", x, y, a.pixel(x, y), b.pixel(x, y));
  return {};
}

int area(const QRegion& r) {
  int out = 0;
  for (const QRect& q : r) out += q.width() * q.height();
  return out;
}

// A scene in two states: false the frame before, true the frame after.
using Scene = std::function<Element(bool after)>;

struct Case {
  const char* name;
  Scene scene;
  int max_damage;  // pixels the repaint may cover at most
};

Element base() { return div().id("root").size_full().relative().bg(rgb(0xF0F0F0)).text_color(rgb(0x101010)); }
Element block(float x, float y, float w, float h, std::uint32_t colour) {
  return div().absolute().left(x).top(y).w(w).h(h).bg(rgb(colour));
}

// A canvas painting a red stripe at `x` (its key), telling what changed.
Element stripe_canvas(float x, float before_x, bool report) {
  auto c = canvas([x](Bounds b, CanvasPainter& p) {
    p.fill_quad({.bounds = {{b.left() + x, b.top()}, {10, b.size.height}}, .background = rgb(0xFF0000)});
  });
  c.id("canvas").absolute().left(20).top(20).w(200).h(100);
  const auto key = std::uint64_t(x);
  if (report && x != before_x)
    c.paint_key(key, std::uint64_t(before_x),
                {{{20 + before_x, 20}, {10, 100}}, {{20 + x, 20}, {10, 100}}});
  else
    c.paint_key(key);
  return c;
}

const Case kCases[] = {
    {"moved element",
     [](bool after) {
       return base().child(block(10, 10, 30, 30, 0x2060FF).id("other")).child(block(after ? 60 : 50, 60, 40, 40, 0xFF8000).id("moved"));
     },
     70 * 50},
    {"recoloured element",
     [](bool after) {
       return base().child(block(10, 10, 30, 30, 0x2060FF).id("other"))
           .child(block(100, 60, 40, 40, after ? 0x00AA00 : 0xAA0000).rounded(8).id("tinted"));
     },
     50 * 50},
    {"removed element",
     [](bool after) {
       auto root = base().child(block(10, 10, 30, 30, 0x2060FF).id("kept"));
       if (!after) root.child(block(120, 40, 60, 30, 0x884400).shadow({rgba(0x00000080), {0, 4}, 8, 0}).id("gone"));
       return root;
     },
     100 * 70},
    {"text changed",
     [](bool after) {
       return base().child(block(10, 10, 30, 30, 0x2060FF).id("other"))
           .child(div().absolute().left(60).top(80).child(text(after ? "Twelve" : "Eleven").id("label").text_size(16)));
     },
     160 * 60},
    {"overlapping elements change their order",
     [](bool after) {
       auto a = block(40, 40, 60, 60, 0xFF0000).id("a");
       auto b = block(70, 70, 60, 60, 0x0000FF).id("b");
       auto root = base().child(block(180, 10, 30, 30, 0x00FF00).id("far"));
       if (after) root.child(std::move(b)).child(std::move(a));
       else root.child(std::move(a)).child(std::move(b));
       return root;
     },
     100 * 100},
    {"an element moves under one that overlaps it",
     [](bool after) {
       return base()
           .child(block(after ? 90 : 20, 40, 50, 50, 0xFF00FF).id("under"))
           .child(block(100, 50, 60, 60, 0x00FFFF).opacity(0.5f).id("over"))
           .child(block(10, 120, 20, 20, 0x000000).id("still"));
     },
     130 * 70},
    {"a parent's opacity reaches its children",
     [](bool after) {
       return base().child(block(10, 10, 30, 30, 0x2060FF).id("other"))
           .child(div().id("group").absolute().left(100).top(30).w(100).h(100).opacity(after ? 0.4f : 1)
                      .child(block(10, 10, 30, 30, 0xFF0000)).child(text("in").text_size(12)));
     },
     120 * 120},
    {"a child moved inside a clipping parent",
     [](bool after) {
       return base().child(div().id("clip").absolute().left(50).top(50).w(80).h(60).overflow_hidden().rounded(12)
                               .bg(rgb(0xDDDDDD))
                               .child(block(after ? 60 : 10, 10, 60, 60, 0x00AA88).id("slides")));
     },
     90 * 70},
    {"a still seen through a frame that widens",
     [](bool after) {
       return base().child(div().id("frame").absolute().left(20).top(20).w(after ? 120 : 100).h(80).overflow_hidden()
                               .child(block(0, 0, 200, 150, 0x3355AA).id("still"))
                               .child(block(90, 30, 40, 10, 0xFFFF00).id("mark")));
     },
     // the strip it widens by, and the mark it uncovers
     30 * 90 + 30 * 20},
    {"a canvas with its own damage",
     [](bool after) { return base().child(block(0, 0, 20, 20, 0x00FF00).id("corner")).child(stripe_canvas(after ? 120 : 30, 30, true)); },
     2 * 14 * 104},
    {"a canvas with a new key and no account of it",
     [](bool after) { return base().child(block(0, 0, 20, 20, 0x00FF00).id("corner")).child(stripe_canvas(after ? 120 : 30, 30, false)); },
     206 * 106},
    {"a new picture in an opaque canvas over a panel, at a fractional place",
     [](bool after) {
       return base()
           .child(div().absolute().left(8).top(8).w(220).h(140).rounded(12).bg(rgb(0x303848)).shadow(
               {rgba(0x00000080), {0, 4}, 10, 0}))
           .child(canvas([after](Bounds b, CanvasPainter& p) {
                    p.fill_quad({.bounds = b, .background = rgb(after ? 0x40A060 : 0xA04060)});
                    p.fill_quad({.bounds = {{b.left() + 10, b.top() + 10}, {20, 20}}, .background = rgb(0xFFFFFF)});
                  })
                      .paint_key(after ? 2 : 1)
                      .opaque()
                      .absolute()
                      .left(30.4f)
                      .top(20.6f)
                      .w(150)
                      .h(90))
           .child(block(60, 40, 20, 20, 0x2060FF).id("over"));
     },
     160 * 100},
    {"a new picture in an opaque canvas filling a rounded, clipping well",
     [](bool after) {
       return base().child(div().absolute().left(20).top(20).w(200).h(120).rounded(14).overflow_hidden().bg(rgb(0x203040))
                               .child(canvas([after](Bounds b, CanvasPainter& p) {
                                        p.fill_quad({.bounds = b, .background = rgb(after ? 0xE0C040 : 0x40C0E0)});
                                      })
                                          .paint_key(after ? 4 : 3)
                                          .opaque()
                                          .absolute()
                                          .left(-0.5f)
                                          .top(-0.5f)
                                          .w(201)
                                          .h(121)));
     },
     206 * 126},
    {"nothing changed",
     [](bool) { return base().child(block(10, 10, 30, 30, 0x2060FF)).child(stripe_canvas(30, 30, true)).child(text("same")); },
     0},
};

TEST(DamageTest, ADamagedRepaintShowsWhatAFullRepaintShows) {
  App app;  // fonts and images need the application
  PaintResources res;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Tree before = Tree::build(c.scene(false), kView);
    const Tree after = Tree::build(c.scene(true), kView, nullptr, nullptr, nullptr, &before);
    const Damage damage = after.damage_since(before);
    ASSERT_FALSE(damage.full);
    const QRegion region = damage_region(damage, kView);
    EXPECT_LE(area(region), c.max_damage);
    const QImage want = full_paint(after, res);
    EXPECT_EQ(first_difference(damaged_paint(full_paint(before, res), after, region, res), want), "");
  }
}

// Repainting an opaque picture paints nothing it covers: the panel under it
// is not drawn again there, only where the picture leaves it showing.
TEST(DamageTest, WhatAnOpaquePictureCoversIsNotPaintedBeneathIt) {
  App app;
  PaintResources res;
  int beneath = 0;
  auto scene = [&](std::uint64_t key) {
    return base()
        .child(canvas([&beneath](Bounds b, CanvasPainter& p) {
                 ++beneath;
                 p.fill_quad({.bounds = b, .background = rgb(0x808080)});
               })
                   .paint_key(7)
                   .absolute()
                   .left(10)
                   .top(10)
                   .w(200)
                   .h(120))
        .child(canvas([key](Bounds b, CanvasPainter& p) {
                 p.fill_quad({.bounds = b, .background = rgb(key == 1 ? 0x00FF00 : 0x0000FF)});
               })
                   .paint_key(key)
                   .opaque()
                   .absolute()
                   .left(40)
                   .top(30)
                   .w(100)
                   .h(60));
  };
  const Tree before = Tree::build(scene(1), kView);
  const Tree after = Tree::build(scene(2), kView, nullptr, nullptr, nullptr, &before);
  const QRegion region = damage_region(after.damage_since(before), kView);
  const QImage shown = full_paint(before, res);
  beneath = 0;
  // The picture's own rectangle: nothing beneath it paints.
  const QImage inside = damaged_paint(shown, after, QRegion(45, 35, 90, 50), res);
  EXPECT_EQ(beneath, 0);
  EXPECT_EQ(inside.pixelColor(60, 50), QColor(0, 0, 255));
  // Its damage (a little past its edges): the panel paints the rim only, and the pixels are a whole repaint's.
  const QImage got = damaged_paint(shown, after, region, res);
  EXPECT_GT(beneath, 0);
  EXPECT_EQ(first_difference(got, full_paint(after, res)), "");
  // Not opaque, the same picture has the panel painted beneath it.
  beneath = 0;
  auto see_through = scene(2);
  see_through.node().children.back()->opaque = false;
  const Tree plain = Tree::build(std::move(see_through), kView);
  (void)damaged_paint(shown, plain, QRegion(45, 35, 90, 50), res);
  EXPECT_GT(beneath, 0);
}

TEST(DamageTest, ACanvasWithoutAKeyRepaintsTheWholeWindow) {
  App app;
  auto scene = [] {
    return base().child(canvas([](Bounds b, CanvasPainter& p) { p.fill_quad({.bounds = b, .background = rgb(0xFF0000)}); })
                            .absolute().left(10).top(10).w(20).h(20));
  };
  const Tree before = Tree::build(scene(), kView);
  const Tree after = Tree::build(scene(), kView, nullptr, nullptr, nullptr, &before);
  EXPECT_TRUE(after.damage_since(before).full);
}

TEST(DamageTest, AKeyedCanvasIsClippedToTheReachItDeclares) {
  App app;
  PaintResources res;
  const Tree tree = Tree::build(base().child(canvas([](Bounds b, CanvasPainter& p) {
                                                p.fill_quad({.bounds = {{b.left() - 20, b.top()}, {b.size.width + 40, 10}},
                                                             .background = rgb(0xFF0000)});
                                              })
                                                  .paint_key(1, 4)
                                                  .absolute()
                                                  .left(100)
                                                  .top(50)
                                                  .w(20)
                                                  .h(20)),
                                kView);
  const QImage img = full_paint(tree, res);
  EXPECT_EQ(img.pixelColor(97, 55), QColor(255, 0, 0));    // inside the overdraw
  EXPECT_EQ(img.pixelColor(90, 55), QColor(240, 240, 240));  // past it
}

// A rounded, bordered panel with a shadow, repainted only in part (a
// picture inside it redrawn), shows there what the panel painted whole
// shows, wherever the part lies: well inside (where an opaque panel hides
// its shadow), against the straight border, inside a corner's curve, in its
// reach, on the border, out in the shadow; for a see-through, an opaque, a
// faded and a moved panel.
TEST(DamageTest, APanelRepaintedInPartShowsWhatItShowsWhole) {
  App app;
  PaintResources res;
  struct Part {
    const char* name;
    QRect rect;
  };
  // The panel spans (20, 20)-(220, 140), corners of 12, a border of 2: the
  // inner curves have a radius of 10 (the top-left one's centre at (32, 32)).
  const Part parts[] = {
      {"inside", {40, 40, 100, 60}},
      {"against the left border, between the corners", {22, 40, 30, 60}},
      {"against the top border, between the corners", {40, 22, 100, 30}},
      {"its corner well inside the top-left curve", {26, 26, 40, 40}},
      {"its corner well inside the bottom-right curve", {150, 90, 60, 40}},
      {"into the top-left corner's reach", {24, 24, 40, 40}},
      {"into the bottom-right corner's reach", {190, 110, 26, 26}},
      {"on the border", {20, 60, 20, 20}},
      {"across the panel's edge", {10, 60, 20, 20}},
      {"in the shadow below the panel", {60, 136, 40, 20}},
      {"the whole panel", {20, 20, 200, 120}},
      {"a strip down the panel across both its edges", {100, 0, 4, 170}},
  };
  struct Look {
    const char* name;
    std::uint8_t alpha;  // of the panel's colour
    float opacity;
    float moved;  // by its layer's animation, to the right
    std::uint8_t border_alpha = 0xFF;
  };
  const Look looks[] = {{"see-through", 0xCC, 1, 0},
                        {"opaque", 0xFF, 1, 0},
                        {"opaque, its border see-through", 0xFF, 1, 0, 0x60},
                        {"faded", 0xFF, 0.6f, 0},
                        {"moved", 0xCC, 1, 3}};
  for (const Look& look : looks) {
    // An animation held at its start paints the panel where it starts from.
    ElementState state;
    state.now = std::chrono::steady_clock::now();
    const Tree tree = Tree::build(base().child(div().absolute().left(20).top(20).w(200).h(120).rounded(12).border(2)
                                                   .border_color(rgba(0x20408000 | look.border_alpha))
                                                   .bg(rgba(0x80C0E000 | look.alpha))
                                                   .shadow(BoxShadow{rgba(0x000000AA), {0, 6}, 16, 0})
                                                   .opacity(look.opacity)
                                                   .with_animation("slide", Animation{.duration = std::chrono::hours(1),
                                                                                      .from_offset = {look.moved, 0}})),
                                  kView, &state);
    const QImage want = full_paint(tree, res);
    for (const Part& part : parts) {
      SCOPED_TRACE(fmt::format("{}, {}", look.name, part.name));
      QImage shown(want.size(), want.format());
      shown.fill(Qt::black);
      const QImage got = damaged_paint(shown, tree, QRegion(part.rect), res);
      EXPECT_EQ(first_difference(got.copy(part.rect), want.copy(part.rect)), "");
      // The same part in a frame that repaints much elsewhere too (the
      // playhead's strip and the timecode beside a played picture): the
      // region is painted at once, and the panel paints by the part over it.
      QRegion frame(part.rect);
      for (int i = 0; i < 9; ++i) frame += QRect(int(kView.width) - 2, i * 16, 2, 8);
      ASSERT_GT(frame.rectCount(), 8);
      const QImage with_rest = damaged_paint(shown, tree, frame, res);
      EXPECT_EQ(first_difference(with_rest.copy(part.rect), want.copy(part.rect)), "") << "with the rest of a frame";
    }
  }
}

// A large rounded panel (the stage's well) with a picture inside it
// repainted, in a frame that repaints much elsewhere too (the playhead, its
// strip and the timecode down the window): where the repaint meets it, the
// panel fills as a rectangle, not as an anti-aliased path because the
// frame's repaint as a whole reaches past its corners, and shows what it
// shows painted whole.
TEST(DamageTest, ALargePanelRepaintedInPartBesideOtherRepaintsFillsNoPath) {
  App app;
  constexpr Size view{800, 700};
  const Tree tree = Tree::build(base().child(div().absolute().left(20).top(20).w(600).h(500).rounded(14).border(1)
                                                 .border_color(rgba(0xFFFFFF30))
                                                 .bg(rgb(0x303848))
                                                 .child(block(100, 100, 300, 200, 0x40A060))),
                                view);
  QImage want(int(view.width), int(view.height), QImage::Format_ARGB32_Premultiplied);
  want.fill(Qt::white);
  {
    PaintResources whole;
    const std::uint64_t paths = rounded_paths_painted();
    QPainter p(&want);
    tree.paint(p, whole);
    EXPECT_GT(rounded_paths_painted() - paths, 0u) << "painted whole, the panel is a path";
  }
  const QRect picture(110, 110, 300, 200);
  QRegion frame(picture);
  for (int i = 0; i < 9; ++i) frame += QRect(10 + i * 80, 560 + (i % 2) * 40, 30, 20);
  ASSERT_GT(frame.rectCount(), 8) << "painted at once, not a rectangle at a time";
  PaintResources res;
  QImage shown(want.size(), want.format());
  shown.fill(Qt::black);
  const std::uint64_t paths = rounded_paths_painted();
  const QImage got = damaged_paint(shown, tree, frame, res);
  EXPECT_EQ(rounded_paths_painted() - paths, 0u);
  EXPECT_EQ(first_difference(got.copy(picture), want.copy(picture)), "");
}

// A window repaints only what a frame changed, and presents it.
TEST(DamageTest, AWindowRepaintsOnlyTheElementThatChanged) {
  App app;
  float x = 20;
  Window& w = testing::open(
      app,
      [&](Window&, auto&) {
        return div().id("root").size_full().relative().bg(rgb(0xFFFFFF))
            .child(div().absolute().left(200).top(10).w(60).h(60).bg(rgb(0x0000FF)))
            .child(div().id("mover").absolute().left(x).top(100).w(30).h(30).bg(rgb(0xFF0000)));
      },
      {400, 300});
  auto painted_after = [&](std::uint64_t frames) {
    return app.run_until([&] { return w.frames_painted() > frames; }, std::chrono::seconds(5));
  };
  ASSERT_TRUE(painted_after(0));
  const std::uint64_t frames = w.frames_painted();
  x = 40;
  w.refresh();
  ASSERT_TRUE(painted_after(frames));
  const Bounds r = w.last_repaint();
  // The old and new places of the square and no more (a pixel round them).
  EXPECT_LE(r.size.width, 52);
  EXPECT_LE(r.size.height, 32);
  EXPECT_GE(r.left(), 18);
  const QImage img = w.grab();
  const double dpr = img.devicePixelRatio();  // device pixels to a point
  EXPECT_EQ(img.pixelColor(int(45 * dpr), int(110 * dpr)), QColor(255, 0, 0));
  EXPECT_EQ(img.pixelColor(int(25 * dpr), int(110 * dpr)), QColor(255, 255, 255));
}

}  // namespace
}  // namespace pivra::gui
