#include "render/layout.h"

#include <gtest/gtest.h>

namespace pivra::layout {
namespace {

using project::BackgroundAlign;
using project::CanvasAspect;
using project::DeviceFrame;
using project::PipAnchor;
using project::PipAppearance;

void expect_rect(const Rect& got, const Rect& want, float tol = 0.01f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.w, want.w, tol);
  EXPECT_NEAR(got.h, want.h, tol);
}

const store::CaptureRect kCapture{0, 0, 1920, 1080};

TEST(LayoutFrame, CardPlacement) {
  struct Case {
    const char* name;
    std::uint32_t out_w, out_h, src_w, src_h;
    BackgroundStyle bg;
    Rect want;
  };
  auto bg = [](float shadow, float padding, CanvasAspect aspect, BackgroundAlign align) {
    BackgroundStyle s;
    s.shadow = shadow;
    s.padding = padding;
    s.aspect = aspect;
    s.align = align;
    return s;
  };
  const Case cases[] = {
      {"plain 1080p covers the output", 1920, 1080, 1920, 1080,
       bg(0, 0, CanvasAspect::original, BackgroundAlign::center), {0, 0, 1920, 1080}},
      {"shadow 0.01 leaves no margin", 1920, 1080, 1920, 1080,
       bg(0.01f, 0, CanvasAspect::original, BackgroundAlign::center), {0, 0, 1920, 1080}},
      {"shadow 0.02 leaves 2 x 17.04", 1920, 1080, 1920, 1080,
       bg(0.02f, 0, CanvasAspect::original, BackgroundAlign::center),
       {(1920 - 1045.92f * 16 / 9) / 2, 17.04f, 1045.92f * 16 / 9, 1045.92f}},
      {"padding shrinks the card in the middle", 1920, 1080, 1920, 1080,
       bg(0, 0.1f, CanvasAspect::original, BackgroundAlign::center), {192, 108, 1536, 864}},
      {"top left alignment touches the corner", 1920, 1080, 1920, 1080,
       bg(0, 0.1f, CanvasAspect::original, BackgroundAlign::top_left), {0, 0, 1536, 864}},
      {"bottom right alignment", 1920, 1080, 1920, 1080,
       bg(0, 0.1f, CanvasAspect::original, BackgroundAlign::bottom_right), {384, 216, 1536, 864}},
      {"a 4:3 source on a 16:9 canvas is pillarboxed", 1920, 1080, 1440, 1080,
       bg(0, 0, CanvasAspect::widescreen, BackgroundAlign::center), {240, 0, 1440, 1080}},
      {"a square canvas in a wide output sits in the middle", 1920, 1080, 1920, 1080,
       bg(0, 0, CanvasAspect::square, BackgroundAlign::center),
       {420, (1080 - 1080 * 9.0f / 16) / 2, 1080, 1080 * 9.0f / 16}},
      {"a square canvas aligned right", 1920, 1080, 1920, 1080,
       bg(0, 0, CanvasAspect::square, BackgroundAlign::middle_right),
       {840, (1080 - 1080 * 9.0f / 16) / 2, 1080, 1080 * 9.0f / 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameLayout l = layout_frame(c.out_w, c.out_h, c.src_w, c.src_h, kCapture, c.bg, {}, {});
    expect_rect(l.card, c.want);
    EXPECT_EQ(l.crop_uv, (Rect{0, 0, 1, 1}));
  }
}

TEST(LayoutFrame, PlainFullHdIsExact) {
  FrameLayout l = layout_frame(1920, 1080, 1920, 1080, kCapture, BackgroundStyle{}, {}, {});
  EXPECT_EQ(l.card, (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(l.radius, 0);
}

TEST(LayoutFrame, DeviceFrameFitsWithTheInsetsOfTheFinalCard) {
  for (DeviceFrame f : {DeviceFrame::mac_window, DeviceFrame::iphone, DeviceFrame::ipad,
                        DeviceFrame::chrome, DeviceFrame::safari}) {
    SCOPED_TRACE(static_cast<int>(f));
    BackgroundStyle bg;
    bg.frame = f;
    FrameLayout l = layout_frame(1280, 720, 1920, 1080, kCapture, bg, {}, {});
    Insets in = frame_insets(f, l.card.w, l.card.h);
    EXPECT_LT(l.card.w, 1280);
    EXPECT_NEAR(l.card.w / l.card.h, 16.0f / 9, 1e-3);
    EXPECT_GE(l.card.x - in.left, -0.01f);
    EXPECT_GE(l.card.y - in.top, -0.01f);
    EXPECT_LE(l.card.x + l.card.w + in.right, 1280.01f);
    EXPECT_LE(l.card.y + l.card.h + in.bottom, 720.01f);
  }
  // mac_window at 1280x720: the stage loses 25.2 + 1 px, the final top bar
  // is 28 * 693.8 / 800.
  EXPECT_NEAR(frame_insets(DeviceFrame::mac_window, 1233.42f, 693.8f).top, 24.283f, 1e-3);
  BackgroundStyle mac;
  mac.frame = DeviceFrame::mac_window;
  EXPECT_NEAR(layout_frame(1280, 720, 1920, 1080, kCapture, mac, {}, {}).card.h, 693.8f, 1e-3);
}

TEST(LayoutFrame, RadiusIsClamped) {
  BackgroundStyle bg;
  bg.radius = 100;
  EXPECT_EQ(layout_frame(1920, 1080, 1920, 1080, kCapture, bg, {}, {}).radius, 48);
  bg.radius = -3;
  EXPECT_EQ(layout_frame(1920, 1080, 1920, 1080, kCapture, bg, {}, {}).radius, 0);
}

TEST(LayoutFrame, OriginalAspectPrefersThePreciseCaptureAspect) {
  // 1366x768 pixels of a 1320 x 768 point capture: within 4 %, so the canvas
  // takes the point aspect (1.71875) and the card fills its width.
  FrameLayout l = layout_frame(1920, 1080, 1366, 768, {0, 0, 1320, 768}, BackgroundStyle{}, {}, {});
  EXPECT_NEAR(l.card.w, 1080 * 1.71875f, 0.01f);
  EXPECT_NEAR(l.card.x, (1920 - 1080 * 1.71875f) / 2, 0.01f);
  // A capture of another shape is ignored: the pixel aspect fills the width.
  l = layout_frame(1920, 1080, 1366, 768, {0, 0, 1000, 1000}, BackgroundStyle{}, {}, {});
  EXPECT_NEAR(l.card.w, 1920, 0.01f);
  EXPECT_NEAR(l.card.h, 1920 * 768.0f / 1366, 0.01f);
}

TEST(ComposeCropUv, Table) {
  struct Case {
    const char* name;
    ZoomViewport v;
    SourceCrop crop;
    Rect want;
  };
  const Case cases[] = {
      {"no zoom", {0.5, 0.5, 1}, {}, {0, 0, 1, 1}},
      {"zoom 2 in the middle", {0.5, 0.5, 2}, {}, {0.25f, 0.25f, 0.5f, 0.5f}},
      {"the window stays inside", {0.9, 0.1, 2}, {}, {0.5f, 0, 0.5f, 0.5f}},
      {"scales below 1 count as 1", {0.9, 0.1, 0.5}, {}, {0, 0, 1, 1}},
      {"scales above 20 stop at 0.05", {0.5, 0.5, 100}, {}, {0.475f, 0.475f, 0.05f, 0.05f}},
      {"a crop remaps the centre", {0.5, 0.5, 2}, {0.2f, 0, 0, 0}, {0.3f, 0.25f, 0.4f, 0.5f}},
      {"crops of 0.6 on both sides become 0.46 each", {0.5, 0.5, 1}, {0.6f, 0, 0.6f, 0},
       {0.46f, 0, 0.08f, 1}},
      {"a crop without zoom shows the crop", {0.5, 0.5, 1}, {0.1f, 0.2f, 0.3f, 0.1f},
       {0.1f, 0.2f, 0.6f, 0.7f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_rect(compose_crop_uv(c.v, c.crop), c.want, 1e-6f);
  }
}

TEST(PipRect, Table) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    float size;
    PipAppearance appearance;
    bool round;
    PipPlacement placement;
    Rect want;
  };
  const Case cases[] = {
      {"bottom right, free 4:3", 1920, 1080, 0.25f, PipAppearance::free, false,
       {PipAnchor::bottom_right, {}}, {1920 - 480 - 16, 1080 - 360 - 16, 480, 360}},
      {"size 0.9 uses 0.55", 1000, 1000, 0.9f, PipAppearance::square, false,
       {PipAnchor::top_left, {}}, {16, 16, 550, 550}},
      {"at least 80 px wide", 400, 400, 0.05f, PipAppearance::square, false,
       {PipAnchor::top_left, {}}, {16, 16, 80, 80}},
      {"round free takes the circle ratio", 1000, 1000, 0.2f, PipAppearance::free, true,
       {PipAnchor::top_center, {}}, {400, 16, 200, 200}},
      {"middle left widescreen", 1920, 1080, 0.25f, PipAppearance::widescreen, false,
       {PipAnchor::middle_left, {}}, {16, (1080 - 270) / 2.0f, 480, 270}},
      {"bottom centre portrait", 1000, 1000, 0.15f, PipAppearance::portrait, false,
       {PipAnchor::bottom_center, {}}, {425, 1000 - 200 - 16, 150, 200}},
      {"offset (0, 0) puts the corner at the margin", 1920, 1080, 0.25f, PipAppearance::free,
       false, {PipAnchor::bottom_right, std::array<float, 2>{0, 0}}, {16, 16, 480, 360}},
      {"offset centres the camera", 1920, 1080, 0.25f, PipAppearance::free, false,
       {PipAnchor::bottom_right, std::array<float, 2>{0.5f, 0.5f}}, {720, 360, 480, 360}},
      {"offset past the edge stops at the margin", 1920, 1080, 0.25f, PipAppearance::free, false,
       {PipAnchor::top_left, std::array<float, 2>{2, 2}}, {1920 - 480 - 16, 1080 - 360 - 16, 480, 360}},
      {"a camera wider than the output is floored at 0", 90, 90, 0.3f, PipAppearance::square,
       false, {PipAnchor::bottom_right, {}}, {0, 0, 80, 80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CameraPipStyle style;
    style.size = c.size;
    style.appearance = c.appearance;
    style.round = c.round;
    expect_rect(pip_rect(c.w, c.h, style, c.placement), c.want);
  }
}

TEST(Cinematic, StageDeepensWithTheStrength) {
  BackgroundStyle bg;
  bg.shadow = 0.1f;
  bg.padding = 0.2f;
  bg.radius = 4;
  EXPECT_EQ(cinematic_stage(bg, {}), bg);
  // persp 0.7 alone: strength 1/3.
  BackgroundStyle deep = cinematic_stage(bg, {0, 0, 0.7f, 0, 0, 1});
  EXPECT_NEAR(deep.shadow, 0.1f + (0.42f - 0.1f) / 3, 1e-6);
  EXPECT_NEAR(deep.padding, 0.2f, 1e-6);  // already above 0.12
  EXPECT_NEAR(deep.radius, 4 + 8.0f / 3, 1e-5);
  // Full strength reaches the floors.
  BackgroundStyle full = cinematic_stage(BackgroundStyle{}, {0.9f, 0.5f, 0.7f, 0, 0, 1});
  EXPECT_NEAR(full.shadow, 0.42f, 1e-6);
  EXPECT_NEAR(full.padding, 0.12f, 1e-6);
  EXPECT_NEAR(full.radius, 12, 1e-5);
}

TEST(Cinematic, FitScale) {
  EXPECT_EQ(cinematic_fit_scale({}), 1);
  EXPECT_EQ(cinematic_fit_scale({0.4f, 0, 0, 0, 0, 1}), 1);  // yaw alone only narrows
  // Perspective pulls the near edge out: the card must shrink.
  float k = cinematic_fit_scale({0.4f, 0, 0.5f, 0, 0, 1});
  EXPECT_LT(k, 1);
  EXPECT_GE(k, 0.35f);
  EXPECT_EQ(cinematic_fit_scale({1.5f, 1.5f, 1, 0, 0, 1}), 0.35f);
}

TEST(Cinematic, PlaceCard) {
  const Rect card{100, 100, 800, 400};
  struct Case {
    const char* name;
    Transform3dPose pose;
    Rect want;
  };
  const Case cases[] = {
      {"flat", {}, card},
      {"scale 2 enlarges 1.35 times without fitting", {0, 0, 0, 0, 0, 2},
       {500 - 540, 300 - 270, 1080, 540}},
      {"yaw alone scales by 0.98", {0.3f, 0, 0, 0, 0, 1}, {500 - 392, 300 - 196, 784, 392}},
      {"a positive y moves the card up", {0, 0, 0, 0.1f, 0.2f, 1}, {100 + 192, 100 - 216, 800, 400}},
      {"offsets stop at 0.35", {0, 0, 0, 1, -1, 1}, {100 + 672, 100 + 378, 800, 400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_rect(cinematic_place_card(card, c.pose, 1920, 1080), c.want, 0.01f);
  }
}

}  // namespace
}  // namespace pivra::layout
