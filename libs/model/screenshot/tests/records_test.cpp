// The stored forms of the screenshot records: what each reads from, what it
// refuses, and what the writers leave out.
#include "model/screenshot/records.h"

#include <gtest/gtest.h>

#include <string>

namespace pivra::screenshot {
namespace {

template <class T>
std::string read_error(std::string_view bytes) {
  auto r = json::from_slice<T>(bytes);
  return r ? std::string("(read)") : r.error().text;
}

template <class T>
std::string compact(const T& v) {
  return *json::to_string_compact(v);
}

struct Refused {
  const char* what;
  std::string error;
  const char* expected;  // a piece of the message
};

TEST(ShotRecordsTest, RefusedInputsNameWhatIsWrong) {
  const Refused cases[] = {
      {"entry without created_unix",
       read_error<std::vector<ShotEntry>>(R"([{"path":"/a.png","width":1,"height":1}])"),
       "missing field `created_unix`"},
      {"entry with an unknown mode",
       read_error<ShotEntry>(R"({"path":"/a","created_unix":1,"width":1,"height":1,"mode":"x"})"),
       "unknown variant `x`"},
      {"entry key twice",
       read_error<ShotEntry>(R"({"path":"/a","path":"/b","created_unix":1,"width":1,"height":1})"),
       "duplicate field `path`"},
      {"entry path not a string",
       read_error<ShotEntry>(R"({"path":1,"created_unix":1,"width":1,"height":1})"),
       "path string"},
      {"meta without canvas", read_error<ShotPackageMeta>(R"({"creator":"x"})"),
       "missing field `canvas`"},
      {"meta array of three", read_error<ShotPackageMeta>(R"([1, 2, "x"])"),
       "invalid length 3, expected struct ShotPackageMeta with 6 elements"},
      {"meta mode with capital letter",
       read_error<ShotPackageMeta>(R"({"canvas":[1,1],"mode":"Window"})"), "unknown variant"},
      {"negative created_at", read_error<ShotPackageMeta>(R"({"canvas":[1,1],"created_at":-1})"),
       "invalid value"},
      {"fractional created_at",
       read_error<ShotPackageMeta>(R"({"canvas":[1,1],"created_at":1.5})"), "invalid type"},
      {"fractional canvas width", read_error<ShotPackageCanvas>(R"({"width":1920.5,"height":1})"),
       "invalid type"},
      {"transform null", read_error<ShotTransform>("null"), "expected struct ShotTransform"},
      {"rotate beyond u16", read_error<ShotTransform>(R"({"rotate":70000})"), "invalid value"},
      {"watermark font null", read_error<std::optional<ShotWatermark>>(R"({"font":null})"),
       "invalid type"},
      {"watermark anchor center",
       read_error<std::optional<ShotWatermark>>(R"({"anchor":"center"})"), "unknown variant"},
      {"out_size of one", read_error<ShotPackageBackground>(R"({"out_size":[1920]})"),
       "invalid length 1, expected a tuple of size 2"},
      {"out_size of three", read_error<ShotPackageBackground>(R"({"out_size":[1920,1080,1]})"),
       "trailing"},
      {"layer of only its mode", read_error<ShotLayer>(R"(["box"])"),
       "invalid length 1, expected struct ShotLayer with 3 elements"},
      {"layer without mode", read_error<ShotLayer>(R"({"layer":{}})"), "missing field `mode`"},
      {"layer without layer", read_error<ShotLayer>(R"({"mode":"box"})"),
       "missing field `layer`"},
      {"layer mode Mask", read_error<ShotLayer>(R"({"mode":"Mask","layer":{}})"),
       "unknown variant `Mask`"},
      {"group twice, the first null",
       read_error<ShotLayer>(R"({"mode":"box","layer":{},"group":null,"group":1})"),
       "duplicate field `group`"},
      {"capture without src", read_error<ShotCaptureDesc>(R"({"x":1})"), "missing field `src`"},
      {"overlay name null", read_error<ShotImageOverlayDesc>(R"({"src":"a","name":null})"),
       "invalid type"},
      {"blend multiply", read_error<ShotImageOverlayDesc>(R"({"src":"a","blend":"multiply"})"),
       "unknown variant `multiply`"},
      {"compare mode Flash", read_error<ShotOverlayCompare>(R"({"mode":"Flash"})"),
       "expected `stacked` or `flash`"},
      {"elements null", read_error<ShotPackageProject>(R"({"meta":{"canvas":[1,1]},"elements":null})"),
       "a sequence"},
      {"project without meta", read_error<ShotPackageProject>("{}"), "missing field `meta`"},
      {"preset without name", read_error<ShotBgPreset>(R"({"id":"s1"})"), "missing field `name`"},
  };
  for (const auto& c : cases)
    EXPECT_NE(c.error.find(c.expected), std::string::npos) << c.what << ": " << c.error;
}

TEST(ShotRecordsTest, AbsentKeysTakeTheirDefaults) {
  auto entry = json::from_slice<ShotEntry>(R"({"path":"/p/a.png","created_unix":5,"width":2,"height":3})");
  ASSERT_TRUE(entry);
  EXPECT_EQ(*entry, (ShotEntry{"/p/a.png", 5, 2, 3, ShotCaptureMode::display, std::nullopt, false}));

  auto meta = json::from_slice<ShotPackageMeta>(R"({"canvas":{"width":4,"height":5},"mode":{"window":null}})");
  ASSERT_TRUE(meta);
  EXPECT_EQ(*meta, (ShotPackageMeta{0, 0, "", {4, 5, 1.0}, ShotCaptureMode::window, std::nullopt}));

  auto scene = json::from_slice<std::optional<Shot3d>>(R"({"yaw_deg":80})");
  ASSERT_TRUE(scene && *scene);
  Shot3d expected;
  expected.yaw_deg = 80;  // kept as read; clamped only where used
  EXPECT_EQ(**scene, expected);
  EXPECT_EQ(json::from_slice<std::optional<Shot3d>>("null").value(), std::nullopt);
  EXPECT_EQ(json::from_slice<std::optional<ShotWatermark>>("null").value(), std::nullopt);
  EXPECT_EQ(json::from_slice<std::optional<ShotWatermark>>(R"({"opacity":1})").value()->opacity, 1.0f);

  EXPECT_EQ(json::from_slice<ShotTransform>(R"({"rotate":45})").value(), (ShotTransform{45}));
  EXPECT_FALSE(ShotTransform{45}.changes_image());

  auto bg_object = json::from_slice<ShotPackageBackground>("{}");
  auto bg_array = json::from_slice<ShotPackageBackground>("[]");
  ASSERT_TRUE(bg_object && bg_array);
  EXPECT_EQ(*bg_object, ShotPackageBackground{});
  EXPECT_EQ(*bg_array, ShotPackageBackground{});
  EXPECT_EQ(bg_object->src, "background.png");
  EXPECT_EQ(json::from_slice<ShotPackageBackground>(R"({"out_size":[0,1080]})").value().out_size,
            (OutSize{0, 1080}));

  EXPECT_EQ(json::from_slice<ShotLayer>(R"(["step", {}])").value().group, std::nullopt);
  EXPECT_EQ(json::from_slice<ShotLayer>(R"({"mode":{"mask":null},"layer":{}})").value().mode,
            OverlayMode::mask);
  EXPECT_EQ(json::from_slice<ShotCaptureDesc>(R"({"src":"c"})").value(), (ShotCaptureDesc{{.src = "c"}}));
  auto overlay = json::from_slice<ShotImageOverlayDesc>(R"({"src":"o","unknown":[1,{"a":2}]})");
  ASSERT_TRUE(overlay);
  EXPECT_EQ(overlay->opacity, 0.5f);
  EXPECT_TRUE(overlay->visible);
  EXPECT_EQ(json::from_slice<ShotOverlayCompare>(R"({"mode":"flash"})").value(),
            (ShotOverlayCompare{CompareMode::flash, 500}));
  EXPECT_EQ(json::from_slice<ShotPackageCanvas>("[7, 8]").value(), (ShotPackageCanvas{7, 8, 1.0}));

  // A project with only its meta: no background entry, steps from 1.
  auto project = json::from_slice<ShotPackageProject>(R"({"meta":{"canvas":[1,1]}})");
  ASSERT_TRUE(project);
  EXPECT_EQ(project->background.src, "");
  EXPECT_EQ(project->step_start, 1u);
  EXPECT_EQ(project->version, "1.0.0");

  auto index = json::from_slice<ShotBgPresetIndex>(R"({"default_id":null,"last":null})");
  ASSERT_TRUE(index);
  EXPECT_EQ(*index, ShotBgPresetIndex{});
  auto last = json::from_slice<ShotBgPresetIndex>(R"({"last":{}})");
  ASSERT_TRUE(last && last->last);
  EXPECT_EQ(*last->last, ShotBgLast{});
  EXPECT_EQ(json::from_slice<ShotBgLast>("[]").value(), ShotBgLast{});
}

struct Written {
  const char* what;
  std::string text;
  const char* expected;
};

TEST(ShotRecordsTest, WritersLeaveOutWhatReadsBackAsTheDefault) {
  Shot3d near;
  near.focal_mm = 50.03f;
  Shot3d far = near;
  far.focal_mm = 50.06f;
  Shot3d no_shadow;
  no_shadow.shadow = 0;
  ShotPackageProject bare;
  bare.meta.canvas = {2, 3};
  bare.background.src = "background.png";
  ShotOverlayCompare flash{CompareMode::flash, 500};
  ShotBgPreset preset{.id = "s18d", .name = "Preset", .created_ms = 7};
  const Written cases[] = {
      {"default scene", compact(Shot3d{}), "{}"},
      {"focal within tolerance", compact(near), "{}"},
      {"focal beyond tolerance", compact(far), R"({"focal_mm":50.06})"},
      {"shadow 0 is written", compact(no_shadow), R"({"shadow":0.0})"},
      {"flip_v alone", compact(ShotTransform{0, false, true}), R"({"flip_v":true})"},
      {"rotate alone", compact(ShotTransform{180}), R"({"rotate":180})"},
      {"capture unlocked", compact(ShotCaptureDesc{{.src = "c"}}),
       R"({"src":"c","x":0.0,"y":0.0,"scale":1.0,"rotation":0.0})"},
      {"overlay without name", compact(ShotImageOverlayDesc{{.src = "o"}}),
       R"({"src":"o","x":0.0,"y":0.0,"scale":1.0,"rotation":0.0,"opacity":0.5,"blend":"normal","visible":true})"},
      {"empty index", compact(ShotBgPresetIndex{}), R"({"default_id":null})"},
      {"empty last", compact(ShotBgLast{}), "{}"},
      {"bare project", compact(bare),
       R"({"version":"1.0.0","meta":{"created_at":0,"updated_at":0,"creator":"","canvas":{"width":2,"height":3,"device_pixel_ratio":1.0},"mode":"display","capture_rect":null},"background":{"src":"background.png"},"step_start":1,"step_format":"decimal","elements":[]})"},
      {"entry", compact(ShotEntry{"/p/a.png", 9, 4, 5, ShotCaptureMode::area, CaptureRect{1, 2, 3, 4}, true}),
       R"({"path":"/p/a.png","created_unix":9,"width":4,"height":5,"mode":"area","capture_rect":{"x":1.0,"y":2.0,"width":3.0,"height":4.0},"baked":true})"},
      {"entry without rectangle", compact(ShotEntry{.path = "/a", .created_unix = 1, .width = 1, .height = 1}),
       R"({"path":"/a","created_unix":1,"width":1,"height":1,"mode":"display","capture_rect":null,"baked":false})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.what;

  // A compare setting is written unless it is the default.
  ShotPackageProject with_compare = bare;
  with_compare.overlay_compare = flash;
  EXPECT_NE(compact(with_compare).find(R"("overlay_compare":{"mode":"flash","flash_ms":500})"),
            std::string::npos);
  // A watermark has all ten keys, font included.
  ShotPackageProject with_watermark = bare;
  with_watermark.watermark = ShotWatermark{};
  EXPECT_NE(compact(with_watermark).find(R"("font":"","color":"#FFFFFF","bold":false,"digital":false})"),
            std::string::npos);
  // A preset writes its own radius only when it has one.
  EXPECT_EQ(compact(preset), R"({"id":"s18d","name":"Preset","created_ms":7})");
  preset.canvas_radius = 6;
  EXPECT_EQ(compact(preset), R"({"id":"s18d","name":"Preset","created_ms":7,"canvas_radius":6.0})");
}

TEST(ShotRecordsTest, EveryRecordReadsBackWhatItWrites) {
  ShotPackageProject p;
  p.meta = {10, 20, "Cobrune", {1920, 1080, 2.0}, ShotCaptureMode::scrolling, CaptureRect{0, 0, 960, 540}};
  p.background = {"background.png", BackgroundStyle{}, OutSize{1920, 0}, 12.5f};
  Shot3d scene;
  scene.yaw_deg = -20;
  scene.bokeh = BokehShape::hexagon;
  scene.shadow = 0;
  p.scene_3d = scene;
  p.transform = {270, true, false};
  ShotWatermark mark;
  mark.text = "draft";
  mark.anchor = WatermarkAnchor::bottom_right;
  p.watermark = mark;
  p.step_start = 4;
  p.step_format = StepNumberFormat::lower_roman;
  p.elements.push_back({OverlayMode::arrow, {}, 3});
  p.elements.push_back({OverlayMode::text, {}, std::nullopt});
  p.captures.push_back({{"capture-0.png", 1, 2, 0.5f, 90}, CaptureRect{5, 6, 7, 8}, true});
  p.overlays.push_back({{"overlay-0.png", 1, 2, 1, 0}, 0.75f, BlendMode::difference, false, "logo", true});
  p.overlay_compare = {CompareMode::flash, 800};
  for (auto layout : {json::Layout::pretty, json::Layout::compact}) {
    auto text = json::to_string(p, layout);
    ASSERT_TRUE(text);
    auto back = json::from_slice<ShotPackageProject>(*text);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, p);
  }

  ShotBgPresetIndex index{"s18d", ShotBgLast{"s18d", BackgroundStyle{}, 0, OutSize{800, 600},
                                             mark, ShotTransform{90}, scene}};
  auto back = json::from_slice<ShotBgPresetIndex>(*json::to_string_pretty(index));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, index);
}

}  // namespace
}  // namespace pivra::screenshot
