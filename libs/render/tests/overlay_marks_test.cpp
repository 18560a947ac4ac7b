#include "render/overlay_marks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "render/annotate/layer_kind.h"
#include "render/scene.h"
#include "render/tests/scene_frame.h"

namespace pivra::scene {
namespace {

using overlay::OverlayMode;
using overlay::OverlaySegment;

// A 640 x 360 frame of a 640 x 360 recording at t.
SceneFrame frame_of(const EditDecision& edit, std::uint64_t t) { return testing::frame_of(edit, t, 640, 360); }

OverlaySegment segment(std::uint64_t id, std::uint64_t start, std::uint64_t end, OverlayMode mode, float x, float y) {
  OverlaySegment s = OverlaySegment::new_with_mode(id, start, end, mode);
  overlay::OverlayLayer& l = s.active();
  l.center = {x, y};
  l.opacity = 1;
  l.color = overlay::OverlayColor::rgb(0xE02010);
  if (mode == OverlayMode::text) l.content_mut().text = "Hello", l.content_mut().text_size = 48;
  if (mode == OverlayMode::pen) l.content_mut().points = {{0.55f, 0.6f}, {0.7f, 0.8f}, {0.85f, 0.65f}};
  return s;
}

struct Marked {
  Uniforms u;
  bool drawn = false;
};

Marked mark(OverlayMarks& marks, const EditDecision& edit, std::uint64_t t) {
  Marked m{evaluate(frame_of(edit, t))};
  const OverlayMarks::Frame f{&m.u, &edit, nullptr, t, 1};
  m.drawn = marks.update({&f, 1});
  return m;
}

// A text, a pen stroke, a box (drawn by the compositor alone) and a step
// that comes later: each change of what the marks show draws the picture
// once, and each mark's block points at its own rows of it.
TEST(OverlayMarks, ThePictureIsDrawnOncePerChangeAndEachMarkReadsItsOwnRows) {
  EditDecision edit;
  edit.overlays = {segment(1, 0, 4000, OverlayMode::text, 0.3f, 0.3f),
                   segment(2, 0, 4000, OverlayMode::pen, 0.5f, 0.5f),
                   segment(3, 0, 4000, OverlayMode::box, 0.2f, 0.8f),
                   segment(4, 2000, 4000, OverlayMode::step, 0.8f, 0.2f)};
  OverlayMarks marks;
  const Marked first = mark(marks, edit, 1000);
  EXPECT_TRUE(first.drawn);
  ASSERT_EQ(first.u.overlay_count, 3);
  const auto& text = first.u.overlays[0];
  const auto& pen = first.u.overlays[1];
  EXPECT_EQ(text.mode, compositor::kOverlayMark);
  EXPECT_EQ(pen.mode, compositor::kOverlayMark);
  EXPECT_NE(first.u.overlays[2].mode, compositor::kOverlayMark);
  EXPECT_EQ(text.p1, 1);
  EXPECT_EQ(pen.p1, 1);
  // The rows lie one under the other and the picture holds them all.
  EXPECT_EQ(text.p0, 0);
  EXPECT_GE(pen.p0, static_cast<std::int32_t>(text.geo.w));
  const RgbaImage& picture = marks.picture();
  EXPECT_GE(picture.height, static_cast<std::uint32_t>(pen.p0 + pen.geo.w));
  EXPECT_GE(picture.width, static_cast<std::uint32_t>(std::max(text.geo.z, pen.geo.z)));
  // Both hold opaque red pixels in their rows, and premultiplied colours only.
  const auto opaque_red_rows = [&](std::int32_t from, float rows) {
    int n = 0;
    for (std::uint32_t y = static_cast<std::uint32_t>(from); y < static_cast<std::uint32_t>(from + rows); ++y)
      for (std::uint32_t x = 0; x < picture.width; ++x) {
        const std::uint8_t* p = picture.at(x, y);
        n += p[3] == 255 && p[0] > 200 && p[1] < 60 ? 1 : 0;
      }
    return n;
  };
  EXPECT_GT(opaque_red_rows(text.p0, text.geo.w), 20);
  EXPECT_GT(opaque_red_rows(pen.p0, pen.geo.w), 20);
  bool premultiplied = true;
  for (std::size_t i = 0; i < picture.pixels.size(); i += 4)
    premultiplied = premultiplied && std::max({picture.pixels[i], picture.pixels[i + 1], picture.pixels[i + 2]}) <=
                                         picture.pixels[i + 3];
  EXPECT_TRUE(premultiplied);

  struct Step {
    const char* what;
    std::uint64_t t;
    const char* text;  // the text overlay's new text, if any
    bool drawn;
    std::uint64_t drawings;
  };
  for (const Step& s : {Step{"a later frame showing the same", 1500, nullptr, false, 1},
                        Step{"the step appears", 2500, nullptr, true, 2},
                        Step{"the same three again", 3000, nullptr, false, 2},
                        Step{"the text changed", 3000, "Bye", true, 3},
                        Step{"nothing shows", 5000, nullptr, true, 4}}) {
    SCOPED_TRACE(s.what);
    if (s.text != nullptr) edit.overlays.edit(0).active().content_mut().text = s.text;
    const Marked m = mark(marks, edit, s.t);
    EXPECT_EQ(m.drawn, s.drawn);
    EXPECT_EQ(marks.drawings(), s.drawings);
    for (std::int32_t k = 0; k < m.u.overlay_count; ++k) {
      if (m.u.overlays[k].mode == compositor::kOverlayMark) {
        EXPECT_EQ(m.u.overlays[k].p1, 1) << k;
      }
    }
  }
  EXPECT_EQ(marks.picture().width, 0u);
}

// Over any ground the mark composites to what the annotation renderer draws
// on that ground: the picture's coverage and premultiplied colour are right,
// in the smoothed edges of the text and the stroke too.
TEST(OverlayMarks, OverAGroundAMarkIsWhatTheAnnotationRendererDrawsOnIt) {
  for (const OverlayMode mode : {OverlayMode::text, OverlayMode::pen, OverlayMode::step}) {
    SCOPED_TRACE(static_cast<int>(mode));
    EditDecision edit;
    edit.overlays = {segment(1, 0, 4000, mode, 0.4f, 0.4f)};
    OverlayMarks marks;
    const Marked m = mark(marks, edit, 100);
    ASSERT_TRUE(m.drawn);
    const auto& o = m.u.overlays[0];
    ASSERT_EQ(o.p1, 1);
    const std::uint32_t x0 = static_cast<std::uint32_t>(o.geo.x - o.geo.z / 2);
    const std::uint32_t y0 = static_cast<std::uint32_t>(o.geo.y - o.geo.w / 2);
    // The renderer on a ground of (40, 90, 160), BGRA.
    std::vector<std::uint8_t> ground(std::size_t{640} * 360 * 4);
    for (std::size_t i = 0; i < ground.size(); i += 4) ground[i] = 160, ground[i + 1] = 90, ground[i + 2] = 40, ground[i + 3] = 255;
    const annotate::Frame frame{ground.data(), 640, 360};
    const auto scale = annotate::scale_of(640, 360, 640);
    ASSERT_TRUE(scale);
    const shot_annotate::ShotLayer layer{mode, mark_layer(edit.overlays[0].active(), mode, 1), std::nullopt};
    annotate::draw_layers(annotate::DrawContext{frame, *scale}, std::span(&layer, 1));
    int worst = 0, touched = 0;
    for (std::uint32_t y = 0; y < static_cast<std::uint32_t>(o.geo.w); ++y)
      for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(o.geo.z); ++x) {
        const std::uint8_t* s = marks.picture().at(x, static_cast<std::uint32_t>(o.p0) + y);
        const std::uint8_t* want = frame.at(x0 + x, y0 + y);
        const int below[3] = {40, 90, 160};
        touched += s[3] > 0 ? 1 : 0;
        for (int c = 0; c < 3; ++c) {
          const int got = s[c] + below[c] * (255 - s[3]) / 255;
          worst = std::max(worst, std::abs(got - want[2 - c]));
        }
      }
    EXPECT_GT(touched, 20);
    EXPECT_LE(worst, 3);
  }
}

// The stage draws the file smaller: at half the pixels per pixel of the
// video, each mark covers half as many pixels each way, whether a text is
// sized by its stroke or by its own size (a text's stroke was scaled twice).
TEST(OverlayMarks, AMarkDrawnAtHalfTheScaleCoversHalfThePixels) {
  struct Row {
    const char* name;
    OverlayMode mode;
    bool own_size = false;
  };
  for (const Row& r : {Row{"text sized by its stroke", OverlayMode::text}, Row{"text of its own size", OverlayMode::text, true},
                       Row{"pen", OverlayMode::pen}, Row{"step", OverlayMode::step}}) {
    SCOPED_TRACE(r.name);
    EditDecision edit;
    edit.overlays = {segment(1, 0, 4000, r.mode, 0.4f, 0.4f)};
    overlay::OverlayLayer& l = edit.overlays.edit(0).active();
    l.stroke_px = 40;
    if (r.mode == OverlayMode::text && !r.own_size) l.content_mut().text_size.reset();
    // The drawn pixels of the mark: its box in the frame, measured by their coverage.
    const auto drawn = [&](std::uint32_t w, std::uint32_t h, float scale) {
      SceneFrame f = testing::frame_of(edit, 100, w, h);
      f.capture_rect = {0, 0, 640, 360};
      f.source_width = 640, f.source_height = 360;
      f.pixel_scale = scale;
      Uniforms u = evaluate(f);
      OverlayMarks marks;
      const OverlayMarks::Frame one{&u, &edit, nullptr, 100, scale};
      EXPECT_TRUE(marks.update({&one, 1}));
      const auto& o = u.overlays[0];
      std::uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
      for (std::uint32_t y = 0; y < std::uint32_t(o.geo.w); ++y)
        for (std::uint32_t x = 0; x < std::uint32_t(o.geo.z); ++x)
          if (marks.picture().at(x, std::uint32_t(o.p0) + y)[3] > 128)
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
      return std::pair{float(x1 - x0), float(y1 - y0)};
    };
    const auto [w1, h1] = drawn(640, 360, 1);
    const auto [w2, h2] = drawn(320, 180, 0.5f);
    EXPECT_GT(w1, 20);
    EXPECT_NEAR(w2, w1 / 2, 2.5f) << w1 << " x " << h1 << " at 1, " << w2 << " x " << h2 << " at 0.5";
    EXPECT_NEAR(h2, h1 / 2, 2.5f);
  }
}

}  // namespace
}  // namespace pivra::scene
