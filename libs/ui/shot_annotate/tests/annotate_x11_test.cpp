// The annotation window on the test X server with its window manager, typed
// into through XTest as a user types: the text tool on a shot larger than
// the window, whose every click opens a field that takes the letters that
// follow (never the tool keys), at a size readable in the fit view and
// framed by handles that stay off the letters.

#include <gtest/gtest.h>

#include <QWidget>

#include <chrono>

#include "model/annotation/text_layer.h"
#include "ui/shot_annotate/render/frame.h"
#include "ui/shot_annotate/tests/annotate_window.h"
#include "gui/tests/x11_input.h"

namespace pivra::shot_annotate {
namespace {

using namespace std::chrono_literals;
using gui::testing::click_at;
using gui::testing::xdotool;

// The window on the display, drawn, with its canvas laid out and the focus.
struct OnScreen : Window {
  OnScreen() : Window(shot_of(2400, 1350)) {
    EXPECT_TRUE(h.app.run_until([&] { return win().exposed() && view().canvas_image_rect(); }, 30s));
    win().activate();
    EXPECT_TRUE(h.app.run_until([&] { return win().is_active(); }, 30s));
  }
  // The desktop point of a point of the image (fractions).
  QPoint global(overlay::Point at) {
    const gui::Point stage = view().image_to_view(at);
    const auto canvas = view().read_canvas_bounds();
    EXPECT_TRUE(canvas);
    const gui::Point in_window = canvas ? canvas->origin + stage : stage;
    return win().qt_widget()->mapToGlobal(QPoint(int(in_window.x), int(in_window.y)));
  }
  bool wait(const std::function<bool(const ShotAnnotateView&)>& done) {
    return h.app.run_until([&] { return done(view()); }, 30s);
  }
  void type(const char* text) { ASSERT_EQ(xdotool(h.app, {"type", "--delay", "30", text}), 0); }
};

bool editing(const ShotAnnotateView& v, std::string_view text) { return v.text_edit && v.text_edit->text == text; }

TEST(AnnotateTextX11Test, EveryClickOfTheTextToolOpensAFieldThatTakesWhatIsTypedNext) {
  OnScreen w;
  ASSERT_EQ(xdotool(w.h.app, {"key", "t"}), 0);
  ASSERT_TRUE(w.wait([](const auto& v) { return v.tool == std::uint8_t(AnnotateTool::Text); }));

  // A click, then a click elsewhere while the first field is open, then one
  // after Return closed the second: each opens a field for the letters after
  // it, whose capitals (H, E, O, L) are also tool keys.
  const overlay::Point places[] = {{0.2f, 0.3f}, {0.2f, 0.6f}, {0.6f, 0.6f}};
  const char* texts[] = {"Hello", "HELO", "OLE"};
  for (std::size_t i = 0; i < std::size(places); ++i) {
    click_at(w.h.app, w.global(places[i]));
    ASSERT_TRUE(w.wait([](const auto& v) { return editing(v, ""); })) << i;
    w.type(texts[i]);
    ASSERT_TRUE(w.wait([&](const auto& v) { return editing(v, texts[i]); })) << i;
    EXPECT_EQ(w.view().tool, std::uint8_t(AnnotateTool::Text)) << i;
    if (i == 1) {
      ASSERT_EQ(xdotool(w.h.app, {"key", "Return"}), 0);
    }
  }
  ASSERT_EQ(xdotool(w.h.app, {"key", "Return"}), 0);
  ASSERT_TRUE(w.wait([](const auto& v) { return !v.text_edit; }));
  std::vector<std::string> kept;
  for (const ShotLayer& l : w.view().doc.layers()) kept.push_back(l.layer.view().text);
  EXPECT_EQ(kept, (std::vector<std::string>{"Hello", "HELO", "OLE"}));
}

TEST(AnnotateTextX11Test, ANewTextReadsAtSixteenPointsInTheFitViewWithItsHandlesOffTheLetters) {
  OnScreen w;
  ASSERT_EQ(xdotool(w.h.app, {"key", "t"}), 0);
  ASSERT_TRUE(w.wait([](const auto& v) { return v.tool == std::uint8_t(AnnotateTool::Text); }));
  click_at(w.h.app, w.global({0.3f, 0.4f}));
  ASSERT_TRUE(w.wait([](const auto& v) { return editing(v, ""); }));
  w.type("Wide");
  ASSERT_TRUE(w.wait([](const auto& v) { return editing(v, "Wide"); }));

  // The 2400-pixel shot is shown at about half its size.
  const ShotAnnotateView& v = w.view();
  const OverlayGeometry geo = overlay_geometry(v);
  ASSERT_TRUE(geo.text_editor);
  EXPECT_NEAR(geo.text_editor->font_size, 16, 1);

  // The letters' box on the stage, and every edge handle (9 points round) outside it.
  const overlay::Rect px = text_box_px(v.doc.layers().back().layer, 2400, 1350);
  const gui::Point a = v.image_to_view({px.x / 2400, px.y / 1350});
  const gui::Point b = v.image_to_view({(px.x + px.w) / 2400, (px.y + px.h) / 1350});
  ASSERT_GE(geo.text_handles.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const gui::Point c = geo.text_handles[i].at;
    const bool clear = c.x + 4.5f <= a.x || c.x - 4.5f >= b.x || c.y + 4.5f <= a.y || c.y - 4.5f >= b.y;
    EXPECT_TRUE(clear) << "handle " << i << " at " << c.x << "," << c.y << " over the letters from " << a.x << ","
                       << a.y << " to " << b.x << "," << b.y;
  }
}

}  // namespace
}  // namespace pivra::shot_annotate
