// Full-screen shots in the running application on the test display: with
// "Include Vantrel Windows" off the shot holds none of our windows (the
// capture bar, titled with the product's name, among them) and they come
// back after it; a shot whose folder cannot take the file still reaches the
// clipboard and the after-capture overlay, and the user is told why no file
// was written.

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "cobrune_child.h"
#include "desktop/cobrune_desktop.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace pivra::testing::desktop;
using pivra::testing::Cobrune;

constexpr std::uint16_t kCtrlShift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;

bool is_capture_bar(const Frame& f) { return f.name == "Vantrel" && f.width > 200 && f.height > 20; }

class FullScreenShots : public ShotsOnTheDesktop {
 protected:
  // Started, the pattern under every window, the capture bar drawn, the
  // full-screen chord grabbed.
  std::optional<Frame> start(Cobrune& app, XServer& x) {
    EXPECT_TRUE(x.ok());
    EXPECT_TRUE(app.wait_for_line("---- app launched ----", 30s)) << app.output();
    x.show_pattern(x.height(), true);
    auto bar = wait_for_window(app.pid(), is_capture_bar);
    EXPECT_TRUE(bar) << described_windows(app.pid());
    if (!bar) return std::nullopt;
    EXPECT_TRUE(eventually([&] {
      return x.grab(bar->x, bar->y, bar->width, bar->height).count([](Rgb c) { return !near_green(c) && !near_magenta(c); }) >
             std::size_t(bar->width * bar->height / 2);
    }, 10s)) << "the capture bar is not drawn";
    EXPECT_TRUE(eventually([&] { return x.key_grabbed(0x33, kCtrlShift); }, 10s)) << app.output();
    return bar;
  }
  // The screenshots folder under a file: no folder can be made there (the
  // tests run as root, for whom permission bits block nothing). Nothing is
  // copied but a shot no file holds; the after-capture overlay as asked.
  fs::path block_the_shots_folder(bool overlay) {
    const fs::path blocked = root_ / "home" / "blocked";
    fs::create_directories(blocked.parent_path());
    { std::ofstream(blocked) << "not a folder"; }
    write_settings([&](pivra::settings::Settings& s) {
      s.general.permissions_prompted = true;
      s.screenshot.takeover_prompted = true;
      s.screenshot.overlay_enabled = overlay;
      s.screenshot.auto_copy_to_clipboard = false;
      s.screenshot.save_dir = (blocked / "Shots").string();
    });
    return blocked;
  }
  // The picture the clipboard holds as PNG, once it holds one.
  std::optional<Picture> clipboard_picture() {
    const fs::path clip = root_ / "clip.png";
    std::optional<Picture> copied;
    (void)eventually([&] {
      if (std::system(("xclip -selection clipboard -t image/png -o > '" + clip.string() + "' 2>/dev/null").c_str()) != 0)
        return false;
      copied = read_picture(clip);
      return copied.has_value();
    }, 20s);
    return copied;
  }
};

TEST_F(FullScreenShots, OurWindowsAreLeftOutAndComeBack) {
  XServer x;
  Cobrune app(env_, {});
  const auto bar = start(app, x);
  ASSERT_TRUE(bar);
  ASSERT_EQ(std::system("xdotool key ctrl+shift+3"), 0);
  ASSERT_TRUE(eventually([&] { return files_in(shots_, ".png").size() == 1; }, 20s)) << app.output();
  const auto shot = picture_of(files_in(shots_, ".png").front());
  ASSERT_TRUE(shot);
  ASSERT_EQ(shot->width, x.width());
  ASSERT_EQ(shot->height, x.height());
  // Where the bar stands, the shot shows the desktop beneath it.
  std::size_t ours = 0;
  for (int py = bar->y; py < bar->y + bar->height; ++py)
    for (int px = bar->x; px < bar->x + bar->width; ++px)
      if (const Rgb c = shot->at(px, py); !near_green(c) && !near_magenta(c)) ++ours;
  EXPECT_EQ(ours, 0u) << "pixels of the capture bar in the shot";
  EXPECT_TRUE(wait_for_window(app.pid(), is_capture_bar)) << "the bar did not come back: " << described_windows(app.pid());
  x.hide_pattern();
  app.signal(SIGTERM);
  EXPECT_TRUE(pivra::testing::exited_with(app.wait(30s), 0)) << app.output();
}

// The screenshots folder names a file, so no folder can be made there; the
// overlay is on, as it is by default, and the shot is copied all the same.
TEST_F(FullScreenShots, AShotItsFolderCannotTakeIsCopiedShownAndExplained) {
  const fs::path blocked = block_the_shots_folder(true);
  XServer x;
  Cobrune app(env_, {});
  ASSERT_TRUE(start(app, x));
  ASSERT_EQ(std::system("xclip -selection clipboard -i /dev/null 2>/dev/null; true"), 0);
  const std::size_t began = app.output().size();
  ASSERT_EQ(std::system("xdotool key ctrl+shift+3"), 0);
  ASSERT_TRUE(app.wait_for_line("shot save: err=", 20s, began)) << app.output();
  EXPECT_EQ(app.output().find("shot capture: err=", began), std::string::npos) << "the shot failed: " << app.output();

  // The whole screen on the clipboard.
  const std::optional<Picture> copied = clipboard_picture();
  ASSERT_TRUE(copied) << app.output();
  EXPECT_EQ(copied->width, x.width());
  EXPECT_EQ(copied->height, x.height());
  // The overlay shows it, and the notice, wider than the usual toast, says why no file came.
  EXPECT_TRUE(wait_for_window(app.pid(), [](const Frame& f) { return f.name == "Vantrel Shot Overlay"; }))
      << described_windows(app.pid());
  const auto notice = wait_for_window(app.pid(), [](const Frame& f) { return f.name == "Vantrel Shot Toast"; });
  ASSERT_TRUE(notice) << described_windows(app.pid());
  EXPECT_GT(notice->width, 360);
  EXPECT_TRUE(files_in(blocked.parent_path(), ".png").empty());
  x.hide_pattern();
  app.signal(SIGTERM);
  EXPECT_TRUE(pivra::testing::exited_with(app.wait(30s), 0)) << app.output();
}

// A link that only saves (capture-fullscreen?action=save, as a launcher or
// a script sends it) on a folder that cannot take the file: the shot still
// reaches the clipboard, and the notice says why and what to do, as the
// plain capture above does.
TEST_F(FullScreenShots, ASaveOnlyShotItsFolderCannotTakeIsCopiedAndExplained) {
  const fs::path blocked = block_the_shots_folder(false);
  XServer x;
  Cobrune app(env_, {});
  ASSERT_TRUE(start(app, x));
  ASSERT_EQ(std::system("xclip -selection clipboard -i /dev/null 2>/dev/null; true"), 0);
  const std::size_t began = app.output().size();
  const std::vector<Frame> before = windows_of(app.pid());
  Cobrune link(env_, {"cobrune://capture-fullscreen?action=save"});
  EXPECT_TRUE(pivra::testing::exited_with(link.wait(), 0)) << link.output();
  // The link is asked about first; the one other button than the default
  // Don't Allow is Allow.
  ASSERT_TRUE(app.wait_for_line("url scheme: capture-fullscreen", 20s, began)) << app.output();
  const auto asked = wait_for_window(app.pid(), [&](const Frame& f) {
    return std::none_of(before.begin(), before.end(), [&](const Frame& b) { return b.id == f.id; });
  });
  ASSERT_TRUE(asked) << described_windows(app.pid());
  ASSERT_TRUE(comes_to_focus(asked->id)) << described_windows(app.pid());
  ASSERT_EQ(std::system("xdotool key Tab sleep 0.2 key space"), 0);
  ASSERT_TRUE(app.wait_for_line("shot persist: err=", 20s, began)) << app.output();

  const std::optional<Picture> copied = clipboard_picture();
  ASSERT_TRUE(copied) << app.output();
  EXPECT_EQ(copied->width, x.width());
  const auto notice = wait_for_window(app.pid(), [](const Frame& f) { return f.name == "Vantrel Shot Toast"; });
  ASSERT_TRUE(notice) << described_windows(app.pid());
  EXPECT_GT(notice->width, 360) << "the long notice of why no file came";
  EXPECT_TRUE(files_in(blocked.parent_path(), ".png").empty());
  x.hide_pattern();
  app.signal(SIGTERM);
  EXPECT_TRUE(pivra::testing::exited_with(app.wait(30s), 0)) << app.output();
}

// A logout (SIGTERM) with an annotation open whose rectangle is not saved:
// it is kept as a package where its Save would put it (beside the picture
// it was opened from) and entered in the history, and at the next start
// "Restore recently closed" brings it back.
TEST_F(FullScreenShots, ALogoutKeepsAnOpenAnnotationForRestoreRecentlyClosed) {
  // The restored shot shows in the after-capture overlay.
  write_settings([](pivra::settings::Settings& s) {
    s.general.permissions_prompted = true;
    s.screenshot.takeover_prompted = true;
    s.screenshot.overlay_enabled = true;
    s.screenshot.auto_copy_to_clipboard = false;
  });
  XServer x;
  const fs::path picture = root_ / "home" / "picture.png";
  ASSERT_EQ(std::system(("convert -size 400x300 xc:'#2a6' '" + picture.string() + "'").c_str()), 0);
  {
    Cobrune app(env_, {});
    ASSERT_TRUE(start(app, x));
    Cobrune named(env_, {picture.string()});
    EXPECT_TRUE(pivra::testing::exited_with(named.wait(), 0)) << named.output();
    const auto annotate = wait_for_window(app.pid(), [](const Frame& f) { return f.name == "Annotate"; }, 30s);
    ASSERT_TRUE(annotate) << described_windows(app.pid()) << app.output();
    ASSERT_TRUE(comes_to_focus(annotate->id)) << described_windows(app.pid());
    // The rectangle tool, and one drawn across the middle of the picture.
    const auto at = x.origin_of(annotate->id);
    ASSERT_TRUE(at);
    const int cx = at->first + annotate->width / 2, cy = at->second + annotate->height / 2;
    ASSERT_EQ(std::system(fmt::format("xdotool key r sleep 0.2 mousemove {} {} sleep 0.15 mousedown 1 sleep 0.1 "
                                      "mousemove {} {} sleep 0.1 mousemove {} {} sleep 0.15 mouseup 1",
                                      cx - 60, cy - 40, cx, cy, cx + 60, cy + 40)
                              .c_str()),
              0);
    std::this_thread::sleep_for(300ms);
    app.signal(SIGTERM);
    EXPECT_TRUE(pivra::testing::exited_with(app.wait(30s), 0)) << app.output();
    EXPECT_NE(app.output().find("quit: the open annotation is kept in " + picture.parent_path().string()),
              std::string::npos)
        << app.output();
  }
  ASSERT_EQ(files_in(picture.parent_path(), ".qorm").size(), 1u);
  Cobrune again(env_, {});
  ASSERT_TRUE(again.wait_for_line("---- app launched ----", 30s)) << again.output();
  Cobrune restore(env_, {"cobrune://restore-recently-closed"});
  EXPECT_TRUE(pivra::testing::exited_with(restore.wait(), 0)) << restore.output();
  EXPECT_TRUE(again.wait_for_line("url scheme: restore-recently-closed", 20s)) << again.output();
  EXPECT_TRUE(wait_for_window(again.pid(), [](const Frame& f) { return f.name == "Vantrel Shot Overlay"; }, 30s))
      << described_windows(again.pid()) << again.output();
  x.hide_pattern();
  again.signal(SIGTERM);
  EXPECT_TRUE(pivra::testing::exited_with(again.wait(30s), 0)) << again.output();
}

}  // namespace
