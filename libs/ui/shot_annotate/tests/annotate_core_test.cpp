// The annotation window's core as its handlers and panels use it: the
// state a new view holds, choosing tools with and without the tool memory,
// the undo history, layers made from drags, hit testing, the selection and
// the layer clipboard, alignment, the watermark and the compose step.

#include <gtest/gtest.h>

#include <cstdlib>

#include "model/annotation/edit_geometry.h"
#include "ui/shot_annotate/render/frame.h"
#include "ui/shot_annotate/render/theme.h"
#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/shot_annotate/tests/annotate_window.h"

namespace pivra::shot_annotate {
namespace {

using overlay::OverlayMode;
using Kind = ShotAnnotateView::CanvasHit::Kind;

ComposeInput compose_input(state::ShotRecord shot, bool keep_as_is = false) {
  ComposeInput in;
  in.shot = std::move(shot);
  in.keep_as_is = keep_as_is;
  return in;
}

settings::ShotWatermark watermark_of(std::string text) {
  settings::ShotWatermark w;
  w.text = std::move(text);
  return w;
}

TEST(AnnotateCoreTest, ANewViewHoldsTheOpeningState) {
  Window w;
  const ShotAnnotateView& v = w.view();
  EXPECT_EQ(v.tool, 0);
  EXPECT_EQ(v.shape_tool, 14);
  EXPECT_EQ(v.open_popover, 9);
  EXPECT_EQ(v.panel_tab, 1);
  EXPECT_EQ(v.text_bg_color, "#FFFFFF");
  EXPECT_FLOAT_EQ(v.stroke_px, 4);
  EXPECT_EQ((std::tuple{v.export_scale_pct, v.export_jpeg_quality, v.export_gif_delay_ms}), (std::tuple{50, 90, 500u}));
  EXPECT_EQ(v.doc.step_start, 1u);
  ASSERT_EQ(v.captures.size(), 1u);
  EXPECT_EQ((std::pair{v.captures[0].width, v.captures[0].height}), (std::pair{1000u, 500u}));
  EXPECT_FALSE(v.background);
  EXPECT_FALSE(v.watermark);
  EXPECT_FALSE(v.display_image);  // only a composed shot shows its pixels first
  EXPECT_TRUE(v.undo_stack.empty());
}

TEST(AnnotateCoreTest, LetterKeysChooseTools) {
  const std::pair<std::string_view, std::uint8_t> cases[] = {
      {"a", 1}, {"R", 2}, {"e", 3}, {"p", 4}, {"h", 5}, {"o", 6}, {"g", 7}, {"t", 9}, {"b", 10},
      {"d", 11}, {"m", 12}, {"v", 0}, {"x", 14}, {"1", 14}, {"", 14}, {"rr", 14}};
  for (const auto& [key, tool] : cases) EXPECT_EQ(tool_for_key(key), tool) << key;
}

TEST(AnnotateCoreTest, ChoosingAToolAgainTogglesItsVariantOrReturnsToSelect) {
  Window w;
  w.run([](ShotAnnotateView& v, auto& cx) { v.select_tool(2, cx); });
  EXPECT_EQ((std::pair{w.view().tool, w.view().shape_tool}), (std::pair<std::uint8_t, std::uint8_t>{2, 2}));
  w.run([](ShotAnnotateView& v, auto& cx) { v.select_tool(2, cx); });
  EXPECT_EQ((std::pair{w.view().tool, w.view().shape_tool}), (std::pair<std::uint8_t, std::uint8_t>{2, 14}));
  w.run([](ShotAnnotateView& v, auto& cx) { v.select_tool(9, cx); v.select_tool(9, cx); });
  EXPECT_EQ(w.view().tool, 0);
  w.run([](ShotAnnotateView& v, auto& cx) { v.select_tool(13, cx); });
  EXPECT_TRUE(w.view().crop_pending);
  w.run([](ShotAnnotateView& v, auto& cx) { v.select_tool(13, cx); });
  EXPECT_EQ(w.view().tool, 0);
  EXPECT_FALSE(w.view().crop_pending);
  w.run([](ShotAnnotateView& v, auto& cx) { v.select_tool(13, cx); v.select_tool(1, cx); });
  EXPECT_FALSE(w.view().crop_pending);
}

TEST(AnnotateCoreTest, ToolsStartFromTheirValuesAndTheRememberedStyle) {
  settings::ShotAnnotateToolPrefs arrow;
  arrow.color = "#123456";
  arrow.stroke_px = 9;
  arrow.both_ends = true;
  arrow.magnify = 20;  // another tool's key: applied too, within its range
  for (const bool remember : {true, false}) {
    Window w;
    w.remember(remember, arrow);
    w.run([](ShotAnnotateView& v, auto& cx) { v.stroke_px = 30; v.select_tool(1, cx); });
    const ShotAnnotateView& v = w.view();
    EXPECT_EQ(v.color, remember ? "#123456" : v.default_color);
    EXPECT_FLOAT_EQ(v.stroke_px, remember ? 9 : 4);
    EXPECT_EQ(v.both_ends, remember);
    EXPECT_FLOAT_EQ(v.magnify, remember ? 8 : 2);
  }
  Window w;
  w.run([](ShotAnnotateView& v, auto& cx) { v.select_tool(5, cx); });
  EXPECT_EQ((std::pair{w.view().color, w.view().stroke_px}), (std::pair{std::string("#F5E642"), 24.0f}));
  w.run([](ShotAnnotateView& v, auto& cx) { v.select_tool(12, cx); });
  EXPECT_EQ((std::pair{w.view().color, w.view().stroke_px}), (std::pair{std::string("#F8FAFC"), 5.0f}));
}

TEST(AnnotateCoreTest, ANewTextTakesTheChosenSizeElseOneReadableOnScreenWhichIsNotRemembered) {
  struct Case {
    const char* what;
    std::optional<float> remembered;
    bool on_slider;
  };
  const Case cases[] = {{"nothing chosen", {}, false}, {"remembered", 30.0f, false}, {"set on the slider", 30.0f, true}};
  for (const Case& c : cases) {
    Window w;
    w.remember(true);
    if (c.remembered) {
      settings::ShotAnnotateToolPrefs text;
      text.text_size = *c.remembered;
      w.h.update([&](state::AppState& s, auto&) { s.settings.screenshot.annotate_style_memory.set("text", text); });
    }
    w.draw();
    w.run([&](ShotAnnotateView& v, auto& cx) {
      v.select_tool(std::uint8_t(AnnotateTool::Text), cx);
      // The track's left end: its smallest size, 12.
      if (c.on_slider) (void)v.slider_value_at(PropSliderKind::TextSize, 0, cx);
      v.color = "#00FF00";
      v.remember_tool_prefs(cx);
      v.begin_text_edit(place_text_layer(v, {0.2f, 0.2f}), cx);
    });
    w.draw();
    const ShotAnnotateView& v = w.view();
    const auto stored = w.h.read().settings.screenshot.annotate_style_memory.get("text");
    ASSERT_TRUE(stored) << c.what;
    if (!c.remembered) {
      const auto editor = overlay_geometry(v).text_editor;
      ASSERT_TRUE(editor);
      EXPECT_NEAR(editor->font_size, 16, 1);
      EXPECT_FALSE(stored->text_size);
      continue;
    }
    const float expected = c.on_slider ? 12.0f : *c.remembered;
    EXPECT_EQ(v.doc.layers().back().layer.view().text_size, expected) << c.what;
    EXPECT_EQ(stored->text_size, expected) << c.what;
  }
}

TEST(AnnotateCoreTest, ARememberedMagnifyIsKeptWithinItsRangeAndStepFormatsSpareExistingSteps) {
  Window w;
  w.remember(true);
  settings::ShotAnnotateToolPrefs lens;
  lens.magnify = 1;
  settings::ShotAnnotateToolPrefs steps;
  steps.step_format = overlay::StepNumberFormat::upper_roman;
  w.h.update([&](state::AppState& s, auto&) {
    s.settings.screenshot.annotate_style_memory.set("magnifier", lens);
    s.settings.screenshot.annotate_style_memory.set("step", steps);
  });
  w.run([](ShotAnnotateView& v, auto& cx) { v.select_tool(12, cx); });
  EXPECT_FLOAT_EQ(w.view().magnify, 1.5f);
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.doc.layers_mut().push_back(layer_of(OverlayMode::step, {0.5f, 0.5f}, 0.06f));
    v.select_tool(10, cx);
  });
  EXPECT_EQ(w.view().doc.step_format, overlay::StepNumberFormat::decimal);
  w.run([](ShotAnnotateView& v, auto& cx) { v.doc.replace_layers({}); v.select_tool(1, cx); v.select_tool(10, cx); });
  EXPECT_EQ(w.view().doc.step_format, overlay::StepNumberFormat::upper_roman);
}

TEST(AnnotateCoreTest, StyleChangesAreRememberedOnlyWhileRememberingIsOn) {
  for (const bool remember : {true, false}) {
    Window w;
    w.remember(remember);
    w.run([](ShotAnnotateView& v, auto& cx) {
      v.select_tool(11, cx);
      v.color = "#00FF00";
      v.stroke_px = 12;
      v.remember_tool_prefs(cx);
    });
    const auto pen = w.h.read().settings.screenshot.annotate_style_memory.get("pen");
    ASSERT_EQ(pen.has_value(), remember);
    if (!remember) continue;
    EXPECT_EQ(pen->color, "#00FF00");
    EXPECT_EQ(pen->stroke_px, 12);
    EXPECT_FALSE(pen->magnify);  // the pen remembers no lens
  }
  // A selected layer's style is remembered under its own kind.
  Window w;
  w.remember(true);
  w.run([](ShotAnnotateView& v, auto& cx) {
    ShotLayer box = layer_of(OverlayMode::outline, {0.5f, 0.5f}, 0.2f);
    box.layer.color = overlay::OverlayColor::rgb(0xABCDEF);
    v.doc.layers_mut().push_back(box);
    v.select_layer(0);
    v.remember_tool_prefs(cx);
  });
  const auto shape = w.h.read().settings.screenshot.annotate_style_memory.get("shape");
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->color, "#ABCDEF");
}

TEST(AnnotateCoreTest, UndoKeepsTheLast40StepsAndRedoReturnsWhatUndoTook) {
  Window w;
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.undo(cx);  // nothing to undo
    for (int i = 0; i < 41; ++i) {
      v.push_undo();
      v.doc.layers_mut().push_back(layer_of(OverlayMode::box, {0.1f + 0.01f * float(i), 0.5f}, 0.05f));
    }
  });
  EXPECT_EQ(w.view().undo_stack.size(), 40u);
  EXPECT_TRUE(w.view().redo_stack.empty());
  w.run([](ShotAnnotateView& v, auto& cx) {
    for (int i = 0; i < 45; ++i) v.undo(cx);
  });
  EXPECT_EQ(w.view().doc.layers().size(), 1u);  // the first change is past the history
  w.run([](ShotAnnotateView& v, auto& cx) { v.redo(cx); });
  EXPECT_EQ(w.view().doc.layers().size(), 2u);
  w.run([](ShotAnnotateView& v, auto& cx) { v.undo(cx); v.push_undo(); });
  EXPECT_TRUE(w.view().redo_stack.empty());
}

TEST(AnnotateCoreTest, UndoRestoresTheWholeCompositionAndDropsTheSelection) {
  Window w;
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.push_undo();
    v.watermark = watermark_of("draft");
    v.transform.rotate = 90;
    v.doc.layers_mut().push_back(layer_of(OverlayMode::box, {0.5f, 0.5f}, 0.1f));
    v.doc.checkpoint();
    v.select_layer(0);
    v.undo(cx);
  });
  const ShotAnnotateView& v = w.view();
  EXPECT_FALSE(v.watermark);
  EXPECT_EQ(v.transform.rotate, 0);
  EXPECT_TRUE(v.doc.layers().empty());
  EXPECT_TRUE(v.doc.undo_stack().empty());
  EXPECT_FALSE(v.selected_layer);
  EXPECT_EQ(v.captures.size(), 1u);
}

TEST(AnnotateCoreTest, DraggedLayersKeepTheirValuesWithinRange) {
  Window w;
  w.run([](ShotAnnotateView& v, auto&) {
    v.step_size = 0.5f;
    v.stroke_px = 300;
    place_dragged_layer(v, OverlayMode::box, {-3, -3}, {4, 4}, {});
    place_dragged_layer(v, OverlayMode::step, {0.5f, 0.5f}, {0.5f, 0.5f}, {});
    v.stroke_px = 0;
    place_step_marker(v, {0.2f, 0.2f}, {0.2f, 0.2f});
  });
  const auto& layers = w.view().doc.layers();
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_FLOAT_EQ(layers[0].layer.stroke_px, 192);
  EXPECT_GE(layers[0].layer.center[0], -1.5f);
  EXPECT_LE(layers[0].layer.center[0], 2.5f);
  EXPECT_FLOAT_EQ(layers[1].layer.size, 0.2f);
  EXPECT_FLOAT_EQ(layers[2].layer.stroke_px, 1);
  EXPECT_EQ(w.view().doc.undo_stack().size(), 3u);  // a checkpoint each
  EXPECT_NE(layers[1].layer.view().text, layers[2].layer.view().text);  // numbered on
}

TEST(AnnotateCoreTest, HitTestingFindsTheTopmostLayerRotatedLayersIncluded) {
  Window w;
  w.run([](ShotAnnotateView& v, auto&) {
    auto& l = v.doc.layers_mut();
    l.push_back(layer_of(OverlayMode::box, {0.3f, 0.5f}, 0.2f, 0.5f));           // 200 × 100 px at (300, 250)
    l.push_back(layer_of(OverlayMode::outline, {0.35f, 0.5f}, 0.1f, 1));        // 100 × 100, above it
    l.push_back(layer_of(OverlayMode::box, {0.75f, 0.5f}, 0.3f, 0.1f, 90));     // 300 × 30 turned upright
    ShotLayer arrow = layer_of(OverlayMode::arrow, {0.5f, 0.2f}, 0.1f);
    arrow.layer.content_mut().from = {0.1f, 0.1f};
    arrow.layer.content_mut().to = {0.9f, 0.1f};
    l.push_back(arrow);
  });
  struct Case {
    overlay::Point at;
    Kind kind;
    std::size_t index;
  };
  const Case cases[] = {
      {{0.22f, 0.5f}, Kind::Layer, 0},   // the box alone
      {{0.36f, 0.5f}, Kind::Layer, 1},   // where both lie, the later one
      {{0.75f, 0.75f}, Kind::Layer, 2},  // on the turned box, off its unturned one
      {{0.88f, 0.5f}, Kind::Nothing, 0}, // on the unturned box only
      {{0.5f, 0.11f}, Kind::Layer, 3},   // near the arrow's path
      {{0.5f, 0.95f}, Kind::Nothing, 0},
  };
  for (const Case& c : cases) {
    const auto hit = w.view().hit_test_layers(c.at);
    EXPECT_EQ(hit.kind, c.kind) << c.at[0] << "," << c.at[1];
    if (c.kind != Kind::Nothing) {
      EXPECT_EQ(hit.index, c.index);
    }
  }
  // A selected layer's handle wins over the body above it.
  w.run([](ShotAnnotateView& v, auto&) { v.select_layer(0); });
  const auto corner = w.view().hit_test_layers({0.2f, 0.4f});
  EXPECT_EQ(corner.kind, Kind::LayerHandle);
  EXPECT_EQ(corner.handle, 0);
}

TEST(AnnotateCoreTest, HandlesFollowTheTurnAndCornersShowTheirOwnDiagonal) {
  EXPECT_EQ(remap_handle_for_transform({}, 0), 0);
  EXPECT_EQ(remap_handle_for_transform({.rotate = 90}, 0), 2);
  EXPECT_EQ(remap_handle_for_transform({.rotate = 180}, 0), 3);
  EXPECT_EQ(remap_handle_for_transform({.flip_h = true}, 6), 7);
  const std::pair<std::uint8_t, gui::CursorStyle> cursors[] = {
      {0, gui::CursorStyle::ResizeNwSe}, {3, gui::CursorStyle::ResizeNwSe},
      {1, gui::CursorStyle::ResizeNeSw}, {2, gui::CursorStyle::ResizeNeSw},
      {4, gui::CursorStyle::ResizeUpDown},          {7, gui::CursorStyle::ResizeLeftRight}};
  for (const auto& [handle, cursor] : cursors) EXPECT_EQ(handle_cursor_style(handle), cursor) << int(handle);
}

TEST(AnnotateCoreTest, TheViewMapsImagePointsOntoTheFittedFrameAndBack) {
  Window w;
  w.run([](ShotAnnotateView& v, auto&) { v.record_canvas_bounds({{10, 20}, {2000, 1000}}); });
  const ShotAnnotateView& v = w.view();
  // A 1000 × 500 frame in a 2000 × 1000 stage is centred, not enlarged.
  EXPECT_EQ(v.canvas_image_rect()->origin, (gui::Point{510, 270}));
  EXPECT_EQ(v.image_to_view({0, 0}), (gui::Point{500, 250}));
  const auto back = v.view_to_image({750, 375});
  EXPECT_NEAR(back[0], 0.25f, 1e-5);
  EXPECT_NEAR(back[1], 0.25f, 1e-5);
  w.run([](ShotAnnotateView& v, auto&) { v.transform.rotate = 90; });
  const auto turned = w.view().view_to_image(w.view().image_to_view({0.2f, 0.7f}));
  EXPECT_NEAR(turned[0], 0.2f, 1e-5);
  EXPECT_NEAR(turned[1], 0.7f, 1e-5);
}

TEST(AnnotateCoreTest, UnzoomedAFrameShowsAtMostADevicePixelPerPixelOnWholeDevicePixels) {
  const struct {
    gui::Bounds viewport;
    std::pair<std::uint32_t, std::uint32_t> frame;
    float scale, zoom;
    gui::Bounds shown;
    float detail = 1;  // the shot's pixels a frame pixel stands for
  } cases[] = {
      {{{10, 20}, {2000, 1000}}, {1000, 500}, 1, 1, {{510, 270}, {1000, 500}}},
      // Two device pixels a point: half as many points, so a pixel for a pixel.
      {{{10, 20}, {2000, 1000}}, {1000, 500}, 2, 1, {{760, 395}, {500, 250}}},
      // An odd width keeps its half point; the corner goes to a whole device pixel.
      {{{0, 0}, {1000, 1000}}, {301, 301}, 2, 1, {{425, 425}, {150.5f, 150.5f}}},
      {{{0, 0}, {1000, 1000}}, {301, 301}, 1.5f, 1, {{400, 400}, {200.667f, 200.667f}}},
      // Larger than the stage: fitted to it at any scale.
      {{{0, 0}, {1000, 1000}}, {3000, 1500}, 2, 1, {{0, 250}, {1000, 500}}},
      // Zoomed from the fitted frame about the stage's centre.
      {{{10, 20}, {2000, 1000}}, {1000, 500}, 2, 2, {{510, 270}, {1000, 500}}},
      // The 1600-px canvas of a 5120-px shot: a point a canvas pixel where
      // the stage holds it, however many device pixels a point; a 2400-px
      // shot's a device pixel a pixel of its own.
      {{{10, 20}, {2000, 1000}}, {1600, 900}, 1, 1, {{210, 70}, {1600, 900}}, 3.2f},
      {{{10, 20}, {2000, 1000}}, {1600, 900}, 2, 1, {{210, 70}, {1600, 900}}, 3.2f},
      {{{10, 20}, {2000, 1000}}, {1600, 900}, 2, 1, {{410, 182.5f}, {1200, 675}}, 1.5f},
      {{{0, 0}, {1100, 800}}, {1600, 900}, 2, 1, {{0, 90.5f}, {1100, 619}}, 3.2f},
  };
  for (const auto& c : cases) {
    const gui::Bounds r = shown_frame_rect(c.viewport, c.frame, c.zoom, {0, 0}, c.scale, c.detail);
    const auto where = ::testing::Message() << c.frame.first << "x" << c.frame.second << " at " << c.scale << " zoom "
                                            << c.zoom << " detail " << c.detail;
    EXPECT_NEAR(r.origin.x, c.shown.origin.x, 1e-3) << where;
    EXPECT_NEAR(r.origin.y, c.shown.origin.y, 1e-3) << where;
    EXPECT_NEAR(r.size.width, c.shown.size.width, 1e-3) << where;
    EXPECT_NEAR(r.size.height, c.shown.size.height, 1e-3) << where;
  }
}

TEST(AnnotateCoreTest, OnAScaledScreenThePreviewIsComposedInDevicePixelsAndPointsMapBack) {
  Window w;
  // The 1000 × 500 canvas in a 400-point stage at two device pixels a point.
  w.run([](ShotAnnotateView& v, auto&) { v.record_canvas_bounds({{10, 20}, {400, 400}}, 2); });
  const ShotAnnotateView& v = w.view();
  EXPECT_EQ(*v.canvas_image_rect(), (gui::Bounds{{10, 120}, {400, 200}}));
  EXPECT_EQ(v.shown_preview_size(), (std::pair<std::uint32_t, std::uint32_t>{800, 400}));
  EXPECT_EQ(v.image_to_view({0.5f, 0.5f}), (gui::Point{200, 200}));
  const auto back = v.view_to_image({100, 150});
  EXPECT_NEAR(back[0], 0.25f, 1e-5);
  EXPECT_NEAR(back[1], 0.25f, 1e-5);
  w.run([](ShotAnnotateView& v, auto&) { v.record_canvas_bounds({{10, 20}, {400, 400}}, 1); });
  EXPECT_EQ(w.view().shown_preview_size(), (std::pair<std::uint32_t, std::uint32_t>{400, 200}));
}

// A large shot's canvas is a smaller copy of it: on a scaled screen it is
// shown as large as on an unscaled one (a point a canvas pixel where the
// stage holds it) and composed from as many of the shot's own pixels as
// the device pixels it covers, up to the shot's size; an unscaled screen
// keeps the canvas's pixels. A background is composed at the canvas's size,
// so that frame keeps to a device pixel a pixel.
TEST(AnnotateCoreTest, OnAScaledScreenALargeShotIsShownFromAsManyOfItsPixelsAsItCovers) {
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  const struct {
    std::uint32_t shot_w, shot_h;
    gui::Size stage;
    float scale;
    bool background;
    gui::Size shown;
    Size composed;
  } cases[] = {
      {5120, 2880, {1100, 800}, 2, false, {1100, 619}, {2200, 1238}},
      {5120, 2880, {2000, 1000}, 2, false, {1600, 900}, {3200, 1800}},
      {2400, 1350, {2000, 1000}, 2, false, {1200, 675}, {2400, 1350}},
      {5120, 2880, {1100, 800}, 1, false, {1100, 619}, {1100, 619}},
      {5120, 2880, {2000, 1000}, 1, false, {1600, 900}, {1600, 900}},
      {5120, 2880, {2000, 1000}, 2, true, {800, 450}, {1600, 900}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.shot_w << "x" << c.shot_h << " in " << c.stage.width << "x"
                                      << c.stage.height << " at " << c.scale << (c.background ? " with a background" : ""));
    Window w(shot_of(c.shot_w, c.shot_h));
    w.run([&](ShotAnnotateView& v, auto&) {
      if (c.background) v.background = screenshot::BackgroundStyle{};
      v.record_canvas_bounds({{0, 0}, c.stage}, c.scale);
    });
    const ShotAnnotateView& v = w.view();
    ASSERT_EQ(v.canvas_size, (Size{1600, 900}));
    const gui::Bounds shown = *v.canvas_image_rect();
    EXPECT_NEAR(shown.size.width, c.shown.width, 0.51f);
    EXPECT_NEAR(shown.size.height, c.shown.height, 0.51f);
    if (!c.background) {
      EXPECT_EQ(v.shown_preview_size(), c.composed);
    }
    // Points map onto the frame where it is shown, however large its copy.
    EXPECT_NEAR(v.image_to_view({0.5f, 0.5f}).x, c.stage.width / 2, 1e-3);
  }
}

TEST(AnnotateCoreTest, GroupsAreSelectedAndToggledTogether) {
  Window w;
  w.run([](ShotAnnotateView& v, auto&) {
    for (float x : {0.1f, 0.3f, 0.5f, 0.7f}) v.doc.layers_mut().push_back(layer_of(OverlayMode::box, {x, 0.5f}, 0.05f));
    for (std::size_t i : {0u, 1u, 2u}) v.doc.layers_mut()[i].group = 7;
    v.select_layer(1);
  });
  EXPECT_EQ(w.view().selected_layers(), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(w.view().selected_layer, 1u);
  w.run([](ShotAnnotateView& v, auto&) { v.toggle_layer_selection(3); });
  EXPECT_EQ(w.view().selected_layers(), (std::vector<std::size_t>{0, 1, 2, 3}));
  w.run([](ShotAnnotateView& v, auto&) { v.toggle_layer_selection(0); });
  EXPECT_EQ(w.view().selected_layers(), (std::vector<std::size_t>{3}));
}

TEST(AnnotateCoreTest, PastedLayersLandOffsetSelectedAndNumberedOn) {
  Window first, second;
  first.run([](ShotAnnotateView& v, auto& cx) {
    v.paste_layers(cx);  // an empty clipboard pastes nothing
    EXPECT_TRUE(v.undo_stack.empty());
    v.doc.layers_mut().push_back(layer_of(OverlayMode::box, {2.49f, 0.5f}, 0.1f));
    ShotLayer step = layer_of(OverlayMode::step, {0.4f, 0.4f}, 0.06f);
    v.doc.write_next_step_label(step.layer);
    v.doc.layers_mut().push_back(step);
    v.select_layer(0);
    v.toggle_layer_selection(1);
    v.copy_selected_layers();
  });
  second.run([](ShotAnnotateView& v, auto& cx) {
    ShotLayer step = layer_of(OverlayMode::step, {0.1f, 0.1f}, 0.06f);
    v.doc.write_next_step_label(step.layer);
    v.doc.layers_mut().push_back(step);
    v.paste_layers(cx);
  });
  const ShotAnnotateView& v = second.view();
  ASSERT_EQ(v.doc.layers().size(), 3u);
  EXPECT_FLOAT_EQ(v.doc.layers()[1].layer.center[0], 2.5f);  // moved, but no further out than 2.5
  EXPECT_FLOAT_EQ(v.doc.layers()[2].layer.center[0], 0.43f);
  EXPECT_FLOAT_EQ(v.doc.layers()[2].layer.center[1], 0.43f);
  EXPECT_EQ(v.doc.layers()[2].layer.view().text, "2");
  EXPECT_EQ(v.selected_layer, 1u);
  EXPECT_EQ(v.selected_layers(), (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(v.undo_stack.size(), 1u);
}

TEST(AnnotateCoreTest, AlignAndDistributeUseTheSelectionsOwnBounds) {
  struct Case {
    AlignKind kind;
    std::vector<float> lefts;  // of 100 px wide boxes on the 1000 px canvas
    std::vector<float> expected;
  };
  const Case cases[] = {
      {AlignKind::Left, {0.2f, 0.35f, 0.5f}, {0.2f, 0.2f, 0.2f}},
      {AlignKind::Right, {0.2f, 0.35f, 0.5f}, {0.5f, 0.5f, 0.5f}},
      {AlignKind::HorizontalCenter, {0.2f, 0.35f, 0.5f}, {0.35f, 0.35f, 0.35f}},
      {AlignKind::DistributeHorizontally, {0.1f, 0.25f, 0.7f}, {0.1f, 0.4f, 0.7f}},
      {AlignKind::DistributeHorizontally, {0.7f, 0.1f, 0.25f}, {0.7f, 0.1f, 0.4f}},
  };
  for (const Case& c : cases) {
    Window w;
    w.run([&](ShotAnnotateView& v, auto& cx) {
      for (float left : c.lefts) v.doc.layers_mut().push_back(layer_of(OverlayMode::box, {left + 0.05f, 0.5f}, 0.1f));
      v.select_layer(0);
      v.toggle_layer_selection(1);
      v.toggle_layer_selection(2);
      v.align_selected_layers(c.kind, cx);
    });
    for (std::size_t i = 0; i < c.expected.size(); ++i)
      EXPECT_NEAR(w.view().doc.layers()[i].layer.center[0] - 0.05f, c.expected[i], 1e-5) << int(c.kind) << " " << i;
    EXPECT_EQ(w.view().undo_stack.size(), 1u);
  }
  Window one;
  one.run([](ShotAnnotateView& v, auto& cx) {
    v.doc.layers_mut().push_back(layer_of(OverlayMode::box, {0.5f, 0.5f}, 0.1f));
    v.select_layer(0);
    v.align_selected_layers(AlignKind::Left, cx);
  });
  EXPECT_TRUE(one.view().undo_stack.empty());
}

TEST(AnnotateCoreTest, WatermarkSlidersAndTextStayWithinTheirLimits) {
  Window w;
  struct Case {
    std::uint8_t slider;
    float x, expected;
  };
  const Case cases[] = {{0, -50, 0.05f}, {1, -50, 0}, {2, -50, 0}, {3, -50, -60},
                        {0, 900, 1}, {1, 900, 1}, {2, 900, 1}, {3, 900, 60}, {3, 150, 0}};
  w.run([](ShotAnnotateView& v, auto&) {
    for (auto& track : v.watermark_slider_tracks) track->width = 300;
  });
  for (const Case& c : cases) {
    w.run([&](ShotAnnotateView& v, auto& cx) { v.drag_watermark_slider(c.slider, c.x, cx); });
    EXPECT_FLOAT_EQ(w.view().watermark_slider_value, c.expected) << int(c.slider) << " at " << c.x;
  }
  EXPECT_EQ(w.view().undo_stack.size(), 1u);  // the watermark was made once
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.watermark_editing = true;
    v.ime_replace_watermark_text(std::nullopt, "a\nb", false, cx);
    v.ime_replace_watermark_text(std::nullopt, std::string(100, 'x'), false, cx);
  });
  EXPECT_EQ(w.view().watermark->text.substr(0, 3), "a b");
  EXPECT_EQ(w.view().watermark->text.size(), 80u);
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.watermark->text = "  mine  ";
    v.commit_watermark_text(cx);
  });
  EXPECT_EQ(w.view().watermark->text, "mine");
  EXPECT_FALSE(w.view().watermark_editing);
}

TEST(AnnotateCoreTest, TheComposeStepTrimsWindowCapturesOnly) {
  // A 20 × 16 capture whose 12 × 8 middle holds the window, inside black.
  state::ShotRecord framed = shot_of(20, 16, 0);
  std::vector<std::uint8_t> px(*framed.pixels);
  for (std::uint32_t y = 4; y < 12; ++y)
    for (std::uint32_t x = 4; x < 16; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * 20 + x) * 4];
      p[0] = p[1] = p[2] = 200;
      p[3] = 255;
    }
  framed.pixels = std::make_shared<const std::vector<std::uint8_t>>(px);
  framed.capture_rect = {0, 0, 10, 8};  // two pixels a point
  framed.mode = screenshot::ShotCaptureMode::window;
  const auto trimmed = ShotAnnotateView::compose_step(compose_input(framed));
  EXPECT_EQ((std::pair{trimmed.shot.width, trimmed.shot.height}), (std::pair{12u, 8u}));
  EXPECT_EQ(trimmed.shot.capture_rect.width, 6);
  EXPECT_EQ((std::pair{trimmed.image.width, trimmed.image.height}), (std::pair{12u, 8u}));
  EXPECT_EQ(ShotAnnotateView::compose_step(compose_input(framed, true)).shot.width, 20u);
  framed.mode = screenshot::ShotCaptureMode::area;  // an area keeps the dark the user chose
  EXPECT_EQ(ShotAnnotateView::compose_step(compose_input(framed)).shot.width, 20u);
  EXPECT_EQ(ShotAnnotateView::trim_shot(shot_of(6, 6, 0)).width, 6u);
  // Wide shots are composed at the size the canvas shows.
  const auto wide = ShotAnnotateView::compose_step(compose_input(shot_of(3200, 10)));
  EXPECT_EQ((std::pair{wide.image.width, wide.image.height}), (std::pair{1600u, 5u}));
}

TEST(AnnotateCoreTest, FlatteningBurnsTheWatermarkAfterTheTurn) {
  state::fakes::Harness text_needs_an_app;
  FlattenInput in;
  in.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::size_t(200) * 100 * 4, 0x30);
  in.width = 200;
  in.height = 100;
  const auto plain = ShotAnnotateView::compose_flattened_image(in);
  in.transform.rotate = 90;
  const auto turned = ShotAnnotateView::compose_flattened_image(in);
  ASSERT_TRUE(plain && turned);
  EXPECT_EQ((std::pair{turned->width, turned->height}), (std::pair{100u, 200u}));
  in.watermark = watermark_of("CONFIDENTIAL");
  in.watermark->opacity = 1;
  const auto marked = ShotAnnotateView::compose_flattened_image(in);
  ASSERT_TRUE(marked);
  EXPECT_EQ((std::pair{marked->width, marked->height}), (std::pair{100u, 200u}));
  // Tiled white text over the dark shot: pixels brighter than the shot, and no others changed in colour.
  std::size_t bright = 0;
  for (std::size_t i = 0; i < marked->pixels.size(); i += 4)
    if (marked->pixels[i] > 0x30) ++bright;
  EXPECT_GT(bright, 200u);
  in.watermark->text = "   ";  // blank text draws nothing
  EXPECT_EQ(ShotAnnotateView::compose_flattened_image(in)->pixels, turned->pixels);
}

TEST(AnnotateCoreTest, ThePreviewKeepsTheStillLayersWhileOneIsDragged) {
  PreviewComposer preview;
  auto canvas = std::make_shared<const bgra::Image>(bgra::Image{std::vector<std::uint8_t>(400 * 200 * 4, 0x80), 400, 200});
  LayerList layers;
  for (int i = 0; i < 5; ++i) layers.push_back(layer_of(OverlayMode::box, {0.1f + 0.2f * float(i), 0.5f}, 0.05f));
  const Snapshot snap = std::make_shared<const LayerList>(layers);
  const std::vector<std::size_t> moving{2};
  std::vector<std::uint8_t> last;
  for (float dx : {0.01f, 0.02f, 0.03f}) {
    ShotLayer dragged = layers[2];
    dragged.layer.center[0] += dx;
    last = preview.frame(canvas, {200, 100}, snap, moving, std::span(&dragged, 1));
  }
  EXPECT_EQ(preview.base_builds(), 1u);
  EXPECT_EQ(last.size(), std::size_t(200) * 100 * 4);
  // The frame equals the layers drawn whole at their dragged place.
  LayerList whole = layers;
  whole[2].layer.center[0] += 0.03f;
  PreviewComposer fresh;
  EXPECT_EQ(fresh.frame(canvas, {200, 100}, std::make_shared<const LayerList>(whole), {}, {}), last);
}

}  // namespace
}  // namespace pivra::shot_annotate

namespace pivra::shot_annotate {
namespace {

TEST(SelectionFramesTest, SelectedLayersGetFramesWhereTheDragLeavesThem) {
  Window w;
  w.run([](ShotAnnotateView& v, auto&) {
    auto& l = v.doc.layers_mut();
    l.push_back(layer_of(OverlayMode::box, {0.5f, 0.5f}, 0.2f, 0.5f));  // 200 × 100 px at (500, 250)
    ShotLayer text = layer_of(OverlayMode::text, {0.2f, 0.2f}, 0.1f, 0.4f);
    l.push_back(text);
    ShotLayer arrow = layer_of(OverlayMode::arrow, {0.5f, 0.2f}, 0.1f);
    l.push_back(arrow);
    v.select_layer(0);
    v.toggle_layer_selection(1);
    v.toggle_layer_selection(2);
  });
  auto frames = w.view().layer_frames();
  ASSERT_EQ(frames.size(), 2u);  // the arrow shows its handles instead
  EXPECT_EQ(frames[0].box, (gui::Bounds{{400, 200}, {200, 100}}));
  EXPECT_TRUE(frames[0].resizable);
  EXPECT_FALSE(frames[1].resizable);
  w.run([](ShotAnnotateView& v, auto&) {
    v.drag = CanvasDrag::at(CanvasDrag::Kind::MoveLayers, {0.5f, 0.5f});
    v.drag->current = {0.6f, 0.5f};
  });
  EXPECT_NEAR(w.view().layer_frames()[0].box.origin.x, 500, 1e-3);
  EXPECT_FLOAT_EQ(w.view().doc.layers()[0].layer.center[0], 0.5f);  // the document waits for the release
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.drag.reset();
    v.select_tool(1, cx);
    v.select_layer(0);
  });
  EXPECT_TRUE(w.view().layer_frames().empty());  // drawing tools frame only a text layer
}

TEST(SelectionFramesTest, TurnedFramesGrowAroundTheirTurnedCorners) {
  Window w;  // for the element tree
  const ThemeColors colors = ThemeColors::dark();
  struct Case {
    float rotation;
    bool handles;
    gui::Point origin;
    std::size_t children;
  };
  const Case cases[] = {{0.4f, true, {100, 50}, 4}, {0, false, {100, 50}, 0}, {90, true, {75 - 16, 75 - 16}, 5}};
  for (const Case& c : cases) {
    gui::Element frame = selection_frame({{100, 50}, {50, 100}}, c.rotation, c.handles, colors);
    const gui::Node& node = frame.node();
    EXPECT_EQ(node.children.size(), c.children) << c.rotation;
    EXPECT_TRUE(node.style.inset.left == gui::Length::px(c.origin.x)) << c.rotation;
    EXPECT_TRUE(node.style.inset.top == gui::Length::px(c.origin.y)) << c.rotation;
    if (c.handles) {
      EXPECT_EQ(node.children.back()->id, "shot-bh-3");
    }
  }
}

}  // namespace
}  // namespace pivra::shot_annotate
