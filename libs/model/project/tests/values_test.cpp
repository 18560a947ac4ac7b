// Style value types, markers, b-roll and the plain timeline records.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/project/broll.h"
#include "model/project/marker.h"
#include "model/project/style_values.h"
#include "model/project/timeline.h"

namespace pivra {
namespace {

using project::CustomGradient;
using project::GradientStop;
using Stops = std::vector<GradientStop>;

TEST(ColourText, HexToRgba) {
  struct Case {
    const char* text;
    std::array<float, 4> rgba;
  };
  const Case cases[] = {
      {"  #ff8800 ", {255, 136, 0, 255}},  {"##12345678", {0x12, 0x34, 0x56, 0x78}},
      {"#xyz", {136, 136, 136, 255}},      {"abc", {0, 10, 188, 255}},
      {"#zz345678", {0, 0, 0, 0}},         {"", {136, 136, 136, 255}},
      {"#1234567890", {136, 136, 136, 255}},
  };
  for (const auto& c : cases) EXPECT_EQ(project::hex_to_rgba(c.text), c.rgba) << c.text;
}

TEST(ColourText, Mix) {
  EXPECT_EQ(project::mix_hex("#000000", "#FFFFFF", 0.5f), "#808080");
  EXPECT_EQ(project::mix_hex("#00000000", "#FFFFFF", 0.5f), "#80808080");
  EXPECT_EQ(project::mix_hex("#000000", "#ffffff", 7), "#FFFFFF");
  EXPECT_EQ(project::mix_hex("#102030", "#000000", -1), "#102030");
}

TEST(Gradient, ColourAtSortsTheStops) {
  Stops stops = {{"#FF0000", 0.8f}, {"#0000FF", 0.2f}};
  EXPECT_EQ(CustomGradient::color_at(stops, 0.1f), "#0000FF");
  EXPECT_EQ(CustomGradient::color_at(stops, 0.9f), "#FF0000");
  EXPECT_EQ(CustomGradient::color_at(stops, 0.5f), "#800080");
  EXPECT_EQ(CustomGradient::color_at({}, 0.5f), "#888888");
  EXPECT_EQ(stops[0].color, "#FF0000") << "stored order untouched";
  auto sorted = CustomGradient::sorted_stops({{"#1", 1.5f}, {"#2", -1}, {"#3", 0}});
  EXPECT_EQ(sorted, (std::vector<std::pair<float, std::string>>{{0, "#2"}, {0, "#3"}, {1, "#1"}}));
}

TEST(Gradient, AddingStops) {
  Stops stops = {{"#000000", 0}, {"#000000", 0.1f}, {"#FFFFFF", 1}};
  EXPECT_EQ(CustomGradient::add_stop(stops), 3u);
  EXPECT_FLOAT_EQ(stops[3].at, 0.55f);
  EXPECT_EQ(stops[3].color, "#808080");

  Stops one = {{"#123456", 0.3f}};
  EXPECT_EQ(CustomGradient::add_stop(one), 1u);
  EXPECT_EQ(one[1], (GradientStop{"#FFFFFF", 0.5f}));

  Stops edge = {{"#000000", 0}, {"#FFFFFF", 1}};
  EXPECT_EQ(CustomGradient::insert_stop_at(edge, 0.0f), 2u);
  EXPECT_FLOAT_EQ(edge[2].at, 0.02f);

  Stops six;
  for (int i = 0; i < 6; ++i) six.push_back({"#000000", 0.2f * static_cast<float>(i)});
  EXPECT_EQ(CustomGradient::insert_stop_at(six, 0.45f), 2u) << "the nearest existing stop";
  EXPECT_EQ(CustomGradient::insert_stop_at(six, 0.5f), 2u) << "a tie picks the first";
  EXPECT_EQ(CustomGradient::add_stop(six), 5u);
  EXPECT_EQ(six.size(), 6u) << "a seventh stop is never added";
}

TEST(Gradient, PairEndsAndBakeKey) {
  auto g = CustomGradient::from_pair("#111111", "#EEEEEE");
  EXPECT_EQ(CustomGradient::bake_key(g), "Linear|180|0.50|0.50|1.00|#111111@0.000,#EEEEEE@1.000");
  EXPECT_EQ(CustomGradient::sync_ends({{"#B", 0.9f}, {"#A", 0.1f}}),
            (std::pair<std::string, std::string>{"#A", "#B"}));
  EXPECT_EQ(CustomGradient::sync_ends({}), (std::pair<std::string, std::string>{"#1C1C1E", "#1C1C1E"}));
  EXPECT_EQ(CustomGradient::sync_ends({{"#C", 0.4f}}), (std::pair<std::string, std::string>{"#C", "#C"}));
}

TEST(Gradient, FileForm) {
  auto g = json::from_str<CustomGradient>(R"({"stops": [{"color": "#FFF"}]})");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->spread, project::GradientSpread::linear);
  EXPECT_FLOAT_EQ(g->angle, 180);
  EXPECT_EQ(g->stops[0], (GradientStop{"#FFF", 0}));
  EXPECT_EQ(json::from_str<CustomGradient>(R"({"stops": [{"at": 1}]})").error().text,
            "missing field `color`");
  EXPECT_EQ(json::to_string_compact(CustomGradient::from_pair("#A", "#B")).value(),
            R"({"spread":"linear","angle":180.0,"cx":0.5,"cy":0.5,"size":1.0,)"
            R"("stops":[{"color":"#A","at":0.0},{"color":"#B","at":1.0}]})");
}

TEST(SourceCrop, NormalisesAndMaps) {
  project::SourceCrop crop{0.6f, 0, 0.6f, 0};
  auto w = crop.window();
  EXPECT_NEAR(w.x, 0.46f, 1e-6);
  EXPECT_NEAR(w.w, 0.08f, 1e-6);
  EXPECT_FLOAT_EQ(w.h, 1.0f);
  project::SourceCrop quarter{0.25f, 0.5f, 0.25f, 0};
  EXPECT_EQ(quarter.map_local_uv({0.5f, 0.5f, 1, 1}), (project::CropWindow{0.5f, 0.75f, 0.5f, 0.5f}));
  project::Viewport v{0.3, 0.7, 2.5};
  EXPECT_EQ((project::SourceCrop{0.0004f, 0.0004f, 0.0004f, 0.0004f}).remap_viewport(v), v);
  auto r = quarter.remap_viewport(v);
  EXPECT_NEAR(r.cx, 0.1, 1e-6);
  EXPECT_NEAR(r.cy, 0.4, 1e-6);
  EXPECT_EQ(r.scale, 2.5);
  EXPECT_FALSE((project::SourceCrop{0.0005f, 0, 0, 0}).is_present());
  EXPECT_TRUE((project::SourceCrop{0, 0, 0, 0.0006f}).is_present());
}

TEST(NameLists, LenientReadersAndRatios) {
  EXPECT_EQ(project::device_frame_from_name("mac"), project::DeviceFrame::mac_window);
  EXPECT_FALSE(project::device_frame_from_name("Mac"));
  EXPECT_EQ(project::cursor_kind_from_name("ibeam"), project::CursorKind::i_beam);
  EXPECT_EQ(project::cursor_kind_from_name("text"), project::CursorKind::i_beam);
  EXPECT_EQ(project::cursor_kind_from_name("closed_hand"), project::CursorKind::closed_hand);
  EXPECT_FALSE(json::from_str<project::CursorKind>(R"("ibeam")")) << "the file reader has no aliases";
  EXPECT_FALSE(project::canvas_aspect_ratio(project::CanvasAspect::original));
  EXPECT_FLOAT_EQ(*project::canvas_aspect_ratio(project::CanvasAspect::four_five), 0.8f);
  EXPECT_FLOAT_EQ(project::pip_appearance_ratio(project::PipAppearance::free), 4.0f / 3.0f);
  EXPECT_FLOAT_EQ(project::pip_appearance_ratio(project::PipAppearance::circle), 1.0f);
}

TEST(Markers, MakeClampSort) {
  using marker::Marker;
  using marker::MarkerKind;
  EXPECT_EQ(Marker::make(1, MarkerKind::note, 5000, 5000).end_ms, 5001u);
  Marker stored{1, MarkerKind::note, "  ", " keep ", 5000, 5000};
  auto c = stored.clamped();
  EXPECT_EQ(c.end_ms, 5200u);
  EXPECT_EQ(c.label, "");
  EXPECT_EQ(c.note, " keep ");
  EXPECT_EQ((Marker{1, MarkerKind::note, "", "", UINT64_MAX, 0}).clamped().end_ms, UINT64_MAX);
  EXPECT_FALSE(marker::marker_kind_from_name("Cut"));
  EXPECT_EQ(marker::marker_kind_from_name("cut"), MarkerKind::cut);
  std::vector<Marker> list = {{9, MarkerKind::note, "", "", 3000, 3100},
                              {4, MarkerKind::note, "", "", 3000, 3100},
                              {10, MarkerKind::note, " a ", "", 2000, 2000}};
  marker::normalize_markers(list);
  EXPECT_EQ(list[0].id, 10u);
  EXPECT_EQ(list[0].label, "a");
  EXPECT_EQ(list[0].end_ms, 2200u);
  EXPECT_EQ(list[1].id, 4u);
  EXPECT_EQ(list[2].id, 9u);
  auto read = json::from_str<Marker>(R"({"id": 2, "start_ms": 1, "end_ms": 2})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->kind, MarkerKind::note);
  EXPECT_EQ(json::to_string_compact(*read).value(),
            R"({"id":2,"kind":"note","label":"","note":"","start_ms":1,"end_ms":2})");
}

TEST(Broll, ReadsWithDefaultsAndClamps) {
  auto s = json::from_str<broll::BrollSegment>(R"({"id": 7, "asset_id": 3, "start_ms": 1000, "end_ms": 4000})");
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (broll::BrollSegment{7, 3, 1000, 4000}));
  EXPECT_EQ(json::from_str<broll::BrollSegment>("[7, 3, 1000]").error().message(),
            "invalid length 3, expected struct BrollSegment with 11 elements at line 1 column 12");
  auto wild = json::from_str<broll::BrollSegment>(
      R"({"id": 7, "asset_id": 3, "start_ms": 2000, "end_ms": 2000, "rotation": 270, "size": 0.05,)"
      R"( "volume": 1.5, "center": [-0.2, 1.3], "opacity": 0.5})");
  ASSERT_TRUE(wild);
  EXPECT_EQ(wild->rotation, 270) << "no clamping on reading";
  EXPECT_EQ(json::from_str<broll::BrollSegment>(R"({"id": 7, "asset_id": 3, "start_ms": 0, "end_ms": 1, "opacity": 1e39})")
                .error()
                .message(),
            "number out of range at line 1 column 68")
      << "past the f32 range: refused, as past the f64 range";
  auto c = wild->clamped();
  EXPECT_FLOAT_EQ(c.size, 0.1f);
  EXPECT_FLOAT_EQ(c.rotation, 180);
  EXPECT_FLOAT_EQ(c.volume, 1);
  EXPECT_EQ(c.center, (std::array<float, 2>{0, 1}));
  EXPECT_EQ(c.end_ms, 2400u);
  EXPECT_EQ(json::from_str<broll::BrollSegment>(R"({"id": 7, "asset_id": 3, "start_ms": 1, "end_ms": 2, "fit": "fill"})")
                .error()
                .text,
            "unknown variant `fill`, expected `contain` or `cover`");
  std::vector<broll::BrollSegment> list = {{2, 1, 500, 600}, {1, 1, 500, 600}, {3, 1, 100, 200}};
  broll::sort_brolls(list);
  EXPECT_EQ(list[0].id, 3u);
  EXPECT_EQ(list[1].id, 1u);
}

TEST(Timeline, ZoomAndTransitionForms) {
  using project::ZoomSegment;
  const char* full = R"({"id": 1, "start_ms": 0, "end_ms": 500, "feather_in_ms": 0, "feather_out_ms": 0,)"
                     R"( "center": [0.5, 0.5], "scale": 2, "manual": false, "enabled": true})";
  auto z = json::from_str<ZoomSegment>(full);
  ASSERT_TRUE(z);
  EXPECT_EQ(z->scale, 2.0);
  EXPECT_EQ(json::from_str<ZoomSegment>("[1, 0, 500, 0, 0, [0.5, 0.5], 2, false, true]").value(), *z);
  struct Case {
    const char* text;
    const char* message;
  };
  const Case errors[] = {
      {R"({"id": 1, "start_ms": 0, "end_ms": 500, "feather_in_ms": 0, "feather_out_ms": 0, "center": [0.5, 0.5], "scale": 2, "manual": false})",
       "missing field `enabled`"},
      {R"({"center": {"x": 0.5, "y": 0.5}})", "invalid type: map, expected a tuple of size 2"},
      {R"({"center": [0.5]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"feather_in_ms": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"start_ms": -1})", "invalid value: integer `-1`, expected u64"},
      {R"({"start_ms": 1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"id": 1, "id": 2})", "duplicate field `id`"},
  };
  for (const auto& e : errors)
    EXPECT_EQ(json::from_str<ZoomSegment>(e.text).error().text, e.message) << e.text;
  EXPECT_EQ(json::to_string_compact(*z).value(),
            R"({"id":1,"start_ms":0,"end_ms":500,"feather_in_ms":0,"feather_out_ms":0,)"
            R"("center":[0.5,0.5],"scale":2.0,"manual":false,"enabled":true})");

  using project::ClipTransition;
  auto t = json::from_str<ClipTransition>(R"({"boundary": 2})");
  EXPECT_EQ(*t, (ClipTransition{2, project::TransitionKind::crossfade, 400}));
  EXPECT_EQ(json::from_str<ClipTransition>(R"({"kind": "fade_in"})").error().text,
            "missing field `boundary`");
  EXPECT_EQ(json::from_str<ClipTransition>(R"({"boundary": 0, "kind": {"slide_left": null}})")->kind,
            project::TransitionKind::slide_left);
  EXPECT_FALSE(json::from_str<ClipTransition>(R"({"boundary": 0, "kind": {"slide_left": 1}})"));
  EXPECT_EQ(json::from_str<ClipTransition>(R"({"boundary": 0, "kind": "Slide_Left"})").error().text,
            "unknown variant `Slide_Left`, expected one of `crossfade`, `fade_in`, `fade_out`, "
            "`fade_black`, `fade_white`, `fade_up`, `fade_down`, `fade_left`, `fade_right`, "
            "`fade_zoom`, `fade_blur`, `slide_left`, `slide_right`");
  EXPECT_EQ(json::from_str<std::vector<ZoomSegment>>("{}").error().text,
            "invalid type: map, expected a sequence");
  EXPECT_EQ(project::cinematic3d_from_name("auto"), project::Cinematic3d::auto_);
}

}  // namespace
}  // namespace pivra
