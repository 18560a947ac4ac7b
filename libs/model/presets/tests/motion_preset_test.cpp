// Camera-move presets: capturing and applying moves, and the preset folder.
#include <gtest/gtest.h>

#include "model/presets/motion_preset.h"
#include "model/presets/tests/temp_config.h"

namespace pivra::motion_preset {
namespace {

namespace fs = std::filesystem;
using transform3d::MotionEase;
using transform3d::Transform3dAction;
using Config = presets::testing::TempConfig;

Transform3dSegment segment(std::uint64_t start_ms, std::uint64_t end_ms) {
  Transform3dSegment s;
  s.id = 4;
  s.start_ms = start_ms;
  s.end_ms = end_ms;
  return s;
}

TEST(MotionMoves, SpanIsCapturedAtLeastOneAndAppliedWithinLimits) {
  struct Case {
    std::uint64_t start_ms, end_ms, captured_span;
  };
  for (const Case& c : {Case{1000, 1000, 1}, Case{2000, 1000, 1}, Case{1000, 3500, 2500}}) {
    EXPECT_EQ(move_from_segment(segment(c.start_ms, c.end_ms), {}).span_ms, c.captured_span);
  }
  struct Apply {
    std::uint64_t span, start_ms, end_ms;
  };
  for (const Apply& a : {Apply{1, 1000, 1500}, Apply{60000, 0, 20000}, Apply{3000, 10, 3010},
                         Apply{20000, UINT64_MAX - 5, UINT64_MAX}}) {
    MotionMove m;
    m.span_ms = a.span;
    Transform3dSegment s = segment(a.start_ms, a.start_ms + 1);
    apply_move(m, s);
    EXPECT_EQ(s.start_ms, a.start_ms);
    EXPECT_EQ(s.end_ms, a.end_ms) << a.span;
  }
}

TEST(MotionMoves, ApplyClampsAndNeverContinues) {
  MotionMove m;
  m.action = Transform3dAction::orbit;
  m.ease = MotionEase::spring;
  m.breathe = true;
  m.continuity = true;
  m.strength = 0.1f;
  m.start.scale = 2;
  m.start.yaw = -1.2f;
  m.end.persp = -1;
  Transform3dSegment s = segment(0, 100);
  apply_move(m, s);
  EXPECT_FLOAT_EQ(s.strength, 0.25f);
  EXPECT_FLOAT_EQ(s.start.scale, 1.35f);
  EXPECT_FLOAT_EQ(s.start.yaw, -0.9f);
  EXPECT_FLOAT_EQ(s.end.persp, 0);
  EXPECT_FALSE(s.continuity);
  EXPECT_EQ(s.action, Transform3dAction::orbit);
  EXPECT_EQ(s.ease, MotionEase::spring);
  EXPECT_TRUE(s.breathe);
  EXPECT_EQ(s.id, 4u);
}

TEST(MotionMoves, CaptureTakesTheGivenStartAndCopiesTheRest) {
  Transform3dSegment s = segment(100, 600);
  s.strength = 3;  // copied unchanged
  s.end.pitch = 0.9f;
  Transform3dPose from;
  from.x = 0.5f;
  MotionMove m = move_from_segment(s, from);
  EXPECT_FLOAT_EQ(m.start.x, 0.35f);
  EXPECT_FLOAT_EQ(m.end.pitch, 0.5f);
  EXPECT_FLOAT_EQ(m.strength, 3);
  EXPECT_TRUE(m.continuity);
  EXPECT_EQ(m.span_ms, 500u);
}

TEST(MotionPresetBytes, AcceptsOurKindOnly) {
  struct Case {
    const char* json;
    bool accepted;
  };
  const Case cases[] = {
      {R"({"id": "m1", "name": "a", "move": {}})", true},
      {R"({"id": "m1", "name": "a", "kind": "", "move": {}})", true},
      {R"({"id": "m1", "name": "a", "kind": "pivra.motion_preset.v1", "move": {}})", true},
      {R"({"id": "m1", "name": "a", "kind": "pivra.style_preset.v1", "move": {}})", false},
      {R"(["m1", "a", 5, "pivra.motion_preset.v1", {}])", true},
      {R"({"id": "m1", "name": "a", "move": {}}  )", true},
      {R"({"id": "m1", "name": "a", "move": {}} x)", false},
      {R"({"id": "m1", "name": "a"})", false},
      {R"({"id": "m1", "id": "m2", "name": "a", "move": {}})", false},
      {R"({"id": "m1", "name": "a", "move": {"ease": "easeOut"}})", false},
      {R"({"id": "m1", "name": "a", "move": {"span_ms": 2500.0}})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_preset_bytes(c.json).has_value(), c.accepted) << c.json;

  auto p = parse_preset_bytes(R"({"id": "m1", "name": "a", "move": {"action": "orbit"}})");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->created_ms, 0u);
  EXPECT_EQ(p->kind, "pivra.motion_preset.v1");
  MotionMove expected;
  expected.action = Transform3dAction::orbit;
  EXPECT_EQ(p->move, expected);
}

TEST(MotionMoveReading, TakesDefaultsAndRefusesOtherForms) {
  struct Case {
    const char* json;
    const char* error;  // empty: reads
  };
  const Case cases[] = {
      {R"({})", ""},
      {R"([])", ""},
      {R"({"comment": {"x": [1]}, "span_ms": 0})", ""},
      {R"(["orbit", false, true, 1, {}, [0.1], "linear", 9])", ""},
      {R"({"ease": "easeOut"})",
       "unknown variant `easeOut`, expected one of `linear`, `smooth`, `ease_out`, `spring`"},
      {R"({"ease": "Smooth"})", "unknown variant `Smooth`"},
      {R"({"span_ms": 2500.0})", "invalid type: floating point `2500.0`, expected u64"},
      {R"({"span_ms": -1})", "invalid value: integer `-1`, expected u64"},
      {R"({"start": null})", "invalid type: null, expected struct Transform3dPose"},
      {R"({"continuity": "yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"breathe": true, "breathe": false})", "duplicate field `breathe`"},
      {R"(["orbit", false, true, 1, {}, {}, "linear", 9, 1])", "trailing characters"},
      {R"(7)", "invalid type: integer `7`, expected struct MotionMove"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto m = json::from_slice<MotionMove>(c.json);
    if (*c.error == 0) {
      EXPECT_TRUE(m) << m.error().message();
    } else {
      ASSERT_FALSE(m);
      EXPECT_NE(m.error().message().find(c.error), std::string::npos) << m.error().message();
    }
  }
  auto only_action = json::from_slice<MotionMove>(R"({"action": "orbit", "strength": 1})");
  ASSERT_TRUE(only_action);
  EXPECT_EQ(only_action->action, Transform3dAction::orbit);
  EXPECT_TRUE(only_action->continuity);
  EXPECT_FALSE(only_action->breathe);
  EXPECT_FLOAT_EQ(only_action->strength, 1.0f);
  EXPECT_EQ(only_action->start, Transform3dPose{});
  EXPECT_EQ(only_action->end, Transform3dPose{});
  EXPECT_EQ(only_action->ease, MotionEase::smooth);
  EXPECT_EQ(only_action->span_ms, 2500u);
  EXPECT_FLOAT_EQ(json::from_slice<MotionMove>(R"({"strength": 3})")->strength, 3.0f)
      << "the reader does not clamp";
}

class MotionPresets : public Config {
 protected:
  fs::path dir() const { return config() / "motion-presets"; }
};

TEST_F(MotionPresets, CreateRoundTripsThroughTheFolder) {
  MotionMove m;
  m.action = Transform3dAction::hero;
  m.span_ms = 4200;
  auto made = create_preset("  Orbit  ", m);
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->name, "Orbit");
  EXPECT_TRUE(made->id.starts_with("m"));
  EXPECT_EQ(made->kind, "pivra.motion_preset.v1");
  auto path = preset_path(made->id);
  ASSERT_TRUE(path);
  EXPECT_EQ(read_preset_file(*path), made);
  EXPECT_EQ(list_presets(), std::vector<MotionPreset>{*made});

  auto second = create_preset("Orbit", m);
  ASSERT_TRUE(second);
  EXPECT_NE(second->id, made->id);
  EXPECT_EQ(list_presets().size(), 2u);

  auto blank = create_preset("   ", m);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().kind, PresetError::Kind::invalid_input);
  EXPECT_EQ(blank.error().message(), "name cannot be empty");
}

TEST_F(MotionPresets, ListSkipsForeignAndUnreadableFilesAndSorts) {
  put(dir() / "m1.json", R"({"id": "m1", "name": "b", "created_ms": 7, "move": {}})");
  put(dir() / "m2.json", R"({"id": "m2", "name": "a", "created_ms": 7, "move": {}})");
  put(dir() / "m3.json", R"({"id": "m3", "name": "old", "move": {}})");
  put(dir() / "m4.json", R"({"id": "m4", "name": "new", "created_ms": 9, "kind": "", "move": {}})");
  put(dir() / "m5.json", R"({"id": "m5", "name": "other", "kind": "x", "move": {}})");
  put(dir() / "preset.JSON", R"({"id": "m6", "name": "upper", "move": {}})");
  put(dir() / "m7.json", "{");
  std::vector<std::string> names;
  for (const auto& p : list_presets()) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"new", "a", "b", "old"}));
  EXPECT_TRUE(fs::exists(dir() / "m7.json"));
}

TEST_F(MotionPresets, AMoveIsKnownByItsFileNameWhateverIdItClaims) {
  // A hand-edited file pointing elsewhere, and a move exported into the
  // folder under its own name: both are listed, read and removed by file.
  put(config() / "x.json", R"({"id": "m1", "name": "outside", "move": {}})");
  put(dir() / "x.json", R"({"id": "../x", "name": "climber", "created_ms": 2, "move": {"span_ms": 900}})");
  ASSERT_TRUE(export_move(MotionMove{}, "Dolly in", dir() / "Dolly in.json"));
  const auto listed = list_presets();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, "Dolly in");
  EXPECT_EQ(listed[1].id, "x");
  for (const auto& p : listed) {
    SCOPED_TRACE(p.id);
    const auto path = preset_path(p.id);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->parent_path(), dir());
    ASSERT_TRUE(read_preset_file(*path));
    EXPECT_EQ(read_preset_file(*path)->name, p.name);
  }
  ASSERT_TRUE(remove_preset("x"));
  EXPECT_FALSE(fs::exists(dir() / "x.json"));
  EXPECT_TRUE(fs::exists(config() / "x.json")) << "the file outside the folder stays";
  for (const char* bad : {"", ".", "..", "../x", "a/b", "/etc/passwd"}) EXPECT_FALSE(preset_path(bad)) << bad;
}

TEST_F(MotionPresets, ImportTakesANewIdAndNamesBlankPresetsAfterTheFile) {
  put(root_ / "in" / "Dolly Zoom.json",
      R"({"id": "m1", "name": "   ", "created_ms": 3, "kind": "", "move": {"span_ms": 900}})");
  auto p = import_preset(root_ / "in" / "Dolly Zoom.json");
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->name, "Dolly Zoom");
  EXPECT_NE(p->id, "m1");
  EXPECT_NE(p->created_ms, 3u);
  EXPECT_EQ(p->kind, "");
  EXPECT_EQ(p->move.span_ms, 900u);
  EXPECT_EQ(read_preset_file(*preset_path(p->id)), p);

  const std::pair<const char*, const char*> names[] = {
      {".hidden", ".hidden"}, {"a.b.json", "a.b"}, {" x .json", " x "}};
  for (const auto& [file, name] : names) {
    put(root_ / "in" / file, R"({"id": "m1", "name": "", "move": {}})");
    auto q = import_preset(root_ / "in" / file);
    ASSERT_TRUE(q) << file;
    EXPECT_EQ(q->name, name);
  }
  put(root_ / "in" / "kept.json", R"({"id": "m1", "name": " Kept ", "move": {}})");
  EXPECT_EQ(import_preset(root_ / "in" / "kept.json")->name, " Kept ");
}

TEST_F(MotionPresets, ImportRefusesWhatIsNotAMove) {
  put(root_ / "style.json", R"({"id": "p1", "name": "s", "style": {}})");
  put(root_ / "foreign.json", R"({"id": "m1", "name": "s", "kind": "other", "move": {}})");
  for (const char* f : {"style.json", "foreign.json"}) {
    auto r = import_preset(root_ / f);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, PresetError::Kind::invalid_data);
    EXPECT_EQ(r.error().message(), "not a Pivra camera move");
  }
  auto missing = import_preset(root_ / "missing.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, PresetError::Kind::io);
  EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(MotionPresets, ExportWritesFilesThatImportBack) {
  auto made = create_preset("Push", MotionMove{});
  ASSERT_TRUE(made);
  const fs::path out = root_ / "out" / "deep" / "push.json";
  ASSERT_TRUE(export_preset(made->id, out));
  EXPECT_EQ(parse_preset_bytes(*base::read_file(out)), made);

  EXPECT_EQ(export_preset("m999", out).error().message(), "preset not found");
  EXPECT_EQ(export_preset("../motion-presets/" + made->id, out).error().message(),
            "preset not found");

  MotionMove m;
  m.span_ms = 777;
  ASSERT_TRUE(export_move(m, "  Loose ", root_ / "move.json"));
  auto back = parse_preset_bytes(*base::read_file(root_ / "move.json"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "Loose");
  EXPECT_EQ(back->move, m);
}

TEST_F(MotionPresets, RemoveDeletesOnlyItsOwnFile) {
  auto made = create_preset("Gone", MotionMove{});
  ASSERT_TRUE(made);
  ASSERT_TRUE(remove_preset(made->id));
  EXPECT_TRUE(list_presets().empty());
  EXPECT_TRUE(remove_preset(made->id));  // no file: still fine
  put(config() / "keep.json", "{}");
  EXPECT_TRUE(remove_preset("../keep"));
  EXPECT_TRUE(fs::exists(config() / "keep.json"));
}

}  // namespace
}  // namespace pivra::motion_preset
