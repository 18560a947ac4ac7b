// Cobrune as a user meets it, on the test display with its window manager and
// sound server: the executable starts in folders of its own, a click on the
// capture control bar's display chip and Return on the picker start a
// display recording, a click on the record bar's stop button ends it after
// three seconds; the editor shows its opening screen while the take is
// saved, then the take's first frame on its stage; the take is the first
// card of the home window, poster and all; a click on the card opens it in
// the editor, and its folder handed to the running copy as a file: URL is
// asked about first.
//
// Where the test clicks and which areas of the screenshots hold icons come
// from the same views laid out offscreen with the same locale; the window's
// place comes from the X server. A pattern of two flat colours over the top
// of the display during the recording is what the poster must show.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "cobrune_child.h"
#include "desktop/cobrune_desktop.h"
#include "ui/capture_bar/capture_control_bar.h"
#include "ui/editor/metrics.h"
#include "ui/editor/theme.h"
#include "ui/home/home_view.h"
#include "ui/record_bar/record_bar.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace pivra::testing::desktop;
using pivra::testing::Cobrune;

// ---------------------------------------------------------------- the editor window

// The editor window's title in English.
constexpr const char* kEditorTitle = "Edit Recording";

bool same_colour(Rgb c, pivra::gui::Rgba want) {
  const auto near = [](std::uint8_t v, float f) { return std::abs(int(v) - int(f * 255 + 0.5f)) <= 2; };
  return near(c.r, want.r) && near(c.g, want.g) && near(c.b, want.b);
}
// The dark theme of the test's settings.
bool is_editor_background(Rgb c) { return same_colour(c, pivra::editor::EditorTheme::of(true).window_bg); }
bool is_title_bar(Rgb c) { return same_colour(c, pivra::editor::EditorTheme::of(true).bar_bg); }

// The top of the editor's own content below the application menu, on the
// screen: the first row of its title bar.
std::optional<int> editor_content_top(XServer& x, int left, int top) {
  const Shot column = x.grab(left + 4, top, 1, 120);
  for (int y = column.y; y < column.y + column.height; ++y)
    if (is_title_bar(column.at(column.x, y))) return y;
  return std::nullopt;
}

// The opening screen: the spinner and "Opening editor…" in the middle of
// an otherwise plain window.
bool shows_opening_screen(const Shot& shot, const Frame& f) {
  const int cx = f.x + f.width / 2, cy = f.y + f.height / 2;
  return shot.colours_in(cx - 120, cy - 30, 240, 60) >= 4 && is_editor_background(shot.at(f.x + f.width / 4, cy)) &&
         is_editor_background(shot.at(f.x + f.width * 3 / 4, f.y + f.height * 3 / 4));
}

// The stage area the layout metrics give for the editor window of `f`, on the screen.
struct StageRect {
  int x = 0, y = 0, width = 0, height = 0;
};
std::optional<StageRect> stage_rect(XServer& x, const Frame& f) {
  const auto origin = x.origin_of(f.id);
  if (!origin) return std::nullopt;
  const auto [left, window_top] = *origin;
  const auto top = editor_content_top(x, left, window_top);
  if (!top) return std::nullopt;
  const float content_height = float(window_top + f.height - *top);  // below the menu
  pivra::editor::MetricsInput in;
  in.viewport = {float(f.width), content_height};
  in.bounds_height = content_height;
  const pivra::editor::StageMetrics m = pivra::editor::stage_metrics(in);
  return StageRect{left + 12, *top + int(pivra::editor::kTitleBarHeight + pivra::editor::kCanvasToolbarHeight),
                   int(m.stage.width), int(m.stage.height)};
}

// After the stop: the editor shows its opening screen while the take is
// saved, then, within 5 s of being presented, the take's first frame in the
// stage area, the pattern's two colours inside it and nowhere else.
void expect_editor_shows_take(XServer& x, Cobrune& app, std::size_t stopped_at) {
  // The prewarmed editor comes to the front in its opening state.
  const std::optional<Frame> editor =
      wait_for_window(app.pid(), [](const Frame& f) { return f.name == kEditorTitle; }, 30s);
  ASSERT_TRUE(editor) << described_windows(app.pid()) << app.output();
  bool opening_seen = false;
  std::optional<Clock::time_point> presented;
  for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
    opening_seen = opening_seen || shows_opening_screen(x.grab(editor->x, editor->y, editor->width, editor->height), *editor);
    if (!presented && app.output().find("present_editor: loaded ", stopped_at) != std::string::npos) presented = Clock::now();
    if (presented && (opening_seen || Clock::now() - *presented > 2s)) break;
  }
  EXPECT_TRUE(opening_seen) << "the opening screen while the take was saved";
  std::size_t inside = 0, outside = 0;
  std::optional<StageRect> stage;
  for (const auto deadline = Clock::now() + 5s; Clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
    const Shot shot = x.grab(editor->x, editor->y, editor->width, editor->height);
    stage = stage_rect(x, *editor);
    if (!stage) continue;
    const Shot in = x.grab(stage->x, stage->y, stage->width, stage->height);
    inside = std::min(in.count(near_green), in.count(near_magenta));
    outside = shot.count(near_green) + shot.count(near_magenta) - in.count(near_green) - in.count(near_magenta);
    if (inside > 2000) break;
  }
  ASSERT_TRUE(stage) << "the editor's content below its menu";
  EXPECT_GT(inside, 2000u) << "the first frame fitted in the stage area " << stage->width << "x" << stage->height;
  EXPECT_LT(outside, 50u) << "nothing of the take outside the stage";
}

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
      app.pid(), [](const Frame& f) { return f.role == pivra::record_bar::kRecordBarRole; });
  ASSERT_TRUE(record_bar) << described_windows(app.pid()) << app.output();
  std::this_thread::sleep_for(3s);  // the length of the take
  // Where the bar stands now that it shows the clock.
  record_bar = wait_for_window(app.pid(), [](const Frame& f) { return f.role == pivra::record_bar::kRecordBarRole; });
  ASSERT_TRUE(record_bar) << described_windows(app.pid()) << app.output();
  EXPECT_NEAR(record_bar->width, layout.record_bar.width, 1);
  EXPECT_EQ(wait_until_drawn(x, *record_bar, layout.record_parts), std::vector<std::string>{}) << "flat in the record bar";
  const auto& stop = layout.record_parts.front().bounds;
  const std::size_t stopped_at = app.output().size();
  ASSERT_EQ(click(record_bar->x + int(stop.center().x), record_bar->y + int(stop.center().y)), 0);
  x.hide_pattern();  // the take's frames hold it; the editor must be seen
  expect_editor_shows_take(x, app, stopped_at);
  ASSERT_TRUE(app.wait_for_line("begin_save: live.stop returned ok=true", 30s)) << app.output();
  ASSERT_TRUE(app.wait_for_line("present_editor: loaded ", 30s)) << app.output();

  const std::vector<fs::path> takes = bundles();
  ASSERT_EQ(takes.size(), 1u) << app.output();
  const fs::path take = takes.front();

  // The home window, opened as a link opens it.
  Cobrune link(env_, {"cobrune://open-home"});
  EXPECT_TRUE(pivra::testing::exited_with(link.wait(), 0)) << link.output();
  // The untitled bars carry the product's name too: the home window is the large one.
  const auto home = wait_for_window(app.pid(), [](const Frame& f) {
    return f.name == pivra::home::kHomeTitle && f.width >= 880;
  });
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
