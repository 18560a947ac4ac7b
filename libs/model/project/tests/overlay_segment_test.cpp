// Overlay segments on the timeline, their geometry and step-badge labels.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/project/overlay_geometry.h"
#include "model/project/overlay_segment.h"
#include "model/project/step_label.h"

namespace pivra::overlay {
namespace {

MATCHER_P2(PointNear, expected, tolerance, "") {
  return std::abs(arg[0] - expected[0]) <= tolerance && std::abs(arg[1] - expected[1]) <= tolerance;
}

OverlaySegment segment(std::uint64_t id, std::uint64_t start, std::uint64_t end, std::int32_t z = 0) {
  OverlaySegment s = OverlaySegment::new_with_mode(id, start, end, OverlayMode::box);
  s.z = z;
  return s;
}

TEST(OverlaySegment, ReadsWithDefaultLayers) {
  for (const char* text : {R"({"id": 1, "start_ms": 0, "end_ms": 500})", "[1, 0, 500]"}) {
    auto s = json::from_str<OverlaySegment>(text);
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_EQ(s->mode, OverlayMode::mask);
    EXPECT_EQ(s->z, 0);
    EXPECT_FALSE(s->group);
    EXPECT_EQ(s->mask, OverlayLayer::for_mode(OverlayMode::mask));
    EXPECT_EQ(s->highlight, OverlayLayer::for_mode(OverlayMode::highlight));
    EXPECT_FALSE(s->highlight.enabled);
  }
}

TEST(OverlaySegment, ReadErrors) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"[1, 0]", "invalid length 2, expected struct OverlaySegment with 8 elements at line 1 column 6"},
      {R"({"start_ms": 0, "end_ms": 1})", "missing field `id` at line 1 column 28"},
      {R"({"id": 1, "end_ms": 1})", "missing field `start_ms` at line 1 column 22"},
      {R"({"id": 1, "start_ms": 0, "end_ms": 1, "mode": null})",
       "expected value at line 1 column 47"},
      {R"({"id": 1, "start_ms": 0, "end_ms": 1, "z": 2147483648})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 53"},
  };
  for (const auto& c : cases) {
    auto r = json::from_str<OverlaySegment>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message(), c.error) << c.text;
  }
  auto s = json::from_str<OverlaySegment>(
      R"({"id": 1, "start_ms": 0, "end_ms": 1, "mode": {"arrow": null}, "group": null, "z": -5, "note": "x"})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->mode, OverlayMode::arrow);
  EXPECT_EQ(s->z, -5);
}

TEST(OverlaySegment, WritesGroupOnlyWhenSet) {
  OverlaySegment s = segment(3, 0, 10);
  auto text = json::to_string_compact(s).value();
  EXPECT_EQ(text.find("group"), std::string::npos);
  EXPECT_EQ(text.rfind(R"("z":0})"), text.size() - 6);
  s.group = 9;
  text = json::to_string_compact(s).value();
  EXPECT_EQ(text.substr(text.size() - 16), R"("z":0,"group":9})");
  EXPECT_EQ(json::from_str<OverlaySegment>(text).value(), s);
}

TEST(OverlaySegment, NewHighlightSegment) {
  auto s = OverlaySegment::new_with_mode(7, 0, 5000, OverlayMode::highlight);
  EXPECT_FALSE(s.mask.enabled);
  OverlayLayer mask = OverlayLayer::for_mode(OverlayMode::mask);
  mask.enabled = false;
  EXPECT_EQ(s.mask, mask);
  EXPECT_TRUE(s.highlight.enabled);
  EXPECT_EQ(s.highlight.color.value, 0x243044u);
  EXPECT_FLOAT_EQ(s.highlight.opacity, 0.36f);
  EXPECT_FLOAT_EQ(s.highlight.size, 0.42f);
}

TEST(OverlaySegment, SetModeCarriesCentreAndColour) {
  struct Case {
    OverlayMode from;
    std::uint32_t color;
    OverlayMode to;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {OverlayMode::box, 0x3B82F6, OverlayMode::circle, 0x3B82F6},
      {OverlayMode::box, 0x000000, OverlayMode::circle, 0xEF4444},
      {OverlayMode::box, 0x3B82F6, OverlayMode::blur, 0xC5D0DC},
      {OverlayMode::box, 0x3B82F6, OverlayMode::highlighter, 0xF5E642},
      {OverlayMode::mask, 0x3B82F6, OverlayMode::highlight, 0x243044},
      {OverlayMode::box, OverlayColor::kTransparent, OverlayMode::arrow, OverlayColor::kTransparent},
  };
  for (const auto& c : cases) {
    auto s = OverlaySegment::new_with_mode(1, 0, 100, c.from);
    s.active().color = {c.color};
    s.active().center = {0.2f, 0.3f};
    s.set_mode(c.to);
    EXPECT_EQ(s.mode, c.to);
    EXPECT_EQ(s.active().color.value, c.expected) << static_cast<int>(c.to);
    EXPECT_EQ(s.active().center, (Point{0.2f, 0.3f}));
    EXPECT_NE(s.mask.enabled, s.highlight.enabled) << "exactly one layer is enabled";
  }
  auto same = OverlaySegment::new_with_mode(1, 0, 100, OverlayMode::box);
  same.mask.size = 5;
  same.set_mode(OverlayMode::box);
  EXPECT_EQ(same.mask.size, 1.0f) << "the same mode only re-clamps";
}

TEST(OverlaySegment, ChipMeta) {
  auto step = OverlaySegment::new_with_mode(1, 0, 1, OverlayMode::step);
  step.mask.content_mut().text = " 12 ";
  EXPECT_EQ(step.chip_meta(), "12");
  step.mask.content_mut().text = "";
  EXPECT_EQ(step.chip_meta(), "1");
  auto mag = OverlaySegment::new_with_mode(1, 0, 1, OverlayMode::magnifier);
  mag.mask.content_mut().magnify = 9;
  EXPECT_EQ(mag.chip_meta(), "8.0\u00D7");
  mag.mask.content.reset();
  EXPECT_EQ(mag.chip_meta(), "2.0\u00D7");
  auto pen = OverlaySegment::new_with_mode(1, 0, 1, OverlayMode::pen);
  pen.mask.stroke_px = 6.4f;
  EXPECT_EQ(pen.chip_meta(), "6 px");
  pen.mask.stroke_px = 8.5f;
  EXPECT_EQ(pen.chip_meta(), "9 px");
}

TEST(OverlaysAt, VisibilityAndStacking) {
  std::vector<OverlaySegment> list = {segment(1, 1000, 1000), segment(2, 2000, 1500),
                                      segment(3, 0, 5000, 2), segment(4, 0, 5000, 1),
                                      segment(5, 0, 5000, 1)};
  auto ids = [&](std::uint64_t t) {
    std::vector<std::uint64_t> out;
    for (auto [i, s] : overlays_at(list, t)) {
      EXPECT_EQ(&list[i], s);
      out.push_back(s->id);
    }
    return out;
  };
  EXPECT_EQ(ids(1000), (std::vector<std::uint64_t>{1, 4, 5, 3}));
  EXPECT_EQ(ids(999), (std::vector<std::uint64_t>{4, 5, 3}));
  EXPECT_EQ(ids(1001), (std::vector<std::uint64_t>{4, 5, 3}));
  EXPECT_EQ(ids(2000), (std::vector<std::uint64_t>{2, 4, 5, 3}));
  EXPECT_EQ(ids(2001), (std::vector<std::uint64_t>{4, 5, 3}));
  EXPECT_TRUE(overlays_at({segment(1, UINT64_MAX, 0)}, UINT64_MAX).empty());
}

// The index, and the lookup of an edit's own list, give the scan's answer at
// every moment: at each boundary, just before and after it, and far past the
// last segment.
TEST(OverlayIndex, SameAnswerAsTheScanAtEveryBoundary) {
  struct Case {
    const char* name;
    std::vector<OverlaySegment> list;
  };
  // More than one run of the lookup: short segments every 10 ms, one long
  // from an early run past the last, and one out of order at the end.
  std::vector<OverlaySegment> runs;
  for (std::uint64_t i = 0; i < 300; ++i) runs.push_back(segment(i + 1, i * 10, i * 10 + 5, int(i % 3)));
  runs.push_back(segment(301, 15, 5000));
  runs.push_back(segment(302, 1234, 1234));
  std::sort(runs.begin(), runs.begin() + 301, [](const auto& a, const auto& b) { return a.start_ms < b.start_ms; });
  const std::vector<Case> cases = {
      {"runs of the lookup", runs},
      {"none", {}},
      {"one", {segment(1, 100, 200)}},
      {"zero length and backwards", {segment(1, 1000, 1000), segment(2, 2000, 1500), segment(3, 0, 5000)}},
      {"stacked by z, ties in list order",
       {segment(1, 0, 5000, 2), segment(2, 0, 5000, 1), segment(3, 300, 4000, 1), segment(4, 300, 900, -1)}},
      {"touching and nested", {segment(1, 0, 100), segment(2, 100, 200), segment(3, 50, 150, 3), segment(4, 60, 70)}},
      {"out of order in the list", {segment(1, 900, 1200), segment(2, 100, 300), segment(3, 250, 1000)}},
      {"at the end of time", {segment(1, UINT64_MAX - 1, UINT64_MAX), segment(2, UINT64_MAX, 0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OverlayIndex index(c.list);
    std::vector<std::uint64_t> times = {0, 1, UINT64_MAX - 2, UINT64_MAX - 1, UINT64_MAX};
    for (const auto& s : c.list) {
      for (const std::uint64_t b : {s.start_ms, s.end_ms}) {
        times.push_back(b);
        if (b > 0) times.push_back(b - 1);
        if (b < UINT64_MAX) times.push_back(b + 1);
      }
    }
    const OverlayList shared(c.list);
    for (const std::uint64_t t : times) {
      std::vector<std::size_t> scanned;
      for (auto [i, s] : overlays_at(c.list, t)) scanned.push_back(i);
      const auto indexed = index.at(t);
      EXPECT_EQ(std::vector<std::size_t>(indexed.begin(), indexed.end()), scanned) << "t = " << t;
      std::vector<std::size_t> looked_up;
      for (auto [i, s] : overlays_at(shared, t)) {
        EXPECT_EQ(s, &shared[i]);
        looked_up.push_back(i);
      }
      EXPECT_EQ(looked_up, scanned) << "t = " << t;
    }
  }
}

// The lookup of an edit's list (one long enough to have one) follows its
// changes, and a copy keeps answering for its own.
TEST(OverlaysAt, TheEditsListAnswersForItsLatestChange) {
  std::vector<OverlaySegment> segments{segment(1, 0, 100), segment(2, 200, 300)};
  for (std::uint64_t i = 3; i <= OverlaysByStart::kScanBelow; ++i) segments.push_back(segment(i, 1000 * i, 1000 * i + 10));
  OverlayList list(std::move(segments));
  const auto ids = [](const OverlayList& l, std::uint64_t t) {
    std::vector<std::uint64_t> out;
    for (auto [i, s] : overlays_at(l, t)) out.push_back(s->id);
    return out;
  };
  EXPECT_EQ(ids(list, 50), (std::vector<std::uint64_t>{1}));
  const OverlayList before = list;
  list.edit(1).start_ms = 40;
  EXPECT_EQ(ids(list, 50), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(ids(before, 50), (std::vector<std::uint64_t>{1})) << "the copy keeps its own";
  EXPECT_EQ(ids(list, 50), (std::vector<std::uint64_t>{1, 2}));
  list.clear();
  EXPECT_TRUE(ids(list, 50).empty());
}

TEST(OverlayGroups, IndicesOfAGroup) {
  std::vector<OverlaySegment> list = {segment(1, 0, 1), segment(2, 0, 1), segment(3, 0, 1)};
  list[0].group = 4;
  list[2].group = 4;
  EXPECT_EQ(overlay_group_indices(list, 2), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(overlay_group_indices(list, 1), (std::vector<std::size_t>{1}));
  EXPECT_TRUE(overlay_group_indices(list, 3).empty());
  std::vector<OverlaySegment> unsorted = {segment(9, 3000, 4000), segment(4, 3000, 3500),
                                          segment(10, 2000, 2500)};
  sort_overlays(unsorted);
  EXPECT_EQ(unsorted[0].id, 10u);
  EXPECT_EQ(unsorted[1].id, 4u);
  EXPECT_EQ(unsorted[2].id, 9u);
}

OverlayLayer arrow(Point from, Point to, PathKind kind = PathKind::straight) {
  OverlayLayer l = OverlayLayer::for_mode(OverlayMode::arrow);
  l.content_mut().from = from;
  l.content->to = to;
  l.path_kind = kind;
  return l;
}

TEST(OverlayGeometry, PathSamples) {
  OverlayLayer curve = arrow({0.1f, 0.1f}, {0.9f, 0.9f}, PathKind::curved);
  curve.content->points = {{0.3f, 0.1f}, {0.6f, 0.8f}};
  auto samples = curve.path_samples(48);
  EXPECT_EQ(samples.size(), 49u);
  EXPECT_EQ(samples.front(), (Point{0.1f, 0.1f}));
  EXPECT_THAT(samples[16], PointNear(Point{0.3f, 0.1f}, 1e-6f)) << "passes through every knot";
  EXPECT_THAT(samples.back(), PointNear(Point{0.9f, 0.9f}, 1e-6f));
  curve.content->points = {{0.5f, 0.2f}};
  EXPECT_EQ(curve.path_samples(0).size(), 9u);
  curve.path_kind = PathKind::straight;
  EXPECT_EQ(curve.path_samples(48), (std::vector<Point>{{0.1f, 0.1f}, {0.9f, 0.9f}}));
}

TEST(OverlayGeometry, CurveKnots) {
  OverlayLayer a = arrow({0.2f, 0.5f}, {0.8f, 0.5f});
  a.reset_curve_controls_directed({});
  ASSERT_EQ(a.view().points.size(), 2u);
  EXPECT_THAT(a.view().points[0], PointNear(Point{0.398f, 0.668f}, 1e-5f));
  EXPECT_THAT(a.view().points[1], PointNear(Point{0.602f, 0.668f}, 1e-5f));
  EXPECT_EQ(a.path_kind, PathKind::straight) << "the path kind is left alone";

  OverlayLayer straight = arrow({0.2f, 0.5f}, {0.8f, 0.5f});
  auto [inserted, index] = straight.insert_curve_knot(0.5f, 0.55f);
  EXPECT_TRUE(inserted);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(straight.path_kind, PathKind::curved);
  EXPECT_THAT(straight.view().points.at(0), PointNear(Point{0.5f, 0.5f}, 1e-6f));

  OverlayLayer near_end = arrow({0.2f, 0.5f}, {0.8f, 0.5f});
  EXPECT_FALSE(near_end.insert_curve_knot(0.205f, 0.5f).first);
  EXPECT_TRUE(near_end.view().points.empty());

  OverlayLayer full = arrow({0.1f, 0.5f}, {0.9f, 0.5f}, PathKind::curved);
  for (int i = 0; i < 8; ++i) full.content->points.push_back({0.15f + 0.08f * i, 0.5f});
  EXPECT_EQ(full.insert_curve_knot(0.5f, 0.7f), (std::pair<bool, std::size_t>{false, 0}));

  OverlayLayer moved = arrow({0.2f, 0.5f}, {0.8f, 0.5f}, PathKind::curved);
  moved.set_curve_control(1, 1.4f, 0.25f);
  EXPECT_EQ(moved.view().points.at(1), (Point{1.0f, 0.25f}));
  moved.set_curve_control(5, 0.1f, 0.1f);
  EXPECT_EQ(moved.view().points.size(), 2u);
}

TEST(OverlayGeometry, FlipOffsetAndSlice) {
  OverlayLayer plain;
  plain.flip_arrow();
  EXPECT_EQ(plain.view().from, kDefaultTo);
  EXPECT_EQ(plain.view().to, kDefaultFrom);
  EXPECT_THAT(plain.center, PointNear(Point{0.47f, 0.42f}, 1e-6f));

  OverlayLayer none;
  none.offset_sparse(0.5f, 0.5f);
  EXPECT_FALSE(none.content);
  OverlayLayer a = arrow({0.8f, 0.5f}, {0.2f, 0.5f});
  a.content->points = {{0.9f, 0.9f}};
  OverlayLayer b = a;
  a.offset_sparse(0.3f, 0);
  b.translate_sparse(0.3f, 0);
  EXPECT_FLOAT_EQ(a.view().from[0], 1.1f);
  EXPECT_FLOAT_EQ(b.view().from[0], 1.0f);
  EXPECT_FLOAT_EQ(b.view().points[0][0], 1.0f);
  EXPECT_EQ(a.center, (Point{0.47f, 0.42f})) << "the centre is the caller's";

  struct Case {
    float y, expected;
  };
  for (auto c : {Case{0.3f, 0.375f}, Case{0.5f, 0.5f}, Case{0.8f, 0.75f}}) {
    OverlayLayer l;
    l.center = {0.1f, c.y};
    l.remap_slice_y(0.4f, 0.6f);
    EXPECT_FLOAT_EQ(l.center[1], c.expected) << c.y;
    EXPECT_FLOAT_EQ(l.center[0], 0.1f);
  }
}

TEST(OverlayGeometry, Bounds) {
  OverlayLayer circle;
  circle.size = 0.2f;
  EXPECT_EQ(layer_bounds(circle, 1000, 500), (Rect{450, 200, 100, 100}));
  OverlayLayer box;
  box.shape = OverlayShape::rectangle;
  box.size = 1.0f;
  box.aspect = 8;
  EXPECT_EQ(layer_bounds(box, 1000, 500), (Rect{0, 0, 1000, 500}));
  box.size = 0.2f;
  box.aspect = 0.5f;
  box.center = {1, 1};
  EXPECT_EQ(layer_bounds(box, 1000, 500), (Rect{800, 400, 200, 100}));
  // The annotations' box stays where the layer is, past the edge.
  EXPECT_EQ(layer_box(box, 1000, 500), (Rect{900, 450, 200, 100}));
  EXPECT_EQ(layer_box_norm_canvas(box, 1000, 500), (Rect{0.9f, 0.9f, 0.2f, 0.2f}));

  Rect r = rotated_aabb({0, 0, 100, 50}, 90);
  EXPECT_NEAR(r.w, 50, 1e-3);
  EXPECT_NEAR(r.h, 100, 1e-3);
  EXPECT_NEAR(r.x + r.w / 2, 50, 1e-3);
  EXPECT_NEAR(r.y + r.h / 2, 25, 1e-3);
  EXPECT_EQ(rotated_aabb({0, 0, 100, 50}, 0.005f), (Rect{0, 0, 100, 50}));
}

TEST(OverlayGeometry, TaperArrow) {
  EXPECT_TRUE(taper_arrow_polygon({{0, 0}}, 4).empty());
  EXPECT_TRUE(taper_arrow_polygon({{0, 0}, {0.5f, 0}}, 4).empty());
  auto poly = taper_arrow_polygon({{0, 0}, {100, 0}}, 4);
  ASSERT_EQ(poly.size(), 7u);
  EXPECT_THAT(poly[0], PointNear(Point{0, -0.55f}, 1e-4f)) << "tail corner";
  EXPECT_THAT(poly[1], PointNear(Point{82, -2.32f}, 1e-4f)) << "shaft corner at the neck";
  EXPECT_THAT(poly[2], PointNear(Point{82, -10.2f}, 1e-4f)) << "head corner";
  EXPECT_THAT(poly[3], PointNear(Point{100, 0}, 1e-4f)) << "tip";
  EXPECT_THAT(poly[4], PointNear(Point{82, 10.2f}, 1e-4f));
  EXPECT_THAT(poly[5], PointNear(Point{82, 2.32f}, 1e-4f));
  EXPECT_THAT(poly[6], PointNear(Point{0, 0.55f}, 1e-4f));
}

TEST(OverlayGeometry, SpotlightHoles) {
  OverlayLayer spot = OverlayLayer::for_mode(OverlayMode::highlighter);
  spot.content_mut().highlight_style = HighlightStyle::spotlight;
  OverlayLayer hl = OverlayLayer::for_mode(OverlayMode::highlight);
  OverlayLayer hl_on = hl;
  hl_on.enabled = true;
  std::vector<std::pair<OverlayLayer, OverlayMode>> layers = {
      {OverlayLayer::for_mode(OverlayMode::box), OverlayMode::box},
      {hl, OverlayMode::highlight},
      {hl_on, OverlayMode::highlight},
      {OverlayLayer::for_mode(OverlayMode::highlighter), OverlayMode::highlighter},
      {spot, OverlayMode::highlighter}};
  auto it = layers.cbegin();
  auto first = next_spotlight_hole(it, layers.cend(), 1000, 500);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->elliptical);
  EXPECT_EQ(first->bounds, layer_box(hl_on, 1000, 500));
  auto second = next_spotlight_hole(it, layers.cend(), 1000, 500);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->elliptical);
  EXPECT_FLOAT_EQ(second->round, 0.48f);
  EXPECT_FALSE(next_spotlight_hole(it, layers.cend(), 1000, 500));
}

TEST(StepLabel, FormatNumbers) {
  struct Case {
    StepNumberFormat format;
    std::uint32_t n;
    const char* label;
  };
  using F = StepNumberFormat;
  const Case cases[] = {
      {F::decimal, 0, "1"},        {F::upper_alpha, 28, "AB"},      {F::upper_alpha, 26, "Z"},
      {F::upper_alpha, 52, "AZ"},  {F::upper_alpha, 53, "BA"},      {F::upper_alpha, 702, "ZZ"},
      {F::lower_alpha, 703, "aaa"}, {F::upper_roman, 4000, "MMMCMXCIX"},
      {F::lower_roman, 14, "xiv"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_step_number(c.format, c.n), c.label) << c.n;
}

TEST(StepLabel, Sanitize) {
  EXPECT_EQ(sanitize_step_label("  1 2\t3  "), "123");
  EXPECT_EQ(sanitize_step_label("abcdefghijklmnopqrst"), "abcdefghijkl");
  EXPECT_EQ(sanitize_step_label("a\u00A0b\u0085c\x01"), "abc");
  EXPECT_EQ(sanitize_step_label("\u00E9\u00E9"), "\u00E9\u00E9");
}

TEST(StepLabel, Shift) {
  struct Case {
    const char* label;
    StepNumberFormat format;
    std::int32_t delta;
    const char* expected;
  };
  using F = StepNumberFormat;
  const Case cases[] = {
      {"9", F::decimal, 1, "10"},         {"2.9", F::decimal, 1, "2.10"},
      {"01.02", F::decimal, 1, "1.3"},    {"Step 3", F::decimal, 1, "Step4"},
      {"IX", F::decimal, 1, "X"},         {"xiv", F::decimal, 1, "xv"},
      {"B", F::decimal, 1, "C"},          {"Z", F::decimal, 1, "AA"},
      {"az", F::decimal, 1, "ba"},        {"Intro", F::decimal, 1, "Intrp"},
      {"Intro!", F::decimal, 1, "Intro!2"}, {"", F::decimal, 1, "1"},
      {"", F::upper_alpha, 1, "A"},       {"1", F::decimal, -1, "1"},
      {"3.1", F::decimal, -1, "3"},       {"3.0", F::decimal, -1, "3"},
      {"A", F::decimal, -1, "A"},         {"I", F::decimal, -1, "H"},
      {"I", F::upper_roman, -1, "I"},     {"Intro!", F::decimal, -1, "Intro!"},
      {"V", F::decimal, 1, "W"},          {"VI", F::decimal, 1, "VII"},
      {"VI", F::lower_alpha, 1, "VII"},   {"IIII", F::decimal, 1, "IIIJ"},
      {"...", F::decimal, 1, "...2"},     {"1..2", F::decimal, 1, "1..3"},
      {" 7 ", F::decimal, 0, "7"},        {"2147483647", F::decimal, 1, "2147483647"},
      {"MMMCMXCIX", F::upper_roman, 1, "MMMCMXCIX"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shift_step_label(c.label, c.format, c.delta), c.expected)
        << '"' << c.label << "\" " << c.delta;
}

TEST(StepLabel, NextLabelSkip) {
  auto step = [](const char* text) {
    auto s = OverlaySegment::new_with_mode(1, 0, 1, OverlayMode::step);
    s.mask.content_mut().text = text;
    return s;
  };
  std::vector<OverlaySegment> list = {step("2"), step(" 7 "), step("x"),
                                      OverlaySegment::new_with_mode(4, 0, 1, OverlayMode::box)};
  EXPECT_EQ(next_step_label_skip(list, 99), "8");
  EXPECT_EQ(next_step_label_skip(list, 1), "3");
  EXPECT_EQ(next_step_label_skip({}, 0), "1");
  EXPECT_EQ(next_step_label_skip({step("4294967295")}, 5), "4294967295");
}

}  // namespace
}  // namespace pivra::overlay
