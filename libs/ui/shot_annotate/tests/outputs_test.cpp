// What leaves the annotation window: the flattened image (with and without
// a background and a 3D pose), the export through the save panel in each
// format, the share file, and packages saved and reopened in a new window.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "base/testing/temp_dir.h"
#include "gui/dialogs.h"
#include "model/screenshot/package/shot_package.h"
#include "model/screenshot/shot_3d.h"
#include "render/shot/background.h"
#include "ui/shot_annotate/export_dialog.h"
#include "ui/shot_annotate/ops/ops.h"
#include "ui/shot_annotate/tests/annotate_window.h"

namespace pivra::shot_annotate {
namespace {

using namespace std::chrono_literals;
using settings::ShotExportFormat;

screenshot::BackgroundStyle solid_background(std::string color, float padding) {
  screenshot::BackgroundStyle bg;
  bg.fill = project::BackgroundFill::solid;
  bg.color = std::move(color);
  bg.padding = padding;
  return bg;
}

// A filled red box over the left half's middle of a grey shot.
ShotLayer red_box() {
  ShotLayer box = layer_of(OverlayMode::box, {0.25f, 0.5f}, 0.4f);
  box.layer.color = overlay::OverlayColor::parse("#FF0000").value();
  return box;
}

std::array<std::uint8_t, 3> rgb_at(const bgra::Image& image, float fx, float fy) {
  const std::size_t x = std::min<std::size_t>(std::size_t(fx * float(image.width)), image.width - 1);
  const std::size_t y = std::min<std::size_t>(std::size_t(fy * float(image.height)), image.height - 1);
  const std::uint8_t* p = image.pixels.data() + (y * image.width + x) * 4;
  return {p[2], p[1], p[0]};
}

// An opaque grey shot.
state::ShotRecord grey_shot(std::uint32_t w, std::uint32_t h, std::uint8_t grey = 0x80) {
  state::ShotRecord s = shot_of(w, h, grey);
  auto pixels = *s.pixels;
  for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  s.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels));
  return s;
}

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// What flattening a grey shot of that size takes, laid out on its own size.
FlattenInput grey_input(std::uint32_t w, std::uint32_t h) {
  FlattenInput in;
  in.pixels = grey_shot(w, h).pixels;
  in.width = w;
  in.height = h;
  in.layer_canvas = {w, h};
  return in;
}

// The window of the core tests with a fake save panel and the screenshot
// folder (where exports and packages go by default) in the test's folder.
struct OutputWindow : Window {
  std::shared_ptr<gui::FakeFileDialogs> dialogs = std::make_shared<gui::FakeFileDialogs>(h.app);
  pivra::testing::TempDir shots;

  explicit OutputWindow(state::ShotRecord shot = grey_shot(1000, 500)) : Window(std::move(shot)) {
    gui::set_file_dialogs(h.app, dialogs);
    h.update([&](state::AppState& s, auto&) { s.settings.screenshot.save_dir = shots.path().string(); });
  }
  bool settle() {
    return h.app.run_until([&] { return !view().busy; }, 20s);
  }
};

TEST(FlattenTest, BackgroundPaddingAndLayersLandWhereThePlacementSays) {
  FlattenInput in = grey_input(400, 200);
  in.layers = {red_box()};
  in.background = solid_background("#00FF00", 0.2f);
  auto flat = ShotAnnotateView::compose_flattened_image(in);
  ASSERT_TRUE(flat);
  EXPECT_GT(flat->width, 400u);
  EXPECT_GT(flat->height, 200u);
  // The padding is the background's colour; the box sits inside the card
  // at its place on the shot, the shot's grey beside it.
  EXPECT_EQ(rgb_at(*flat, 0.02f, 0.5f), (std::array<std::uint8_t, 3>{0, 255, 0}));
  auto placed = shot_background::compose_shot(*in.pixels, 400, 200, in.background, std::nullopt, std::nullopt);
  ASSERT_TRUE(placed);
  const auto& r = placed->shot_rect;
  const auto red = rgb_at(*flat, r.x + 0.25f * r.width, r.y + 0.5f * r.height);
  EXPECT_TRUE(red[0] > 220 && red[1] < 40 && red[2] < 40) << int(red[0]) << " " << int(red[1]) << " " << int(red[2]);
  const auto grey = rgb_at(*flat, r.x + 0.75f * r.width, r.y + 0.5f * r.height);
  EXPECT_NEAR(grey[0], 0x80, 2);
}

// A spotlight drawn with its tool dims the shot around it, in the flattened
// image the export and the clipboard take: it is on, a rounded rectangle in
// its own dim colour, whatever the tool colour and width are.
TEST(FlattenTest, ASpotlightDrawnWithItsToolDimsTheShotAroundIt) {
  Window w;
  w.run([](ShotAnnotateView& v, auto&) {
    v.tool = std::uint8_t(AnnotateTool::Spotlight);
    v.color = "#FF0000";
    v.stroke_px = 40;
    v.opacity = 0.2f;
    v.spotlight_opacity = 0.93f;
    place_dragged_layer(v, OverlayMode::highlight, {0.4f, 0.3f}, {0.6f, 0.7f}, {});
  });
  ASSERT_EQ(w.view().doc.layers().size(), 1u);
  const OverlayLayer& spot = w.view().doc.layers()[0].layer;
  EXPECT_TRUE(spot.enabled);
  EXPECT_EQ(spot.shape, overlay::OverlayShape::rounded_rect);
  EXPECT_FLOAT_EQ(spot.round, 0.14f);
  EXPECT_EQ(spot.color, overlay::OverlayColor::rgb(0x243044));
  EXPECT_FLOAT_EQ(spot.opacity, 0.93f);

  FlattenInput in = grey_input(400, 200);
  in.layers = w.view().doc.layers();
  auto flat = ShotAnnotateView::compose_flattened_image(in);
  ASSERT_TRUE(flat);
  const auto outside = rgb_at(*flat, 0.1f, 0.5f), inside = rgb_at(*flat, 0.5f, 0.5f);
  EXPECT_LT(outside[0], 0x40) << "dimmed around the spotlight";
  EXPECT_NEAR(inside[0], 0x80, 4) << "the spotlight itself as it was";
}

TEST(FlattenTest, PlainShotsKeepTheirSizeAndRoundedCornersCutOnlyAboveHalfAPixel) {
  FlattenInput in = grey_input(320, 160);
  for (const auto& [radius, corner_alpha] : {std::pair{0.4f, 0x80}, std::pair{20.0f, 0}}) {
    in.canvas_radius = radius;
    auto flat = ShotAnnotateView::compose_flattened_image(in);
    ASSERT_TRUE(flat);
    EXPECT_EQ((std::pair{flat->width, flat->height}), (std::pair{320u, 160u}));
    EXPECT_EQ(flat->pixels[3], corner_alpha == 0 ? 0 : 255) << radius;
  }
}

TEST(FlattenTest, ATiltedCardCarriesItsLayersAndAShortBufferGivesNothing) {
  FlattenInput in = grey_input(400, 200);
  in.layers = {red_box()};
  screenshot::Shot3d pose;
  pose.yaw_deg = 18;
  pose.pitch_deg = 8;
  in.three_d = pose;
  auto flat = ShotAnnotateView::compose_flattened_image(in);
  ASSERT_TRUE(flat);
  std::size_t red = 0;
  for (std::size_t i = 0; i + 3 < flat->pixels.size(); i += 4)
    red += flat->pixels[i + 2] > 200 && flat->pixels[i + 1] < 60 && flat->pixels[i] < 60;
  EXPECT_GT(red, 1000u);  // the box, tilted with the card

  in.pixels = std::make_shared<const std::vector<std::uint8_t>>(400 * 200 * 4 - 1, 0);
  EXPECT_FALSE(ShotAnnotateView::compose_flattened_image(in));
}

TEST(ExportTest, TheDialogShowsTheRememberedChoicesSnapped) {
  struct Case {
    int quality, scale;
    ShotExportFormat format;
    std::uint8_t shown_quality, shown_scale, shown_format;
  } const cases[] = {
      {30, 62, ShotExportFormat::jpeg, 40, 50, 2},
      {100, 63, ShotExportFormat::webp, 100, 75, 1},
      {90, 10, ShotExportFormat::gif, 90, 25, 0},  // a GIF needs image overlays
  };
  for (const Case& c : cases) {
    OutputWindow w;
    w.h.update([&](state::AppState& s, auto&) {
      s.settings.screenshot.annotate_export_jpeg_quality = std::uint8_t(c.quality);
      s.settings.screenshot.annotate_export_scale_pct = std::uint8_t(c.scale);
      s.settings.screenshot.annotate_export_format = c.format;
    });
    w.run([](ShotAnnotateView& v, auto& cx) { v.copy_or_open_export(true, cx); });
    const ShotAnnotateView& v = w.view();
    EXPECT_TRUE(v.export_dialog_open);
    EXPECT_EQ((std::tuple{v.export_jpeg_quality, v.export_scale_pct, v.export_format}),
              (std::tuple{c.shown_quality, c.shown_scale, c.shown_format}));
  }
}

TEST(ExportTest, TheChosenNameDecidesTheFormatAndTheFileEntersTheHistory) {
  struct Case {
    std::string chosen, written;
    std::string_view magic;
  } const cases[] = {
      {"shot.tiff", "shot.png", "\x89PNG"},
      {"photo.jpeg", "photo.jpeg", "\xFF\xD8\xFF"},
      {"PHOTO.JPG", "PHOTO.JPG", "\xFF\xD8\xFF"},
      {"page.webp", "page.webp", "RIFF"},
  };
  for (const Case& c : cases) {
    OutputWindow w;
    w.run([](ShotAnnotateView& v, auto&) { v.doc.layers_mut().push_back(red_box()); });
    w.dialogs->queue_answer({w.shots.path() / c.chosen});
    w.run([](ShotAnnotateView& v, auto& cx) {
      v.copy_or_open_export(true, cx);
      v.run_export(cx);
    });
    ASSERT_TRUE(w.settle()) << c.chosen;
    const std::filesystem::path written = w.shots.path() / c.written;
    EXPECT_EQ(file_bytes(written).substr(0, c.magic.size()), c.magic) << c.chosen;
    EXPECT_EQ(w.view().shot.path, written);
    EXPECT_EQ(w.view().toast_message, "Exported");
    // The save panel opened in the screenshot folder with the format's name.
    ASSERT_EQ(w.dialogs->requests.size(), 1u);
    EXPECT_EQ(w.dialogs->requests[0].directory, w.shots.path());
    EXPECT_TRUE(w.dialogs->requests[0].suggested_name.ends_with(".png")) << w.dialogs->requests[0].suggested_name;
    const auto history = file_bytes(w.shots.path() / ".pivra-shots.json");
    EXPECT_NE(history.find(c.written), std::string::npos) << history;
  }
}

// A shot with a file of its own: Export proposes a new name beside it, the
// next free one, and never the shot's own file; after an export (which moves
// the shot to the file written) still a name of the original's.
TEST(ExportTest, TheProposedNameIsANewFileBesideTheOriginal) {
  pivra::testing::TempDir elsewhere;
  const std::filesystem::path original = elsewhere.path() / "Cobrune-2026-12-29-17-39-44.png";
  pivra::testing::write_text(original, "the original");
  state::ShotRecord shot = grey_shot(1000, 500);
  shot.path = original;
  OutputWindow w(shot);
  const std::string names[] = {"Cobrune-2026-12-29-17-39-44 edited.png", "Cobrune-2026-12-29-17-39-44 edited 2.png",
                               "Cobrune-2026-12-29-17-39-44 edited 3.png"};
  for (const std::string& name : names) {
    w.dialogs->queue_answer({elsewhere.path() / name});
    w.run([](ShotAnnotateView& v, auto& cx) { v.run_export(cx); });
    ASSERT_TRUE(w.settle());
    const auto& asked = w.dialogs->requests.back();
    EXPECT_EQ(asked.directory, elsewhere.path());
    EXPECT_EQ(asked.suggested_name, name);
    EXPECT_TRUE(std::filesystem::exists(elsewhere.path() / name));
  }
  EXPECT_EQ(file_bytes(original), "the original");
}

// What the dialog states is the size of the file it writes: dark borders
// trimmed by the composition, a quarter turn, a 3D pose, a scale.
TEST(ExportTest, TheDialogStatesTheSizeTheExportWrites) {
  struct Case {
    const char* name;
    std::uint32_t border;  // black pixels around the grey
    std::uint16_t rotate;
    bool three_d;
    std::optional<float> padding;
    std::optional<std::uint8_t> pct;
  } const cases[] = {
      {"black border on a background", 40, 0, false, 0.1f, {}},
      {"turned, scaled", 30, 90, false, 0.2f, 75},
      {"posed in 3D", 0, 0, true, {}, 25},
      {"plain, scaled", 0, 0, false, {}, 50},
  };
  for (const Case& c : cases) {
    state::ShotRecord shot = grey_shot(1000, 500);
    auto pixels = *shot.pixels;
    for (std::uint32_t y = 0; y < 500; ++y)
      for (std::uint32_t x = 0; x < 1000; ++x)
        if (x < c.border || y < c.border || x >= 1000 - c.border || y >= 500 - c.border)
          std::fill_n(pixels.begin() + std::ptrdiff_t((std::size_t(y) * 1000 + x) * 4), 3, std::uint8_t(0));
    shot.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels));
    OutputWindow w(shot);
    w.run([&](ShotAnnotateView& v, auto&) {
      v.transform.rotate = c.rotate;
      if (c.padding) v.background = solid_background("#0000FF", *c.padding);
      if (c.three_d) v.three_d = screenshot::Shot3d{};
      v.export_scaled = c.pct.has_value();
      v.export_scale_pct = c.pct.value_or(100);
    });
    const auto stated = export_output_size(w.view());
    w.dialogs->queue_answer({w.shots.path() / "sized.png"});
    w.run([](ShotAnnotateView& v, auto& cx) { v.run_export(cx); });
    ASSERT_TRUE(w.settle()) << c.name;
    const std::string bytes = file_bytes(w.shots.path() / "sized.png");
    auto decoded = shot_package::decode_bgra(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(decoded) << c.name;
    EXPECT_EQ(stated, (std::pair{decoded->width, decoded->height})) << c.name;
  }
}

TEST(ExportTest, AHalfScaleExportOfABackgroundShotIsComposedFirstThenHalved) {
  OutputWindow w;
  w.run([](ShotAnnotateView& v, auto&) {
    v.background = solid_background("#0000FF", 0.1f);
    v.export_scaled = true;
    v.export_scale_pct = 50;
  });
  const auto full = ShotAnnotateView::compose_flattened_image(w.view().flatten_input());
  ASSERT_TRUE(full);
  w.dialogs->queue_answer({w.shots.path() / "half.png"});
  w.run([](ShotAnnotateView& v, auto& cx) { v.run_export(cx); });
  ASSERT_TRUE(w.settle());
  auto decoded = shot_package::decode_bgra(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(file_bytes(w.shots.path() / "half.png").data()),
                                    file_bytes(w.shots.path() / "half.png").size()));
  ASSERT_TRUE(decoded);
  EXPECT_NEAR(double(decoded->width), full->width / 2.0, 1);
  EXPECT_EQ(rgb_at(*decoded, 0.01f, 0.5f), (std::array<std::uint8_t, 3>{0, 0, 255}));
}

TEST(ExportTest, ACancelledPanelWritesNothingAndABusyWindowStartsNothing) {
  OutputWindow w;
  w.run([](ShotAnnotateView& v, auto& cx) { v.run_export(cx); });  // no answer queued: cancelled
  ASSERT_TRUE(w.settle());
  EXPECT_FALSE(w.view().shot.path);
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.busy = true;
    v.copy_or_open_export(true, cx);
    v.save_shot_package(cx);
  });
  EXPECT_FALSE(w.view().export_dialog_open);
  EXPECT_EQ(w.dialogs->requests.size(), 1u);
}

TEST(ShareTest, TheShareFileIsPrivateAndHoldsTheFlattenedPng) {
  OutputWindow w;
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.doc.layers_mut().push_back(red_box());
    v.share(cx);
  });
  ASSERT_TRUE(w.settle());
  EXPECT_FALSE(w.view().toast_message);  // no "shot-share-failed"
  // The render took the file for the file manager; the job writes the same one again.
  const auto file = ShotAnnotateView::share_file_job(w.view().flatten_input());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->filename(), "pivra-annotate-share.png");
  struct stat st {};
  ASSERT_EQ(::stat(file->parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const auto png = ShotAnnotateView::flatten_png_job(w.view().flatten_input());
  ASSERT_TRUE(png);
  EXPECT_EQ(file_bytes(*file), *png);
}

TEST(PackageTest, SavedFromTheViewAndReopenedInANewViewLosingNothing) {
  OutputWindow w;
  w.run([](ShotAnnotateView& v, auto&) {
    v.doc.layers_mut().push_back(red_box());
    v.doc.layers_mut().push_back(layer_of(OverlayMode::step, {0.7f, 0.3f}, 0.06f));
    v.doc.step_start = 3;
    v.background = solid_background("#00FF00", 0.15f);
    v.watermark = settings::ShotWatermark{};
    v.watermark->text = "draft";
    v.flash_interval_ms = 5000;
    // The 3D tab's lens, focus and bokeh, none of them at its default.
    v.three_d = shot_3d::hero_scene();
    v.three_d->focal_mm = 24;
    v.three_d->focus_x = 0.2f;
    v.three_d->focus_y = 0.75f;
    v.three_d->bokeh = screenshot::BokehShape::anamorphic;
  });
  // A name typed with the image extension is written as a package.
  w.dialogs->queue_answer({w.shots.path() / "work.png"});
  w.run([](ShotAnnotateView& v, auto& cx) { v.save_shot_package(cx); });
  ASSERT_TRUE(w.settle());
  const std::filesystem::path saved = w.shots.path() / "work.qorm";
  EXPECT_EQ(w.view().package_path, saved);
  EXPECT_EQ(w.view().toast_message, "Annotation saved");
  EXPECT_GT(w.view().package_created_unix, 0);
  // The second Save writes there without asking.
  const std::int64_t created = w.view().package_created_unix;
  w.run([](ShotAnnotateView& v, auto& cx) { v.save_shot_package(cx); });
  ASSERT_TRUE(w.settle());
  EXPECT_EQ(w.dialogs->requests.size(), 1u);
  EXPECT_EQ(w.view().package_created_unix, created) << "the second save keeps the creation time";

  auto loaded = shot_package::load_shot_package(saved);
  ASSERT_TRUE(loaded) << loaded.error();
  // As the window layer opens it: the package's canvas is the shot.
  state::ShotRecord canvas = shot_of(loaded->base.width, loaded->base.height);
  canvas.pixels = std::make_shared<const std::vector<std::uint8_t>>(loaded->base.pixels);
  Window reopened(canvas);
  reopened.run([&](ShotAnnotateView& v, auto& cx) { v.apply_loaded_document(std::move(*loaded), cx); });
  const ShotAnnotateView& a = w.view();
  const ShotAnnotateView& b = reopened.view();
  EXPECT_EQ(b.doc.layers(), a.doc.layers());
  EXPECT_EQ(b.doc.step_start, 3u);
  EXPECT_EQ(b.background, a.background);
  EXPECT_EQ(b.watermark, a.watermark);
  EXPECT_EQ(b.three_d, a.three_d);
  EXPECT_EQ(b.flash_interval_ms, 1000u);  // clamped as it opens
  EXPECT_EQ(b.captures.size(), 1u);
  EXPECT_FALSE(b.package_path);  // a reopened package asks where to save
  EXPECT_TRUE(b.compose_dirty);
  // The flattened images agree.
  const auto fa = ShotAnnotateView::compose_flattened_image(a.flatten_input());
  const auto fb = ShotAnnotateView::compose_flattened_image(b.flatten_input());
  ASSERT_TRUE(fa && fb);
  EXPECT_EQ(fa->pixels, fb->pixels);
}

TEST(PackageTest, AFailedWriteReportsAndTheNextSaveAsksAgain) {
  OutputWindow w;
  // A folder that cannot be made: a file stands where it would go.
  std::ofstream(w.shots.path() / "taken") << "x";
  w.dialogs->queue_answer({w.shots.path() / "taken" / "x.qorm"});
  w.run([](ShotAnnotateView& v, auto& cx) { v.save_shot_package(cx); });
  ASSERT_TRUE(w.settle());
  EXPECT_EQ(w.view().toast_message, "Screenshot failed");
  EXPECT_FALSE(w.view().package_path);
  w.run([](ShotAnnotateView& v, auto& cx) { v.save_shot_package(cx); });
  EXPECT_EQ(w.dialogs->requests.size(), 2u);
}

TEST(CloseTest, ClosingWhileASavePanelIsOpenAsksBeforeDroppingTheSave) {
  for (const bool drop : {false, true}) {
    OutputWindow w;
    // The panel stays open: the fake answers nothing until told.
    w.run([](ShotAnnotateView& v, auto&) {
      v.doc.layers_mut().push_back(red_box());
      v.save_panel_open = true;
      v.busy = true;
    });
    w.dialogs->queue_confirm(drop);
    w.handle.update(w.h.app, [](ShotAnnotateView& v, gui::Window& win, auto& cx) { v.close_and_bake(win, cx); });
    ASSERT_TRUE(w.h.app.run_until([&] { return !w.view().asking_before_close; }, 30s));
    ASSERT_EQ(w.dialogs->requests.size(), 1u);
    EXPECT_EQ(w.dialogs->requests[0].kind, gui::FakeFileDialogs::Kind::Confirm);
    // Keeping the save leaves the window as it was; dropping it closes
    // without copying (the save was under way).
    EXPECT_EQ(w.view().closing, drop) << drop;
  }
}

TEST(PackageTest, ALoadedDocumentWithoutCapturesGetsOneOverTheCanvasAndStepsFromOne) {
  Window w(shot_of(600, 300));
  shot_package::LoadedShotPackage package;
  package.project.step_start = 0;
  package.project.overlay_compare.flash_ms = 50;
  w.run([&](ShotAnnotateView& v, auto& cx) {
    v.captures.clear();
    v.apply_loaded_document(package, cx);
  });
  const ShotAnnotateView& v = w.view();
  EXPECT_EQ(v.doc.step_start, 1u);
  EXPECT_EQ(v.flash_interval_ms, 200u);
  EXPECT_EQ(v.export_gif_delay_ms, 200u);
  ASSERT_EQ(v.captures.size(), 1u);
  EXPECT_EQ((std::tuple{v.captures[0].width, v.captures[0].height, v.captures[0].scale}),
            (std::tuple{600u, 300u, 1.0f}));
}

}  // namespace
}  // namespace pivra::shot_annotate
