// 3D camera moves and camera layouts: poses, blends, placing and tidying.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/project/camera_layout.h"
#include "model/project/transform3d.h"

namespace pivra {
namespace {

using namespace transform3d;
using namespace camera_layout;
using Range = std::optional<std::pair<std::uint64_t, std::uint64_t>>;

void expect_pose(const Transform3dPose& p, const Transform3dPose& e, float tol = 1e-5f) {
  EXPECT_NEAR(p.yaw, e.yaw, tol);
  EXPECT_NEAR(p.pitch, e.pitch, tol);
  EXPECT_NEAR(p.persp, e.persp, tol);
  EXPECT_NEAR(p.x, e.x, tol);
  EXPECT_NEAR(p.y, e.y, tol);
  EXPECT_NEAR(p.scale, e.scale, tol);
}

Transform3dSegment move(std::uint64_t id, std::uint64_t start, std::uint64_t end,
                        Transform3dAction action = Transform3dAction::push_in) {
  return Transform3dSegment::make(id, start, end, action);
}

TEST(Transform3d, NewPanMove) {
  auto s = Transform3dSegment::make(7, 1000, 1000, Transform3dAction::pan);
  EXPECT_EQ(s.end_ms, 1001u);
  EXPECT_FLOAT_EQ(s.strength, 0.7f);
  EXPECT_EQ(s.ease, MotionEase::smooth);
  EXPECT_TRUE(s.continuity);
  EXPECT_FALSE(s.breathe);
  expect_pose(s.start, Transform3dPose::flat());
  expect_pose(s.end, {0.084f, 0.021f, 0.242f, 0.154f, 0, 1});
}

TEST(Transform3d, ActionsFillEndPoses) {
  auto push = move(1, 0, 1000);
  EXPECT_EQ(push.ease, MotionEase::ease_out);
  expect_pose(push.end, {0, 0.021f, 0.362f, 0, 0, 1.042f});

  auto sweep = move(1, 0, 1000, Transform3dAction::sweep);
  const float a = 0.7f;
  sweep.apply_action({0.3f, 0, 0, 0, 0, 1});
  EXPECT_NEAR(sweep.end.yaw, -0.64f * a, 1e-6);
  sweep.apply_action({0.02f, 0, 0, 0, 0, 1});
  EXPECT_NEAR(sweep.end.yaw, 0.64f * a, 1e-6);

  auto reset = move(1, 0, 1000, Transform3dAction::reset);
  reset.apply_action({0.5f, 0.2f, 0.3f, 0.1f, 0.1f, 1.2f});
  expect_pose(reset.end, Transform3dPose::flat());

  auto hero = move(1, 0, 1000, Transform3dAction::hero);
  hero.continuity = false;
  hero.apply_action({});
  expect_pose(hero.start, {0.042f, 0.021f, 0.188f, 0, 0, 1});
  expect_pose(hero.end, {0.28f, 0.112f, 0.384f, 0, 0, 1});
}

TEST(Transform3d, StrengthAndPosesAreClamped) {
  auto s = move(1, 500, 100);
  s.strength = 0.1f;
  s.start = {3, -2, 9, 1, -1, 9};
  auto c = s.clamped();
  EXPECT_FLOAT_EQ(c.strength, 0.25f);
  EXPECT_EQ(c.end_ms, 501u);
  expect_pose(c.start, {0.9f, -0.5f, 0.7f, 0.35f, -0.35f, 1.35f});
  s.apply_action({});
  EXPECT_FLOAT_EQ(s.strength, 0.25f) << "stored clamped";
  Transform3dPose nan{NAN, 0, 0, 0, 0, INFINITY};
  expect_pose(nan.clamped(), Transform3dPose::flat());
}

TEST(Transform3d, ChipsAndEases) {
  EXPECT_EQ(action_from_chip("x3d-pull"), Transform3dAction::pull_out);
  EXPECT_EQ(action_from_chip("x3d-reset"), Transform3dAction::reset);
  EXPECT_FALSE(action_from_chip("x3d-dolly"));
  EXPECT_FLOAT_EQ(apply_ease(MotionEase::smooth, 0.5f), 0.5f);
  EXPECT_FLOAT_EQ(apply_ease(MotionEase::ease_out, 0.5f), 0.75f);
  EXPECT_NEAR(apply_ease(MotionEase::spring, 1.0f), 0.91f, 0.01f);
}

TEST(Transform3d, PlacingNewMoves) {
  struct Case {
    std::vector<Transform3dSegment> segments;
    std::uint64_t t, media;
    Range expected;
  };
  const Case cases[] = {
      {{move(1, 8000, 9000), move(2, 10400, 12000)}, 10000, 60000, std::pair{9000ull, 10400ull}},
      {{}, 0, 60000, std::pair{0ull, 2500ull}},
      {{}, 20000, 60000, std::pair{19375ull, 21875ull}},
      {{move(1, 8000, 9000), move(2, 9400, 12000)}, 9200, 60000, std::nullopt},
      {{move(1, 8000, 9000)}, 8500, 60000, std::nullopt},
      {{}, 70000, 60000, std::pair{57500ull, 60000ull}},
      {{}, 0, 300, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(place_transform3d(c.segments, c.t, c.media), c.expected) << c.t;
}

TEST(Transform3d, IdlePoseHoldsAndSettles) {
  std::vector<Transform3dSegment> list = {move(1, 1000, 2000), move(2, 5000, 6000)};
  expect_pose(idle_pose_at(list, 500), Transform3dPose::flat());
  expect_pose(idle_pose_at(list, 2000), list[0].end.clamped());
  auto mid = idle_pose_at(list, 2300);
  EXPECT_GT(mid.persp, 0.0f);
  EXPECT_LT(mid.persp, list[0].end.persp);
  expect_pose(idle_pose_at(list, 2900), Transform3dPose::flat());
  // The end of a move shows its end pose itself, not the eased progress.
  auto spring = move(3, 1000, 2000);
  spring.ease = MotionEase::spring;
  std::vector<Transform3dSegment> one = {spring};
  expect_pose(transform3d_pose_at(one, 2000), spring.end.clamped());
  EXPECT_LT(transform3d_pose_at(one, 1999).scale, spring.end.scale);
}

TEST(Transform3d, BreathingDriftsTheHeldPose) {
  auto s = move(1, 0, 1000);
  s.breathe = true;
  std::vector<Transform3dSegment> list = {s};
  auto p = idle_pose_at(list, 1000);
  float w = 2.0f * static_cast<float>(M_PI) * 1000.0f / 3200.0f;
  EXPECT_NEAR(p.yaw, s.end.yaw + 0.016f * 0.7f * std::sin(w), 1e-5);
  EXPECT_NE(p.pitch, s.end.pitch);
}

TEST(Transform3d, PoseInsideAMove) {
  std::vector<Transform3dSegment> list = {move(1, 1000, 2000)};
  expect_pose(transform3d_pose_at(list, 1000), Transform3dPose::flat());
  auto half = transform3d_pose_at(list, 1500);
  EXPECT_GT(half.persp, 0.0f);
  EXPECT_GT(half.pitch, 0.021f * 0.75f) << "push_in lifts the pitch in the middle";
  EXPECT_LE(half.scale, 1.042f);
  expect_pose(transform3d_pose_at(list, 1999), list[0].end.clamped(), 2e-3f);
}

TEST(Transform3d, MoveWithoutContinuityBlendsFromTheHeldPose) {
  auto first = move(1, 0, 1000, Transform3dAction::hero);
  auto second = move(2, 1200, 3000, Transform3dAction::pan);
  second.continuity = false;
  second.start = Transform3dPose::flat();
  std::vector<Transform3dSegment> list = {first, second};
  auto held = idle_pose_at(list, 1200);
  expect_pose(transform3d_pose_at(list, 1200), held);
  // Flat start pose: the blend takes 360 ms.
  auto inside = transform3d_pose_at(list, 1380);
  EXPECT_NE(inside.yaw, held.yaw);
  auto after = transform3d_pose_at(list, 1560);
  auto unblended = list;
  unblended[1].continuity = true;
  unblended[0].end = Transform3dPose::flat();
  EXPECT_NEAR(after.x, transform3d_pose_at(unblended, 1560).x, 1e-5);
  // A short move blends over half its length.
  auto short_move = second;
  short_move.end_ms = 1400;
  std::vector<Transform3dSegment> short_list = {first, short_move};
  EXPECT_NE(transform3d_pose_at(short_list, 1299).x, transform3d_pose_at(short_list, 1399).x);
}

TEST(Transform3d, ReadsWithDefaultsAndRefusesBadValues) {
  auto s = json::from_str<Transform3dSegment>(R"({"id": 4, "start_ms": 1000, "end_ms": 3000})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->action, Transform3dAction::push_in);
  EXPECT_TRUE(s->continuity);
  EXPECT_FLOAT_EQ(s->strength, 0.7f);
  EXPECT_EQ(s->start, Transform3dPose::flat());
  EXPECT_EQ(s->ease, MotionEase::smooth);
  EXPECT_TRUE(json::from_str<Transform3dSegment>("[4, 1000, 3000]"));
  EXPECT_EQ(json::from_str<Transform3dSegment>("[4, 1000]").error().message(),
            "invalid length 2, expected struct Transform3dSegment with 10 elements at line 1 column 9");
  for (const char* pose : {"{}", "[]"})
    EXPECT_EQ(json::from_str<Transform3dPose>(pose).value(), Transform3dPose::flat());
  EXPECT_FLOAT_EQ(json::from_str<Transform3dPose>("[0.2]")->yaw, 0.2f);
  auto wild = json::from_str<Transform3dPose>(R"({"yaw": 3.0, "scale": 9})");
  EXPECT_FLOAT_EQ(wild->yaw, 3.0f) << "the reader does not clamp";
  EXPECT_FALSE(json::from_str<Transform3dSegment>(R"({"id": 1, "start_ms": 0, "end_ms": 1, "start": null})"));
  EXPECT_EQ(json::from_str<Transform3dSegment>(R"({"id": 1, "start_ms": 0, "end_ms": 1, "action": "dolly"})")
                .error()
                .text,
            "unknown variant `dolly`, expected one of `push_in`, `pull_out`, `pan`, `sweep`, "
            "`enter`, `orbit`, `rise`, `turn`, `hero`, `reset`");
  EXPECT_EQ(json::from_str<Transform3dSegment>(R"({"id": 1, "start_ms": 0, "end_ms": 1, "ease": {"spring": null}})")
                ->ease,
            MotionEase::spring);
  EXPECT_FALSE(json::from_str<Transform3dSegment>(R"({"id": 1, "start_ms": 0, "end_ms": 1, "ease": "Spring"})"));
  EXPECT_EQ(json::from_str<Transform3dSegment>(R"({"id": 1, "start_ms": 0, "end_ms": 1, "strength": 1e39})").error().message(),
            "number out of range at line 1 column 54");
}

TEST(Transform3d, PresetFileLayout) {
  MotionPreset p{"m1", "Push", 5, std::string(kMotionPresetKind), {}};
  p.move.strength = 1;
  auto text = json::to_string_pretty(p).value();
  EXPECT_NE(text.find("    \"strength\": 1.0,\n    \"start\": {\n      \"yaw\": 0.0,"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\"scale\": 1.0\n    },"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\"span_ms\": 2500\n  }\n}")) << text;
  EXPECT_EQ(json::from_slice<MotionPreset>(text).value(), p);
}

std::vector<CameraLayoutSegment> layouts(std::initializer_list<CameraLayoutSegment> l) { return l; }

CameraLayoutSegment layout(std::uint64_t start, std::uint64_t end, CameraStage stage,
                           MotionEase ease = MotionEase::linear) {
  CameraLayoutSegment s;
  s.id = start;
  s.start_ms = start;
  s.end_ms = end;
  s.stage = stage;
  s.ease = ease;
  return s;
}

TEST(CameraLayout, BlendsInAndOut) {
  auto list = layouts({layout(1000, 5000, CameraStage::full)});
  const Layout pip{CameraStage::pip, SplitSide::left}, full{CameraStage::full, SplitSide::left};
  struct Case {
    std::uint64_t t;
    LayoutBlend expected;
  };
  const Case cases[] = {
      {500, {pip, pip, 1}},      {1250, {pip, full, 0.5f}}, {3000, {full, full, 1}},
      {4750, {full, pip, 0.5f}}, {5000, {pip, pip, 1}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(layout_blend_at(list, c.t, CameraStage::pip, SplitSide::left), c.expected) << c.t;
  EXPECT_FLOAT_EQ(layout_blend_at(layouts({layout(1000, 5000, CameraStage::full, MotionEase::smooth)}),
                                  1125, CameraStage::pip, SplitSide::left)
                      .factor,
                  0.15625f);
}

TEST(CameraLayout, AdjacentSegmentsHandOverWithoutOutBlend) {
  auto list = layouts({layout(1000, 5000, CameraStage::full), layout(5000, 9000, CameraStage::screen)});
  auto at4900 = layout_blend_at(list, 4900, CameraStage::pip, SplitSide::left);
  EXPECT_EQ(at4900.from.stage, CameraStage::full);
  EXPECT_EQ(at4900.to.stage, CameraStage::full);
  auto at5100 = layout_blend_at(list, 5100, CameraStage::pip, SplitSide::left);
  EXPECT_EQ(at5100.from.stage, CameraStage::full);
  EXPECT_EQ(at5100.to.stage, CameraStage::screen);
  EXPECT_FLOAT_EQ(at5100.factor, 0.2f);
}

TEST(CameraLayout, PosesOfEachStage) {
  LayoutRect screen{100, 100, 1600, 900}, pip{1500, 800, 300, 200};
  EXPECT_EQ(layout_pose(CameraStage::pip, SplitSide::left, screen, pip, 1920, 1080),
            (CameraLayoutPose{screen, pip, 1, 1}));
  auto full = layout_pose(CameraStage::full, SplitSide::left, screen, pip, 1920, 1080);
  EXPECT_EQ(full.screen, (LayoutRect{900, 550, 0, 0}));
  EXPECT_EQ(full.camera, (LayoutRect{0, 0, 1920, 1080}));
  EXPECT_EQ(full.screen_opacity, 0);
  auto only = layout_pose(CameraStage::screen, SplitSide::left, screen, pip, 1920, 1080);
  EXPECT_EQ(only.camera, (LayoutRect{1650, 900, 0, 0}));
  EXPECT_EQ(only.camera_opacity, 0);

  // Side by side on 1920 x 1080: margin 48, usable 1824 x 984.
  LayoutRect square_cam{0, 0, 400, 400};
  auto left = layout_pose(CameraStage::split, SplitSide::left, {0, 0, 1600, 900}, square_cam, 1920, 1080);
  float d = 1 + 16.0f / 9.0f, h = 1824 / d;
  EXPECT_NEAR(left.camera.x, 48, 1e-3);
  EXPECT_NEAR(left.camera.w, h, 1e-3);
  EXPECT_NEAR(left.screen.x, 48 + h, 1e-3);
  EXPECT_NEAR(left.screen.h, h, 1e-3);
  EXPECT_NEAR(left.camera.y, (1080 - h) / 2, 1e-3);
  auto right = layout_pose(CameraStage::split, SplitSide::right, {0, 0, 1600, 900}, square_cam, 1920, 1080);
  EXPECT_NEAR(right.screen.x, 48, 1e-3);
  // A 2 x 2 camera counts as 16/9: the pair is 32/9 wide.
  auto tiny = layout_pose(CameraStage::split, SplitSide::left, {0, 0, 1600, 900}, {0, 0, 2, 2}, 1920, 1080);
  EXPECT_NEAR(tiny.camera.w, tiny.screen.w, 1e-3);
  // Stacked on 400 x 300: margin 13.5.
  auto top = layout_pose(CameraStage::split, SplitSide::top, {0, 0, 1600, 900}, square_cam, 400, 300);
  float b = 1 / (1 + 9.0f / 16.0f), uh = 300 - 27;
  float w = (373.0f / uh >= b) ? uh * b : 373.0f;
  EXPECT_NEAR(top.camera.w, w, 1e-3);
  EXPECT_NEAR(top.camera.y, (300 - uh) / 2, 1e-3);
  EXPECT_NEAR(top.screen.y, top.camera.y + w, 1e-3);
  auto bottom = layout_pose(CameraStage::split, SplitSide::bottom, {0, 0, 1600, 900}, square_cam, 400, 300);
  EXPECT_NEAR(bottom.camera.y, bottom.screen.y + w * 9 / 16, 1e-3);
}

TEST(CameraLayout, PoseAtInterpolates) {
  LayoutRect screen{100, 100, 1600, 900}, pip{1500, 800, 300, 200};
  EXPECT_EQ(layout_pose_at({}, 1000, CameraStage::pip, SplitSide::left, screen, pip, 1920, 1080),
            layout_pose(CameraStage::pip, SplitSide::left, screen, pip, 1920, 1080));
  auto list = layouts({layout(1000, 5000, CameraStage::full)});
  auto mid = layout_pose_at(list, 1250, CameraStage::pip, SplitSide::left, screen, pip, 1920, 1080);
  EXPECT_FLOAT_EQ(mid.camera.w, (300 + 1920) / 2.0f);
  EXPECT_FLOAT_EQ(mid.screen_opacity, 0.5f);
  EXPECT_FLOAT_EQ(mid.screen.w, 800);
}

TEST(CameraLayout, CameraShare) {
  auto list = layouts({layout(1000, 5000, CameraStage::split)});
  EXPECT_FLOAT_EQ(camera_mix_at_with(list, 3000, CameraStage::pip), 0.45f);
  EXPECT_FLOAT_EQ(camera_mix_at_with(list, 1250, CameraStage::pip), 0.225f);
  EXPECT_FLOAT_EQ(camera_mix_at_with(list, 500, CameraStage::full), 1.0f);
}

TEST(CameraLayout, Placing) {
  struct Case {
    std::vector<CameraLayoutSegment> segments;
    std::uint64_t t;
    Range expected;
  };
  const Case cases[] = {
      {{layout(4000, 6000, CameraStage::full)}, 2000, std::pair{0ull, 4000ull}},
      {{}, 2000, std::pair{2000ull, 6000ull}},
      {{layout(1000, 1800, CameraStage::full), layout(2300, 3000, CameraStage::full)}, 2000,
       std::pair{1800ull, 2300ull}},
      {{layout(1000, 1800, CameraStage::full), layout(2100, 3000, CameraStage::full)}, 2000, std::nullopt},
      {{layout(1000, 3000, CameraStage::full)}, 2000, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(place_camera_layout(c.segments, c.t, 60000), c.expected) << c.t;
}

TEST(CameraLayout, Tidying) {
  auto a = layout(5000, 5600, CameraStage::full);
  auto b = layout(1000, 10000, CameraStage::full);
  auto c = layout(1000, 10000, CameraStage::screen);
  c.id = 0;
  c.transition_in_ms = 3000;
  auto d = layout(200, 100, CameraStage::split);
  std::vector<CameraLayoutSegment> list = {a, b, c, d};
  normalize_camera_layouts(list);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].start_ms, 200u);
  EXPECT_EQ(list[0].end_ms, 201u);
  EXPECT_EQ(list[0].transition_in_ms, 0u);
  EXPECT_EQ(list[1].id, 0u);
  EXPECT_EQ(list[1].transition_in_ms, 1500u);
  EXPECT_EQ(list[2].transition_in_ms, 500u);
  EXPECT_EQ(list[3].transition_in_ms, 200u);
  EXPECT_EQ(list[3].transition_out_ms, 200u);
}

TEST(CameraLayout, ReadsWithDefaults) {
  auto s = json::from_str<CameraLayoutSegment>(R"({"id": 1, "start_ms": 0, "end_ms": 10})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->stage, CameraStage::full);
  EXPECT_EQ(s->split_side, SplitSide::left);
  EXPECT_EQ(s->transition_in_ms, 500u);
  EXPECT_EQ(s->ease, MotionEase::smooth);
  EXPECT_EQ(json::from_str<CameraLayoutSegment>(R"({"id": 1, "start_ms": 0, "end_ms": 10, "stage": "side"})")
                .error()
                .text,
            "unknown variant `side`, expected one of `pip`, `split`, `full`, `screen`");
}

}  // namespace
}  // namespace pivra
