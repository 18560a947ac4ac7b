// Cobrune as a user meets it, on the test display with its window manager and
// sound server: the executable starts in folders of its own, a click on the
// capture control bar's display chip and Return on the picker start a
// display recording, a click on the record bar's stop button ends it after
// three seconds; the editor shows its opening screen while the take is
// saved, then the take's first frame on its stage and the timeline under
// it (ruler, one chip with its waveform, the playhead at the left); the take
// is the first card of the home window, poster and all; a click on the card
// opens it in the editor, and its folder handed to the running copy as a
// file: URL is asked about first, while named as a path it opens at once. The area chord opens the screenshot picker
// over the frozen display; a dragged area and Return give the file, the
// clipboard and the after-capture overlay, whose annotate button opens the
// annotate window.
//
// Where the test clicks and which areas of the screenshots hold icons come
// from the same views laid out offscreen with the same locale; the window's
// place comes from the X server. A pattern of two flat colours over the top
// of the display during the recording is what the poster must show.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "cobrune_child.h"
#include "desktop/cobrune_desktop.h"
#include "ui/capture_bar/capture_control_bar.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/theme.h"
#include "ui/home/home_view.h"
#include "ui/record_bar/record_bar.h"
#include "ui/shot_windows/overlay_view.h"
#include "ui/shot_windows/takeover_view.h"
#include "ui/state/tests/fakes.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace pivra::testing::desktop;
using pivra::testing::Cobrune;

// ---------------------------------------------------------------- the screenshot windows laid out offscreen

// Where the takeover prompt's "Take Over" and the hovered overlay card's
// annotate button sit in their windows.
struct ShotLayouts {
  pivra::gui::Bounds take_over, annotate;
};

ShotLayouts lay_out_shot_windows(std::uint32_t shot_width, std::uint32_t shot_height) {
  namespace sw = pivra::shot_windows;
  ShotLayouts out;
  pivra::state::fakes::Harness h;
  h.desktop->stored.general.locale = "en-US";
  h.build();
  h.app.set_global(pivra::state::AppHandle{h.state});
  pivra::windows::set_ops(h.app, std::make_shared<pivra::lib::testing::FakeWindows>());
  // As the X session the application runs in grants it: the prompt is as
  // tall as what it says, without the input-monitoring hint there.
  h.update([](pivra::state::AppState& s, auto&) {
    s.permissions.input_monitoring = pivra::capture::PermissionState::Granted;
  });
  auto prompt = pivra::gui::open_window<sw::ShotTakeoverView>(
      h.app, sw::ShotTakeoverView::window_options(), [&](pivra::gui::Window&, pivra::gui::App& a) {
        return a.new_entity<sw::ShotTakeoverView>(
            [&](pivra::gui::Context<sw::ShotTakeoverView>& cx) { return sw::ShotTakeoverView(h.state, cx); });
      });
  EXPECT_TRUE(prompt);
  if (!prompt) return out;
  (void)prompt->window(h.app)->draw();
  if (const auto* n = prompt->window(h.app)->tree().find(sw::ShotTakeoverView::kAccept)) out.take_over = n->bounds;

  pivra::state::ShotRecord shot;
  shot.width = shot_width;
  shot.height = shot_height;
  shot.capture_rect = {0, 0, double(shot_width), double(shot_height)};
  shot.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::size_t(shot_width) * shot_height * 4, 0);
  auto card = pivra::gui::open_window<sw::ShotOverlayView>(
      h.app,
      sw::ShotOverlayView::window_options({0, 0}, 0, shot_width, shot_height, pivra::settings::ShotOverlayCorner::bottom_right,
                                          pivra::gui::displays()),
      [&](pivra::gui::Window&, pivra::gui::App& a) {
        return a.new_entity<sw::ShotOverlayView>(
            [&](pivra::gui::Context<sw::ShotOverlayView>& cx) { return sw::ShotOverlayView(h.state, shot, 1, cx); });
      });
  EXPECT_TRUE(card);
  if (!card) return out;
  (void)card->update(h.app, [](sw::ShotOverlayView& v, pivra::gui::Window&, pivra::gui::Context<sw::ShotOverlayView>&) {
    v.hovered = true;
  });
  card->window(h.app)->refresh();
  (void)card->window(h.app)->draw();
  if (const auto* n = card->window(h.app)->tree().find(sw::ShotOverlayView::kAnnotate)) out.annotate = n->bounds;
  return out;
}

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

// The editor's parts as the view lays them out offscreen, in English and
// the dark theme, for a window content of `size` showing one clip.
struct EditorLayout {
  pivra::gui::Bounds stage, inspector, timeline, ruler, chip, wave, playhead;
};
std::optional<EditorLayout> lay_out_editor(pivra::gui::Size size) {
  using pivra::editor::EditorView;
  pivra::state::fakes::Harness h;
  h.desktop->stored.general.locale = "en-US";
  h.desktop->stored.general.theme = pivra::settings::Theme::dark;
  h.build();
  h.app.set_global(pivra::state::AppHandle{h.state});
  pivra::gui::WindowOptions options;
  options.size = size;
  // At that size whatever the size of this process's own offscreen screen
  // (a resizable window would be shrunk to fit it).
  options.resizable = false;
  options.show = false;
  auto opened = pivra::gui::open_window<EditorView>(h.app, options, [&](pivra::gui::Window&, pivra::gui::App& a) {
    return a.new_entity<EditorView>([&](pivra::editor::Cx& cx) { return EditorView::assemble(h.state, std::nullopt, cx); });
  });
  if (!opened) return std::nullopt;
  (void)opened->root(h.app)->update(h.app, [](EditorView& v, pivra::editor::Cx& cx) {
    v.project.emplace();
    v.project->edit.clips = {pivra::project::TimelineClip{1, 0, 3000, 1, 1, {}, {}, false}};
    v.duration_ms = 3000;
    v.ui_ready = true;
    cx.notify();
  });
  pivra::gui::Window* w = opened->window(h.app);
  (void)w->draw();
  (void)w->draw();  // the scrollbars of the first layout's sizes
  const auto find = [&](std::string_view id) -> std::optional<pivra::gui::Bounds> {
    const pivra::gui::Node* n = w->tree().find(id);
    if (!n) return std::nullopt;
    return n->bounds;
  };
  const auto stage = find("editor-stage"), inspector = find("editor-inspector"), timeline = find("timeline"),
             ruler = find("tl-ruler"), chip = find("clip-0"), playhead = find("tl-playhead");
  h.app.close_window(*w);
  if (!stage || !inspector || !timeline || !ruler || !chip || !playhead) return std::nullopt;
  // The middle rows of the waveform's box (centred bars cross them, even
  // silent ones), right of the chip's labels.
  const float wave_middle = chip->top() + 15 + (chip->size.height - 20) / 2;
  const pivra::gui::Bounds wave{{chip->left() + 120, wave_middle - 1}, {chip->size.width - 126, 3}};
  return EditorLayout{*stage, *inspector, *timeline, *ruler, *chip, wave, *playhead};
}

bool overlap(const pivra::gui::Bounds& a, const pivra::gui::Bounds& b) {
  const auto i = a.intersect(b);
  return i.size.width > 0.5f && i.size.height > 0.5f;
}
bool is_clip_fill(Rgb c) { return same_colour(c, pivra::editor::EditorTheme::of(true).indigo); }
bool is_playhead(Rgb c) { return same_colour(c, pivra::editor::EditorTheme::of(true).accent); }

// A laid-out rectangle of the editor (points from the top-left corner of its
// content, below its menu) where the server has it, inside its edges.
struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
};
ScreenRect on_screen(const pivra::gui::Bounds& b, int left, int top) {
  const QRect points(int(std::ceil(b.left())), int(std::ceil(b.top())), std::max(int(b.size.width) - 1, 1),
                     std::max(int(b.size.height) - 1, 1));
  const QRect r = device_pixels(points).translated(left, top);
  return {r.x(), r.y(), r.width(), r.height()};
}

// The editor window's layout for its size on the screen, and where its content starts.
struct EditorOnScreen {
  EditorLayout layout;
  int left = 0, top = 0;
};
std::optional<EditorOnScreen> editor_on_screen(XServer& x, const Frame& f) {
  const auto origin = x.origin_of(f.id);
  if (!origin) return std::nullopt;
  const auto [left, window_top] = *origin;
  const auto top = editor_content_top(x, left, window_top);
  if (!top) return std::nullopt;
  // Below the menu, in points.
  auto layout = lay_out_editor({float(in_points(f.width)), float(in_points(window_top + f.height - *top))});
  if (!layout) return std::nullopt;
  return EditorOnScreen{*layout, left, *top};
}

// The timeline under the stage, as the window shows it: the ruler's labels,
// the one chip over the whole take in the clip colour (no waveform: the take
// has no sound), the playhead at its left edge; and nothing of the layout overlaps
// the stage or the inspector column.
void expect_timeline_under_stage(XServer& x, const EditorOnScreen& e) {
  const EditorLayout& l = e.layout;
  EXPECT_FALSE(overlap(l.stage, l.inspector));
  EXPECT_FALSE(overlap(l.stage, l.timeline));
  EXPECT_FALSE(overlap(l.inspector, l.timeline));
  EXPECT_GE(l.timeline.top(), l.stage.bottom());
  EXPECT_GE(l.timeline.top(), l.inspector.bottom());
  EXPECT_NEAR(l.chip.left(), l.ruler.left(), 0.5);
  EXPECT_NEAR(l.chip.size.width, l.ruler.size.width, 0.5) << "one chip over the whole take";

  const ScreenRect ruler = on_screen(l.ruler, e.left, e.top), chip = on_screen(l.chip, e.left, e.top),
                   wave = on_screen(l.wave, e.left, e.top);
  const Shot r = x.grab(ruler.x, ruler.y, ruler.width, ruler.height);
  EXPECT_GE(r.colours_in(ruler.x, ruler.y, ruler.width, ruler.height), 4u) << "the ruler's labels";
  const Shot c = x.grab(chip.x, chip.y, chip.width, chip.height);
  EXPECT_GT(c.count(is_clip_fill), std::size_t(chip.width) * std::size_t(chip.height) / 3) << "the chip's colour";
  // The take records the display alone: a clip without sound draws no
  // waveform, only its fill.
  const Shot w = x.grab(wave.x, wave.y, wave.width, wave.height);
  EXPECT_GT(w.count(is_clip_fill), w.pixels.size() * 95 / 100) << "no waveform on a take without sound";
  // The playhead's line, 2 points wide, at the left edge of the lanes.
  const ScreenRect line = on_screen(l.playhead, e.left, e.top);
  const int across = device_pixels(QPoint(4, 0)).x();
  const Shot p = x.grab(line.x - across / 4, line.y, across, line.height);
  EXPECT_GT(p.count(is_playhead), std::size_t(line.height) / 2) << "the playhead at the left";
}

// After the stop: the editor shows its opening screen while the take is
// saved, then, within 5 s of being presented, the take's first frame on
// its stage, the pattern's two colours inside it and nowhere else, and the
// timeline under it.
void expect_editor_shows_take(XServer& x, Cobrune& app, std::size_t stopped_at) {
  // The prewarmed editor comes to the front in its opening state.
  std::optional<Frame> editor = wait_for_window(app.pid(), [](const Frame& f) { return f.name == kEditorTitle; }, 30s);
  ASSERT_TRUE(editor) << described_windows(app.pid()) << app.output();
  // Its content where the server has it: xdotool's place counts the title
  // bar twice, which runs the window off the foot of a 768-high screen.
  const auto origin = x.origin_of(editor->id);
  ASSERT_TRUE(origin);
  std::tie(editor->x, editor->y) = *origin;
  bool opening_seen = false;
  std::optional<Clock::time_point> presented;
  for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
    opening_seen = opening_seen || shows_opening_screen(x.grab(editor->x, editor->y, editor->width, editor->height), *editor);
    if (!presented && app.output().find("present_editor: loaded ", stopped_at) != std::string::npos) presented = Clock::now();
    if (presented && (opening_seen || Clock::now() - *presented > 2s)) break;
  }
  EXPECT_TRUE(opening_seen) << "the opening screen while the take was saved";
  std::size_t inside = 0, outside = 0;
  std::optional<EditorOnScreen> shown;
  ScreenRect stage;
  for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
    const Shot shot = x.grab(editor->x, editor->y, editor->width, editor->height);
    if (!shown) shown = editor_on_screen(x, *editor);
    if (!shown) continue;
    stage = on_screen(shown->layout.stage, shown->left, shown->top);
    const Shot in = x.grab(stage.x, stage.y, stage.width, stage.height);
    inside = std::min(in.count(near_green), in.count(near_magenta));
    outside = shot.count(near_green) + shot.count(near_magenta) - in.count(near_green) - in.count(near_magenta);
    if (inside > 2000) break;
  }
  ASSERT_TRUE(shown) << "the editor's content below its menu";
  EXPECT_GT(inside, 2000u) << "the first frame fitted on the stage " << stage.width << "x" << stage.height;
  EXPECT_LT(outside, 50u) << "nothing of the take outside the stage";
  expect_timeline_under_stage(x, *shown);
}

class CobruneEndToEnd : public CobruneOnTheDesktop {
 protected:
  void SetUp() override { write_settings(); }
};

// The capture control bar, the one window shown while idle, as laid out,
// once the application has started and the bar's guides are in place.
std::optional<Frame> idle_capture_bar(Cobrune& app, const BarLayouts& layout) {
  if (!app.wait_for_line("---- app launched ----", 30s)) return std::nullopt;
  const auto bar = wait_for_window(app.pid(), [&](const Frame& f) { return sized_as(f, layout.capture_bar); });
  if (!bar || !app.wait_for_line("spawn_capture_control_bar: guides synced", 10s)) return std::nullopt;
  return bar;
}

TEST_F(CobruneEndToEnd, RecordsTheDisplayFromTheBarsAndShowsTheTakeAtHomeAndInTheEditor) {
  const BarLayouts layout = lay_out_bars();
  ASSERT_FALSE(layout.capture_parts.empty());
  ASSERT_EQ(layout.capture_parts.front().id, pivra::capture_bar::ids::kSrcDisplay);
  ASSERT_FALSE(layout.record_parts.empty());
  ASSERT_EQ(layout.record_parts.front().id, "bar-stop");

  XServer x;
  ASSERT_TRUE(x.ok());
  Cobrune app(env_, {});
  const auto capture_bar = idle_capture_bar(app, layout);
  ASSERT_TRUE(capture_bar) << described_windows(app.pid()) << app.output();
  ASSERT_FALSE(x.grab(capture_bar->x, capture_bar->y, capture_bar->width, capture_bar->height).pixels.empty());
  EXPECT_EQ(wait_until_drawn(x, *capture_bar, layout.capture_parts), std::vector<std::string>{}) << "flat in the capture bar";
  save_screen("capture-bar.png");

  x.show_pattern(x.height() / 2);
  ASSERT_NO_FATAL_FAILURE(start_display_take(x, app, layout, *capture_bar));
  auto record_bar = wait_for_window(
      app.pid(), [](const Frame& f) { return f.role == pivra::record_bar::kRecordBarRole; });
  ASSERT_TRUE(record_bar) << described_windows(app.pid()) << app.output();
  std::this_thread::sleep_for(3s);  // the length of the take
  // Where the bar stands now that it shows the clock.
  record_bar = wait_for_window(app.pid(), [](const Frame& f) { return f.role == pivra::record_bar::kRecordBarRole; });
  ASSERT_TRUE(record_bar) << described_windows(app.pid()) << app.output();
  EXPECT_NEAR(in_points(record_bar->width), layout.record_bar.width, 1);
  EXPECT_EQ(wait_until_drawn(x, *record_bar, layout.record_parts), std::vector<std::string>{}) << "flat in the record bar";
  const auto& stop = layout.record_parts.front().bounds;
  const std::size_t stopped_at = app.output().size();
  ASSERT_EQ(click(on_server(*record_bar, stop.center())), 0);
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
    return f.name == pivra::home::kHomeTitle && in_points(f.width) >= 880;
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
  for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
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
  ASSERT_TRUE(comes_to_focus(asked->id)) << described_windows(app.pid()) << app.output();
  ASSERT_EQ(std::system("xdotool key Escape"), 0);
  EXPECT_TRUE(app.wait_for_line("url scheme: declined open-file", 20s, handed_at)) << app.output();

  // Named as a path on a later copy's command line, it is the user's own
  // open: nothing asks, and the editor shows the take.
  const std::size_t named_at = app.output().size();
  Cobrune named(env_, {take.string()});
  EXPECT_TRUE(pivra::testing::exited_with(named.wait(), 0)) << named.output();
  EXPECT_TRUE(app.wait_for_line("present_editor: loaded " + take.string(), 20s, named_at)) << app.output();
  EXPECT_EQ(app.output().find("url scheme: declined", named_at), std::string::npos) << app.output();

  app.signal(SIGTERM);
  EXPECT_TRUE(pivra::testing::exited_with(app.wait(30s), 0)) << app.output();
}



// With "Show Quick Export" on, a stopped take shows the quick-export card
// at the bottom right in place of the editor; its Export writes the take
// with the quick-export settings beside the bundle, and the bundle, not
// kept, goes to the desktop's trash.
TEST_F(CobruneEndToEnd, AStoppedTakeOffersTheQuickExportWhichWritesItAndTrashesTheProject) {
  write_settings([](pivra::settings::Settings& s) {
    s.quick_export.show_widget_after_record = true;
    s.quick_export.always_save_project = false;
    s.quick_export.format = pivra::settings::ExportFormat::mp4;
    s.quick_export.resolution = pivra::settings::ExportResolution::p720;
    s.quick_export.fps = 30;
  });
  const BarLayouts layout = lay_out_bars();
  XServer x;
  ASSERT_TRUE(x.ok());
  Cobrune app(env_, {});
  const auto capture_bar = idle_capture_bar(app, layout);
  ASSERT_TRUE(capture_bar) << described_windows(app.pid()) << app.output();
  ASSERT_NO_FATAL_FAILURE(start_display_take(x, app, layout, *capture_bar));
  std::this_thread::sleep_for(3s);  // the length of the take
  const auto record_bar =
      wait_for_window(app.pid(), [](const Frame& f) { return f.role == pivra::record_bar::kRecordBarRole; });
  ASSERT_TRUE(record_bar) << described_windows(app.pid()) << app.output();
  const auto& stop = layout.record_parts.front().bounds;
  ASSERT_EQ(click(on_server(*record_bar, stop.center())), 0);

  const auto card = wait_for_window(app.pid(), [](const Frame& f) { return f.role == "Pivra Quick Export"; }, 30s);
  ASSERT_TRUE(card) << described_windows(app.pid()) << app.output();
  // At the bottom right, 16 points in, clear of the capture bar.
  const auto bar_now = wait_for_window(app.pid(), [&](const Frame& f) { return sized_as(f, layout.capture_bar); }, 2s);
  const pivra::gui::Point corner =
      card_corner(x, bar_now, {float(in_points(card->width)), float(in_points(card->height))}, 16);
  EXPECT_EQ(QPoint(card->x, card->y), device_pixels(whole_points(corner))) << "at the bottom right";
  EXPECT_FALSE(wait_for_window(app.pid(), [](const Frame& f) { return f.name == kEditorTitle; }, 1s))
      << "the editor waits for Edit";
  const std::vector<fs::path> takes = bundles();
  ASSERT_EQ(takes.size(), 1u) << app.output();
  save_screen("quick-export-offered.png");

  // Export, the right-hand button of the card's bottom row.
  const pivra::gui::Point export_at{float(in_points(card->width)) - 14 - 20, float(in_points(card->height)) - 14 - 15};
  ASSERT_EQ(click(on_server(*card, export_at)), 0);
  ASSERT_TRUE(app.wait_for_line("quick export: the project went to", 120s)) << app.output();
  const fs::path movie = recordings_ / (takes.front().stem().string() + ".mp4");
  ASSERT_TRUE(fs::exists(movie)) << app.output();
  const auto probed = output_of("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" +
                                movie.string() + "'");
  ASSERT_TRUE(probed);
  EXPECT_EQ(*probed, "1280,720\n");
  EXPECT_FALSE(fs::exists(takes.front())) << "the project is not kept";
  EXPECT_TRUE(fs::exists(root_ / "data" / "Trash" / "files" / takes.front().filename()));
  save_screen("quick-export-done.png");

  app.signal(SIGTERM);
  EXPECT_TRUE(pivra::testing::exited_with(app.wait(30s), 0)) << app.output();
}

// The hidden part files of exports in `folder`.
std::vector<std::string> export_parts(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(".cobrune-export-") || name.starts_with(".pivra-")) out.push_back(name);
  }
  return out;
}

// A logout (SIGTERM, or SIGHUP as a session's end sends it) during an export
// cancels it cleanly: the process ends at once, nothing of the export is
// left beside the take. A kill leaves its part files, and the next start
// removes them.
TEST_F(CobruneEndToEnd, ALogoutDuringAnExportCancelsItAndAStartAfterAKillRemovesWhatItLeft) {
  const struct {
    int signal;
    pivra::settings::ExportFormat format;
  } cases[] = {{SIGTERM, pivra::settings::ExportFormat::mp4},
               {SIGHUP, pivra::settings::ExportFormat::gif},
               {SIGKILL, pivra::settings::ExportFormat::mp4}};
  const BarLayouts layout = lay_out_bars();
  XServer x;
  ASSERT_TRUE(x.ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(sigabbrev_np(c.signal));
    write_settings([&](pivra::settings::Settings& s) {
      s.quick_export.show_widget_after_record = true;
      s.quick_export.always_save_project = true;
      s.quick_export.format = c.format;
      s.quick_export.resolution = pivra::settings::ExportResolution::p1080;
      s.quick_export.fps = 60;
    });
    Cobrune app(env_, {});
    const auto capture_bar = idle_capture_bar(app, layout);
    ASSERT_TRUE(capture_bar) << described_windows(app.pid()) << app.output();
    ASSERT_NO_FATAL_FAILURE(start_display_take(x, app, layout, *capture_bar));
    std::this_thread::sleep_for(4s);  // the length of the take
    const auto record_bar =
        wait_for_window(app.pid(), [](const Frame& f) { return f.role == pivra::record_bar::kRecordBarRole; });
    ASSERT_TRUE(record_bar) << described_windows(app.pid()) << app.output();
    ASSERT_EQ(click(on_server(*record_bar, layout.record_parts.front().bounds.center())), 0);
    const auto card = wait_for_window(app.pid(), [](const Frame& f) { return f.role == "Pivra Quick Export"; }, 30s);
    ASSERT_TRUE(card) << described_windows(app.pid()) << app.output();
    const pivra::gui::Point export_at{float(in_points(card->width)) - 14 - 20, float(in_points(card->height)) - 14 - 15};
    ASSERT_EQ(click(on_server(*card, export_at)), 0);
    ASSERT_TRUE(eventually([&] { return !export_parts(recordings_).empty(); }, 60s)) << app.output();
    app.signal(c.signal);
    if (c.signal != SIGKILL) {
      EXPECT_TRUE(pivra::testing::exited_with(app.wait(30s), 0)) << app.output();
      EXPECT_NE(app.output().find("quit: cancelling the running exports"), std::string::npos) << app.output();
      EXPECT_EQ(export_parts(recordings_), std::vector<std::string>{}) << app.output();
      continue;
    }
    (void)app.wait(30s);
    EXPECT_FALSE(export_parts(recordings_).empty()) << "a kill leaves them";
    Cobrune next(env_, {});
    EXPECT_TRUE(next.wait_for_line("launch: part files of earlier exports swept", 60s)) << next.output();
    EXPECT_EQ(export_parts(recordings_), std::vector<std::string>{});
    next.signal(SIGTERM);
    EXPECT_TRUE(pivra::testing::exited_with(next.wait(30s), 0)) << next.output();
  }
}

// The first area screenshot from the hotkey: the takeover prompt with the
// picker, a drag over two flat colours and Return, the file, the clipboard
// and the after-capture overlay; its annotate button, the annotate window's
// Save and Copy; and Escape, which leaves nothing behind.
TEST_F(CobruneEndToEnd, TakesAnAreaScreenshotFromTheHotkeyThroughTheOverlayIntoTheAnnotateWindow) {
  constexpr int kLeft = 300, kTop = 200, kRight = 700, kBottom = 500, kSplit = 600;
  const ShotLayouts layout = lay_out_shot_windows(kRight - kLeft, kBottom - kTop);
  ASSERT_GT(layout.take_over.size.width, 0);
  ASSERT_GT(layout.annotate.size.width, 0);
  const fs::path shots = root_ / "home" / "Pictures" / "Cobrune";
  const fs::path settings_file = root_ / "config" / "cobrune" / "settings.json";

  XServer x;
  ASSERT_TRUE(x.ok());
  Cobrune app(env_, {});
  ASSERT_TRUE(app.wait_for_line("---- app launched ----", 30s)) << app.output();
  x.show_pattern(700, true, kSplit);
  // The chord is pressed once the global hotkeys hold it ('4' is keysym 0x34).
  const std::uint16_t ctrl_shift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
  ASSERT_TRUE(eventually([&] { return x.key_grabbed(0x34, ctrl_shift); }, 30s)) << app.output();  // green left of 600, magenta right of it, under every window

  // 1. The area chord: the picker over the frozen screen, and the prompt above it.
  ASSERT_EQ(std::system("xdotool key ctrl+shift+4"), 0);
  const auto picker = wait_for_window(app.pid(), [&](const Frame& f) { return f.name == "Vantrel Overlay 0"; });
  ASSERT_TRUE(picker) << described_windows(app.pid()) << app.output();
  EXPECT_EQ(picker->width, x.width());
  const auto prompt = wait_for_window(app.pid(), [](const Frame& f) { return f.name == "Take over the system screenshot shortcuts?"; });
  ASSERT_TRUE(prompt) << described_windows(app.pid()) << app.output();
  std::this_thread::sleep_for(400ms);  // raised above the overlay once that has settled
  const auto prompt_at = x.origin_of(prompt->id);
  ASSERT_TRUE(prompt_at);
  ASSERT_EQ(click(on_server(Frame{prompt_at->first, prompt_at->second, 0, 0, {}, 0, {}}, layout.take_over.center())), 0);
  ASSERT_TRUE(eventually([&] {
    std::ifstream in(settings_file);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    return text.find("\"takeover_prompted\": true") != std::string::npos &&
           text.find("\"hotkey_takeover\": true") != std::string::npos;
  }, 30s)) << app.output();

  // 2. A drag over the two colours, then Return: the file (how soon is
  // measured in bench/screenshot_bench).
  ASSERT_EQ(std::system(fmt::format("xdotool mousemove {} {} mousedown 1 sleep 0.1 mousemove {} {} sleep 0.1 mousemove {} {} "
                                    "sleep 0.1 mouseup 1 sleep 0.2",
                                    kLeft, kTop, (kLeft + kRight) / 2, (kTop + kBottom) / 2, kRight, kBottom)
                            .c_str()),
            0);
  ASSERT_EQ(std::system("xdotool key Return"), 0);
  ASSERT_TRUE(eventually([&] { return !files_in(shots, ".png").empty(); }, 30s)) << app.output();
  const fs::path png = files_in(shots, ".png").front();
  const auto probed = output_of("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + png.string() + "'");
  ASSERT_TRUE(probed);
  EXPECT_EQ(*probed, fmt::format("{},{}\n", kRight - kLeft, kBottom - kTop));
  // The history names the shot once the file is in place, a moment after.
  EXPECT_TRUE(eventually([&] {
    std::ifstream history(shots / ".pivra-shots.json");
    const std::string entries((std::istreambuf_iterator<char>(history)), {});
    return entries.find(png.filename().string()) != std::string::npos;
  }, 30s)) << app.output();
  // Only the two colours: the picker's dimming, frame and label are not in it.
  const auto pixels = rgb_of_png(png);
  ASSERT_TRUE(pixels);
  ASSERT_EQ(pixels->size(), std::size_t(kRight - kLeft) * (kBottom - kTop) * 3);
  std::size_t green = 0, magenta = 0;
  for (std::size_t i = 0; i + 2 < pixels->size(); i += 3) {
    const Rgb c{std::uint8_t((*pixels)[i]), std::uint8_t((*pixels)[i + 1]), std::uint8_t((*pixels)[i + 2])};
    green += near_green(c);
    magenta += near_magenta(c);
  }
  EXPECT_EQ(green, std::size_t(kSplit - kLeft) * (kBottom - kTop));
  EXPECT_EQ(magenta, std::size_t(kRight - kSplit) * (kBottom - kTop));
  // The clipboard holds the same pixels as PNG.
  const fs::path clip = root_ / "clip.png";
  ASSERT_TRUE(eventually([&] {
    return std::system(("xclip -selection clipboard -t image/png -o > '" + clip.string() + "' 2>/dev/null").c_str()) == 0 &&
           rgb_of_png(clip) == pixels;
  }, 30s));
  // The overlay in its corner, its thumbnail green in the middle.
  const auto card = wait_for_window(app.pid(), [](const Frame& f) { return f.name == "Vantrel Shot Overlay"; });
  ASSERT_TRUE(card) << described_windows(app.pid()) << app.output();
  const QPoint margin = device_pixels(QPoint(16, 16));  // points in from the corner
  EXPECT_EQ(card->x + card->width, x.width() - margin.x());
  EXPECT_EQ(card->y + card->height, x.height() - margin.y());
  EXPECT_TRUE(eventually([&] {
    return near_green(x.grab(card->x + card->width / 2, card->y + card->height / 2, 1, 1).at(card->x + card->width / 2,
                                                                                             card->y + card->height / 2));
  }, 30s));

  // 3. Hovered, its annotate button opens the annotate window with the capture.
  ASSERT_EQ(std::system(fmt::format("xdotool mousemove {} {} sleep 0.2 mousemove {} {}", card->x + 20, card->y + 20,
                                    card->x + 24, card->y + 24)
                            .c_str()),
            0);
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(click(on_server(*card, layout.annotate.center())), 0);
  const auto annotate = wait_for_window(app.pid(), [](const Frame& f) { return f.name == "Annotate"; });
  ASSERT_TRUE(annotate) << described_windows(app.pid()) << app.output();
  std::size_t green_shown = 0, magenta_shown = 0;
  EXPECT_TRUE(eventually([&] {
    const auto at = x.origin_of(annotate->id);
    if (!at) return false;
    const Shot shot = x.grab(at->first, at->second, annotate->width, annotate->height);
    // At its own size: each colour's area, less what the canvas's rounded
    // corners take from it (a few pixels a corner).
    const auto at_own_size = [](std::size_t count, std::size_t area) { return count <= area && count + 64 >= area; };
    green_shown = shot.count(near_green);
    magenta_shown = shot.count(near_magenta);
    return at_own_size(green_shown, std::size_t(kSplit - kLeft) * (kBottom - kTop)) &&
           at_own_size(magenta_shown, std::size_t(kRight - kSplit) * (kBottom - kTop));
  }, 30s)) << "the capture at its own size in the annotate window: " << green_shown << " green and " << magenta_shown
           << " magenta pixels shown";
  save_screen("annotate-window.png");
  // Ctrl+C: the clipboard, the window stays; Ctrl+S: the save panel, then a
  // package where it was typed; Ctrl+W: the window closes.
  ASSERT_EQ(std::system(("xclip -selection clipboard -i /dev/null 2>/dev/null; true")), 0);
  ASSERT_EQ(std::system("xdotool key ctrl+c"), 0);
  EXPECT_TRUE(eventually([&] {
    return std::system(("xclip -selection clipboard -t image/png -o > '" + clip.string() + "' 2>/dev/null").c_str()) == 0 &&
           rgb_of_png(clip) == pixels;
  }, 30s));
  ASSERT_TRUE(wait_for_window(app.pid(), [](const Frame& f) { return f.name == "Annotate"; }));
  const fs::path package = shots / "e2e.qorm";
  ASSERT_EQ(std::system("xdotool key ctrl+s"), 0);
  ASSERT_TRUE(wait_for_window(app.pid(), [](const Frame& f) { return f.name == "Save"; })) << described_windows(app.pid());
  ASSERT_EQ(std::system(("xdotool key ctrl+a type --delay 5 '" + package.string() + "'").c_str()), 0);
  ASSERT_EQ(std::system("xdotool key Return"), 0);
  ASSERT_TRUE(eventually([&] { return fs::exists(package) && fs::file_size(package) > 0; }, 30s)) << app.output();
  {
    std::ifstream in(package, std::ios::binary);
    char magic[2] = {};
    in.read(magic, 2);
    EXPECT_EQ(std::string(magic, 2), "PK");  // a zip
  }
  ASSERT_TRUE(wait_for_window(app.pid(), [](const Frame& f) { return f.name == "Annotate"; }));
  ASSERT_EQ(std::system("xdotool key ctrl+w"), 0);
  EXPECT_TRUE(eventually([&] {
    for (const Frame& f : windows_of(app.pid()))
      if (f.name == "Annotate") return false;
    return true;
  }, 30s)) << described_windows(app.pid());
  // Idle again, with the capture control bar back: opened a second time.
  const std::string bar_opened = "spawn_capture_control_bar: window open";
  const std::size_t first_bar = app.output().find(bar_opened);
  ASSERT_NE(first_bar, std::string::npos);
  EXPECT_TRUE(app.wait_for_line(bar_opened, 10s, first_bar + 1)) << app.output();

  // 4. Escape in the picker: every picker closes, and no file is written.
  std::this_thread::sleep_for(200ms);
  const std::size_t before = files_in(shots, ".png").size();
  ASSERT_TRUE(eventually([&] { return x.key_grabbed(0x34, ctrl_shift); }, 30s)) << app.output();
  ASSERT_EQ(std::system("xdotool key ctrl+shift+4"), 0);
  ASSERT_TRUE(wait_for_window(app.pid(), [&](const Frame& f) { return f.name == "Vantrel Overlay 0"; }))
      << described_windows(app.pid()) << app.output();
  ASSERT_EQ(std::system("xdotool sleep 0.2 key Escape"), 0);
  EXPECT_TRUE(eventually([&] {
    for (const Frame& f : windows_of(app.pid()))
      if (f.name.starts_with("Vantrel Overlay")) return false;
    return true;
  }, 30s)) << described_windows(app.pid());
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(files_in(shots, ".png").size(), before);
  x.hide_pattern();

  app.signal(SIGTERM);
  EXPECT_TRUE(pivra::testing::exited_with(app.wait(30s), 0)) << app.output();
}

}  // namespace
