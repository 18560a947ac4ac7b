// The compose preview: a background or a 3D pose composed on the worker
// while the canvas keeps its last frame, the preview's pixels against the
// flattened export, the bake kept while only layers change, results of
// another canvas dropped, and the edits in progress the preview shows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <fmt/format.h>

#include "model/annotation/edit_geometry.h"
#include "ui/shot_annotate/events/canvas_events.h"
#include "ui/shot_annotate/render/frame.h"
#include "model/annotation/text_layer.h"
#include "model/screenshot/image.h"
#include "ui/shot_annotate/tests/annotate_window.h"

namespace pivra::shot_annotate {
namespace {

using namespace std::chrono_literals;

state::ShotRecord grey_shot(std::uint32_t w, std::uint32_t h) {
  state::ShotRecord s = shot_of(w, h, 0x80);
  auto pixels = *s.pixels;
  for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  s.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels));
  return s;
}

ShotLayer red_box() {
  ShotLayer box = layer_of(OverlayMode::box, {0.3f, 0.5f}, 0.3f);
  box.layer.color = overlay::OverlayColor::from("#FF0000");
  return box;
}

// Mean absolute difference of the shown frame against an image of the same size.
double mean_difference(const ShownFrame& frame, const bgra::Image& image) {
  EXPECT_EQ((std::pair{frame.width, frame.height}), (std::pair{image.width, image.height}));
  if (frame.width != image.width || frame.height != image.height) return 255;
  const QImage& q = frame.image->image;
  double sum = 0;
  for (std::uint32_t y = 0; y < image.height; ++y)
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const QRgb p = q.pixel(int(x), int(y));
      const std::uint8_t* e = image.pixels.data() + (std::size_t(y) * image.width + x) * 4;
      sum += std::abs(qRed(p) - e[2]) + std::abs(qGreen(p) - e[1]) + std::abs(qBlue(p) - e[0]);
    }
  return sum / (3.0 * image.width * image.height);
}

screenshot::BackgroundStyle padded_background() {
  screenshot::BackgroundStyle bg;
  bg.fill = project::BackgroundFill::gradient;
  bg.color = "#2040C0";
  bg.color2 = "#C04020";
  bg.padding = 0.15f;
  bg.radius = 12;
  return bg;
}

TEST(ComposePreviewTest, ABackgroundAndATiltComposeOffTheUiThreadAndMatchTheExport) {
  screenshot::Shot3d tilt;
  tilt.yaw_deg = 16;
  tilt.pitch_deg = 6;
  struct Case {
    const char* name;
    std::optional<screenshot::Shot3d> three_d;
  } const cases[] = {{"flat background", std::nullopt}, {"tilted", tilt}};
  for (const Case& c : cases) {
    Window w(grey_shot(480, 240));
    w.run([&](ShotAnnotateView& v, auto& cx) {
      v.doc.layers_mut().push_back(red_box());
      v.background = padded_background();
      v.three_d = c.three_d;
      v.compose_preview(cx);
      // The composition runs on the worker: nothing is shown yet.
      EXPECT_TRUE(v.compose_running) << c.name;
      EXPECT_FALSE(v.compose_frame) << c.name;
    });
    ASSERT_TRUE(compose_until_settled(w)) << c.name;
    const ShotAnnotateView& v = w.view();
    ASSERT_TRUE(v.compose_image_rect) << c.name;
    EXPECT_EQ(v.warp_quad.has_value(), c.three_d.has_value()) << c.name;
    // The canvas is shown at its own size here, so the preview is the export.
    const auto flat = ShotAnnotateView::compose_flattened_image(v.flatten_input());
    ASSERT_TRUE(flat);
    EXPECT_LT(mean_difference(*v.compose_frame, *flat), 2.0) << c.name;
  }
}

TEST(ComposePreviewTest, LayerEditsReuseTheBakeAndALookChangeRemakesItOnce) {
  Window w(grey_shot(480, 240));
  w.run([](ShotAnnotateView& v, auto&) {
    v.background = padded_background();
    v.compose_dirty = true;
  });
  ASSERT_TRUE(compose_until_settled(w));
  const auto first = w.view().compose_requested;
  w.run([](ShotAnnotateView& v, auto&) {
    v.doc.layers_mut().push_back(red_box());
    v.compose_dirty = true;
  });
  ASSERT_TRUE(compose_until_settled(w));
  EXPECT_EQ(w.view().compose_requested, first);
  for (auto change : {+[](ShotAnnotateView& v) { v.background->color = "#00A000"; },
                      +[](ShotAnnotateView& v) { v.transform.flip_h = true; },
                      +[](ShotAnnotateView& v) { v.watermark = settings::ShotWatermark{}; v.watermark->text = "w"; }}) {
    const auto before = w.view().compose_requested;
    w.run([&](ShotAnnotateView& v, auto&) {
      change(v);
      v.compose_dirty = true;
    });
    ASSERT_TRUE(compose_until_settled(w));
    EXPECT_EQ(w.view().compose_requested, before + 1);
  }
}

TEST(ComposePreviewTest, AResultOfAnotherCanvasIsDroppedAndTheLatestStateComposesNext) {
  Window w(grey_shot(480, 240));
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.background = padded_background();
    v.three_d = screenshot::Shot3d{};
    v.three_d->yaw_deg = 10;
    v.compose_preview(cx);
    // Edits while the worker runs ask for one more composition, not a second job.
    v.doc.layers_mut().push_back(red_box());
    v.compose_preview(cx);
    EXPECT_TRUE(v.compose_again);
    EXPECT_EQ(v.compose_requested, 1u);
    // The canvas is replaced (as a crop does) before the job comes back.
    v.canvas_image = std::make_shared<const bgra::Image>(*v.canvas_image);
  });
  // The first job's frame never shows; the next one, of the new canvas, does.
  // On a busy machine the next job may have come back too by the time the
  // loop looks: whatever is installed then, it is never the first job's.
  ASSERT_TRUE(w.h.app.run_until([&] { return w.view().compose_requested == 2 || !w.view().compose_running; }, 30s));
  EXPECT_NE(w.view().compose_installed, 1u);
  ASSERT_TRUE(compose_until_settled(w));
  EXPECT_EQ(w.view().compose_installed, 2u);
}

TEST(ComposePreviewTest, ALookThatFailedToComposeShowsThePlainShotAndIsNotTriedAgainUntilItChanges) {
  Window w(grey_shot(480, 240));
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.background = padded_background();
    v.compose_preview(cx);
    ASSERT_TRUE(v.compose_running);
  });
  ASSERT_TRUE(w.h.app.run_until([&] { return !w.view().compose_running; }, 30s));
  w.run([](ShotAnnotateView& v, auto& cx) {
    // As when the worker's composition fails (a picture that does not read).
    ComposeJobResult failed;
    failed.kind = ComposeJob::Kind::Bake;
    failed.key = v.background_bake_key();
    failed.generation = ++v.compose_requested;
    failed.canvas = v.canvas_image;
    failed.error = "no picture";
    v.compose_image_rect = overlay::Rect{0.1f, 0.1f, 0.8f, 0.8f};
    v.finish_compose_job(std::move(failed), cx);
    EXPECT_FALSE(v.compose_image_rect);  // the plain shot stands in
    ASSERT_TRUE(v.compose_frame);
    EXPECT_EQ(v.compose_frame->width, 480u);
    const auto requested = v.compose_requested;
    for (int frame = 0; frame < 3; ++frame) v.compose_preview(cx);
    EXPECT_EQ(v.compose_requested, requested);
    v.background->color = "#102030";
    v.compose_preview(cx);
    EXPECT_EQ(v.compose_requested, requested + 1);
  });
}

TEST(ComposePreviewTest, APlainShotIsComposedAtOnceWithItsCornersCut) {
  for (const auto& [radius, corner_alpha] : {std::pair{0.4f, 255}, std::pair{24.0f, 0}}) {
    Window w(grey_shot(480, 240));
    w.run([&](ShotAnnotateView& v, auto& cx) {
      v.canvas_radius = radius;
      v.compose_preview(cx);
    });
    const ShotAnnotateView& v = w.view();
    ASSERT_TRUE(v.compose_frame);
    EXPECT_FALSE(v.compose_running);
    EXPECT_FALSE(v.compose_image_rect);
    EXPECT_EQ(qAlpha(v.compose_frame->image->image.pixel(0, 0)), corner_alpha) << radius;
  }
}

// A canvas shown smaller than its own size is composed at the size it is
// shown, on whole pixels, so that the window draws it pixel for pixel; the
// geometry keeps to the canvas. A drag in progress is drawn at that size too.
TEST(ComposePreviewTest, ACanvasShownSmallerIsComposedAtTheSizeItIsShown) {
  struct Case {
    const char* name;
    std::uint16_t turn;
    std::pair<std::uint32_t, std::uint32_t> logical, shown;
  } const cases[] = {{"upright", 0, {1600, 800}, {1000, 500}}, {"turned a quarter", 90, {800, 1600}, {250, 500}}};
  for (const Case& c : cases) {
    Window w(grey_shot(1600, 800));  // a canvas of 1600x800 in a stage of 1000x500
    w.run([&](ShotAnnotateView& v, auto& cx) {
      v.doc.layers_mut().push_back(red_box());
      v.transform.rotate = c.turn;
      v.compose_preview(cx);
    });
    const ShotAnnotateView& v = w.view();
    ASSERT_TRUE(v.compose_frame) << c.name;
    EXPECT_EQ((std::pair{v.compose_frame->width, v.compose_frame->height}), c.logical) << c.name;
    const QImage& shown = v.compose_frame->image->image;
    EXPECT_EQ((std::pair{std::uint32_t(shown.width()), std::uint32_t(shown.height())}), c.shown) << c.name;
    EXPECT_EQ(shown.format(), QImage::Format_RGB32) << c.name << ": opaque, copied as it is";
    const auto rect = v.canvas_image_rect();
    ASSERT_TRUE(rect) << c.name;
    EXPECT_EQ(rect->size.width, float(c.shown.first)) << c.name;
    EXPECT_EQ(rect->origin.x, std::round(rect->origin.x)) << c.name;
    // Against the export scaled to the same size.
    const auto flat = ShotAnnotateView::compose_flattened_image(v.flatten_input());
    ASSERT_TRUE(flat) << c.name;
    const bgra::Image small{screenshot::resize_triangle(flat->pixels, flat->width, flat->height, c.shown.first, c.shown.second),
                            c.shown.first, c.shown.second};
    EXPECT_LT(mean_difference(ShownFrame{v.compose_frame->image, c.shown.first, c.shown.second}, small), 3.0) << c.name;
  }
  // An arrow being drawn lands under the pointer at the shown size.
  Window w(grey_shot(1600, 800));
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.tool = std::uint8_t(AnnotateTool::Arrow);
    v.color = "#FF0000";
    v.drag = CanvasDrag{};
    v.drag->kind = CanvasDrag::Kind::DrawLayer;
    v.drag->start = {0.2f, 0.5f};
    v.drag->current = {0.6f, 0.5f};
    v.compose_preview(cx);
  });
  const QImage& shown = w.view().compose_frame->image->image;
  ASSERT_EQ(shown.width(), 1000);
  const QRgb shaft = shown.pixel(400, 250);
  EXPECT_GT(qRed(shaft), 200);
  EXPECT_LT(qGreen(shaft), 80);
  EXPECT_LT(qRed(shown.pixel(700, 250)), 160) << "nothing past the pointer";
  // The window made larger, then the canvas zoomed: the frame shown is found
  // to be of another size (the render composes it again) and is made anew.
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.drag.reset();
    for (const auto& [bounds, zoom, width] : {std::tuple{gui::Size{1400, 700}, 1.0f, 1400}, {gui::Size{1400, 700}, 2.0f, 1600}}) {
      v.record_canvas_bounds({{0, 0}, bounds});
      v.zoom = zoom;
      EXPECT_TRUE(v.preview_size_stale()) << width;
      v.compose_preview(cx);
      EXPECT_EQ(v.compose_frame->image->image.width(), width);
      EXPECT_FALSE(v.preview_size_stale()) << width;
    }
  });
}

// The display copy's sizes: no wider than the limit, no taller than 16384 px.
TEST(DisplayCopyTest, TheCopyKeepsWithinItsLimitAndTheZoomChoosesTheLimit) {
  struct Size {
    std::uint32_t w, h, limit;
    std::pair<std::uint32_t, std::uint32_t> copy;
  } const sizes[] = {
      {3000, 20000, 1600, {1600, 10667}}, {3000, 20000, 4096, {2458, 16384}}, {1200, 800, 1600, {1200, 800}},
      {3840, 2160, 3200, {3200, 1800}},   {3840, 2160, 4096, {3840, 2160}},   {0, 0, 1600, {1, 1}},
  };
  for (const Size& c : sizes)
    EXPECT_EQ(display_size(c.w, c.h, c.limit), c.copy) << c.w << "x" << c.h << " within " << c.limit;
  for (const auto& [zoom, limit] : {std::pair{0.5f, 1600u}, {1.0f, 1600u}, {1.5f, 3200u}, {2.0f, 3200u}, {2.5f, 4096u}, {8.0f, 4096u}})
    EXPECT_EQ(display_width_for_zoom(zoom), limit) << zoom;
}

// A shot larger than the canvas is shown from a copy of its own pixels made
// off the UI thread at the size the stage shows it, within what the zoom can
// use: the stage's width at fit, twice that at 200 %, the shot itself once
// the zoom is past its size; until a copy arrives the last one stands in,
// and a copy of a canvas since replaced is not shown.
TEST(DisplayCopyTest, ALargeShotZoomedInIsShownFromACopyOfItsOwnPixels) {
  constexpr std::uint32_t W = 3840, H = 2160;
  state::ShotRecord s = shot_of(W, H);
  std::vector<std::uint8_t> px(std::size_t(W) * H * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    const std::size_t x = (i / 4) % W, y = (i / 4) / W;
    px[i] = std::uint8_t(x * 7), px[i + 1] = std::uint8_t(y * 3), px[i + 2] = std::uint8_t((x + y) % 2 ? 255 : 0), px[i + 3] = 255;
  }
  s.pixels = std::make_shared<const std::vector<std::uint8_t>>(px);
  Window w(s);  // a canvas of 1600x900
  // On a scaled screen the stage holds more device pixels than the canvas
  // has: a narrower window keeps it smaller.
  // Wide enough for the top bar's one row.
  w.win().resize(w.win().qt_widget()->devicePixelRatioF() > 1 ? gui::Size{1000, 700} : gui::Size{1432, 800});
  ASSERT_TRUE(w.find("shot-annotate-canvas"));  // drawn: the stage has the bounds the window gives it
  const auto shown_width = [&] {
    const ShotAnnotateView& v = w.view();
    return v.compose_frame && v.compose_frame->image ? std::uint32_t(v.compose_frame->image->image.width()) : 0u;
  };
  // Composes as the window's render does until the frame is made from a copy
  // of the size the stage shows; that width.
  const auto composed = [&] {
    std::uint32_t width = 0;
    EXPECT_TRUE(w.h.app.run_until([&] {
      bool done = false;
      w.run([&](ShotAnnotateView& v, auto& cx) {
        if (v.compose_dirty || v.preview_size_stale()) v.compose_preview(cx);
        width = v.shown_preview_size().first;
        done = v.display_source_current() && v.display_pixels->width == width && !v.compose_dirty && v.compose_frame &&
               !v.preview_size_stale();
      });
      return done;
    }, 30s));
    EXPECT_EQ(shown_width(), width);
    return width;
  };
  const std::uint32_t fit = composed();
  EXPECT_LT(fit, 1600u) << "a stage smaller than the canvas";
  EXPECT_EQ(w.view().compose_frame->width, 1600u) << "the geometry keeps to the canvas";
  // 200 %: shown wider than the canvas; the copy before stands in until the new one is there.
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.zoom = 2;
    v.follow_zoom();
    v.compose_preview(cx);
  });
  EXPECT_TRUE(shown_width() == fit || shown_width() > 1600u);
  const std::uint32_t zoomed = composed();
  EXPECT_GT(zoomed, 1600u);
  EXPECT_NEAR(double(zoomed), 2.0 * fit, 2);
  // Zoomed past the shot's own size: its own pixels, one for one.
  w.run([](ShotAnnotateView& v, auto&) {
    v.zoom = 5;
    v.follow_zoom();
  });
  EXPECT_EQ(composed(), W);
  EXPECT_EQ(w.view().display_pixels, w.view().canvas_image) << "no copy: the canvas itself";
  const QImage& frame = w.view().compose_frame->image->image;
  ASSERT_EQ(frame.width(), int(W));
  for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {1917, 1001}, {3839, 2159}}) {
    const std::uint8_t* p = &px[(std::size_t(y) * W + x) * 4];
    EXPECT_EQ(frame.pixel(x, y) & 0xFFFFFF, (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0]) << x << "," << y;
  }
  // A new canvas (a crop): no copy of it yet, so nothing of the old one is composed.
  w.run([&](ShotAnnotateView& v, auto&) {
    v.zoom = 1;
    v.follow_zoom();
    v.canvas_image = std::make_shared<const bgra::Image>(bgra::Image{px, W, H});
    v.compose_dirty = true;
  });
  EXPECT_FALSE(w.view().display_source_current()) << "the copy was of the canvas before";
  EXPECT_EQ(composed(), fit);
}

TEST(PreviewLayersTest, EditsInProgressShowWithoutTouchingTheDocument) {
  Window w;
  ShotLayer text = layer_of(OverlayMode::text, {0.5f, 0.5f}, 0.1f);
  text.layer.content_mut().text = "Hello";
  w.run([&](ShotAnnotateView& v, auto&) {
    v.doc.layers_mut().push_back(red_box());
    v.doc.layers_mut().push_back(text);
    fit_text_layer(v.doc.layers_mut()[1].layer, "Hello", 1000, 500);
  });
  const LayerList stored = w.view().doc.layers();
  struct Case {
    const char* name;
    std::function<void(ShotAnnotateView&)> edit;
    std::function<void(const LayerList&)> check;
  } const cases[] = {
      {"half-typed colour is black",
       [](ShotAnnotateView& v) { v.custom_color_edit = ShotAnnotateView::LayerTextEdit{0, "#12", v.doc.layers()[0]}; },
       [](const LayerList& l) { EXPECT_EQ(l[0].layer.color.value, 0u); }},
      {"typed colour shows",
       [](ShotAnnotateView& v) { v.custom_color_edit = ShotAnnotateView::LayerTextEdit{0, "#00FF00", v.doc.layers()[0]}; },
       [](const LayerList& l) { EXPECT_EQ(l[0].layer.color.value, 0x00FF00u); }},
      {"text size slider grows the box",
       [](ShotAnnotateView& v) { v.live_slider_edit = ShotAnnotateView::LiveSlider{1, PropSliderKind::TextSize, 64, v.doc.layers()[1]}; },
       [&](const LayerList& l) { EXPECT_GT(l[1].layer.size, stored[1].layer.size); }},
      {"opacity slider keeps the box",
       [](ShotAnnotateView& v) { v.live_slider_edit = ShotAnnotateView::LiveSlider{1, PropSliderKind::Opacity, 0.3f, v.doc.layers()[1]}; },
       [&](const LayerList& l) {
         EXPECT_FLOAT_EQ(l[1].layer.opacity, 0.3f);
         EXPECT_FLOAT_EQ(l[1].layer.size, stored[1].layer.size);
       }},
      {"text edited in place is left to the editor",
       [](ShotAnnotateView& v) {
         v.doc.layers_mut()[1].layer.content_mut().text_bg_color = overlay::OverlayColor::from("#FFFFFF");
         v.text_edit = TextEdit{1, "Hello", 5, std::nullopt, {0, 0}, std::nullopt};
       },
       [](const LayerList& l) {
         EXPECT_TRUE(l[1].layer.view().text.empty());
         EXPECT_FALSE(l[1].layer.view().text_bg_color);
       }},
      {"a colour pending for a layer that changed is not shown on another",
       [](ShotAnnotateView& v) {
         ShotLayer was = v.doc.layers()[0];
         was.layer.stroke_px += 3;
         v.custom_color_edit = ShotAnnotateView::LayerTextEdit{0, "#00FF00", was};
       },
       [&](const LayerList& l) { EXPECT_EQ(l[0].layer.color, stored[0].layer.color); }},
      {"out-of-range layers are skipped",
       [](ShotAnnotateView& v) { v.custom_color_edit = ShotAnnotateView::LayerTextEdit{7, "#00FF00", ShotLayer{}}; },
       [&](const LayerList& l) { EXPECT_EQ(l[0].layer.color, stored[0].layer.color); }},
  };
  for (const Case& c : cases) {
    w.run([&](ShotAnnotateView& v, auto&) {
      v.custom_color_edit.reset();
      v.live_slider_edit.reset();
      v.text_edit.reset();
      c.edit(v);
    });
    const Snapshot preview = w.view().preview_layers();
    ASSERT_TRUE(preview);
    c.check(*preview);
    EXPECT_EQ(w.view().doc.layers()[0], stored[0]) << c.name;
  }
}

}  // namespace
}  // namespace pivra::shot_annotate

namespace pivra::shot_annotate {
namespace {

// What the window shows as its window system has it: the pictures of every
// repaint so far, each only where it repainted (the offscreen platform's
// backing store). On a scaled screen the offscreen platform hands out only
// the window's size in device pixels from the store's top-left corner (it
// cuts the store's device pixels to the window's area in points): that
// much of it, a quarter of the window at 200 %.
QImage on_screen(gui::Window& win) {
  const gui::Size size = win.viewport_size();
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && widget->width() == int(size.width) && widget->height() == int(size.height))
      return widget->screen()->grabWindow(widget->winId()).toImage().convertToFormat(QImage::Format_RGB32);
  return {};
}

// The window painted whole, in device pixels, over the part `shown` holds.
QImage painted_over(gui::Window& win, const QImage& shown) {
  return win.grab().convertToFormat(QImage::Format_RGB32).copy(0, 0, shown.width(), shown.height());
}

// The first pixel where the two differ by more than `levels` in a channel,
// as text; empty when none does.
std::string first_difference(const QImage& a, const QImage& b, int levels) {
  if (a.size() != b.size()) return "sizes differ";
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > levels || std::abs(qGreen(p) - qGreen(q)) > levels ||
          std::abs(qBlue(p) - qBlue(q)) > levels)
        return fmt::format("({}, {}): {:08x} vs {:08x}", x, y, p, q);
    }
  return {};
}

// The window repainted only where its frames changed shows what it would
// painted whole, and a drag over a shot with many layers repaints only
// around the layer it draws or moves (the frame patched in place).
TEST(StageDamageTest, ADragRepaintsOnlyAroundWhatItDrawsOrMoves) {
  struct Case {
    const char* name;
    AnnotateTool tool;
    float zoom;
  } const cases[] = {
      {"an arrow drawn at the size shown", AnnotateTool::Arrow, 1},
      {"an arrow drawn zoomed in", AnnotateTool::Arrow, 1.6f},
      {"a rectangle drawn", AnnotateTool::Rectangle, 1},
      {"a box moved", AnnotateTool::Select, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w(grey_shot(1600, 800));
    w.run([&](ShotAnnotateView& v, auto&) {
      for (int i = 0; i < 30; ++i) {
        ShotLayer l = i % 2 ? red_box() : layer_of(OverlayMode::outline, {0, 0}, 0.06f);
        l.layer.center = {0.08f + 0.09f * float(i % 10), i < 10 ? 0.12f : i < 20 ? 0.3f : 0.88f};
        if (i % 2) l.layer.size = 0.05f;
        v.doc.layers_mut().push_back(std::move(l));
      }
      v.tool = std::uint8_t(c.tool);
      v.zoom = c.zoom;
      v.compose_dirty = true;
    });
    gui::Window& win = w.win();
    // Until the window has painted all its frames built; the box round what it repainted.
    auto settle = [&](std::uint64_t painted_before) {
      gui::Bounds repainted;
      auto add = [&] {
        const gui::Bounds r = win.last_repaint();
        if (r.size.width <= 0 || r.size.height <= 0) return;
        if (repainted.size.width <= 0) {
          repainted = r;
          return;
        }
        const float l = std::min(repainted.left(), r.left()), t = std::min(repainted.top(), r.top());
        repainted = {{l, t}, {std::max(repainted.right(), r.right()) - l, std::max(repainted.bottom(), r.bottom()) - t}};
      };
      EXPECT_TRUE(w.h.app.run_until([&] { return win.frames_painted() > painted_before; }, 30s));
      add();
      for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        const std::uint64_t frames = win.frames_painted();
        if (!win.draw()) break;
        if (w.h.app.run_until([&] { return win.frames_painted() > frames; }, 500ms)) add();
      }
      return repainted;
    };
    w.draw();
    settle(0);
    const gui::Node* picture = w.find("shot-annotate-picture");
    ASSERT_TRUE(picture);
    const gui::Bounds at = picture->bounds;
    // Pressed on the fourth box (a layer, for the select tool), then dragged down and right.
    const gui::Point start{at.left() + 0.35f * at.size.width, at.top() + 0.3f * at.size.height};
    const double scale = win.grab().devicePixelRatio();
    const QImage readable = on_screen(win);
    ASSERT_TRUE(QRect(QPoint(0, 0), readable.size())
                    .contains(QRect(int(start.x * scale), int(start.y * scale), int(6 * 14 * scale), int(6 * 9 * scale))))
        << "the drag lies in the part of the window its window system shows";
    std::uint64_t frames = win.frames_painted();
    w.press(start);
    settle(frames);
    const float window_area = win.viewport_size().width * win.viewport_size().height;
    for (int step = 1; step <= 6; ++step) {
      frames = win.frames_painted();
      w.move({start.x + 14.0f * float(step), start.y + 9.0f * float(step)});
      const gui::Bounds repainted = settle(frames);
      if (step > 1) {
        EXPECT_LT(repainted.size.width * repainted.size.height, window_area / 12) << step;
      }
      // Qt rounds a scaled picture's smoothing a level apart where it is drawn clipped.
      const int levels = c.zoom == 1 ? 0 : 2;
      const QImage shown = on_screen(win);
      EXPECT_EQ(first_difference(shown, painted_over(win, shown), levels), "") << step;
    }
    EXPECT_TRUE(w.view().drag) << "the drag went on";
  }
}

}  // namespace
}  // namespace pivra::shot_annotate

namespace pivra::shot_annotate {
namespace {

// A drag that resizes, turns or bends a layer shows it during the drag as
// the release will leave it: the frame mid-drag differs from the one before
// and equals, pixel for pixel, the one composed after the release.
TEST(ReshapingDragTest, TheLayerShowsAsTheReleaseWillLeaveIt) {
  using K = CanvasDrag::Kind;
  ShotLayer box = red_box();
  ShotLayer arrow{OverlayMode::arrow, overlay::OverlayLayer::for_mode(OverlayMode::arrow), std::nullopt};
  arrow.layer.color = overlay::OverlayColor::from("#FF0000");
  arrow.layer.stroke_px = 6;
  apply_drag_geometry(arrow.layer, OverlayMode::arrow, {0.2f, 0.5f}, {0.5f, 0.5f}, 1000, 500);
  struct Case {
    const char* name;
    ShotLayer layer;
    K kind;
    std::uint8_t handle;
    overlay::Point start, current;
  } const cases[] = {
      {"a box's corner dragged out", box, K::ResizeLayer, std::uint8_t(BoxHandle::bottom_right), {0.45f, 0.8f}, {0.6f, 0.9f}},
      {"a box turned", box, K::RotateLayer, 0, {0.45f, 0.2f}, {0.55f, 0.45f}},
      {"an arrow's end dragged", arrow, K::ArrowHandle, std::uint8_t(ArrowHandle::End), {0.5f, 0.5f}, {0.7f, 0.8f}},
      {"an arrow's path moved", arrow, K::ArrowPathMove, 8, {0.35f, 0.5f}, {0.4f, 0.3f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w(grey_shot(1000, 500));
    QImage before, during;
    w.run([&](ShotAnnotateView& v, auto& cx) {
      v.doc.layers_mut().push_back(c.layer);
      v.tool = std::uint8_t(AnnotateTool::Select);
      v.select_layer(0);
      v.compose_preview(cx);
      before = v.compose_frame->image->image.copy();
      v.drag = CanvasDrag::at(c.kind, c.start, 0, c.handle);
      v.drag->original = c.layer;
      v.drag->current = c.current;
      v.compose_preview(cx);
      during = v.compose_frame->image->image.copy();
      if (c.layer.mode == OverlayMode::arrow) {
        // The end's handle is where the arrow is drawn now.
        const auto handles = overlay_geometry(v).arrow_handles;
        const auto [moving, drawn] = v.preview_drag_layers();
        ASSERT_FALSE(handles.empty());
        ASSERT_EQ(drawn.size(), 1u);
        const gui::Point end = v.image_to_view(drawn[0].layer.arrow_points().second);
        EXPECT_NEAR(handles.back().at.x, end.x, 0.5f);
        EXPECT_NEAR(handles.back().at.y, end.y, 0.5f);
      }
      CanvasDrag d = *std::exchange(v.drag, std::nullopt);
      commit_drag(v, std::move(d), cx);
      v.compose_preview(cx);
    });
    const QImage& after = w.view().compose_frame->image->image;
    EXPECT_NE(during, before) << "the drag shows";
    EXPECT_NE(w.view().doc.layers()[0], c.layer) << "the release wrote it";
    EXPECT_EQ(first_difference(during, after.convertToFormat(during.format()), 0), "");
  }
}

}  // namespace
}  // namespace pivra::shot_annotate
