// Every layer kind moved past the picture's edge, resized by each of its
// handles and cropped over the new edge, through the pointer and the crop
// as a user does it: the layer is where its frame says, and there it is
// drawn on the canvas, exported (with and without a background), hit, and
// kept by a package; the picture's edge cuts it, nothing pushes it inside.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "base/testing/temp_dir.h"
#include "model/annotation/edit_geometry.h"
#include "model/screenshot/package/shot_package.h"
#include "render/shot/background.h"
#include "ui/shot_annotate/tests/annotate_window.h"

namespace pivra::shot_annotate {
namespace {

using overlay::OverlayShape;
using overlay::Point;

constexpr std::uint32_t kW = 1000, kH = 500;
constexpr float kTurn = 30;
// What tells a changed pixel from one only rounded differently (the three channels summed).
constexpr int kChanged = 20;

// Opaque 2 px squares of two greys: a blur, a mosaic or a dimming changes every pixel of it.
state::ShotRecord checker_shot() {
  state::ShotRecord s = shot_of(kW, kH);
  std::vector<std::uint8_t> px(std::size_t(kW) * kH * 4);
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * kW + x) * 4];
      p[0] = p[1] = p[2] = ((x / 2 + y / 2) % 2) ? 0x30 : 0xD0;
      p[3] = 0xFF;
    }
  s.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(px));
  return s;
}

// How the layer shows over the picture inside its frame.
enum class Shows : std::uint8_t {
  painted,  // changed inside, as it was outside
  hole,     // a spotlight: as it was inside, dimmed outside
  unread,   // a lens: its pixels are not read here
};

struct Kind {
  const char* name;
  OverlayMode mode;
  OverlayShape shape;
  Shows shows;
  bool handles;
  float inset;  // how far inside its frame the layer surely shows, canvas pixels
  bool turns = true;
};

const Kind kKinds[] = {
    {"rectangle", OverlayMode::box, OverlayShape::rectangle, Shows::painted, true, 4},
    {"ellipse", OverlayMode::circle, OverlayShape::ellipse, Shows::painted, true, 4},
    {"hollow box", OverlayMode::outline, OverlayShape::rectangle, Shows::painted, true, 1.5f},
    {"highlighter box", OverlayMode::highlighter, OverlayShape::rectangle, Shows::painted, true, 4},
    {"blur", OverlayMode::blur, OverlayShape::rectangle, Shows::painted, true, 4, false},
    {"mosaic", OverlayMode::mosaic, OverlayShape::rectangle, Shows::painted, true, 4, false},
    {"spotlight", OverlayMode::highlight, OverlayShape::rectangle, Shows::hole, true, 4, false},
    {"magnifier", OverlayMode::magnifier, OverlayShape::ellipse, Shows::unread, true, 4},
    {"text box", OverlayMode::text, OverlayShape::rectangle, Shows::painted, false, 6, false},
    {"step", OverlayMode::step, OverlayShape::circle, Shows::painted, false, 8, false},
    {"pen stroke", OverlayMode::pen, OverlayShape::circle, Shows::painted, true, 0, false},
};

// The layer, 160 × 120 px about (880, 380) of the 1000 × 500 picture.
ShotLayer make_layer(const Kind& k, float turn) {
  ShotLayer l = layer_of(k.mode, {0.88f, 0.76f}, 0.16f, 0.75f, turn);
  l.layer.shape = k.shape;
  l.layer.enabled = true;
  l.layer.stroke_px = 6;
  l.layer.color = overlay::OverlayColor::parse("#FF0000").value();
  if (k.mode == OverlayMode::highlighter) l.layer.content_mut().highlight_style = overlay::HighlightStyle::rect;
  if (k.mode == OverlayMode::step) l.layer.size = 0.24f;  // of the shorter side: 120 px
  if (k.mode == OverlayMode::text) {
    l.layer.content_mut().text = "Hi";
    l.layer.content_mut().text_bg_color = overlay::OverlayColor::parse("#0000FF").value();
  }
  if (k.mode == OverlayMode::pen) {
    l.layer.content_mut().points = {{0.82f, 0.66f}, {0.88f, 0.88f}, {0.95f, 0.72f}};
  }
  return l;
}

bool is_stroke(const ShotLayer& l) { return l.mode == OverlayMode::pen && l.layer.view().points.size() >= 2; }

// The frame the window draws around the layer, canvas pixels, upright.
overlay::Rect frame_of(const ShotLayer& l, float W, float H) {
  if (!is_stroke(l)) return layer_box_px(l.layer, W, H);
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const Point& p : l.layer.view().points)
    x0 = std::min(x0, p[0] * W), x1 = std::max(x1, p[0] * W), y0 = std::min(y0, p[1] * H), y1 = std::max(y1, p[1] * H);
  return {x0, y0, x1 - x0, y1 - y0};
}

// A point of the frame given as fractions of its sides, on the canvas (turned with the layer).
Point on_frame(const overlay::Rect& f, float turn, Point at, Point offset = {0, 0}) {
  const auto q = bgra::Turn::degrees(turn).about(f.x + at[0] * f.w + offset[0], f.y + at[1] * f.h + offset[1],
                                                 f.x + f.w / 2, f.y + f.h / 2);
  return {q[0], q[1]};
}

// Handle k's place on the frame and the handle opposite it.
const std::array<Point, 8> kHandleAt{{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.5f, 0}, {0.5f, 1}, {1, 0.5f}, {0, 0.5f}}};
const std::array<int, 8> kOpposite{3, 2, 1, 0, 5, 4, 7, 6};

gui::Point window_point(const ShotAnnotateView& v, Point px) {
  const float W = float(v.canvas_size.first), H = float(v.canvas_size.second);
  const gui::Point at = v.image_to_view({px[0] / W, px[1] / H});
  const auto stage = v.read_canvas_bounds();
  return stage ? gui::Point{stage->origin.x + at.x, stage->origin.y + at.y} : at;
}

void drag(Window& w, Point from_px, Point to_px) {
  const gui::Point a = window_point(w.view(), from_px), b = window_point(w.view(), to_px);
  w.press(a);
  w.move({(a.x + b.x) / 2, (a.y + b.y) / 2});
  w.move(b);
  w.release(b);
}

struct Picture {
  const std::uint8_t* px;
  std::uint32_t w, h;
  std::array<int, 3> at(Point p) const {
    const std::size_t x = std::size_t(std::clamp(p[0], 0.0f, float(w - 1))), y = std::size_t(std::clamp(p[1], 0.0f, float(h - 1)));
    const std::uint8_t* q = px + (y * w + x) * 4;
    return {q[0], q[1], q[2]};
  }
};

int difference(std::array<int, 3> a, std::array<int, 3> b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

enum class Op : std::uint8_t { move, handle, crop };

struct Row {
  const Kind* kind;
  float turn;
  Op op;
  int handle = -1;
};

std::string name_of(const Row& r) {
  std::string n = std::string(r.kind->name) + (r.turn != 0 ? " turned" : "");
  switch (r.op) {
    case Op::move: return n + ", moved past the edge";
    case Op::handle: return n + ", resized by handle " + std::to_string(r.handle);
    case Op::crop: return n + ", cropped over the new edge";
  }
  return n;
}

TEST(LayerPlacesTest, EveryKindIsDrawnExportedHitAndSavedWhereItsFrameIs) {
  std::vector<Row> rows;
  for (const Kind& k : kKinds)
    for (const float turn : {0.0f, kTurn}) {
      // Strokes and steps do not turn; blurs, mosaics, spotlights and text are drawn upright.
      if (turn != 0 && !k.turns) continue;
      rows.push_back({&k, turn, Op::move});
      rows.push_back({&k, turn, Op::crop});
      if (k.handles)
        for (int h = 0; h < 8; ++h) rows.push_back({&k, turn, Op::handle, h});
    }
  const Point move{90, 80}, pull{60, 70};
  // The crop keeps x 100..920 and y 50..420 of the picture.
  const overlay::Rect crop{0.1f, 0.1f, 0.82f, 0.74f};
  pivra::testing::TempDir folder;
  const state::ShotRecord shot = checker_shot();

  for (const Row& row : rows) {
    SCOPED_TRACE(name_of(row));
    const Kind& k = *row.kind;
    const ShotLayer made = make_layer(k, row.turn);
    Window w(shot);
    w.win().resize({1800, 1200});  // room for the picture at one point a pixel
    w.run([&](ShotAnnotateView& v, auto& cx) {
      v.select_tool(std::uint8_t(AnnotateTool::Select), cx);
      v.doc.layers_mut().push_back(made);
    });
    w.draw();
    // As the window holds it (a text box fits its text).
    const overlay::Rect before = frame_of(w.view().doc.layers()[0], kW, kH);
    switch (row.op) {
      case Op::move: {
        const Point grab = is_stroke(made) ? Point{made.layer.view().points[1][0] * kW, made.layer.view().points[1][1] * kH}
                                           : on_frame(before, row.turn, {0.5f, 0.5f});
        drag(w, grab, {grab[0] + move[0], grab[1] + move[1]});
        break;
      }
      case Op::handle: {
        w.run([](ShotAnnotateView& v, auto&) { v.select_layer(0); });
        w.draw();
        const Point grab = on_frame(before, row.turn, kHandleAt[std::size_t(row.handle)]);
        drag(w, grab, {grab[0] + pull[0], grab[1] + pull[1]});
        break;
      }
      case Op::crop:
        w.run([&](ShotAnnotateView& v, auto& cx) {
          v.crop_rect = crop;
          v.apply_crop(cx);
        });
        break;
    }
    w.draw();
    const ShotAnnotateView& v = w.view();
    ASSERT_EQ(v.doc.layers().size(), 1u);
    const ShotLayer& now = v.doc.layers()[0];
    const float W = float(v.canvas_size.first), H = float(v.canvas_size.second);
    const overlay::Rect frame = frame_of(now, W, H);
    const float turn = now.layer.rotate;

    // Where the frame is: moved with the pointer, the dragged handle under it
    // and the one opposite kept, or kept on the pixels the crop left.
    switch (row.op) {
      case Op::move:
        EXPECT_NEAR(frame.x, before.x + move[0], 1);
        EXPECT_NEAR(frame.y, before.y + move[1], 1);
        EXPECT_NEAR(frame.w, before.w, 1);
        EXPECT_NEAR(frame.h, before.h, 1);
        break;
      case Op::handle: {
        const std::size_t h = std::size_t(row.handle), o = std::size_t(kOpposite[h]);
        const Point stays = on_frame(before, row.turn, kHandleAt[o]), kept = on_frame(frame, turn, kHandleAt[o]);
        EXPECT_NEAR(kept[0], stays[0], 1);
        EXPECT_NEAR(kept[1], stays[1], 1);
        // The pull across the dragged side, or both ways for a corner.
        const auto d = bgra::Turn::degrees(-row.turn).about(pull[0], pull[1], 0, 0);
        const Point across{kHandleAt[h][0] == 0.5f ? 0 : d[0], kHandleAt[h][1] == 0.5f ? 0 : d[1]};
        const auto m = bgra::Turn::degrees(row.turn).about(across[0], across[1], 0, 0);
        const Point grabbed = on_frame(before, row.turn, kHandleAt[h]), got = on_frame(frame, turn, kHandleAt[h]);
        EXPECT_NEAR(got[0], grabbed[0] + m[0], 1);
        EXPECT_NEAR(got[1], grabbed[1] + m[1], 1);
        break;
      }
      case Op::crop:
        EXPECT_NEAR(frame.x, before.x - crop.x * kW, 1);
        EXPECT_NEAR(frame.y, before.y - crop.y * kH, 1);
        EXPECT_NEAR(frame.w, before.w, 1);
        EXPECT_NEAR(frame.h, before.h, 1);
        break;
    }
    // A move, a crop and a pull on the right or the bottom leave it over the picture's edge.
    const bool pushed_out = row.op != Op::handle || (row.turn == 0 && kHandleAt[std::size_t(row.handle)][0] + kHandleAt[std::size_t(row.handle)][1] >= 1);
    const overlay::Rect reach = overlay::rotated_aabb(frame, turn);
    if (pushed_out) {
      EXPECT_TRUE(reach.x + reach.w > W || reach.y + reach.h > H) << "not over the edge";
    }

    // Points just inside the frame on its middle lines and at the centre,
    // just outside it, and, for an upright layer over the edge, the
    // picture's last pixels inside it: those within the picture.
    std::vector<Point> inside, outside;
    const auto in_picture = [&](Point p) { return p[0] >= 1 && p[1] >= 1 && p[0] <= W - 2 && p[1] <= H - 2; };
    if (is_stroke(now)) {
      const auto& pts = now.layer.view().points;
      for (std::size_t i = 0; i < pts.size(); ++i) {
        inside.push_back({pts[i][0] * W, pts[i][1] * H});
        if (i + 1 < pts.size()) inside.push_back({(pts[i][0] + pts[i + 1][0]) / 2 * W, (pts[i][1] + pts[i + 1][1]) / 2 * H});
      }
    } else {
      const float i = k.inset, o = 7;
      const std::pair<Point, Point> sides[] = {{{0, 0.5f}, {1, 0}}, {{1, 0.5f}, {-1, 0}}, {{0.5f, 0}, {0, 1}}, {{0.5f, 1}, {0, -1}}};
      for (const auto& [at, in] : sides) {
        inside.push_back(on_frame(frame, turn, at, {in[0] * i, in[1] * i}));
        outside.push_back(on_frame(frame, turn, at, {-in[0] * o, -in[1] * o}));
      }
      if (k.mode != OverlayMode::outline) inside.push_back(on_frame(frame, turn, {0.5f, 0.5f}));
      // A filled layer cut by the edge shows up to it.
      if (std::fabs(turn) < 0.5f && k.mode != OverlayMode::outline) {
        const float cy = frame.y + frame.h / 2, cx = frame.x + frame.w / 2;
        if (frame.x + frame.w > W) inside.push_back({W - 4, cy});
        if (frame.y + frame.h > H) inside.push_back({cx, H - 4});
      }
    }
    std::erase_if(inside, [&](Point p) { return !in_picture(p); });
    std::erase_if(outside, [&](Point p) { return !in_picture(p); });
    ASSERT_FALSE(inside.empty());

    // Hit where it is (its body: no handles of a selection in the way).
    w.run([](ShotAnnotateView& view, auto&) {
      view.selected_layer.reset();
      view.multi_selection.clear();
    });
    for (const Point& p : inside) {
      const auto hit = v.hit_test_layers({p[0] / W, p[1] / H});
      EXPECT_EQ(hit.kind, ShotAnnotateView::CanvasHit::Kind::Layer) << "no hit at " << p[0] << ", " << p[1];
    }

    // Drawn where it is, on the canvas and in the export alike.
    w.run([](ShotAnnotateView& view, auto& cx) { view.compose_preview(cx); });
    ASSERT_TRUE(v.compose_frame && v.compose_frame->image);
    const QImage shown = v.compose_frame->image->image.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(shown.width(), int(W));
    const Picture canvas{shown.constBits(), std::uint32_t(shown.width()), std::uint32_t(shown.height())};
    const auto flat = ShotAnnotateView::compose_flattened_image(v.flatten_input());
    ASSERT_TRUE(flat);
    const Picture exported{flat->pixels.data(), flat->width, flat->height};
    const Picture source{v.canvas_image->pixels.data(), v.canvas_image->width, v.canvas_image->height};
    ASSERT_EQ(source.w, std::uint32_t(W));
    for (const auto& [points, in] : {std::pair{&inside, true}, std::pair{&outside, false}})
      for (const Point& p : *points) {
        const std::string where = std::string(in ? "inside" : "outside") + " at " + std::to_string(int(p[0])) + ", " +
                                  std::to_string(int(p[1]));
        EXPECT_LE(difference(canvas.at(p), exported.at(p)), 9) << where << ": the canvas and the export differ";
        if (k.shows == Shows::unread) continue;
        const bool changed = difference(exported.at(p), source.at(p)) > kChanged;
        const bool want = k.shows == Shows::painted ? in : !in;
        EXPECT_EQ(changed, want) << where;
      }

    // With a background the layer keeps its place on the card: what it
    // changes there is what it changes on the plain picture.
    FlattenInput framed = v.flatten_input();
    framed.background = screenshot::BackgroundStyle{};
    framed.background->fill = project::BackgroundFill::solid;
    framed.background->color = "#00FF00";
    framed.background->padding = 0.1f;
    FlattenInput bare = framed;
    bare.layers.clear();
    const auto card = ShotAnnotateView::compose_flattened_image(framed);
    const auto bare_card = ShotAnnotateView::compose_flattened_image(bare);
    const auto placed = shot_background::compose_shot(*framed.pixels, framed.width, framed.height, framed.background,
                                                      std::nullopt, std::nullopt);
    ASSERT_TRUE(card && bare_card && placed);
    const Picture with_layer{card->pixels.data(), card->width, card->height};
    const Picture without{bare_card->pixels.data(), bare_card->width, bare_card->height};
    const auto& r = placed->shot_rect;
    // (What works on the pixels below is left out: the card may place the
    // picture half a pixel off, which blurs the checker on its own.)
    const bool reads_pixels = k.mode == OverlayMode::blur || k.mode == OverlayMode::mosaic || k.shows != Shows::painted;
    if (!reads_pixels)
      for (const auto& [points, in] : {std::pair{&inside, true}, std::pair{&outside, false}})
        for (const Point& p : *points) {
          const Point q{float(r.x + p[0] / W * r.width) * float(card->width),
                        float(r.y + p[1] / H * r.height) * float(card->height)};
          const bool changed = difference(with_layer.at(q), without.at(q)) > kChanged;
          EXPECT_EQ(changed, in)
              << "with a background, " << (in ? "inside" : "outside") << " at " << p[0] << ", " << p[1];
        }

    // The package keeps it where it is.
    const auto saved = shot_package::save_shot_package(folder.path() / "layer.qorm", v.package_input());
    ASSERT_TRUE(saved) << saved.error();
    const auto loaded = shot_package::load_shot_package(*saved);
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_EQ(loaded->project.elements.size(), 1u);
    const ShotLayer& kept = loaded->project.elements[0];
    EXPECT_EQ(kept.mode, now.mode);
    // (A style block of defaults is not written: compared by what it holds.)
    EXPECT_EQ(static_cast<const overlay::OverlayLayerFixed&>(kept.layer),
              static_cast<const overlay::OverlayLayerFixed&>(now.layer));
    EXPECT_EQ(kept.layer.view(), now.layer.view());
  }
}

}  // namespace
}  // namespace pivra::shot_annotate
