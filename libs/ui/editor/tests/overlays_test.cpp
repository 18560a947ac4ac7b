// The overlays on the stage without a screen: the painter's pixels for each
// mode, the resize and drawing geometry, the marquee's hits, and on an
// opened fixture the pointer on the overlays' element ids (select, marquee,
// move with the group, resize, arrow ends, drawing with the annotation
// bar's tools), each gesture one undo step saved at its release.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "gui/tree.h"
#include "model/project/transform3d.h"
#include "render/layout.h"
#include "ui/editor/inspector/inspector_state.h"
#include "ui/editor/panels.h"
#include "model/project/step_label.h"
#include "ui/editor/inspector/annotation.h"
#include "ui/editor/stage/overlays.h"
#include "ui/editor/tests/harness.h"

namespace pivra::editor::testing {
namespace {

using overlay::OverlayLayer;
using overlay::OverlayMode;
using overlay::OverlayShape;
using overlay::OverlaySegment;

// ---------------------------------------------------------------- the painter

// The layer painted as `mode` on a 200 x 100 grey card.
QImage painted(const OverlayLayer& layer, OverlayMode mode) {
  QImage img(200, 100, QImage::Format_ARGB32_Premultiplied);
  img.fill(QColor(128, 128, 128));
  QPainter qp(&img);
  gui::CanvasPainter painter(qp);
  paint_overlay_layer(layer, mode, {{0, 0}, {200, 100}}, painter);
  qp.end();
  return img;
}

OverlayLayer layer_of(OverlayMode mode, std::uint32_t rgb, float opacity) {
  OverlayLayer l = OverlayLayer::for_mode(mode);
  l.color = overlay::OverlayColor::rgb(rgb);
  l.opacity = opacity;
  l.shape = OverlayShape::rectangle;
  l.round = 0;
  l.center = {0.5f, 0.5f};
  l.size = 0.5f;   // 100 px wide
  l.aspect = 0.5f;  // 50 px high: x 50..150, y 25..75
  l.stroke_px = 10;
  return l;
}

struct PixelRow {
  const char* name;
  OverlayMode mode;
  OverlayLayer layer;
  int x, y;
  QColor want;
};

TEST(OverlayPainter, EachModeDrawsItsPreviewAtTheChosenPixels) {
  const QColor grey(128, 128, 128);
  OverlayLayer transparent = layer_of(OverlayMode::box, 0, 1);
  transparent.color = overlay::OverlayColor::transparent();
  OverlayLayer mosaic = layer_of(OverlayMode::mosaic, 0xFFFFFF, 1);
  mosaic.stroke_px = 20;  // 20-px cells from (50, 25)
  OverlayLayer pen = layer_of(OverlayMode::pen, 0x0000FF, 1);
  pen.content_mut().points = {{0.1f, 0.5f}, {0.9f, 0.5f}};
  OverlayLayer lone_pen = pen;
  lone_pen.content_mut().points = {{0.5f, 0.5f}};
  OverlayLayer arrow = layer_of(OverlayMode::arrow, 0x00FF00, 1);
  arrow.content_mut().from = {0.1f, 0.5f};
  arrow.content_mut().to = {0.9f, 0.5f};
  arrow.arrow_head = overlay::ArrowHead::filled;
  const PixelRow rows[] = {
      {"a box filled inside", OverlayMode::box, layer_of(OverlayMode::box, 0xFF0000, 1), 100, 50, QColor(255, 0, 0)},
      {"nothing outside the box", OverlayMode::box, layer_of(OverlayMode::box, 0xFF0000, 1), 20, 10, grey},
      {"a faint box at 15 % at least", OverlayMode::box, layer_of(OverlayMode::box, 0xFFFFFF, 0),
       100, 50, QColor(147, 147, 147)},
      {"a transparent colour fills nothing", OverlayMode::box, transparent, 100, 50, grey},
      {"the spotlight dims outside its shape", OverlayMode::highlight, layer_of(OverlayMode::highlight, 0, 0.6f),
       20, 10, QColor(51, 51, 51)},
      {"and leaves the shape", OverlayMode::highlight, layer_of(OverlayMode::highlight, 0, 0.6f), 100, 50, grey},
      {"a spotlight of 0.005 draws nothing", OverlayMode::highlight, layer_of(OverlayMode::highlight, 0, 0.005f),
       20, 10, grey},
      {"mosaic cell (0, 0) is the lighter grey", OverlayMode::mosaic, mosaic, 55, 30, QColor(109, 109, 109)},
      {"mosaic cell (1, 0) the darker", OverlayMode::mosaic, mosaic, 75, 30, QColor(76, 76, 76)},
      {"the highlighter at 55 % of its opacity", OverlayMode::highlighter, layer_of(OverlayMode::highlighter, 0xFFFFFF, 1),
       100, 50, QColor(198, 198, 198)},
      {"the blur's inner placeholder", OverlayMode::blur, layer_of(OverlayMode::blur, 0, 0.92f), 100, 50,
       QColor(199, 206, 215)},
      {"the blur's outer ring", OverlayMode::blur, layer_of(OverlayMode::blur, 0, 0.92f), 51, 50, QColor(197, 201, 205)},
      {"a pen stroke along its points", OverlayMode::pen, pen, 100, 50, QColor(0, 0, 255)},
      {"a pen with one point draws nothing", OverlayMode::pen, lone_pen, 100, 50, grey},
      {"an arrow's shaft", OverlayMode::arrow, arrow, 60, 50, QColor(0, 255, 0)},
      {"text draws in its own box", OverlayMode::text, layer_of(OverlayMode::text, 0xFF0000, 1), 100, 50, grey},
  };
  for (const PixelRow& r : rows) {
    SCOPED_TRACE(r.name);
    const QColor got = painted(r.layer, r.mode).pixelColor(r.x, r.y);
    EXPECT_NEAR(got.red(), r.want.red(), 3);
    EXPECT_NEAR(got.green(), r.want.green(), 3);
    EXPECT_NEAR(got.blue(), r.want.blue(), 3);
  }
  // The outline is stroked on the box's edge and empty inside.
  const QImage outline = painted(layer_of(OverlayMode::outline, 0xFF0000, 1), OverlayMode::outline);
  EXPECT_EQ(outline.pixelColor(50, 50).red(), 255);
  EXPECT_EQ(outline.pixelColor(100, 50), grey);
}

TEST(OverlayPainter, TheCompositorDrawsEveryKind) {
  for (OverlayMode m : {OverlayMode::mask, OverlayMode::highlight, OverlayMode::arrow, OverlayMode::box,
                        OverlayMode::outline, OverlayMode::circle, OverlayMode::mosaic, OverlayMode::highlighter,
                        OverlayMode::step, OverlayMode::blur, OverlayMode::text, OverlayMode::pen,
                        OverlayMode::magnifier})
    EXPECT_TRUE(compositor_draws(m)) << static_cast<int>(m);
}

// ---------------------------------------------------------------- geometry

OverlayLayer box_layer(OverlayShape shape, float cx, float cy, float size, float aspect) {
  OverlayLayer l = OverlayLayer::for_mode(OverlayMode::box);
  l.shape = shape;
  l.center = {cx, cy};
  l.size = size;
  l.aspect = aspect;
  return l;
}

TEST(OverlayDrags, HandlesResizeWithinTheirLimits) {
  // A 1000 x 500 canvas; the box 200 x 100 at (400, 200).
  const OverlayLayer box = box_layer(OverlayShape::rectangle, 0.5f, 0.5f, 0.2f, 0.5f);
  struct Row {
    const char* name;
    OverlayLayer start;
    std::uint8_t handle;
    float dx, dy;
    overlay::Rect want;
  } rows[] = {
      {"bottom-right grows", box, 4, 100, 50, {400, 200, 300, 150}},
      {"shrinking stops at the smallest size, square", box, 4, -500, -500, {368, 168, 80, 80}},
      {"top-left moves its two edges", box, 1, -100, -50, {300, 150, 300, 150}},
      {"the right edge alone, its aspect kept to 0.35", box, 7, 100, 40, {400, 197.5f, 300, 105}},
      {"the left edge is kept in the canvas", box, 8, -900, 0, {0, 145, 600, 210}},
      {"a circle by a corner stays round", box_layer(OverlayShape::circle, 0.5f, 0.5f, 0.2f, 1), 4, 150, 10,
       {450, 200, 250, 250}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const overlay::Rect got = overlay::layer_bounds(resized_layer(r.start, r.handle, r.dx, r.dy, 1000, 500), 1000, 500);
    EXPECT_NEAR(got.x, r.want.x, 0.6f);
    EXPECT_NEAR(got.y, r.want.y, 0.6f);
    EXPECT_NEAR(got.w, r.want.w, 0.6f);
    EXPECT_NEAR(got.h, r.want.h, 0.6f);
  }
  // An ellipse twice as high as wide has aspect 2; three times is kept at 2.8.
  const OverlayLayer ellipse = box_layer(OverlayShape::ellipse, 0.5f, 0.5f, 0.1f, 1);  // 100 x 100 at (450, 200)
  EXPECT_NEAR(resized_layer(ellipse, 6, 0, 100, 1000, 500).aspect, 2, 1e-4);
  EXPECT_NEAR(resized_layer(ellipse, 6, 0, 200, 1000, 500).aspect, 2.8f, 1e-4);
  // A drawn box spans from its press to the pointer, whichever way it goes.
  const overlay::Rect up_left =
      overlay::layer_bounds(spanned_layer(box, {0.5f, 0.5f}, {0.3f, 0.2f}, 1000, 500), 1000, 500);
  EXPECT_NEAR(up_left.x, 300, 0.6f);
  EXPECT_NEAR(up_left.y, 100, 0.6f);
  EXPECT_NEAR(up_left.w, 200, 0.6f);
  EXPECT_NEAR(up_left.h, 150, 0.6f);
}

TEST(OverlayDrags, AMarqueeHitsWhatItOverlapsStrictlyWithWholeGroups) {
  // On a 1000 x 500 card: 0 at x 400..600, 1 and 2 grouped apart, 3 disabled, 4 not at t.
  std::vector<OverlaySegment> list;
  for (std::uint64_t i = 0; i < 5; ++i) list.push_back(OverlaySegment::new_with_mode(i + 1, 0, 5000, OverlayMode::box));
  list[0].mask = box_layer(OverlayShape::rectangle, 0.5f, 0.5f, 0.2f, 0.5f);
  list[1].mask = box_layer(OverlayShape::rectangle, 0.1f, 0.1f, 0.1f, 0.5f);
  list[2].mask = box_layer(OverlayShape::rectangle, 0.9f, 0.9f, 0.1f, 0.5f);
  list[1].group = list[2].group = 7;
  list[3].mask = list[0].mask;
  list[3].mask.enabled = false;
  list[4].start_ms = 6000;
  list[4].end_ms = 8000;
  list[4].mask = list[0].mask;
  struct Row {
    const char* name;
    gui::Point a, b;
    std::set<std::size_t> want;
  } rows[] = {
      {"across the middle", {0.45f, 0.45f}, {0.55f, 0.55f}, {0}},
      {"touching only the left edge", {0.2f, 0.4f}, {0.4f, 0.6f}, {}},
      {"one member brings its group", {0.0f, 0.0f}, {0.1f, 0.1f}, {1, 2}},
      {"drawn backwards", {0.55f, 0.55f}, {0.45f, 0.45f}, {0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(marquee_hits(list, 1000, r.a, r.b, 1000, 500), r.want);
  }
}

// ---------------------------------------------------------------- the pointer on the stage

struct OverlayStage : ::testing::Test, EditorWindowHarness {
  std::optional<fs::path> bundle;

  // The fixture opened in a window with `overlays`, the playhead at 1 s.
  void open_with(std::vector<OverlaySegment> overlays, gui::Size window = {1280, 800},
                 std::vector<transform3d::Transform3dSegment> moves = {}) {
    project::EditDecision edit;
    edit.auto_zoom = false;
    edit.cursor.visible = false;
    edit.bg.radius = 0;
    edit.overlays = std::move(overlays);
    edit.transform3d = std::move(moves);
    bundle = make_bundle(dir.path(), "Overlays.cobrune", edit);
    ASSERT_TRUE(bundle);
    w = open_window(window);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(open(*bundle));
    change([](EditorView& v, Cx& cx) {
      v.playhead_ms = 1000;
      cx.notify();
    });
    w->draw();
  }
  gui::Bounds bounds(std::string_view id) {
    w->draw();
    const gui::Node* n = w->tree().find(id);
    return n ? n->bounds : gui::Bounds{};
  }
  // A left drag from `from` to `to` in steps, as the pointer does it.
  void drag(gui::Point from, gui::Point to, gui::Modifiers mods = {}) {
    w->dispatch_mouse_move({from, std::nullopt, mods});
    w->dispatch_mouse_down({gui::MouseButton::Left, from, 1, mods});
    for (int i = 1; i <= 8; ++i) {
      const float f = static_cast<float>(i) / 8;
      w->dispatch_mouse_move({{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f}, gui::MouseButton::Left, mods});
    }
    w->dispatch_mouse_up({gui::MouseButton::Left, to, 1, mods});
    w->draw();
  }
  void click(gui::Point at, gui::Modifiers mods = {}) { drag(at, at, mods); }
  // A point of the card, as fractions.
  gui::Point card_at(float x, float y) {
    const gui::Bounds c = bounds("stage-card");
    return {c.left() + c.size.width * x, c.top() + c.size.height * y};
  }
  std::size_t saved_overlays() { return project::Project::open(*bundle)->edit.overlays.size(); }
};

OverlaySegment segment(std::uint64_t id, OverlayMode mode, float cx, float cy) {
  OverlaySegment s = OverlaySegment::new_with_mode(id, 0, 5000, mode);
  s.active().center = {cx, cy};
  s.active().shape = OverlayShape::rectangle;
  s.active().size = 0.2f;
  s.active().aspect = 0.5f;
  return s;
}

TEST_F(OverlayStage, PickingMovingAndResizingByElementIdsAreOneUndoStepEach) {
  std::vector<OverlaySegment> list{segment(1, OverlayMode::box, 0.3f, 0.3f), segment(2, OverlayMode::box, 0.7f, 0.7f),
                                   segment(3, OverlayMode::outline, 0.3f, 0.7f)};
  list[0].group = list[1].group = 4;
  open_with(list);
  ASSERT_GT(bounds("ov-pick-0").size.width, 0) << "each unselected overlay has its pick area";
  EXPECT_EQ(bounds("ov-move-0").size.width, 0);

  // A press on a pick area selects its group; the move area and eight handles replace it.
  click(bounds("ov-pick-0").center());
  EXPECT_EQ(read().selected_overlays, (std::set<std::size_t>{0, 1}));
  EXPECT_EQ(read().selected_overlay, 0u);
  EXPECT_EQ(bounds("ov-pick-0").size.width, 0);
  for (int k = 0; k < 8; ++k) EXPECT_NEAR(bounds(fmt::format("ov-h-0-{}", k)).size.width, 10, 0.01) << k;

  // Dragging the body moves the group by the same fraction, saved once.
  const gui::Bounds card = bounds("stage-card");
  const auto before0 = read().project->edit.overlays[0].mask.center, before1 = read().project->edit.overlays[1].mask.center;
  drag(bounds("ov-move-0").center(), bounds("ov-move-0").center() + gui::Point{card.size.width * 0.1f, 0});
  EXPECT_FALSE(read().layer_drag());
  EXPECT_NEAR(read().project->edit.overlays[0].mask.center[0], before0[0] + 0.1f, 0.005f);
  EXPECT_NEAR(read().project->edit.overlays[1].mask.center[0], before1[0] + 0.1f, 0.005f);
  EXPECT_EQ(read().undo_stack.size(), 1u) << "the whole drag is one undo step";
  EXPECT_NEAR(project::Project::open(*bundle)->edit.overlays[1].mask.center[0], before1[0] + 0.1f, 0.005f) << "saved";

  // The bottom-right handle widens the box alone.
  const float width = bounds("ov-frame-0").size.width;
  drag(bounds("ov-h-0-4").center(), bounds("ov-h-0-4").center() + gui::Point{40, 0});
  EXPECT_NEAR(bounds("ov-frame-0").size.width, width + 40, 1.0f);
  EXPECT_EQ(read().undo_stack.size(), 2u);

  // A marquee over the outline selects it alone; a click on the empty card clears.
  change([](EditorView& v, Cx& cx) {
    v.annotate_bar_open() = true;
    v.annotate_select() = true;
    cx.notify();
  });
  drag(card_at(0.15f, 0.6f), card_at(0.25f, 0.65f));
  EXPECT_EQ(read().selected_overlays, (std::set<std::size_t>{2}));
  click(card_at(0.97f, 0.5f));
  EXPECT_TRUE(read().selected_overlays.empty());
  // With Shift, a click keeps what there is.
  click(bounds("ov-pick-2").center());
  click(card_at(0.97f, 0.5f), {.shift = true});
  EXPECT_EQ(read().selected_overlays, (std::set<std::size_t>{2}));
}

// On a card that a 3D move tilts, the selected overlay's handles sit where
// the compositor's projection of the card shows the box's corners and edges,
// and a drag measures the pointer on the tilted plane: the box's middle
// follows the pointer to where the picture shows the point it is dropped on.
TEST_F(OverlayStage, OnATiltedCardTheSelectionSitsWhereThePictureShowsTheOverlay) {
  open_with({segment(1, OverlayMode::box, 0.3f, 0.35f)}, {1280, 800}, {steady_move(5000, {0.4f, 0.25f, 0.35f, 0, 0, 1})});
  const auto pose = transform3d::transform3d_pose_at(read().project->edit.transform3d, read().source_position_ms());
  ASSERT_GT(std::abs(pose.yaw), 0.2f) << "the card is tilted at the playhead";
  const auto corners =
      layout::tilted_card_corners(0.5f, 0.5f, 0.5f, 0.5f, pose.yaw, pose.pitch, std::clamp(pose.persp, 0.0f, 1.0f));
  const gui::Bounds card = bounds("stage-card");
  // A fraction of the flat card where the tilted picture shows it, in the window.
  const auto shown = [&](float u, float v) {
    const auto lerp = [](std::array<float, 2> a, std::array<float, 2> b, float t) {
      return std::array<float, 2>{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t};
    };
    const auto p = lerp(lerp(corners[0], corners[1], u), lerp(corners[3], corners[2], u), v);
    return gui::Point{card.left() + p[0] * card.size.width, card.top() + p[1] * card.size.height};
  };

  click(shown(0.3f, 0.35f));
  ASSERT_EQ(read().selected_overlay, 0u) << "the overlay is picked where the picture shows it";
  const overlay::Rect box = overlay::layer_bounds(read().project->edit.overlays[0].active(), card.size.width,
                                                  card.size.height);
  const float u0 = box.x / card.size.width, v0 = box.y / card.size.height;
  const float u1 = (box.x + box.w) / card.size.width, v1 = (box.y + box.h) / card.size.height;
  const struct {
    int handle;
    float u, v;
  } spots[] = {{0, u0, v0}, {1, (u0 + u1) / 2, v0}, {2, u1, v0}, {4, u1, v1}, {6, u0, v1}, {7, u0, (v0 + v1) / 2}};
  for (const auto& s : spots) {
    const gui::Point want = shown(s.u, s.v), got = bounds(fmt::format("ov-h-0-{}", s.handle)).center();
    EXPECT_NEAR(got.x, want.x, 1.5f) << "handle " << s.handle;
    EXPECT_NEAR(got.y, want.y, 1.5f) << "handle " << s.handle;
  }

  drag(shown(0.3f, 0.35f), shown(0.6f, 0.55f));
  const overlay::Point moved = read().project->edit.overlays[0].active().center;
  EXPECT_NEAR(moved[0], 0.6f, 0.01f);
  EXPECT_NEAR(moved[1], 0.55f, 0.01f);
  EXPECT_EQ(read().undo_stack.size(), 1u);
}

TEST_F(OverlayStage, TheAnnotationBarsToolsDrawTheirOwnKindOnTheCard) {
  open_with({});
  change([](EditorView& v, Cx& cx) {
    v.annotate_bar_open() = true;
    v.annotate_select() = true;
    cx.notify();
  });
  ASSERT_GT(bounds("annotate-bar").size.width, 0);

  // The arrow tool: a drag draws an arrow from the press to the pointer, one undo step.
  click(bounds("ab-arrow").center());
  EXPECT_EQ(read().overlay_tool, OverlayMode::arrow);
  EXPECT_FALSE(read().annotate_select());
  drag(card_at(0.2f, 0.6f), card_at(0.6f, 0.3f));
  ASSERT_EQ(read().project->edit.overlays.size(), 1u);
  const OverlaySegment& arrow = read().project->edit.overlays[0];
  EXPECT_EQ(arrow.mode, OverlayMode::arrow) << "the tool's kind, not a blur";
  EXPECT_NEAR(arrow.mask.view().from[0], 0.2f, 0.01f);
  EXPECT_NEAR(arrow.mask.view().to[0], 0.6f, 0.01f);
  EXPECT_NEAR(arrow.mask.view().to[1], 0.3f, 0.01f);
  EXPECT_EQ(read().undo_stack.size(), 1u);
  EXPECT_EQ(saved_overlays(), 1u);
  // Its end handle bends it.
  drag(bounds("ov-ah-0-1").center(), card_at(0.7f, 0.5f));
  EXPECT_NEAR(read().project->edit.overlays[0].mask.view().to[1], 0.5f, 0.01f);
  EXPECT_NEAR(read().project->edit.overlays[0].mask.center[0], 0.45f, 0.01f) << "the centre follows to the middle";

  // The box tool spans its box from the press (below the bar, which lies
  // over the card's top on a low stage).
  click(bounds("ab-box").center());
  ASSERT_GT(card_at(0.7f, 0.45f).y, bounds("annotate-bar").bottom());
  drag(card_at(0.7f, 0.45f), card_at(0.9f, 0.65f));
  ASSERT_EQ(read().project->edit.overlays.size(), 2u);
  const OverlaySegment& box = read().project->edit.overlays.back();
  EXPECT_EQ(box.mode, OverlayMode::box);
  const gui::Bounds card = bounds("stage-card");
  const overlay::Rect r = overlay::layer_bounds(box.mask, card.size.width, card.size.height);
  EXPECT_NEAR(r.x / card.size.width, 0.7f, 0.01f);
  EXPECT_NEAR((r.x + r.w) / card.size.width, 0.9f, 0.01f);
  EXPECT_NEAR((r.y + r.h) / card.size.height, 0.65f, 0.01f);

  // Blur ends drawing on the bar: the mask tab takes over.
  click(bounds("ab-blur").center());
  EXPECT_FALSE(read().annotate_bar_open());
  EXPECT_EQ(read().inspector_tab, InspectorTab::Mask);
}

// The pen, the magnifier and the highlighter from their chips, on the bar
// and in the inspector's Tools: the pen's stroke bends where the drag bends,
// the magnifier's lens (round) and the highlighter's mark span the drag.
TEST_F(OverlayStage, PenMagnifierAndHighlighterChipsDrawTheirOwnKind) {
  open_with({}, {1280, 1000});
  struct Row {
    const char* chip;
    OverlayMode mode;
  };
  const Row rows[] = {{"ab-pen", OverlayMode::pen},           {"ab-magnifier", OverlayMode::magnifier},
                      {"ab-highlighter", OverlayMode::highlighter}, {"ov-tool-pen", OverlayMode::pen},
                      {"ov-tool-magnifier", OverlayMode::magnifier}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.chip);
    const bool bar = std::string_view(r.chip).starts_with("ab-");
    change([&](EditorView& v, Cx& cx) {
      v.clear_item_selections();
      v.project->edit.overlays.clear();  // nothing picked where the next one is drawn
      v.annotate_bar_open() = bar;
      v.annotate_select() = bar;
      v.inspector_tab = InspectorTab::Overlay;
      v.overlay_panel_annotate = false;
      cx.notify();
    });
    ASSERT_GT(bounds(r.chip).size.width, 0) << "the chip is there";
    click(bounds(r.chip).center());
    EXPECT_EQ(read().overlay_tool, r.mode);
    // Down, then right, then up: a stroke that bends twice.
    const gui::Point a = card_at(0.2f, 0.3f), b = card_at(0.3f, 0.7f), c = card_at(0.6f, 0.4f);
    w->dispatch_mouse_move({a, std::nullopt, {}});
    w->dispatch_mouse_down({gui::MouseButton::Left, a, 1, {}});
    for (const gui::Point p : {b, c}) w->dispatch_mouse_move({p, gui::MouseButton::Left, {}});
    w->dispatch_mouse_up({gui::MouseButton::Left, c, 1, {}});
    w->draw();
    ASSERT_EQ(read().project->edit.overlays.size(), 1u) << "one overlay";
    const OverlaySegment& made = read().project->edit.overlays.back();
    EXPECT_EQ(made.mode, r.mode);
    if (r.mode == OverlayMode::pen) {
      const auto& points = made.mask.view().points;
      ASSERT_EQ(points.size(), 3u) << "a point where the press was and one at each move";
      for (const auto& [got, want] : {std::pair{points[0], overlay::Point{0.2f, 0.3f}}, {points[1], {0.3f, 0.7f}},
                                      {points[2], {0.6f, 0.4f}}}) {
        EXPECT_NEAR(got[0], want[0], 0.01f);
        EXPECT_NEAR(got[1], want[1], 0.01f);
      }
    } else {
      const gui::Bounds card = bounds("stage-card");
      const overlay::Rect box = overlay::layer_bounds(made.mask, card.size.width, card.size.height);
      EXPECT_NEAR(box.x / card.size.width, 0.2f, 0.02f) << "spanned from the press";
      EXPECT_NEAR((box.x + box.w) / card.size.width, 0.6f, 0.02f) << "to the release";
    }
  }
}

// A text box placed from the bar takes the keys typed next: Space and "m"
// type into it (they neither play nor add a marker), the first key replaces
// its placeholder, Return keeps it; a click elsewhere keeps what was typed too.
TEST_F(OverlayStage, TypingAfterPlacingATextBoxWritesIntoTheBox) {
  open_with({});
  const auto key = [&](std::string name, std::string text) { w->dispatch_key_down({std::move(name), std::move(text), {}, false}); };
  change([](EditorView& v, Cx& cx) {
    v.annotate_bar_open() = true;
    v.annotate_select() = true;
    cx.notify();
  });
  click(bounds("ab-text").center());
  click(card_at(0.4f, 0.4f));
  ASSERT_EQ(read().project->edit.overlays.size(), 1u);
  EXPECT_EQ(read().project->edit.overlays[0].mask.stroke_px, kTextToolPx) << "the text tool's size, not a line's";
  const std::size_t markers = read().project->edit.markers.size();
  for (const char* c : {"H", "i", " ", "m"}) key(std::string(c) == " " ? "space" : c, c);
  EXPECT_EQ(read().overlay_text_input.value_or(""), "Hi m");
  EXPECT_FALSE(read().playing) << "Space typed, not played";
  EXPECT_EQ(read().project->edit.markers.size(), markers) << "\"m\" typed, no marker";
  key("enter", "");
  EXPECT_FALSE(read().overlay_text_input);
  EXPECT_EQ(read().project->edit.overlays[0].mask.view().text, "Hi m");
  EXPECT_EQ(project::Project::open(*bundle)->edit.overlays[0].mask.view().text, "Hi m") << "saved";

  // A second box, left by a click on the card: its text stays.
  click(card_at(0.7f, 0.7f));
  ASSERT_EQ(read().project->edit.overlays.size(), 2u);
  for (const char* c : {"O", "k"}) key(c, c);
  change([](EditorView& v, Cx& cx) {
    v.annotate_select() = true;
    cx.notify();
  });
  click(card_at(0.1f, 0.9f));
  EXPECT_EQ(read().project->edit.overlays.back().mask.view().text, "Ok");
}

// The value rows say their values as the stored value in percent (once
// "0.12" and the like), the stroke in whole pixels rounded as a drag stores
// them, and name themselves only in their icon's tooltip: no label is drawn
// in the row, and the icon box stands on the track's line.
TEST_F(OverlayStage, TheValueRowsShowTheirValuesAndNameThemselvesInTheirIconsTip) {
  OverlaySegment mask = OverlaySegment::new_with_mode(1, 0, 5000, OverlayMode::mask);
  mask.mask.shape = overlay::OverlayShape::rounded_rect;
  mask.mask.round = 0.12f;
  mask.mask.feather = 0.125f;  // halves to even: 12%
  mask.mask.center = {0.33f, 0.49f};
  mask.mask.size = 0.26f;
  mask.mask.opacity = 0.125f;  // 12%, not 13%
  mask.mask.stroke_px = 2.5f;  // 3 px, not 2
  open_with({mask}, {1280, 1600});
  change([](EditorView& v, Cx& cx) {
    v.select_overlay(0, false);
    cx.notify();
  });
  const struct {
    const char* id;
    const char* value;
    const char* tip;
  } rows[] = {
      {"ov-stroke", "3 px", "editor-annotate-stroke"}, {"ov-size", "26%", "editor-scale"},
      {"ov-opacity", "12%", "editor-overlay-opacity"}, {"ov-feather", "12%", "editor-feather"},
      {"ov-round", "12%", "editor-corner-radius"},     {"ov-pos-x", "33%", "common-position-x"},
      {"ov-pos-y", "49%", "common-position-y"},
  };
  w->set_tooltip_delay(std::chrono::milliseconds(20));
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    const std::string id = r.id;
    scroll_into_view(id + "-plus");
    EXPECT_EQ(text(id + "-value"), r.value);
    EXPECT_EQ(w->tree().find(id + "-label"), nullptr) << "the name is not drawn in the row";
    const gui::Bounds icon = bounds(id + "-ico"), track = bounds(id);
    EXPECT_EQ(icon.size, (gui::Size{22, 22}));
    EXPECT_LT(icon.right(), track.left()) << "left of the track";
    EXPECT_NEAR(icon.center().y, track.center().y, 1) << "on its line";
    EXPECT_LT(track.right(), bounds(id + "-minus").left());
    w->dispatch_mouse_move({icon.center(), std::nullopt, {}});
    ASSERT_TRUE(app.run_until([&] { return w->tooltip_visible(); }, std::chrono::seconds(5)));
    w->draw();
    EXPECT_EQ(text("__tooltip"), manager::t(r.tip));
    w->dispatch_mouse_move({bounds("stage-canvas").center(), std::nullopt, {}});
    app.run_until([&] { return !w->tooltip_visible(); }, std::chrono::seconds(5));
  }
}

TEST_F(OverlayStage, TheInspectorsStrokeStepsAndDeleteButtonWorkOnTheSelectedOverlay) {
  OverlaySegment arrow = OverlaySegment::new_with_mode(1, 0, 5000, OverlayMode::arrow);
  arrow.mask.stroke_px = 6;
  open_with({arrow}, {1280, 1600});
  change([](EditorView& v, Cx& cx) {
    v.select_overlay(0, false);
    cx.notify();
  });
  // A window too low for the whole inspector shows these as a user finds
  // them: the inspector turned down to each.
  scroll_into_view("ov-stroke-plus");
  ASSERT_GT(bounds("ov-stroke-plus").size.width, 0);
  // Each plus moves the row a twentieth: 6 px -> 9 -> 12 -> 15, saved each time.
  for (float want : {9.0f, 12.0f, 15.0f}) {
    click(bounds("ov-stroke-plus").center());
    EXPECT_EQ(read().project->edit.overlays[0].mask.stroke_px, want);
  }
  EXPECT_EQ(read().overlay_stroke_px, 15) << "new annotations take the stroke";
  EXPECT_EQ(project::Project::open(*bundle)->edit.overlays[0].mask.stroke_px, 15);
  // The head dropdown: its menu, a pick that closes it.
  scroll_into_view("ov-arrow-dd");
  click(bounds("ov-arrow-dd").center());
  ASSERT_GT(bounds("ov-arrow-dd-menu").size.width, 0);
  click(bounds("ov-arrow-Diamond").center());
  EXPECT_EQ(read().project->edit.overlays[0].mask.arrow_head, overlay::ArrowHead::diamond);
  EXPECT_EQ(bounds("ov-arrow-dd-menu").size.width, 0);
  // Delete asks first.
  scroll_into_view("ov-delete");
  click(bounds("ov-delete").center());
  ASSERT_TRUE(read().delete_confirm);
  EXPECT_TRUE(read().delete_confirm->overlay);
  EXPECT_EQ(read().delete_confirm->index, 0u);
  // The confirmation's typed word and its button remove the overlay, saved.
  change([](EditorView& v, Cx& cx) {
    v.delete_confirm->typed = "DELETE";
    cx.notify();
  });
  ASSERT_GT(bounds("delete-confirm-ok").size.width, 0);
  click(bounds("delete-confirm-ok").center());
  EXPECT_FALSE(read().delete_confirm);
  EXPECT_TRUE(read().project->edit.overlays.empty());
  EXPECT_TRUE(project::Project::open(*bundle)->edit.overlays.empty());
}

TEST(OverlayChip, RetargetingTheSelectedOverlayTakesTheToolsLook) {
  EditorHarness h;
  h.make();
  h.change([](EditorView& v, Cx&) {
    v.project = memory_project({clip(0, 10'000)});
    v.duration_ms = 10'000;
    OverlaySegment step = OverlaySegment::new_with_mode(1, 0, 1000, OverlayMode::step);
    step.mask.content_mut().text = "3";
    v.project->edit.overlays = {step, OverlaySegment::new_with_mode(2, 0, 1000, OverlayMode::box)};
    v.overlay_color = "#00FF00";
    v.overlay_stroke_px = 90;
  });
  // Retarget off: the tool alone changes, nothing is saved.
  h.change([](EditorView& v, Cx&) { apply_tool_chip(v, OverlayMode::arrow, true); });
  EXPECT_EQ(h.read().overlay_tool, OverlayMode::arrow);
  EXPECT_TRUE(h.read().undo_stack.empty());
  h.change([](EditorView& v, Cx&) {
    v.select_overlay(1, false);
    v.overlay_color = "#00FF00";
    v.overlay_stroke_px = 90;
    apply_tool_chip(v, OverlayMode::arrow, true);
  });
  const OverlaySegment& retargeted = h.read().project->edit.overlays[1];
  EXPECT_EQ(retargeted.mode, OverlayMode::arrow);
  EXPECT_EQ(retargeted.mask.color, overlay::OverlayColor::rgb(0x00FF00));
  EXPECT_EQ(retargeted.mask.stroke_px, 64) << "the stroke is kept to 1..64";
  h.change([](EditorView& v, Cx&) { apply_tool_chip(v, OverlayMode::step, true); });
  EXPECT_EQ(h.read().project->edit.overlays[1].mask.view().text, "4") << "the next free step number";
}

// Selecting a drawn overlay makes its colour the current one; a cover's or
// a spotlight's colour is not a drawing colour and leaves it as it was.
TEST(OverlayChip, SelectingTakesTheColourOfDrawnKindsOnly) {
  EditorHarness h;
  h.make();
  const OverlayMode kinds[] = {OverlayMode::box,  OverlayMode::pen,    OverlayMode::highlighter, OverlayMode::highlight,
                               OverlayMode::mask, OverlayMode::mosaic, OverlayMode::blur};
  for (const OverlayMode mode : kinds) {
    SCOPED_TRACE(static_cast<int>(mode));
    const bool drawn = mode == OverlayMode::box || mode == OverlayMode::pen || mode == OverlayMode::highlighter;
    h.change([&](EditorView& v, Cx&) {
      v.project = memory_project({clip(0, 10'000)});
      v.duration_ms = 10'000;
      OverlaySegment s = OverlaySegment::new_with_mode(1, 0, 1000, mode);
      s.mask.color = overlay::OverlayColor::rgb(0x1E2A44);
      v.project->edit.overlays = {s};
      v.overlay_color = "#EF4444";
      v.select_overlay(0, false);
    });
    EXPECT_EQ(h.read().overlay_color, drawn ? "#1E2A44" : "#EF4444");
  }
  // The next pen after a spotlight: in the colour the user drew with.
  h.change([](EditorView& v, Cx& cx) {
    v.project->edit.overlays = {OverlaySegment::new_with_mode(1, 0, 1000, OverlayMode::highlight)};
    v.select_overlay(0, false);
    v.add_overlay_at(2000, OverlayMode::pen, std::nullopt, cx);
  });
  ASSERT_EQ(h.read().project->edit.overlays.size(), 2u);
  EXPECT_EQ(h.read().project->edit.overlays.back().mask.color, overlay::OverlayColor::rgb(0xEF4444));
}

TEST(OverlayStageText, TextAndStepLabelsFollowTheirStyle) {
  const EditorTheme theme = EditorTheme::of(true);
  OverlaySegment step = OverlaySegment::new_with_mode(1, 0, 1000, OverlayMode::step);
  step.mask.color = overlay::OverlayColor::rgb(0x112233);
  step.mask.content_mut().text = "  ";
  EXPECT_EQ(overlay_text(step, theme)->text, "1") << "a blank label shows its placeholder";
  EXPECT_EQ(overlay_text(step, theme)->color.r, 1) << "filled: white";
  step.mask.content_mut().step_style = overlay::StepStyle::outline;
  EXPECT_NEAR(overlay_text(step, theme)->color.r, 0x11 / 255.0f, 1e-3) << "outline: the layer's colour";
  step.mask.content_mut().text_color = overlay::OverlayColor::rgb(0xFF0000);
  EXPECT_EQ(overlay_text(step, theme)->color.g, 0) << "an explicit label colour wins";
  OverlaySegment text = OverlaySegment::new_with_mode(2, 0, 1000, OverlayMode::text);
  text.mask.content_mut().text_size = 8;
  EXPECT_EQ(overlay_text(text, theme)->size, 11);
  text.mask.content_mut().text_size = 100;
  EXPECT_EQ(overlay_text(text, theme)->size, 64);
  // A mask's frame is amber whatever its colour; an arrow's box reaches 8 px around its points.
  OverlaySegment mask = OverlaySegment::new_with_mode(3, 0, 1000, OverlayMode::mask);
  EXPECT_EQ(overlay_frame_color(mask, theme), gui::rgb(0xF59E0B));
  OverlaySegment arrow = OverlaySegment::new_with_mode(4, 0, 1000, OverlayMode::arrow);
  arrow.mask.content_mut().from = arrow.mask.content_mut().to = {0.5f, 0.5f};
  EXPECT_EQ(overlay_stage_box(arrow, 200, 100), (overlay::Rect{92, 42, 24, 24}));
}

}  // namespace
}  // namespace pivra::editor::testing

// ---------------------------------------------------------------- the annotation inspector

namespace pivra::editor::testing {
namespace {

TEST(AnnotationInspector, EachValueRowMapsItsTrackOntoItsFieldAndBack) {
  struct Row {
    std::string_view id;
    float at0, at_half, at1;  // the field's value at fractions 0, 0.5 and 1
    float (*field)(const OverlayLayer&);
  } rows[] = {
      {"ov-stroke", 1, 33, 64, [](const OverlayLayer& l) { return l.stroke_px; }},  // round(32.5) halves away
      {"ov-size", 0.08f, 0.54f, 1, [](const OverlayLayer& l) { return l.size; }},
      {"ov-opacity", 0, 0.5f, 1, [](const OverlayLayer& l) { return l.opacity; }},
      {"ov-feather", 0, 0.25f, 0.5f, [](const OverlayLayer& l) { return l.feather; }},
      {"ov-round", 0, 0.25f, 0.5f, [](const OverlayLayer& l) { return l.round; }},
      {"ov-pos-x", 0, 0.5f, 1, [](const OverlayLayer& l) { return l.center[0]; }},
      {"ov-pos-y", 0, 0.5f, 1, [](const OverlayLayer& l) { return l.center[1]; }},
  };
  ASSERT_EQ(std::size(rows), kOverlaySliders.size());
  for (std::size_t i = 0; i < kOverlaySliders.size(); ++i) {
    const OverlaySlider& s = kOverlaySliders[i];
    const Row& r = rows[i];
    SCOPED_TRACE(std::string(s.id));
    EXPECT_EQ(s.id, r.id);
    EXPECT_EQ(overlay_slider(s.slider), &s) << "the keyboard's slider finds its row";
    const std::pair<float, float> points[] = {{0, r.at0}, {0.5f, r.at_half}, {1, r.at1}, {-3, r.at0}, {7, r.at1}};
    for (const auto& [f, want] : points) {
      OverlayLayer l = OverlayLayer::for_mode(OverlayMode::box);
      s.set(l, f);
      EXPECT_NEAR(r.field(l), want, 1e-5) << "at " << f;
      if (f >= 0 && f <= 1 && s.slider != 13) {
        EXPECT_NEAR(s.fraction(l), f, 1e-5) << "back at " << f;
      }
    }
  }
  // A stroke beyond the row's range shows at its end.
  OverlayLayer wide = OverlayLayer::for_mode(OverlayMode::box);
  wide.stroke_px = 190;
  EXPECT_EQ(overlay_slider(13)->fraction(wide), 1);
  // Moving the position takes a pen's points along.
  OverlayLayer pen = OverlayLayer::for_mode(OverlayMode::pen);
  pen.center = {0.5f, 0.5f};
  pen.content_mut().points = {{0.4f, 0.4f}};
  overlay_slider(18)->set(pen, 0.7f);
  EXPECT_NEAR(pen.view().points[0][0], 0.6f, 1e-5);
}

TEST(AnnotationInspector, EachModeShowsItsSections) {
  struct Row {
    OverlayMode mode;
    OverlayShape shape;
    std::vector<std::string_view> want;
  } rows[] = {
      {OverlayMode::mask, OverlayShape::rounded_rect,
       {"ov-cover", "ov-shape-dd", "cc-overlay", "ov-stroke", "ov-size", "ov-opacity", "ov-feather", "ov-round",
        "ov-pos-x", "ov-pos-y"}},
      {OverlayMode::highlight, OverlayShape::circle,
       {"ov-shape-dd", "cc-overlay", "ov-stroke", "ov-size", "ov-opacity", "ov-feather", "ov-pos-x", "ov-pos-y"}},
      {OverlayMode::arrow, OverlayShape::circle,
       {"cc-overlay", "ov-stroke-dd", "ov-arrow-dd", "ov-stroke", "ov-opacity", "ov-pos-x", "ov-pos-y"}},
      {OverlayMode::outline, OverlayShape::rectangle,
       {"ov-shape-dd", "cc-overlay", "ov-stroke-dd", "ov-stroke", "ov-size", "ov-opacity", "ov-round", "ov-pos-x",
        "ov-pos-y"}},
      {OverlayMode::text, OverlayShape::rounded_rect, {"cc-overlay", "ov-text", "ov-stroke", "ov-opacity", "ov-pos-x", "ov-pos-y"}},
      {OverlayMode::mosaic, OverlayShape::rounded_rect,
       {"ov-cover", "ov-shape-dd", "ov-stroke", "ov-size", "ov-opacity", "ov-round", "ov-pos-x", "ov-pos-y"}},
      {OverlayMode::highlighter, OverlayShape::rounded_rect,
       {"ov-shape-dd", "cc-overlay", "ov-size", "ov-opacity", "ov-round", "ov-pos-x", "ov-pos-y"}},
      {OverlayMode::step, OverlayShape::circle,
       {"cc-overlay", "ov-step", "ov-stroke", "ov-size", "ov-opacity", "ov-pos-x", "ov-pos-y"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.mode));
    OverlaySegment s = OverlaySegment::new_with_mode(1, 0, 1000, r.mode);
    s.active().shape = r.shape;
    EXPECT_EQ(overlay_sections(s), r.want);
  }
  // The labels that follow the mode.
  EXPECT_EQ(overlay_slider_label(*overlay_slider(15), OverlayMode::highlight), "Dim surroundings");
  EXPECT_EQ(overlay_slider_label(*overlay_slider(15), OverlayMode::highlighter), "Ink");
  EXPECT_EQ(overlay_slider_label(*overlay_slider(13), OverlayMode::mosaic), "Block size");
  EXPECT_EQ(overlay_slider_label(*overlay_slider(13), OverlayMode::step), "Text size");
}

TEST(AnnotationInspector, NavigationStepNumbersTypedTextAndDropdowns) {
  EXPECT_EQ(previous_overlay(0), 0u);
  EXPECT_EQ(previous_overlay(2), 1u);
  EXPECT_EQ(next_overlay(1, 3), 2u);
  EXPECT_EQ(next_overlay(2, 3), 2u);
  EXPECT_EQ(next_overlay(0, 0), 0u);

  EditorHarness h;
  h.make();
  h.change([](EditorView& v, Cx&) {
    v.project = memory_project({clip(0, 10'000)});
    v.duration_ms = 10'000;
    auto& list = v.project->edit.overlays;
    for (std::uint64_t i = 0; i < 3; ++i) {
      list.push_back(OverlaySegment::new_with_mode(i + 1, i * 100, 1000, OverlayMode::step));
      list.edit(list.size() - 1).mask.content_mut().text = std::to_string(i + 1);
    }
    list.push_back(OverlaySegment::new_with_mode(4, 400, 1000, OverlayMode::text));
  });
  // After the second step goes, a new step still counts on from the largest.
  h.change([](EditorView& v, Cx&) { v.project->edit.overlays.erase(v.project->edit.overlays.begin() + 1); });
  EXPECT_EQ(overlay::next_step_label_skip(h.read().project->edit.overlays, SIZE_MAX), "4");
  // The number stays within 1..99.
  h.change([](EditorView& v, Cx&) {
    v.step_label_number(0, -1);
    v.step_label_number(0, -1);
  });
  EXPECT_EQ(h.read().project->edit.overlays[0].mask.view().text, "1");

  // Text typed for the text overlay lands there even after another overlay was selected.
  h.change([](EditorView& v, Cx&) {
    v.select_overlay(2, false);
    open_overlay_text(v, 2);
    *v.overlay_text_input = "  Hello  ";
    v.select_overlay(0, false);
    v.edit_overlay_text_key("enter", false);
  });
  EXPECT_EQ(h.read().project->edit.overlays[2].mask.view().text, "Hello");
  EXPECT_EQ(h.read().project->edit.overlays[0].mask.view().text, "1");
  EXPECT_FALSE(h.read().overlay_text_for);

  // One dropdown open at a time; its own trigger closes it.
  h.change([](EditorView& v, Cx&) { toggle_overlay_dropdown(v, OverlayDropdown::shape); });
  EXPECT_EQ(h.read().inspector_state->open_dropdown, std::optional<std::uint8_t>(0));
  h.change([](EditorView& v, Cx&) { toggle_overlay_dropdown(v, OverlayDropdown::arrow_head); });
  EXPECT_EQ(h.read().inspector_state->open_dropdown, std::optional<std::uint8_t>(2));
  h.change([](EditorView& v, Cx&) { toggle_overlay_dropdown(v, OverlayDropdown::arrow_head); });
  EXPECT_FALSE(h.read().inspector_state->open_dropdown);
}

}  // namespace
}  // namespace pivra::editor::testing

namespace pivra::editor::testing {
namespace {
TEST_F(OverlayStage, ATallAnnotationInspectorScrollsUnderTheWheel) {
  open_with({OverlaySegment::new_with_mode(1, 0, 5000, OverlayMode::arrow)});
  change([](EditorView& v, Cx& cx) {
    v.select_overlay(0, false);
    cx.notify();
  });
  const gui::Bounds body = bounds("inspector-body");
  const float bottom = bounds("ov-delete").top();
  ASSERT_GT(bottom, body.top() + body.size.height) << "the delete button starts out of view";
  w->dispatch_scroll({body.center(), {0, -120}, {}});
  w->draw();
  EXPECT_EQ(read().inspector_scroll().offset().y, 120);
  EXPECT_NEAR(bounds("ov-delete").top(), bottom - 120, 0.5);
}
}  // namespace
}  // namespace pivra::editor::testing
