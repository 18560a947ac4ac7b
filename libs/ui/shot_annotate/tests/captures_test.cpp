// Several captures on one canvas: appending, removing, moving, cutting and
// cropping them with their layers and image overlays, and the layers panel
// that lists the image layers.

#include <gtest/gtest.h>

#include <functional>

#include "ui/shot_annotate/captures/captures.h"
#include "ui/shot_annotate/overlays/layer_rows.h"
#include "ui/shot_annotate/overlays/overlays.h"
#include "ui/shot_annotate/tests/annotate_window.h"

namespace pivra::shot_annotate {
namespace {

std::vector<std::uint8_t> picture(std::uint32_t w, std::uint32_t h) { return std::vector<std::uint8_t>(std::size_t(w) * h * 4, 0x80); }

// A shot of that size taken at `density` pixels per point.
state::ShotRecord dense_shot(std::uint32_t w, std::uint32_t h, double density, std::uint8_t fill = 0x60) {
  state::ShotRecord s = shot_of(w, h, fill);
  s.capture_rect = {10, 20, w / density, h / density};
  return s;
}

void append(Window& w, state::ShotRecord shot) {
  auto r = w.handle.update(w.h.app, [&](ShotAnnotateView& v, gui::Window& win, gui::Context<ShotAnnotateView>& cx) {
    v.append_capture(std::move(shot), win, cx);
  });
  ASSERT_TRUE(r);
}

std::string texts_under(Window& w, std::string_view id) {
  const gui::Node* n = w.find(id);
  std::string out;
  std::function<void(const gui::Node&)> walk = [&](const gui::Node& x) {
    if (!x.text.empty() && x.kind == gui::NodeKind::Text) out += (out.empty() ? "" : "|") + x.text;
    for (const auto& c : x.children) walk(*c);
  };
  if (n) walk(*n);
  return out;
}

TEST(AnnotateCapturesTest, AnAppendedCaptureGoesBelowTheFirstWithItsGapAndTheLayersStayOnTheirPixels) {
  Window w(dense_shot(1200, 800, 2));
  w.run([](ShotAnnotateView& v, auto&) { v.doc.layers_mut().push_back(layer_of(OverlayMode::box, {0.5f, 0.5f}, 0.1f)); });
  append(w, dense_shot(600, 400, 2, 0xC0));
  const ShotAnnotateView& v = w.view();
  ASSERT_EQ(v.captures.size(), 2u);
  EXPECT_EQ(v.captures[1].id, 2u);
  EXPECT_FLOAT_EQ(v.captures[1].x, 0);
  EXPECT_FLOAT_EQ(v.captures[1].y, 832);  // 800 + 16 points at 2 pixels per point
  EXPECT_EQ(v.selected_capture, 1u);
  EXPECT_EQ(v.undo_stack.size(), 1u);
  EXPECT_EQ(v.canvas_size, (std::pair<std::uint32_t, std::uint32_t>{1200, 1232}));
  // What the export flattens: both captures, the gap between them.
  const FlattenInput in = v.flatten_input();
  EXPECT_EQ(in.width, 1200u);
  EXPECT_EQ(in.height, 1232u);
  EXPECT_EQ(in.pixels->at(bgra::offset(10, 810, 1200) + 3), 0);       // the gap is see-through
  EXPECT_EQ(in.pixels->at(bgra::offset(10, 900, 1200)), 0xC0);        // the second capture
  EXPECT_EQ(in.pixels->at(bgra::offset(700, 900, 1200) + 3), 0);      // beside the narrower second capture
  // The box stays on the first capture's middle.
  EXPECT_NEAR(v.doc.layers()[0].layer.center[1] * 1232, 400, 0.5);
  w.run([](ShotAnnotateView& view, auto& cx) { view.undo(cx); });
  EXPECT_EQ(w.view().captures.size(), 1u);
  EXPECT_EQ(w.view().canvas_size, (std::pair<std::uint32_t, std::uint32_t>{1200, 800}));
}

TEST(AnnotateCapturesTest, TheCanvasOfSeveralCapturesIsShownOverItsCheckerboardNotBesideIt) {
  Window w(shot_of(600, 400));
  append(w, shot_of(440, 160, 0xC0));
  const gui::Node* frame = w.find("shot-annotate-image");
  ASSERT_TRUE(frame);
  const gui::Node* picture = w.find("shot-annotate-picture");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->bounds, frame->bounds);
}

TEST(AnnotateCapturesTest, AppendsThatCannotBeTakenLeaveTheCanvasAsItWas) {
  struct Case {
    const char* what;
    std::uint32_t captures_before;
    state::ShotRecord first, added;
    const char* toast;
  };
  const Case cases[] = {
      {"the thirteenth", 12, shot_of(100, 50), shot_of(100, 50), "This canvas already has 12 screenshots"},
      {"16385 px tall", 1, shot_of(100, 15985), shot_of(100, 384), "That capture would make this canvas too tall to keep editing"},
      {"one pixel high", 1, shot_of(100, 50), shot_of(100, 1), "Screenshot failed"},
  };
  for (const Case& c : cases) {
    Window w(c.first);
    for (std::uint32_t i = 1; i < c.captures_before; ++i) append(w, shot_of(100, 50));
    w.run([](ShotAnnotateView& v, auto&) { v.undo_stack.clear(); });
    const auto size_before = w.view().canvas_size;
    append(w, c.added);
    EXPECT_EQ(w.view().toast_message, c.toast) << c.what;
    EXPECT_EQ(w.view().captures.size(), std::max(c.captures_before, 1u)) << c.what;
    EXPECT_EQ(w.view().canvas_size, size_before) << c.what;
    EXPECT_TRUE(w.view().undo_stack.empty()) << c.what;
  }
  // 16384 itself is still taken.
  Window exact(shot_of(100, 15984));
  append(exact, shot_of(100, 384));
  EXPECT_EQ(exact.view().captures.size(), 2u);
}

TEST(AnnotateCapturesTest, TheAppendKeyAsksForAnotherCaptureUntilTheCanvasIsFull) {
  Window w(shot_of(100, 50));
  for (int i = 1; i < 12; ++i) append(w, shot_of(100, 50));
  w.win().dispatch_key_down({"a", "A", {.shift = true, .super = true}, false});
  EXPECT_EQ(w.view().toast_message, "This canvas already has 12 screenshots");
}

TEST(AnnotateCapturesTest, RemovingACaptureTakesItsLayersAndTheCanvasShrinksToTheRest) {
  Window w(shot_of(400, 200));
  append(w, shot_of(300, 100));  // at y 216
  w.run([](ShotAnnotateView& v, auto& cx) {
    const float H = float(v.canvas_size.second);
    v.doc.layers_mut().push_back(layer_of(OverlayMode::box, {0.5f, 100 / H}, 0.05f));   // on the first
    v.doc.layers_mut().push_back(layer_of(OverlayMode::box, {0.25f, 260 / H}, 0.05f));  // on the second
    v.remove_capture(1, cx);
  });
  const ShotAnnotateView& v = w.view();
  ASSERT_EQ(v.captures.size(), 1u);
  ASSERT_EQ(v.doc.layers().size(), 1u);
  EXPECT_EQ(v.canvas_size, (std::pair<std::uint32_t, std::uint32_t>{400, 200}));
  EXPECT_NEAR(v.doc.layers()[0].layer.center[1], 0.5f, 1e-4);
  // The only capture stays, also through the Delete key.
  w.run([](ShotAnnotateView& view, auto& cx) {
    view.undo_stack.clear();
    view.remove_capture(0, cx);
    view.selected_capture = 0;
    view.delete_selection(cx);
  });
  EXPECT_EQ(w.view().captures.size(), 1u);
  EXPECT_TRUE(w.view().undo_stack.empty());
}

TEST(AnnotateCapturesTest, ACaptureDraggedLeftOfTheOthersMovesTheCanvasOriginAndTheLayersStay) {
  Window w(shot_of(400, 200));
  append(w, shot_of(200, 100));
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.doc.layers_mut().push_back(layer_of(OverlayMode::box, {100.0f / 400, 100.0f / 316}, 0.05f));
    v.captures[1].x = -50;
    v.recomposite_captures(cx);
  });
  const ShotAnnotateView& v = w.view();
  EXPECT_FLOAT_EQ(v.captures[0].x, 50);
  EXPECT_FLOAT_EQ(v.captures[1].x, 0);
  EXPECT_EQ(v.canvas_size.first, 450u);
  EXPECT_NEAR(v.doc.layers()[0].layer.center[0] * 450, 150, 0.01);
  EXPECT_NEAR(v.doc.layers()[0].layer.center[1] * 316, 100, 0.01);
}

TEST(AnnotateCapturesTest, ABandCutMovesTheImageOverlaysWithTheirRows) {
  // The single shot and the canvas of two captures cut the same way.
  for (const bool two : {false, true}) {
    Window w(shot_of(400, 400));
    if (two) append(w, shot_of(400, 100));
    w.run([](ShotAnnotateView& v, auto& cx) {
      v.insert_image_overlay(picture(40, 40), 40, 40, "below", cx);
      v.image_overlays[0].x = 10;
      v.image_overlays[0].y = 300;  // centre at 320, under the band
      v.insert_image_overlay(picture(40, 40), 40, 40, "above", cx);
      v.image_overlays[1].y = 20;
      const float H = float(v.canvas_size.second);
      v.slice_band = std::pair{100 / H, 200 / H};
      v.apply_slice_cut(cx);
    });
    const ShotAnnotateView& v = w.view();
    EXPECT_FLOAT_EQ(v.image_overlays[0].y, 200) << two;
    EXPECT_FLOAT_EQ(v.image_overlays[1].y, 20) << two;
    EXPECT_EQ(v.canvas_size.second, two ? 416u : 300u) << two;
    EXPECT_FALSE(v.slice_band) << two;
  }
}

TEST(AnnotateCapturesTest, ACropOfSeveralCapturesCutsEachAndLocksThePieces) {
  Window w(shot_of(400, 200));
  append(w, shot_of(400, 200));  // canvas 400 × 416
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.insert_image_overlay(picture(20, 20), 20, 20, "logo", cx);
    v.image_overlays[0].x = 150;
    v.image_overlays[0].y = 250;
    v.crop_rect = {100.0f / 400, 100.0f / 416, 200.0f / 400, 216.0f / 416};
    v.crop_pending = 1;
    v.apply_crop(cx);
  });
  const ShotAnnotateView& v = w.view();
  ASSERT_EQ(v.captures.size(), 2u);
  EXPECT_TRUE(v.captures[0].locked && v.captures[1].locked);
  EXPECT_EQ(v.canvas_size, (std::pair<std::uint32_t, std::uint32_t>{200, 216}));
  EXPECT_FLOAT_EQ(v.image_overlays[0].x, 50);
  EXPECT_FLOAT_EQ(v.image_overlays[0].y, 150);
  EXPECT_EQ(v.tool, std::uint8_t(AnnotateTool::Select));
  // Return in the crop tool with the whole canvas still chosen crops nothing.
  Window whole(shot_of(400, 200));
  append(whole, shot_of(400, 200));
  whole.run([](ShotAnnotateView& view, auto& cx) {
    view.undo_stack.clear();
    view.select_tool(std::uint8_t(AnnotateTool::Crop), cx);
    view.crop_rect = {0, 0, 1, 1};
    view.apply_crop(cx);
  });
  EXPECT_TRUE(whole.view().undo_stack.empty());
  EXPECT_FALSE(whole.view().captures[0].locked);
  EXPECT_EQ(whole.view().canvas_size, (std::pair<std::uint32_t, std::uint32_t>{400, 416}));
}

TEST(AnnotateCapturesTest, TheLayersPanelListsOverlaysTopmostFirstThenCapturesLastFirst) {
  Window w(shot_of(1000, 500));
  EXPECT_FALSE(w.find("shot-layer-panel"));
  w.run([](ShotAnnotateView& v, auto& cx) { v.insert_image_overlay(picture(20, 20), 20, 20, "ref", cx); });
  EXPECT_EQ(texts_under(w, "shot-layer-list"), "ref|50%|Base|100%");
  append(w, shot_of(500, 100));
  append(w, shot_of(500, 100));
  w.run([](ShotAnnotateView& v, auto& cx) { v.insert_image_overlay(picture(20, 20), 20, 20, "  ", cx); });
  std::vector<std::string> order;
  for (const auto& ref : layers::image_layer_list(w.view()))
    order.push_back(fmt::format("{}{}", ref.kind == layers::ImageLayerKind::Overlay ? "o" : "c", ref.index));
  EXPECT_EQ(order, (std::vector<std::string>{"o1", "o0", "c2", "c1", "c0"}));
  EXPECT_EQ(texts_under(w, "shot-layer-ov-1"), "Overlay 2|50%");
  EXPECT_EQ(texts_under(w, "shot-layer-cap-2"), "Capture 3|100%");
  EXPECT_EQ(layers::opacity_text(0.333f, screenshot::BlendMode::difference), "33% · Δ");
  EXPECT_EQ(layers::opacity_text(1.7f, screenshot::BlendMode::normal), "100%");
  EXPECT_EQ(layers::overlay_label("  logo", 0), "  logo");
}

TEST(AnnotateCapturesTest, RowsSelectToggleAndDeleteTheirLayer) {
  Window w(shot_of(1000, 500));
  append(w, shot_of(500, 100));
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.insert_image_overlay(picture(20, 20), 20, 20, "ref", cx);
    v.doc.layers_mut().push_back(layer_of(OverlayMode::box, {0.5f, 0.2f}, 0.05f));
    v.select_layer(0);
    v.undo_stack.clear();
  });
  // The eye of a capture does nothing and selects nothing; the lock takes no undo step.
  ASSERT_TRUE(w.click("shot-layer-eye-c-1"));
  EXPECT_EQ(w.view().selected_layer, 0u);
  EXPECT_FALSE(w.view().selected_capture);
  ASSERT_TRUE(w.click("shot-layer-lock-c-1"));
  EXPECT_TRUE(w.view().captures[1].locked);
  EXPECT_TRUE(w.view().undo_stack.empty());
  ASSERT_TRUE(w.click("shot-layer-eye-o-0"));
  EXPECT_FALSE(w.view().image_overlays[0].visible);
  EXPECT_EQ(w.view().undo_stack.size(), 1u);
  // A click selects the row's layer alone.
  ASSERT_TRUE(w.click("shot-layer-cap-0"));
  EXPECT_EQ(w.view().selected_capture, 0u);
  EXPECT_FALSE(w.view().selected_layer);
  EXPECT_FALSE(w.view().selected_overlay);
  // A right press selects and opens the menu; its Delete removes the capture.
  const gui::Point at = w.point_of("shot-layer-cap-1");
  w.win().dispatch_mouse_down({gui::MouseButton::Right, at, 1, {}});
  w.win().dispatch_mouse_up({gui::MouseButton::Right, at, 1, {}});
  EXPECT_EQ(w.view().selected_capture, 1u);
  ASSERT_TRUE(w.view().layer_menu);
  ASSERT_TRUE(w.click("shot-layer-menu-del"));
  EXPECT_EQ(w.view().captures.size(), 1u);
  EXPECT_FALSE(w.view().layer_menu);
}

TEST(AnnotateCapturesTest, AnOverlayDraggedOnTheCanvasStaysWhereItWasLet) {
  Window w(shot_of(1000, 500));
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.insert_image_overlay(picture(100, 100), 100, 100, "ref", cx);
    v.image_overlays[0].x = 100;
    v.image_overlays[0].y = 100;
  });
  // Points of the canvas image (normalised) where the window shows them.
  auto at = [&](float u, float v) {
    const gui::Node* image = w.find("shot-annotate-image");
    EXPECT_TRUE(image);
    return image ? gui::Point{image->bounds.origin.x + u * image->bounds.size.width,
                              image->bounds.origin.y + v * image->bounds.size.height}
                 : gui::Point{};
  };
  w.press(at(0.15f, 0.3f));
  w.move(at(0.2f, 0.34f));
  w.move(at(0.25f, 0.38f));
  w.release(at(0.25f, 0.38f));
  EXPECT_FLOAT_EQ(w.view().image_overlays[0].x, 200);
  EXPECT_FLOAT_EQ(w.view().image_overlays[0].y, 140);
}

TEST(AnnotateCapturesTest, TheAlignmentBarGroupsAndUngroupsTheSelection) {
  Window w(shot_of(1000, 500));
  w.run([](ShotAnnotateView& v, auto&) {
    for (float x : {0.2f, 0.5f, 0.8f}) v.doc.layers_mut().push_back(layer_of(OverlayMode::box, {x, 0.5f}, 0.05f));
    v.select_layer(0);
    v.toggle_layer_selection(1);
  });
  for (const char* id : {"shot-group", "shot-ungroup", "shot-align-left", "shot-dist-h", "shot-dist-v"})
    EXPECT_TRUE(w.find(id)) << id;
  ASSERT_TRUE(w.click("shot-group"));
  EXPECT_EQ(w.view().doc.layers()[0].group, 1u);
  EXPECT_EQ(w.view().doc.layers()[1].group, 1u);
  // Ungroup clears the whole group.
  ASSERT_TRUE(w.click("shot-ungroup"));
  EXPECT_FALSE(w.view().doc.layers()[0].group);
  EXPECT_FALSE(w.view().doc.layers()[1].group);
  EXPECT_EQ(w.view().undo_stack.size(), 2u);
}

TEST(AnnotateCapturesTest, ReplaceAndSwapGiveTheOverlayAnotherPicture) {
  Window w(shot_of(400, 200));
  append(w, shot_of(400, 200, 0xC0));  // at y 216
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.captures[1].y = 100;  // overlapping the first
    v.recomposite_captures(cx);
    v.insert_image_overlay(picture(40, 40), 40, 40, "ref", cx);
    v.image_overlays[0].x = 100;
    v.image_overlays[0].y = 130;  // centre on both captures
    v.image_overlays[0].locked = true;
    v.undo_stack.clear();
    overlays::replace_overlay_image(v, bgra::Image{picture(80, 20), 80, 20}, cx);
  });
  // Locked overlays take a new picture too; it is fitted again.
  EXPECT_EQ(w.view().image_overlays[0].width, 80u);
  EXPECT_FLOAT_EQ(w.view().image_overlays[0].x, 160);
  EXPECT_EQ(w.view().undo_stack.size(), 1u);
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.image_overlays[0].x = 100;
    v.image_overlays[0].y = 140;
    overlays::swap_overlay_with_base(v, cx);
  });
  // The later of the two captures under the centre took the picture.
  EXPECT_EQ(w.view().captures[1].width, 80u);
  EXPECT_EQ(w.view().captures[0].width, 400u);
  EXPECT_EQ(w.view().image_overlays[0].width, 400u);
  EXPECT_EQ(w.view().undo_stack.size(), 2u);
  // Without a selected overlay neither does anything.
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.selected_overlay.reset();
    overlays::replace_overlay_image(v, bgra::Image{picture(8, 8), 8, 8}, cx);
    overlays::swap_overlay_with_base(v, cx);
  });
  EXPECT_EQ(w.view().undo_stack.size(), 2u);
}

}  // namespace
}  // namespace pivra::shot_annotate
