#include "render/scene.h"

#include <gtest/gtest.h>

#include <bit>

#include "render/tests/scene_frame.h"

namespace pivra::scene {
namespace {

using overlay::OverlayMode;
using overlay::OverlaySegment;

// A 1080p frame of a 1080p recording at t.
SceneFrame frame_of(const EditDecision& edit, std::uint64_t t) { return testing::frame_of(edit, t, 1920, 1080); }

ZoomSegment zoom(std::uint64_t id, std::uint64_t start, std::uint64_t end, bool manual) {
  return {id, start, end, 0, 0, {0.25, 0.25}, 2.0, manual, true};
}

float as_float(std::int32_t bits) { return std::bit_cast<float>(bits); }

TEST(Scene, PlainFrame) {
  EditDecision edit;
  Uniforms u = evaluate(frame_of(edit, 1000));
  EXPECT_EQ(u.out_size[0], 1920);
  EXPECT_EQ(u.out_size[1], 1080);
  EXPECT_EQ(u.video_rect, (Vec4{0, 0, 1920, 1080}));
  EXPECT_EQ(u.crop_uv, (Vec4{0, 0, 1, 1}));
  EXPECT_EQ(u.has_video, 1);
  EXPECT_EQ(u.has_camera, 0);
  EXPECT_EQ(u.pip_rect, Vec4{});
  EXPECT_EQ(u.bg0, (Vec4{0x1C / 255.0f, 0x1C / 255.0f, 0x1E / 255.0f, 1}));
  EXPECT_EQ(u.bg1, (Vec4{0x3A / 255.0f, 0x2A / 255.0f, 0x6A / 255.0f, 1}));
  EXPECT_EQ(u.bg_fill, 0);
  EXPECT_EQ(u.has_cursor, 0);
  EXPECT_EQ(u.extra.z, 66);  // 22 x 4, drawn at the largest size the slider sets, 3x
  EXPECT_EQ(u.cinematic, Vec4{});
  EXPECT_EQ(u.overlay_count, 0);
  EXPECT_EQ(u.tail0, 0);
}

TEST(Scene, ZoomFollowsTheAutoZoomSwitchAndTheGate) {
  EditDecision edit;
  edit.zooms = {zoom(1, 0, 4000, false), zoom(2, 5000, 9000, true)};
  struct Case {
    const char* name;
    bool auto_zoom;
    bool gated;
    std::uint64_t t;
    Vec4 crop;
  };
  const Vec4 whole{0, 0, 1, 1};
  const Vec4 zoomed{0, 0, 0.5f, 0.5f};
  const Case cases[] = {
      {"automatic zoom on", true, false, 2000, zoomed},
      {"automatic zoom off ignores automatic zooms", false, false, 2000, whole},
      {"automatic zoom off keeps manual zooms", false, false, 6000, zoomed},
      {"the zoom gate stops every zoom", true, true, 6000, whole},
  };
  const std::vector<std::string> no_zoom = {"pivra.background", "pivra.cursor"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    edit.auto_zoom = c.auto_zoom;
    SceneFrame f = frame_of(edit, c.t);
    if (c.gated) f.enabled_effects = &no_zoom;
    EXPECT_EQ(evaluate(f).crop_uv, c.crop);
  }
}

TEST(Scene, ViewportAtManualOnlyLooksAtTheLastManualZoom) {
  const std::vector<ZoomSegment> zooms = {zoom(1, 0, 9000, true), zoom(2, 1000, 2000, false),
                                          zoom(3, 3000, 4000, true)};
  EXPECT_EQ(viewport_at(zooms, 1500, false, ZoomMotion::smooth).scale, 2);
  EXPECT_EQ(viewport_at(zooms, 1500, true, ZoomMotion::smooth).scale, 2);
  // After the later manual zoom ends, the earlier one covering t is not used.
  EXPECT_EQ(viewport_at(zooms, 5000, false, ZoomMotion::smooth).scale, 1);
  EXPECT_EQ(viewport_at({}, 5000, false, ZoomMotion::smooth).scale, 1);
}

TEST(Scene, GlassLoupeKeepsTheCardFlat) {
  EditDecision edit;
  auto seg = transform3d::Transform3dSegment::make(1, 0, 10000, transform3d::Transform3dAction::orbit);
  edit.transform3d = {seg};
  const auto pose = transform3d::transform3d_pose_at(edit.transform3d, 5000);
  edit.auto_zoom_style.blur_zoom = true;
  edit.auto_zoom_style.blur_screen = true;

  Uniforms tilted = evaluate(frame_of(edit, 5000));
  ASSERT_EQ(tilted.cinematic.w, 1);
  EXPECT_EQ(tilted.cinematic, (Vec4{pose.yaw, pose.pitch, pose.persp, 1}));
  EXPECT_LT(tilted.video_rect.z, 1920);  // fitted and framed deeper
  EXPECT_EQ(tilted.motion_extra.y, 6);

  edit.auto_zoom_style.effect = project::ZoomEffect::glass_loupe;
  Uniforms loupe = evaluate(frame_of(edit, 5000));
  EXPECT_EQ(loupe.cinematic, Vec4{});
  EXPECT_EQ(loupe.video_rect, (Vec4{0, 0, 1920, 1080}));
  EXPECT_EQ(loupe.motion_extra.y, 0);
  EXPECT_EQ(loupe.tail0, 1);
}

// Every size the slider and the settings give draws as set, 22 px a 1x; a
// pulse grows the smallest cursor from its own size.
TEST(Scene, TheCursorDrawsAtTheSizeSet) {
  const struct {
    float scale, px;
  } cases[] = {{0.5f, 11}, {1, 22}, {1.5f, 33}, {3, 66}, {0.1f, 11}, {4, 66}};
  const std::vector<NormalizedSample> clicks = {{1000, 0.2f, 0.3f}}, path = {{900, 0.2f, 0.3f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    EditDecision edit;
    edit.cursor.scale = c.scale;
    EXPECT_FLOAT_EQ(evaluate(frame_of(edit, 1000)).extra.z, c.px);
    SceneFrame f = frame_of(edit, 1275);
    f.clicks = clicks;
    f.cursor_path = path;
    EXPECT_NEAR(evaluate(f).extra.z, c.px * (1 + 0.35f * 0.5f * 0.85f), 1e-3);
  }
}

TEST(Scene, ClickRipple) {
  EditDecision edit;
  const std::vector<NormalizedSample> clicks = {{1000, 0.2f, 0.3f}};
  const std::vector<NormalizedSample> path = {{900, 0.2f, 0.3f}};
  struct Case {
    std::uint64_t t;
    bool active;
    float progress;
    float size;
  };
  const float base = 22 * 1.0f;  // cursor scale 1
  const Case cases[] = {
      {999, false, 0, base},
      {1000, true, 0, base},  // a click exactly now: no pulse yet
      {1275, true, 0.5f, base * (1 + 0.35f * 0.5f * 0.85f)},
      {1550, true, 1, base},
      {1551, false, 0, base},
  };
  edit.cursor.scale = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    SceneFrame f = frame_of(edit, c.t);
    f.clicks = clicks;
    f.cursor_path = path;
    Uniforms u = evaluate(f);
    EXPECT_NEAR(u.extra.w, c.progress, 1e-6);
    EXPECT_NEAR(u.extra.z, c.size, 1e-4);
    EXPECT_EQ(u.cursor.z, c.active ? 0.2f : 0);
    EXPECT_EQ(u.cursor.w, c.active ? 0.3f : 0);
  }
  // No ripple from an invisible cursor or without click zoom.
  edit.cursor.visible = false;
  SceneFrame f = frame_of(edit, 1200);
  f.clicks = clicks;
  EXPECT_EQ(evaluate(f).extra.w, 0);
  edit.cursor.visible = true;
  edit.cursor.click_zoom = 0.005f;
  SceneFrame g = frame_of(edit, 1200);
  g.clicks = clicks;
  EXPECT_EQ(evaluate(g).extra.w, 0);
}

TEST(Scene, CursorPathAndIdleHiding) {
  const std::vector<NormalizedSample> path = {{1000, 0.1f, 0.1f}, {2000, 0.5f, 0.9f}};
  struct Case {
    const char* name;
    bool smooth;
    std::uint32_t hide_idle_ms;
    std::uint64_t t;
    bool shown;
    float u, v;
  };
  const Case cases[] = {
      {"before the first sample", true, 0, 999, false, 0, 0},
      {"smoothed half way", true, 0, 1500, true, 0.3f, 0.5f},
      {"unsmoothed holds the sample", false, 0, 1500, true, 0.1f, 0.1f},
      {"the last sample holds", true, 0, 9000, true, 0.5f, 0.9f},
      {"idle for longer than hide_idle_ms", true, 500, 2501, false, 0, 0},
      {"idle exactly hide_idle_ms", true, 500, 2500, true, 0.5f, 0.9f},
      {"hide_idle_ms 0 never hides", true, 0, 100000, true, 0.5f, 0.9f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditDecision edit;
    edit.cursor.smooth = c.smooth;
    edit.cursor.hide_idle_ms = c.hide_idle_ms;
    SceneFrame f = frame_of(edit, c.t);
    f.cursor_path = path;
    Uniforms u = evaluate(f);
    EXPECT_EQ(u.has_cursor, c.shown ? 1 : 0);
    EXPECT_NEAR(u.cursor.x, c.u, 1e-6);
    EXPECT_NEAR(u.cursor.y, c.v, 1e-6);
  }
}

TEST(Scene, MotionHints) {
  EditDecision edit;
  ZoomSegment z = zoom(1, 1000, 3000, false);
  z.feather_in_ms = 1000;
  edit.zooms = {z};
  edit.auto_zoom_style.blur_cursor = true;
  edit.auto_zoom_style.blur_screen = true;
  edit.auto_zoom_style.blur_zoom = true;
  const std::vector<NormalizedSample> path = {{1000, 0.1f, 0.1f}, {2000, 0.5f, 0.5f}};
  SceneFrame f = frame_of(edit, 1500);
  f.cursor_path = path;
  Uniforms u = evaluate(f);
  EXPECT_EQ(u.motion_extra.y, 7);
  EXPECT_GT(u.motion_extra.x, 0);             // zooming in
  EXPECT_LT(u.motion.z, 0);                   // window moving towards the top-left centre
  EXPECT_NEAR(u.motion.x, 0.1f + 0.4f * 0.484f, 1e-5);  // cursor 16 ms earlier

  edit.auto_zoom_style = {};
  Uniforms still = evaluate(frame_of(edit, 1500));
  EXPECT_EQ(still.motion, Vec4{});
  EXPECT_EQ(still.motion_extra.x, 0);
  EXPECT_EQ(still.motion_extra.y, 0);
}

TEST(Scene, OverlaysTakeEightRecordsInZOrder) {
  EditDecision edit;
  for (std::uint64_t i = 0; i < 10; ++i) {
    auto seg = OverlaySegment::new_with_mode(i + 1, 0, 5000, OverlayMode::box);
    seg.z = static_cast<std::int32_t>(10 - i);  // reverse z: the last ones draw first
    seg.mask.opacity = static_cast<float>(i) / 10;
    edit.overlays.push_back(seg);
  }
  for (OverlayMode m : {OverlayMode::text, OverlayMode::pen, OverlayMode::magnifier}) {
    auto seg = OverlaySegment::new_with_mode(100, 0, 5000, m);
    seg.z = -5;
    edit.overlays.push_back(seg);
  }
  // The text, pen and lens lie lowest: they take the first three records,
  // the boxes of highest z after them.
  Uniforms u = evaluate(frame_of(edit, 1000));
  ASSERT_EQ(u.overlay_count, 8);
  const std::int32_t lowest[] = {compositor::kOverlayMark, compositor::kOverlayMark, compositor::kOverlayLens};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(u.overlays[i].mode, lowest[i]) << i;
  for (int i = 3; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(u.overlays[i].look.x, (12 - i) / 10.0f, 1e-6);
    EXPECT_EQ(u.overlays[i].mode, 0);
  }
  // Outside the segments nothing shows; the overlay gate clears them.
  EXPECT_EQ(evaluate(frame_of(edit, 5000)).overlay_count, 0);
  const std::vector<std::string> no_overlays = {"pivra.background"};
  SceneFrame f = frame_of(edit, 1000);
  f.enabled_effects = &no_overlays;
  EXPECT_EQ(evaluate(f).overlay_count, 0);
}

TEST(Scene, OverlayRecordFields) {
  EditDecision edit;
  auto arrow = OverlaySegment::new_with_mode(1, 0, 5000, OverlayMode::arrow);
  arrow.mask.content_mut().from = {0.25f, 0.5f};
  arrow.mask.content_mut().to = {1.5f, -1};
  arrow.mask.arrow_head = overlay::ArrowHead::both;
  arrow.mask.color = overlay::OverlayColor::rgb(0xFF8000);
  arrow.mask.dashed = true;
  auto mosaic = OverlaySegment::new_with_mode(2, 0, 5000, OverlayMode::mosaic);
  mosaic.mask.stroke_px = 100;
  mosaic.mask.stroke_style = overlay::OverlayStrokeStyle::dotted;
  mosaic.mask.shape = overlay::OverlayShape::rectangle;
  mosaic.mask.round = 0;
  mosaic.mask.color = overlay::OverlayColor::transparent();
  auto spot = OverlaySegment::new_with_mode(3, 0, 5000, OverlayMode::highlight);
  spot.highlight.shape = overlay::OverlayShape::square;
  spot.highlight.round = 0.2f;
  auto off = OverlaySegment::new_with_mode(4, 0, 5000, OverlayMode::box);
  off.mask.enabled = false;
  edit.overlays = {arrow, mosaic, spot, off};

  Uniforms u = evaluate(frame_of(edit, 100));
  ASSERT_EQ(u.overlay_count, 3);
  const Overlay& a = u.overlays[0];
  EXPECT_EQ(a.mode, 3);
  EXPECT_EQ(a.geo, (Vec4{480, 540, 1920, 0}));
  EXPECT_EQ(a.p0, 3);
  EXPECT_EQ(a.color, (Vec4{1, 0x80 / 255.0f, 0, 1}));
  const Overlay& m = u.overlays[1];
  EXPECT_EQ(m.mode, 4);
  EXPECT_EQ(m.look.y, 64);
  EXPECT_EQ(m.shape, 2);
  EXPECT_EQ(m.color, (Vec4{0, 0, 0, 2}));
  const Overlay& s = u.overlays[2];
  EXPECT_EQ(s.mode, 1);
  EXPECT_EQ(s.shape, 1);
}

TEST(Scene, ParseRgb) {
  const Vec4 black{0, 0, 0, 1};
  const Vec4 teal{0x12 / 255.0f, 0xAB / 255.0f, 0xEF / 255.0f, 1};
  const std::pair<const char*, Vec4> cases[] = {
      {"#12abef", teal}, {"#12ABEF", teal}, {"  #12abef\t", teal}, {"##12abef", teal},
      {"12abef", teal},  {"#fff", black},   {"#12abeg", black},    {"", black},
      {"#12abef00", black}, {"+2abef", {0x02 / 255.0f, 0xAB / 255.0f, 0xEF / 255.0f, 1}},
      {"#FFFFFF", {1, 1, 1, 1}}, {"# 12abef", black},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_rgb(text), want);
  }
}

TEST(Scene, BackgroundFill) {
  using project::BackgroundFill;
  struct Case {
    BackgroundFill fill;
    bool texture;
    std::int32_t want;
    float bg0_alpha;
  };
  const Case cases[] = {
      {BackgroundFill::solid, true, 0, 1},     {BackgroundFill::gradient, false, 1, 1},
      {BackgroundFill::gradient, true, 2, 1},  {BackgroundFill::wallpaper, false, 0, 1},
      {BackgroundFill::wallpaper, true, 2, 1}, {BackgroundFill::image, true, 2, 1},
      {BackgroundFill::blur, true, 0, 1},      {BackgroundFill::transparent, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fill));
    EditDecision edit;
    edit.bg.fill = c.fill;
    SceneFrame f = frame_of(edit, 0);
    f.background_texture_available = c.texture;
    Uniforms u = evaluate(f);
    EXPECT_EQ(u.bg_fill, c.want);
    EXPECT_EQ(u.bg0.w, c.bg0_alpha);
  }
}

TEST(Scene, Camera) {
  EditDecision edit;
  edit.camera_pip.shadow = 0.6f;
  edit.camera_pip.corner_radius = 12;
  edit.camera_pip.border_width = 40;
  edit.camera_pip.mirror = true;
  edit.camera_pip.remove_bg = true;
  edit.clips = {{1, 0, 5000, 1, 1, project::PipCorner::top_left, std::nullopt, false}};
  SceneFrame f = frame_of(edit, 1000);
  f.camera_available = f.camera_enabled = true;

  Uniforms u = evaluate(f);
  ASSERT_EQ(u.has_camera, 1);
  EXPECT_EQ(u.pip_rect.x, 16);  // the clip's corner wins over the style's
  EXPECT_EQ(u.pip_rect.y, 16);
  EXPECT_EQ(u.pip_border, (Vec4{1, 1, 1, 1}));
  EXPECT_EQ(u.motion_extra.z, 16);
  EXPECT_EQ(as_float(u.tail1), 12);
  EXPECT_EQ(as_float(u.tail2), 0.6f);
  EXPECT_EQ(u.pip_mirror, 1);
  EXPECT_NEAR(u.pad0[0], 0.32f, 1e-7);

  // Past the clip the style's corner applies.
  f.t_ms = 6000;
  EXPECT_GT(evaluate(f).pip_rect.x, 960);

  // A round camera has a radius of half its side.
  edit.camera_pip.round = true;
  f.t_ms = 1000;
  u = evaluate(f);
  EXPECT_EQ(u.pip_round, 1);
  EXPECT_EQ(as_float(u.tail1), u.pip_rect.z / 2);

  // Not available: nothing of the camera.
  f.camera_available = false;
  u = evaluate(f);
  EXPECT_EQ(u.has_camera, 0);
  EXPECT_EQ(u.pip_rect, Vec4{});
}

TEST(Scene, FullCameraDropsBorderRadiusAndShadow) {
  EditDecision edit;
  edit.camera_stage = camera_layout::CameraStage::full;
  edit.camera_pip.round = true;
  SceneFrame f = frame_of(edit, 1000);
  f.camera_available = f.camera_enabled = true;
  Uniforms u = evaluate(f);
  ASSERT_EQ(u.has_camera, 1);
  EXPECT_EQ(u.pip_rect, (Vec4{0, 0, 1920, 1080}));
  EXPECT_EQ(u.pip_border, Vec4{});
  EXPECT_EQ(u.motion_extra.z, 0);
  EXPECT_EQ(u.tail1, 0);
  EXPECT_EQ(u.tail2, 0);
  EXPECT_EQ(u.pip_round, 0);
  // Without a camera the screen comes back in full.
  f.camera_available = false;
  u = evaluate(f);
  EXPECT_EQ(u.has_video, 1);
  EXPECT_EQ(u.video_rect, (Vec4{0, 0, 1920, 1080}));
}

TEST(Scene, EmptyEffectListDrawsOnlyScreenAndCamera) {
  EditDecision edit;
  edit.bg.fill = project::BackgroundFill::gradient;
  edit.bg.frame = project::DeviceFrame::mac_window;
  edit.bg.padding = 0.1f;
  edit.zooms = {zoom(1, 0, 5000, true)};
  edit.overlays = {OverlaySegment::new_with_mode(1, 0, 5000, OverlayMode::box)};
  edit.captions.visible = true;
  const std::vector<NormalizedSample> path = {{0, 0.5f, 0.5f}};
  const std::vector<std::string> none;
  SceneFrame f = frame_of(edit, 1000);
  f.enabled_effects = &none;
  f.cursor_path = path;
  f.camera_available = f.camera_enabled = true;
  f.background_texture_available = true;
  Uniforms u = evaluate(f);
  EXPECT_EQ(u.bg0, (Vec4{0, 0, 0, 1}));
  EXPECT_EQ(u.bg_fill, 0);
  EXPECT_EQ(u.pad0[1], 0);
  EXPECT_EQ(u.video_rect, (Vec4{0, 0, 1920, 1080}));
  EXPECT_EQ(u.crop_uv, (Vec4{0, 0, 1, 1}));
  EXPECT_EQ(u.has_cursor, 0);
  EXPECT_EQ(u.overlay_count, 0);
  EXPECT_EQ(u.has_video, 1);
  EXPECT_EQ(u.has_camera, 1);

  EditDecision gated = gate_edit_decision(edit, none);
  EXPECT_FALSE(gated.captions.visible);
  EXPECT_FALSE(gated.auto_zoom);
  EXPECT_TRUE(gated.zooms.empty());
  // Only the device frame gated: the background stays.
  const std::vector<std::string> bg_only = {"pivra.background"};
  gated = gate_edit_decision(edit, bg_only);
  EXPECT_EQ(gated.bg.frame, project::DeviceFrame::none);
  EXPECT_EQ(gated.bg.fill, project::BackgroundFill::gradient);
}

TEST(Scene, EffectNodes) {
  EditDecision edit;
  edit.overlays = {OverlaySegment::new_with_mode(12, 100, 900, OverlayMode::box)};
  auto names = [](const std::vector<EffectNode>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n.name);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(names(effect_nodes_for(edit, nullptr)),
            (V{"background", "device_frame", "zoom", "screen", "cursor", "pip", "overlay-12"}));
  edit.captions.visible = true;
  const V some = {"pivra.zoom", "pivra.overlay", "pivra.subtitle"};
  auto nodes = effect_nodes_for(edit, &some);
  EXPECT_EQ(names(nodes), (V{"zoom", "screen", "pip", "overlay-12", "subtitle"}));
  EXPECT_EQ(nodes[3].effect_id, "pivra.overlay");
  EXPECT_EQ(nodes[3].start_ms, 100u);
  EXPECT_EQ(nodes[3].end_ms, 900u);
  const V none;
  EXPECT_EQ(names(effect_nodes_for(edit, &none)), (V{"screen", "pip"}));
}

}  // namespace
}  // namespace pivra::scene
