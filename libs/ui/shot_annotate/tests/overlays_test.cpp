// Image overlays over the canvas: their limits, placement, the panel's
// controls and the flash comparison.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QImage>
#include <functional>

#include "base/testing/temp_dir.h"
#include "gui/dialogs.h"
#include "ui/shot_annotate/overlays/overlays.h"
#include "ui/shot_annotate/tests/annotate_window.h"

namespace pivra::shot_annotate {
namespace {

using screenshot::CompareMode;

std::vector<std::uint8_t> picture(std::uint32_t w, std::uint32_t h) { return std::vector<std::uint8_t>(std::size_t(w) * h * 4, 0x80); }

TEST(AnnotateOverlayTest, InsertFitsAndRefusesWhatItCannotHold) {
  Window w(shot_of(1000, 800));
  w.run([](ShotAnnotateView& v, auto& cx) { v.insert_image_overlay(picture(4000, 1000), 4000, 1000, "wide", cx); });
  ASSERT_EQ(w.view().image_overlays.size(), 1u);
  const ShotImageOverlay& o = w.view().image_overlays[0];
  EXPECT_FLOAT_EQ(o.scale, 0.25f);
  EXPECT_FLOAT_EQ(o.x, 0);
  EXPECT_FLOAT_EQ(o.y, 275);
  EXPECT_FLOAT_EQ(o.opacity, 0.5f);
  EXPECT_EQ(o.id, 1u);
  EXPECT_EQ(w.view().selected_overlay, 0u);
  EXPECT_EQ(w.view().undo_stack.size(), 1u);

  struct Case {
    std::uint32_t w, h;
    const char* toast;
  };
  const Case refused[] = {{8193, 10, "That image is too large"}, {0, 10, "Couldn’t open that image"}};
  for (const Case& c : refused) {
    w.run([&](ShotAnnotateView& v, auto& cx) {
      v.toast_message.reset();
      v.insert_image_overlay(picture(c.w, c.h), c.w, c.h, "x", cx);
    });
    EXPECT_EQ(w.view().toast_message, c.toast) << c.w;
  }
  EXPECT_TRUE(overlays::refusal(8192, 8192, std::size_t(8192) * 8192 * 4, 0) == std::nullopt);  // 8192 itself is taken
  w.run([](ShotAnnotateView& v, auto& cx) {
    for (int i = 0; i < 8; ++i) v.insert_image_overlay(picture(10, 10), 10, 10, "small", cx);
  });
  EXPECT_EQ(w.view().image_overlays.size(), 8u);
  EXPECT_EQ(w.view().toast_message, "At most 8 overlay images");
  EXPECT_EQ(w.view().image_overlays.back().id, 8u);
}

TEST(AnnotateOverlayTest, NudgeCentreAndTheOpacityDragAreOneUndoStepEach) {
  Window w(shot_of(1000, 800));
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.insert_image_overlay(picture(200, 100), 200, 100, "logo", cx);
    EXPECT_TRUE(v.nudge_image_overlay("right", true, cx));
    EXPECT_TRUE(v.nudge_image_overlay("up", false, cx));
    EXPECT_FALSE(v.nudge_image_overlay("home", false, cx));
  });
  EXPECT_FLOAT_EQ(w.view().image_overlays[0].x, 410);
  EXPECT_FLOAT_EQ(w.view().image_overlays[0].y, 349);
  EXPECT_EQ(w.view().undo_stack.size(), 3u);
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.image_overlays[0].locked = true;
    EXPECT_TRUE(v.nudge_image_overlay("left", false, cx));  // taken, but a locked overlay stays
    v.center_image_overlay(cx);
    v.image_overlays[0].locked = false;
    v.center_image_overlay(cx);
  });
  EXPECT_FLOAT_EQ(w.view().image_overlays[0].x, 400);
  EXPECT_EQ(w.view().undo_stack.size(), 4u);

  w.draw();
  w.press(w.point_of("shot-ov-opacity", 0.2f));
  w.move(w.point_of("shot-ov-opacity", 0.8f));
  EXPECT_NEAR(*w.view().overlay_opacity_drag, 0.8f, 0.02f);
  EXPECT_FLOAT_EQ(w.view().image_overlays[0].opacity, 0.5f);
  EXPECT_EQ(w.view().undo_stack.size(), 4u);
  w.release(w.point_of("shot-ov-opacity", 0.8f));
  EXPECT_NEAR(w.view().image_overlays[0].opacity, 0.8f, 0.02f);
  EXPECT_FALSE(w.view().overlay_opacity_drag);
  EXPECT_EQ(w.view().undo_stack.size(), 5u);
}

TEST(AnnotateOverlayTest, TheFlashAlternatesAndStopsWithTheLastOverlay) {
  Window w(shot_of(1000, 800));
  w.run([](ShotAnnotateView& v, auto& cx) { v.insert_image_overlay(picture(100, 100), 100, 100, "a", cx); });
  w.draw();
  w.click("shot-ov-mode-1");
  EXPECT_EQ(w.view().flash_on, CompareMode::flash);
  EXPECT_TRUE(w.view().flash_running);
  EXPECT_TRUE(w.find("shot-ov-play"));
  EXPECT_FALSE(w.find("shot-ov-opacity"));
  // Each tick of the running timer flips the phase; a tick of a stopped one does nothing.
  const std::uint64_t generation = w.view().flash_generation;
  w.run([](ShotAnnotateView& v, auto& cx) { overlays::flash_tick(v, cx); });
  EXPECT_FALSE(w.view().flash_overlay_shown);
  w.run([](ShotAnnotateView& v, auto& cx) { overlays::flash_tick(v, cx); });
  EXPECT_TRUE(w.view().flash_overlay_shown);
  w.click("shot-ov-ms-750");
  EXPECT_EQ(w.view().flash_interval_ms, 750u);
  EXPECT_EQ(w.view().export_gif_delay_ms, 750u);
  EXPECT_GT(w.view().flash_generation, generation);  // restarted with the new interval
  w.run([](ShotAnnotateView& v, auto& cx) { v.remove_image_overlay(0, cx); });
  EXPECT_FALSE(w.view().flash_running);
  EXPECT_EQ(w.view().flash_on, CompareMode::stacked);
  EXPECT_TRUE(w.view().flash_overlay_shown);
  EXPECT_FALSE(w.view().selected_overlay);
}

// Every way of deleting an image overlay goes through the overlays' own
// removal: deleting the last one while the flash compare runs stops it and
// sets the stacked mode, which the package is saved with; with another
// overlay left the flash goes on.
TEST(AnnotateOverlayTest, EveryDeleteOfTheLastOverlayStopsTheFlash) {
  const auto right_click = [](Window& w, gui::Point at) {
    w.win().dispatch_mouse_down({gui::MouseButton::Right, at, 1, {}});
    w.win().dispatch_mouse_up({gui::MouseButton::Right, at, 1, {}});
    w.draw();
  };
  struct Case {
    const char* name;
    std::function<void(Window&)> remove;
  };
  const Case cases[] = {
      {"the Delete key", [](Window& w) { w.key("delete"); }},
      {"the canvas's menu",
       [&](Window& w) {
         // The overlay's middle on the 1000 × 500 image, where the image shows.
         const ShotImageOverlay& o = w.view().image_overlays.back();
         const gui::Bounds image = w.find("shot-annotate-image")->bounds;
         right_click(w, {image.origin.x + (o.x + 50 * o.scale) / 1000 * image.size.width,
                         image.origin.y + (o.y + 50 * o.scale) / 500 * image.size.height});
         EXPECT_TRUE(w.click("shot-layer-menu-del"));
       }},
      {"the layer row's menu",
       [&](Window& w) {
         const std::size_t last = w.view().image_overlays.size() - 1;
         right_click(w, w.point_of(fmt::format("shot-layer-ov-{}", last)));
         EXPECT_TRUE(w.click("shot-layer-menu-del"));
       }},
  };
  for (const Case& c : cases) {
    for (const int overlays : {1, 2}) {
      SCOPED_TRACE(fmt::format("{}, {} overlays", c.name, overlays));
      Window w(shot_of(1000, 500));
      w.run([&](ShotAnnotateView& v, auto& cx) {
        for (int i = 0; i < overlays; ++i) v.insert_image_overlay(picture(100, 100), 100, 100, "a", cx);
      });
      w.draw();
      ASSERT_TRUE(w.click("shot-ov-mode-1"));
      ASSERT_TRUE(w.view().flash_running);
      c.remove(w);
      EXPECT_EQ(w.view().image_overlays.size(), std::size_t(overlays - 1));
      EXPECT_FALSE(w.view().selected_overlay);
      const CompareMode left = overlays == 1 ? CompareMode::stacked : CompareMode::flash;
      EXPECT_EQ(w.view().flash_running, overlays > 1);
      EXPECT_EQ(w.view().flash_on, left);
      EXPECT_EQ(w.view().package_input().compare_mode, left);
    }
  }
}

TEST(AnnotateOverlayTest, ThePanelsButtonLaysAPictureFileOverTheCanvas) {
  Window w(shot_of(1000, 800));
  auto dialogs = std::make_shared<gui::FakeFileDialogs>(w.h.app);
  gui::set_file_dialogs(w.h.app, dialogs);
  pivra::testing::TempDir dir;
  const auto file = dir.path() / "logo.png";
  QImage picture(300, 150, QImage::Format_RGBA8888);
  picture.fill(QColor(0, 200, 0));
  ASSERT_TRUE(picture.save(QString::fromStdString(file.string())));
  dialogs->queue_answer({file});
  w.draw();
  w.click("shot-overlay-add");
  ASSERT_EQ(dialogs->requests.size(), 1u);
  EXPECT_EQ(dialogs->requests[0].title, "Choose Image");
  ASSERT_TRUE(w.h.app.run_until([&] { return !w.view().image_overlays.empty(); }, std::chrono::seconds(20)));
  const ShotImageOverlay& o = w.view().image_overlays[0];
  EXPECT_EQ(o.name, "logo");
  EXPECT_EQ(o.width, 300u);
  w.draw();
  EXPECT_TRUE(w.find("shot-overlay-panel"));  // its section replaces the tool's style
}

}  // namespace
}  // namespace pivra::shot_annotate
