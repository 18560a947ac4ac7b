#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include "gui/paint.h"
#include "gui/tests/harness.h"
#include "gui/text.h"

namespace pivra::gui {
namespace {

// The colour at a point of the window: a grab holds device pixels, the
// screen's scale to a point.
QColor at(const QImage& img, int x, int y) {
  const double dpr = img.devicePixelRatio();
  return img.pixelColor(int(x * dpr), int(y * dpr));
}

TEST(PaintTest, BoxesPaintBackgroundBorderRadiusAndOpacity) {
  App app;
  Window& w = testing::open(app, [](Window&, auto&) {
    return div().id("root").size_full().bg(rgb(0xFFFFFF)).flex_row().gap(10).p(10)
        .child(div().id("pill").w(60).h(20).rounded_full().bg(rgb(0xFF0000)))
        .child(div().id("framed").w(40).h(40).bg(rgb(0x0000FF)).border(4).border_color(rgb(0x00FF00)))
        .child(div().id("faded").w(40).h(40).bg(rgb(0x000000)).opacity(0.5f));
  });
  QImage img = w.grab();
  EXPECT_EQ(at(img, 40, 20), QColor(255, 0, 0));    // pill middle
  EXPECT_EQ(at(img, 10, 10), QColor(255, 255, 255));  // pill corner is cut away (9999 is a pill)
  EXPECT_EQ(at(img, 81, 30), QColor(0, 255, 0));    // border
  EXPECT_EQ(at(img, 100, 30), QColor(0, 0, 255));   // inside
  QColor faded = at(img, 140, 30);
  EXPECT_NEAR(faded.red(), 128, 3);
}

TEST(PaintTest, TextHooksPaintBeneathAndAboveTheGlyphs) {
  App app;
  std::vector<std::string> frames, presses;
  Window& w = testing::open(app, [&](Window&, auto&) {
    TextHooks hooks;
    // Beneath: a green band over the whole line; above: a blue bar at the start.
    hooks.under = [](const TextLayout& t, CanvasPainter& p) {
      p.fill_quad({.bounds = {t.origin, {t.size().width, t.line_height()}}, .background = rgb(0x00FF00)});
    };
    hooks.over = [](const TextLayout& t, CanvasPainter& p) {
      p.fill_quad({.bounds = {t.origin, {4, t.line_height()}}, .background = rgb(0x0000FF)});
    };
    hooks.prepaint = [&](const TextFrame& f, Window& w, App&) {
      frames.push_back(f.layout->text());
      w.on_mouse_down([&presses, key = f.key](const MouseDownEvent&, DispatchPhase phase, Window& w, App&) {
        if (phase == DispatchPhase::Bubble) presses.push_back(w.is_hit(key) ? "hit" : "missed");
      });
    };
    return div().size_full().bg(rgb(0xFFFFFF)).text_color(rgb(0x000000)).text_size(30).p(10)
        .child(text("MMMM", std::move(hooks)).id("hooked"));
  });
  QImage img = w.grab();
  EXPECT_EQ(frames, std::vector<std::string>{"MMMM"});
  const Node* n = w.tree().find("hooked");
  const Bounds b = n->bounds;
  EXPECT_EQ(at(img, int(b.left()) + 1, int(b.top()) + 5), QColor(0, 0, 255));  // above everything
  // The glyphs stay visible on the band: dark pixels inside, green around them.
  int dark = 0, green = 0;
  for (int x = int(b.left()) + 6; x < int(b.right()); ++x)
    for (int y = int(b.top()); y < int(b.bottom()); ++y) {
      QColor c = at(img, x, y);
      dark += c.green() < 60;
      green += c == QColor(0, 255, 0);
    }
  EXPECT_GT(dark, 20);
  EXPECT_GT(green, 20);
  w.dispatch_mouse_down({MouseButton::Left, {b.left() + 10, b.top() + 5}, 1, {}});
  w.dispatch_mouse_down({MouseButton::Left, {b.left() + 10, b.bottom() + 30}, 1, {}});
  EXPECT_EQ(presses, (std::vector<std::string>{"hit", "missed"}));
}

TEST(PaintTest, SvgIconTakesTheTextColourAndIsCached) {
  QTemporaryDir dir;
  QString path = dir.filePath("square.svg");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 256 256"><rect width="256" height="256" fill="currentColor"/></svg>)");
  f.close();
  App app;
  Window& w = testing::open(app, [&](Window&, auto&) {
    return div().size_full().bg(rgb(0xFFFFFF)).text_color(rgb(0x00AA00)).child(svg(path.toStdString()).size(20));
  });
  QImage img = w.grab();
  EXPECT_EQ(at(img, 10, 10), QColor(0, 0xAA, 0));
  const QImage* first = w.resources().icon(path.toStdString(), {20, 20}, rgb(0x00AA00), 1);
  const QImage* again = w.resources().icon(path.toStdString(), {20, 20}, rgb(0x00AA00), 1);
  EXPECT_EQ(first, again);
  EXPECT_EQ(w.resources().icon("/no/such.svg", {20, 20}, black(), 1), nullptr);
}

TEST(PaintTest, ImageFitsContainAndCover) {
  struct Row {
    ObjectFit fit;
    Bounds expected;
  };
  Bounds box{{0, 0}, {100, 50}};
  for (auto [fit, expected] : {Row{ObjectFit::Contain, {{25, 0}, {50, 50}}}, Row{ObjectFit::Cover, {{0, -25}, {100, 100}}},
                               Row{ObjectFit::Fill, box}})
    EXPECT_EQ(fit_image({200, 200}, box, fit), expected);
}

TEST(PaintTest, BgraFramesDrawAndFileImagesAreCachedUntilReleased) {
  std::vector<std::uint8_t> bgra(4 * 4 * 4);
  for (std::size_t i = 0; i < bgra.size(); i += 4) {
    bgra[i] = 255;      // blue
    bgra[i + 3] = 255;  // alpha
  }
  auto frame = RenderImage::from_bgra(4, 4, bgra.data());
  QTemporaryDir dir;
  QString file = dir.filePath("red.png");
  QImage red(4, 4, QImage::Format_ARGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(file));
  App app;
  Window& w = testing::open(app, [&](Window&, auto&) {
    return div().size_full().flex_row().child(img(frame).w(40).h(40)).child(img(file.toStdString()).w(40).h(40));
  });
  QImage out = w.grab();
  EXPECT_EQ(at(out, 20, 20), QColor(0, 0, 255));
  EXPECT_EQ(at(out, 60, 20), QColor(255, 0, 0));
  EXPECT_EQ(w.resources().cached_images(), 1u);
  w.release_image(file.toStdString());
  EXPECT_EQ(w.resources().cached_images(), 0u);
}

TEST(PaintTest, CanvasStrokesPathsAndFillsQuads) {
  App app;
  Window& w = testing::open(app, [](Window&, auto&) {
    return div().size_full().bg(rgb(0xFFFFFF)).child(canvas([](Bounds b, CanvasPainter& p) {
                                                         p.fill_quad({{b.origin, {20, 20}}, rgb(0x0000FF), {}, 0, {}});
                                                         p.stroke_path(Path().move_to({30, 50}).line_to({130, 50}),
                                                                       {6, rgb(0xFF0000), LineCap::Round, LineJoin::Round});
                                                       }).size_full());
  });
  QImage img = w.grab();
  EXPECT_EQ(at(img, 10, 10), QColor(0, 0, 255));
  EXPECT_EQ(at(img, 80, 50), QColor(255, 0, 0));
  EXPECT_EQ(at(img, 28, 50).red(), 255);  // round cap reaches past the end point
  EXPECT_EQ(at(img, 80, 60), QColor(255, 255, 255));
}

}  // namespace
}  // namespace pivra::gui

namespace pivra::gui {
namespace {

TEST(ColourTest, HslaAndHexConvert) {
  struct Row {
    Hsla hsla;
    Rgba rgba;
  };
  for (auto [h, expected] : {Row{{0, 1, 0.5f, 1}, {1, 0, 0, 1}}, Row{{1.f / 3, 1, 0.5f, 0.5f}, {0, 1, 0, 0.5f}},
                             Row{{2.f / 3, 1, 0.25f, 1}, {0, 0, 0.5f, 1}}, Row{{0.5f, 0, 0.2f, 1}, {0.2f, 0.2f, 0.2f, 1}}}) {
    Rgba got = to_rgba(h);
    EXPECT_NEAR(got.r, expected.r, 1e-4);
    EXPECT_NEAR(got.g, expected.g, 1e-4);
    EXPECT_NEAR(got.b, expected.b, 1e-4);
    EXPECT_EQ(got.a, expected.a);
    Hsla back = to_hsla(got);
    EXPECT_NEAR(to_rgba(back).r, got.r, 1e-4);
  }
  EXPECT_EQ(rgb(0xFF8000), (Rgba{1, 128 / 255.f, 0, 1}));
  EXPECT_EQ(rgba(0x00000080), (Rgba{0, 0, 0, 128 / 255.f}));
}

}  // namespace
}  // namespace pivra::gui
