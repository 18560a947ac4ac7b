// The stage without a screen: its geometry for the canvas sizes, shadows,
// crops, zooms and aspects that decide it; where a transition's blend
// stands and what the stage composes there; the wheel zoom's anchor; the element tree of an opened
// fixture (card, shadow, cursor, click pulse, camera bubble); the pointer's
// gestures (crop handles, the camera bubble, b-roll tiles); the cursor and
// pulse sizes; the aspect presets.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include <QImage>
#include <limits>

#include "base/bounded_channel.h"
#include "base/thread_name.h"
#include "gui/frame_presenter.h"
#include "gui/tree.h"
#include "base/child_process.h"
#include "model/library/asset.h"
#include "model/project/project.h"
#include "render/broll_place.h"
#include "render/keystroke_draw.h"
#include "render/mesh_gradient.h"
#include "render/output_timeline.h"
#include "ui/editor/panels.h"
#include "ui/editor/playback_state.h"
#include "ui/editor/preview_image.h"
#include "ui/editor/stage/blend.h"
#include "ui/editor/stage/broll.h"
#include "ui/editor/stage/canvas_state.h"
#include "ui/editor/stage/stage.h"
#include "ui/editor/tests/harness.h"

namespace pivra::editor::testing {
namespace {

using project::CanvasAspect;
using stage::CropEdge;

// ---------------------------------------------------------------- geometry

struct GeometryRow {
  const char* name;
  gui::Size view;
  float shadow = 0.25f, padding = 0.1f;
  CanvasAspect aspect = CanvasAspect::widescreen;
  bool fit = true;
  float zoom = 1;
  project::SourceCrop crop{};
  gui::Size measured{};
  gui::Size natural{1920, 1080};
  // Expected:
  float margin, canvas_w, canvas_h;
  std::optional<layout::Rect> video = std::nullopt;
  std::int32_t zoom_percent = 100;
};

stage::Geometry geometry_of(const GeometryRow& row, project::EditDecision& edit) {
  edit.bg.shadow = row.shadow;
  edit.bg.padding = row.padding;
  edit.bg.inset = 0;
  edit.bg.frame = project::DeviceFrame::none;
  edit.bg.aspect = row.aspect;
  edit.source_crop = row.crop;
  stage::Inputs in;
  in.edit = &edit;
  in.fit = row.fit;
  in.canvas_zoom = row.zoom;
  in.natural = row.natural;
  in.view = row.view;
  in.measured = row.measured;
  in.source_w = 1920;
  in.source_h = 1080;
  in.capture = {0, 0, row.natural.width, row.natural.height};
  return stage::compute_geometry(in);
}

TEST(StageGeometry, CanvasMarginAndCardFollowTheViewShadowPaddingAspectAndZoom) {
  const float a_cropped = 1920.0f / 1080 * 0.08f;
  const GeometryRow rows[] = {
      {.name = "the worked example", .view = {1000, 700}, .measured = {1000, 700},
       .margin = 29, .canvas_w = 942, .canvas_h = 529.875, .video = layout::Rect{94.2f, 52.9875f, 753.6f, 423.9f}},
      {.name = "shadow 0.01: no margin", .view = {1000, 700}, .shadow = 0.01f, .margin = 0, .canvas_w = 1000,
       .canvas_h = 562.5f},
      {.name = "shadow 0.02", .view = {1000, 700}, .shadow = 0.02f, .margin = 17.04f, .canvas_w = 965.92f,
       .canvas_h = 543.33f},
      {.name = "a measured well far larger than laid out is ignored", .view = {1000, 700}, .measured = {3000, 2000},
       .margin = 29, .canvas_w = 942, .canvas_h = 529.875},
      {.name = "a measured well close to the layout is used", .view = {1000, 700}, .measured = {1100, 700},
       .margin = 29, .canvas_w = 1042, .canvas_h = 586.125},
      {.name = "9:16 fits the height", .view = {1000, 700}, .aspect = CanvasAspect::portrait, .margin = 29,
       .canvas_w = 642 * 9.0f / 16, .canvas_h = 642},
      {.name = "original in a large window stays at the natural size", .view = {3000, 2000}, .shadow = 0,
       .aspect = CanvasAspect::original, .natural = {640, 360}, .margin = 0, .canvas_w = 640, .canvas_h = 360},
      {.name = "a crop past 0.92 counts as 0.46 a side", .view = {1000, 700}, .shadow = 0,
       .aspect = CanvasAspect::original, .crop = {0.5f, 0, 0.5f, 0}, .natural = {2000, 2000}, .margin = 0,
       .canvas_w = 700 * a_cropped, .canvas_h = 700},
      {.name = "canvas zoom 3 is 200 %", .view = {1000, 700}, .shadow = 0, .fit = false, .zoom = 3, .margin = 0,
       .canvas_w = 3840, .canvas_h = 2160, .zoom_percent = 200},
      {.name = "canvas zoom 0.1 is 30 %", .view = {1000, 700}, .shadow = 0, .fit = false, .zoom = 0.1f,
       .margin = 0, .canvas_w = 576, .canvas_h = 324, .zoom_percent = 30},
  };
  for (const GeometryRow& row : rows) {
    SCOPED_TRACE(row.name);
    project::EditDecision edit;
    const stage::Geometry g = geometry_of(row, edit);
    EXPECT_NEAR(g.margin, row.margin, 0.01f);
    EXPECT_NEAR(g.canvas_w, row.canvas_w, 0.02f);
    EXPECT_NEAR(g.canvas_h, row.canvas_h, 0.02f);
    EXPECT_EQ(g.zoom_percent, row.zoom_percent);
    if (row.video) {
      EXPECT_NEAR(g.video.x, row.video->x, 0.01f);
      EXPECT_NEAR(g.video.y, row.video->y, 0.01f);
      EXPECT_NEAR(g.video.w, row.video->w, 0.01f);
      EXPECT_NEAR(g.video.h, row.video->h, 0.01f);
    }
  }
}

TEST(StageGeometry, TheShadowOverflowAndTheCropModeFollowTheEdit) {
  project::EditDecision edit;
  GeometryRow example{.name = "", .view = {1000, 700}, .margin = 0, .canvas_w = 0, .canvas_h = 0};
  stage::Geometry g = geometry_of(example, edit);
  ASSERT_TRUE(g.card_shadow);
  EXPECT_NEAR(g.card_shadow->color.a, 0.2925f, 1e-4f);
  EXPECT_NEAR(g.card_shadow->offset.y, 10, 1e-4f);
  EXPECT_NEAR(g.card_shadow->blur, 17, 1e-4f);
  EXPECT_FALSE(g.overflow_x || g.overflow_y) << "a fitted canvas never scrolls";

  example.shadow = 0.01f;
  EXPECT_FALSE(geometry_of(example, edit).card_shadow);

  // Enlarged only across: the horizontal bar alone.
  example = {.name = "", .view = {1000, 700}, .shadow = 0, .fit = false, .zoom = 1, .natural = {1200, 600},
             .margin = 0, .canvas_w = 0, .canvas_h = 0};
  g = geometry_of(example, edit);
  EXPECT_TRUE(g.overflow_x);
  EXPECT_FALSE(g.overflow_y);

  // In crop mode the whole frame shows: no zoom, no crop.
  edit = {};
  edit.zooms.push_back(project::ZoomSegment{1, 0, 5000, 0, 0, {0.3, 0.3}, 2.0, true, true});
  edit.source_crop = {0.2f, 0, 0, 0};
  std::optional<project::EditDecision> scratch;
  const project::EditDecision& shown = stage::shown_edit(edit, true, scratch);
  stage::Inputs in;
  in.edit = &shown;
  in.time_ms = 2500;
  in.view = {1000, 700};
  in.source_w = 1920;
  in.source_h = 1080;
  in.crop_mode = true;
  g = stage::compute_geometry(in);
  EXPECT_FLOAT_EQ(g.uv.w, 1);
  EXPECT_FLOAT_EQ(g.uv.x, 0);
  in.edit = &edit;
  in.crop_mode = false;
  g = stage::compute_geometry(in);
  EXPECT_LT(g.uv.w, 0.6f) << "out of crop mode the zoom and the crop apply";
  EXPECT_GT(g.image_w, g.card_w);
  EXPECT_LT(g.image_x, 0);
}

TEST(StageGeometry, ACameraBesideTheScreenJoinsItAndAHiddenScreenWithoutCameraStays) {
  project::EditDecision edit;
  edit.bg.frame = project::DeviceFrame::mac_window;
  edit.bg.radius = 12;
  edit.camera_stage = camera_layout::CameraStage::split;
  edit.camera_split = camera_layout::SplitSide::right;
  stage::Inputs in;
  in.edit = &edit;
  in.view = {1000, 700};
  in.source_w = 1920;
  in.source_h = 1080;
  in.camera_on = true;
  stage::Geometry g = stage::compute_geometry(in);
  EXPECT_EQ(g.adjacent_side, 1) << "the camera at the screen's right";
  EXPECT_EQ(g.frame_kind, project::DeviceFrame::none);
  EXPECT_FALSE(g.rounded);

  // Without a camera a layout that shows the camera alone still shows the screen, flat.
  edit.camera_stage = camera_layout::CameraStage::full;
  in.camera_on = false;
  g = stage::compute_geometry(in);
  EXPECT_TRUE(g.screen_visible);
  EXPECT_FALSE(g.camera_visible);
  EXPECT_EQ(g.screen.x, g.video.x);
  EXPECT_EQ(g.screen.w, g.video.w);
  EXPECT_EQ(g.frame_kind, project::DeviceFrame::mac_window);
  EXPECT_TRUE(g.rounded);
  EXPECT_NEAR(g.bezel_top, std::clamp(28 * std::min(g.card_w, g.card_h) / 800, 22.0f, 40.0f), 1e-3f);
}

// The picture is composed in the window's device pixels: its whole points
// times the scale, the file's pixels drawn that much larger; the layout in
// points does not change with the scale. A scale that is no number, or under
// one, composes a pixel a point.
TEST(StageGeometry, ThePictureIsComposedInTheWindowsDevicePixels) {
  project::EditDecision edit;
  edit.bg.shadow = 0.4f;
  stage::Inputs in;
  in.edit = &edit;
  in.view = {1001, 613};
  in.source_w = 1920;
  in.source_h = 1080;
  in.output_w = 1920;
  const stage::Geometry points = stage::compute_geometry(in);
  struct Row {
    float asked, used;
  };
  for (const Row row : {Row{1, 1}, Row{2, 2}, Row{1.5f, 1.5f}, Row{3, 3}, Row{0.5f, 1}, Row{NAN, 1}}) {
    SCOPED_TRACE(row.asked);
    in.device_scale = row.asked;
    const stage::Geometry g = stage::compute_geometry(in);
    EXPECT_EQ(g.device_scale, row.used);
    EXPECT_EQ(g.picture_pixels_w, std::uint32_t(std::lround(std::round(g.picture_w()) * row.used)));
    EXPECT_EQ(g.picture_pixels_h, std::uint32_t(std::lround(std::round(g.picture_h()) * row.used)));
    EXPECT_FLOAT_EQ(g.device_pixel_scale, float(g.picture_pixels_w) / 1920.0f);
    EXPECT_FLOAT_EQ(g.pixel_scale, points.pixel_scale) << "points a pixel of the file, whatever the screen";
    EXPECT_EQ(g.picture_w(), points.picture_w());
    EXPECT_EQ(g.screen.x, points.screen.x);
    EXPECT_EQ(g.card_w, points.card_w);
  }
}

TEST(StageGeometry, ClampBoundsAreOrderedFirst) {
  struct Row {
    float v, lo, hi, want;
  } rows[] = {
      {5, 0, 10, 5}, {-1, 0, 10, 0}, {11, 0, 10, 10},
      // A bound worked out from sizes that passed the other: the two swap.
      {5, 10, 0, 5}, {-3, 10, 0, 0}, {12, 10, 0, 10},
      {std::numeric_limits<float>::quiet_NaN(), 0, 1, 0},
  };
  for (const Row& r : rows) EXPECT_EQ(stage::clamp_ordered(r.v, r.lo, r.hi), r.want) << r.v << " in " << r.lo << ".." << r.hi;

  // A canvas smaller than its scroll view: scrolling stays at 0, never negative.
  project::EditDecision edit;
  stage::Inputs in;
  in.edit = &edit;
  in.view = {50, 40};
  in.source_w = 1920;
  in.source_h = 1080;
  const stage::Geometry g = stage::compute_geometry(in);
  EXPECT_GE(g.canvas_w, 80 - 0.01f) << "the 80-point floor of the room";
  EXPECT_TRUE(std::isfinite(g.screen.x) && std::isfinite(g.uv.w));
}

// ---------------------------------------------------------------- cursor and pulse

TEST(StageCursor, SizesHotspotsAndPulses) {
  struct Row {
    project::CursorKind kind;
    float scale, size, hx, hy;
  } rows[] = {
      {project::CursorKind::arrow, 1, 22, 0.18f * 22, 0.10f * 22},
      {project::CursorKind::system, 0.1f, 11, 0.18f * 11, 0.10f * 11},
      {project::CursorKind::arrow, 0.5f, 11, 0.18f * 11, 0.10f * 11},
      {project::CursorKind::dot, 3, 66, 33, 33},
      {project::CursorKind::open_hand, 5, 66, 33, 0.42f * 66},
      {project::CursorKind::dot, 1, 22, 11, 11},
  };
  for (const Row& r : rows) {
    const stage::CursorBox b = stage::cursor_box(r.kind, r.scale);
    EXPECT_FLOAT_EQ(b.size, r.size);
    EXPECT_FLOAT_EQ(b.hotspot.x, r.hx);
    EXPECT_FLOAT_EQ(b.hotspot.y, r.hy);
  }
  // Click zoom 0.35 is strength 1: a 22-point ring at full opacity at first, 74 at the end.
  const stage::Pulse start = stage::click_pulse(0, 0.35f), end = stage::click_pulse(1, 0.35f);
  EXPECT_FLOAT_EQ(start.ring, 22);
  EXPECT_FLOAT_EQ(start.ring_opacity, 1);
  EXPECT_FLOAT_EQ(start.dot, 10);
  EXPECT_FLOAT_EQ(start.dot_opacity, 0.55f);
  EXPECT_FLOAT_EQ(end.ring, 74);
  EXPECT_FLOAT_EQ(end.ring_opacity, 0.18f);
  EXPECT_FLOAT_EQ(end.dot, 28);
  EXPECT_NEAR(end.dot_opacity, 0.1f, 1e-6f);

  // The pointer of a moment: the newest click within 550 ms pulses.
  const std::vector<scene::NormalizedSample> path{{1000, 0.2f, 0.2f}, {2000, 0.6f, 0.6f}};
  const std::vector<scene::NormalizedSample> clicks{{1000, 0.2f, 0.2f}};
  project::CursorStyle style;
  style.visible = true;
  style.smooth = true;
  style.click_zoom = 0.5f;
  style.hide_idle_ms = 0;
  auto at = stage::pointer_at(path, clicks, 1500, style);
  ASSERT_TRUE(at.cursor && at.click);
  EXPECT_NEAR(at.cursor->x, 0.4f, 1e-5f);
  EXPECT_NEAR(at.click_progress, 500.0f / 550, 1e-5f);
  EXPECT_FALSE(stage::pointer_at(path, clicks, 1551, style).click);
  style.click_zoom = 0.005f;
  EXPECT_FALSE(stage::pointer_at(path, clicks, 1100, style).click);
}

// ---------------------------------------------------------------- pointer

TEST(StagePointer, CropHandlesMoveTheirEdgesWithinTheLimits) {
  struct Row {
    const char* name;
    project::SourceCrop start;
    CropEdge edge;
    float dx, dy;
    project::SourceCrop want;
  } rows[] = {
      {"top-left 10 % right and down", {}, CropEdge::top_left, 0.1f, 0.1f, {0.1f, 0.1f, 0, 0}},
      {"bottom-right up and left", {}, CropEdge::bottom_right, -0.2f, -0.3f, {0, 0, 0.2f, 0.3f}},
      {"the left edge past the frame stops at 0", {0.1f, 0, 0, 0}, CropEdge::left, -0.5f, 0, {0, 0, 0, 0}},
      {"a pair past 0.92 keeps its proportions", {0.3f, 0, 0.3f, 0}, CropEdge::left, 0.5f, 0,
       {0.8f - 0.8f * 0.18f / 1.1f, 0, 0.3f - 0.3f * 0.18f / 1.1f, 0}},
      {"none moves nothing", {0.1f, 0.1f, 0, 0}, CropEdge::none, 0.5f, 0.5f, {0.1f, 0.1f, 0, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const project::SourceCrop c = stage::dragged_crop(r.start, r.edge, r.dx, r.dy);
    EXPECT_NEAR(c.left, r.want.left, 1e-5f);
    EXPECT_NEAR(c.top, r.want.top, 1e-5f);
    EXPECT_NEAR(c.right, r.want.right, 1e-5f);
    EXPECT_NEAR(c.bottom, r.want.bottom, 1e-5f);
    EXPECT_LE(c.left + c.right, 0.92f + 1e-5f);
  }
}

struct StageView : ::testing::Test, EditorHarness {
  StageView() { make(); }
  // The stage picture's width in the window.
  float at_stage_width(gui::Window* w) {
    const gui::Node* n = w->tree().find("stage-picture");
    return n ? n->bounds.size.width : 1;
  }
  void with_project(std::vector<project::TimelineClip> clips, std::uint64_t duration = 10'000) {
    change([&](EditorView& v, Cx&) {
      v.project = memory_project(std::move(clips));
      v.duration_ms = duration;
    });
  }
  // An editor window of `size` with `bundle` opened in it; null when it did not open.
  gui::Window* open_in_window(const std::optional<std::filesystem::path>& bundle, gui::Size size = {1280, 800}) {
    if (!bundle) return nullptr;
    gui::WindowOptions options;
    options.size = size;
    auto opened = gui::open_window<EditorView>(app, options, [&](gui::Window&, gui::App& a) {
      return a.new_entity<EditorView>([&](Cx& cx) { return EditorView::assemble(state, std::nullopt, cx); });
    });
    if (!opened) return nullptr;
    view = *opened->root(app);
    gui::Window* w = opened->window(app);
    return open(*bundle) ? w : nullptr;
  }
};

TEST_F(StageView, ACropDragIsOneUndoStepAndResetOnlyClearsARealCrop) {
  with_project({clip(0, 10'000)});
  change([](EditorView& v, Cx&) {
    stage::begin_crop_drag(v, CropEdge::top_left, {1000, 500}, {100, 100});
    stage::crop_drag_to(v, {200, 150});
    stage::crop_drag_to(v, {200, 150});
    EXPECT_TRUE(stage::end_crop_drag(v));
    EXPECT_FALSE(stage::end_crop_drag(v)) << "a second release ends nothing";
  });
  EXPECT_NEAR(read().project->edit.source_crop.left, 0.1f, 1e-5f);
  EXPECT_NEAR(read().project->edit.source_crop.top, 0.1f, 1e-5f);
  EXPECT_EQ(read().undo_stack.size(), 1u);

  change([](EditorView& v, Cx&) {
    v.project->edit.source_crop = {0.0004f, 0, 0, 0};
    v.undo_stack.clear();
    v.settle_undo_base();
    stage::reset_crop(v);
  });
  EXPECT_EQ(read().project->edit.source_crop.left, 0.0004f) << "a crop under 0.0005 is no crop";
  EXPECT_TRUE(read().undo_stack.empty());
  change([](EditorView& v, Cx&) {
    v.project->edit.source_crop = {0.001f, 0, 0, 0};
    stage::reset_crop(v);
  });
  EXPECT_EQ(read().project->edit.source_crop, project::SourceCrop{});
  EXPECT_EQ(read().undo_stack.size(), 1u);
}

TEST_F(StageView, TheCameraBubbleDragsWithinTheFrameOntoTheClipUnderThePlayhead) {
  struct Row {
    const char* name;
    gui::Point to;
    std::array<float, 2> want;
  } rows[] = {
      {"a little right and up", {150, 80}, {0.8f + 50.0f / 1000, 0.8f - 20.0f / 500}},
      {"past the right and bottom edges", {2000, 2000}, {1, 1}},
      {"past the left and top edges", {-2000, -2000}, {0, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    with_project({clip(0, 4000), clip(4000, 10'000)});
    change([&](EditorView& v, Cx&) {
      v.playhead_ms = 5000;
      v.playing = true;
      stage::begin_camera_drag(v, {100, 100}, {1000, 500}, {0.8f, 0.8f});
      EXPECT_FALSE(v.playing);
      EXPECT_EQ(v.inspector_tab, InspectorTab::CameraLayout);
      stage::camera_drag_to(v, r.to);
      EXPECT_TRUE(stage::end_camera_drag(v));
    });
    const auto& placed = read().project->edit.clips[1].camera_placement;
    ASSERT_TRUE(placed && placed->offset);
    EXPECT_NEAR((*placed->offset)[0], r.want[0], 1e-5f);
    EXPECT_NEAR((*placed->offset)[1], r.want[1], 1e-5f);
    EXPECT_FALSE(read().project->edit.clips[0].camera_placement) << "only the clip under the playhead";
    EXPECT_EQ(read().selected_clip, 1u);
  }

  // A project without clips gets one spanning the recording, and the camera on it.
  with_project({}, 8000);
  change([](EditorView& v, Cx&) {
    stage::begin_camera_drag(v, {0, 0}, {1000, 500}, {0.5f, 0.5f});
    stage::camera_drag_to(v, {100, 0});
    stage::end_camera_drag(v);
  });
  ASSERT_EQ(read().project->edit.clips.size(), 1u);
  EXPECT_EQ(read().project->edit.clips[0].end_ms, 8000u);
  ASSERT_TRUE(read().project->edit.clips[0].camera_placement);
  EXPECT_NEAR((*read().project->edit.clips[0].camera_placement->offset)[0], 0.6f, 1e-5f);
}

TEST_F(StageView, ABrollTilePressSelectsItStopsPlaybackAndSeeksToItsStart) {
  struct Row {
    std::uint64_t start;
    std::size_t index;
    std::uint64_t want_playhead;
  } rows[] = {{3000, 0, 3000}, {20'000, 0, 10'000}, {3000, 5, 1234}};
  for (const Row& r : rows) {
    with_project({clip(0, 10'000)});
    change([&](EditorView& v, Cx& cx) {
      broll::BrollSegment b;
      b.id = 1;
      b.start_ms = r.start;
      b.end_ms = r.start + 1000;
      v.project->edit.brolls = {b};
      v.playhead_ms = 1234;
      v.playing = true;
      stage::press_broll_tile(v, r.index, cx);
    });
    EXPECT_EQ(read().selected_broll, r.index);
    EXPECT_EQ(read().inspector_tab, InspectorTab::Broll);
    EXPECT_FALSE(read().playing);
    EXPECT_EQ(read().playhead_ms, r.want_playhead) << "an index past the list leaves the playhead";
  }
}

// ---------------------------------------------------------------- b-roll

// Each b-roll insert on the stage is its media drawn where the export's
// converter puts it (broll_place, in pixels of the file) at the stage's
// scale: a movie's frame of the moment (red for its first second, blue
// after; its in-point followed), a picture covering its square box, a movie
// turned 30 degrees, a panorama's middle covering its box, each decoded no
// larger than it is drawn; nothing outside an insert's window. Each is found by
// its colour in the window as drawn, around a small card on black.
TEST_F(StageView, BrollInsertsShowTheirMediaWhereTheFileHasThem) {
  const fs::path media = dir.path() / "media";
  fs::create_directories(media);
  const fs::path movie = media / "two.mp4", picture = media / "green.png", panorama = media / "panorama.png";
  ASSERT_TRUE(base::run_to_end({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=320x180:r=30:d=1",
                                "-f", "lavfi", "-i", "color=c=blue:s=320x180:r=30:d=1", "-filter_complex",
                                "[0:v][1:v]concat=n=2:v=1[v]", "-map", "[v]", "-pix_fmt", "yuv420p", movie.string()},
                               {})
                  .value()
                  .status.success());
  ASSERT_TRUE(base::run_to_end({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0x00FF00:s=400x300",
                                "-frames:v", "1", picture.string()},
                               {})
                  .value()
                  .status.success());
  // 16000 x 100: red with a yellow middle 100 pixels.
  ASSERT_TRUE(base::run_to_end({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=7950x100", "-f",
                                "lavfi", "-i", "color=c=0xFFFF00:s=100x100", "-f", "lavfi", "-i",
                                "color=c=red:s=7950x100", "-filter_complex", "[0:v][1:v][2:v]hstack=3", "-frames:v",
                                "1", panorama.string()},
                               {})
                  .value()
                  .status.success());
  project::EditDecision edit;
  edit.view.media_epoch_ms = FixtureFacts::kFirstFrameMs;  // the times below are the edit's as they stand
  edit.clips = {clip(0, 10'000)};
  edit.auto_zoom = false;
  edit.cursor.visible = false;
  edit.bg.fill = project::BackgroundFill::solid;
  edit.bg.color = "#000000";
  edit.bg.padding = 0.3f;
  edit.bg.shadow = 0;
  const auto bundle = make_bundle(dir.path(), "Broll.cobrune", edit);
  ASSERT_TRUE(bundle);
  auto assets = asset::AssetLibrary::load(*bundle);
  ASSERT_TRUE(assets);
  const auto movie_id = assets->import_file(*bundle, movie), picture_id = assets->import_file(*bundle, picture),
             panorama_id = assets->import_file(*bundle, panorama);
  ASSERT_TRUE(movie_id && picture_id && panorama_id);
  const auto insert = [](std::uint64_t id, std::uint64_t asset, std::uint64_t start, std::array<float, 2> centre,
                         float size) {
    broll::BrollSegment b;
    b.id = id;
    b.asset_id = asset;
    b.start_ms = start;
    b.end_ms = start + 2000;
    b.center = centre;
    b.size = size;
    return b;
  };
  {
    auto p = project::Project::open(*bundle);
    ASSERT_TRUE(p);
    p->edit.brolls = {insert(1, *movie_id, 1000, {0.15f, 0.25f}, 0.3f), insert(2, *picture_id, 4000, {0.85f, 0.75f}, 0.35f),
                      insert(3, *movie_id, 7000, {0.15f, 0.75f}, 0.3f), insert(4, *panorama_id, 8000, {0.85f, 0.25f}, 0.3f)};
    p->edit.brolls.edit(1).fit = broll::BrollFit::cover;
    p->edit.brolls.edit(2).rotation = 30;
    p->edit.brolls.edit(3).fit = broll::BrollFit::cover;
    ASSERT_TRUE(p->save_edit());
  }
  gui::Window* w = open_in_window(bundle);
  ASSERT_TRUE(w);
  struct Row {
    const char* name;
    std::uint64_t playhead;
    std::size_t insert;
    std::uint64_t asset_in = 0;
    QRgb colour;
    bool shown = true;
  };
  const Row rows[] = {
      {"a movie half a second in: its first second", 1500, 0, 0, qRgb(255, 0, 0)},
      {"a second and a half in: its second second", 2500, 0, 0, qRgb(0, 0, 255)},
      {"its in-point a second into the movie", 1500, 0, 1000, qRgb(0, 0, 255)},
      {"a picture covering its square box", 5000, 1, 0, qRgb(0, 255, 0)},
      {"a movie turned 30 degrees", 7400, 2, 0, qRgb(255, 0, 0)},
      {"a 16000 x 100 panorama covering its square box: its middle", 9500, 3, 0, qRgb(255, 255, 0)},
      {"past its window the movie is gone", 3500, 0, 0, qRgb(255, 0, 0), false},
  };
  const auto like = [](QRgb want, QRgb got) {
    return std::abs(qRed(want) - qRed(got)) < 90 && std::abs(qGreen(want) - qGreen(got)) < 90 &&
           std::abs(qBlue(want) - qBlue(got)) < 90;
  };
  // The hint of the playback keys lies over the bottom of the picture (and
  // of the turned movie) until the user steps a frame, as one does here.
  w->dispatch_key_down({"right", "", {}, false});
  ASSERT_TRUE(read().hint_hidden());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    change([&](EditorView& v, Cx& cx) {
      v.project->edit.brolls.edit(r.insert).asset_in_ms = r.asset_in;
      v.playing = false;
      v.playhead_ms = r.playhead;
      cx.notify();
    });
    const broll::BrollSegment b = read().project->edit.brolls[r.insert];
    const broll_place::Size media_sizes[] = {{320, 180}, {400, 300}, {320, 180}, {16000, 100}};
    const auto place = broll_place::place({b.center[0], b.center[1], b.size, b.rotation, b.fit == broll::BrollFit::cover},
                                          1920, 1080, media_sizes[r.insert]);
    // The bounding box of the colour in the stage's picture, in pixels of the file.
    std::optional<std::array<float, 4>> found;
    const auto look = [&] {
      w->draw();
      const gui::Node* node = w->tree().find("stage-picture");
      if (!node) return false;
      const gui::Bounds pic = node->bounds;
      const QImage shot = w->grab().convertToFormat(QImage::Format_RGB32);
      const float dpr = static_cast<float>(shot.devicePixelRatio());
      const float scale = 1920.0f / (pic.size.width * dpr);
      int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
      const int left = int(std::lround(pic.origin.x * dpr)), top = int(std::lround(pic.origin.y * dpr));
      // Around where the insert stands (the card's test pattern has these colours too).
      const int from_x = std::max(0, int((place.x - 20) / scale)), to_x = std::min(int(pic.size.width * dpr), int((place.x + place.bounds.w + 20) / scale));
      const int from_y = std::max(0, int((place.y - 20) / scale)), to_y = std::min(int(pic.size.height * dpr), int((place.y + place.bounds.h + 20) / scale));
      for (int y = from_y; y < to_y; ++y)
        for (int x = from_x; x < to_x; ++x)
          if (like(r.colour, shot.pixel(left + x, top + y))) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      if (x1 < 0) {
        found.reset();
        return false;
      }
      found = std::array<float, 4>{x0 * scale, y0 * scale, (x1 + 1) * scale, (y1 + 1) * scale};
      return std::abs((*found)[0] - float(place.x)) < 12 && std::abs((*found)[1] - float(place.y)) < 12;
    };
    if (!r.shown) {
      // Nothing left to decode for the moment, and the insert still does not show.
      EXPECT_TRUE(wait([](const EditorView& v) { return stage::brolls_settled(v); }, 10s));
      EXPECT_FALSE(look());
      continue;
    }
    const bool shown = wait([&](const EditorView&) { return look(); }, 10s);
    if (const char* shots = std::getenv("PIVRA_TEST_SHOTS")) {
      w->grab().save(QString::fromStdString(fmt::format("{}/stage-broll-{}.png", shots, r.playhead + r.asset_in)));
    }
    ASSERT_TRUE(shown) << "nothing of the colour where the insert stands";
    // Two stage pixels of slack, at 1920 / the picture's width each.
    const float slack = 2.5f * 1920.0f / at_stage_width(w);
    EXPECT_NEAR((*found)[0], float(place.x), slack);
    EXPECT_NEAR((*found)[1], float(place.y), slack);
    EXPECT_NEAR((*found)[2], float(place.x + place.bounds.w), slack);
    EXPECT_NEAR((*found)[3], float(place.y + place.bounds.h), slack);
    // Decoded no larger than it is drawn: a cover fit's part is cut before
    // it is scaled (the panorama scaled whole would be some 50 times wider
    // than the stage).
    for (const auto& [id, decoded] : read().stage_state().broll->sizes) {
      EXPECT_LE(decoded.width, at_stage_width(w)) << "insert " << id;
    }
  }
  w->close();
}

// ---------------------------------------------------------------- the element tree

TEST_F(StageView, TheStageOfAnOpenedFixtureHoldsTheCardShadowCursorPulseAndCameraBubble) {
  project::EditDecision edit;
  edit.bg.shadow = 0.3f;
  edit.bg.padding = 0.1f;
  edit.cursor.visible = true;
  edit.cursor.click_zoom = 0.5f;
  edit.auto_zoom = false;  // the card shows the whole frame
  gui::Window* w = open_in_window(make_bundle(dir.path(), "Stage.cobrune", edit));
  ASSERT_TRUE(w);
  // A click at 400 x 300 every 20 ms: the playhead at 1 s has one pulsing.
  change([](EditorView& v, Cx& cx) {
    v.playhead_ms = 1000;
    v.tracks_present.camera = true;
    v.playback_state->camera_frame = gui::RenderImage::from_qimage(QImage(320, 180, QImage::Format_ARGB32));
    cx.notify();
  });
  w->draw();
  w->draw();
  for (const char* id : {"canvas-well", "canvas-stage", "stage-canvas", "stage-picture", "stage-card",
                         "stage-card-shadow", "stage-cursor", "stage-click-pulse", "pip-canvas", "stage-timecode"}) {
    EXPECT_NE(w->tree().find(id), nullptr) << id;
  }
  const gui::Node* card = w->tree().find("stage-card");
  const gui::Node* pulse = w->tree().find("stage-click-pulse");
  const gui::Node* bubble = w->tree().find("pip-canvas");
  ASSERT_TRUE(card && pulse && bubble);
  // The pulse is centred where the click was: 400 x 300 of 1920 x 1080 on the card.
  EXPECT_NEAR(pulse->bounds.center().x, card->bounds.left() + card->bounds.size.width * 400 / 1920, 1);
  EXPECT_NEAR(pulse->bounds.center().y, card->bounds.top() + card->bounds.size.height * 300 / 1080, 1);
  // The bubble at its default corner, the bottom right, inside the picture.
  const gui::Node* picture = w->tree().find("stage-picture");
  EXPECT_GT(bubble->bounds.center().x, picture->bounds.center().x);
  EXPECT_GT(bubble->bounds.center().y, picture->bounds.center().y);
  EXPECT_LE(bubble->bounds.left() + bubble->bounds.size.width, picture->bounds.left() + picture->bounds.size.width);
  EXPECT_GE(read().stage_state().picture.composed(), 1u);
  // Nothing changed: the next frame reuses the composed picture.
  const auto composed = read().stage_state().picture.composed();
  w->draw();
  EXPECT_EQ(read().stage_state().picture.composed(), composed);
  // The same clicks in another capture rectangle: the pulse moves to where
  // the click falls in it (400 x 300 is 200 x 200 of one at 200 x 100).
  ASSERT_EQ(read().project->manifest.capture_rect.x, 0);
  change([](EditorView& v, Cx& cx) {
    v.project->manifest.capture_rect.x = 200;
    v.project->manifest.capture_rect.y = 100;
    cx.notify();
  });
  w->draw();
  w->draw();
  card = w->tree().find("stage-card");
  pulse = w->tree().find("stage-click-pulse");
  ASSERT_TRUE(card && pulse);
  EXPECT_NEAR(pulse->bounds.center().x, card->bounds.left() + card->bounds.size.width * 200 / 1920, 1);
  EXPECT_NEAR(pulse->bounds.center().y, card->bounds.top() + card->bounds.size.height * 200 / 1080, 1);
  w->close();
}

// The scale chip's menu lists its steps one under another, each row its own
// height inside the menu (they shrank into one another), and a row zooms.
TEST_F(StageView, TheScaleMenuListsItsStepsOneUnderAnother) {
  gui::Window* w = open_in_window(make_bundle(dir.path(), "Scale.cobrune", {}));
  ASSERT_TRUE(w);
  w->draw();
  const gui::Node* chip = w->tree().find("canvas-scale");
  ASSERT_TRUE(chip);
  w->dispatch_mouse_down({gui::MouseButton::Left, chip->bounds.center()});
  w->dispatch_mouse_up({gui::MouseButton::Left, chip->bounds.center()});
  w->draw();
  const gui::Node* menu = w->tree().find("canvas-scale-menu");
  ASSERT_TRUE(menu);
  float last_top = 0;
  for (const char* id : {"cscale-30%", "cscale-50%", "cscale-100%", "cscale-150%", "cscale-200%"}) {
    const gui::Node* row = w->tree().find(id);
    ASSERT_TRUE(row) << id;
    EXPECT_EQ(row->bounds.size.height, 28) << id;
    EXPECT_GE(row->bounds.top(), last_top + 28) << id;
    EXPECT_LE(row->bounds.bottom(), menu->bounds.bottom()) << id;
    last_top = row->bounds.top();
  }
  const gui::Point at = w->tree().find("cscale-200%")->bounds.center();
  w->dispatch_mouse_down({gui::MouseButton::Left, at});
  w->dispatch_mouse_up({gui::MouseButton::Left, at});
  EXPECT_EQ(read().canvas_zoom(), 2.0f);
  EXPECT_FALSE(read().fit_canvas());
  w->draw();
  EXPECT_FALSE(w->tree().find("canvas-scale-menu"));
  w->close();
}

// A zoomed canvas scrolls by its bars: a press on a track beside the thumb
// jumps to that fraction of the content, the thumb drags, the wheel over the
// vertical bar scrolls up and down (with Control it does nothing there).
TEST_F(StageView, TheStagesScrollBarsJumpDragAndScroll) {
  gui::Window* w = open_in_window(make_bundle(dir.path(), "Scroll.cobrune", {}));
  ASSERT_TRUE(w);
  change([](EditorView& v, Cx& cx) {
    v.fit_canvas() = false;
    v.canvas_zoom() = 3;
    cx.notify();
  });
  w->draw();
  // The first frame of the zoom sizes the thumbs for it (they were as long
  // as their tracks, from the fitted frame before, until something redrew).
  for (const char* bar : {"canvas-v-scrollbar", "canvas-h-scrollbar"}) {
    const gui::Node* track = w->tree().find(fmt::format("{}-track", bar));
    const gui::Node* thumb = w->tree().find(fmt::format("{}-thumb", bar));
    ASSERT_TRUE(track && thumb) << bar;
    const bool vertical = bar[7] == 'v';
    const float along = vertical ? thumb->bounds.size.height : thumb->bounds.size.width;
    EXPECT_LT(along, 0.6f * (vertical ? track->bounds.size.height : track->bounds.size.width)) << bar;
  }
  const gui::ScrollHandle scroll = read().canvas_state->canvas_scroll;
  const float most_y = scroll.content().height - scroll.viewport().height;
  const float most_x = scroll.content().width - scroll.viewport().width;
  // The zoomed canvas starts centred.
  EXPECT_NEAR(scroll.offset().x, most_x / 2, 1);
  EXPECT_NEAR(scroll.offset().y, most_y / 2, 1);
  ASSERT_GT(most_y, 1);
  ASSERT_GT(most_x, 1);
  const gui::Node* stage = w->tree().find("canvas-stage");
  const gui::Node* v_track = w->tree().find("canvas-v-scrollbar-track");
  const gui::Node* h_track = w->tree().find("canvas-h-scrollbar-track");
  ASSERT_TRUE(stage && v_track && h_track);
  // Seven eighths down the viewport, on the track below the thumb in the middle.
  const gui::Point v_at{v_track->bounds.center().x, stage->bounds.top() + stage->bounds.size.height * 0.875f};
  w->dispatch_mouse_down({gui::MouseButton::Left, v_at});
  w->dispatch_mouse_up({gui::MouseButton::Left, v_at});
  EXPECT_NEAR(read().canvas_state->canvas_scroll.offset().y, 0.875f * most_y, 1);
  EXPECT_NEAR(read().canvas_state->canvas_scroll.offset().x, most_x / 2, 1) << "the other axis stays";
  w->draw();
  // An eighth across on the horizontal track.
  stage = w->tree().find("canvas-stage");
  h_track = w->tree().find("canvas-h-scrollbar-track");
  ASSERT_TRUE(stage && h_track);
  const gui::Point h_at{stage->bounds.left() + stage->bounds.size.width * 0.125f, h_track->bounds.center().y};
  const gui::Node* h_thumb = w->tree().find("canvas-h-scrollbar-thumb");
  ASSERT_TRUE(h_thumb);
  ASSERT_FALSE(h_thumb->bounds.contains(h_at));
  w->dispatch_mouse_down({gui::MouseButton::Left, h_at});
  w->dispatch_mouse_up({gui::MouseButton::Left, h_at});
  EXPECT_NEAR(read().canvas_state->canvas_scroll.offset().x, 0.125f * most_x, 1);
  EXPECT_NEAR(read().canvas_state->canvas_scroll.offset().y, 0.875f * most_y, 1);
  w->draw();
  // The wheel over the vertical bar, 40 points towards the start; with Control, nothing.
  v_track = w->tree().find("canvas-v-scrollbar-track");
  ASSERT_TRUE(v_track);
  const float before = read().canvas_state->canvas_scroll.offset().y;
  w->dispatch_scroll({v_track->bounds.center(), {0, 40}, {}});
  EXPECT_NEAR(read().canvas_state->canvas_scroll.offset().y, before - 40, 0.01);
  gui::Modifiers control;
  control.control = true;
  w->dispatch_scroll({v_track->bounds.center(), {0, 40}, control});
  EXPECT_NEAR(read().canvas_state->canvas_scroll.offset().y, before - 40, 0.01);
  // The vertical thumb follows the pointer over the whole content's length.
  change([](EditorView& v, Cx& cx) {
    v.canvas_state->canvas_scroll.set_offset({v.canvas_state->canvas_scroll.offset().x, 0});
    cx.notify();
  });
  w->draw();
  const gui::Node* v_thumb = w->tree().find("canvas-v-scrollbar-thumb");
  ASSERT_TRUE(v_thumb);
  const gui::Point grab = v_thumb->bounds.center();
  const float view = scroll.viewport().height;
  w->dispatch_mouse_down({gui::MouseButton::Left, grab});
  w->dispatch_mouse_move({{grab.x, grab.y + 20}, gui::MouseButton::Left, {}});
  w->dispatch_mouse_up({gui::MouseButton::Left, {grab.x, grab.y + 20}});
  EXPECT_NEAR(read().canvas_state->canvas_scroll.offset().y, 20 * (most_y + view) / view, 1);
  w->close();
}

// ---------------------------------------------------------------- composed ahead

// A frame composed ahead is the picture a compose with its inputs gives,
// pixel for pixel, taken rather than composed again; one whose marks
// changed after it was asked for, or that a newer request replaced, is
// composed anew for what is asked.
TEST(StagePicture, AFrameComposedAheadIsWhatComposeGivesForItsInputs) {
  project::EditDecision edit;
  edit.auto_zoom = false;
  const auto solid = [](QRgb c) {
    QImage img(64, 36, QImage::Format_ARGB32);
    img.fill(c);
    return gui::RenderImage::from_qimage(std::move(img));
  };
  const auto uniforms_at = [&](std::uint64_t t) {
    return scene::evaluate(scene::SceneFrame{.capture_rect = {0, 0, 64, 36}, .source_width = 64, .source_height = 36,
                                             .t_ms = t, .edit = edit, .output_width = 96, .output_height = 54});
  };
  const Image red = solid(0xFFFF0000), green = solid(0xFF00FF00), blue = solid(0xFF0000FF);
  // What a compose of its own draws.
  const auto alone = [&](const Image& screen, std::uint64_t t) {
    stage::Picture p;
    const Image out = p.compose(uniforms_at(t), screen, nullptr, 96, 54, false);
    return out ? out->image : QImage();
  };
  const auto wait_composed = [](const stage::Picture& p, std::uint64_t n) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (p.composed() < n && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    return p.composed() >= n;
  };

  stage::Picture p;
  ASSERT_TRUE(p.compose(uniforms_at(0), red, nullptr, 96, 54, false));
  p.compose_ahead(uniforms_at(17), green, nullptr, 96, 54, false);
  ASSERT_TRUE(wait_composed(p, 2));
  const Image next = p.compose(uniforms_at(17), green, nullptr, 96, 54, false);
  ASSERT_TRUE(next);
  EXPECT_EQ(p.taken_ahead(), 1u);
  EXPECT_EQ(p.composed(), 2u) << "taken, not composed again";
  EXPECT_EQ(next->image, alone(green, 17));
  EXPECT_EQ(p.compose(uniforms_at(17), green, nullptr, 96, 54, false), next) << "kept while nothing changes";

  // Asked ahead, then the marks change: what is composed is for the marks now held.
  p.compose_ahead(uniforms_at(33), blue, nullptr, 96, 54, false);
  ASSERT_TRUE(wait_composed(p, 3));
  ASSERT_TRUE(p.set_marks(RgbaImage(0, 0)));
  const Image after_marks = p.compose(uniforms_at(33), blue, nullptr, 96, 54, false);
  ASSERT_TRUE(after_marks);
  EXPECT_EQ(p.taken_ahead(), 1u) << "the frame composed before the marks changed is not taken";
  EXPECT_EQ(after_marks->image, alone(blue, 33));

  // Two requests in a row, then a compose of the first: each gets its own picture.
  p.compose_ahead(uniforms_at(50), red, nullptr, 96, 54, false);
  p.compose_ahead(uniforms_at(67), green, nullptr, 96, 54, false);
  const Image first = p.compose(uniforms_at(50), red, nullptr, 96, 54, false);
  const Image second = p.compose(uniforms_at(67), green, nullptr, 96, 54, false);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->image, alone(red, 50));
  EXPECT_EQ(second->image, alone(green, 67));
}

// The camera's frame reaches the compositor as the export hands it over,
// and the compositor mirrors and rounds it: the bubble on the stage shows a
// mirrored camera mirrored once, as the movie does.
TEST_F(StageView, TheBubbleShowsTheCameraMirroredOnceAsTheExportDoes) {
  for (const bool mirror : {false, true}) {
    SCOPED_TRACE(mirror);
    project::EditDecision edit;
    edit.auto_zoom = false;
    edit.camera_pip.mirror = mirror;
    edit.camera_pip.appearance = project::PipAppearance::circle;
    gui::Window* w = open_in_window(make_bundle(dir.path(), mirror ? "Mirrored.cobrune" : "Plain.cobrune", edit));
    ASSERT_TRUE(w);
    // The camera: red on its left half, blue on its right.
    auto [frames_in, frames_out] = base::bounded_channel<preview::PreviewFrame>(2);
    change([&](EditorView& v, Cx& cx) {
      v.tracks_present.camera = true;
      v.playback_state->camera_frames.emplace(std::move(frames_out), "camera");
      preview::PreviewFrame f{std::vector<std::uint8_t>(320 * 180 * 4), v.preview_generation, 0, 320, 180, {}};
      for (std::size_t i = 0; i < 320 * 180; ++i) {
        const bool left = i % 320 < 160;
        const std::uint8_t px[4] = {std::uint8_t(left ? 0 : 255), 0, std::uint8_t(left ? 255 : 0), 255};
        std::memcpy(&f.pixels[i * 4], px, 4);
      }
      ASSERT_TRUE(frames_in.send(std::move(f)));
      v.on_tick(cx);
      cx.notify();
    });
    w->draw();
    w->draw();
    const gui::Node* bubble = w->tree().find("pip-canvas");
    const gui::Node* node = w->tree().find("stage-picture");
    const Image& picture = read().stage_state().picture.last();
    ASSERT_TRUE(bubble && node && picture);
    // Window points on the picture, composed in the window's device pixels.
    const auto colour_at = [&](float fx) {
      const double ratio = picture->image.devicePixelRatio();
      const float x = bubble->bounds.left() + bubble->bounds.size.width * fx - node->bounds.left();
      const float y = bubble->bounds.center().y - node->bounds.top();
      return picture->image.pixelColor(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
    };
    const QColor left = colour_at(0.3f), right = colour_at(0.7f);
    EXPECT_EQ(left.red() > 200 && left.blue() < 50, !mirror) << left.name().toStdString();
    EXPECT_EQ(right.blue() > 200 && right.red() < 50, !mirror) << right.name().toStdString();
    EXPECT_EQ(left.blue() > 200 && left.red() < 50, mirror) << left.name().toStdString();
    w->close();
  }
}

// A replaced picture is let go on the background pool, never on the UI
// thread: freeing a still's megabytes can keep the kernel busy for tens of
// milliseconds (the free top of the heap handed back), a frame missed.
TEST_F(StageView, ReplacedPicturesAreLetGoOffTheUIThread) {
  gui::Window* w = open_in_window(make_bundle(dir.path(), "Retired.cobrune"));
  ASSERT_TRUE(w);
  struct Freed {
    std::mutex lock;
    std::vector<std::string> on;  // the threads the pictures were let go on
  };
  auto freed = std::make_shared<Freed>();
  // A picture whose pixels say on which thread they go.
  struct Pixels {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(16 * 16 * 4);
    std::shared_ptr<Freed> freed;
    ~Pixels() {
      std::lock_guard lock(freed->lock);
      freed->on.push_back(base::current_thread_name());
    }
  };
  const auto picture = [&] {
    auto pixels = std::make_unique<Pixels>();
    pixels->freed = freed;
    QImage img(pixels->bytes.data(), 16, 16, 64, QImage::Format_ARGB32,
               [](void* p) { std::unique_ptr<Pixels>(static_cast<Pixels*>(p)); }, pixels.get());
    (void)pixels.release();  // the image's now
    return gui::RenderImage::from_qimage(std::move(img));
  };
  change([&](EditorView& v, Cx& cx) {
    for (int i = 0; i < 5; ++i) v.playback_state->retired_screen_frames.push_back(picture());
    cx.notify();
  });
  w->draw();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    {
      std::lock_guard lock(freed->lock);
      if (freed->on.size() >= 3 || std::chrono::steady_clock::now() > until) break;
    }
    std::this_thread::yield();
  }
  std::lock_guard lock(freed->lock);
  ASSERT_EQ(freed->on.size(), 3u) << "all but the two newest let go";
  for (const std::string& name : freed->on) EXPECT_EQ(name, "pivra-bg");
  EXPECT_EQ(read().playback_state->retired_screen_frames.size(), 2u);
  w->close();
}

// What the stage hands the window's presenter: each frame with its moment.
class PlannedPresenter final : public gui::FramePresenter {
 public:
  struct Planned {
    std::uint64_t frame_ms;
    Clock::time_point at;
  };
  std::vector<Planned> planned;
  void place(std::optional<Place> where) override { place_ = std::move(where); }
  std::optional<Place> placed() const override { return place_; }
  void accept(std::optional<std::uint64_t>) override {}
  void show_at(Picture, std::uint64_t, std::uint64_t frame_ms, Clock::time_point at) override {
    planned.push_back({frame_ms, at});
  }
  std::optional<Shown> shown() const override { return std::nullopt; }
  std::uint64_t puts() const override { return 0; }
  void hold() override {}
  void release() override {}

 private:
  std::optional<Place> place_;
};

// Play soon after the playhead moved, its still not decoded yet (a held
// frame-step key beside a busy machine): the picture left on the stage is of
// the place before, and is no frame of the play. The presenter gets the
// play's own frames at their moments, never the one left over (planned
// hundreds of milliseconds ahead on the play's clock, it held the play's
// frames behind it and the picture stood still).
TEST_F(StageView, APictureLeftFromBeforePlayIsNotPresentedAsAPlayedFrame) {
  gui::Window* w = open_in_window(make_bundle(dir.path(), "LeftOver.cobrune"));
  ASSERT_TRUE(w);
  const auto planned = std::make_shared<PlannedPresenter>();
  const std::uint64_t epoch = read().media_epoch_ms();
  auto [frames_in, frames_out] = base::bounded_channel<preview::PreviewFrame>(4);
  std::uint64_t generation = 0;
  const auto frame_at = [&](std::uint64_t ms) {
    return preview::PreviewFrame{std::vector<std::uint8_t>(16, 0xFF), generation, epoch + ms, 2, 2, {}};
  };
  auto sound = std::make_shared<ScriptedSound>();
  change([&](EditorView& v, Cx& cx) {
    v.now = [this] { return clock; };
    generation = v.preview_generation;
    // The still of 5 s on the stage; the playhead moved on to 4.67 s since.
    v.playback_state->screen_frame = preview_image(frame_at(5000));
    v.playback_state->screen_frame_ms = epoch + 5000;
    play_screen_from(v, clock, 4670, sound, std::move(frames_out));
    v.canvas_state->stage_state->presenter = planned;
    cx.notify();
  });
  // Heard: the playhead moves on the sound's clock before the stream's first frame is in.
  sound->now = {30.0, false};
  clock += 30ms;
  change([](EditorView& v, Cx& cx) { v.on_tick(cx); });
  w->draw();
  ASSERT_GT(read().playhead_ms, 4670u);
  for (const auto& p : planned->planned) EXPECT_NE(p.frame_ms, epoch + 5000) << "the picture left from before Play";
  // The play's first frame goes to the presenter at its own moment, now.
  ASSERT_TRUE(frames_in.send(frame_at(4700)));
  sound->now = {34.0, false};
  clock += 4ms;
  change([&](EditorView& v, Cx& cx) {
    v.on_tick(cx);
    // (The window, with no presenter of its own, hands the stage none once it has placed one.)
    v.canvas_state->stage_state->presenter = planned;
  });
  ASSERT_EQ(read().playback_state->screen_frame_ms, epoch + 4700);
  w->draw();
  const auto first = std::find_if(planned->planned.begin(), planned->planned.end(),
                                  [&](const PlannedPresenter::Planned& p) { return p.frame_ms == epoch + 4700; });
  ASSERT_NE(first, planned->planned.end()) << "the play's first frame was not presented";
  EXPECT_LT(std::chrono::abs(first->at - clock), 20ms);
  for (const auto& p : planned->planned) EXPECT_NE(p.frame_ms, epoch + 5000) << "the picture left from before Play";
  change([](EditorView& v, Cx& cx) { v.toggle_play(cx); });
  w->close();
}

// ---------------------------------------------------------------- transitions

using project::TransitionKind;

project::ClipTransition transition(std::size_t cut, std::uint64_t ms, TransitionKind kind = TransitionKind::crossfade) {
  return project::ClipTransition{cut, kind, ms};
}

TEST(StageBlend, TheWindowAndBothClipsTimesFollowTheExportsPlan) {
  // A 12-s recording; 400-ms transitions get 200 ms on each side of the cut when the media is there.
  const std::vector<project::TimelineClip> two{clip(0, 4000), clip(6000, 10'000)};
  const std::vector<project::TimelineClip> reordered{clip(6000, 10'000), clip(0, 4000)};
  const std::vector<project::TimelineClip> fast_out{clip(0, 4000, 2), clip(6000, 10'000)};
  const std::vector<project::TimelineClip> three{clip(0, 3000), clip(4000, 7000), clip(8000, 11'000)};
  struct Row {
    const char* name;
    const std::vector<project::TimelineClip>* clips;
    std::vector<project::ClipTransition> transitions;
    std::uint64_t playhead;
    std::optional<std::size_t> cut;  // none: no blend at all
    bool inside = false, after = false;
    std::uint64_t a = 0, b = 0;
    float progress = 0;
  };
  const Row rows[] = {
      {"a quarter in, before the cut", &two, {transition(0, 400)}, 3900, 0, true, false, 3900, 5900, 0.25f},
      {"three quarters in, after the cut: the outgoing clip runs on past its end", &two, {transition(0, 400)}, 6100, 0,
       true, true, 4100, 6100, 0.75f},
      {"at the cut", &two, {transition(0, 400)}, 6000, 0, true, true, 4000, 6000, 0.5f},
      {"early in the clip: the window lies ahead", &two, {transition(0, 400)}, 1000, 0, false, false, 1000, 3000, 0},
      {"past the window in the last clip", &two, {transition(0, 400)}, 6300, std::nullopt},
      {"no transition", &two, {}, 3900, std::nullopt},
      // The incoming clip starts at 0: no lead-in, the whole 200 ms after the cut.
      {"reordered: only the outgoing clip's media past its end", &reordered, {transition(0, 400)}, 100, 0, true, true,
       10'100, 100, 0.5f},
      {"reordered: no lead-in, so nothing blends before the cut", &reordered, {transition(0, 400)}, 9900, 0, false},
      // Clip 0 plays twice as fast: 100 output ms before the cut are 200 of its ms.
      {"a fast outgoing clip", &fast_out, {transition(0, 400)}, 3800, 0, true, false, 3800, 5900, 0.25f},
      {"the second cut of three", &three, {transition(0, 400), transition(1, 400)}, 7000 - 50, 1, true, false, 6950,
       7950, 0.375f},
      {"the first window past, the next ahead", &three, {transition(0, 400), transition(1, 400)}, 4300, 1, false,
       false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto m = stage::blend_at(*r.clips, r.transitions, 12'000, r.playhead);
    ASSERT_EQ(m.has_value(), r.cut.has_value());
    if (!m) continue;
    EXPECT_EQ(m->cut, *r.cut);
    EXPECT_EQ(m->inside, r.inside);
    if (!r.inside) continue;
    EXPECT_EQ(m->after_cut, r.after);
    EXPECT_EQ(m->a_ms, r.a);
    EXPECT_EQ(m->b_ms, r.b);
    EXPECT_NEAR(m->progress, r.progress, 1e-4);
  }
  // Past the recording's end the outgoing clip stops at its last millisecond, as the export's does.
  const auto near_end = stage::blend_at(two, {transition(0, 400)}, 4100, 6050);
  ASSERT_TRUE(near_end && near_end->inside);
  EXPECT_EQ(near_end->a_ms, 4050u);
  EXPECT_EQ(stage::moment_in(*near_end, 4100, 4100).a_ms, 4099u);
}

TEST_F(StageView, InsideATransitionTheStageMixesBothClipsFramesAsTheExportDoes) {
  gui::Window* w = open_in_window(make_bundle(dir.path(), "Blend.cobrune"));
  ASSERT_TRUE(w);
  const auto solid = [](QRgb c) {
    QImage img(320, 180, QImage::Format_ARGB32);
    img.fill(c);
    return gui::RenderImage::from_qimage(std::move(img));
  };
  // The centre of the composed picture, where the card shows the frame.
  const auto centre = [&] {
    w->draw();
    const Image& picture = read().stage_state().picture.last();
    if (!picture) return QColor();
    return picture->image.pixelColor(picture->image.width() / 2, picture->image.height() / 2);
  };
  struct Row {
    const char* name;
    TransitionKind kind;
    std::uint64_t playhead;
    int red, blue;  // at the centre, within 12
  };
  const Row rows[] = {
      {"a crossfade halfway: both at once", TransitionKind::crossfade, 6000, 128, 128},
      {"a crossfade a quarter in: mostly the outgoing clip", TransitionKind::crossfade, 3900, 191, 64},
      {"fade to black halfway: black", TransitionKind::fade_black, 6000, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    change([&](EditorView& v, Cx& cx) {
    cx.notify();
      v.project->edit.clips = {clip(0, 4000), clip(6000, 10'000)};
      v.project->edit.transitions = {transition(0, 400, r.kind)};
      v.project->edit.auto_zoom = false;
      v.project->edit.zooms.clear();
      v.project->edit.cursor.visible = false;
      v.playing = false;
      v.playhead_ms = r.playhead;
      v.playback_state->screen_frame = solid(qRgb(0, 255, 0));
      // The feed's two stills, decoded for this very moment.
      const auto m = stage::blend_at(v.project->edit.clips, v.project->edit.transitions, v.duration_ms, r.playhead);
      ASSERT_TRUE(m && m->inside);
      auto feed = std::make_shared<stage::BlendFeed>();
      feed->cut = m->cut;
      feed->window = m->window;
      feed->a.frame = solid(qRgb(255, 0, 0));
      feed->a.still_for = m->a_ms;
      feed->b.frame = solid(qRgb(0, 0, 255));
      feed->b.still_for = m->b_ms;
      v.stage_state().blend = feed;
      cx.notify();
    });
    const QColor c = centre();
    EXPECT_NEAR(c.red(), r.red, 12);
    EXPECT_NEAR(c.blue(), r.blue, 12);
    EXPECT_LE(c.green(), 12) << "the preview's own frame is not drawn";
  }
  // Out of the window the preview's frame shows alone; a feed for another moment is not used.
  change([&](EditorView& v, Cx& cx) {
    cx.notify();
    v.playhead_ms = 2000;
    v.playback_state->screen_frame = solid(qRgb(0, 255, 0));
  });
  EXPECT_GE(centre().green(), 240);
  change([&](EditorView& v, Cx& cx) {
    cx.notify();
    v.playhead_ms = 3950;
    v.playback_state->screen_frame = solid(qRgb(0, 255, 0));
    v.stage_state().blend->a.still_for = 3900;
  });
  EXPECT_GE(centre().green(), 240);
  w->close();
}

// The card's corner radius is in pixels of the produced video: the stage,
// drawing the video smaller, rounds its corners by as much less (they were
// as many stage pixels as the file has, so about twice as round).
TEST_F(StageView, TheCardsCornersAreAsRoundAsTheExportsAtTheStagesScale) {
  gui::Window* w = open_in_window(make_bundle(dir.path(), "Corners.cobrune"));
  ASSERT_TRUE(w);
  for (const auto resolution : {settings::ExportResolution::original, settings::ExportResolution::p720}) {
    SCOPED_TRACE(static_cast<int>(resolution));
    change([&](EditorView& v, Cx& cx) {
      cx.notify();
      auto& e = v.project->edit;
      e.bg.fill = project::BackgroundFill::solid;
      e.bg.color = "#000000";
      e.bg.padding = 0.1f;
      e.bg.shadow = 0;
      e.bg.radius = 40;
      e.bg.frame = project::DeviceFrame::none;
      e.auto_zoom = false;
      e.zooms.clear();
      e.cursor.visible = false;
      e.transform3d.clear();
      v.export_settings().resolution = resolution;
      v.playing = false;
      QImage img(320, 180, QImage::Format_ARGB32);
      img.fill(qRgb(255, 255, 255));
      v.playback_state->screen_frame = gui::RenderImage::from_qimage(std::move(img));
    });
    w->draw();
    const Image& picture = read().stage_state().picture.last();
    ASSERT_TRUE(picture);
    const QImage& img = picture->image;
    const auto card = [&](int x, int y) { return qGray(img.pixel(x, y)) > 128; };
    int x0 = 0, y0 = 0;
    while (x0 < img.width() / 2 && !card(x0, img.height() / 2)) ++x0;
    while (y0 < img.height() / 2 && !card(img.width() / 2, y0)) ++y0;
    int d = 0;
    while (d < 60 && !card(x0 + d, y0 + d)) ++d;
    const auto& canvas = read().project->manifest.canvas;
    const auto output = scene::output_size(canvas.width, canvas.height, resolution, read().project->edit.bg.aspect);
    const double radius = 40.0 * img.width() / output.first;
    // The corner's arc lies r (1 - 1/sqrt 2) in from the corner along the diagonal.
    EXPECT_NEAR(d, radius * (1 - 1 / std::sqrt(2.0)), 1.5) << "picture " << img.width() << ", file " << output.first;
  }
  w->close();
}

// The keystroke overlay on a stage far smaller than the file's frame (the
// editor on a laptop's screen): the HUD of the file's frame, drawn as much
// smaller as the stage draws that frame, and where the file has it.
TEST_F(StageView, TheKeystrokeOverlayIsTheFilesAtTheStagesScale) {
  gui::Window* w = open_in_window(make_bundle(dir.path(), "Keys.cobrune"), {1000, 600});
  ASSERT_TRUE(w);
  for (const auto resolution : {settings::ExportResolution::original, settings::ExportResolution::p720}) {
    SCOPED_TRACE(static_cast<int>(resolution));
    change([&](EditorView& v, Cx& cx) {
      cx.notify();
      auto& e = v.project->edit;
      e.keystroke.visible = true;
      e.keystroke.hold_ms = 3000;
      e.keystrokes.clear();
      e.keystrokes.push_back({1, 1700, 2300, "K", store::KeystrokePosition::bottom_center});
      v.export_settings().resolution = resolution;
      v.ui_ready = true;
      v.playing = false;
      v.playhead_ms = 2000;
    });
    w->draw();
    w->draw();
    const gui::Node* hud = w->tree().find("stage-keystrokes");
    const gui::Node* picture = w->tree().find("stage-picture");
    ASSERT_TRUE(picture);
    ASSERT_TRUE(hud);
    const auto& edit = read().project->edit;
    const auto& canvas = read().project->manifest.canvas;
    const auto [out_w, out_h] = scene::output_size(canvas.width, canvas.height, resolution, edit.bg.aspect);
    const store::KeystrokeEdit keys{&edit.keystroke, edit.keystrokes, edit.view.media_epoch_ms};
    const keystroke::KeyPresses presses(*read().interactions);
    const auto state = keystroke::resolve_hud(read().playhead_ms, presses, &keys);
    ASSERT_TRUE(state);
    const auto file = keystroke_draw::rasterize_hud(*state, edit.keystroke, edit.captions.visible, float(out_w),
                                                    float(out_h));
    ASSERT_TRUE(file);
    const float scale = picture->bounds.size.width / float(out_w);
    ASSERT_LT(picture->bounds.size.height, 0.35f * 1080) << "a stage lower than the HUD's smallest frame";
    const gui::Bounds b = hud->bounds;
    EXPECT_NEAR(b.size.width, file->image.width * scale, 1.5) << "picture " << picture->bounds.size.width << ", file " << out_w;
    EXPECT_NEAR(b.size.height, file->image.height * scale, 1.5);
    EXPECT_NEAR(b.left() - picture->bounds.left(), file->x * scale, 1.5);
    EXPECT_NEAR(b.top() - picture->bounds.top(), file->y * scale, 1.5);
  }
  w->close();
}

// ---------------------------------------------------------------- wheel zoom

TEST(StageZoom, TheCanvasPointUnderThePointerStaysThere) {
  struct Row {
    const char* name;
    gui::Size canvas, view;
    bool scrolls;
    gui::Point scroll, pointer;
    float ratio;
    gui::Point want;
  };
  const Row rows[] = {
      // (p + s) r - p: (300 + 100) x 1.5 - 300 = 300; (200 + 50) x 1.5 - 200 = 175.
      {"scrolled, zooming in", {1600, 1000}, {800, 500}, true, {100, 50}, {300, 200}, 1.5f, {300, 175}},
      // A centred 600 x 400 canvas in 800 x 500 starts at (100, 50); growing it to 1200 x 800 about
      // (400, 250) (its own centre) centres it still: scrolled by (200, 150).
      {"centred, growing past the view", {600, 400}, {800, 500}, false, {0, 0}, {400, 250}, 2.0f, {200, 150}},
      {"zooming out until it fits: nothing to scroll", {1000, 600}, {800, 500}, true, {200, 100}, {400, 250}, 0.5f,
       {0, 0}},
      // At the top-left corner of a scrolled canvas the new scroll would pass the end: kept in range.
      {"kept within the scrollable range", {1000, 600}, {800, 500}, true, {200, 100}, {800, 500}, 1.12f, {320, 172}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const gui::Point got = stage::anchored_scroll(r.canvas, r.view, r.scrolls, r.scroll, r.pointer, r.ratio);
    EXPECT_NEAR(got.x, r.want.x, 0.01);
    EXPECT_NEAR(got.y, r.want.y, 0.01);
  }
}

// ---------------------------------------------------------------- aspect presets

TEST(StageAspect, TheCurrentPresetComesFromTheLabelKeyElseTheAspect) {
  struct Row {
    CanvasAspect aspect;
    std::optional<std::string> key;
    const char* want_key;
    stage::AspectGlyph want_glyph;
  } rows[] = {
      {CanvasAspect::portrait, "canvas-aspect-preset-tiktok", "canvas-aspect-preset-tiktok", stage::AspectGlyph::phone},
      {CanvasAspect::portrait, std::nullopt, "canvas-aspect-portrait", stage::AspectGlyph::portrait},
      {CanvasAspect::portrait, "canvas-aspect-from-a-later-version", "canvas-aspect-portrait", stage::AspectGlyph::portrait},
      {CanvasAspect::four_five, std::nullopt, "canvas-aspect-four-five", stage::AspectGlyph::tall},
      {CanvasAspect::four_five, "canvas-aspect-four-five", "canvas-aspect-four-five", stage::AspectGlyph::tall},
  };
  for (const Row& r : rows) {
    project::BackgroundStyle bg;
    bg.aspect = r.aspect;
    bg.aspect_label_key = r.key;
    EXPECT_STREQ(stage::current_aspect_key(bg), r.want_key);
    EXPECT_EQ(stage::current_aspect_glyph(bg), r.want_glyph);
  }
  EXPECT_EQ(stage::aspect_preset_for_key("canvas-aspect-four-five"), nullptr) << "4:5 has no tile";
  // Only the picked one of the five portrait rows is highlighted.
  int matches = 0;
  for (const auto& p : stage::kAspectPresets) matches += std::string_view(p.label_key) == "canvas-aspect-preset-tiktok";
  EXPECT_EQ(matches, 1);

  const auto shape = stage::aspect_glyph_shape(stage::AspectGlyph::widescreen, 16, 12);
  EXPECT_FLOAT_EQ(shape[0], 0.92f * 16);
  EXPECT_FLOAT_EQ(shape[1], 0.92f * 16 * 9 / 16);
  EXPECT_FLOAT_EQ(stage::aspect_glyph_shape(stage::AspectGlyph::phone, 2, 2)[1], 0.92f * 6) << "sides of 6 at least";
}

TEST_F(StageView, PickingAPresetStoresItsAspectAndLabelAndClosesTheMenu) {
  change([](EditorView& v, Cx&) {
    v.aspect_menu_open() = true;
    stage::pick_aspect(v, stage::kAspectPresets[12]);
  });
  EXPECT_FALSE(read().aspect_menu_open()) << "with no project the menu still closes";
  with_project({clip(0, 10'000)});
  change([](EditorView& v, Cx&) {
    v.aspect_menu_open() = true;
    stage::pick_aspect(v, stage::kAspectPresets[12]);
  });
  EXPECT_EQ(read().project->edit.bg.aspect, CanvasAspect::portrait);
  EXPECT_EQ(read().project->edit.bg.aspect_label_key, "canvas-aspect-preset-tiktok");
  EXPECT_FALSE(read().aspect_menu_open());
}

// The stage's background is baked off the UI thread: the frame after a
// change still shows what it had, the baked picture follows, and a run of
// changes bakes the first and the last rather than each one.
TEST_F(StageView, TheBackgroundIsBakedOffTheUiThreadOneAtATime) {
  project::EditDecision edit;
  edit.bg.padding = 0.1f;
  edit.auto_zoom = false;
  auto bundle = make_bundle(dir.path(), "Backdrop.cobrune", edit);
  ASSERT_TRUE(bundle);
  gui::Window* w = open_window({1280, 800});
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(open(*bundle));
  // Whether the window shows about `want` at the picture's top-left corner.
  const auto corner_is = [&](const char* want) {
    w->draw();
    const gui::Node* n = w->tree().find("stage-picture");
    if (!n) return false;
    const QImage shown = w->grab();
    const qreal k = shown.devicePixelRatio();
    const QColor c = shown.pixelColor(int(std::ceil(n->bounds.left() * k)), int(std::ceil(n->bounds.top() * k)));
    const QColor q(want);
    return std::abs(c.red() - q.red()) <= 6 && std::abs(c.green() - q.green()) <= 6 && std::abs(c.blue() - q.blue()) <= 6;
  };
  EXPECT_TRUE(corner_is("#1C1C1E")) << "a solid colour needs no bake";
  EXPECT_FALSE(read().stage_state().background_baking);

  // A wallpaper: the style's colour until its picture is baked, then the picture (its corner the second colour).
  change([](EditorView& v, Cx& cx) {
    v.project->edit.bg.fill = project::BackgroundFill::wallpaper;
    v.project->edit.bg.wallpaper_key = "3";
    v.project->edit.bg.color = "#123456";
    cx.notify();
  });
  EXPECT_TRUE(corner_is("#123456"));
  EXPECT_TRUE(read().stage_state().background_baking);
  ASSERT_TRUE(wait([&](const EditorView&) { return corner_is("#F4A261"); }, 10s));
  const std::uint64_t baked = read().stage_state().backgrounds_baked;

  // Six changes in a row: the one in flight, then the latest.
  for (const char* top : {"#00FF00", "#0000FF", "#FFFF00", "#00FFFF", "#FF00FF", "#FF0000"}) {
    change([&](EditorView& v, Cx& cx) {
      v.project->edit.bg.fill = project::BackgroundFill::gradient;
      v.project->edit.bg.color = top;
      v.project->edit.bg.color2 = "#000000";
      cx.notify();
    });
    w->draw();
  }
  // A gradient fill of two colours is their mesh: its top-left pixel at the picture's size.
  const gui::Bounds picture = w->tree().find("stage-picture")->bounds;
  const auto mesh = mesh_gradient::two_color_mesh("#FF0000", "#000000", std::uint32_t(std::lround(picture.size.width)),
                                                  std::uint32_t(std::lround(picture.size.height)));
  const std::string last = fmt::format("#{:02X}{:02X}{:02X}", mesh.pixels[0], mesh.pixels[1], mesh.pixels[2]);
  ASSERT_TRUE(wait([&](const EditorView& v) { return !v.stage_state().background_baking && corner_is(last.c_str()); }, 10s));
  EXPECT_LE(read().stage_state().backgrounds_baked - baked, 2u);

  // Back to a colour: nothing is baked.
  change([](EditorView& v, Cx& cx) {
    v.project->edit.bg.fill = project::BackgroundFill::solid;
    v.project->edit.bg.color = "#336699";
    cx.notify();
  });
  EXPECT_TRUE(corner_is("#336699"));
  EXPECT_FALSE(read().stage_state().background_baking);
}

}  // namespace
}  // namespace pivra::editor::testing
