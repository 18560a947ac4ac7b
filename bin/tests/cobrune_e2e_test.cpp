// Cobrune as a user meets it, on the test display with its window manager and
// sound server: the executable starts in folders of its own, a click on the
// capture control bar's display chip and Return on the picker start a
// display recording, a click on the record bar's stop button ends it after
// three seconds, and the take is the first card of the home window, poster
// and all; a click on the card opens it in the editor, and its folder handed
// to the running copy as a file: URL is asked about first.
//
// Where the test clicks and which areas of the screenshots hold icons come
// from the same views laid out offscreen with the same locale; the window's
// place comes from the X server. A pattern of two flat colours over the top
// of the display during the recording is what the poster must show.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "cobrune_child.h"
#include "desktop/cobrune_desktop.h"
#include "ui/capture_bar/capture_control_bar.h"
#include "ui/home/home_view.h"
#include "ui/record_bar/record_bar.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace pivra::testing::desktop;
using pivra::testing::Cobrune;

class CobruneEndToEnd : public CobruneOnTheDesktop {
 protected:
  void SetUp() override { write_settings(); }
};

TEST_F(CobruneEndToEnd, RecordsTheDisplayFromTheBarsAndShowsTheTakeAtHomeAndInTheEditor) {
  const BarLayouts layout = lay_out_bars();
  ASSERT_FALSE(layout.capture_parts.empty());
  ASSERT_EQ(layout.capture_parts.front().id, pivra::capture_bar::ids::kSrcDisplay);
  ASSERT_FALSE(layout.record_parts.empty());
  ASSERT_EQ(layout.record_parts.front().id, "bar-stop");

  XServer x;
  ASSERT_TRUE(x.ok());
  Cobrune app(env_, {});
  ASSERT_TRUE(app.wait_for_line("---- app launched ----", 30s)) << app.output();

  // The capture control bar, the one window shown while idle, as laid out.
  const auto capture_bar = wait_for_window(app.pid(), [&](const Frame& f) {
    return std::abs(f.width - layout.capture_bar.width) <= 1 && std::abs(f.height - layout.capture_bar.height) <= 1;
  });
  ASSERT_TRUE(capture_bar) << described_windows(app.pid()) << app.output();
  ASSERT_TRUE(app.wait_for_line("spawn_capture_control_bar: guides synced", 10s)) << app.output();
  ASSERT_FALSE(x.grab(capture_bar->x, capture_bar->y, capture_bar->width, capture_bar->height).pixels.empty());
  EXPECT_EQ(wait_until_drawn(x, *capture_bar, layout.capture_parts), std::vector<std::string>{}) << "flat in the capture bar";

  x.show_pattern(x.height() / 2);
  const auto& chip = layout.capture_parts.front().bounds;
  ASSERT_EQ(click(capture_bar->x + int(chip.center().x), capture_bar->y + int(chip.center().y)), 0);
  // The display picker covers the display; Return starts the countdown.
  ASSERT_TRUE(wait_for_window(app.pid(), [&](const Frame& f) { return f.width == x.width() && f.height == x.height(); }))
      << described_windows(app.pid()) << app.output();
  ASSERT_EQ(std::system("xdotool sleep 0.3 key Return"), 0);

  ASSERT_TRUE(app.wait_for_line("begin_recording: live ready", 30s)) << app.output();
  auto record_bar = wait_for_window(
      app.pid(), [](const Frame& f) { return f.name == pivra::record_bar::kRecordBarTitle; });
  ASSERT_TRUE(record_bar) << described_windows(app.pid()) << app.output();
  std::this_thread::sleep_for(3s);  // the length of the take
  // Where the bar stands now that it shows the clock.
  record_bar = wait_for_window(app.pid(), [](const Frame& f) { return f.name == pivra::record_bar::kRecordBarTitle; });
  ASSERT_TRUE(record_bar) << described_windows(app.pid()) << app.output();
  EXPECT_NEAR(record_bar->width, layout.record_bar.width, 1);
  EXPECT_EQ(wait_until_drawn(x, *record_bar, layout.record_parts), std::vector<std::string>{}) << "flat in the record bar";
  const auto& stop = layout.record_parts.front().bounds;
  ASSERT_EQ(click(record_bar->x + int(stop.center().x), record_bar->y + int(stop.center().y)), 0);
  ASSERT_TRUE(app.wait_for_line("begin_save: live.stop returned ok=true", 30s)) << app.output();
  ASSERT_TRUE(app.wait_for_line("present_editor: loaded ", 30s)) << app.output();
  x.hide_pattern();

  const std::vector<fs::path> takes = bundles();
  ASSERT_EQ(takes.size(), 1u) << app.output();
  const fs::path take = takes.front();

  // The home window, opened as a link opens it.
  Cobrune link(env_, {"cobrune://open-home"});
  EXPECT_TRUE(pivra::testing::exited_with(link.wait(), 0)) << link.output();
  const auto home = wait_for_window(app.pid(), [](const Frame& f) { return f.name == pivra::home::kHomeTitle; });
  ASSERT_TRUE(home) << described_windows(app.pid()) << app.output();
  const fs::path poster = take / pivra::home::kPosterName;
  for (const auto deadline = Clock::now() + 30s; !fs::exists(poster) && Clock::now() < deadline;)
    std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(poster)) << app.output();
  const auto probed = output_of("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 '" +
                                poster.string() + "'");
  ASSERT_TRUE(probed);
  EXPECT_EQ(*probed, fmt::format("mjpeg,{},{}\n", pivra::home::kPosterWidth, pivra::home::kPosterHeight));
  // The first card shows the poster: both colours of the pattern, a good
  // stretch of each, are on the home window.
  Shot home_shot;
  for (const auto deadline = Clock::now() + 20s; Clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
    home_shot = x.grab(home->x, home->y, home->width, home->height);
    if (home_shot.count(near_green) > 800 && home_shot.count(near_magenta) > 800) break;
  }
  EXPECT_GT(home_shot.count(near_green), 800u);
  EXPECT_GT(home_shot.count(near_magenta), 800u);
  EXPECT_GT(home_shot.colours_in(home->x, home->y, home->width, home->height), 64u) << "text and icons drawn";

  // A click on the card (where its poster shows) opens the take in the editor.
  const auto poster_at = home_shot.centre_of(near_green);
  ASSERT_TRUE(poster_at);
  const std::size_t clicked_at = app.output().size();
  ASSERT_EQ(click(poster_at->first, poster_at->second), 0);
  EXPECT_TRUE(app.wait_for_line("present_editor: loaded " + take.string(), 20s, clicked_at)) << app.output();

  // Its folder handed to the running copy as a file: URL: the running copy
  // asks before it opens a path it was sent, and Escape declines.
  const std::size_t handed_at = app.output().size();
  Cobrune open(env_, {"file://" + take.string()});
  EXPECT_TRUE(pivra::testing::exited_with(open.wait(), 0)) << open.output();
  EXPECT_TRUE(app.wait_for_line("url scheme: open-file path=\"" + take.string() + "\"", 20s, handed_at))
      << app.output();
  const auto asked = wait_for_window(app.pid(), [&](const Frame& f) {
    return f.name == pivra::home::kHomeTitle && (f.width != home->width || f.height != home->height);
  });
  ASSERT_TRUE(asked) << described_windows(app.pid()) << app.output();
  ASSERT_EQ(std::system("xdotool sleep 0.3 key Escape"), 0);
  EXPECT_TRUE(app.wait_for_line("url scheme: declined open-file", 20s, handed_at)) << app.output();

  app.signal(SIGTERM);
  EXPECT_TRUE(pivra::testing::exited_with(app.wait(30s), 0)) << app.output();
}

}  // namespace
