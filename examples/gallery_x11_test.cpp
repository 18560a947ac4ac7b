// Opens the gallery on the test X server, clicks its record chip through
// XTest (xdotool) and checks that the handler ran and the pixels changed.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <thread>

#include "gui/tests/x11_input.h"
#include "x11_driver.h"

namespace {

using namespace pivra::examples;

TEST(GalleryX11Test, ClickOnRecordChipRunsItsHandlerAndRepaints) {
  GalleryRun run_gallery(PIVRA_GALLERY);
  ASSERT_TRUE(run_gallery.start());
  Child& gallery = run_gallery.child();
  const std::string& ready = run_gallery.ready;
  unsigned long window = run_gallery.window;
  EXPECT_NE(ready.find(" low_contrast=0 "), std::string::npos) << "texts too faint to read: " << ready;
  float bx, by, bw, bh;
  auto record = ready.find(" record=");
  ASSERT_NE(record, std::string::npos) << ready;
  ASSERT_EQ(std::sscanf(ready.c_str() + record, " record=%f,%f,%f,%f", &bx, &by, &bw, &bh), 4)
      << ready;
  int x = static_cast<int>(bx), y = static_cast<int>(by), w = static_cast<int>(bw),
      h = static_cast<int>(bh);
  QScreen* screen = QGuiApplication::primaryScreen();
  auto grab = [&] { return screen->grabWindow(window, x, y, w, h).toImage(); };
  QImage before = grab();
  ASSERT_FALSE(before.isNull());

  // Pointer to the chip's centre, relative to the window, then a press and release through XTest.
  std::string wid = std::to_string(window);
  bool clicked = false;
  for (int attempt = 0; attempt < 3 && !clicked; ++attempt) {
    // (--sync would wait for ever when the pointer is already there.) The
    // chip's place is in points, the pointer's in the server's device pixels.
    const QPoint middle = pivra::gui::testing::device_pixels(QPoint(x + w / 2, y + h / 2));
    ASSERT_EQ(run({"xdotool", "mousemove", "--window", wid, std::to_string(middle.x()),
                   std::to_string(middle.y())}),
              0);
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(run({"xdotool", "click", "1"}), 0);
    clicked = !gallery.wait_line("record clicked", 3s).empty();
  }
  EXPECT_TRUE(clicked) << "the click handler did not run";

  bool changed = false;
  for (int i = 0; i < 60 && !changed; ++i) {
    std::this_thread::sleep_for(50ms);
    QImage after = grab();
    changed = after.size() == before.size() && after != before;
  }
  EXPECT_TRUE(changed) << "the record chip was not repainted";
}

}  // namespace
