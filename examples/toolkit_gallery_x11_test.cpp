// Opens the toolkit gallery on the test X server and checks chosen pixels of
// its screenshot: the tint of an icon, the rounded corner of a position chip,
// and a chip's tip after the pointer rests on it (moved there through XTest);
// then a label selected by a drag and a field typed into, both copied to the
// X clipboard with Ctrl+C.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cmath>
#include <cstring>
#include <thread>

#include "gui/tests/x11_input.h"
#include "ui/toolkit/theme.h"
#include "x11_driver.h"

namespace {

using namespace pivra::examples;
using pivra::gui::Rgba;
using pivra::toolkit::ThemeColors;

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};

bool parse_box(const std::string& text, const char* key, Box& out) {
  auto at = text.find(key);
  if (at == std::string::npos) return false;
  float x, y, w, h;
  if (std::sscanf(text.c_str() + at + std::strlen(key), "%f,%f,%f,%f", &x, &y, &w, &h) != 4)
    return false;
  out = {static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
         static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h))};
  return true;
}

// Within `tolerance` of the colour (each channel, 0..255), alpha ignored.
bool near(QColor c, Rgba want, int tolerance = 10) {
  return std::abs(c.red() - std::lround(want.r * 255)) <= tolerance &&
         std::abs(c.green() - std::lround(want.g * 255)) <= tolerance &&
         std::abs(c.blue() - std::lround(want.b * 255)) <= tolerance;
}

std::string describe(QColor c) { return c.name().toStdString(); }

// The device pixel in the middle of a point of the window (the point itself
// at 100 %, the second of its two pixels each way at 200 %): screenshots and
// the server's pointer count device pixels, the gallery's boxes points.
int pixel_of(int point) {
  const double scale = QGuiApplication::primaryScreen()->devicePixelRatio();
  return static_cast<int>(std::floor((point + 0.5) * scale));
}

// A box in points as the device pixels it covers.
Box pixels_of(const Box& b) {
  const QRect r = pivra::gui::testing::device_pixels(QRect(b.x, b.y, b.w, b.h));
  return {r.x(), r.y(), r.width(), r.height()};
}

TEST(ToolkitGalleryX11Test, IconsAreTintedChipsAreRoundedAndTipsOpen) {
  GalleryRun run_gallery(PIVRA_TOOLKIT_GALLERY);
  ASSERT_TRUE(run_gallery.start());
  Child& gallery = run_gallery.child();
  const std::string& ready = run_gallery.ready;
  unsigned long window = run_gallery.window;
  Box tint, chip, hover;
  ASSERT_TRUE(parse_box(ready, "tint=", tint) && parse_box(ready, "chip=", chip) &&
              parse_box(ready, "hover=", hover))
      << ready;
  EXPECT_NE(ready.find(" low_contrast=0 "), std::string::npos) << "texts too faint to read: " << ready;
  ASSERT_EQ(tint.w, 32);
  ASSERT_EQ(chip.w, 40);
  ASSERT_EQ(chip.h, 28);

  ThemeColors colors = ThemeColors::dark();
  QScreen* screen = QGuiApplication::primaryScreen();
  auto grab = [&] { return screen->grabWindow(window).toImage(); };
  QImage shot = grab();
  ASSERT_FALSE(shot.isNull());
  // The window may still be painting its first frame: wait for the window background.
  for (int i = 0; i < 40 && !near(shot.pixelColor(4, 4), colors.window_bg); ++i) {
    std::this_thread::sleep_for(50ms);
    shot = grab();
  }
  ASSERT_TRUE(near(shot.pixelColor(4, 4), colors.window_bg)) << describe(shot.pixelColor(4, 4));

  // The tint probe: a filled cursor in the probe colour on the window background.
  Rgba red = pivra::gui::rgb(0xFF3B30);
  int tinted = 0, foreign = 0;
  const Box tint_pixels = pixels_of(tint);
  for (int y = tint_pixels.y; y < tint_pixels.y + tint_pixels.h; ++y)
    for (int x = tint_pixels.x; x < tint_pixels.x + tint_pixels.w; ++x) {
      QColor c = shot.pixelColor(x, y);
      if (near(c, red, 6)) ++tinted;
      // Anti-aliased edges blend red into the background: red stays the strongest channel.
      else if (!near(c, colors.window_bg, 6) && !(c.red() > c.green() && c.red() > c.blue()))
        ++foreign;
    }
  EXPECT_GT(tinted, 200) << "the cursor icon is not filled with its colour";
  EXPECT_EQ(foreign, 0);
  EXPECT_TRUE(near(shot.pixelColor(pixel_of(tint.x + 12), pixel_of(tint.y + 12)), red, 6))
      << describe(shot.pixelColor(pixel_of(tint.x + 12), pixel_of(tint.y + 12)));

  // The highlighted placement chip: a 1 px border in the highlight colour whose
  // 6 px corners leave the window background at the box's corners.
  Rgba border = colors.chip_active_border;
  enum class Is {
    Border,
    Background,
    Rounded
  };  // Rounded: the arc's anti-aliased edge, no square corner
  struct Probe {
    int dx, dy;
    Is is;
  };
  for (const Probe& p :
       {Probe{20, 0, Is::Border}, Probe{0, 14, Is::Border}, Probe{39, 14, Is::Border},
        Probe{20, 27, Is::Border}, Probe{0, 0, Is::Background}, Probe{39, 0, Is::Background},
        Probe{0, 27, Is::Background}, Probe{39, 27, Is::Background}, Probe{1, 1, Is::Rounded},
        Probe{38, 26, Is::Rounded}}) {
    QColor c = shot.pixelColor(pixel_of(chip.x + p.dx), pixel_of(chip.y + p.dy));
    EXPECT_EQ(near(c, border, 24), p.is == Is::Border) << p.dx << "," << p.dy << " " << describe(c);
    if (p.is == Is::Background) {
      EXPECT_TRUE(near(c, colors.window_bg, 8)) << p.dx << "," << p.dy << " " << describe(c);
    }
  }

  // Resting the pointer on a chip opens its tip: a box on the tooltip
  // background with light text in it.
  std::string wid = std::to_string(window);
  std::string tip_line;
  for (int attempt = 0; attempt < 3 && tip_line.empty(); ++attempt) {
    ASSERT_EQ(run({"xdotool", "mousemove", "--window", wid,
                   std::to_string(pixel_of(hover.x + hover.w / 2 + attempt)),
                   std::to_string(pixel_of(hover.y + hover.h / 2))}),
              0);
    tip_line = gallery.wait_line("tooltip", 3s);
  }
  ASSERT_FALSE(tip_line.empty()) << "no tip opened";
  Box tip;
  ASSERT_TRUE(parse_box(tip_line, "tooltip ", tip)) << tip_line;
  EXPECT_GT(tip.w, 40);
  EXPECT_GT(tip.h, 14);
  EXPECT_NE(tip_line.find(" low_contrast=0"), std::string::npos) << "texts too faint to read: " << tip_line;
  bool drawn = false;
  for (int i = 0; i < 40 && !drawn; ++i) {
    std::this_thread::sleep_for(50ms);
    shot = grab();
    drawn = near(shot.pixelColor(pixel_of(tip.x + 3), pixel_of(tip.y + tip.h / 2)), colors.tooltip_bg, 6);
  }
  EXPECT_TRUE(drawn) << describe(shot.pixelColor(pixel_of(tip.x + 3), pixel_of(tip.y + tip.h / 2)));
  int light = 0;
  const Box tip_pixels = pixels_of(tip);
  for (int y = tip_pixels.y; y < tip_pixels.y + tip_pixels.h; ++y)
    for (int x = tip_pixels.x; x < tip_pixels.x + tip_pixels.w; ++x) light += shot.pixelColor(x, y).lightness() > 180;
  EXPECT_GT(light, 10) << "the tip has no text";
}

// The clipboard's text once it differs from `old`, or `old` after a while.
std::string clipboard_after(const std::string& old) {
  std::string now = old;
  for (int i = 0; i < 60 && now == old; ++i) {
    std::this_thread::sleep_for(50ms);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    now = QGuiApplication::clipboard()->text().toStdString();
  }
  return now;
}

TEST(ToolkitGalleryX11Test, LabelsAndFieldsCopyWhatTheUserSelectedAndTyped) {
  GalleryRun run_gallery(PIVRA_TOOLKIT_GALLERY);
  ASSERT_TRUE(run_gallery.start());
  Box label, field;
  ASSERT_TRUE(parse_box(run_gallery.ready, "label=", label) && parse_box(run_gallery.ready, "field=", field))
      << run_gallery.ready;
  ASSERT_GT(label.w, 0);
  ASSERT_GT(field.w, 0);
  const std::string wid = std::to_string(run_gallery.window);
  auto move = [&](int x, int y) {  // a place in the window's points
    return run({"xdotool", "mousemove", "--window", wid, std::to_string(pixel_of(x)), std::to_string(pixel_of(y))});
  };
  QGuiApplication::clipboard()->setText("before");
  std::string clip = clipboard_after("");

  // A drag along the label's first line, then Ctrl+C: a leading part of its text.
  ASSERT_EQ(move(4, 4), 0);
  ASSERT_EQ(run({"xdotool", "click", "1"}), 0);  // focuses the window, away from the label
  const int line_y = label.y + 7;
  ASSERT_EQ(move(label.x + 1, line_y), 0);
  ASSERT_EQ(run({"xdotool", "mousedown", "1"}), 0);
  for (int x = label.x + 40; x < label.x + label.w; x += 40) ASSERT_EQ(move(x, line_y), 0);
  ASSERT_EQ(move(label.x + label.w - 2, line_y), 0);
  ASSERT_EQ(run({"xdotool", "mouseup", "1"}), 0);
  ASSERT_EQ(run({"xdotool", "key", "ctrl+c"}), 0);
  clip = clipboard_after(clip);
  const std::string text = "Drag across this label, or double-click it, then press Ctrl+C.";
  EXPECT_GT(clip.size(), 5u) << clip;
  EXPECT_LT(clip.size(), text.size()) << "more than the first line: " << clip;
  EXPECT_EQ(text.rfind(clip, 0), 0u) << clip;

  // A click past the field's text puts the caret at its end; typed keys and
  // Ctrl+A, Ctrl+C copy the whole field.
  ASSERT_EQ(move(field.x + field.w - 12, field.y + field.h / 2), 0);  // past the glyphs, on the text (the box pads it by 6)
  ASSERT_EQ(run({"xdotool", "click", "1"}), 0);
  ASSERT_EQ(run({"xdotool", "type", "--delay", "30", "abc"}), 0);
  ASSERT_EQ(run({"xdotool", "key", "ctrl+a", "ctrl+c"}), 0);
  clip = clipboard_after(clip);
  EXPECT_EQ(clip, "Cobrune \xE5\xBD\x95\xE5\xB1\x8F \xF0\x9F\x98\x80" "abc");
}

}  // namespace
