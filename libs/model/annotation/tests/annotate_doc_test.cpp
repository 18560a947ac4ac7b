#include "model/annotation/annotate_doc.h"

#include <gtest/gtest.h>

#include "model/annotation/edit_geometry.h"
#include "model/annotation/text_layer.h"

namespace {

using namespace pivra::shot_annotate;
using pivra::overlay::OverlayLayer;
using pivra::overlay::OverlayMode;

ShotLayer step(std::string label, bool manual = false) {
  ShotLayer s{OverlayMode::step, OverlayLayer::for_mode(OverlayMode::step), std::nullopt};
  s.layer.content_mut().text = std::move(label);
  s.layer.content->step_custom = manual;
  return s;
}

ShotLayer at(OverlayMode mode, float x, float y) {
  ShotLayer s{mode, OverlayLayer::for_mode(mode), std::nullopt};
  s.layer.center = {x, y};
  return s;
}

std::vector<std::string> labels(const AnnotateDoc& doc) {
  std::vector<std::string> out;
  for (const auto& l : doc.layers()) out.push_back(l.layer.view().text);
  return out;
}

TEST(AnnotateDocTest, HistoryKeepsFortySnapshotsThatNeverChange) {
  AnnotateDoc doc;
  std::vector<Snapshot> taken;
  for (int i = 0; i < 41; ++i) {
    taken.push_back(doc.snapshot());
    doc.checkpoint();
    doc.layers_mut().push_back(step(std::to_string(i)));
  }
  ASSERT_EQ(doc.undo_stack().size(), 40u);
  EXPECT_EQ(doc.undo_stack().front(), taken[1]);  // the oldest is gone
  const Snapshot current = doc.snapshot();
  for (int i = 0; i < 40; ++i) doc.undo();
  EXPECT_EQ(doc.snapshot(), taken[1]);
  EXPECT_EQ(doc.layers().size(), 1u);
  doc.undo();  // nothing left
  EXPECT_EQ(doc.snapshot(), taken[1]);
  for (int i = 0; i < 40; ++i) doc.redo();
  EXPECT_EQ(doc.snapshot(), current);
  EXPECT_EQ(doc.undo_stack(), std::vector<Snapshot>(taken.begin() + 1, taken.end()));
  doc.redo();  // nothing left
  EXPECT_EQ(doc.snapshot(), current);

  // A change after a checkpoint copies: the snapshot keeps its layers and labels.
  const Snapshot before = doc.snapshot();
  doc.checkpoint();
  doc.layers_mut()[0].layer.content_mut().text = "changed";
  doc.layers_mut()[0].layer.content->points.push_back({0.1f, 0.1f});
  EXPECT_EQ((*before)[0].layer.view().text, "0");
  EXPECT_TRUE((*before)[0].layer.view().points.empty());

  // An undo, then a change through a checkpointing operation, ends the redo branch.
  doc.undo();
  ASSERT_EQ(doc.redo_stack().size(), 1u);
  doc.remove_layer(0);
  EXPECT_TRUE(doc.redo_stack().empty());
}

TEST(AnnotateDocTest, StepsRenumberAroundManualLabels) {
  AnnotateDoc doc;
  doc.replace_layers({step("1"), step("2"), step("X", true), step("3")});
  doc.remove_layer(0);
  EXPECT_EQ(labels(doc), (std::vector<std::string>{"1", "X", "2"}));
  EXPECT_EQ(doc.undo_stack().size(), 1u);
  doc.remove_layer(7);  // invalid: no change, no checkpoint
  EXPECT_EQ(doc.undo_stack().size(), 1u);

  doc.replace_layers({step("a"), at(OverlayMode::box, 0.5f, 0.5f), step("b"), step("c")});
  doc.step_start = 5;
  doc.step_format = pivra::overlay::StepNumberFormat::upper_roman;
  doc.renumber_steps();
  EXPECT_EQ(labels(doc), (std::vector<std::string>{"V", "", "VI", "VII"}));

  doc.remove_layers({3, 1, 1, 99});
  EXPECT_EQ(labels(doc), (std::vector<std::string>{"V", "VI"}));
  EXPECT_EQ(doc.undo_stack().size(), 2u);
  doc.remove_layers({5, 6});
  EXPECT_EQ(doc.undo_stack().size(), 2u);

  doc.step_start = 0xFFFFFFFEu;
  doc.step_format = pivra::overlay::StepNumberFormat::decimal;
  doc.replace_layers({step(""), step(""), step("")});
  doc.renumber_steps();
  EXPECT_EQ(labels(doc), (std::vector<std::string>{"4294967294", "4294967295", "4294967295"}));
}

TEST(AnnotateDocTest, NextStepLabelFollowsTheLastStep) {
  struct Case {
    std::vector<ShotLayer> layers;
    std::uint32_t start;
    StepLabel expected;
  };
  const Case cases[] = {
      {{}, 3, {"3", false}},
      {{at(OverlayMode::box, 0.5f, 0.5f)}, 1, {"1", false}},
      {{step("1"), step("2")}, 1, {"3", false}},
      {{step("7", true)}, 1, {"8", true}},
      {{step("2.1", true)}, 1, {"2.2", true}},
      {{step("1"), step("C")}, 1, {"D", true}},
  };
  for (const auto& c : cases) {
    AnnotateDoc doc;
    doc.step_start = c.start;
    doc.replace_layers(c.layers);
    EXPECT_EQ(doc.next_step_label(), c.expected) << c.expected.text;
    OverlayLayer fresh = OverlayLayer::for_mode(OverlayMode::step);
    doc.write_next_step_label(fresh);
    EXPECT_EQ(fresh.view().text, c.expected.text);
    EXPECT_EQ(fresh.view().step_custom, c.expected.manual);
  }
}

TEST(AnnotateDocTest, LabelsSetAndBumpedByHandBecomeManual) {
  AnnotateDoc doc;
  doc.replace_layers({step("1"), step("4"), at(OverlayMode::box, 0.5f, 0.5f)});
  EXPECT_FALSE(doc.set_step_label(0, "   "));
  EXPECT_TRUE(doc.set_step_label(0, " 12 34 "));
  EXPECT_EQ(doc.layers()[0].layer.view().text, "1234");
  EXPECT_TRUE(doc.layers()[0].layer.view().step_custom);
  EXPECT_FALSE(doc.set_step_label(0, "1234"));
  EXPECT_FALSE(doc.set_step_label(2, "5"));  // not a step
  EXPECT_FALSE(doc.set_step_label(9, "5"));

  EXPECT_FALSE(doc.bump_step_label(1, 0));
  EXPECT_TRUE(doc.bump_step_label(1, +3));
  EXPECT_EQ(doc.layers()[1].layer.view().text, "5");
  EXPECT_TRUE(doc.layers()[1].layer.view().step_custom);
  doc.replace_layers({step("1")});
  EXPECT_FALSE(doc.bump_step_label(0, -1));
  EXPECT_FALSE(doc.layers()[0].layer.view().step_custom);
}

TEST(AnnotateDocTest, StepLinksNeedRoomBetweenTheBadges) {
  AnnotateDoc doc;
  ShotLayer source = step("1");
  source.layer.center = {0.2f, 0.5f};
  source.layer.size = 0.1f;  // 100 px on a 1000 x 1000 canvas: radius 50
  source.layer.content_mut().text_bold = false;
  doc.replace_layers({source, at(OverlayMode::box, 0.9f, 0.9f)});
  StepLinkRequest req;
  req.canvas_w = req.canvas_h = 1000;
  req.color = "#00FF00";
  req.width_given = true;
  req.stroke_width = 500;
  req.arrow_head = 9;

  // Rims 50 + 50 px and two 12-px gaps: 120 px between the centres is too close.
  req.pointer = {0.32f, 0.5f};
  EXPECT_FALSE(doc.preview_step_link(0, req));
  EXPECT_FALSE(doc.push_step_link(0, req));
  EXPECT_TRUE(doc.undo_stack().empty());
  EXPECT_FALSE(doc.preview_step_link(1, req));  // not a step

  req.pointer = {0.8f, 0.5f};
  auto index = doc.push_step_link(0, req);
  ASSERT_EQ(index, 3u);
  ASSERT_EQ(doc.undo_stack().size(), 1u);
  const ShotLayer& arrow = doc.layers()[2];
  const ShotLayer& linked = doc.layers()[3];
  EXPECT_EQ(arrow.mode, OverlayMode::arrow);
  EXPECT_EQ(arrow.layer.arrow_head, pivra::overlay::ArrowHead::open);
  EXPECT_EQ(arrow.layer.stroke_px, 192);
  EXPECT_EQ(arrow.layer.color.value, 0x00FF00u);
  EXPECT_NEAR(arrow.layer.view().from[0], 0.262f, 1e-5);
  EXPECT_NEAR(arrow.layer.view().to[0], 0.738f, 1e-5);
  EXPECT_NEAR(arrow.layer.center[0], 0.5f, 1e-5);
  EXPECT_EQ(linked.mode, OverlayMode::step);
  EXPECT_EQ(linked.layer.center, (pivra::overlay::Point{0.8f, 0.5f}));
  EXPECT_EQ(linked.layer.size, 0.1f);
  EXPECT_EQ(linked.layer.view().text, "2");
  EXPECT_FALSE(linked.layer.view().text_bold);
  EXPECT_FALSE(linked.group);
}

TEST(AnnotateDocTest, PenStrokes) {
  AnnotateDoc doc;
  EXPECT_FALSE(doc.push_pen_stroke({}, std::nullopt, false, 0));
  EXPECT_TRUE(doc.undo_stack().empty());
  struct Case {
    std::vector<Point> points;
    bool width_given;
    float width;
    float stroke;
    std::size_t count;
  };
  for (const auto& c : {Case{{{0.3f, 0.4f}}, true, 500, 192, 2}, Case{{{0, 0}, {5, 1}}, false, 50, 6, 2},
                        Case{{{0.1f, 0.1f}, {0.2f, 0.3f}, {0.3f, 0.2f}}, true, 0, 1, 3}}) {
    auto i = doc.push_pen_stroke(c.points, std::nullopt, c.width_given, c.width);
    ASSERT_EQ(i, doc.layers().size() - 1);
    const ShotLayer& pen = doc.layers()[*i];
    EXPECT_EQ(pen.mode, OverlayMode::pen);
    EXPECT_EQ(pen.layer.stroke_px, c.stroke);
    EXPECT_EQ(pen.layer.color.value, 0xEF4444u);
    ASSERT_EQ(pen.layer.view().points.size(), c.count);
    EXPECT_EQ(pen.layer.view().from, pen.layer.view().points.front());
    EXPECT_EQ(pen.layer.view().to, pen.layer.view().points.back());
    for (auto p : pen.layer.view().points) EXPECT_LE(p[0], 2.5f);
  }
  EXPECT_EQ(doc.layers()[0].layer.view().points[1], (Point{0.3f, 0.4f}));
  EXPECT_EQ(doc.layers()[1].layer.center, (Point{1.25f, 0.5f}));
  auto bad = doc.push_pen_stroke({{0.5f, 0.5f}}, "not a colour", false, 0);
  EXPECT_EQ(doc.layers()[*bad].layer.color.value, 0u);
}

TEST(AnnotateDocTest, TranslateMovesEveryPositionWithinLimits) {
  AnnotateDoc doc;
  ShotLayer arrow = at(OverlayMode::arrow, 0.5f, 0.5f);
  arrow.layer.content_mut().text_tail = Point{0.4f, 0.4f};
  arrow.layer.content->points = {{0.6f, 0.6f}};
  doc.replace_layers({arrow, at(OverlayMode::box, 2.4f, 0)});
  doc.patch_translate(0, 0.1f, -0.2f);
  doc.patch_translate(1, 0.5f, 0);
  doc.patch_translate(2, 0.5f, 0);
  const auto& c = doc.layers()[0].layer.view();
  EXPECT_NEAR(doc.layers()[0].layer.center[1], 0.3f, 1e-6);
  EXPECT_NEAR(c.from[0], 0.32f, 1e-6);
  EXPECT_NEAR((*c.text_tail)[1], 0.2f, 1e-6);
  EXPECT_NEAR(c.points[0][0], 0.7f, 1e-6);
  EXPECT_EQ(doc.layers()[1].layer.center[0], 2.5f);
  EXPECT_FALSE(doc.layers()[1].layer.content);
}

TEST(AnnotateDocTest, CropMapsIntoTheRectangleAndDropsWhatIsLeftOutside) {
  AnnotateDoc doc;
  ShotLayer arrow = at(OverlayMode::arrow, 0.2f, 0.2f);
  arrow.layer.content_mut().from = {0.1f, 0.1f};
  arrow.layer.content->to = {0.3f, 0.3f};
  ShotLayer pen = at(OverlayMode::pen, 0.05f, 0.05f);
  pen.layer.content_mut().points = {{0.05f, 0.05f}, {0.5f, 0.5f}};
  ShotLayer highlighter = at(OverlayMode::highlighter, 0.05f, 0.05f);
  highlighter.layer.content_mut().points = {{0.05f, 0.05f}, {0.5f, 0.5f}};
  doc.replace_layers({at(OverlayMode::box, 0.5f, 0.5f), at(OverlayMode::box, 0.1f, 0.1f), arrow, pen,
                      highlighter, step("1"), step("2")});
  doc.layers_mut()[5].layer.center = {0.05f, 0.05f};

  doc.crop(0.25f, 0.25f, 0.01f, 0.5f, {1000, 1000, 10, 500});
  EXPECT_TRUE(doc.undo_stack().empty());

  doc.crop(0.25f, 0.25f, 0.5f, 0.5f, {1000, 1000, 500, 500});
  ASSERT_EQ(doc.layers().size(), 4u);
  EXPECT_EQ(doc.undo_stack().size(), 1u);
  EXPECT_EQ(doc.layers()[0].layer.center, (Point{0.5f, 0.5f}));
  EXPECT_EQ(doc.layers()[1].mode, OverlayMode::arrow);
  EXPECT_NEAR(doc.layers()[1].layer.view().to[0], 0.1f, 1e-6);
  EXPECT_EQ(doc.layers()[2].mode, OverlayMode::pen);  // a point lies inside
  EXPECT_EQ(doc.layers()[3].mode, OverlayMode::step);  // the highlighter went on its centre
  EXPECT_EQ(doc.layers()[3].layer.view().text, "1");  // renumbered
}

// What a crop or a band cut keeps stays the size it was on the picture: its
// box, stroke and text, whether the new canvas has the old one's pixels (a
// small shot), is scaled up to the canvas's size limit, or has a smaller
// text scale (a band cut that leaves the shot shorter than it is wide).
struct CropCase {
  const char* name;
  CropCanvas canvas;
  float w, h;  // the kept part, of the old canvas
  float band_top = 0, band_bottom = 0;  // a band cut out of the whole width
};

class CropKeepsSizes : public ::testing::TestWithParam<CropCase> {};

TEST_P(CropKeepsSizes, OnThePicture) {
  const CropCase& c = GetParam();
  ShotLayer box = at(OverlayMode::box, 0.5f, 0.5f);
  box.layer.shape = pivra::overlay::OverlayShape::rounded_rect;
  box.layer.size = 0.1f;
  box.layer.stroke_px = 6;
  ShotLayer circle = at(OverlayMode::box, 0.5f, 0.5f);
  circle.layer.shape = pivra::overlay::OverlayShape::circle;
  circle.layer.size = 0.1f;
  ShotLayer sized_text = at(OverlayMode::text, 0.5f, 0.5f);
  sized_text.layer.content_mut().text = "Look";
  sized_text.layer.content->text_size = 24.0f;
  sized_text.layer.content->text_bg_radius_px = 6.0f;
  ShotLayer stroke_text = at(OverlayMode::text, 0.5f, 0.5f);
  stroke_text.layer.content_mut().text = "Here";
  stroke_text.layer.stroke_px = 18;
  ShotLayer blur = at(OverlayMode::blur, 0.5f, 0.5f);
  blur.layer.content_mut().blur_radius = 10.0f;
  blur.layer.content->mosaic_cell = 12.0f;
  const std::vector<ShotLayer> before{box, circle, sized_text, stroke_text, blur};

  AnnotateDoc doc;
  doc.replace_layers(before);
  if (c.band_bottom > c.band_top) {
    doc.slice_vertical_band(c.band_top, c.band_bottom, c.canvas);
  } else {
    const float x = (1 - c.w) / 2, y = (1 - c.h) / 2;
    doc.crop(x, y, c.w, c.h, c.canvas);
  }
  ASSERT_EQ(doc.layers().size(), before.size());

  const CropCanvas& k = c.canvas;
  const float px = k.to_w / (c.w * k.from_w);  // new canvas pixels per old one
  const float text = px * canvas_text_scale(k.from_w, k.from_h) / canvas_text_scale(k.to_w, k.to_h);
  for (std::size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(i);
    const OverlayLayer& was = before[i].layer;
    const OverlayLayer& now = doc.layers()[i].layer;
    const auto old_box = layer_box_px(was, k.from_w, k.from_h), new_box = layer_box_px(now, k.to_w, k.to_h);
    EXPECT_NEAR(new_box.w, old_box.w * px, 0.01f * new_box.w);
    EXPECT_NEAR(new_box.h, old_box.h * px, 0.01f * new_box.h);
    EXPECT_NEAR(new_box.x + new_box.w / 2, k.to_w / 2, 0.5f);  // the middle stays the middle
    EXPECT_NEAR(now.stroke_px, was.stroke_px * px, 0.001f);
    if (before[i].mode == OverlayMode::text) {
      EXPECT_NEAR(text_font_px(now, k.to_w, k.to_h), text_font_px(was, k.from_w, k.from_h) * px, 0.05f);
    }
  }
  const auto& sized = doc.layers()[2].layer.view();
  EXPECT_NEAR(*sized.text_bg_radius_px, 6 * text, 1e-3);
  const auto& blurred = doc.layers()[4].layer.view();
  EXPECT_NEAR(*blurred.blur_radius, 10 * text, 1e-3);
  EXPECT_NEAR(blurred.mosaic_cell, 12 * text, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Cases, CropKeepsSizes,
                         ::testing::Values(CropCase{"SamePixels", {1000, 800, 500, 400}, 0.5f, 0.5f},
                                           CropCase{"ScaledUpToTheLimit", {1600, 900, 1600, 900}, 0.5f, 0.5f},
                                           CropCase{"SmallerTextScale", {3200, 2400, 1600, 1200}, 0.5f, 0.5f},
                                           CropCase{"NarrowStrip", {1200, 1200, 300, 1200}, 0.25f, 1.0f},
                                           CropCase{"BandLeavingAWideShot", {1600, 1200, 1600, 720}, 1, 0.6f, 0.55f, 0.95f},
                                           CropCase{"BandOffATallCapture", {800, 16384, 1600 / 1.5f, 16384}, 1, 0.75f,
                                                    0.6f, 0.85f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AnnotateDocTest, BandCutClosesTheGap) {
  AnnotateDoc doc;
  ShotLayer blur = at(OverlayMode::blur, 0.5f, 0.5f);
  blur.layer.content_mut().points = {{0.5f, 0.45f}, {0.5f, 0.7f}};
  ShotLayer arrow = at(OverlayMode::arrow, 0.5f, 0.5f);
  arrow.layer.content_mut().from = {0.5f, 0.45f};
  arrow.layer.content->to = {0.5f, 0.55f};
  doc.replace_layers({at(OverlayMode::box, 0.5f, 0.5f), at(OverlayMode::box, 0.5f, 0.8f),
                      at(OverlayMode::box, 0.5f, 0.2f), blur, arrow});
  doc.slice_vertical_band(0.6f, 0.4f, {1000, 1000, 1000, 800});
  ASSERT_EQ(doc.layers().size(), 3u);
  EXPECT_NEAR(doc.layers()[0].layer.center[1], 0.75f, 1e-5);
  EXPECT_NEAR(doc.layers()[1].layer.center[1], 0.25f, 1e-5);
  EXPECT_EQ(doc.layers()[2].mode, OverlayMode::blur);
  EXPECT_NEAR(doc.layers()[2].layer.view().points[1][1], 0.625f, 1e-5);

  const auto history = doc.undo_stack().size();
  doc.slice_vertical_band(0.001f, 0.999f, {1000, 1000, 1000, 2});
  doc.slice_vertical_band(0.3f, 0.3f, {1000, 1000, 1000, 1000});
  EXPECT_EQ(doc.undo_stack().size(), history);
}

}  // namespace
