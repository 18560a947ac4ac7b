// Scrolling capture in the running application on the test display, which
// runs no compositing manager: a pager (less) showing a known text in a
// terminal with its scrollbar at the right (a stipple that stays in place
// while the page moves), the terminal's whole width picked with the
// scrolling chord, Start on the bar. The
// overlay must let the page and the desktop show (an X server paints a
// translucent window black without a compositing manager), the terminal
// ignores the wheel (so the arrow keys scroll it), the pager's prompt
// changes from the file name to ":" to "(END)" and its last step is one
// line. The saved page, read back by text recognition, holds every line
// of the text once and in order.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

#include <fmt/format.h>

#include "cobrune_child.h"
#include "desktop/cobrune_desktop.h"
#include "desktop/page_text.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace pivra::testing::desktop;
using pivra::testing::Cobrune;

constexpr const char* kText = "/usr/share/common-licenses/GPL-3";
constexpr std::uint16_t kScrollChord = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1;

bool compositing_manager_runs() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const std::string name = "_NET_WM_CM_S0";
  auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.data()), nullptr);
  bool owned = false;
  if (atom) {
    auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    owned = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
  }
  std::free(atom);
  xcb_disconnect(c);
  return owned;
}

// The settings' defaults save every shot to the folder.
using ScrollCaptureOnTheDesktop = ShotsOnTheDesktop;

TEST_F(ScrollCaptureOnTheDesktop, APagerInATerminalIsStitchedWithEveryLineOnce) {
  ASSERT_FALSE(compositing_manager_runs()) << "this test is about a desktop without a compositing manager";
  XServer x;
  ASSERT_TRUE(x.ok());
  Cobrune app(env_, {});
  ASSERT_TRUE(app.wait_for_line("---- app launched ----", 30s)) << app.output();
  x.show_pattern(x.height(), true);  // a green and magenta desktop

  ::setenv("LESSHISTFILE", "-", 1);
  ::unsetenv("LESS");
  pivra::testing::ChildProgram term({"xterm", "-geometry", "90x36+40+40", "-fa", "DejaVu Sans Mono", "-fs", "11", "-bg",
                                     "white", "-fg", "black", "-sb", "-rightbar", "-xrm", "XTerm*alternateScroll: false",
                                     "-e", "less", kText});
  std::uint32_t term_window = 0;
  ASSERT_TRUE(eventually([&] {
    const auto ids = output_of("xdotool search --onlyvisible --class xterm 2>/dev/null");
    if (!ids || ids->empty()) return false;
    term_window = std::uint32_t(std::strtoul(ids->c_str(), nullptr, 10));
    return true;
  }, 20s));
  std::optional<std::pair<int, int>> at;
  ASSERT_TRUE(eventually([&] {
    at = x.origin_of(term_window);
    // The text drawn: black glyphs on white where the pager's first lines are.
    return at && x.grab(at->first, at->second, 600, 40).colours_in(at->first, at->second, 600, 40) > 2;
  }, 20s));
  // The text's whole width with the scrollbar beside it, and all of its
  // lines with the prompt under them.
  const auto term_size = output_of(fmt::format("xdotool getwindowgeometry {} 2>/dev/null", term_window));
  ASSERT_TRUE(term_size);
  const auto geometry = term_size->find("Geometry: ");
  ASSERT_NE(geometry, std::string::npos);
  int tw = 0, th = 0;
  ASSERT_EQ(std::sscanf(term_size->c_str() + geometry, "Geometry: %dx%d", &tw, &th), 2);
  const int left = at->first + 2, top = at->second + 2, width = tw - 2;
  const int area_h = th - 4;

  // The scrolling chord, the area dragged over the terminal's text.
  ASSERT_TRUE(eventually([&] { return x.key_grabbed(0x34, kScrollChord); }, 10s)) << app.output();
  ASSERT_EQ(std::system("xdotool key ctrl+shift+alt+4"), 0);
  ASSERT_TRUE(wait_for_window(app.pid(), [](const Frame& f) { return f.name == "Vantrel Overlay 0"; }))
      << described_windows(app.pid());
  ASSERT_EQ(std::system(fmt::format("xdotool mousemove {} {} mousedown 1 sleep 0.1 mousemove {} {} sleep 0.1 "
                                    "mousemove {} {} sleep 0.1 mouseup 1",
                                    left, top, left + width / 2, top + area_h / 2, left + width, top + area_h)
                            .c_str()),
            0);
  const auto bar = wait_for_window(app.pid(), [](const Frame& f) { return f.name == "Vantrel Shot Scroll"; });
  ASSERT_TRUE(bar) << described_windows(app.pid()) << app.output();

  // The bar's Start: its one button in the accent colour.
  std::pair<int, int> start{};
  ASSERT_TRUE(eventually([&] {
    const auto found = x.grab(bar->x, bar->y, bar->width, bar->height).centre_of([](Rgb c) {
      return c.b > 200 && c.r > 120 && c.r < 200 && c.g > 100 && c.g < 180;
    });
    if (found) start = *found;
    return found.has_value();
  }, 10s)) << "no Start button on the bar";
  const std::size_t began = app.output().size();
  ASSERT_EQ(click(start.first, start.second), 0);
  ASSERT_TRUE(app.wait_for_line("scroll.session: begin", 20s, began)) << app.output();

  // While it runs: the desktop beside the area as it is (not painted
  // black), the page live inside it (white paper, black text). Beside it
  // at the screen's right edge, clear of the stitched page's preview that
  // stands right of the area (larger in pixels on a 200 % screen).
  const int beside_x = x.width() - 10;
  ASSERT_TRUE(eventually([&] {
    const Shot beside = x.grab(beside_x, top + 10, 4, 4);
    const Shot inside = x.grab(left + 10, top + area_h / 2, 200, 40);
    const Rgb b = beside.at(beside_x, top + 10);
    return (near_green(b) || near_magenta(b)) &&
           inside.count([](Rgb c) { return c.r > 240 && c.g > 240 && c.b > 240; }) > 200 * 40 / 2;
  }, 10s)) << "the overlay hides the page or the desktop";

  // The page stitched and saved.
  ASSERT_TRUE(eventually([&] { return files_in(shots_, ".png").size() == 1; }, 240s)) << app.output();
  EXPECT_TRUE(app.wait_for_line("arrow keys from now on", 1s, began)) << app.output();
  const fs::path page = files_in(shots_, ".png").front();
  const auto picture = picture_of(page);  // once the file is whole
  ASSERT_TRUE(picture) << page;
  const int w = picture->width, h = picture->height;
  const std::string* rgb = &picture->rgb;
  std::ifstream source(kText);
  std::stringstream whole;
  whole << source.rdbuf();
  ASSERT_GT(lines_of(whole.str()).size(), 500u);
  const PageReading read = read_page(*rgb, w, h, whole.str());
  ASSERT_TRUE(read.error.empty()) << read.error;
  EXPECT_TRUE(read.missing.empty()) << read.missing.size() << " lines missing, first: " << read.missing.front()
                                    << "\nimage " << w << "x" << h << ", " << read.stray
                                    << " lines read that match none";
  EXPECT_TRUE(read.twice.empty()) << read.twice.size() << " lines twice, first: " << read.twice.front();

  x.hide_pattern();
  app.signal(SIGTERM);
  EXPECT_TRUE(pivra::testing::exited_with(app.wait(30s), 0)) << app.output();
}

}  // namespace
