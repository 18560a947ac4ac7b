// Overlay layers: colours, mode defaults, clamping, dash patterns and the
// stored 41-key form.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "model/project/overlay_layer.h"

namespace pivra::overlay {
namespace {

std::string read_error(std::string_view text) {
  auto r = json::from_str<OverlayLayerWire>(text);
  return r ? std::string("ok") : r.error().message();
}

TEST(OverlayColor, ParsesTheAcceptedForms) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
  };
  const Case cases[] = {
      {"  #abc  ", 0xAABBCC},
      {"abc", 0xAABBCC},
      {"##ff0000", 0xFF0000},
      {"#F0A", 0xFF00AA},
      {"#ff000", std::nullopt},
      {"#ff00000", std::nullopt},
      {"TRANSPARENT", OverlayColor::kTransparent},
      {"\u00A0transparent\u3000", OverlayColor::kTransparent},
      {"#00000000", OverlayColor::kTransparent},
      {"#000000", 0},
      {"+ff", 0x00FFFF},
      {"red", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = OverlayColor::parse(c.text);
    ASSERT_EQ(parsed.has_value(), c.value.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(parsed->value, *c.value) << c.text;
    }
  }
  EXPECT_EQ(OverlayColor::from("red").value, 0u);
}

TEST(OverlayColor, WritesUpperCaseZeroPaddedHex) {
  EXPECT_EQ(OverlayColor::rgb(0x0A0B0C).to_hex(), "#0A0B0C");
  EXPECT_EQ(OverlayColor::rgb(0xF5E642).to_hex(), "#F5E642");
  EXPECT_EQ(OverlayColor::transparent().to_hex(), "#00000000");
  EXPECT_EQ(OverlayColor::parse(OverlayColor::rgb(0x123456).to_hex()), OverlayColor::rgb(0x123456));
}

TEST(OverlayMode, NamesAreExact) {
  EXPECT_FALSE(overlay_mode_from_name("Arrow"));
  EXPECT_EQ(overlay_mode_from_name("magnifier"), OverlayMode::magnifier);
  EXPECT_EQ(static_cast<int>(*overlay_mode_from_name("magnifier")), 12);
}

TEST(OverlayLayer, ModeDefaults) {
  struct Case {
    OverlayMode mode;
    std::uint32_t color;
    float opacity, size, aspect, stroke_px;
    OverlayShape shape;
    bool enabled, has_content;
  };
  const Case cases[] = {
      {OverlayMode::mask, 0x000000, 0.92f, 0.28f, 1.0f, 8, OverlayShape::rounded_rect, true, false},
      {OverlayMode::highlight, 0x243044, 0.36f, 0.42f, 1.0f, 8, OverlayShape::circle, false, false},
      {OverlayMode::arrow, 0xEF4444, 1.0f, 0.36f, 1.0f, 12, OverlayShape::circle, true, true},
      {OverlayMode::outline, 0xEF4444, 1.0f, 0.24f, 0.7f, 4, OverlayShape::rectangle, true, false},
      {OverlayMode::text, 0xEF4444, 1.0f, 0.28f, 0.38f, 14, OverlayShape::rounded_rect, true, true},
      {OverlayMode::highlighter, 0xF5E642, 0.42f, 0.34f, 0.22f, 24, OverlayShape::rounded_rect, true, true},
      {OverlayMode::step, 0xEF4444, 1.0f, 0.11f, 1.0f, 18, OverlayShape::circle, true, true},
      {OverlayMode::blur, 0xC5D0DC, 0.9f, 0.24f, 0.7f, 16, OverlayShape::rounded_rect, true, false},
      {OverlayMode::magnifier, 0xF8FAFC, 1.0f, 0.18f, 1.0f, 5, OverlayShape::circle, true, true},
  };
  for (const auto& c : cases) {
    OverlayLayer l = OverlayLayer::for_mode(c.mode);
    SCOPED_TRACE(static_cast<int>(c.mode));
    EXPECT_EQ(l.color.value, c.color);
    EXPECT_FLOAT_EQ(l.opacity, c.opacity);
    EXPECT_FLOAT_EQ(l.size, c.size);
    EXPECT_FLOAT_EQ(l.aspect, c.aspect);
    EXPECT_FLOAT_EQ(l.stroke_px, c.stroke_px);
    EXPECT_EQ(l.shape, c.shape);
    EXPECT_EQ(l.enabled, c.enabled);
    EXPECT_EQ(l.content.has_value(), c.has_content);
    EXPECT_EQ(l.arrow_head, ArrowHead::open);
    EXPECT_TRUE(l.stroke_loop);
  }
  auto arrow = OverlayLayer::for_mode(OverlayMode::arrow);
  EXPECT_EQ(arrow.center, (Point{0.47f, 0.42f}));
  EXPECT_EQ(*arrow.content, OverlayContent{});
  auto step = OverlayLayer::for_mode(OverlayMode::step);
  EXPECT_EQ(step.view().text, "1");
  EXPECT_TRUE(step.view().text_bold);
  EXPECT_EQ(OverlayLayer::for_mode(OverlayMode::text).view().text, "Text");
  EXPECT_EQ(OverlayLayer::for_mode(OverlayMode::magnifier).view().magnify, 2.0f);
  EXPECT_EQ(OverlayLayer::for_mode(OverlayMode::highlighter).view().highlight_style,
            HighlightStyle::marker);
}

TEST(OverlayLayer, ClampWrapsRotation) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float in, out;
  };
  const Case cases[] = {{190, -170}, {-180, -180}, {540, -180}, {179.5f, 179.5f},
                        {-190, 170}, {nan, 0},     {inf, 0},    {0, 0}};
  for (const auto& c : cases) {
    OverlayLayer l;
    l.rotate = c.in;
    EXPECT_FLOAT_EQ(l.clamped().rotate, c.out) << c.in;
  }
}

TEST(OverlayLayer, ClampEnforcesRanges) {
  OverlayLayer l;
  l.polygon_sides = 2;
  l.fade_in_ms = 5000;
  l.fade_out_ms = 1999;
  l.shape = OverlayShape::square;
  l.aspect = 0.5f;
  l.size = 3;
  l.stroke_px = 0;
  l.center = {-1, 2};
  OverlayLayer c = l.clamped();
  EXPECT_EQ(c.polygon_sides, 3);
  EXPECT_EQ(c.fade_in_ms, 2000u);
  EXPECT_EQ(c.fade_out_ms, 1999u);
  EXPECT_EQ(c.aspect, 1.0f);
  EXPECT_EQ(c.size, 1.0f);
  EXPECT_EQ(c.stroke_px, 1.0f);
  EXPECT_EQ(c.center, (Point{0, 1}));
  l.polygon_sides = 40;
  l.shape = OverlayShape::ellipse;
  EXPECT_EQ(l.clamped().polygon_sides, 12);
  EXPECT_EQ(l.clamped().aspect, 0.5f) << "an ellipse keeps its aspect";
}

TEST(OverlayLayer, ClampReplacesNonFiniteValuesByDefaults) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  OverlayLayer l;
  l.opacity = nan;
  l.size = std::numeric_limits<float>::infinity();
  l.center = {nan, 0.2f};
  auto& content = l.content_mut();
  content.text_size = nan;
  content.magnify = 40;
  content.from = {nan, 0};
  content.points = {{nan, 0.5f}};
  OverlayLayer c = l.clamped();
  EXPECT_FLOAT_EQ(c.opacity, 0.55f);
  EXPECT_FLOAT_EQ(c.size, 0.36f);
  EXPECT_EQ(c.center, (Point{0.5f, 0.5f}));
  EXPECT_FALSE(c.content->text_size);
  EXPECT_EQ(c.content->magnify, 8.0f);
  EXPECT_EQ(c.content->from, kDefaultFrom);
  EXPECT_EQ(c.content->points[0], (Point{0, 0.5f}));
  // The clamped layer always writes and reads back.
  auto text = json::to_string_compact(c).value();
  EXPECT_TRUE(json::from_str<OverlayLayer>(text)) << text;
}

// A content in range stays shared with the layer it was clamped from (a
// render clamps every layer it draws: copying a content of 10^4 points and
// its text each frame is what made switching an overlay off slow); one out
// of range is copied, and the original keeps what it held.
TEST(OverlayLayer, ClampingAContentInRangeKeepsItShared) {
  OverlayLayer l;
  auto& content = l.content_mut();
  content.text = "label";
  content.magnify = 2;
  content.points.assign(10000, Point{0.25f, 0.75f});
  const OverlayLayer clamped = l.clamped();
  EXPECT_TRUE(clamped.content.shares_storage_with(l.content));
  EXPECT_EQ(clamped, l);

  OverlayLayer wide = l;
  wide.content_mut().points.back() = {2.0f, 0.5f};
  const OverlayLayer fitted = wide.clamped();
  EXPECT_FALSE(fitted.content.shares_storage_with(wide.content));
  EXPECT_EQ(fitted.view().points.back(), (Point{1.0f, 0.5f}));
  EXPECT_EQ(wide.view().points.back(), (Point{2.0f, 0.5f}));
}

TEST(OverlayLayer, TextIsCutAt200CharactersOnCharacterBoundaries) {
  OverlayLayer l;
  std::string text;
  for (int i = 0; i < 250; ++i) text += "\u00E9";  // two bytes each
  l.content_mut().text = text;
  EXPECT_EQ(l.clamped().view().text, text.substr(0, 400));
  std::string ascii(150, 'a');
  truncate_overlay_text(ascii);
  EXPECT_EQ(ascii.size(), 150u);
}

TEST(DashPattern, LengthsFollowTheLineWidth) {
  EXPECT_EQ(dash_pattern(OverlayStrokeStyle::dotted, 1),
            (std::vector<DashSegment>{{true, 1.6f}, {false, 3.4f}}));
  auto wide = dash_pattern(OverlayStrokeStyle::dotted, 10);
  EXPECT_FLOAT_EQ(wide[0].length, 5.5f);
  EXPECT_FLOAT_EQ(wide[1].length, 10.5f);
  EXPECT_EQ(dash_pattern(OverlayStrokeStyle::dash_dot_dot, 2).size(), 6u);
  EXPECT_EQ(dash_pattern(OverlayStrokeStyle::solid, 2),
            (std::vector<DashSegment>{{true, 1000000}}));
}

TEST(DashPattern, PatternOnWalksTheSegments) {
  // Dashed at width 4: drawn 9.6, gap 6.24.
  struct Case {
    float distance;
    bool drawn;
  };
  const Case cases[] = {{9.0f, true}, {16.5f, true}, {10.0f, false}, {-1.0f, false}, {0, true}};
  for (const auto& c : cases)
    EXPECT_EQ(pattern_on(OverlayStrokeStyle::dashed, c.distance, 4), c.drawn) << c.distance;
  EXPECT_TRUE(pattern_on(OverlayStrokeStyle::solid, 1e9f, 4));
}

TEST(Highlighter, PaletteTest) {
  EXPECT_TRUE(is_highlighter_hex("  #F5E642 "));
  EXPECT_FALSE(is_highlighter_hex("#f5e643"));
  EXPECT_FALSE(is_highlighter_hex("#fff"));
}

TEST(OverlayLayerWire, EmptyObjectAndArrayReadAsTheDefaultLayer) {
  for (const char* text : {"{}", "[]"}) {
    auto l = json::from_str<OverlayLayer>(text);
    ASSERT_TRUE(l) << l.error().message();
    EXPECT_EQ(*l, OverlayLayer{}) << text;
    EXPECT_FALSE(l->content) << "a layer of defaults keeps no content";
    EXPECT_TRUE(l->enabled);
    EXPECT_EQ(l->shape, OverlayShape::circle);
    EXPECT_FLOAT_EQ(l->size, 0.36f);
    EXPECT_FLOAT_EQ(l->opacity, 0.55f);
    EXPECT_EQ(l->arrow_head, ArrowHead::open);
    EXPECT_EQ(l->stroke_motion, StrokeMotion::static_);
    EXPECT_TRUE(l->stroke_loop);
    EXPECT_EQ(l->view().from, kDefaultFrom);
  }
  EXPECT_FALSE(json::from_str<OverlayLayer>("[false]")->enabled);
  EXPECT_EQ(json::from_str<OverlayLayer>(R"([true, "square"])")->shape, OverlayShape::square);
}

TEST(OverlayLayerWire, ArrowHeadBothSetsBothEndsAndWritesKeysInOrder) {
  auto l = json::from_str<OverlayLayer>(R"({"arrow_head": "both", "both_ends": false})");
  ASSERT_TRUE(l);
  EXPECT_TRUE(l->both_ends);
  EXPECT_EQ(json::to_string_compact(*l).value(),
            R"({"enabled":true,"shape":"circle","center":[0.5,0.5],"size":0.36,"aspect":1.0,)"
            R"("opacity":0.55,"feather":0.0,"blur_radius":null,"round":0.16,"color":"#000000",)"
            R"("stroke_px":8.0,"text":"","text_size":null,"text_bold":false,)"
            R"("step_style":"filled","step_custom":false,"highlight_style":"rect",)"
            R"("polygon_sides":6,"rotate":0.0,"mosaic_style":"classic","mosaic_cell":0.0,)"
            R"("from":[0.22,0.52],"to":[0.72,0.32],"dashed":false,"stroke_style":"solid",)"
            R"("arrow_head":"both","both_ends":true,"path_kind":"straight",)"
            R"("stroke_motion":"static","stroke_reverse":false,"stroke_loop":true,)"
            R"("stroke_speed":0.45,"fade_in_ms":0,"fade_out_ms":0})");
}

TEST(OverlayLayerWire, OptionalKeysAreWrittenOnlyWhenSet) {
  OverlayLayer l;
  auto& c = l.content_mut();
  c.font = "Inter";
  c.text_bg_color = OverlayColor::transparent();
  c.text_bg_radius_px = 0;
  c.magnify = 3;
  c.text_tail = Point{0.1f, 0.2f};
  c.points = {{0.1f, 0.2f}, {0.3f, 0.4f}};
  auto text = json::to_string_compact(l).value();
  for (const char* piece :
       {R"("text":"","text_size":null)", R"("text_bg_color":"#00000000","text_bg_radius_px":0.0)",
        R"("font":"Inter")", R"("magnify":3.0,"text_tail":[0.1,0.2])",
        R"("points":[[0.1,0.2],[0.3,0.4]])"})
    EXPECT_NE(text.find(piece), std::string::npos) << piece << " in " << text;
  EXPECT_EQ(text.find("text_color"), std::string::npos);
  auto back = json::from_str<OverlayLayer>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, l);
}

TEST(OverlayLayerWire, PrettyLayoutPutsPairsOnTheirOwnLines) {
  auto text = json::to_string_pretty(OverlayLayer{}).value();
  EXPECT_NE(text.find("  \"center\": [\n    0.5,\n    0.5\n  ],\n"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '}');
}

TEST(OverlayLayerWire, ContentIsKeptOnlyWhenAValueDiffersFromItsDefault) {
  struct Case {
    const char* text;
    bool content;
  };
  const Case cases[] = {
      {R"({"to": [0.72, 0.33]})", true},
      {R"({"from": [0.22, 0.52]})", false},
      {R"({"from": [0.2, 0.52]})", true},
      {R"({"text": "", "points": [], "mosaic_cell": 0, "step_style": "filled"})", false},
      {R"({"mosaic_cell": 4})", true},
      {R"({"text_color": "red"})", true},
      {R"({"blur_radius": null})", false},
  };
  for (const auto& c : cases) {
    auto l = json::from_str<OverlayLayer>(c.text);
    ASSERT_TRUE(l) << c.text;
    EXPECT_EQ(l->content.has_value(), c.content) << c.text;
  }
  auto red = json::from_str<OverlayLayer>(R"({"text_color": "red", "color": " #f0a "})");
  EXPECT_EQ(red->view().text_color, OverlayColor{0}) << "an unreadable colour is black, still set";
  EXPECT_EQ(red->color.value, 0xFF00AAu);
}

TEST(OverlayLayerWire, ReadErrors) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"size": null})", "invalid type: null, expected f32 at line 1 column 13"},
      {R"({"polygon_sides": 300})", "invalid value: integer `300`, expected u8 at line 1 column 21"},
      {R"({"fade_in_ms": 1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 18"},
      {R"({"fade_in_ms": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 17"},
      {R"({"center": [0.5]})", "invalid length 1, expected a tuple of size 2 at line 1 column 16"},
      {R"({"text": "a", "text": "b"})", "duplicate field `text` at line 1 column 20"},
      {R"({"stroke_motion": "marching"})",
       "unknown variant `marching`, expected `static` or `march` at line 1 column 28"},
      {R"({"shape": "Square"})",
       "unknown variant `Square`, expected one of `circle`, `rounded_rect`, `rectangle`, "
       "`square`, `ellipse`, `polygon` at line 1 column 18"},
      {R"({"points": null})", "invalid type: null, expected a sequence at line 1 column 15"},
      {"null", "invalid type: null, expected struct OverlayLayerWire at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
  EXPECT_NE(read_error(R"({"center": [0.5, 0.5, 0.5]})"), "ok");
  std::string long_array = "[";
  for (int i = 0; i < 42; ++i) long_array += i ? ",null" : "true";
  EXPECT_NE(read_error(long_array + "]"), "ok");
  EXPECT_EQ(read_error(R"({"Enabled": false, "note": {"x": [1]}, "note": 2})"), "ok");
  EXPECT_EQ(json::from_str<OverlayLayer>(R"({"Enabled": false})")->enabled, true);
  EXPECT_EQ(json::from_str<OverlayLayer>(R"({"shape": {"square": null}})")->shape,
            OverlayShape::square);
}

// A float past the f32 range is refused where it stands, as one past the
// f64 range is: read as infinity it could not be written back.
TEST(OverlayLayerWire, OverflowingFloatsAreRefusedWhereTheyStand) {
  auto l = json::from_str<OverlayLayer>(R"({"size": 1e39, "text_size": -1e39, "center": [1e39, 0.1]})");
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().message(), "number out of range at line 1 column 13");
  auto bytes = json::from_slice<OverlayLayerWire>(R"({"stroke_speed": 1e40})");
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().message(), "number out of range at line 1 column 21");
}

}  // namespace
}  // namespace pivra::overlay
