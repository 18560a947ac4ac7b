// The recording windows of the built cobrune on the test display, driven as
// a user drives them: an area dragged on the area picker and started with a
// click on its Start button is the area the take records, what is typed into
// the speaker notes during a display recording never reaches the movie, the
// camera bubble shows the camera at its corner while a take with the camera
// runs, and the saved take's card opens it in the editor and never outlives it.
//
// Where the test clicks comes from the views laid out offscreen with the same
// locale (the bars, the saved take's card) and from the picker's own geometry
// (its Start button); the windows' places come from the X server.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "capture/x11/tests/root_wallpaper.h"
#include "cobrune_child.h"
#include "desktop/cobrune_desktop.h"
#include "capture/camera/fake_source.h"
#include "model/project/session_manifest.h"
#include "ui/capture_bar/capture_control_bar.h"
#include "ui/pickers/area_picker_view.h"
#include "ui/pickers/display_picker_view.h"
#include "ui/companion/camera_pip_view.h"
#include "ui/quick_export/quick_export_view.h"
#include "ui/record_bar/record_bar.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace pivra::testing::desktop;
using pivra::testing::Cobrune;

class RecordingWindows : public CobruneOnTheDesktop {
 protected:
  // The capture control bar once it is up (opened at `from` or later in the
  // log), has synced its guides and keeps its place (it narrows once the
  // devices it offers are known).
  static Frame capture_bar_of(Cobrune& app, const BarLayouts& layout, std::size_t from = 0) {
    auto bar_now = [&] {
      return wait_for_window(app.pid(), [&](const Frame& f) {
        return f.name != "Speaker Notes" && std::abs(in_points(f.height) - layout.capture_bar.height) <= 1;
      });
    };
    EXPECT_TRUE(app.wait_for_line("spawn_capture_control_bar: guides synced", 30s, from)) << app.output();
    std::optional<Frame> bar = bar_now();
    for (const auto deadline = Clock::now() + 30s; bar && Clock::now() < deadline;) {
      std::this_thread::sleep_for(700ms);
      const std::optional<Frame> again = bar_now();
      if (again && again->x == bar->x && again->width == bar->width) break;
      bar = again;
    }
    EXPECT_TRUE(bar) << described_windows(app.pid()) << app.output();
    return bar.value_or(Frame{});
  }
  // Stops the take with the record bar's stop button and waits until it is saved.
  static void stop_take(Cobrune& app, const BarLayouts& layout, std::size_t from = 0) {
    const auto bar = wait_for_window(
        app.pid(), [](const Frame& f) { return f.role == pivra::record_bar::kRecordBarRole; });
    ASSERT_TRUE(bar) << described_windows(app.pid()) << app.output();
    click_part(*bar, part(layout.record_parts, "bar-stop"));
    ASSERT_TRUE(app.wait_for_line("begin_save: live.stop returned ok=true", 30s, from)) << app.output();
  }
  // Closes the editor at `editor` from the keyboard once it shows the take
  // (its preview started at `from` or later) and holds the focus.
  static void close_editor(Cobrune& app, const Frame& editor, std::size_t from) {
    ASSERT_TRUE(app.wait_for_line("start_preview:", 30s, from)) << app.output();
    EXPECT_TRUE(eventually([&] {
      return std::system(fmt::format("xdotool windowactivate --sync {}", editor.id).c_str()) == 0 &&
             comes_to_focus(editor.id, 2s);
    }, 30s)) << described_windows(app.pid());
    const std::size_t closing = app.output_so_far().size();
    ASSERT_EQ(std::system("xdotool key ctrl+w"), 0);
    ASSERT_TRUE(app.wait_for_line("EditorView::on_release", 30s, closing)) << app.output();
  }
  // A take with the test build's fake camera, no countdown, the bubble at the top left.
  void camera_take_at_top_left() {
    write_settings([](pivra::settings::Settings& s) {
      s.general.permissions_prompted = true;
      s.recording.countdown_secs = 0;
      s.recording.camera = true;
      s.recording.camera_device = "0";
      s.recording.pip_corner = pivra::settings::PipCorner::top_left;
    });
    env_.push_back(std::string(pivra::capture::camera::kFakeCameraVariable) + "=1");
  }
  fs::path the_take(Cobrune& app) {
    const std::vector<fs::path> takes = bundles();
    EXPECT_EQ(takes.size(), 1u) << app.output();
    return takes.empty() ? fs::path() : takes.front();
  }
};

TEST_F(RecordingWindows, TheAreaDraggedAndStartedIsTheAreaTheTakeRecords) {
  write_settings();
  const BarLayouts layout = lay_out_bars();
  XServer x;
  ASSERT_TRUE(x.ok());
  Cobrune app(env_, {});
  ASSERT_TRUE(app.wait_for_line("---- app launched ----", 30s)) << app.output();
  const Frame bar = capture_bar_of(app, layout);
  click_part(bar, part(layout.capture_parts, pivra::capture_bar::ids::kSrcArea));
  ASSERT_TRUE(picker_up(app, x)) << described_windows(app.pid()) << app.output();

  // A 350 × 250-point drag from (200, 150); then a click on Start, under the rectangle.
  const pivra::gui::Point anchor{200, 150}, corner{550, 400};
  const QStringList drag = drag_words(whole_points(anchor), whole_points(corner), 2);
  ASSERT_EQ(std::system(("xdotool " + drag.join(' ').toStdString()).c_str()), 0);
  const auto selection = pivra::pickers::area_selection(anchor, corner, {0, 0});
  const pivra::gui::Bounds screen{{0, 0}, {float(in_points(x.width())), float(in_points(x.height()))}};
  const float start_y = pivra::pickers::action_row_top(selection, screen) + 20;
  ASSERT_EQ(click(device_pixels(whole_points({float(selection.left + selection.width / 2), start_y}))), 0);
  ASSERT_TRUE(app.wait_for_line("begin_recording: live ready", 30s)) << app.output();
  std::this_thread::sleep_for(2s);
  stop_take(app, layout);

  const fs::path take = the_take(app);
  std::ifstream in(take / "session.json");
  std::stringstream text;
  text << in.rdbuf();
  const auto manifest = pivra::project::SessionManifest::deserialize_from_str(text.str());
  ASSERT_TRUE(manifest) << text.str();
  // The take's rectangle, its canvas and its movie are the area's device
  // pixels (as its input events are), two a point on a 200 % screen.
  const QRect area = device_pixels(QRect(200, 150, 350, 250));
  EXPECT_EQ(manifest->capture_rect, (pivra::project::CaptureRect{double(area.x()), double(area.y()), double(area.width()),
                                                                 double(area.height())}));
  EXPECT_EQ(manifest->canvas, (pivra::project::CanvasSize{std::uint32_t(area.width()), std::uint32_t(area.height())}));
  const QSize pixels = area.size();
  EXPECT_EQ(
      output_of(
          "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" +
          (take / "screen.mov").string() + "'"),
      std::optional<std::string>(fmt::format("{},{}\n", pixels.width(), pixels.height())));

  // Quitting while the editor presents the take ends the process cleanly.
  ASSERT_TRUE(app.wait_for_line("present_editor: loaded", 30s)) << app.output();
  app.signal(SIGTERM);
  const std::optional<int> status = app.wait(20s);
  ASSERT_TRUE(status) << app.output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status << "\n" << app.output();
}

// The pixels of the movie's `area` (row by row), four frames a second, but
// for its last half second (where the editor that the stop brings up may
// already show).
std::vector<std::vector<Rgb>> frames_in_movie(const fs::path& movie, const Frame& area) {
  std::vector<std::vector<Rgb>> frames;
  const auto seconds = output_of("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                 movie.string() + "'");
  if (!seconds) return frames;
  const auto raw = output_of(fmt::format(
      "ffmpeg -v error -t {:.3f} -i '{}' -vf crop={}:{}:{}:{},fps=4 -f rawvideo -pix_fmt rgb24 -",
      std::stod(*seconds) - 0.5, movie.string(), area.width, area.height, area.x, area.y));
  if (!raw) return frames;
  const std::size_t frame_bytes = std::size_t(area.width) * std::size_t(area.height) * 3;
  for (std::size_t at = 0; frame_bytes && at + frame_bytes <= raw->size(); at += frame_bytes) {
    std::vector<Rgb>& f = frames.emplace_back();
    f.reserve(frame_bytes / 3);
    for (std::size_t i = at; i < at + frame_bytes; i += 3)
      f.push_back({std::uint8_t((*raw)[i]), std::uint8_t((*raw)[i + 1]), std::uint8_t((*raw)[i + 2])});
  }
  return frames;
}

// The share of the pixels `match` accepts in each of those frames.
std::vector<double> shares_in_movie(const fs::path& movie, const Frame& area, bool (*match)(Rgb)) {
  std::vector<double> shares;
  for (const std::vector<Rgb>& f : frames_in_movie(movie, area))
    shares.push_back(double(std::count_if(f.begin(), f.end(), match)) / double(std::max<std::size_t>(f.size(), 1)));
  return shares;
}

TEST_F(RecordingWindows, WhatIsTypedIntoTheSpeakerNotesNeverReachesTheMovie) {
  write_settings([](pivra::settings::Settings& s) {
    s.recording.show_speaker_notes = true;
    s.recording.speaker_notes = "PIN 0000";
  });
  const BarLayouts layout = lay_out_bars();
  XServer x;
  ASSERT_TRUE(x.ok());
  // The desktop: green on the left half, magenta on the right, under every window.
  x.show_pattern(x.height(), true);
  Cobrune app(env_, {});
  ASSERT_TRUE(app.wait_for_line("---- app launched ----", 30s)) << app.output();
  const Frame bar = capture_bar_of(app, layout);
  const auto notes =
      wait_for_window(app.pid(), [](const Frame& f) { return f.name == "Speaker Notes"; });
  ASSERT_TRUE(notes) << described_windows(app.pid()) << app.output();
  ASSERT_GT(notes->x, x.width() / 2) << "the notes stand over the magenta half";

  const pivra::gui::Point start =
      pivra::testing::desktop::display_start_at({float(in_points(x.width())), float(in_points(x.height()))});
  click_part(bar, part(layout.capture_parts, pivra::capture_bar::ids::kSrcDisplay));
  ASSERT_TRUE(picker_up(app, x)) << described_windows(app.pid()) << app.output();
  ASSERT_EQ(click(device_pixels(whole_points(start))), 0);
  ASSERT_TRUE(app.wait_for_line("begin_recording: live ready", 30s)) << app.output();

  // Typed while the take runs; on the screen the notes show it.
  const int notes_x = notes->x + notes->width / 2, notes_y = notes->y + notes->height / 2;
  ASSERT_EQ(
      std::system(
          fmt::format("xdotool mousemove {} {} click 1 sleep 0.2 type --delay 30 ' TOPSECRET-42'",
                      notes_x, notes_y)
              .c_str()),
      0);
  std::this_thread::sleep_for(2s);
  const Shot on_screen = x.grab(notes->x, notes->y, notes->width, notes->height);
  EXPECT_LT(on_screen.count(near_magenta), on_screen.pixels.size() / 10)
      << "the notes are on the screen";
  stop_take(app, layout);

  // In the movie the notes' place shows the desktop under them, in every frame.
  const Frame inside{notes->x + 2, notes->y + 2, notes->width - 4, notes->height - 4, {}};
  const std::vector<double> shares =
      shares_in_movie(the_take(app) / "screen.mov", inside, near_magenta);
  ASSERT_GE(shares.size(), 4u);
  for (std::size_t i = 0; i < shares.size(); ++i)
    EXPECT_GT(shares[i], 0.97) << "frame " << i << " at 4 fps";
  x.hide_pattern();
}

// What the process holds while idle: its resident and anonymous memory and
// its threads by name. Qt's own pool ("Thread (pooled)") is left out: its
// threads end by themselves after half a minute idle.
struct Held {
  std::uint64_t rss_kib = 0, anon_kib = 0;
  std::map<std::string, int> threads;
  int thread_count() const {
    int n = 0;
    for (const auto& [name, count] : threads) n += count;
    return n;
  }
};

Held held_by(pid_t pid) {
  Held h;
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  for (std::string key; status >> key;) {
    if (key == "VmRSS:") status >> h.rss_kib;
    if (key == "RssAnon:") status >> h.anon_kib;
    status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(fmt::format("/proc/{}/task", pid), ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name != "Thread (pooled)") ++h.threads[name];
  }
  return h;
}

// The names of which `now` has more threads than `then`.
std::string more_threads(const Held& now, const Held& then) {
  std::string out;
  for (const auto& [name, count] : now.threads) {
    const auto was = then.threads.find(name);
    const int before = was == then.threads.end() ? 0 : was->second;
    // oneTBB's workers carry the pool's name. It starts them as the editor's
    // loops ask (fewer at a time on a loaded machine) and keeps them, one a
    // core but one; with the pool's own thread or two that is the most the
    // name holds at rest, however many takes there were.
    const int allowed =
        name == "pivra-bg" ? std::max(before, static_cast<int>(std::thread::hardware_concurrency()) + 1) : before;
    if (count > allowed) out += fmt::format(" {} {} (was {})", name, count, before);
  }
  return out;
}

// Five takes of the display with both sound tracks in one process, each
// opened in the editor, played a moment and closed before the next, as
// someone who records often works: once the first take has started what
// every take shares (the media module, the background pool), the process
// between takes holds no more threads of any name and no more memory (within
// 20 MiB) than it did before the second. Every take left its decoders'
// threads and their frames behind, and the allocator kept each take's
// frames in the arenas of its threads.
TEST_F(RecordingWindows, TakeAfterTakeInOneProcessLeavesNoThreadsOrMemoryBehind) {
  write_settings([](pivra::settings::Settings& s) {
    s.general.permissions_prompted = true;
    s.recording.countdown_secs = 0;
    s.recording.mic = true;
    s.recording.sys_audio_mode = pivra::settings::SysAudioMode::all_apps;
  });
  constexpr int kTakes = 5;
  constexpr std::uint64_t kSlackKib = 20 * 1024;
  const BarLayouts layout = lay_out_bars();
  XServer x;
  ASSERT_TRUE(x.ok());
  Cobrune app(env_, {});
  ASSERT_TRUE(app.wait_for_line("---- app launched ----", 30s)) << app.output();
  std::vector<Held> before;
  std::size_t from = 0;
  for (int take = 1; take <= kTakes; ++take) {
    SCOPED_TRACE(fmt::format("take {}", take));
    const Frame bar = capture_bar_of(app, layout, from);
    if (take <= 2) {
      before.push_back(held_by(app.pid()));
    } else {
      // What the editor and the take let go is gone soon after the editor closed.
      const Held second = before[1];
      Held now;
      const bool settled = eventually(
          [&] {
            now = held_by(app.pid());
            return more_threads(now, second).empty() && now.rss_kib <= second.rss_kib + kSlackKib;
          },
          // The pool's threads end 10 s after their last task, and a loaded
          // machine finishes the take's analyses late.
          60s);
      before.push_back(now);
      EXPECT_TRUE(settled) << "before take " << take << ": RSS " << now.rss_kib / 1024 << " MiB against "
                           << second.rss_kib / 1024
                           << " before the second; threads more than then:" << more_threads(now, second);
    }
    const Held& h = before.back();
    std::printf("before take %d: RSS %llu MiB, anonymous %llu MiB, %d threads\n", take,
                static_cast<unsigned long long>(h.rss_kib / 1024), static_cast<unsigned long long>(h.anon_kib / 1024),
                h.thread_count());

    from = app.output_so_far().size();
    ASSERT_NO_FATAL_FAILURE(start_display_take(x, app, layout, bar, from));
    std::this_thread::sleep_for(8s);  // the length of the take
    stop_take(app, layout, from);
    ASSERT_TRUE(app.wait_for_line("present_editor: loaded ", 30s, from)) << app.output();
    const auto editor = wait_for_window(app.pid(), [](const Frame& f) { return f.name == "Edit Recording"; });
    ASSERT_TRUE(editor) << described_windows(app.pid()) << app.output();
    // Played for a moment (its streams decode the take), then closed.
    ASSERT_EQ(
        std::system(
            fmt::format("xdotool windowactivate --sync {} sleep 0.5 key space sleep 2 key space", editor->id).c_str()),
        0);
    ASSERT_NO_FATAL_FAILURE(close_editor(app, *editor, from));
  }
  EXPECT_EQ(bundles().size(), std::size_t(kTakes));
  app.signal(SIGTERM);
  EXPECT_TRUE(pivra::testing::exited_with(app.wait(30s), 0)) << app.output();
}

// Where the saved take's card has its Edit, as the card lays out offscreen
// in English.
pivra::gui::Point card_edit_at() {
  using pivra::quick_export::QuickExportView;
  pivra::record_bar::testing::BarHarness h;
  h.desktop->stored.general.locale = "en-US";
  h.build();
  auto opened = pivra::gui::open_window<QuickExportView>(
      h.app, QuickExportView::window_options({}), [&](pivra::gui::Window&, pivra::gui::App& a) {
        return a.new_entity<QuickExportView>([&](pivra::gui::Context<QuickExportView>& cx) {
          return QuickExportView(h.state, "/nowhere/Take.cobrune", cx);
        });
      });
  EXPECT_TRUE(opened);
  if (!opened) return {};
  pivra::gui::Window* w = opened->window(h.app);
  w->refresh();
  (void)w->draw();
  const pivra::gui::Node* edit = w->tree().find("qe-edit");
  EXPECT_NE(edit, nullptr);
  return edit ? edit->bounds.center() : pivra::gui::Point{};
}

// Take after take with "Show Quick Export" on, as someone who records often
// works: a click on the saved take's card's Edit opens that take in the
// editor and takes the card away every time, clicked the moment the card is
// on the screen or clicked at over and over from the stop on (while the take
// is being finished and the card comes up). A card left up goes as the next
// take starts and is not in its movie; no two cards are ever up.
TEST_F(RecordingWindows, EditOnEverySavedTakesCardOpensThatTakeAndNoCardLivesOnIntoTheNextTake) {
  write_settings([](pivra::settings::Settings& s) {
    s.general.permissions_prompted = true;
    s.recording.countdown_secs = 0;
    s.quick_export.show_widget_after_record = true;
  });
  constexpr int kRounds = 12;
  const BarLayouts layout = lay_out_bars();
  const pivra::gui::Point edit = card_edit_at();
  ASSERT_GT(edit.x, 0);
  XServer x;
  ASSERT_TRUE(x.ok());
  // Magenta under every window: where a card stood, the movie shows it or the card.
  x.show_pattern(x.height(), true);
  const auto is_card = [](const Frame& f) { return f.role == "Pivra Quick Export"; };
  const auto cards_up = [&](pid_t pid) {
    std::size_t n = 0;
    for (const Frame& f : windows_of(pid)) n += is_card(f);
    return n;
  };
  Cobrune app(env_, {});
  ASSERT_TRUE(app.wait_for_line("---- app launched ----", 30s)) << app.output();
  std::size_t from = 0;
  std::optional<Frame> left_up;  // the card the round before left on the screen
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    const Frame bar = capture_bar_of(app, layout, from);
    const std::vector<fs::path> before = bundles();
    from = app.output_so_far().size();
    ASSERT_NO_FATAL_FAILURE(start_display_take(x, app, layout, bar, from));
    if (left_up) {
      EXPECT_EQ(cards_up(app.pid()), 0u) << "the card left up went as the take started";
    }
    std::this_thread::sleep_for(1500ms);  // the length of the take
    const auto record_bar =
        wait_for_window(app.pid(), [](const Frame& f) { return f.role == pivra::record_bar::kRecordBarRole; });
    ASSERT_TRUE(record_bar) << described_windows(app.pid()) << app.output();
    click_part(*record_bar, part(layout.record_parts, "bar-stop"));
    ASSERT_TRUE(app.wait_for_line("begin_save: live.stop returned ok=true", 30s, from)) << app.output();
    fs::path take;
    for (const fs::path& b : bundles())
      if (std::find(before.begin(), before.end(), b) == before.end()) take = b;
    ASSERT_FALSE(take.empty()) << app.output();
    if (left_up) {
      // Nothing of the card in the take: the desktop under it in every frame.
      const Frame inside{left_up->x + 4, left_up->y + 4, left_up->width - 8, left_up->height - 8, {}};
      const std::vector<double> shares = shares_in_movie(take / "screen.mov", inside, near_magenta);
      ASSERT_GE(shares.size(), 2u);
      for (std::size_t i = 0; i < shares.size(); ++i) EXPECT_GT(shares[i], 0.97) << "frame " << i << " at 4 fps";
      left_up.reset();
    }

    // Every fourth card is left up into the next take; the others are
    // clicked once they show, or at from the stop on.
    const bool hammered = round % 4 == 1;
    std::optional<Frame> card;
    if (hammered) {
      // Where the card comes up: the display's bottom right corner, clear
      // of the capture bar.
      namespace qe = pivra::quick_export;
      const pivra::gui::Point corner = card_corner(x, bar, qe::kCardSize, qe::kCardMargin);
      const QPoint pixel = device_pixels(whole_points({corner.x + edit.x, corner.y + edit.y}));
      for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline;) {
        ASSERT_EQ(std::system(fmt::format("xdotool mousemove {} {} click 1", pixel.x(), pixel.y()).c_str()), 0);
        if (app.output_so_far().find("open_editor: queue", from) != std::string::npos) break;
      }
    } else {
      card = wait_for_window(app.pid(), is_card, 30s);
      ASSERT_TRUE(card) << described_windows(app.pid()) << app.output();
      EXPECT_EQ(cards_up(app.pid()), 1u) << described_windows(app.pid());
      if (round % 4 == 3) {
        left_up = card;
        continue;
      }
      const QPoint pixel = on_server(*card, edit);
      ASSERT_EQ(std::system(fmt::format("xdotool mousemove {} {} click 1", pixel.x(), pixel.y()).c_str()), 0);
    }
    EXPECT_TRUE(app.wait_for_line("present_editor: loaded " + take.string(), 30s, from))
        << "the editor opened the take\n" << described_windows(app.pid()) << app.output();
    const auto editor = wait_for_window(app.pid(), [](const Frame& f) { return f.name == "Edit Recording"; }, 30s);
    ASSERT_TRUE(editor) << described_windows(app.pid()) << app.output();
    EXPECT_TRUE(eventually([&] { return cards_up(app.pid()) == 0; }, 30s)) << "the card went\n" << described_windows(app.pid());
    if (round == 0) save_screen("card-edit-opened.png");
    ASSERT_NO_FATAL_FAILURE(close_editor(app, *editor, from));
  }
  x.hide_pattern();
  app.signal(SIGTERM);
  EXPECT_TRUE(pivra::testing::exited_with(app.wait(30s), 0)) << app.output();
}

// With a take open in the editor, a new one starts from there: the
// new-recording chord (Ctrl+N) brings the capture control bar up over the
// editor, which stays open, and the take started from it opens in the same
// editor once stopped; the record-screen link brings the bar up too.
TEST_F(RecordingWindows, ANewTakeStartsWhileTheEditorIsOpen) {
  write_settings([](pivra::settings::Settings& s) {
    s.general.permissions_prompted = true;
    s.recording.countdown_secs = 0;
  });
  const BarLayouts layout = lay_out_bars();
  XServer x;
  ASSERT_TRUE(x.ok());
  Cobrune app(env_, {});
  ASSERT_TRUE(app.wait_for_line("---- app launched ----", 30s)) << app.output();
  const auto editor_shown = [&] {
    return wait_for_window(app.pid(), [](const Frame& f) { return f.name == "Edit Recording"; });
  };
  const auto record = [&](const Frame& bar, std::size_t from) {
    ASSERT_NO_FATAL_FAILURE(start_display_take(x, app, layout, bar, from));
    std::this_thread::sleep_for(2s);
    stop_take(app, layout, from);
    ASSERT_TRUE(app.wait_for_line("present_editor: loaded ", 30s, from)) << app.output();
  };

  record(capture_bar_of(app, layout), 0);
  const auto editor = editor_shown();
  ASSERT_TRUE(editor) << described_windows(app.pid()) << app.output();
  ASSERT_EQ(bundles().size(), 1u);
  const fs::path first = bundles().front();

  // The chord in the editor: the bar over it, the editor still shown.
  std::size_t from = app.output_so_far().size();
  ASSERT_EQ(std::system(fmt::format("xdotool windowactivate --sync {}", editor->id).c_str()), 0);
  ASSERT_TRUE(comes_to_focus(editor->id)) << described_windows(app.pid());
  ASSERT_EQ(std::system("xdotool key ctrl+n"), 0);
  const Frame bar = capture_bar_of(app, layout, from);
  EXPECT_TRUE(editor_shown()) << described_windows(app.pid());
  record(bar, from);
  std::vector<fs::path> takes = bundles();
  ASSERT_EQ(takes.size(), 2u) << app.output();
  const fs::path second = takes.front() == first ? takes.back() : takes.front();
  EXPECT_NE(app.output().find("present_editor: loaded " + second.string(), from), std::string::npos)
      << "the new take in the editor\n"
      << app.output();
  EXPECT_TRUE(editor_shown()) << described_windows(app.pid());

  // The link: the bar over the editor again.
  from = app.output_so_far().size();
  Cobrune link(env_, {"cobrune://record-screen"});
  EXPECT_TRUE(pivra::testing::exited_with(link.wait(), 0)) << link.output();
  (void)capture_bar_of(app, layout, from);
  EXPECT_TRUE(editor_shown()) << described_windows(app.pid());

  app.signal(SIGTERM);
  EXPECT_TRUE(pivra::testing::exited_with(app.wait(30s), 0)) << app.output();
}

// The grey level the bubble shows at its middle (the fake camera's frames
// are flat greys, each a step brighter than the one before), or nothing
// while it shows no camera frame.
std::optional<int> bubble_grey(XServer& x, const Frame& bubble) {
  const Shot shot = x.grab(bubble.x + bubble.width / 2 - 10, bubble.y + bubble.height / 2 - 10, 20, 20);
  if (shot.pixels.empty()) return std::nullopt;
  int sum = 0;
  for (const Rgb& c : shot.pixels) {
    if (std::abs(c.r - c.g) > 12 || std::abs(c.b - c.g) > 12) return std::nullopt;  // not a grey
    sum += c.g;
  }
  const int level = sum / int(shot.pixels.size());
  return level >= 34 ? std::optional<int>(level) : std::nullopt;  // darker: the bubble's own background
}

// The green level of every frame of a movie's middle, decoded as RGB.
std::vector<int> movie_greys(const fs::path& movie) {
  std::vector<int> levels;
  const auto raw = output_of(
      fmt::format("ffmpeg -v error -i '{}' -vf scale=8:6 -f rawvideo -pix_fmt rgb24 -", movie.string()));
  if (!raw) return levels;
  constexpr std::size_t kFrame = 8 * 6 * 3;
  for (std::size_t at = 0; at + kFrame <= raw->size(); at += kFrame) {
    int sum = 0;
    for (std::size_t i = at; i < at + kFrame; i += 3) sum += std::uint8_t((*raw)[i + 1]);
    levels.push_back(sum / int(kFrame / 3));
  }
  return levels;
}

// A take of the display with the camera on (the test build's fake camera):
// the bubble comes up at the corner the settings name, shows the camera's
// frames as they change, goes with the stop, and the take's camera track
// holds those frames.
TEST_F(RecordingWindows, TheCameraBubbleShowsTheCameraAtItsCornerDuringTheTakeAndGoesAtTheStop) {
  camera_take_at_top_left();
  const BarLayouts layout = lay_out_bars();
  XServer x;
  ASSERT_TRUE(x.ok());
  Cobrune app(env_, {});
  ASSERT_TRUE(app.wait_for_line("---- app launched ----", 30s)) << app.output();
  const auto is_bubble = [](const Frame& f) { return f.role == pivra::companion::kCameraWindowTitle; };
  ASSERT_NO_FATAL_FAILURE(start_display_take(x, app, layout, capture_bar_of(app, layout)));

  const auto bubble = wait_for_window(app.pid(), is_bubble, 20s);
  ASSERT_TRUE(bubble) << described_windows(app.pid()) << app.output();
  EXPECT_EQ(QRect(bubble->x, bubble->y, bubble->width, bubble->height), device_pixels(QRect(24, 24, 200, 150)))
      << "top left, 24 points from the display's edges";
  // The picture moves: several of the camera's greys in turn. The take runs
  // until the bubble has changed 40 times, so that its camera track has at
  // least that many frames however slowly this machine grabs the screen.
  std::set<int> seen;
  std::optional<int> last;
  int changes = 0;
  EXPECT_TRUE(eventually([&] {
    if (const auto grey = bubble_grey(x, *bubble)) {
      seen.insert(*grey / 10);
      if (last && *last / 10 != *grey / 10) ++changes;
      last = *grey;
    }
    return seen.size() >= 4 && changes >= 40;
  }, 60s)) << seen.size() << " greys seen, " << changes << " changes\n" << app.output();
  save_screen("camera-bubble.png");

  stop_take(app, layout);
  EXPECT_TRUE(eventually([&] { return !wait_for_window(app.pid(), is_bubble, 0ms); }, 20s))
      << described_windows(app.pid());

  // The camera track: a frame for most of the take's camera frames, each
  // one of the fake camera's greys, not one grey held.
  const fs::path camera = the_take(app) / "camera.mov";
  ASSERT_TRUE(fs::exists(camera)) << app.output();
  const std::vector<int> greys = movie_greys(camera);
  ASSERT_GE(greys.size(), 30u);
  std::set<int> levels;
  for (std::size_t i = 0; i < greys.size(); ++i) {
    const int step = std::clamp((greys[i] - 40 + 10) / 20, 0, 8);
    EXPECT_NEAR(greys[i], pivra::capture::camera::fake_picture_level(step), 6) << "frame " << i;
    levels.insert(step);
  }
  EXPECT_EQ(levels.size(), 9u) << "every grey of the camera's cycle";
}

// On a desktop with a wallpaper, a display take holds what the user saw
// beneath the record bar and the camera bubble, never a box of ours: both
// are left out of the screen (the camera is the editor's to lay out), each
// frame holding the wallpaper there, as it does where nothing of ours was.
TEST_F(RecordingWindows, ADisplayTakeOnAWallpaperHoldsTheWallpaperWhereTheBarAndTheBubbleSit) {
  camera_take_at_top_left();
  const BarLayouts layout = lay_out_bars();
  XServer x;
  ASSERT_TRUE(x.ok());
  using pivra::capture::testing::RootWallpaper;
  RootWallpaper wallpaper(x.connection());
  Cobrune app(env_, {});
  ASSERT_TRUE(app.wait_for_line("---- app launched ----", 30s)) << app.output();
  ASSERT_NO_FATAL_FAILURE(start_display_take(x, app, layout, capture_bar_of(app, layout)));
  const auto bubble = wait_for_window(app.pid(), [](const Frame& f) { return f.role == pivra::companion::kCameraWindowTitle; }, 20s);
  const auto bar = wait_for_window(app.pid(), [](const Frame& f) { return f.role == pivra::record_bar::kRecordBarRole; }, 20s);
  ASSERT_TRUE(bubble && bar) << described_windows(app.pid()) << app.output();
  // A second or two of the take: the bubble's camera has changed its grey often.
  std::optional<int> last;
  int changes = 0;
  EXPECT_TRUE(eventually([&] {
    if (const auto grey = bubble_grey(x, *bubble)) {
      if (last && *last / 10 != *grey / 10) ++changes;
      last = *grey;
    }
    return changes >= 12;
  }, 60s)) << changes << " changes\n" << app.output();
  save_screen("wallpaper-take.png");
  stop_take(app, layout);

  const fs::path movie = the_take(app) / "screen.mov";
  for (const Frame& ours : {*bar, *bubble}) {
    SCOPED_TRACE(ours.role);
    const std::vector<std::vector<Rgb>> frames = frames_in_movie(movie, ours);
    ASSERT_GE(frames.size(), 2u) << app.output();
    for (std::size_t i = 0; i < frames.size(); ++i) {
      // The encode blurs a little; a box of one colour is off by tens.
      double off = 0;
      for (int py = 0; py < ours.height; ++py)
        for (int px = 0; px < ours.width; ++px) {
          const Rgb got = frames[i][std::size_t(py) * std::size_t(ours.width) + std::size_t(px)];
          const std::uint32_t want = RootWallpaper::at(ours.x + px, ours.y + py);
          off += std::abs(int(got.r) - int(want >> 16 & 0xff)) + std::abs(int(got.g) - int(want >> 8 & 0xff)) +
                 std::abs(int(got.b) - int(want & 0xff));
        }
      EXPECT_LT(off / (3.0 * ours.width * ours.height), 6.0) << "frame " << i << " at " << ours.x << "," << ours.y;
    }
  }
  app.signal(SIGTERM);
  EXPECT_TRUE(pivra::testing::exited_with(app.wait(30s), 0)) << app.output();
}

}  // namespace
