// The screenshot area picker in the running application on the test
// display: the area chord, an XTest drag, what the overlay shows (the
// outside dimmed, the inside not, the handles), a corner handle dragged and
// Return writing exactly that area's pixels; a click without a drag over a
// window, which takes that window's rectangle; and the toolbar under the
// selection: its Copy on the clipboard, Ctrl+S to a file, Continue in
// editor to the annotate window; and the dwell panel opened by resting the
// pointer on a window's selection, its C writing that window's pixels and
// its A opening the annotate window; and an arrow and a text drawn inside
// the picker, shown on the screen and in the saved shot at the same places.

#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "cobrune_child.h"
#include "desktop/cobrune_desktop.h"
#include "ui/shot_picker/dwell/dwell.h"
#include "ui/shot_picker/shot_area_picker_view.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace pivra::testing::desktop;
using pivra::testing::Cobrune;

// The screen's pixels of a rectangle as RGB bytes, as the PNG holds them.
std::string rgb_of(const Shot& shot) {
  std::string out;
  for (const Rgb& c : shot.pixels) out += {char(c.r), char(c.g), char(c.b)};
  return out;
}

// A managed window of one colour (the window manager frames it), for the click.
class TestWindow {
 public:
  TestWindow(int x, int y, int w, int h, std::uint32_t colour) : c_(xcb_connect(nullptr, nullptr)) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    id_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {colour};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, id_, screen->root, std::int16_t(x), std::int16_t(y), std::uint16_t(w),
                      std::uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
    const std::string title = "picker test window";
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        std::uint32_t(title.size()), title.data());
    const std::uint32_t pid = std::uint32_t(::getpid());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id_, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_map_window(c_, id_);
    xcb_flush(c_);
  }
  ~TestWindow() { xcb_disconnect(c_); }
  std::uint32_t id() const { return id_; }

 private:
  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
  }
  xcb_connection_t* c_;
  xcb_window_t id_ = 0;
};

// The selection both tests drag, over the pattern's two colours split at
// kSplit: places on the screen as the X server has them (device pixels), as
// are the shots' pixels; where a layout of the picker's (in points) is
// asked where it draws, they are read in points and its answer is turned
// back into the server's pixels.
constexpr int kLeft = 300, kTop = 200, kRight = 700, kBottom = 500, kSplit = 600;
// A rectangle the server has, in points.
pivra::gui::Bounds points_of(int x, int y, int width, int height) {
  return {{float(in_points(x)), float(in_points(y))}, {float(in_points(width)), float(in_points(height))}};
}
// The screen's size in points.
pivra::gui::Size screen_in_points(const XServer& x) { return points_of(0, 0, x.width(), x.height()).size; }
// A laid-out rectangle of the picker (points) where the server has it.
QRect on_screen(const pivra::gui::Bounds& b) {
  return device_pixels(QRect(whole_points(b.origin), QSize(int(std::lround(b.size.width)), int(std::lround(b.size.height)))));
}
// Where the tests' 320-wide window stands: right of that selection, and on the
// screen whatever its width (1100 on a 1920-wide one, 40 from the edge of a
// narrower one).
int test_window_left(const XServer& x) { return std::min(1100, x.width() - 320 - 40); }
constexpr std::uint16_t kCtrlShift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;

// An XTest drag through the middle, then the pointer off to (1000, 650).
int drag(int from_x, int from_y, int to_x, int to_y) {
  return std::system(fmt::format("xdotool mousemove {} {} mousedown 1 sleep 0.1 mousemove {} {} sleep 0.1 mousemove {} {} "
                                 "sleep 0.1 mouseup 1 sleep 0.1 mousemove 1000 650",
                                 from_x, from_y, (from_x + to_x) / 2, (from_y + to_y) / 2, to_x, to_y)
                         .c_str());
}

class ShotPickerOnTheDesktop : public ShotsOnTheDesktop {
 protected:
  // For area takes: logged, at 10 fps, no prompt, overlay or clipboard, and what `more` changes.
  void write_region_take_settings(const std::function<void(pivra::settings::Settings&)>& more = {}) {
    write_settings([&](pivra::settings::Settings& s) {
      s.general.permissions_prompted = true;
      s.screenshot.takeover_prompted = true;
      s.screenshot.overlay_enabled = false;
      s.screenshot.auto_copy_to_clipboard = false;
      s.advanced.verbose_log = true;
      s.screenshot.region_record.fps = 10;
      if (more) more(s);
    });
  }
  // Started, the pattern under every window, the area chord grabbed.
  void start(Cobrune& app, XServer& x) {
    ASSERT_TRUE(x.ok());
    ASSERT_TRUE(app.wait_for_line("---- app launched ----", 30s)) << app.output();
    x.show_pattern(700, true, kSplit);
    ASSERT_TRUE(eventually([&] { return x.key_grabbed(0x34, kCtrlShift); }, 30s)) << app.output();
  }
  // The chord once the last picker has gone, and the picker up.
  void open_picker(Cobrune& app, XServer& x) {
    ASSERT_TRUE(eventually([&] {
      for (const Frame& f : windows_of(app.pid()))
        if (f.name.starts_with("Vantrel Overlay")) return false;
      return x.key_grabbed(0x34, kCtrlShift);
    }, 30s)) << app.output();
    const Shot before = x.grab(0, 0, x.width(), 700);
    ASSERT_EQ(std::system("xdotool key ctrl+shift+4"), 0);
    ASSERT_TRUE(wait_for_window(app.pid(), [](const Frame& f) { return f.name == "Vantrel Overlay 0"; }));
    wait_painted(x, before);
  }
  // The picker's overlay drawn over the screen (most of it dimmed), so that
  // what the test does next reaches a picker that is up, not one still mapping.
  static void wait_painted(XServer& x, const Shot& before) {
    ASSERT_TRUE(eventually([&] {
      const Shot now = x.grab(before.x, before.y, before.width, before.height);
      std::size_t changed = 0, looked = 0;
      for (std::size_t i = 0; i < now.pixels.size(); i += 997, ++looked) changed += now.pixels[i] != before.pixels[i];
      return changed * 2 > looked;
    }, 30s)) << "the picker never drew over the screen";
  }
  // Where the window manager put the test window, once it shows its colour.
  static std::optional<std::pair<int, int>> shown_origin(XServer& x, const TestWindow& window) {
    std::optional<std::pair<int, int>> at;
    const bool shown = eventually([&] {
      at = x.origin_of(window.id());
      return at && at->first > 0 &&
             x.grab(at->first + 10, at->second + 10, 1, 1).at(at->first + 10, at->second + 10) == Rgb{0x20, 0x50, 0xc0};
    }, 10s);
    return shown ? at : std::nullopt;
  }
};

TEST_F(ShotPickerOnTheDesktop, ADragIsAdjustedFromItsCornerAndAClickTakesTheWindowUnderIt) {
  const fs::path& shots = shots_;
  XServer x;
  Cobrune app(env_, {});
  start(app, x);
  const Shot desktop = x.grab(0, 0, x.width(), 700);

  // 1. The chord and a drag from (300, 200) to (700, 500).
  ASSERT_EQ(std::system("xdotool key ctrl+shift+4"), 0);
  ASSERT_TRUE(wait_for_window(app.pid(), [](const Frame& f) { return f.name == "Vantrel Overlay 0"; }))
      << described_windows(app.pid()) << app.output();
  ASSERT_TRUE(eventually([&] { return x.grab(100, 650, 1, 1).at(100, 650) != desktop.at(100, 650); }, 30s));
  ASSERT_EQ(drag(kLeft, kTop, kRight, kBottom), 0);
  // Outside: the desktop at 40 % (black at 0.6 over it); inside: the desktop
  // under the selection's faint tint; the handles white on the corners.
  const auto dimmed = [](std::uint8_t v) { return int(v) * 102 / 256; };
  ASSERT_TRUE(eventually([&] {
    const Shot s = x.grab(0, 0, x.width(), 700);
    const Rgb out = s.at(100, 650), was = desktop.at(100, 650), in = s.at(450, 350), under = desktop.at(450, 350);
    return std::abs(int(out.g) - dimmed(was.g)) <= 2 && std::abs(int(out.r) - dimmed(was.r)) <= 2 &&
           std::abs(int(in.g) - int(under.g)) <= 30 && in.g > 200 && s.at(kLeft, kTop) == Rgb{255, 255, 255} &&
           s.at(kRight, kBottom) == Rgb{255, 255, 255};
  }, 30s)) << app.output();
  // The size label above the selection's top-left corner: text over the surface colour.
  EXPECT_GE(x.grab(kLeft, kTop - 26, 60, 20).colours_in(kLeft, kTop - 26, 60, 20), 3u);

  // 2. The bottom-right handle dragged by (100, 50), then Return: that area's pixels.
  ASSERT_EQ(drag(kRight, kBottom, kRight + 100, kBottom + 50), 0);
  ASSERT_EQ(std::system("xdotool sleep 0.1 key Return"), 0);
  ASSERT_TRUE(eventually([&] { return files_in(shots, ".png").size() == 1; }, 30s)) << app.output();
  const fs::path first = files_in(shots, ".png").front();
  EXPECT_EQ(output_of("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + first.string() + "'"),
            "500,350\n");
  EXPECT_EQ(rgb_of_png(first), rgb_of(x.grab(kLeft, kTop, 500, 350)));

  // 3. A click over a window, no drag, then Return: the window's rectangle.
  TestWindow window(test_window_left(x), 300, 320, 180, 0x2050c0);
  const auto at = shown_origin(x, window);
  ASSERT_TRUE(at);
  ASSERT_TRUE(eventually([&] {
    for (const Frame& f : windows_of(app.pid()))
      if (f.name.starts_with("Vantrel Overlay")) return false;
    return true;
  }, 30s));
  ASSERT_TRUE(eventually([&] { return x.key_grabbed(0x34, kCtrlShift); }, 30s)) << app.output();
  const std::string window_shot = rgb_of(x.grab(at->first, at->second, 320, 180));
  const Shot before = x.grab(0, 0, x.width(), 700);
  ASSERT_EQ(std::system("xdotool key ctrl+shift+4"), 0);
  ASSERT_TRUE(wait_for_window(app.pid(), [](const Frame& f) { return f.name == "Vantrel Overlay 0"; }));
  wait_painted(x, before);
  ASSERT_EQ(std::system(fmt::format("xdotool mousemove {} {} click 1 sleep 0.2 key Return", at->first + 150,
                                    at->second + 90)
                            .c_str()),
            0);
  ASSERT_TRUE(eventually([&] { return files_in(shots, ".png").size() == 2; }, 30s)) << app.output();
  // Two shots within one second are "…-05.png" and "…-05-2.png", which sort
  // the other way round: the new one is whichever is not the first.
  const auto both = files_in(shots, ".png");
  const fs::path second = both.front() == first ? both.back() : both.front();
  EXPECT_EQ(output_of("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + second.string() + "'"),
            "320,180\n");
  EXPECT_EQ(rgb_of_png(second), window_shot);
  // The log tells the window's rectangle in points.
  const pivra::gui::Bounds picked = points_of(at->first, at->second, 320, 180);
  EXPECT_TRUE(app.wait_for_line(fmt::format("rect=Some(({}, {}, {}, {}))", picked.origin.x, picked.origin.y,
                                            picked.size.width, picked.size.height),
                                5s))
      << app.output();

  x.hide_pattern();
  app.signal(SIGTERM);
  EXPECT_TRUE(pivra::testing::exited_with(app.wait(30s), 0)) << app.output();
}

// A window shot with our History window over part of the target: History
// leaves the screen for the pick, the shot holds the target's own pixels
// where History lay, and History comes back after.
TEST_F(ShotPickerOnTheDesktop, AWindowShotUnderOurHistoryWindowHoldsOnlyTheWindowsPixels) {
  XServer x;
  Cobrune app(env_, {});
  start(app, x);
  constexpr Rgb kBlue{0x20, 0x50, 0xc0};
  TestWindow target(200, 150, 700, 450, 0x2050c0);
  const auto at = shown_origin(x, target);
  ASSERT_TRUE(at);
  Cobrune link(env_, {"cobrune://open-history"});
  const auto is_history = [](const Frame& f) { return f.name == "Screenshot History"; };
  const auto history = wait_for_window(app.pid(), is_history);
  ASSERT_TRUE(history) << described_windows(app.pid()) << app.output();
  ASSERT_EQ(std::system(fmt::format("xdotool windowactivate --sync {} windowmove --sync {} {} {}", history->id,
                                    history->id, at->first + 350, at->second + 40)
                            .c_str()),
            0);
  const int hx = at->first + 500, hy = at->second + 200;  // under History
  ASSERT_TRUE(eventually([&] { return x.grab(hx, hy, 1, 1).at(hx, hy) != kBlue; }, 10s)) << "History is not over the window";

  ASSERT_TRUE(eventually([&] { return x.key_grabbed(0x35, kCtrlShift); }, 10s)) << app.output();
  ASSERT_EQ(std::system("xdotool key ctrl+shift+5"), 0);
  ASSERT_TRUE(wait_for_window(app.pid(), [](const Frame& f) { return f.name.starts_with("Vantrel Overlay"); }))
      << described_windows(app.pid());
  // Off the screen for the pick.
  EXPECT_TRUE(eventually([&] { return std::ranges::none_of(windows_of(app.pid()), is_history); }, 10s))
      << described_windows(app.pid());
  // The picker drawn, dimming the window while the pointer is off it, then
  // leaving it bright once the pointer is over it: the click takes it.
  const int px = at->first + 100, py = at->second + 100;
  const auto blue_at = [&](int sx, int sy) { return int(x.grab(sx, sy, 1, 1).at(sx, sy).b); };
  ASSERT_EQ(std::system("xdotool mousemove 5 5"), 0);
  ASSERT_TRUE(eventually([&] { return blue_at(px + 20, py + 20) < 120; }, 30s)) << "the picker's dim";
  ASSERT_EQ(std::system(fmt::format("xdotool mousemove {} {}", px, py).c_str()), 0);
  ASSERT_TRUE(eventually([&] { return blue_at(px + 20, py + 20) > 150; }, 30s)) << "the window picked out";
  ASSERT_EQ(std::system("xdotool click 1"), 0);
  ASSERT_TRUE(eventually([&] { return files_in(shots_, ".png").size() == 1; }, 20s)) << app.output();
  const auto shot = picture_of(files_in(shots_, ".png").front());
  ASSERT_TRUE(shot);
  EXPECT_EQ((std::pair{shot->width, shot->height}), (std::pair{700, 450}));
  std::size_t other = 0;
  for (int row = 0; row < shot->height; ++row)
    for (int col = 0; col < shot->width; ++col) other += shot->at(col, row) != kBlue;
  EXPECT_EQ(other, 0u) << "pixels that are not the window's in its shot";
  EXPECT_TRUE(wait_for_window(app.pid(), is_history)) << "History did not come back: " << described_windows(app.pid());
  x.hide_pattern();
  app.signal(SIGTERM);
  EXPECT_TRUE(pivra::testing::exited_with(app.wait(30s), 0)) << app.output();
}

TEST_F(ShotPickerOnTheDesktop, TheToolbarCopiesSavesAndOpensTheAnnotateWindow) {
  const fs::path& shots = shots_;
  XServer x;
  Cobrune app(env_, {});
  start(app, x);
  // The chord once the last picker has gone, and the drag.
  const auto pick = [&] {
    open_picker(app, x);
    EXPECT_EQ(drag(kLeft, kTop, kRight, kBottom), 0);
  };
  const std::string area = rgb_of(x.grab(kLeft, kTop, kRight - kLeft, kBottom - kTop));
  const pivra::gui::Bounds selection = points_of(kLeft, kTop, kRight - kLeft, kBottom - kTop);
  const auto buttons = pivra::shot_picker::toolbar_button_rects(selection, screen_in_points(x));
  const auto centre_of = [&](std::string_view id) {
    for (const auto& [name, r] : buttons)
      if (name == id) return on_screen(r).center();
    return QPoint{};
  };

  // 1. The toolbar under the selection, each button drawn where its layout
  // puts it; its Copy puts the area's pixels on the clipboard and closes the picker.
  pick();
  ASSERT_FALSE(buttons.empty());
  EXPECT_GT(buttons.front().second.top(), selection.bottom());
  EXPECT_TRUE(eventually([&] {
    for (const auto& [id, points] : buttons) {
      const QRect r = on_screen({points.origin, {32, 32}});
      if (x.grab(r.x(), r.y(), r.width(), r.height()).colours_in(r.x(), r.y(), r.width(), r.height()) < 2) return false;
    }
    return true;
  }, 30s)) << "an icon missing";
  std::system("xclip -selection clipboard -i /dev/null 2>/dev/null");
  ASSERT_EQ(click(centre_of("picker-annotate-copy")), 0);
  const fs::path clip = root_ / "clip.png";
  EXPECT_TRUE(eventually([&] {
    return std::system(("xclip -selection clipboard -t image/png -o > '" + clip.string() + "' 2>/dev/null").c_str()) == 0 &&
           rgb_of_png(clip) == area;
  }, 30s));

  // 2. Ctrl+S in a second pick: "Cobrune-<stamp>.png" with the same pixels.
  pick();
  ASSERT_EQ(std::system("xdotool sleep 0.2 key ctrl+s"), 0);
  ASSERT_TRUE(eventually([&] { return files_in(shots, ".png").size() == 1; }, 30s)) << app.output();
  const std::string name = files_in(shots, ".png").front().filename().string();
  EXPECT_TRUE(name.starts_with("Cobrune-") && name.size() > 12) << name;
  EXPECT_EQ(rgb_of_png(files_in(shots, ".png").front()), area);

  // 3. Continue in editor: the annotate window on that area.
  pick();
  ASSERT_EQ(click(centre_of("picker-annotate-edit")), 0);
  EXPECT_TRUE(wait_for_window(app.pid(), [](const Frame& f) { return f.name == "Annotate"; }))
      << described_windows(app.pid()) << app.output();

  x.hide_pattern();
  app.signal(SIGTERM);
  EXPECT_TRUE(pivra::testing::exited_with(app.wait(30s), 0)) << app.output();
}

TEST_F(ShotPickerOnTheDesktop, RestingOnAWindowOpensTheDwellPanelWhoseLettersCaptureOrAnnotateIt) {
  const fs::path& shots = shots_;
  XServer x;
  Cobrune app(env_, {});
  start(app, x);
  TestWindow window(test_window_left(x), 300, 320, 180, 0x2050c0);
  const auto at = shown_origin(x, window);
  ASSERT_TRUE(at);
  const std::string window_shot = rgb_of(x.grab(at->first, at->second, 320, 180));
  const int px = at->first + 150, py = at->second + 90;
  // The panel's rectangle as its layout puts it beside the resting pointer (the overlay covers display 0 at 0, 0),
  // clear of the window's rectangle that the click selects and of the edit toolbar under it.
  const pivra::shot_dwell::DwellPanelState rested{
      {float(in_points(px)), float(in_points(py))}, pivra::shot_dwell::DwellPage::Main, false,
      points_of(at->first, at->second, 320, 180)};
  const pivra::gui::Bounds panel = pivra::shot_dwell::panel_rect(rested, 0, screen_in_points(x));
  const QRect shown = on_screen(panel);
  const int left = shown.x(), top = shown.y();
  // A place and a rectangle of the panel, in points from its corner, where the server has them.
  const auto in_panel = [&](float dx, float dy) { return device_pixels(whole_points({panel.left() + dx, panel.top() + dy})); };
  const QRect first_row = on_screen({{panel.left() + 6, panel.top() + 6}, {256, 32}});
  const auto first_row_drawn = [&](const Shot& s) {  // its icon, label and key cap
    return s.colours_in(first_row.x(), first_row.y(), first_row.width(), first_row.height()) >= 3;
  };

  const auto pick_window = [&] {
    open_picker(app, x);
    ASSERT_EQ(std::system(fmt::format("xdotool mousemove {} {} click 1", px, py).c_str()), 0);
  };

  // 1. A click on the window, then the pointer held still: after the dwell
  // time the panel stands beside it, dark, its rows drawn, the screen around it as before.
  pick_window();
  const QRect beside = on_screen({{panel.left() - 20, panel.top()}, {10, 10}});  // left of the panel
  const auto grab_beside = [&] { return x.grab(beside.x(), beside.y(), beside.width(), beside.height()); };
  const Shot before = grab_beside();
  std::this_thread::sleep_for(1200ms);
  ASSERT_TRUE(eventually([&] {
    const Shot s = x.grab(left, top, shown.width(), shown.height());
    // The empty strip under the last row: the panel's own dark fill.
    for (int dy = 206; dy < 226; dy += 4)
      for (int dx = 12; dx < 250; dx += 16) {
        const QPoint at = in_panel(float(dx), float(dy));
        const Rgb c = s.at(at.x(), at.y());
        if (c.r > 60 || c.g > 60 || c.b > 60) return false;
      }
    return first_row_drawn(s);
  }, 30s)) << app.output();
  EXPECT_EQ(grab_beside().pixels, before.pixels);
  const fs::path panel_png = root_ / "dwell-panel.png";
  std::system(fmt::format("import -window root -crop {}x{}+{}+{} '{}' 2>/dev/null", shown.width(), shown.height(), left,
                          top, panel_png.string())
                  .c_str());

  // 2. C: the window's rectangle captured, its pixels in the PNG.
  ASSERT_EQ(std::system("xdotool key c"), 0);
  ASSERT_TRUE(eventually([&] { return files_in(shots, ".png").size() == 1; }, 30s)) << app.output();
  const fs::path shot = files_in(shots, ".png").front();
  EXPECT_EQ(output_of("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + shot.string() + "'"),
            "320,180\n");
  EXPECT_EQ(rgb_of_png(shot), window_shot);

  // 3. A in a second pick: the annotate window on it.
  pick_window();
  std::this_thread::sleep_for(1200ms);
  ASSERT_TRUE(eventually([&] {
    const Shot s = x.grab(left, top, shown.width(), shown.height());
    const QPoint strip = in_panel(20, 216);
    return first_row_drawn(s) && s.at(strip.x(), strip.y()).g < 60;
  }, 30s)) << app.output();
  ASSERT_EQ(std::system("xdotool key a"), 0);
  EXPECT_TRUE(wait_for_window(app.pid(), [](const Frame& f) { return f.name == "Annotate"; }))
      << described_windows(app.pid()) << app.output();

  x.hide_pattern();
  app.signal(SIGTERM);
  EXPECT_TRUE(pivra::testing::exited_with(app.wait(30s), 0)) << app.output();
}

// The annotation's red over the pattern's green.
bool annotation_red(Rgb c) { return c.r > 150 && c.g < 150; }

TEST_F(ShotPickerOnTheDesktop, AnArrowAndTextDrawnInThePickerAreInTheShotWhereTheyWereDrawn) {
  const fs::path& shots = shots_;
  XServer x;
  Cobrune app(env_, {});
  start(app, x);
  open_picker(app, x);
  // The drag, and the arrow's letter before the pointer rests long enough for the dwell panel.
  ASSERT_EQ(std::system(fmt::format("xdotool mousemove {} {} mousedown 1 sleep 0.1 mousemove 500 350 sleep 0.1 "
                                    "mousemove {} {} sleep 0.1 mouseup 1 key a",
                                    kLeft, kTop, kRight, kBottom)
                            .c_str()),
            0);
  // 1. An arrow from (330, 230) to (570, 350), over the green: red along its shaft.
  ASSERT_EQ(drag(330, 230, 570, 350), 0);
  const auto shaft_red = [](const Shot& s) {
    for (float t : {0.3f, 0.5f}) {
      const int cx = int(330 + t * 240), cy = int(230 + t * 120);
      bool found = false;
      for (int dy = -2; dy <= 2 && !found; ++dy) found = annotation_red(s.at(cx, cy + dy));
      if (!found) return false;
    }
    return true;
  };
  ASSERT_TRUE(eventually([&] { return shaft_red(x.grab(kLeft, kTop, kRight - kLeft, kBottom - kTop)); }, 30s))
      << app.output();

  // Escape puts the arrow tool down, one step back: the picker and the arrow stay.
  ASSERT_EQ(std::system("xdotool key Escape sleep 0.5"), 0);
  EXPECT_TRUE(shaft_red(x.grab(kLeft, kTop, kRight - kLeft, kBottom - kTop))) << app.output();
  EXPECT_TRUE(wait_for_window(app.pid(), [](const Frame& f) { return f.name == "Vantrel Overlay 0"; }));

  // 2. A text layer typed at (330, 420): red letters in its box.
  ASSERT_EQ(std::system("xdotool key t sleep 0.2 mousemove 330 420 click 1 sleep 0.3 type --delay 40 'Hello picker'"), 0);
  ASSERT_TRUE(eventually([&] {
    const Shot s = x.grab(330, 420, 160, 40);
    return s.count(&annotation_red) > 20;
  }, 30s)) << app.output();

  // 3. Return ends the typing (the text is drawn in), Return again confirms:
  // the saved shot holds both where the screen showed them.
  ASSERT_EQ(std::system("xdotool key Return"), 0);
  Shot shown;
  ASSERT_TRUE(eventually([&] {
    shown = x.grab(kLeft, kTop, kRight - kLeft, kBottom - kTop);
    return shaft_red(shown) && x.grab(330, 420, 160, 40).count(&annotation_red) > 20;
  }, 30s));
  const fs::path shown_png = root_ / "annotated-picker.png";
  std::system(fmt::format("import -window root -crop 400x300+{}+{} '{}' 2>/dev/null", kLeft, kTop, shown_png.string())
                  .c_str());
  ASSERT_EQ(std::system("xdotool sleep 0.2 key Return"), 0);
  ASSERT_TRUE(eventually([&] { return files_in(shots, ".png").size() == 1; }, 30s)) << app.output();
  const fs::path file = files_in(shots, ".png").front();
  const auto rgb = rgb_of_png(file);
  ASSERT_TRUE(rgb);
  ASSERT_EQ(rgb->size(), std::size_t(400 * 300 * 3));
  // Away from the frame and its handles, the file is what the screen showed.
  std::size_t differ = 0, compared = 0;
  for (int y = 6; y < 294; ++y)
    for (int xx = 6; xx < 394; ++xx, ++compared) {
      const Rgb c = shown.at(kLeft + xx, kTop + y);
      const auto* p = reinterpret_cast<const std::uint8_t*>(rgb->data()) + (std::size_t(y) * 400 + std::size_t(xx)) * 3;
      if (std::abs(int(p[0]) - c.r) > 8 || std::abs(int(p[1]) - c.g) > 8 || std::abs(int(p[2]) - c.b) > 8) ++differ;
    }
  EXPECT_LT(differ, compared / 100) << differ << " of " << compared << " pixels differ";
  const auto at = [&](int px, int py) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(rgb->data()) + (std::size_t(py - kTop) * 400 + std::size_t(px - kLeft)) * 3;
    return Rgb{p[0], p[1], p[2]};
  };
  bool middle = false;
  for (int dy = -2; dy <= 2; ++dy) middle = middle || annotation_red(at(330 + 120, 230 + 60 + dy));
  EXPECT_TRUE(middle) << "the arrow's middle";
  EXPECT_TRUE(wait_for_window(app.pid(), [](const Frame& f) { return f.name == "Annotate"; }))
      << described_windows(app.pid()) << app.output();

  x.hide_pattern();
  app.signal(SIGTERM);
  EXPECT_TRUE(pivra::testing::exited_with(app.wait(30s), 0)) << app.output();
}


// A white window at (300, 200) with a red square moved 40 points right
// every 100 ms along its lower half, unmanaged so that it sits exactly there.
class MovingSquare {
 public:
  MovingSquare() : c_(xcb_connect(nullptr, nullptr)) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    const std::uint32_t white[] = {0xffffff, 1}, red[] = {0xff0000};
    window_ = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, kLeft, kTop, kRight - kLeft, kBottom - kTop, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      white);
    square_ = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, square_, window_, 0, kSquareTop, 40, 40, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL, red);
    xcb_map_window(c_, square_);
    xcb_map_window(c_, window_);
    xcb_flush(c_);
    mover_ = std::jthread([this](std::stop_token stop) {
      for (int step = 0; !stop.stop_requested(); ++step) {
        const std::uint32_t x[] = {std::uint32_t((step * 40) % (kRight - kLeft - 40))};
        xcb_configure_window(c_, square_, XCB_CONFIG_WINDOW_X, x);
        xcb_flush(c_);
        std::this_thread::sleep_for(100ms);
      }
    });
  }
  ~MovingSquare() {
    mover_ = {};
    xcb_destroy_window(c_, window_);
    xcb_flush(c_);
    xcb_disconnect(c_);
  }
  static constexpr int kSquareTop = 220;  // window points: the square's band is 220..260

 private:
  xcb_connection_t* c_;
  xcb_window_t window_ = 0, square_ = 0;
  std::jthread mover_;
};

// Every frame of a GIF as RGB rows, and its size.
struct Frames {
  int width = 0, height = 0;
  std::vector<std::string> rgb;
  Rgb at(std::size_t frame, int x, int y) const {
    const auto* p = reinterpret_cast<const std::uint8_t*>(rgb[frame].data()) + (std::size_t(y) * width + x) * 3;
    return {p[0], p[1], p[2]};
  }
};
Frames decode_frames(const fs::path& file, int width, int height) {
  Frames out{width, height, {}};
  const fs::path raw = file.parent_path() / "frames.rgb";
  std::system(fmt::format("ffmpeg -v error -y -i '{}' -f rawvideo -pix_fmt rgb24 '{}'", file.string(), raw.string()).c_str());
  std::ifstream in(raw, std::ios::binary);
  const std::string all{std::istreambuf_iterator<char>(in), {}};
  const std::size_t size = std::size_t(width) * height * 3;
  for (std::size_t at = 0; at + size <= all.size(); at += size) out.rgb.push_back(all.substr(at, size));
  return out;
}

TEST_F(ShotPickerOnTheDesktop, TheRecordButtonRecordsTheAreaWithoutThePickerAndWithTheArrowAndPenStrokeDrawnMeanwhile) {
  write_region_take_settings([](pivra::settings::Settings& s) {
    s.screenshot.region_record.quality = 100;
    s.screenshot.region_record.show_cursor = false;
  });
  const fs::path& shots = shots_;
  XServer x;
  Cobrune app(env_, {});
  start(app, x);
  MovingSquare square;
  open_picker(app, x);
  // The area over the window, then N: the take starts at once.
  ASSERT_EQ(std::system(fmt::format("xdotool mousemove {} {} mousedown 1 sleep 0.1 mousemove 500 350 sleep 0.1 "
                                    "mousemove {} {} sleep 0.1 mouseup 1 key n",
                                    kLeft, kTop, kRight, kBottom)
                            .c_str()),
            0);
  // Two shots 500 ms apart differ inside the area: it shows the live screen.
  std::this_thread::sleep_for(300ms);
  const Shot first = x.grab(kLeft, kTop, kRight - kLeft, kBottom - kTop);
  std::this_thread::sleep_for(500ms);
  EXPECT_NE(rgb_of(first), rgb_of(x.grab(kLeft, kTop, kRight - kLeft, kBottom - kTop)));
  // An arrow across the top half, away from the square's band; the pointer
  // rests over the area first, as a hand does, for the picker to take it in.
  ASSERT_EQ(std::system("xdotool key a mousemove 340 230 sleep 0.4"), 0);
  ASSERT_EQ(drag(340, 230, 640, 300), 0);
  // A pen stroke under it, a V down to (420, 400) and up again, drawn
  // quickly and released at once; the pointer rests where it starts, as for
  // the arrow. On a 200 % desktop that start lies outside the area were its
  // device pixels taken for points. (Moves sent with no pause at all reach
  // the toolkit folded into the last one.)
  ASSERT_EQ(std::system("xdotool key d mousemove 340 320 sleep 0.4 mousedown 1 sleep 0.05 mousemove 420 400 sleep 0.05 "
                        "mousemove 500 320 mouseup 1 sleep 0.1 mousemove 1000 650"),
            0);
  ASSERT_EQ(std::system("xdotool sleep 1.6 key space"), 0);
  ASSERT_TRUE(app.wait_for_line("region recording: ", 10s)) << app.output();
  const std::string& out = app.output();
  const auto line = out.substr(out.find("region recording: "));
  unsigned frames = 0, ms = 0, fps = 0, skipped = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "region recording: %u frames in %u ms at %u fps, %u given up", &frames, &ms, &fps,
                        &skipped),
            4)
      << line;
  EXPECT_EQ(fps, 10u);
  EXPECT_GT(ms, 2000u);
  EXPECT_NEAR(double(frames), ms / 100.0, 2.0) << line;

  // Quick save once the take plays back in its panel, which holds the
  // keyboard's focus: a GIF of every frame, the area's own pixels in each.
  const auto panel = wait_for_window(app.pid(), [](const Frame& f) { return f.name == "Vantrel Area Playback"; });
  ASSERT_TRUE(panel) << described_windows(app.pid());
  ASSERT_TRUE(comes_to_focus(panel->id)) << described_windows(app.pid());
  ASSERT_EQ(std::system("xdotool key q"), 0);
  ASSERT_TRUE(eventually([&] { return files_in(shots, ".gif").size() == 1; }, 30s)) << app.output();
  const fs::path gif = files_in(shots, ".gif").front();
  // The area's own pixels, as the screen has them.
  std::optional<std::string> gif_size;
  ASSERT_TRUE(eventually([&] {
    return (gif_size = output_of("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + gif.string() + "'"))
        .has_value();
  }, 30s));
  EXPECT_EQ(*gif_size, fmt::format("{},{}\n", kRight - kLeft, kBottom - kTop));
  ASSERT_TRUE(eventually([&] { return decode_frames(gif, kRight - kLeft, kBottom - kTop).rgb.size() == frames; }, 30s));
  const Frames decoded = decode_frames(gif, kRight - kLeft, kBottom - kTop);
  const auto white = [](Rgb c) { return c.r > 230 && c.g > 230 && c.b > 230; };
  std::size_t with_arrow = 0, with_stroke = 0;
  bool arrow_stays = true, stroke_stays = true;
  for (std::size_t f = 0; f < decoded.rgb.size(); ++f) {
    // The edges and corners are the window's white: no frame, no bar, no handle.
    for (const auto& [px, py] : {std::pair{1, 1}, {398, 1}, {1, 298}, {398, 298}, {200, 1}, {200, 298}, {1, 150}, {398, 150}})
      EXPECT_TRUE(white(decoded.at(f, px, py))) << "frame " << f << " at " << px << ", " << py << ": "
                                                 << int(decoded.at(f, px, py).r) << " " << int(decoded.at(f, px, py).g)
                                                 << " " << int(decoded.at(f, px, py).b);
    // The arrow's middle, (490, 265) on the screen.
    bool red = false;
    for (int dy = -3; dy <= 3; ++dy) red = red || annotation_red(decoded.at(f, 490 - kLeft, 265 - kTop + dy));
    if (red) ++with_arrow;
    else if (with_arrow) arrow_stays = false;
    // The stroke's tip and both its arms, each within 3 pixels.
    bool stroke = true;
    for (const auto& [sx, sy] : {std::pair{420, 400}, {380, 360}, {460, 360}}) {
      bool near = false;
      for (int dy = -3; dy <= 3 && !near; ++dy)
        for (int dx = -3; dx <= 3 && !near; ++dx) near = annotation_red(decoded.at(f, sx - kLeft + dx, sy - kTop + dy));
      stroke = stroke && near;
    }
    if (stroke) ++with_stroke;
    else if (with_stroke) stroke_stays = false;
  }
  EXPECT_GT(with_arrow, 0u) << "the arrow is in the frames from when it was drawn";
  EXPECT_LT(with_arrow, decoded.rgb.size()) << "and not before";
  EXPECT_TRUE(arrow_stays);
  EXPECT_GT(with_stroke, 0u) << "the pen stroke is in the frames from when it was drawn";
  EXPECT_LT(with_stroke, with_arrow) << "and not before";
  EXPECT_TRUE(stroke_stays);

  ASSERT_EQ(std::system("xdotool key Escape"), 0);
  x.hide_pattern();
  app.signal(SIGTERM);
  EXPECT_TRUE(pivra::testing::exited_with(app.wait(30s), 0)) << app.output();
}

// A take in playback: the picker becomes a small window of the window
// manager's around the area (listed by the manager, not past it, at least
// 80 × 60, 645 × 400 for a 100 × 50 area, centred on it), which the manager
// moves; recording again makes it the overlay over the whole display once more.
TEST_F(ShotPickerOnTheDesktop, APlaybackIsASmallManagedPanelAndRecordingAgainGivesTheOverlayBack) {
  write_region_take_settings();
  XServer x;
  Cobrune app(env_, {});
  start(app, x);
  open_picker(app, x);
  // A 100 × 50-point area from (600, 300) points, where its panel fits on
  // a screen 720 points high.
  ASSERT_EQ(std::system(("xdotool " + drag_words({600, 300}, {700, 350}, 2, 0.1).join(' ').toStdString() +
                         " key n sleep 1 key space")
                            .c_str()),
            0);
  ASSERT_TRUE(app.wait_for_line("region recording: ", 10s)) << app.output();
  const auto overlay = [](const Frame& f) { return f.name.starts_with("Vantrel Overlay"); };
  // Listed by what it is while it is the panel.
  const auto panel = wait_for_window(
      app.pid(), [&](const Frame& f) { return f.name == "Vantrel Area Playback" && sized_as(f, {645, 400}); });
  ASSERT_TRUE(panel) << described_windows(app.pid());
  // The area lies 272.5 points from the panel's left and 148 from its top.
  EXPECT_NEAR(in_points(panel->x), 327.5, 1);
  EXPECT_NEAR(in_points(panel->y), 152, 1);
  const auto info = output_of(fmt::format("xwininfo -id {}", panel->id));
  ASSERT_TRUE(info);
  EXPECT_NE(info->find("Override Redirect State: no"), std::string::npos) << *info;
  const auto hints = output_of(fmt::format("xprop -id {} WM_NORMAL_HINTS", panel->id));
  ASSERT_TRUE(hints);
  const QPoint least = device_pixels(QPoint(80, 60));  // the hints count device pixels
  EXPECT_NE(hints->find(fmt::format("minimum size: {} by {}", least.x(), least.y())), std::string::npos) << *hints;

  // The window manager moves it, as a drag of the user's does.
  const QPoint moved = device_pixels(QPoint(200, 150));
  ASSERT_EQ(std::system(fmt::format("xdotool windowmove --sync {} {} {}", panel->id, moved.x(), moved.y()).c_str()), 0);
  EXPECT_TRUE(eventually([&] { return x.origin_of(panel->id) == std::pair{moved.x(), moved.y()}; }, 10s));

  // Record again: the overlay over the display, past the manager, and the
  // area where the moved panel showed it, its frame two pixels outside it.
  ASSERT_EQ(std::system(fmt::format("xdotool windowactivate --sync {} key n", panel->id).c_str()), 0);
  const auto back = wait_for_window(app.pid(), [&](const Frame& f) { return overlay(f) && f.width == x.width(); });
  ASSERT_TRUE(back) << described_windows(app.pid());
  const auto again = output_of(fmt::format("xwininfo -id {}", back->id));
  ASSERT_TRUE(again);
  EXPECT_NE(again->find("Override Redirect State: yes"), std::string::npos) << *again;
  const auto blue = [](Rgb c) { return c.b > 200 && c.r < 100 && c.g > 100 && c.g < 170; };
  // Whether the area's left edge is at (`left`, `y`) points: the frame's
  // two pixels left of it, the area's own right of it. The area lies on
  // whole points: a left edge half a point in is either point beside it.
  const auto framed_left_of = [&](double left, int y) {
    const int py = device_pixels(QPoint(0, y)).y();
    for (const double edge : {std::floor(left), std::ceil(left)}) {
      const int px = int(std::lround(edge * screen_scale()));
      const Shot row = x.grab(px - 4, py, 8, 1);
      if (blue(row.at(px - 2, py)) && blue(row.at(px - 1, py)) && !blue(row.at(px, py))) return true;
    }
    return false;
  };
  EXPECT_TRUE(eventually([&] { return framed_left_of(200 + 272.5, 323); }, 10s)) << "the area at (472.5, 298)";
  save_screen("area-recorded-again.png");
  EXPECT_FALSE(framed_left_of(600, 325)) << "the area left where it was before the panel moved";
  ASSERT_EQ(std::system("xdotool key Escape sleep 0.2 key Escape"), 0);
  x.hide_pattern();
  app.signal(SIGTERM);
  EXPECT_TRUE(pivra::testing::exited_with(app.wait(30s), 0)) << app.output();
}

}  // namespace
