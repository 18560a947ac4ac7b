// The annotation window as a user meets it, driven through its real tree:
// the frame in both themes, the top bar, presses, drags and releases on the
// canvas, the wheel, the keys, the crop overlay, the selection handles and
// the layer menu.

#include <cmath>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include <QImage>
#include <QWidget>

#include "base/testing/temp_dir.h"
#include "ui/shot_annotate/events/canvas_events.h"
#include "ui/shot_annotate/events/prop_events.h"
#include "ui/shot_annotate/panels/tab_3d.h"
#include "ui/shot_annotate/render/frame.h"
#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/state/tests/fakes.h"

namespace pivra::shot_annotate {
namespace {

using overlay::OverlayMode;
using K = CanvasDrag::Kind;

class FrameConfigFolder : public ::testing::Environment {
 public:
  void SetUp() override { setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1); }
  pivra::testing::TempDir dir_;
};
const auto* const kFrameConfig = ::testing::AddGlobalTestEnvironment(new FrameConfigFolder);

state::ShotRecord shot_of(std::uint32_t w, std::uint32_t h) {
  state::ShotRecord s;
  s.width = w;
  s.height = h;
  s.capture_rect = {0, 0, double(w), double(h)};
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  // A checker of 50-pixel squares, so that what is drawn and where can be told apart.
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t c = ((x / 50 + y / 50) % 2) ? 0xE0 : 0x30;
      std::fill_n(px.begin() + std::ptrdiff_t((std::size_t(y) * w + x) * 4), 3, c);
      px[(std::size_t(y) * w + x) * 4 + 3] = 0xFF;
    }
  s.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(px));
  return s;
}

// A window on a 1000 × 500 shot, drawn and laid out: the canvas shows at
// fit size (no larger than its pixels) in the middle of the stage.
struct Annotator {
  state::fakes::Harness h;
  gui::WindowHandle<ShotAnnotateView> handle;

  explicit Annotator(settings::Theme theme = settings::Theme::dark) {
    h.build();
    h.update([&](state::AppState& s, auto&) { s.settings.general.theme = theme; });
    auto opened = gui::open_window<ShotAnnotateView>(h.app, ShotAnnotateView::window_options(0), [&](gui::Window& w, gui::App& a) {
      return a.new_entity<ShotAnnotateView>([&](gui::Context<ShotAnnotateView>& cx) {
        return ShotAnnotateView(h.state, shot_of(1000, 500), 1, true, false, w, cx);
      });
    });
    EXPECT_TRUE(opened);
    handle = *opened;
    draw();
  }
  gui::Window& win() { return *handle.window(h.app); }
  const ShotAnnotateView& view() { return *handle.root(h.app)->read(h.app); }
  template <class F>
  void run(F&& fn) {
    auto r = handle.update(h.app, [&](ShotAnnotateView& v, gui::Window&, gui::Context<ShotAnnotateView>& cx) {
      fn(v, cx);
      cx.notify();
    });
    ASSERT_TRUE(r);
    draw();
  }
  // The bounds recorder stores the stage's place during paint; the next frame uses it.
  void draw() {
    for (int i = 0; i < 3; ++i) win().draw();
  }
  const gui::Node* find(std::string_view id) { return win().tree().find(id); }
  gui::Bounds image_on_screen() {
    const gui::Node* n = find("shot-annotate-image");
    EXPECT_TRUE(n);
    return n ? n->bounds : gui::Bounds{};
  }
  // A normalised image point in window coordinates.
  gui::Point at(float u, float v) {
    const gui::Bounds b = image_on_screen();
    return {b.origin.x + u * b.size.width, b.origin.y + v * b.size.height};
  }
  void press(gui::Point p, gui::Modifiers m = {}, int clicks = 1) {
    win().dispatch_mouse_down({gui::MouseButton::Left, p, clicks, m});
    draw();
  }
  void move(gui::Point p, gui::Modifiers m = {}) {
    win().dispatch_mouse_move({p, gui::MouseButton::Left, m});
    draw();
  }
  void release(gui::Point p, gui::Modifiers m = {}) {
    win().dispatch_mouse_up({gui::MouseButton::Left, p, 1, m});
    draw();
  }
  void drag(gui::Point from, gui::Point to, gui::Modifiers m = {}) {
    press(from, m);
    for (int i = 1; i <= 4; ++i) move({from.x + (to.x - from.x) * float(i) / 4, from.y + (to.y - from.y) * float(i) / 4}, m);
    release(to, m);
  }
  void key(std::string name, gui::Modifiers m = {}, bool repeat = false, std::string text = {}) {
    win().dispatch_key_down({std::move(name), std::move(text), m, repeat});
    draw();
  }
  void key_up(std::string name) {
    win().dispatch_key_up({std::move(name), {}});
    draw();
  }
  void add_box(overlay::Point centre, float size, float aspect = 1) {
    run([&](ShotAnnotateView& v, auto&) {
      ShotLayer l{OverlayMode::box, overlay::OverlayLayer::for_mode(OverlayMode::box), std::nullopt};
      l.layer.center = centre;
      l.layer.size = size;
      l.layer.aspect = aspect;
      l.layer.shape = overlay::OverlayShape::rectangle;
      v.doc.layers_mut().push_back(l);
      v.compose_dirty = true;
    });
  }
};

gui::Modifiers ctrl() {
  gui::Modifiers m;
  m.control = true;
  return m;
}

TEST(AnnotateFrameTest, BothThemesBuildTheFrameWithTheCanvasCentredAtFit) {
  for (const auto theme : {settings::Theme::dark, settings::Theme::light}) {
    Annotator a(theme);
    const ThemeColors colors = theme == settings::Theme::dark ? ThemeColors::dark() : ThemeColors::light();
    const gui::Node* root = a.find("shot-annotate-root");
    ASSERT_TRUE(root);
    EXPECT_EQ(*root->style.background, colors.window_bg);
    const gui::Node* bar = a.find("shot-annotate-bar");
    ASSERT_TRUE(bar);
    // One row of 52 points where the window holds it whole, else two.
    EXPECT_FLOAT_EQ(bar->bounds.size.height, a.win().viewport_size().width >= 900 ? 52 : 88);
    for (const char* id : {"shot-annotate-pin", "shot-annotate-file-menu", "shot-tool-select", "shot-tool-crop", "shot-undo",
                           "shot-redo", "shot-zoom-chip", "shot-annotate-canvas"})
      EXPECT_TRUE(a.find(id)) << id;
    // Nothing to undo yet: the two buttons are inert.
    EXPECT_FALSE(a.find("shot-undo")->style.cursor);
    // The stage fills the body under the bar; the 1000 × 500 canvas sits in
    // its middle, a device pixel a pixel where the stage holds it (on a
    // 1280-point screen the window is narrower: there it fills the stage's
    // width, its shape kept).
    const gui::Bounds stage = a.find("shot-annotate-canvas")->bounds;
    EXPECT_FLOAT_EQ(stage.origin.y, bar->bounds.bottom());
    const gui::Bounds image = a.image_on_screen();
    const float scale = float(a.win().qt_widget()->devicePixelRatioF());
    const gui::Size own{1000 / scale, 500 / scale};
    if (stage.size.width >= own.width && stage.size.height >= own.height) {
      EXPECT_EQ(image.size, own);
    } else {
      EXPECT_NEAR(image.size.width, std::min(stage.size.width, 2 * stage.size.height), 1);
      EXPECT_NEAR(image.size.height, image.size.width / 2, 1);
    }
    EXPECT_NEAR(image.center().x, stage.center().x, 0.5f);
    EXPECT_NEAR(image.center().y, stage.center().y, 0.5f);
    EXPECT_FALSE(a.find("shot-annotate-status"));  // the canvas is there: nothing to report
  }
}

TEST(AnnotateFrameTest, ARectangleDragAddsOneLayerAndOneUndoStepAndAClickAddsNothing) {
  Annotator a;
  a.run([](ShotAnnotateView& v, auto& cx) { v.select_tool(2, cx); });
  a.press(a.at(0.5f, 0.5f));
  a.release(a.at(0.5f, 0.5f));
  EXPECT_TRUE(a.view().doc.layers().empty());
  EXPECT_TRUE(a.view().undo_stack.empty());

  a.drag(a.at(0.2f, 0.2f), a.at(0.4f, 0.6f));
  ASSERT_EQ(a.view().doc.layers().size(), 1u);
  EXPECT_EQ(a.view().undo_stack.size(), 1u);
  EXPECT_EQ(a.view().doc.layers()[0].mode, OverlayMode::outline);  // unfilled: the outline
  EXPECT_NEAR(a.view().doc.layers()[0].layer.center[0], 0.3f, 0.01f);
  // The undo button now takes clicks; a click on it takes the layer back.
  const gui::Node* undo = a.find("shot-undo");
  ASSERT_TRUE(undo && undo->style.cursor);
  a.press(undo->bounds.center());
  a.release(undo->bounds.center());
  EXPECT_TRUE(a.view().doc.layers().empty());
}

TEST(AnnotateFrameTest, MovesShowInTheFramesBeforeTheReleaseWritesTheDocument) {
  Annotator a;
  a.add_box({0.5f, 0.5f}, 0.2f, 0.5f);  // 200 × 100 px
  a.press(a.at(0.5f, 0.5f));
  ASSERT_TRUE(a.find("shot-bh-3"));  // the selected box shows its corner handles
  const gui::Bounds handle = a.find("shot-bh-0")->bounds;
  // Centred on the corner (inside the frame's 1-px border).
  EXPECT_NEAR(handle.center().x, a.at(0.4f, 0.4f).x, 1.01f);
  EXPECT_NEAR(handle.center().y, a.at(0.4f, 0.4f).y, 1.01f);
  a.move(a.at(0.55f, 0.5f));
  a.move(a.at(0.6f, 0.5f));
  EXPECT_FLOAT_EQ(a.view().doc.layers()[0].layer.center[0], 0.5f);  // untouched while dragging
  EXPECT_TRUE(a.view().drag_changes_layers());
  EXPECT_NEAR(a.find("shot-bh-0")->bounds.center().x, a.at(0.5f, 0.4f).x, 1.01f);
  a.release(a.at(0.6f, 0.5f));
  EXPECT_NEAR(a.view().doc.layers()[0].layer.center[0], 0.6f, 1e-4);
  EXPECT_EQ(a.view().undo_stack.size(), 1u);
}

TEST(AnnotateFrameTest, AnAltDragDuplicatesTheSelectionOnce) {
  Annotator a;
  a.add_box({0.3f, 0.5f}, 0.1f);
  gui::Modifiers alt;
  alt.alt = true;
  a.drag(a.at(0.3f, 0.5f), a.at(0.5f, 0.5f), alt);
  ASSERT_EQ(a.view().doc.layers().size(), 2u);
  EXPECT_NEAR(a.view().doc.layers()[0].layer.center[0], 0.3f, 1e-4);  // the original stays
  EXPECT_NEAR(a.view().doc.layers()[1].layer.center[0], 0.5f, 1e-3);  // the copy moved
  EXPECT_EQ(a.view().undo_stack.size(), 1u);
  // An Alt click without a move copies nothing.
  a.press(a.at(0.5f, 0.5f), alt);
  a.release(a.at(0.5f, 0.5f), alt);
  EXPECT_EQ(a.view().doc.layers().size(), 2u);
}

TEST(AnnotateFrameTest, ABandDragMarksAStripToCutAndAThinOneIsDropped) {
  Annotator a;
  // 4 px of 500 is below a hundredth of the height.
  a.drag(a.at(0.5f, 0.40f), a.at(0.5f, 0.408f));
  EXPECT_FALSE(a.view().slice_band);
  EXPECT_FALSE(a.find("shot-slice-cut"));
  a.drag(a.at(0.5f, 0.4f), a.at(0.5f, 0.6f));
  ASSERT_TRUE(a.view().slice_band);
  EXPECT_NEAR(a.view().slice_band->first, 0.4f, 1e-3);
  ASSERT_TRUE(a.find("shot-slice-band"));
  const gui::Node* cut = a.find("shot-slice-cut");
  ASSERT_TRUE(cut);
  a.press(cut->bounds.center());
  a.release(cut->bounds.center());
  EXPECT_EQ(a.view().shot.height, 400u);  // the strip is gone, the rest joined
  EXPECT_FALSE(a.view().slice_band);
  a.key("z", ctrl());
  EXPECT_EQ(a.view().shot.height, 500u);
}

TEST(AnnotateFrameTest, CtrlWheelZoomsAboutThePointerInClampedSteps) {
  struct Case {
    float zoom, delta;
    std::optional<float> expected;
  };
  const Case cases[] = {
      {1, 40, 1.12f},           // e^0.32 is clamped to the 12 % step
      {1, -40, 0.88f},          //
      {0.5f, -40, std::nullopt},  // already at the smallest zoom
      {0.98f, 1.5f, 1.0f},      // within 0.03 of fit: snaps back to it
      {1, 0.01f, std::nullopt},  // too small a step
      {7.5f, 40, 8.0f},
  };
  for (const Case& c : cases) {
    const auto r = wheel_zoom(c.zoom, {}, c.delta, {700, 300}, {500, 300});
    ASSERT_EQ(r.has_value(), c.expected.has_value()) << c.zoom << " " << c.delta;
    if (r) {
      EXPECT_NEAR(r->first, *c.expected, 1e-4) << c.zoom << " " << c.delta;
    }
  }
  float zoom = 1;
  gui::Point pan;
  for (int i = 0; i < 3; ++i) {
    const auto r = wheel_zoom(zoom, pan, -40, {700, 300}, {500, 300});
    zoom = r->first;
    pan = r->second;
  }
  EXPECT_NEAR(zoom, 0.88f * 0.88f * 0.88f, 1e-4);

  // In the window: the image point under the pointer stays where it was.
  Annotator a;
  a.win().resize({1432, 800});
  a.draw();
  const gui::Point p = a.at(0.75f, 0.25f);
  // 1000 points at fit where the window holds the shot whole, less on a smaller screen.
  const float fit = a.image_on_screen().size.width;
  a.win().dispatch_scroll({p, {0, 40}, ctrl()});
  a.draw();
  EXPECT_NEAR(a.view().zoom, 1.12f, 1e-4);
  EXPECT_NEAR(a.at(0.75f, 0.25f).x, p.x, 0.5f);
  EXPECT_NEAR(a.at(0.75f, 0.25f).y, p.y, 0.5f);
  EXPECT_NEAR(a.image_on_screen().size.width, 1.12f * fit, 0.01f);
  EXPECT_EQ(zoom_chip_label(a.view().zoom), "112%");
  EXPECT_EQ(zoom_chip_label(1.0005f), "Fit");
  EXPECT_EQ(zoom_chip_label(1.004f), "100%");
  // Zoomed in, a press on empty space pans; a release without a move deselects.
  a.add_box({0.2f, 0.2f}, 0.05f);
  a.run([](ShotAnnotateView& v, auto&) { v.select_layer(0); });
  a.press(a.at(0.6f, 0.6f));
  EXPECT_TRUE(a.view().pan_drag);
  a.release(a.at(0.6f, 0.6f));
  EXPECT_FALSE(a.view().selected_layer);
  EXPECT_FALSE(a.view().slice_band);
}

// A mouse wheel's notch pans the canvas 28 points, at fit as zoomed in;
// with Ctrl it zooms, and a trackpad's pixels zoom without it.
TEST(AnnotateFrameTest, AWheelNotchPansAtAnyZoomAndATrackpadZooms) {
  struct Case {
    const char* name;
    float zoom;
    gui::Point delta;
    bool notches, control;
    float zoom_after;
    gui::Point moved;  // the picture's shift on screen
  } const cases[] = {
      {"a notch down at fit", 1, {0, -gui::kWheelNotchPx}, true, false, 1, {0, -28}},
      {"two notches up zoomed in", 2, {0, 2 * gui::kWheelNotchPx}, true, false, 2, {0, 56}},
      {"a notch sideways", 1, {gui::kWheelNotchPx, 0}, true, false, 1, {28, 0}},
      {"a notch with Ctrl", 1, {0, gui::kWheelNotchPx}, true, true, 1.12f, {}},
      {"a trackpad's scroll", 1, {0, 5}, false, false, std::exp(0.04f), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Annotator a;
    a.run([&](ShotAnnotateView& v, auto&) { v.zoom = c.zoom; });
    const gui::Bounds was = a.image_on_screen();
    gui::Modifiers m;
    m.control = c.control;
    a.win().dispatch_scroll({was.center(), c.delta, m, c.notches});
    a.draw();
    EXPECT_NEAR(a.view().zoom, c.zoom_after, 1e-4);
    if (c.zoom_after == c.zoom) {
      const gui::Bounds now = a.image_on_screen();
      EXPECT_NEAR(now.origin.x - was.origin.x, c.moved.x, 0.5f);
      EXPECT_NEAR(now.origin.y - was.origin.y, c.moved.y, 0.5f);
    }
  }
}

// A notice at the bottom of the window goes once it has been read, as the
// editor's toasts do, whatever set it.
TEST(AnnotateFrameTest, ANoticeGoesAfterItsReadingTime) {
  Annotator a;
  a.run([](ShotAnnotateView& v, auto&) { v.toast_message = "Couldn’t open that image"; });
  ASSERT_TRUE(a.find("shot-annotate-status"));
  const auto shown = std::chrono::steady_clock::now();
  ASSERT_TRUE(a.h.app.run_until([&] {
    a.draw();
    return !a.view().toast_message;
  }, std::chrono::seconds(30)));
  // Four seconds at the least, which the timer may cut by its 5 %.
  EXPECT_GE(std::chrono::steady_clock::now() - shown, std::chrono::milliseconds(3500)) << "gone before it could be read";
  a.draw();
  EXPECT_FALSE(a.find("shot-annotate-status"));
}

TEST(AnnotateFrameTest, TheCropToolDimsTheOutsideAndCropsToTheDraggedRectangle) {
  Annotator a;
  a.run([](ShotAnnotateView& v, auto& cx) { v.select_tool(13, cx); });
  ASSERT_EQ(a.view().tool, std::uint8_t(AnnotateTool::Crop));
  // A press outside the whole-image rectangle's handles spans a new one.
  a.drag(a.at(0.1f, 0.2f), a.at(0.5f, 0.8f));
  EXPECT_NEAR(a.view().crop_rect.x, 0.1f, 1e-3);
  EXPECT_NEAR(a.view().crop_rect.w, 0.4f, 1e-3);
  ASSERT_TRUE(a.find("shot-crop-actions"));
  const gui::Node* stage = a.find("shot-annotate-canvas");
  std::size_t dims = 0;
  for (const auto& child : stage->children)
    if (child->style.background && *child->style.background == gui::rgba(0x000000A6)) ++dims;
  EXPECT_EQ(dims, 4u);  // above, left, right and below
  const gui::Node* confirm = a.find("shot-crop-confirm");
  ASSERT_TRUE(confirm);
  a.press(confirm->bounds.center());
  a.release(confirm->bounds.center());
  EXPECT_EQ((std::pair{a.view().shot.width, a.view().shot.height}), (std::pair{400u, 300u}));
  EXPECT_EQ(a.view().tool, std::uint8_t(AnnotateTool::Select));
  EXPECT_FALSE(a.find("shot-crop-actions"));
  // Revert to Original brings the opened image back as one more undo step.
  a.run([](ShotAnnotateView& v, auto& cx) { v.select_tool(13, cx); });
  a.press(a.find("shot-crop-revert")->bounds.center());
  a.release(a.find("shot-crop-revert")->bounds.center());
  EXPECT_EQ(a.view().shot.width, 1000u);
  EXPECT_EQ(a.view().undo_stack.size(), 2u);
}

TEST(AnnotateFrameTest, CropOverlayGeometry) {
  struct Arms {
    float w, h, arm, mark;
  };
  for (const Arms& c : {Arms{40, 40, 10, 8}, Arms{400, 300, 18, 12}, Arms{100, 60, 10.8f, 8}})
    EXPECT_EQ((std::pair{crop_corner_arm(c.w, c.h), crop_edge_mark(c.w, c.h)}), (std::pair{c.arm, c.mark})) << c.w;
  struct Bar {
    gui::Bounds crop;
    gui::Point at;
  };
  const gui::Size stage{1000, 600};
  const Bar bars[] = {
      {{{400, 100}, {200, 200}}, {332, 310}},  // below the rectangle
      {{{400, 300}, {200, 260}}, {332, 254}},  // no room below: 46 above its top
      {{{60, 0}, {80, 560}}, {8, 8}},          // never left of or above 8
  };
  for (const Bar& b : bars) EXPECT_EQ(crop_bar_origin(b.crop, stage), b.at) << b.crop.origin.x;
  EXPECT_FLOAT_EQ(checker_cell({100, 50}), 8);
  EXPECT_FLOAT_EQ(checker_cell({1000, 600}), 16);
  EXPECT_FLOAT_EQ(checker_cell({400, 300}), 12.5f);
}

TEST(AnnotateFrameTest, TurnedAndZoomedLayersKeepTheirFramesOnTheirLayers) {
  Annotator a;
  // The shot's width at fit: 1000 points where the window holds it whole.
  const float fit = a.image_on_screen().size.width;
  a.add_box({0.5f, 0.5f}, 0.2f, 0.5f);
  a.run([](ShotAnnotateView& v, auto&) {
    v.select_layer(0);
    v.zoom = 2;
  });
  const auto frames = a.view().layer_frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_NEAR(frames[0].box.size.width, 2 * 0.2f * fit, 0.5f);  // a fifth of the shot at twice the size
  // Turned by 90°: the frame is the box grown around the turned corners, handles on the corners.
  a.run([](ShotAnnotateView& v, auto&) {
    v.zoom = 1;
    v.doc.layers_mut()[0].layer.rotate = 90;
  });
  const gui::Node* h0 = a.find("shot-bh-0");
  ASSERT_TRUE(h0);
  const gui::Point c = a.at(0.5f, 0.5f);
  // Top-left corner (-100, -50) turned clockwise by 90° lands at (+50, -100)
  // (in the shot's pixels, shown at the fit's scale).
  const float k = fit / 1000;
  EXPECT_NEAR(h0->bounds.center().x, c.x + 50 * k, 0.5f);
  EXPECT_NEAR(h0->bounds.center().y, c.y - 100 * k, 0.5f);
}

TEST(AnnotateFrameTest, KeysWalkBackAndTrackTheHeldKeys) {
  Annotator a;
  a.add_box({0.5f, 0.5f}, 0.1f);
  a.run([](ShotAnnotateView& v, auto&) {
    v.select_layer(0);
    v.layer_menu = LayerRowMenu{kLayerMenuLayer, 0, {10, 10}};
    v.open_popover = std::uint8_t(OpenMenu::FileMenu);
  });
  EXPECT_TRUE(a.find("shot-annotate-file-pop"));
  a.key("escape");  // the file menu first
  EXPECT_EQ(a.view().open_popover, std::uint8_t(OpenMenu::None));
  EXPECT_TRUE(a.view().layer_menu);
  a.key("escape");  // then the layer menu
  EXPECT_FALSE(a.view().layer_menu);
  EXPECT_TRUE(a.view().selected_layer);
  a.key("escape");  // then the selection
  EXPECT_FALSE(a.view().selected_layer);

  a.key("space");
  EXPECT_TRUE(a.view().space_pan);
  a.key("space", {}, true);  // repeats change nothing
  a.key_up("space");
  EXPECT_FALSE(a.view().space_pan);

  a.key("r");
  EXPECT_EQ(a.view().tool, std::uint8_t(AnnotateTool::Rectangle));
  a.run([](ShotAnnotateView& v, auto& cx) { v.select_tool(0, cx); v.select_layer(0); });
  a.key("delete");
  EXPECT_TRUE(a.view().doc.layers().empty());
  a.key("z", ctrl());
  EXPECT_EQ(a.view().doc.layers().size(), 1u);
}

TEST(AnnotateFrameTest, TypingIntoANewTextLayerAndReturnCommitsIt) {
  Annotator a;
  a.key("t");
  ASSERT_EQ(a.view().tool, std::uint8_t(AnnotateTool::Text));
  a.press(a.at(0.3f, 0.3f));
  a.release(a.at(0.3f, 0.3f));
  ASSERT_TRUE(a.view().text_edit);
  ASSERT_TRUE(a.find("shot-text-editor"));
  for (const char* c : {"H", "i", "!"}) a.key(c, {}, false, c);
  a.key("backspace");
  a.key("c", ctrl());  // copies the text, not the image: the window stays busy-free
  EXPECT_FALSE(a.view().busy);
  a.key("enter");
  EXPECT_FALSE(a.view().text_edit);
  ASSERT_EQ(a.view().doc.layers().size(), 1u);
  EXPECT_EQ(a.view().doc.layers()[0].layer.view().text, "Hi");
  EXPECT_FALSE(a.find("shot-text-editor"));
}

TEST(AnnotateFrameTest, ARightClickOpensTheLayerMenuAndDeleteRemovesTheLayer) {
  EXPECT_EQ(layer_menu_origin({1000, 900}), (gui::Point{420, 720}));
  EXPECT_EQ(layer_menu_origin({0, 0}), (gui::Point{8, 40}));
  Annotator a;
  a.add_box({0.5f, 0.5f}, 0.1f);
  a.add_box({0.2f, 0.5f}, 0.1f);
  a.win().dispatch_mouse_down({gui::MouseButton::Right, a.at(0.5f, 0.5f), 1, {}});
  a.draw();
  ASSERT_TRUE(a.find("shot-layer-menu"));
  // A left press on the scrim closes it without touching the layers (near
  // the window's bottom left, whatever size the screen gave it).
  a.press({5, a.win().viewport_size().height - 10});
  EXPECT_FALSE(a.find("shot-layer-menu"));
  EXPECT_EQ(a.view().doc.layers().size(), 2u);
  a.win().dispatch_mouse_down({gui::MouseButton::Right, a.at(0.5f, 0.5f), 1, {}});
  a.draw();
  const gui::Node* del = a.find("shot-layer-menu-del");
  ASSERT_TRUE(del);
  a.press(del->bounds.center());
  a.release(del->bounds.center());
  ASSERT_EQ(a.view().doc.layers().size(), 1u);
  EXPECT_NEAR(a.view().doc.layers()[0].layer.center[0], 0.2f, 1e-4);  // the other layer stays
  EXPECT_FALSE(a.view().layer_menu);
}

TEST(AnnotateFrameTest, OnlyDragsOfLayersThatCanBeLaidOverThePreviewArePreviewedLive) {
  Annotator a;
  a.add_box({0.5f, 0.5f}, 0.1f);
  ShotLayer spot{OverlayMode::highlight, overlay::OverlayLayer::for_mode(OverlayMode::highlight), std::nullopt};
  spot.layer.enabled = true;
  a.run([&](ShotAnnotateView& v, auto&) { v.doc.layers_mut().push_back(spot); });
  struct Case {
    K kind;
    std::size_t layer;
    std::uint8_t tool;
    bool live;
  };
  const Case cases[] = {
      {K::ResizeLayer, 0, 0, true},   {K::ResizeLayer, 1, 0, false},  // a spotlight dims around itself
      {K::NewCrop, 0, 13, false},     {K::NewSliceBand, 0, 0, false}, {K::DrawLayer, 0, 2, true},
      {K::DrawLayer, 0, 6, false},    {K::DrawLayer, 0, 12, false},   {K::MoveCapture, 0, 0, false},
  };
  for (const Case& c : cases) {
    a.run([&](ShotAnnotateView& v, auto&) {
      v.tool = c.tool;
      v.drag = CanvasDrag::at(c.kind, {0.5f, 0.5f}, c.layer);
    });
    EXPECT_EQ(a.view().drag_changes_layers(), c.live) << int(c.kind) << " " << int(c.tool);
  }
}


TEST(AnnotatePropertiesTest, ASliderDragIsOneUndoStepOnTheSelectedLayerAndADefaultWithoutOne) {
  Annotator a;
  const gui::Node* track = a.find("shot-slider-0");
  ASSERT_TRUE(track);
  gui::Bounds b = track->bounds;
  // No layer: the default stroke changes at once, nothing to undo.
  a.drag({b.origin.x + b.size.width / 2, b.center().y}, {b.right() + 40, b.center().y});
  EXPECT_FLOAT_EQ(a.view().stroke_px, 20);
  EXPECT_TRUE(a.view().undo_stack.empty());

  a.add_box({0.5f, 0.5f}, 0.1f);
  a.run([](ShotAnnotateView& v, auto&) { v.select_layer(0); });
  // The box's sections put the slider lower down.
  b = a.find("shot-slider-0")->bounds;
  a.press({b.origin.x + 7, b.center().y});
  for (float x : {b.origin.x + 40, b.center().x, b.right() + 10}) a.move({x, b.center().y});
  EXPECT_FLOAT_EQ(a.view().doc.layers()[0].layer.stroke_px, 8);  // untouched until the release
  const Snapshot shown = a.view().preview_layers();  // but previewed on the canvas
  ASSERT_TRUE(shown);
  EXPECT_FLOAT_EQ((*shown)[0].layer.stroke_px, 20);
  a.release({b.right() + 10, b.center().y});
  EXPECT_FLOAT_EQ(a.view().doc.layers()[0].layer.stroke_px, 20);
  EXPECT_EQ(a.view().undo_stack.size(), 1u);
}

// A slider track 100 px wide at the window's left edge.
void track_at(ShotAnnotateView& v, PropSliderKind kind) {
  auto cell = std::make_shared<TrackBounds>();
  cell->left = 0;
  cell->width = 100;
  v.prop_slider_tracks[std::size_t(kind)] = cell;
}

TEST(AnnotatePropertiesTest, APendingSliderValueLandsOnlyInTheLayerItWasPendingFor) {
  Annotator a;
  a.add_box({0.2f, 0.5f}, 0.1f);
  a.add_box({0.6f, 0.5f}, 0.2f);
  struct Case {
    const char* name;
    void (*meanwhile)(ShotAnnotateView&, AnnotateContext&);
    std::optional<std::size_t> lands_in;  // after the change
  };
  const Case cases[] = {
      {"unchanged", [](ShotAnnotateView&, AnnotateContext&) {}, 1},
      {"a layer before it removed", [](ShotAnnotateView& v, AnnotateContext&) { v.doc.remove_layer(0); }, 0},
      {"the layer itself removed", [](ShotAnnotateView& v, AnnotateContext&) { v.doc.remove_layer(1); }, std::nullopt},
  };
  for (const Case& c : cases) {
    a.run([&](ShotAnnotateView& v, auto& cx) {
      v.doc.replace_layers({});
      v.undo_stack.clear();
      ShotLayer l{OverlayMode::box, overlay::OverlayLayer::for_mode(OverlayMode::box), std::nullopt};
      for (float x : {0.2f, 0.6f}) {
        l.layer.center = {x, 0.5f};
        l.layer.size = x / 2;
        v.doc.layers_mut().push_back(l);
      }
      v.select_layer(1);
      track_at(v, PropSliderKind::Opacity);
      v.slider_value_at(PropSliderKind::Opacity, 50, cx);
      c.meanwhile(v, cx);
      prop_slider_release(v, PropSliderKind::Opacity, cx);
    });
    const auto& layers = a.view().doc.layers();
    for (std::size_t i = 0; i < layers.size(); ++i)
      EXPECT_EQ(std::fabs(layers[i].layer.opacity - 0.53f) < 1e-4, c.lands_in == i) << c.name << " layer " << i;
  }
  // Releasing over another slider keeps the drag pending.
  a.run([](ShotAnnotateView& v, auto& cx) {
    v.select_layer(0);
    v.slider_value_at(PropSliderKind::Opacity, 20, cx);
    prop_slider_release(v, PropSliderKind::Stroke, cx);
  });
  EXPECT_TRUE(a.view().live_slider_edit);
}

TEST(AnnotatePropertiesTest, FillTogglePolygonSidesAndSwatches) {
  using S = overlay::OverlayShape;
  struct Fill {
    OverlayMode mode;
    S shape;
    OverlayMode after;
  };
  const Fill fills[] = {{OverlayMode::box, S::rectangle, OverlayMode::outline},
                        {OverlayMode::circle, S::circle, OverlayMode::outline},
                        {OverlayMode::outline, S::ellipse, OverlayMode::circle},
                        {OverlayMode::outline, S::rounded_rect, OverlayMode::box}};
  Annotator a;
  for (const Fill& f : fills) {
    a.run([&](ShotAnnotateView& v, auto& cx) {
      ShotLayer l{f.mode, overlay::OverlayLayer::for_mode(f.mode), std::nullopt};
      l.layer.shape = f.shape;
      v.doc.replace_layers({l});
      v.select_layer(0);
      toggle_fill(v, cx);
    });
    EXPECT_EQ(a.view().doc.layers()[0].mode, f.after) << int(f.mode) << " " << int(f.shape);
  }
  struct Sides {
    std::uint8_t count;
    int step;
    std::uint8_t after;
  };
  for (const Sides& c : {Sides{12, 1, 12}, Sides{3, -1, 3}, Sides{0, -1, 3}, Sides{6, 1, 7}, Sides{6, -1, 5}, Sides{2, 1, 3}}) {
    a.run([&](ShotAnnotateView& v, auto& cx) {
      v.doc.layers_mut()[0].layer.polygon_sides = c.count;
      step_polygon_sides(v, c.step, cx);
    });
    EXPECT_EQ(a.view().doc.layers()[0].layer.polygon_sides, c.after) << int(c.count) << " " << c.step;
  }
  // A swatch click recolours the selected layer as one step.
  const std::size_t undo_before = a.view().undo_stack.size();
  const gui::Node* swatch = a.find(element_id(0, 1, 0));
  ASSERT_TRUE(swatch);
  a.press(swatch->bounds.center());
  a.release(swatch->bounds.center());
  const auto palette = a.h.read().settings.general.annotate_palette();
  EXPECT_EQ(a.view().doc.layers()[0].layer.color, overlay::OverlayColor::from(palette[1]));
  EXPECT_EQ(a.view().undo_stack.size(), undo_before + 1);
}


TEST(Annotate3dTabTest, LooksSlidersAndAimingReachTheShotsScene) {
  Annotator a;
  const gui::Node* tab = a.find("props-tab-4");
  ASSERT_TRUE(tab);
  a.press(tab->bounds.center());
  a.release(tab->bounds.center());
  ASSERT_TRUE(a.find("shot-3d-tab"));
  EXPECT_FALSE(a.view().three_d);
  // Flat and the first look read as they are: lying flat, and turned 22° and tilted 12°.
  const auto shown = [&](int slider) {
    const gui::Node* n = a.find(fmt::format("shot-3d-value-{}", slider));
    return n && !n->children.empty() ? n->children.front()->text : std::string();
  };
  EXPECT_EQ((std::array{shown(0), shown(1), shown(3)}), (std::array<std::string, 3>{"0°", "0°", "0%"}));
  a.press(a.find("chip-d3-preset-hero")->bounds.center());
  a.release(a.find("chip-d3-preset-hero")->bounds.center());
  EXPECT_EQ((std::array{shown(0), shown(1), shown(3)}), (std::array<std::string, 3>{"22°", "12°", "42%"}));
  a.key("z", ctrl());
  EXPECT_FALSE(a.view().three_d);
  // The "Overhead" look.
  const gui::Node* chip = a.find("chip-d3-preset-overhead");
  ASSERT_TRUE(chip);
  a.press(chip->bounds.center());
  a.release(chip->bounds.center());
  ASSERT_TRUE(a.view().three_d);
  EXPECT_FLOAT_EQ(a.view().three_d->pitch_deg, 28);
  EXPECT_FLOAT_EQ(a.view().three_d->focal_mm, 35);
  EXPECT_EQ(a.view().undo_stack.size(), 1u);
  // Dragging the canvas 100 px right and 50 px down turns the card: 0.18° and 0.14° a pixel.
  const gui::Point from = a.at(0.5f, 0.5f);
  a.drag(from, {from.x + 100, from.y + 50});
  EXPECT_NEAR(a.view().three_d->yaw_deg, 8 + 18, 1e-3);
  EXPECT_NEAR(a.view().three_d->pitch_deg, 28 - 7, 1e-3);
  EXPECT_EQ(a.view().undo_stack.size(), 2u);  // the whole aim is one step
  EXPECT_TRUE(a.view().doc.layers().empty());  // and no layer was drawn
  // Shift shifts the card instead, within ±0.35: a drag across the canvas,
  // which follows the pointer while it is over the canvas, further than that.
  gui::Modifiers shift;
  shift.shift = true;
  const gui::Node* canvas = a.find("shot-annotate-canvas");
  ASSERT_TRUE(canvas);
  const gui::Point left{canvas->bounds.left() + 2, from.y}, right{canvas->bounds.right() - 2, from.y};
  ASSERT_GT(0.0012f * (right.x - left.x), 0.35f) << "a canvas wide enough to drag past the limit";
  a.drag(left, right, shift);
  EXPECT_NEAR(a.view().three_d->offset_x, 0.35f, 1e-5);
  // The yaw slider dragged to its left end: −50°, one more step.
  const gui::Bounds yaw = a.find("shot-d3-slider-0")->bounds;
  a.drag({yaw.center().x, yaw.center().y}, {yaw.origin.x + 0.2f, yaw.center().y});
  EXPECT_FLOAT_EQ(a.view().three_d->yaw_deg, -50);
  EXPECT_EQ(a.view().undo_stack.size(), 4u);
  // Flat takes the 3D away; undo brings the pose back.
  a.press(a.find("chip-d3-preset-flat")->bounds.center());
  a.release(a.find("chip-d3-preset-flat")->bounds.center());
  EXPECT_FALSE(a.view().three_d);
  a.key("z", ctrl());
  ASSERT_TRUE(a.view().three_d);
  EXPECT_FLOAT_EQ(a.view().three_d->yaw_deg, -50);
  // The slider table's ends and steps.
  EXPECT_FLOAT_EQ(three_d_slider_value(5, 0), 1.2f);
  EXPECT_FLOAT_EQ(three_d_slider_value(5, 1), 16);
  EXPECT_FLOAT_EQ(three_d_slider_value(4, 0.5f), 108);
  EXPECT_NEAR(three_d_slider_value(3, 0.333f), 0.33f, 1e-6);
}


// The window as painted: the bar in the theme's colour, every tool button
// with its icon drawn, the current one in the accent ring, and the canvas
// showing the shot's own pixels at fit size.
// However narrow the compositor tiles the window (below its minimum, which
// a tiling Wayland desktop does not keep), every control of the top bar is
// whole, inside the window and clear of the others, and the side panel is
// whole beside a canvas that keeps room.
TEST(AnnotateFrameTest, ANarrowWindowKeepsEveryBarControlAndTheSidePanelInside) {
  for (const float width : {1432.0f, 720.0f, 640.0f}) {
    SCOPED_TRACE(width);
    Annotator a;
    a.win().qt_widget()->setMinimumSize(0, 0);  // as the tile the compositor gives
    a.win().resize({width, 700});
    a.draw();
    ASSERT_EQ(a.win().viewport_size().width, width);
    const gui::Node* bar = a.find("shot-annotate-bar");
    ASSERT_TRUE(bar);
    std::vector<const gui::Node*> controls;
    for (const auto& child : bar->children) {
      if (child->id == "shot-tool-strip")
        for (const auto& tool : child->children) controls.push_back(tool.get());
      else if (!child->id.empty())
        controls.push_back(child.get());
    }
    ASSERT_GE(controls.size(), 18u);  // pin, the tools, text recognition, presets, undo, redo, zoom
    for (std::size_t i = 0; i < controls.size(); ++i) {
      const gui::Bounds b = controls[i]->bounds;
      EXPECT_GE(b.left(), 0) << controls[i]->id;
      EXPECT_LE(b.right(), width) << controls[i]->id;
      EXPECT_LE(b.bottom(), bar->bounds.bottom()) << controls[i]->id;
      for (std::size_t j = 0; j < i; ++j) {
        const gui::Bounds o = controls[j]->bounds;
        const bool apart = b.right() <= o.left() || o.right() <= b.left() || b.bottom() <= o.top() || o.bottom() <= b.top();
        EXPECT_TRUE(apart) << controls[i]->id << " over " << controls[j]->id;
      }
    }
    const gui::Node* panel = a.find("shot-props-panel");
    ASSERT_TRUE(panel);
    EXPECT_LE(panel->bounds.right(), width);
    EXPECT_GE(panel->bounds.top(), bar->bounds.bottom());
    EXPECT_GE(a.find("shot-annotate-canvas")->bounds.size.width, 300);
  }
}

TEST(AnnotateFrameTest, ThePaintedWindowShowsTheBarIconsAndTheShotsPixels) {
  for (const auto theme : {settings::Theme::dark, settings::Theme::light}) {
    Annotator a(theme);
    const ThemeColors colors = theme == settings::Theme::dark ? ThemeColors::dark() : ThemeColors::light();
    const QImage shot = a.win().grab().convertToFormat(QImage::Format_RGB32);
    // The whole window, in device pixels: points times the screen's scale.
    const double dpr = shot.devicePixelRatio();
    ASSERT_EQ(shot.width(), std::lround(a.win().viewport_size().width * dpr));
    auto rgb = [&](gui::Point p) { return shot.pixel(int(p.x * dpr), int(p.y * dpr)) & 0xFFFFFF; };
    auto hex = [](gui::Rgba c) { return (std::uint32_t(std::lround(c.r * 255)) << 16) | (std::uint32_t(std::lround(c.g * 255)) << 8) | std::uint32_t(std::lround(c.b * 255)); };
    // Every tool button draws its icon of the catalogue.
    struct Icon {
      const char* tool;
      const char* asset;
    };
    for (const Icon& i : {Icon{"select", "cursor"}, Icon{"arrow", "arrow-up-right"}, Icon{"rectangle", "square"},
                          Icon{"ellipse", "ellipse"}, Icon{"polygon", "hexagon"}, Icon{"highlighter", "highlighter"},
                          Icon{"spotlight", "flashlight"}, Icon{"magnifier", "magnifying-glass"}, Icon{"mosaic", "squares-four"},
                          Icon{"text", "text-t"}, Icon{"step", "number-circle-one"}, Icon{"pen", "pencil-simple"},
                          Icon{"crop", "crop"}}) {
      const gui::Node* b = a.find(std::string("shot-tool-") + i.tool);
      ASSERT_TRUE(b && b->children.size() == 1) << i.tool;
      EXPECT_EQ(b->children[0]->text, fmt::format("icons/phosphor/{}.svg", i.asset)) << i.tool;
    }
    // The current tool's button is filled with the accent ring; the others show the bar through.
    const gui::Point in_select = a.find("shot-tool-select")->bounds.origin + gui::Point{3, 16};
    const gui::Point in_arrow = a.find("shot-tool-arrow")->bounds.origin + gui::Point{3, 16};
    EXPECT_NE(rgb(in_select), rgb(in_arrow));
    EXPECT_EQ(rgb(in_arrow), rgb(a.find("shot-annotate-bar")->bounds.origin + gui::Point{600, 4}));
    // The canvas: the shot's checker at 1:1 (dark squares 0x30, light 0xE0).
    const gui::Point dark = a.at(0.01f, 0.01f), light = a.at(0.06f, 0.01f);
    EXPECT_EQ(rgb(dark), 0x303030u);
    EXPECT_EQ(rgb(light), 0xE0E0E0u);
    // The window's own background around the canvas is the theme's.
    const gui::Bounds stage = a.find("shot-annotate-canvas")->bounds;
    EXPECT_EQ(rgb({stage.origin.x + 4, stage.origin.y + 4}), hex(colors.bg_alt));
  }
}

}  // namespace
}  // namespace pivra::shot_annotate
