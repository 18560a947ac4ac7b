// What the canvas reads under the pointer: points on a tilted card mapped
// both ways (so a drag on it draws where the pointer is), the colour
// readout, the line of text the highlighter and mosaic hold to, the input
// method's rectangle over the text being typed, and the guides of a
// capture that snapped. Also the mosaic eraser's and the blur brush's drags, the colour rows'
// transparent and custom swatches, and the desktop's colour chooser
// followed for a layer.

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>

#include "model/annotation/edit_geometry.h"
#include "ui/shot_annotate/render/frame.h"
#include "ui/shot_annotate/tests/annotate_window.h"

namespace pivra::shot_annotate {
namespace {

using screenshot::text_band::TextBand;

// Opaque BGRA pixels of one colour, or split into a left and a right half.
state::ShotRecord two_tone_shot(std::uint32_t w, std::uint32_t h, std::uint32_t left_rgb, std::uint32_t right_rgb) {
  state::ShotRecord s = shot_of(w, h);
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t rgb = x < w / 2 ? left_rgb : right_rgb;
      std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
      p[0] = rgb & 0xFF, p[1] = (rgb >> 8) & 0xFF, p[2] = (rgb >> 16) & 0xFF, p[3] = 0xFF;
    }
  s.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(px));
  return s;
}

// A white page with one line of text: four words of block glyphs, 20 rows
// tall from row 200, from column 100.
state::ShotRecord page_with_a_line() {
  state::ShotRecord s = two_tone_shot(1000, 500, 0xFFFFFF, 0xFFFFFF);
  auto px = *s.pixels;
  std::uint32_t x = 100;
  for (int word = 0; word < 4; ++word) {
    for (int glyph = 0; glyph < 4; ++glyph, x += 9)
      for (std::uint32_t y = 200; y < 220; ++y)
        for (std::uint32_t c = x; c < x + 7; ++c) {
          std::uint8_t* p = &px[(std::size_t(y) * 1000 + c) * 4];
          p[0] = p[1] = p[2] = 40;
        }
    x += 6;
  }
  s.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(px));
  return s;
}

// The window point over a normalised image point, as the stage places it.
gui::Point window_point(const ShotAnnotateView& v, overlay::Point p) {
  const gui::Point at = v.image_to_view(p);
  const auto stage = v.read_canvas_bounds();
  return stage ? gui::Point{stage->origin.x + at.x, stage->origin.y + at.y} : at;
}

void hover(Window& w, gui::Point at) {
  w.win().dispatch_mouse_move({at, std::nullopt, {}});
  w.draw();
}

void drag(Window& w, gui::Point from, gui::Point to) {
  w.press(from);
  w.move({(from.x + to.x) / 2, (from.y + to.y) / 2});
  w.move(to);
  w.release(to);
}

TEST(TiltedCanvasTest, PointsMapOntoTheTiltedCardAndBack) {
  Window w;
  // A card leaning back on the right, inside a frame that places the shot at 10 %.
  w.run([](ShotAnnotateView& v, auto&) {
    v.compose_image_rect = overlay::Rect{0.1f, 0.1f, 0.8f, 0.8f};
    v.warp_quad = std::array<overlay::Point, 4>{{{0.2f, 0.1f}, {0.8f, 0.2f}, {0.85f, 0.8f}, {0.15f, 0.9f}}};
  });
  const ShotAnnotateView& v = w.view();
  EXPECT_EQ(v.image_to_view({0, 0}), (gui::Point{200, 50}));
  EXPECT_EQ(v.image_to_view({1, 1}), (gui::Point{850, 400}));
  const ShotTransform transforms[] = {{}, {.rotate = 90}, {.flip_h = true}};
  const overlay::Point points[] = {{0.5f, 0.5f}, {0.1f, 0.9f}, {0.95f, 0.05f}, {0.3f, 0.7f}, {0, 1}};
  for (const ShotTransform& t : transforms) {
    w.run([&](ShotAnnotateView& view, auto&) { view.transform = t; });
    for (const overlay::Point& p : points) {
      const overlay::Point back = w.view().view_to_image(w.view().image_to_view(p));
      EXPECT_NEAR(back[0], p[0], 1e-4) << t.rotate << " " << p[0] << "," << p[1];
      EXPECT_NEAR(back[1], p[1], 1e-4) << t.rotate << " " << p[0] << "," << p[1];
    }
  }
  // Off the card the shot's placement takes over, so a drag past its edge goes on.
  w.run([](ShotAnnotateView& view, auto&) { view.transform = {}; });
  const overlay::Point off = w.view().view_to_image({10, 10});
  EXPECT_NEAR(off[0], (0.01f - 0.1f) / 0.8f, 1e-5);
  EXPECT_NEAR(off[1], (0.02f - 0.1f) / 0.8f, 1e-5);
}

TEST(TiltedCanvasTest, ARectangleDraggedOnTheTiltedCardLandsUnderThePointer) {
  Window w(two_tone_shot(1000, 500, 0x808080, 0x808080));
  w.run([](ShotAnnotateView& v, auto& cx) {
    screenshot::Shot3d tilt;
    tilt.yaw_deg = 24;
    tilt.pitch_deg = 12;
    v.three_d = tilt;
    v.compose_dirty = true;
    v.select_tool(std::uint8_t(AnnotateTool::Rectangle), cx);
  });
  ASSERT_TRUE(compose_until_settled(w));
  ASSERT_TRUE(w.view().warp_quad);
  w.draw();
  const overlay::Point from{0.3f, 0.35f}, to{0.6f, 0.7f};
  w.press(window_point(w.view(), from));
  w.move(window_point(w.view(), to));
  // While the tilted frame composes, the rectangle follows as an outline on the card.
  const auto previews = vector_previews(w.view());
  ASSERT_EQ(previews.size(), 1u);
  ASSERT_EQ(previews[0].points.size(), 4u);
  EXPECT_TRUE(previews[0].closed);
  const overlay::Point corners[] = {from, {to[0], from[1]}, to, {from[0], to[1]}};
  for (std::size_t i = 0; i < 4; ++i) {
    const gui::Point want = w.view().image_to_view(corners[i]);
    EXPECT_NEAR(previews[0].points[i].x, want.x, 1.0) << i;
    EXPECT_NEAR(previews[0].points[i].y, want.y, 1.0) << i;
  }
  EXPECT_TRUE(w.find("shot-vector-previews"));
  w.release(window_point(w.view(), to));
  EXPECT_TRUE(vector_previews(w.view()).empty());
  const ShotAnnotateView& v = w.view();
  ASSERT_EQ(v.doc.layers().size(), 1u);
  const auto [W, H] = v.canvas_size;
  const overlay::Rect box = layer_box_px(v.doc.layers()[0].layer, float(W), float(H));
  // Within a pixel of the pointer's path on a 1000 × 500 canvas.
  EXPECT_NEAR(box.x / float(W), from[0], 0.002);
  EXPECT_NEAR(box.y / float(H), from[1], 0.004);
  EXPECT_NEAR((box.x + box.w) / float(W), to[0], 0.002);
  EXPECT_NEAR((box.y + box.h) / float(H), to[1], 0.004);
}

TEST(TiltedCanvasTest, AFlatCanvasDrawsItsDragsInTheFrameItself) {
  Window w;
  w.run([](ShotAnnotateView& v, auto& cx) { v.select_tool(std::uint8_t(AnnotateTool::Rectangle), cx); });
  w.draw();
  w.press(window_point(w.view(), {0.2f, 0.2f}));
  w.move(window_point(w.view(), {0.5f, 0.5f}));
  EXPECT_TRUE(w.view().drag_changes_layers());
  EXPECT_TRUE(vector_previews(w.view()).empty());
  EXPECT_FALSE(w.find("shot-vector-previews"));
}

TEST(CanvasReadoutTest, TheColourUnderThePointerShowsInTheBarUntilThePointerLeaves) {
  Window w(two_tone_shot(1000, 500, 0x123456, 0xABCDEF));
  w.draw();
  struct Case {
    overlay::Point at;
    std::optional<std::string> reading;
  } const cases[] = {{{0.25f, 0.5f}, "#123456"}, {{0.75f, 0.5f}, "#ABCDEF"}, {{0.999f, 0.999f}, "#ABCDEF"}};
  for (const Case& c : cases) {
    hover(w, window_point(w.view(), c.at));
    EXPECT_EQ(w.view().picked_color, c.reading) << c.at[0];
  }
  ASSERT_TRUE(w.find("shot-hover-color"));
  w.key("tab");
  EXPECT_TRUE(w.view().color_copied_at);
  // Leaving the canvas clears the readout.
  const gui::Node* bar = w.find("shot-annotate-bar");
  ASSERT_TRUE(bar);
  hover(w, bar->bounds.center());
  EXPECT_FALSE(w.view().picked_color);
  EXPECT_FALSE(w.find("shot-hover-color"));
}

TEST(AnnotateTextBandTest, TheBrushMarkerTakesTheLineUnderThePointerAndStrokesHoldToIt) {
  Window w(page_with_a_line());
  w.run([](ShotAnnotateView& v, auto& cx) { v.select_tool(std::uint8_t(AnnotateTool::Highlighter), cx); });
  w.draw();
  // Over the line the marker is as tall as the line; off it, the small faint pill.
  hover(w, window_point(w.view(), {0.15f, 0.42f}));
  ASSERT_TRUE(w.view().hover_band);
  const TextBand band = *w.view().hover_band;
  EXPECT_LE(band.y, 200u);
  EXPECT_GE(band.y + band.height, 220u);
  const gui::Node* marker = w.find("shot-brush-marker");
  ASSERT_TRUE(marker);
  const gui::Point top = window_point(w.view(), {0, float(band.y) / 500});
  EXPECT_NEAR(marker->bounds.origin.y, top.y, 0.5);
  EXPECT_NEAR(marker->bounds.size.height, float(band.height) * w.view().canvas_image_rect()->size.height / 500, 0.5);
  EXPECT_NEAR(marker->bounds.size.width, std::clamp(0.38f * marker->bounds.size.height, 8.0f, 36.0f), 0.01);
  // Far right of the line the marker stays 2.2 line heights past its end.
  hover(w, window_point(w.view(), {0.95f, 0.42f}));
  EXPECT_FALSE(w.view().hover_band);
  hover(w, window_point(w.view(), {0.5f, 0.9f}));
  marker = w.find("shot-brush-marker");
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->bounds.size.height, 20);
  EXPECT_EQ(marker->bounds.size.width, 8);

  // A marker stroke pressed on the line runs along its middle wherever the pointer wanders.
  drag(w, window_point(w.view(), {0.12f, 0.41f}), window_point(w.view(), {0.3f, 0.6f}));
  ASSERT_EQ(w.view().doc.layers().size(), 1u);
  const ShotLayer& stroke = w.view().doc.layers()[0];
  EXPECT_EQ(stroke.mode, OverlayMode::highlighter);
  const float middle = (float(band.y) + float(band.height) / 2) / 500;
  for (const overlay::Point& p : stroke.layer.view().points) EXPECT_NEAR(p[1], middle, 1e-4);
  // Its width follows the line's height (style 1: height / 1.4 at the 24 preset).
  EXPECT_NEAR(stroke.layer.stroke_px, std::clamp(std::max(float(band.height), 8.0f) / 1.4f, 8.0f, 96.0f), 0.01);
  EXPECT_FALSE(w.view().held_band);

  // Pressed off any line of text, the highlighter does nothing, whatever its
  // brush: no layer, no undo step, no drag.
  for (const std::uint8_t brush : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(int(brush));
    w.run([&](ShotAnnotateView& v, auto&) { v.highlight_style = brush; });
    const std::size_t steps = w.view().undo_stack.size();
    w.press(window_point(w.view(), {0.3f, 0.8f}));
    EXPECT_FALSE(w.view().drag);
    w.release(window_point(w.view(), {0.3f, 0.8f}));
    drag(w, window_point(w.view(), {0.3f, 0.8f}), window_point(w.view(), {0.7f, 0.85f}));
    EXPECT_EQ(w.view().doc.layers().size(), 1u);
    EXPECT_EQ(w.view().undo_stack.size(), steps);
  }
  w.run([](ShotAnnotateView& v, auto&) { v.highlight_style = 1; });

  // A mosaic pressed on the line spans it even for a short drag; off text a short drag makes nothing.
  w.run([](ShotAnnotateView& v, auto& cx) { v.select_tool(std::uint8_t(AnnotateTool::Mosaic), cx); });
  drag(w, window_point(w.view(), {0.2f, 0.42f}), window_point(w.view(), {0.201f, 0.421f}));
  ASSERT_EQ(w.view().doc.layers().size(), 2u);
  const ShotLayer& mosaic = w.view().doc.layers()[1];
  EXPECT_EQ(mosaic.mode, OverlayMode::mosaic);
  const overlay::Rect covered = layer_box_px(mosaic.layer, 1000, 500);
  EXPECT_NEAR(covered.y, float(band.y), 1.0);
  EXPECT_NEAR(covered.h, float(band.height), 1.0);
  drag(w, window_point(w.view(), {0.5f, 0.8f}), window_point(w.view(), {0.501f, 0.801f}));
  EXPECT_EQ(w.view().doc.layers().size(), 2u);
}

TEST(MosaicEraserTest, AnEraserDragCutsTheMosaicUnderItAsOneStep) {
  Window w;
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.select_tool(std::uint8_t(AnnotateTool::Mosaic), cx);
    v.doc.layers_mut().push_back(layer_of(OverlayMode::mosaic, {0.5f, 0.5f}, 0.3f, 0.5f));
  });
  w.draw();
  const LayerList before = w.view().doc.layers();
  const std::size_t steps = w.view().undo_stack.size();
  w.run([](ShotAnnotateView& v, auto& cx) { on_mosaic_erase(v, true, cx); });
  // A flat drag across the mosaic's middle.
  drag(w, window_point(w.view(), {0.3f, 0.5f}), window_point(w.view(), {0.7f, 0.5f}));
  EXPECT_NE(w.view().doc.layers(), before);
  EXPECT_EQ(w.view().undo_stack.size(), steps + 1);
  // Erasing where there is no mosaic changes nothing and takes no step.
  const LayerList after = w.view().doc.layers();
  drag(w, window_point(w.view(), {0.05f, 0.05f}), window_point(w.view(), {0.2f, 0.05f}));
  EXPECT_EQ(w.view().doc.layers(), after);
  EXPECT_EQ(w.view().undo_stack.size(), steps + 1);
}

TEST(BlurBrushTest, ABlurDragBlursAlongItsPathAndLeavesTheRestSharp) {
  // Vertical 4-px stripes of black and white: a blur greys them.
  state::ShotRecord shot = shot_of(1000, 500);
  std::vector<std::uint8_t> px(std::size_t(1000) * 500 * 4, 0xFF);
  for (std::size_t y = 0; y < 500; ++y)
    for (std::size_t x = 0; x < 1000; ++x)
      if ((x / 4) % 2) std::fill_n(px.begin() + std::ptrdiff_t((y * 1000 + x) * 4), 3, std::uint8_t(0));
  shot.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(px));
  Window w(shot);
  w.run([](ShotAnnotateView& v, auto& cx) { v.select_tool(std::uint8_t(AnnotateTool::Blur), cx); });
  w.draw();
  const std::size_t steps = w.view().undo_stack.size();
  // A diagonal stroke from (200, 100) to (600, 300), through its middle and on.
  w.press(window_point(w.view(), {0.2f, 0.2f}));
  ASSERT_TRUE(w.view().drag);
  EXPECT_EQ(w.view().drag->kind, CanvasDrag::Kind::Freehand);
  w.move(window_point(w.view(), {0.4f, 0.4f}));
  w.move(window_point(w.view(), {0.6f, 0.6f}));
  w.release(window_point(w.view(), {0.6f, 0.6f}));
  ASSERT_EQ(w.view().doc.layers().size(), 1u);
  const ShotLayer& brush = w.view().doc.layers()[0];
  EXPECT_EQ(brush.mode, OverlayMode::blur);
  EXPECT_EQ(brush.layer.view().points.size(), 3u);
  EXPECT_EQ(brush.layer.stroke_px, 28);
  EXPECT_EQ(w.view().selected_layer, std::optional<std::size_t>(0));
  EXPECT_EQ(w.view().undo_stack.size(), steps + 1);

  const auto flat = ShotAnnotateView::compose_flattened_image(w.view().flatten_input());
  ASSERT_TRUE(flat);
  ASSERT_EQ((std::pair{flat->width, flat->height}), (std::pair{1000u, 500u}));
  const auto grey = [&](std::size_t x, std::size_t y) {
    const std::uint8_t v = flat->pixels[(y * 1000 + x) * 4 + 1];
    return v > 0x20 && v < 0xE0;
  };
  // On the path the stripes are grey; well off it (above its start, below its end) still black and white.
  for (const auto& [x, y] : {std::pair{300, 150}, {400, 200}, {500, 250}}) {
    EXPECT_TRUE(grey(x, y) && grey(x + 2, y) && grey(x + 5, y)) << x << "," << y;
  }
  for (const auto& [x, y] : {std::pair{800, 100}, {200, 400}, {300, 60}}) {
    EXPECT_FALSE(grey(x, y) || grey(x + 2, y) || grey(x + 5, y)) << x << "," << y;
  }

  // A press with no movement makes no layer and takes no step.
  w.press(window_point(w.view(), {0.8f, 0.8f}));
  w.release(window_point(w.view(), {0.8f, 0.8f}));
  EXPECT_EQ(w.view().doc.layers().size(), 1u);
  EXPECT_EQ(w.view().undo_stack.size(), steps + 1);
}

TEST(InputMethodRectTest, TheCandidateWindowGoesOverTheTextBeingTyped) {
  Window w;
  w.run([](ShotAnnotateView& v, auto& cx) { v.select_tool(std::uint8_t(AnnotateTool::Text), cx); });
  w.draw();
  EXPECT_FALSE(w.view().ime_rect);
  const gui::Point at = window_point(w.view(), {0.4f, 0.4f});
  w.press(at);
  w.release(at);
  const gui::Node* editor = w.find("shot-text-editor");
  ASSERT_TRUE(editor);
  const auto rect = w.view().ime_rect;
  ASSERT_TRUE(rect);
  EXPECT_NEAR(rect->origin.x, editor->bounds.origin.x, 0.5);
  EXPECT_NEAR(rect->origin.y, editor->bounds.origin.y, 0.5);
  // An empty text still gives the input method room.
  EXPECT_GE(rect->size.width, 48);
  EXPECT_GE(rect->size.height, 18);
  w.key("escape");
  EXPECT_FALSE(w.view().ime_rect);
}

TEST(CaptureSnapGuidesTest, ACaptureDraggedOntoAnotherOnesEdgeShowsTheGuide) {
  Window w;
  w.run([](ShotAnnotateView& v, auto&) {
    shot_canvas::CanvasCapture a, b;
    a.width = 400, a.height = 200, a.id = 1;
    b.width = 300, b.height = 200, b.id = 2, b.x = 600, b.y = 250;
    v.captures = {a, b};
    v.selected_capture = 1;
    v.capture_drag_origin = b;
    // Moved 196 px left: its left edge comes 4 px short of the first capture's right edge.
    CanvasDrag d = CanvasDrag::at(CanvasDrag::Kind::MoveCapture, {0.6f, 0.5f}, 1);
    d.current = {0.404f, 0.5f};
    v.drag = d;
  });
  const ShotAnnotateView& v = w.view();
  EXPECT_FLOAT_EQ(v.captures_with_drag()[1].x, 400);
  const OverlayGeometry geo = overlay_geometry(v);
  ASSERT_EQ(geo.snap_guides.size(), 1u);
  EXPECT_TRUE(geo.snap_guides[0].vertical);
  EXPECT_NEAR(geo.snap_guides[0].line.origin.x, v.image_to_view({0.4f, 0}).x, 0.01);
  EXPECT_NEAR(geo.snap_guides[0].line.size.height, v.image_to_view({0, 1}).y - v.image_to_view({0, 0}).y, 0.01);
  const ThemeColors colors = ThemeColors::dark();
  const auto frames = render_overlay_frames(v, geo, colors);
  EXPECT_FALSE(frames.empty());
  // Without a capture drag there are no guides.
  w.run([](ShotAnnotateView& view, auto&) { view.drag.reset(); });
  EXPECT_TRUE(overlay_geometry(w.view()).snap_guides.empty());
}

QColorDialog* colour_chooser() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QColorDialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}

TEST(ColourChooserTest, ColoursFollowedForALayerShowLiveAndLandAsOneStepWhenTheChooserCloses) {
  Window w;
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.doc.layers_mut().push_back(layer_of(OverlayMode::box, {0.5f, 0.5f}, 0.2f));
    v.doc.layers_mut()[0].layer.color = overlay::OverlayColor::from("#FF0000");
    v.select_tool(std::uint8_t(AnnotateTool::Select), cx);
    v.select_layer(0);
  });
  // The drawing colour's row has its transparent and custom swatches.
  ASSERT_TRUE(w.find("shot-color-transparent"));
  ASSERT_TRUE(w.click("shot-color-custom"));
  QColorDialog* chooser = colour_chooser();
  ASSERT_TRUE(chooser);
  EXPECT_EQ(chooser->currentColor(), QColor(0xFF, 0, 0));
  const std::size_t steps = w.view().undo_stack.size();
  // Two colours picked in turn: shown on the layer, the document untouched.
  for (const QColor c : {QColor(0x10, 0x80, 0x20), QColor(0x20, 0x40, 0xC0)}) {
    chooser->setCurrentColor(c);
    ASSERT_TRUE(w.h.app.run_until([&] { return w.view().custom_color_edit && w.view().custom_color_edit->text == c.name(QColor::HexRgb).toUpper().toStdString(); }, std::chrono::seconds(10)));
    EXPECT_EQ(w.view().preview_layers()->at(0).layer.color, overlay::OverlayColor::from(c.name().toStdString()));
    EXPECT_EQ(w.view().doc.layers()[0].layer.color, overlay::OverlayColor::from("#FF0000"));
    EXPECT_EQ(w.view().undo_stack.size(), steps);
  }
  chooser->hide();
  ASSERT_TRUE(w.h.app.run_until([&] { return !w.view().color_panel_open; }, std::chrono::seconds(10)));
  EXPECT_EQ(w.view().doc.layers()[0].layer.color, overlay::OverlayColor::from("#2040C0"));
  EXPECT_EQ(w.view().undo_stack.size(), steps + 1);
  EXPECT_FALSE(w.view().custom_color_edit);
  w.run([](ShotAnnotateView& v, auto& cx) { v.undo(cx); });
  EXPECT_EQ(w.view().doc.layers()[0].layer.color, overlay::OverlayColor::from("#FF0000"));

  // The transparent swatch clears the drawing colour of the selected layer.
  w.run([](ShotAnnotateView& v, auto&) { v.select_layer(0); });
  ASSERT_TRUE(w.click("shot-color-transparent"));
  EXPECT_TRUE(w.view().doc.layers()[0].layer.color.is_transparent());
}

}  // namespace
}  // namespace pivra::shot_annotate
