// The view's small routines and its frame: the layout metrics, select-all,
// the interaction reset, the clip-index clean-up, frame steps, the camera
// placement in effect, and the two screens of the render.

#include <gtest/gtest.h>

#include "gui/window.h"
#include "ui/editor/dialogs/marker_state.h"
#include "ui/editor/tests/harness.h"

namespace pivra::editor::testing {
namespace {

TEST(StageMetricsTest, TimelineHeightStageAreaAndCanvas) {
  using project::CanvasAspect;
  const struct {
    const char* name;
    MetricsInput in;
    float timeline;
    gui::Size stage;
    float canvas_width;
  } cases[] = {
      {"1440 × 900", {.viewport = {1440, 900}, .bounds_height = 900}, 320, {1072, 496}, 0},
      {"a user height of 100 is not set", {.viewport = {1440, 900}, .bounds_height = 900, .timeline_height = 100}, 320,
       {1072, 496}, 0},
      {"600 is cut to 55 % of the window",
       {.viewport = {1440, 900}, .bounds_height = 900, .timeline_height = 600}, 495, {1072, 321}, 0},
      {"a measured width of 8 is ignored",
       {.viewport = {1440, 900}, .bounds_height = 900, .measured_stage = gui::Size{8, 300}}, 320, {1072, 496}, 0},
      {"one past 1.45 × the estimate too",
       {.viewport = {1440, 900}, .bounds_height = 900, .measured_stage = gui::Size{1600, 300}}, 320, {1072, 496}, 0},
      {"a plausible measurement counts",
       {.viewport = {1440, 900}, .bounds_height = 900, .measured_stage = gui::Size{1000, 500}}, 320, {1000, 500}, 0},
      {"original 4K with a 1080p area is never wider than 1920",
       {.viewport = {4000, 2400}, .bounds_height = 2400, .pixel_size = {3840, 2160}, .point_size = gui::Size{1920, 1080}},
       320, {3632, 1996}, 1920},
      {"the shadow reserves its room", {.viewport = {1440, 900}, .bounds_height = 900, .aspect = CanvasAspect::square,
                                        .shadow = 1}, 320, {1072, 496}, 496 - 136},
      {"a faint shadow reserves nothing", {.viewport = {1440, 900}, .bounds_height = 900,
                                           .aspect = CanvasAspect::square, .shadow = 0.01f}, 320, {1072, 496}, 496},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StageMetrics m = stage_metrics(c.in);
    EXPECT_FLOAT_EQ(m.timeline_height, c.timeline);
    EXPECT_EQ(m.stage, c.stage);
    if (c.canvas_width > 0) {
      EXPECT_NEAR(m.canvas_width, c.canvas_width, 0.01);
    }
  }
}

TEST(StageMetricsTest, RatiosAndZoom) {
  const auto ratio = [](gui::Size pixels, std::optional<gui::Size> points) {
    return stage_metrics({.viewport = {1440, 900}, .bounds_height = 900, .pixel_size = pixels, .point_size = points}).ratio;
  };
  EXPECT_FLOAT_EQ(ratio({3840, 2160}, gui::Size{1920, 1080}), 16.0f / 9.0f);
  EXPECT_FLOAT_EQ(ratio({1000, 1000}, gui::Size{1000, 950}), 1.0f) << "5 % apart: the pixels' ratio";
  EXPECT_FLOAT_EQ(ratio({1000, 1000}, gui::Size{1000, 970}), 1000.0f / 970.0f);
  for (auto [zoom, want] : {std::pair{5.0f, 2.0f}, std::pair{0.1f, 0.3f}}) {
    const StageMetrics m = stage_metrics({.viewport = {1440, 900}, .bounds_height = 900, .fit_canvas = false,
                                          .canvas_zoom = zoom, .pixel_size = {1600, 900}});
    EXPECT_FLOAT_EQ(m.zoom, want);
    EXPECT_NEAR(m.canvas_width, 800 * want, 0.01);
    EXPECT_NEAR(m.canvas_scale, want, 0.0001);
  }
}

struct ViewTest : ::testing::Test, EditorHarness {};

TEST_F(ViewTest, SelectAllLeavesTheHexFieldsHashOut) {
  make();
  const struct {
    std::function<void(EditorView&)> open;
    TextSelection want;
  } cases[] = {
      {[](EditorView& v) { v.hex_color_input = "#"; }, {1, 1}},
      {[](EditorView& v) { v.hex_color_input = "#ABCDEF"; }, {1, 7}},
      {[](EditorView& v) { v.inline_edit = InlineEdit{FieldId::ZoomScale, "1.50", {}}; }, {0, 4}},
      {[](EditorView& v) { v.palette_open = true, v.palette_query = "zoöm"; }, {0, 4}},
      {[](EditorView&) {}, {9, 9}},  // no input: unchanged
  };
  for (const auto& c : cases) {
    change([&](EditorView& v, Cx&) {
      v.clear_interaction();
      v.palette_query.clear();
      v.text_selection = {9, 9};
      c.open(v);
      v.select_all_text();
    });
    EXPECT_EQ(read().text_selection, c.want);
  }
}

TEST_F(ViewTest, ClearingTheInteractionKeepsAMarkerDialogsText) {
  make();
  for (bool dialog : {false, true}) {
    change([&](EditorView& v, Cx&) {
      v.marker_ui->marker_dialog = dialog ? std::optional<std::size_t>(0) : std::nullopt;
      v.marker_text_input = MarkerTextInput{0, 0, "Intro"};
      v.clip_menu = MenuAt{1, {5, 5}};
      v.clip_menu_state = 0;
      v.set_inspector_focus(InspectorFocus{InspectorFocus::Toggle{3}});
      v.clear_interaction();
    });
    EXPECT_EQ(read().marker_text_input.has_value(), dialog);
    EXPECT_FALSE(read().clip_menu);
    EXPECT_EQ(read().clip_menu_state, 2);
    EXPECT_FALSE(read().inspector_focus());
  }
}

TEST_F(ViewTest, ForgettingAClipRenumbersTheCutsAfterIt) {
  make();
  change([](EditorView& v, Cx&) {
    v.project = memory_project({clip(0, 1), clip(1, 2), clip(2, 3), clip(3, 4), clip(4, 5)});
    for (std::uint64_t b : {1u, 2u, 3u}) v.project->edit.transitions.push_back({b});
    v.selected_cut = 2;
    v.transition_frames[1] = {};
    v.forget_clip_index(2);
  });
  std::vector<std::uint64_t> cuts;
  for (const auto& t : read().project->edit.transitions) cuts.push_back(t.boundary);
  EXPECT_EQ(cuts, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_FALSE(read().selected_cut);
  EXPECT_TRUE(read().transition_frames.empty());
}

TEST_F(ViewTest, AFrameStepStaysInsideTheRecording) {
  make();
  change([](EditorView& v, Cx& cx) {
    v.duration_ms = 1000;
    v.playhead_ms = 20;
    v.step_to(v.playhead_ms > 33 ? v.playhead_ms - 33 : 0, cx);
  });
  EXPECT_EQ(read().playhead_ms, 0u);
  change([](EditorView& v, Cx& cx) { v.step_to(5000, cx); });
  EXPECT_EQ(read().playhead_ms, 1000u);
}

TEST_F(ViewTest, TheCameraPlacementComesFromTheClipThenTheStyle) {
  make();
  EXPECT_EQ(read().current_camera_placement().anchor, project::PipAnchor::bottom_right) << "without a project";
  change([](EditorView& v, Cx&) {
    v.project = memory_project({clip(0, 1000), clip(1000, 2000)});
    v.project->edit.clips.edit(1).camera_corner = project::PipCorner::top_left;
    v.project->edit.camera_pip.corner = project::PipCorner::bottom_left;
    v.playhead_ms = 1500;
  });
  EXPECT_EQ(read().current_camera_placement().anchor, project::PipAnchor::top_left);
  change([](EditorView& v, Cx&) { v.playhead_ms = 500; });
  EXPECT_EQ(read().current_camera_placement().anchor, project::PipAnchor::bottom_left);
}

// The window shows the opening screen until a project is in, then the
// editor screen with the first frame on the stage inside its frame.
TEST_F(ViewTest, TheRenderShowsTheOpeningScreenThenTheStage) {
  const auto bundle = make_bundle(dir.path(), "Take.cobrune");
  ASSERT_TRUE(bundle);
  gui::WindowOptions options;
  options.size = {1440, 900};
  auto opened = gui::open_window<EditorView>(app, options, [&](gui::Window&, gui::App& a) {
    return a.new_entity<EditorView>([&](Cx& cx) { return EditorView::assemble(state, std::nullopt, cx); });
  });
  ASSERT_TRUE(opened);
  view = *opened->root(app);
  gui::Window* w = opened->window(app);
  change([](EditorView& v, Cx& cx) { v.prepare_opening(cx); });
  w->draw();
  ASSERT_NE(w->tree().find("editor-spinner"), nullptr);
  EXPECT_EQ(w->tree().find("editor-opening")->text, "Opening editor…");
  EXPECT_EQ(w->tree().find("editor-stage"), nullptr);

  ASSERT_TRUE(open(*bundle));
  w->draw();
  EXPECT_EQ(w->tree().find("editor-opening"), nullptr);
  const gui::Node* stage = w->tree().find("editor-stage");
  ASSERT_NE(stage, nullptr);
  // Inside its frame (a border of 1 and a padding of 10), as its paint measured it.
  const gui::Node* frame = w->tree().find("editor-stage-frame-box");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(stage->bounds.origin, (gui::Point{frame->bounds.origin.x + 11, frame->bounds.origin.y + 11}));
  EXPECT_EQ(stage->bounds.size, (gui::Size{frame->bounds.size.width - 22, frame->bounds.size.height - 22}));
  EXPECT_EQ(read().stage_geometry(), (StageGeometry{stage->bounds.size.width, stage->bounds.size.height}));
  ASSERT_NE(w->tree().find("stage-picture"), nullptr);
  ASSERT_NE(w->tree().find("stage-card"), nullptr);
  EXPECT_EQ(w->tree().find("editor-stage-label"), nullptr) << "a frame is shown";
  w->close();
}

}  // namespace
}  // namespace pivra::editor::testing
