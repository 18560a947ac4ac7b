// The editor on the test X server and sound server, opened as the window
// flows open it: a recorded fixture bundle (a testsrc movie with a sine
// sound track) shows ffmpeg's own frame at 0 ms on the stage; Space plays
// it (a later frame, the "Cobrune preview" stream on the sound server, the
// playhead a second further) and Space again stops both; Edit › Undo in the
// application menu reaches the editor. On the timeline, a click on the
// ruler shows ffmpeg's frame of the clicked time, a drag along it scrubs at
// most one preview start per 70 ms, the resize handle and the scrollbar
// follow the pointer. The zoom and overlay rows show their chips where the
// timeline puts them; a zoom's end handle drags its end, and an overlay
// chip's right click opens its menu. The first edits through the clip menu,
// the keys, the application menu and the file menu, saved and opened again.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <QApplication>
#include <QBuffer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QWidget>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/bundle_files.h"
#include "base/child_process.h"
#include "base/replace_file.h"
#include "store/manifest.h"
#include "ui/editor/inspector/inspector_state.h"
#include "ui/editor/inspector/transform3d_state.h"
#include "ui/editor/playback_state.h"
#include "ui/editor/pointer_state.h"
#include "ui/editor/stage/stage.h"
#include "update/testing/update_peers.h"
#include "gui/dialogs.h"
#include "ui/editor/dialogs/transition_duration.h"
#include "ui/editor/timeline/segment_chips.h"
#include "model/project/marker.h"
#include "model/project/wallpapers.h"
#include "ui/app/handlers.h"
#include "ui/app/menus.h"
#include "ui/app/shortcuts.h"
#include "ui/x11_win/native.h"
#include "export/render_export.h"
#include "media/export/compositor.h"
#include "media/export/engines.h"
#include "render/overlay_marks.h"
#include "render/background_bake.h"
#include "model/project/mesh_gradients.h"
#include "render/output_timeline.h"
#include "render/scene.h"
#include "store/events_db.h"
#include "ui/editor/stage/blend.h"
#include "ui/editor/stage/overlays.h"
#include "ui/editor/tests/fixture.h"
#include "ui/editor/overlay_layer.h"
#include "ui/editor/timeline/clip_menu.h"
#include "ui/editor/timeline/toolbar.h"
#include "ui/home/recordings.h"
#include "ui/preview/preview.h"
#include "ui/windows/tests/windows_harness.h"
#include "gui/tests/x11_input.h"

namespace pivra::windows {
namespace {

using Clock = std::chrono::steady_clock;
using F = editor::testing::FixtureFacts;

using gui::testing::click_at;
using gui::testing::double_click_at;
using gui::testing::drag_words;
using gui::testing::move_to;
using gui::testing::wheel_at;
using gui::testing::xdotool;

// What the X server shows in a rectangle of the screen, a pixel a point.
QImage on_screen(QRect r) { return gui::testing::shown_at(r); }
// A rectangle of points in the pixels of a screen of `scale` pixels a point.
QRect in_pixels(QRect r, double scale) {
  return {int(std::lround(r.x() * scale)), int(std::lround(r.y() * scale)), int(std::lround(r.width() * scale)),
          int(std::lround(r.height() * scale))};
}

// ffmpeg's own frame at `ms`, scaled to w × h.
std::optional<QImage> ffmpeg_frame(const fs::path& movie, std::uint64_t ms, int w, int h) {
  auto run = base::run_to_end({"ffmpeg", "-hide_banner", "-loglevel", "error", "-ss", preview::seconds_text(ms), "-i",
                               movie.string(), "-frames:v", "1", "-vf", fmt::format("scale={}:{}", w, h), "-f",
                               "rawvideo", "-pix_fmt", "bgra", "pipe:1"},
                              {base::Stdio::null, base::Stdio::pipe, base::Stdio::null});
  if (!run || !run->status.success() || run->out.size() < std::size_t(w) * h * 4) return std::nullopt;
  return QImage(reinterpret_cast<const uchar*>(run->out.data()), w, h, w * 4, QImage::Format_ARGB32).copy();
}

// Whether the 7 × 7 pixels around (x, y) are of one colour (within 12): a
// point there compares the pictures, not how each was scaled at an edge.
bool flat_around(const QImage& img, int x, int y) {
  const QRgb c = img.pixel(x, y);
  for (int dy = -3; dy <= 3; ++dy)
    for (int dx = -3; dx <= 3; ++dx) {
      const QRgb p = img.pixel(std::clamp(x + dx, 0, img.width() - 1), std::clamp(y + dy, 0, img.height() - 1));
      if (std::abs(qRed(p) - qRed(c)) > 12 || std::abs(qGreen(p) - qGreen(c)) > 12 || std::abs(qBlue(p) - qBlue(c)) > 12)
        return false;
    }
  return true;
}

// Compared at the flat points of a 19 × 11 grid over `reference`: how many
// differ by more than `tolerance` in a channel, and how many were compared.
std::pair<int, int> differing_points(const QImage& shown, const QImage& reference, int tolerance) {
  int off = 0, compared = 0;
  for (int gy = 1; gy <= 11; ++gy)
    for (int gx = 1; gx <= 19; ++gx) {
      const int x = reference.width() * gx / 20, y = reference.height() * gy / 12;
      if (!flat_around(reference, x, y)) continue;
      ++compared;
      const QRgb p = shown.pixel(x, y), q = reference.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
          std::abs(qBlue(p) - qBlue(q)) > tolerance)
        ++off;
    }
  return {off, compared};
}

// The peak signal-to-noise ratio of two pictures of one size over their
// red, green and blue (infinite when they are the same).
double psnr(const QImage& a, const QImage& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) sum += double(d) * d;
    }
  const double mse = sum / (3.0 * a.width() * a.height());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The share of the pixels of two pictures of one size that differ clearly:
// by more than a quarter of its range in a channel.
double clearly_changed_share(const QImage& a, const QImage& b) {
  int changed = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))}) > 64)
        ++changed;
    }
  return a.isNull() ? 0 : double(changed) / (double(a.width()) * a.height());
}

// The preview's stream on the sound server, playing: not the one a paused
// editor keeps ready for Play, listed held ("Corked: yes").
bool preview_stream_playing() {
  auto inputs = base::run_to_end({"pactl", "list", "sink-inputs"}, {base::Stdio::null, base::Stdio::pipe});
  if (!inputs) return false;
  const std::string& out = inputs->out;
  const std::string name = fmt::format("media.name = \"{}\"", preview::kAudioStreamName);
  for (auto at = out.find(name); at != std::string::npos; at = out.find(name, at + 1)) {
    const auto block = out.rfind("Sink Input #", at);
    const auto corked = out.find("Corked: ", block == std::string::npos ? 0 : block);
    if (corked == std::string::npos || corked > at || out.compare(corked, 10, "Corked: no") == 0) return true;
  }
  return false;
}

struct EditorOnScreen : ::testing::Test, WindowsHarness {
  EditorOnScreen() {
    editor::testing::isolate_config_dirs();
    lib::register_action_handlers(app);
    menu::install(app);
  }
  const EditorView& view() { return *editor_view(); }
  gui::Window* window() { return editor()->window(app); }
  template <class F>
  void change_view(F&& fn) {
    (void)editor()->root(app)->update(app, [&](EditorView& v, gui::Context<EditorView>& cx) {
      fn(v);
      cx.notify();
    });
  }
  // Opens the fixture as the window flows do and waits for its first frame on screen.
  std::optional<fs::path> open_fixture(std::optional<project::EditDecision> edit = std::nullopt) {
    if (!edit) {
      edit.emplace();
      // The card shows the whole frame and nothing over it.
      edit->auto_zoom = false;
      edit->cursor.visible = false;
      edit->bg.radius = 0;
    }
    auto bundle = editor::testing::make_bundle(dir.path(), "Take.cobrune", edit);
    if (!bundle) return std::nullopt;
    return open_bundle(*bundle);
  }
  std::optional<fs::path> open_bundle(const fs::path& bundle) {
    update([&](state::AppState& s, auto&) { s.last_project_path = bundle; });
    open_editor(state, app);
    if (!app.run_until([&] { return editor_view() && editor_view()->screen_frame() && !editor_view()->loading; }, 30s) ||
        !app.run_until([&] { return window()->exposed(); }, 5s))
      return std::nullopt;
    settle(500ms);  // placed by the window manager and painted
    // The hint of the playback keys shows over the picture the tests read:
    // stepped past as a user would.
    if (shown("editor-canvas-hint") && !step_past_stage_hint()) return std::nullopt;
    return bundle;
  }
  // An element's rectangle, and a point of it, on the screen.
  gui::Bounds bounds_of(std::string_view id) {
    window()->draw();
    const gui::Node* n = window()->tree().find(id);
    return n ? n->bounds : gui::Bounds{};
  }
  QPoint on_screen_at(gui::Point p) { return window()->qt_widget()->mapToGlobal(QPoint(int(p.x), int(p.y))); }
  // The window's device pixels a point (2 on a 200 % screen).
  double device_scale() { return window()->qt_widget()->devicePixelRatioF(); }
  // The width and height of a rectangle of points in device pixels.
  std::uint32_t pixels_w(QRect r) { return std::uint32_t(std::lround(r.width() * device_scale())); }
  std::uint32_t pixels_h(QRect r) { return std::uint32_t(std::lround(r.height() * device_scale())); }
  // What the screen shows in a rectangle of points of the window (from
  // on_screen_rect) in its device pixels, as the user sees it: on a scaled
  // screen the stage's picture is compared with the file's frame at that
  // many pixels, so that a picture shown enlarged does not pass. Counted
  // from the window's corner as the X server has it: Qt's points of that
  // corner may stand half a point from it.
  QImage on_screen_pixels(QRect points) {
    const double s = device_scale();
    const QPoint widget = window()->qt_widget()->mapToGlobal(QPoint(0, 0));
    const auto corner = x11_win::server_origin(std::uint32_t(window()->native_window_id()));
    const QPoint origin = corner ? QPoint(corner->x, corner->y) : gui::testing::device_pixels(widget);
    return gui::testing::shown_in_device_pixels(
        QRect(origin.x() + int(std::lround((points.x() - widget.x()) * s)),
              origin.y() + int(std::lround((points.y() - widget.y()) * s)), int(std::lround(points.width() * s)),
              int(std::lround(points.height() * s))));
  }
  void click(std::string_view id) { click_at(app, on_screen_at(bounds_of(id).center())); }
  bool shown(std::string_view id) { return bounds_of(id).size.width > 0; }
  QPoint ruler_at(float fraction) {
    const gui::Bounds r = bounds_of("tl-ruler");
    return on_screen_at({r.left() + fraction * r.size.width, r.center().y});
  }
  // Waits until the stage shows ffmpeg's frame at the playhead.
  bool stage_shows_playhead(const fs::path& bundle) {
    const QRect at = picture();
    if (at.width() < 100) return false;
    const auto want = ffmpeg_frame(bundle / "screen.mov", view().playhead_ms,
                                   at.width(), at.height());
    if (!want) return false;
    for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline; settle(100ms))
      if (differing_points(on_screen(at), *want, 24).first == 0) return true;
    return false;
  }
  // Clicks `item` of the application menu `menu_title`.
  void menu_bar_item(const QString& menu_title, const QString& item) {
    auto* bar = window()->qt_widget()->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    QAction* top = nullptr;
    for (QAction* a : bar->actions())
      if (a->text().remove('&') == menu_title) top = a;
    ASSERT_NE(top, nullptr);
    click_at(app, bar->mapToGlobal(bar->actionGeometry(top).center()));
    QMenu* popup = nullptr;
    app.run_until([&] { return (popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, 5s);
    ASSERT_NE(popup, nullptr);
    QAction* entry = nullptr;
    for (QAction* a : popup->actions())
      if (a->text().remove('&').startsWith(item)) entry = a;
    ASSERT_NE(entry, nullptr);
    click_at(app, popup->mapToGlobal(popup->actionGeometry(entry).center()));
  }
  // The stage's card (the recording's picture) on the screen.
  QRect picture() { return on_screen_rect("stage-card", true); }
  QRect on_screen_rect(std::string_view id, bool inner = false) {
    window()->draw();
    const gui::Node* n = window()->tree().find(id);
    if (!n) return {};
    const QPoint origin = window()->qt_widget()->mapToGlobal(QPoint(0, 0));
    const gui::Bounds b = n->bounds;
    if (inner) {
      return QRect(origin.x() + int(std::ceil(b.origin.x)), origin.y() + int(std::ceil(b.origin.y)),
                   int(b.size.width) - 1, int(b.size.height) - 1);
    }
    return QRect(origin.x() + int(std::round(b.origin.x)), origin.y() + int(std::round(b.origin.y)),
                 int(std::round(b.size.width)), int(std::round(b.size.height)));
  }
};

TEST_F(EditorOnScreen, TheStageShowsTheFirstFramePlaysWithSoundAndTheMenuReachesTheEditor) {
  // Before an editor is open the editing actions reach none.
  EXPECT_EQ(ops(app).editor(app), nullptr);
  const auto bundle = open_fixture();
  ASSERT_TRUE(bundle) << "ffmpeg makes the fixture, the editor shows it";

  const QRect at = picture();
  ASSERT_GT(at.width(), 100);
  const auto first = ffmpeg_frame(*bundle / "screen.mov", 0, at.width(), at.height());
  ASSERT_TRUE(first);
  QImage shown;
  for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline; settle(100ms)) {
    shown = on_screen(at);
    if (differing_points(shown, *first, 24).first == 0) break;
  }
  const auto [off, compared] = differing_points(shown, *first, 24);
  EXPECT_GE(compared, 60);
  EXPECT_EQ(off, 0) << "the stage shows ffmpeg's frame at 0 ms";

  // Space plays: the picture starts with the sound and keeps to its clock
  // (what the device has played, not the wall clock, which runs on while a
  // loaded machine starves the sound): the playhead moves a second on as the
  // sound plays a second, never ahead of what was heard, and the picture has
  // moved on.
  window()->activate();
  settle(200ms);
  ASSERT_EQ(xdotool(app, {"key", "space"}), 0);
  ASSERT_TRUE(app.run_until([&] { return view().playing; }, 30s));
  const auto heard = [&] { return heard_ms(view()); };
  const std::uint64_t at_start = view().playhead_ms;
  // Heard, not only reported, and read from the first tick that heard it: a
  // sound not kept ready (its mix still starting) starts after the screen's
  // first frame, and the picture runs on the clock until then.
  ASSERT_TRUE(app.run_until([&] { return heard().value_or(0) > 0 && view().playhead_ms > at_start; }, 30s))
      << "the sound plays and the playhead moves";
  const std::uint64_t unheard = view().playhead_ms;
  ASSERT_TRUE(app.run_until([&] { return view().playhead_ms != unheard; }, 30s)) << "a tick after the sound was heard";
  const std::uint64_t anchor = view().play_start_ms;
  const std::uint64_t from = view().playhead_ms;
  double ahead = -1e9;
  ASSERT_TRUE(app.run_until([&] {
    // The playhead as the last tick set it against what has been heard since (read after it).
    const auto played = heard();
    if (!played || view().play_start_ms != anchor) return true;
    ahead = std::max(ahead, double(view().playhead_ms - anchor) - *played);
    return view().playhead_ms >= from + 1000;
  }, 30s)) << "the playhead moved a second on";
  EXPECT_EQ(view().play_start_ms, anchor) << "the sound's clock was let go";
  EXPECT_GE(view().playhead_ms, from + 1000);
  EXPECT_LE(ahead, 1.0) << "ms the playhead ran ahead of the sound";
  // Told against the stage's own first frame, at every pixel: on a small
  // stage testsrc's moving parts (its counter, its scrolling strip) hold no
  // flat point to compare with ffmpeg's frame.
  const QImage later = on_screen(at);
  bool moved_on = later.size() == shown.size() && differing_points(later, *first, 24).first > 0;
  for (int y = 0; !moved_on && y < std::min(later.height(), shown.height()); ++y)
    for (int x = 0; !moved_on && x < std::min(later.width(), shown.width()); ++x) {
      const QRgb p = later.pixel(x, y), q = shown.pixel(x, y);
      moved_on = std::abs(qRed(p) - qRed(q)) > 24 || std::abs(qGreen(p) - qGreen(q)) > 24 || std::abs(qBlue(p) - qBlue(q)) > 24;
    }
  EXPECT_TRUE(moved_on) << "a later frame";
  bool sound = false;
  for (const auto deadline = Clock::now() + 30s; !sound && Clock::now() < deadline; settle(50ms)) sound = preview_stream_playing();
  EXPECT_TRUE(sound) << "the \"Cobrune preview\" stream plays on the sound server";

  ASSERT_EQ(xdotool(app, {"key", "space"}), 0);
  ASSERT_TRUE(app.run_until([&] { return !view().playing; }, 30s));
  EXPECT_FALSE(view().screen_stream_size()) << "no played stream after the stop";
  bool silent = false;
  for (const auto deadline = Clock::now() + 30s; !silent && Clock::now() < deadline; settle(50ms)) silent = !preview_stream_playing();
  EXPECT_TRUE(silent) << "the sound stopped";

  // Edit › Undo in the application menu reaches the editor.
  ASSERT_NE(ops(app).editor(app), nullptr);
  diag::log("test: undo from the menu");
  menu_bar_item("Edit", "Undo");
  EXPECT_TRUE(app.run_until([] { return !log_lines_since("test: undo from the menu", "op: undo").empty(); }, 30s));
}

// Playing repaints the stage and the playhead's strip of the timeline: every
// canvas of the window has its paint key, so no played frame repaints the
// whole window, and none reaches the inspector.
TEST_F(EditorOnScreen, PlayingRepaintsTheStageAndThePlayheadsStripNotTheInspector) {
  ASSERT_TRUE(open_fixture());
  const gui::Bounds inspector = bounds_of("editor-inspector");
  ASSERT_GT(inspector.size.width, 100);
  std::vector<std::string> unkeyed;
  for (const gui::Node* n : window()->tree().paint_order())
    if (n->kind == gui::NodeKind::Canvas && !n->canvas_paint) {
      const gui::Node* named = n;
      while (named && named->id.empty()) named = named->parent;  // the nearest element with an id
      unkeyed.push_back(named ? (named == n ? n->id : "in " + named->id) : "(no id)");
    }
  EXPECT_TRUE(unkeyed.empty()) << "canvases without a paint key: " << fmt::format("{}", fmt::join(unkeyed, ", "));

  window()->activate();
  settle(200ms);
  const gui::Window::DamageStats before = window()->damage_stats();
  const std::uint64_t shown_before = view().screen_frames_shown();
  (void)editor()->root(app)->update(app, [](EditorView& v, gui::Context<EditorView>& cx) { v.toggle_play(cx); });
  std::uint64_t seen = before.frames;
  std::vector<gui::Bounds> reaching;
  const bool played = app.run_until([&] {
    const gui::Window::DamageStats& now = window()->damage_stats();
    if (now.frames != seen) {
      seen = now.frames;
      for (const gui::Bounds& r : window()->last_damage().rects) {
        const gui::Bounds in = r.intersect(inspector);
        if (in.size.width > 0 && in.size.height > 0) reaching.push_back(r);
      }
    }
    return view().screen_frames_shown() >= shown_before + 30;
  }, 30s);
  (void)editor()->root(app)->update(app, [](EditorView& v, gui::Context<EditorView>& cx) { v.toggle_play(cx); });
  ASSERT_TRUE(played) << "30 frames played";
  const gui::Window::DamageStats after = window()->damage_stats();
  ASSERT_GT(after.frames, before.frames + 20);
  EXPECT_EQ(after.whole, before.whole) << "whole-window repaints while playing";
  EXPECT_TRUE(reaching.empty()) << reaching.size() << " repaints reached the inspector, the first at x "
                                << (reaching.empty() ? 0.0f : reaching.front().left());
  // The stage is about half the window; a played frame repaints no more than it and the playhead's strip.
  const double share = (after.window_share - before.window_share) / double(after.frames - before.frames);
  const gui::Bounds stage = bounds_of("stage-canvas");
  const gui::Size whole = window()->viewport_size();
  EXPECT_LT(share, (stage.size.width * stage.size.height) / (whole.width * whole.height) + 0.1);
}

// The played streams' decoding processes of this test's own ("pivra-play"),
// those that have ended left out.
std::vector<pid_t> live_decoders() {
  std::vector<pid_t> found;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    for (pid_t pid; children >> pid;) {
      std::ifstream stat(fmt::format("/proc/{}/stat", pid));
      const std::string line((std::istreambuf_iterator<char>(stat)), {});
      const auto named = line.find("(pivra-play)");
      if (named != std::string::npos && line.size() > named + 13 && line[named + 13] != 'Z') found.push_back(pid);
    }
  }
  return found;
}

// A decoding process killed mid-play (as the kernel's out-of-memory killer
// does): a new one takes over, the picture goes on with the sound, and the
// log says so.
TEST_F(EditorOnScreen, ADecoderKilledMidPlayIsReplacedAndThePictureGoesOn) {
  ASSERT_TRUE(open_fixture());
  (void)editor()->root(app)->update(app, [](EditorView& v, gui::Context<EditorView>& cx) { v.toggle_play(cx); });
  std::uint64_t shown = view().screen_frames_shown();
  ASSERT_TRUE(app.run_until([&] { return view().screen_frames_shown() >= shown + 20 && !live_decoders().empty(); }, 30s));
  diag::log("test: the decoder is killed");
  const std::vector<pid_t> killed = live_decoders();
  for (const pid_t pid : killed) ASSERT_EQ(::kill(pid, SIGKILL), 0);
  shown = view().screen_frames_shown();
  const bool went_on = app.run_until([&] { return view().screen_frames_shown() >= shown + 20; }, 30s);
  const bool still_playing = view().playing;
  (void)editor()->root(app)->update(app, [](EditorView& v, gui::Context<EditorView>& cx) { v.toggle_play(cx); });
  EXPECT_TRUE(still_playing);
  EXPECT_TRUE(went_on) << "20 frames shown after the kill";
  EXPECT_TRUE(app.run_until(
      [] { return !log_lines_since("test: the decoder is killed", "preview video: a new decoding process goes on").empty(); }, 30s))
      << fmt::format("{}", fmt::join(log_lines_since("test: the decoder is killed", "preview video"), "\n"));
  EXPECT_NE(view().toast_text(),
            std::optional<std::string>("The preview stopped decoding the picture. Press Play to start it again."));
}

// The sound's mix killed mid-play (as the kernel's out-of-memory killer
// does), then stopped (SIGSTOP): each time a new mix takes over from the
// playhead and is heard, and the picture goes on with it (the sound stopped
// for the rest of the play, or the stopped mix stood the picture still with
// its clock). Past the losses a play mixes again, the picture plays on
// without sound and the user is told. At half speed, so that the take
// lasts for the four losses.
TEST_F(EditorOnScreen, ASoundMixKilledOrStoppedMidPlayIsMixedAgainAndHeard) {
  ASSERT_TRUE(open_fixture());
  (void)editor()->root(app)->update(app, [](EditorView& v, gui::Context<EditorView>& cx) {
    v.playback_rate = 0.5f;
    v.toggle_play(cx);
  });
  const auto mix = [&]() -> pid_t {
    const auto& sound = view().playback_state->audio_preview;
    return sound && sound->child ? sound->child->pid() : 0;
  };
  const auto heard = [&] { return heard_ms(view()).value_or(0) > 0; };
  // Heard for `ms` of the sound playing (past the start of the stream the sink came to late).
  const auto heard_for = [&](double ms) {
    const auto& clock = view().playback_state->audio_clock;
    return heard() && clock && clock->read().played_ms.value_or(0) > ms;
  };
  const auto moves_on = [&] {
    const std::uint64_t at = view().playhead_ms;
    return app.run_until([&] { return view().playhead_ms >= at + 250; }, 30s);
  };
  // The largest step back of the playhead while `done` is awaited.
  const auto step_back_until = [&](const auto& done) {
    std::uint64_t last = view().playhead_ms, most = 0;
    (void)app.run_until([&] {
      const std::uint64_t at = view().playhead_ms;
      if (at < last) most = std::max(most, last - at);
      last = at;
      return done();
    }, 30s);
    return most;
  };
  for (const int signal : {SIGKILL, SIGSTOP}) {
    SCOPED_TRACE(::sigabbrev_np(signal));
    ASSERT_TRUE(app.run_until([&] { return mix() != 0 && heard_for(500); }, 30s)) << "the sound plays";
    const pid_t lost = mix();
    const std::string marker = fmt::format("test: the mix gets SIG{}", ::sigabbrev_np(signal));
    diag::log(marker);
    ASSERT_EQ(::kill(lost, signal), 0);
    const std::uint64_t stepped_back = step_back_until([&] {
      return mix() != 0 && mix() != lost && heard_for(500);
    });
    EXPECT_TRUE(mix() != 0 && mix() != lost && heard())
        << "a new mix is heard\n" << fmt::format("{}", fmt::join(log_lines_since("test: the mix gets", "start_preview"), "\n"));
    // The new sound joins the picture near where it is: the picture that
    // went on by the wall clock steps back to it no more than at a Play.
    EXPECT_LE(stepped_back, 150u) << fmt::format("{}", fmt::join(log_lines_since(marker, ""), "\n"));
    EXPECT_TRUE(moves_on()) << "the playhead moves on with the sound";
    EXPECT_TRUE(view().playing);
    EXPECT_TRUE(preview_stream_playing()) << "the \"Cobrune preview\" stream plays on the sound server";
  }
  // Two more: the fourth loss of the play is told, and the picture plays on.
  for (int more = 0; more < 2; ++more) {
    ASSERT_TRUE(app.run_until([&] { return mix() != 0; }, 30s)) << "mixed again";
    ASSERT_EQ(::kill(mix(), SIGKILL), 0);
    ASSERT_TRUE(app.run_until([&] { return mix() == 0; }, 30s));
  }
  EXPECT_TRUE(app.run_until([&] { return view().toast_text().has_value(); }, 30s));
  EXPECT_EQ(view().toast_text(),
            std::optional<std::string>("The preview lost its sound and plays on without it. Press Play to start it again."));
  EXPECT_TRUE(moves_on()) << "the picture plays on without sound";
  EXPECT_TRUE(view().playing);
  (void)editor()->root(app)->update(app, [](EditorView& v, gui::Context<EditorView>& cx) { v.toggle_play(cx); });
}

// The volume the sound's mix playing was started with, from its command
// line (the take's own sound, one input: "…,volume=<gain>,…"); none
// without one.
std::optional<double> mixed_volume(pid_t mix) {
  std::ifstream in(fmt::format("/proc/{}/cmdline", mix));
  const std::string args((std::istreambuf_iterator<char>(in)), {});
  const auto at = args.find(",volume=");
  if (mix == 0 || at == std::string::npos) return std::nullopt;
  return std::strtod(args.c_str() + at + 8, nullptr);
}

// While playing, Mute in the audio inspector, Ctrl+Z, then the volume set
// as a slider's step sets it: each time the sound is mixed again for the
// volume the edit has now, and heard as the picture goes on. (Undo and a
// slider left the mix playing as it was: the sound stayed muted after
// Undo, and a volume moved while playing was heard from the next Play.)
TEST_F(EditorOnScreen, WhilePlayingTheSoundFollowsAMuteItsUndoAndAVolumeMoved) {
  ASSERT_TRUE(open_fixture());
  change_view([](EditorView& v) { v.inspector_tab = editor::InspectorTab::Audio; });
  window()->activate();
  settle(200ms);
  (void)editor()->root(app)->update(app, [](EditorView& v, gui::Context<EditorView>& cx) { v.toggle_play(cx); });
  const auto mix = [&]() -> pid_t {
    const auto& sound = view().playback_state->audio_preview;
    return sound && sound->child ? sound->child->pid() : 0;
  };
  const auto heard = [&] { return heard_ms(view()).value_or(0) > 0; };
  const auto mixed_at = [&](double volume) {
    return app.run_until([&] { return mixed_volume(mix()) == volume && heard(); }, 30s);
  };
  ASSERT_TRUE(mixed_at(1.0)) << "the take's sound at its own volume";
  click("aud-mute");
  EXPECT_TRUE(mixed_at(0.0)) << "muted";
  ASSERT_EQ(xdotool(app, {"key", "ctrl+z"}), 0);
  EXPECT_TRUE(mixed_at(1.0)) << "Ctrl+Z: at its own volume again, mixed " << mixed_volume(mix()).value_or(-1);
  change_view([](EditorView& v) { v.project->edit.audio.sys_volume = 0.5f; });
  EXPECT_TRUE(mixed_at(0.5)) << "the volume moved while playing, mixed " << mixed_volume(mix()).value_or(-1);
  const std::uint64_t at = view().playhead_ms;
  EXPECT_TRUE(app.run_until([&] { return view().playhead_ms >= at + 250; }, 30s)) << "the playhead moves on";
  EXPECT_TRUE(view().playing);
  (void)editor()->root(app)->update(app, [](EditorView& v, gui::Context<EditorView>& cx) { v.toggle_play(cx); });
}

// The first edits, as a user makes them: the clip menu opened by a right
// click splits at 4 s, Ctrl+Z and Edit › Redo take the split back and
// forth, Delete on the second piece closes the timeline up, File › Save and
// File › Close end the editor once, and the home window opens the bundle
// again with the edit in it.
struct EditorEditing : EditorOnScreen {
  void right_click(QPoint p) { click_at(app, p, 3); }
  // A point on clip chip `index` at `fraction` of its width.
  QPoint on_chip(std::size_t index, float fraction) {
    const gui::Bounds chip = bounds_of(fmt::format("clip-{}", index));
    return on_screen_at({chip.left() + fraction * chip.size.width, chip.center().y});
  }
  std::size_t clip_count() { return view().project ? view().project->edit.clips.size() : 0; }
  void open_clip_menu(std::size_t index, float fraction) {
    const QPoint at = on_chip(index, fraction);
    right_click(at);
    ASSERT_TRUE(app.run_until([&] { return view().clip_menu.has_value(); }, 30s));
    // It opens at the pointer (above it when it does not fit below).
    const QPoint local = window()->qt_widget()->mapFromGlobal(at);
    const gui::Point want = editor::clip_menu_origin({float(local.x()), float(local.y())}, window()->viewport_size(), false);
    const gui::Bounds menu = bounds_of("clip-menu");
    EXPECT_NEAR(menu.left(), want.x, 2);
    EXPECT_NEAR(menu.top(), want.y, 2);
    EXPECT_TRUE(menu.left() == float(local.x()) || menu.top() == float(local.y()) - editor::kClipMenuHeight)
        << "a corner at the pointer";
  }
  // Splits the take at 4 s through the clip menu.
  void split_at_four_seconds() {
    open_clip_menu(0, 0.4f);
    EXPECT_NEAR(double(view().playhead_ms), 4000.0, 1000.0 / F::kFps) << "the right press put the playhead there";
    click("Split");
    ASSERT_TRUE(app.run_until([&] { return clip_count() == 2 && shown("clip-1"); }, 30s));
  }
};

TEST_F(EditorEditing, SplitUndoRedoDeleteSaveCloseAndReopen) {
  const auto bundle = open_fixture();
  ASSERT_TRUE(bundle);
  window()->activate();
  settle(200ms);

  split_at_four_seconds();
  EXPECT_FALSE(view().clip_menu) << "the split closed the menu";
  const gui::Bounds lane = bounds_of("tl-clips");
  EXPECT_NEAR(bounds_of("clip-0").size.width + bounds_of("clip-1").size.width, lane.size.width, 2);
  EXPECT_NEAR(bounds_of("clip-0").size.width / lane.size.width, 0.4, 0.02);

  ASSERT_EQ(xdotool(app, {"key", "ctrl+z"}), 0);
  ASSERT_TRUE(app.run_until([&] { return clip_count() == 1 && !shown("clip-1"); }, 30s)) << "Ctrl+Z: one chip again";
  menu_bar_item("Edit", "Redo");
  ASSERT_TRUE(app.run_until([&] { return clip_count() == 2 && shown("clip-1"); }, 30s)) << "Edit › Redo: two";

  // Delete on the second piece: the first fills the lane (ripple), the toast says so.
  open_clip_menu(1, 0.5f);
  click("Delete Clip");
  ASSERT_TRUE(app.run_until([&] { return clip_count() == 1 && !shown("clip-1"); }, 30s));
  EXPECT_NEAR(bounds_of("clip-0").size.width, bounds_of("tl-clips").size.width, 2) << "the timeline closed up";
  EXPECT_NEAR(double(view().project->edit.clips[0].end_ms - view().project->edit.clips[0].start_ms), 4000.0, 1000.0 / F::kFps);
  ASSERT_TRUE(shown("editor-toast") && shown("editor-toast-copy"));
  const auto toast_at = Clock::now();
  EXPECT_EQ(view().toast_text(), "Deleted. Remaining clips were joined.");
  ASSERT_TRUE(app.run_until([&] { return !shown("editor-toast"); }, 30s));
  EXPECT_GE(Clock::now() - toast_at, 2800ms) << "an info toast stays 3 s";

  // File › Save, then File › Close: the window goes, once.
  const std::string mark = "test: save and close";
  diag::log(mark);
  click("ed-file-menu");
  ASSERT_TRUE(app.run_until([&] { return shown("ed-file-save"); }, 30s));
  click("ed-file-save");
  ASSERT_TRUE(
      app.run_until([&] { return view().toast_text() == std::optional<std::string>("Saved"); }, 30s));
  auto closing = editor();
  click("ed-file-menu");
  ASSERT_TRUE(app.run_until([&] { return shown("ed-file-close"); }, 30s));
  click("ed-file-close");
  ASSERT_TRUE(app.run_until([&] { return closing->window(app) == nullptr; }, 30s)) << "the window closed";
  settle(300ms);
  EXPECT_EQ(log_lines_since(mark, "op: close editor").size(), 1u);

  // The home window opens it again: one clip of 4 s.
  open_home(state, app);
  gui::Window* home = nullptr;
  ASSERT_TRUE(app.run_until([&] { return (home = read().window_slots.home.window(app)) && home->exposed(); }, 30s));
  settle(300ms);
  home->draw();
  const gui::Node* card = home->tree().find("home-recent-" + home::folder_key(*bundle));
  ASSERT_NE(card, nullptr);
  click_at(app, home->qt_widget()->mapToGlobal(QPoint(int(card->bounds.center().x), int(card->bounds.center().y))));
  ASSERT_TRUE(app.run_until([&] { return editor_view() && editor_view()->project && !editor_view()->loading; }, 30s));
  const auto& clips = editor_view()->project->edit.clips;
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_NEAR(double(clips[0].end_ms - clips[0].start_ms), 4000.0, 1000.0 / F::kFps);
  ASSERT_TRUE(app.run_until([&] { return window()->exposed(); }, 30s));
  settle(300ms);
  EXPECT_FALSE(shown("clip-1")) << "the edited timeline: one chip";
}

// The editor comes back as it was left: maximised by the window manager,
// closed, opened again maximised; left at a size of its own, opened again at
// that size. Its menu bar starts a new recording, as the tray and Ctrl+N do.
// The camera turned off while paused, then Ctrl+Z and Edit › Redo: the
// stage shows the take's camera again at once and hides it again, as the
// edit says. (The still on the stage kept the camera of the edit before
// the step: after Undo the camera stayed away until the next seek or Play.)
TEST_F(EditorEditing, UndoAndRedoOfTheCameraWhilePausedShowAndHideItOnTheStage) {
  project::EditDecision edit;
  edit.auto_zoom = false;
  edit.cursor.visible = false;
  edit.bg.radius = 0;
  const auto bundle = editor::testing::make_bundle(dir.path(), "Take.cobrune", edit);
  ASSERT_TRUE(bundle);
  // A camera track beside the screen: the same movie.
  fs::copy_file(*bundle / "screen.mov", *bundle / "camera.mov");
  const auto text = base::read_file(*bundle / "session.json");
  ASSERT_TRUE(text);
  auto manifest = store::SessionManifest::deserialize_from_str(*text);
  ASSERT_TRUE(manifest);
  manifest->tracks.push_back({store::TrackKind::camera, "camera.mov"});
  const auto written = manifest->serialize();
  ASSERT_TRUE(written && base::replace_file(*bundle / "session.json", *written));
  ASSERT_TRUE(open_bundle(*bundle));
  const auto camera_shown = [&] { return shown("pip-canvas"); };
  ASSERT_TRUE(app.run_until(camera_shown, 30s)) << "the camera's bubble on the stage";
  window()->activate();
  settle(200ms);

  (void)editor()->root(app)->update(app, [](EditorView& v, gui::Context<EditorView>& cx) { v.toggle_camera(cx); });
  ASSERT_TRUE(app.run_until([&] { return !camera_shown(); }, 30s)) << "the camera turned off";
  ASSERT_EQ(xdotool(app, {"key", "ctrl+z"}), 0);
  EXPECT_TRUE(app.run_until([&] { return view().project->edit.camera_enabled && camera_shown(); }, 30s))
      << "Ctrl+Z: the camera on the stage again";
  menu_bar_item("Edit", "Redo");
  EXPECT_TRUE(app.run_until([&] { return !view().project->edit.camera_enabled && !camera_shown(); }, 30s))
      << "Edit › Redo: off again";
  EXPECT_FALSE(view().playing);
}

TEST_F(EditorEditing, TheEditorComesBackAsItWasLeftAndItsMenuStartsARecording) {
  const auto bundle = open_fixture();
  ASSERT_TRUE(bundle);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // Closed as the title bar's close button closes it, and opened again.
  const auto close_and_reopen = [&] {
    auto closing = editor();
    ASSERT_TRUE(window()->request_close());
    ASSERT_TRUE(app.run_until([&] { return closing->window(app) == nullptr; }, 30s));
    settle(300ms);
    ASSERT_TRUE(open_bundle(*bundle));
  };
  window()->set_maximized(true);  // as the title bar's button asks the window manager
  ASSERT_TRUE(app.run_until([&] { return window()->maximized() && window()->viewport_size().width >= screen.width() - 20; }, 30s));
  close_and_reopen();
  EXPECT_TRUE(window()->maximized());
  EXPECT_GE(window()->viewport_size().width, screen.width() - 20) << "it fills the screen again";

  window()->set_maximized(false);
  ASSERT_TRUE(app.run_until([&] { return !window()->maximized(); }, 30s));
  window()->resize({1000, 700});
  ASSERT_TRUE(app.run_until([&] { return window()->viewport_size().width == 1000; }, 30s));
  settle(300ms);
  close_and_reopen();
  EXPECT_FALSE(window()->maximized());
  EXPECT_EQ(window()->viewport_size().width, 1000);
  EXPECT_NEAR(window()->native_bounds().size.height, 700, 40);

  // File › New Recording in the editor's menu bar: the capture bar comes up.
  QAction* entry = nullptr;
  for (QAction* top : window()->qt_widget()->findChild<QMenuBar*>()->actions())
    if (top->text().remove('&') == "File" && top->menu())
      for (QAction* a : top->menu()->actions())
        if (a->text().remove('&') == "New Recording") entry = a;
  ASSERT_NE(entry, nullptr);
  entry->trigger();
  ASSERT_TRUE(app.run_until([&] { return read().window_slots.capture_bar.window(app) != nullptr; }, 30s));
}

// Ctrl+W pressed the moment the editor has mapped and has the keyboard
// closes it, round after round: a take opened whether it is still being read
// (the opening screen) or already shown, a folder that is no project once the
// editor says so, and a take whose save has just begun at a recording's end
// (the editor waits for it on its opening screen). The editor stays closed
// (the open under way, the save's end, shows no fresh one) and the capture
// bar comes back (at once, or once the take is saved).
TEST_F(EditorOnScreen, CtrlWTheMomentTheEditorMapsClosesIt) {
  const struct {
    const char* what;
    std::optional<fs::path> bundle;
    bool until_refused;  // Ctrl+W once the editor says why it cannot open it
    bool saved_take;     // shown as a recording's end shows it, presented once the take is saved
  } takes[] = {
      {"a take", editor::testing::make_bundle(dir.path(), "Take.cobrune", std::nullopt), false, false},
      {"no project", bundle("Broken.cobrune"), true, false},
      {"a take being saved", editor::testing::make_bundle(dir.path(), "Saved.cobrune", std::nullopt), false, true},
  };
  // Bound as the application binds them at its start.
  gui::keymap(app).bind(lib::key_bindings(read().settings.shortcuts));
  for (const auto& take : takes) {
    SCOPED_TRACE(take.what);
    ASSERT_TRUE(take.bundle);
    int pressed_while_opening = 0;
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(fmt::format("round {}", round));
      update([&](state::AppState& s, auto&) { s.last_project_path = *take.bundle; });
      const LogMark mark;
      if (take.saved_take) {
        ensure_editor_window(state, app);  // prewarmed, as from the application's start
        update([](state::AppState& s, auto&) { s.phase = state::RecordingPhase::Saving; });
        reveal_editor_loading(state, app);
      } else {
        open_editor(state, app);
      }
      const auto opened = editor();
      ASSERT_TRUE(opened);
      ASSERT_TRUE(app.run_until([&] {
        gui::Window* w = opened->window(app);
        const EditorView* v = editor_view();
        return w && w->exposed() && w->is_active() && (!take.until_refused || (v && v->stage_message));
      }, 30s)) << "the editor mapped with the keyboard";
      if (opening(editor_view())) ++pressed_while_opening;
      ASSERT_EQ(xdotool(app, {"key", "ctrl+w"}), 0);
      ASSERT_TRUE(app.run_until([&] { return opened->window(app) == nullptr; }, 30s)) << "Ctrl+W closed the editor";
      if (take.saved_take) {
        // The take saved: the save's end returns to idle and presents it.
        update([](state::AppState& s, auto&) { s.phase = state::RecordingPhase::Idle; });
        present_editor(state, app);
      }
      ASSERT_TRUE(app.run_until([&] { return read().window_slots.capture_bar.window(app) != nullptr; }, 30s))
          << "the capture bar came back";
      if (!take.saved_take) {
        // Until the open has taken its last step.
        ASSERT_TRUE(settle_until([&] { return !mark.lines("open_editor: present returned").empty(); }))
            << "the open ended";
      }
      if (gui::Window* fresh = read().window_slots.editor.window(app)) {
        EXPECT_FALSE(is_window_visible(*fresh)) << "an editor showed again after Ctrl+W";
      }
      EXPECT_TRUE(read().window_slots.capture_bar.window(app)) << "the capture bar stayed";
    }
    if (!take.until_refused) {
      EXPECT_GT(pressed_while_opening, 0) << "no round pressed Ctrl+W on the opening screen";
    }
  }
}

// A 2× zoom segment from `start` to `end`.
project::ZoomSegment zoom_between(std::uint64_t id, std::uint64_t start, std::uint64_t end) {
  project::ZoomSegment z;
  z.id = id;
  z.start_ms = start;
  z.end_ms = end;
  z.scale = 2;
  return z;
}

// Delete and Backspace remove what was picked last on the timeline: a
// marker, an overlay, a zoom segment (through its typed confirmation) and a
// clip. The clip under the playhead taken away, the playhead stays where the
// timeline closed up, at the next clip's start, and the stage shows that frame.
TEST_F(EditorEditing, DeleteAndBackspaceRemoveWhatIsSelectedAndTheStageFollowsTheCut) {
  project::EditDecision edit;
  edit.auto_zoom = false;
  edit.cursor.visible = false;
  edit.bg.radius = 0;
  edit.view.media_epoch_ms = F::kFirstFrameMs;
  edit.view.show_overlays = true;
  edit.clips = {project::TimelineClip{1, 0, 3000, 1, 1, {}, {}, false},
                project::TimelineClip{2, 3000, 6000, 1, 1, {}, {}, false},
                project::TimelineClip{3, 6000, 9900, 1, 1, {}, {}, false}};
  edit.zooms = {zoom_between(1, 7000, 8000)};
  edit.overlays = {overlay::OverlaySegment::new_with_mode(1, 1000, 2500, overlay::OverlayMode::box),
                   overlay::OverlaySegment::new_with_mode(2, 4000, 5000, overlay::OverlayMode::arrow)};
  edit.markers = {marker::Marker::make(1, marker::MarkerKind::note, 2000, 2200)};
  const auto bundle = open_fixture(edit);
  ASSERT_TRUE(bundle);
  window()->activate();
  settle(200ms);


  const auto& e = [&]() -> const project::EditDecision& { return view().project->edit; };
  struct Case {
    const char* what;
    std::string element;
    const char* key;
    std::function<bool()> gone;
  };
  const Case cases[] = {
      {"a marker", "mk-flag-0", "BackSpace", [&] { return e().markers.empty(); }},
      {"an overlay", "ochip-0", "Delete", [&] { return e().overlays.size() == 1; }},
      {"a zoom segment asks first", "zchip-0", "BackSpace", [&] { return view().delete_confirm.has_value(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(shown(c.element));
    click(c.element);
    settle(150ms);
    ASSERT_EQ(xdotool(app, {"key", c.key}), 0);
    EXPECT_TRUE(app.run_until(c.gone, 5s));
    EXPECT_EQ(e().clips.size(), 3u) << "no clip went with it";
  }
  // The confirmation takes the typed word, then the zoom goes.
  ASSERT_EQ(xdotool(app, {"type", "DELETE"}), 0);
  ASSERT_TRUE(app.run_until([&] { return view().delete_confirm && view().delete_confirm->typed == "DELETE"; }, 5s));
  ASSERT_EQ(xdotool(app, {"key", "Return"}), 0);
  EXPECT_TRUE(app.run_until([&] { return e().zooms.empty() && !view().delete_confirm; }, 5s));

  // A menu whose overlay goes away (as an undo elsewhere takes it) closes,
  // and leaves nothing over the window to swallow the next click.
  right_click(on_screen_at(bounds_of("ochip-0").center()));
  ASSERT_TRUE(app.run_until([&] { return view().overlay_menu && shown("overlay-menu"); }, 5s));
  change_view([](EditorView& v) { v.project->edit.overlays.pop_back(); });
  ASSERT_TRUE(app.run_until([&] { return !shown("overlay-menu"); }, 5s));
  EXPECT_FALSE(view().overlay_menu);

  // The middle clip, clicked at its middle: the playhead at 4.5 s, then Delete.
  click_at(app, on_chip(1, 0.5f));
  ASSERT_TRUE(app.run_until([&] { return view().selected_clip == 1u && !view().pointer_state->clip_drag; }, 5s));
  EXPECT_NEAR(double(view().playhead_ms), 4500.0, 1000.0 / F::kFps);
  ASSERT_TRUE(stage_shows_playhead(*bundle));
  ASSERT_EQ(xdotool(app, {"key", "Delete"}), 0);
  ASSERT_TRUE(app.run_until([&] { return clip_count() == 2 && !shown("clip-2"); }, 5s));
  EXPECT_EQ(e().clips[1].start_ms, 6000u);
  EXPECT_EQ(view().playhead_ms, 6000u) << "at the next clip's start, where the timeline closed up";
  EXPECT_TRUE(stage_shows_playhead(*bundle)) << "the stage shows the frame at " << view().playhead_ms << " ms";
  if (const char* out = std::getenv("PIVRA_STAGE_SHOTS"))
    on_screen(QRect(on_screen_at({0, 0}), window()->qt_widget()->size()))
        .save(QString::fromStdString(fmt::format("{}/deleted-clip.png", out)));

  // Ctrl+Z brings the clip back; the playhead stays on its frame.
  ASSERT_EQ(xdotool(app, {"key", "ctrl+z"}), 0);
  ASSERT_TRUE(app.run_until([&] { return clip_count() == 3; }, 5s));
  EXPECT_EQ(view().playhead_ms, 6000u);
}

// Where a sound row's waveform turns loud, as a fraction of its row: the
// first column whose bright bars reach 4 px or more below the name tag
// (the row's top 24 px); a silent stretch draws 1.5-px bars at the middle.
std::optional<double> loud_from(const QImage& row_shot) {
  for (int x = 0; x < row_shot.width(); ++x) {
    int bright = 0;
    for (int y = 25; y < row_shot.height(); ++y) {
      const QRgb c = row_shot.pixel(x, y);  // white bars, not the chip's bright teal edge
      if (std::min({qRed(c), qGreen(c), qBlue(c)}) > 150) ++bright;
    }
    if (bright >= 4) return double(x) / row_shot.width();
  }
  return std::nullopt;
}

// The sound rows draw the edited timeline, as the clip row does: a take
// whose system sound and microphone are silent up to 6 s, cut 3–6 s, shows
// both loud from 3 s of the 6.9-s timeline, not from 6 s of the source.
TEST_F(EditorEditing, TheSoundRowsFollowTheCut) {
  project::EditDecision edit;
  edit.auto_zoom = false;
  edit.cursor.visible = false;
  edit.view.media_epoch_ms = F::kFirstFrameMs;
  edit.clips = {project::TimelineClip{1, 0, 3000, 1, 1, {}, {}, false},
                project::TimelineClip{2, 3000, 6000, 1, 1, {}, {}, false},
                project::TimelineClip{3, 6000, 9900, 1, 1, {}, {}, false}};
  auto bundle = editor::testing::make_bundle(dir.path(), "Take.cobrune", edit);
  ASSERT_TRUE(bundle);
  for (const char* wav : {"audio_sys.wav", "audio_mic.wav"})
    ASSERT_TRUE(editor::testing::write_tone_wav(*bundle / wav, 9900, {{0, 6000}}));
  ASSERT_TRUE(open_bundle(*bundle));
  window()->activate();
  settle(200ms);
  change_view([](EditorView& v) { v.timeline_zoom = 0; });  // the whole timeline in view

  const auto loud_at = [&](const char* row) {
    return loud_from(on_screen(on_screen_rect(row)));
  };
  for (const char* row : {"tl-sys-audio", "tl-mic-audio"}) {
    SCOPED_TRACE(row);
    ASSERT_TRUE(shown(row));
    std::optional<double> loud;
    EXPECT_TRUE(app.run_until([&] {
      loud = loud_at(row);
      return loud && std::abs(*loud - 6000.0 / 9900) < 0.02;
    }, 5s)) << "the whole take: loud from 6 s, not from " << (loud ? *loud : -1);
  }
  open_clip_menu(1, 0.5f);
  click("Delete Clip");
  ASSERT_TRUE(app.run_until([&] { return clip_count() == 2; }, 5s));
  for (const char* row : {"tl-sys-audio", "tl-mic-audio"}) {
    SCOPED_TRACE(row);
    std::optional<double> loud;
    EXPECT_TRUE(app.run_until([&] {
      loud = loud_at(row);
      return loud && std::abs(*loud - 3000.0 / 6900) < 0.02;
    }, 5s)) << "loud from " << (loud ? *loud : -1) << " of the row, not from 3 s of the 6.9-s timeline";
  }
  if (const char* out = std::getenv("PIVRA_STAGE_SHOTS"))
    on_screen(QRect(on_screen_at({0, 0}), window()->qt_widget()->size()))
        .save(QString::fromStdString(fmt::format("{}/sound-rows-after-cut.png", out)));
}

// Every text of a time under the cut: cut 3–6 s out of the take, what the
// user reads (the stage's readout, the zoom's fields, the marker panel, the
// caption list) and types (a zoom's start, an imported SRT) is on the 6.9-s
// edited timeline, where source 7 s is 4 s.
TEST_F(EditorEditing, TimesReadAndTypedAreOnTheEditedTimeline) {
  project::EditDecision edit;
  edit.auto_zoom = false;
  edit.cursor.visible = false;
  edit.view.media_epoch_ms = F::kFirstFrameMs;
  edit.view.show_markers = true;
  edit.clips = {project::TimelineClip{1, 0, 3000, 1, 1, {}, {}, false},
                project::TimelineClip{2, 6000, 9900, 1, 1, {}, {}, false}};
  edit.zooms = {zoom_between(1, 7000, 8000)};
  edit.markers = {marker::Marker::make(1, marker::MarkerKind::note, 8000, 8200)};
  const auto bundle = open_fixture(edit);
  ASSERT_TRUE(bundle);
  window()->activate();
  settle(200ms);
  const auto text_under = [&](std::string_view id) {
    window()->draw();
    std::string out;
    std::function<void(const gui::Node*)> walk = [&](const gui::Node* n) {
      if (!n) return;
      if (n->kind == gui::NodeKind::Text) out += n->text + "|";
      for (const auto& c : n->children) walk(c.get());
    };
    walk(window()->tree().find(id));
    return out;
  };

  change_view([](EditorView& v) { v.playhead_ms = 7000; });
  EXPECT_TRUE(app.run_until([&] { return text_under("stage-timecode") == "00:04.00|"; }, 5s)) << text_under("stage-timecode");

  // The zoom's fields: shown at 4–5 s; 0:04.5 typed into its start puts it at source 7.5 s.
  click("zchip-0");
  ASSERT_TRUE(app.run_until([&] { return shown("zoom-start-in"); }, 5s));
  EXPECT_EQ(text_under("zoom-start-in-text"), "00:04.00|");
  EXPECT_EQ(text_under("zoom-end-in-text"), "00:05.00|");
  const QPoint field = on_screen_at(bounds_of("zoom-start-in").center());
  double_click_at(app, field);
  ASSERT_TRUE(app.run_until([&] { return view().inline_edit.has_value(); }, 5s));
  EXPECT_EQ(view().inline_edit->text, "00:04.00") << "the field opens on the timeline's time";
  ASSERT_EQ(xdotool(app, {"type", "--delay", "40", "0:04.5"}), 0);
  ASSERT_EQ(xdotool(app, {"key", "Return"}), 0);
  EXPECT_TRUE(app.run_until([&] { return view().project->edit.zooms[0].start_ms == 7500; }, 5s))
      << view().project->edit.zooms[0].start_ms;

  // The marker's panel: its start and end on the timeline, counted in the singular.
  click("mk-flag-0");
  ASSERT_TRUE(app.run_until([&] { return shown("marker-tab"); }, 5s));
  const std::string marker_panel = text_under("marker-tab");
  EXPECT_NE(marker_panel.find("00:05.00"), std::string::npos) << marker_panel;
  EXPECT_EQ(marker_panel.find("00:08.00"), std::string::npos) << marker_panel;
  EXPECT_EQ(text_under("mk-count"), "1 marker|");

  // An SRT written for the edited movie: its 4–5 s cue is source 7–8 s, listed at 4–5 s.
  const fs::path srt = dir.path() / "edited.srt";
  ASSERT_TRUE(base::replace_file(srt, std::string("1\n00:00:04,000 --> 00:00:05,000\nHello\n\n")));
  change_view([&](EditorView& v) {
    v.import_caption_file(srt);
    v.inspector_tab = editor::InspectorTab::Captions;
  });
  ASSERT_EQ(view().caption_cues.size(), 1u);
  EXPECT_EQ(view().caption_cues[0].start_ms, 7000u);
  EXPECT_EQ(view().caption_cues[0].end_ms, 8000u);
  EXPECT_EQ(view().toast_text(), std::optional<std::string>("Imported 1 caption"));
  // The list builds the rows in view: the inspector scrolled down to it.
  ASSERT_TRUE(app.run_until([&] { return shown("cap-cues"); }, 30s));
  const float down = bounds_of("cap-cues").top() - bounds_of("inspector-body").top();
  (void)editor()->root(app)->update(app, [down](EditorView& v, gui::Context<EditorView>& cx) {
    const gui::Point o = v.inspector_scroll().offset();
    v.inspector_scroll().set_offset({o.x, o.y + down});
    cx.notify();
  });
  std::string list;
  EXPECT_TRUE(app.run_until([&] { return (list = text_under("cap-cues")).find("00:04\u201300:05") != std::string::npos; }, 30s))
      << list;
}

// A take whose edit.json does not read opens on what is wrong and the two
// ways on: the newest edit of history.json, or the recording as it came;
// the file that does not read is kept as edit.json.bad either way.
TEST_F(EditorEditing, AnEditThatDoesNotReadOffersTheLastGoodEditOrTheRecording) {
  for (const bool last_good : {true, false}) {
    SCOPED_TRACE(last_good ? "the last good edit" : "the recording");
    auto bundle = editor::testing::make_bundle(dir.path(), last_good ? "Good.cobrune" : "Fresh.cobrune");
    ASSERT_TRUE(bundle);
    project::EditDecision good;
    good.view.media_epoch_ms = F::kFirstFrameMs;  // on the movie's clock already: opened as it stands
    good.clips = {project::TimelineClip{1, 0, 4000, 1, 1, {}, {}, false},
                  project::TimelineClip{2, 6000, 9900, 1, 1, {}, {}, false}};
    auto history = project::write_history(project::History{{good}, {}});
    ASSERT_TRUE(history);
    ASSERT_TRUE(base::replace_file(*bundle / "history.json", *history));
    const std::string broken = "{\"clips\": [{\"start_ms\": 0,";
    ASSERT_TRUE(base::replace_file(*bundle / "edit.json", broken));

    update([&](state::AppState& s, auto&) { s.last_project_path = *bundle; });
    open_editor(state, app);
    ASSERT_TRUE(app.run_until([&] { return editor_view() && editor_view()->blocker.has_value(); }, 30s));
    ASSERT_TRUE(app.run_until([&] { return window()->exposed() && shown("editor-start-from-recording"); }, 10s));
    EXPECT_TRUE(shown("editor-open-last-good"));
    EXPECT_TRUE(view().blocker->text.starts_with("This take’s edit (edit.json) can’t be read:")) << view().blocker->text;
    if (const char* out = std::getenv("PIVRA_STAGE_SHOTS"))
      on_screen(QRect(on_screen_at({0, 0}), window()->qt_widget()->size()))
          .save(QString::fromStdString(fmt::format("{}/edit-unreadable.png", out)));

    click(last_good ? "editor-open-last-good" : "editor-start-from-recording");
    ASSERT_TRUE(app.run_until([&] { return view().project && !view().loading && view().screen_frame(); }, 30s));
    EXPECT_FALSE(view().blocker);
    EXPECT_EQ(clip_count(), last_good ? 2u : 1u);
    EXPECT_EQ(*base::read_file(*bundle / "edit.json.bad"), broken) << "kept as it was";
    auto reopened = project::Project::open(*bundle);
    ASSERT_TRUE(reopened) << "edit.json reads again";
    if (last_good) {
      EXPECT_EQ(reopened->edit.clips, good.clips);
    }
    auto closing = editor();
    change_view([](EditorView& v) { v.close_editor(); });
    ASSERT_TRUE(app.run_until([&] { return closing->window(app) == nullptr; }, 10s));
  }
}

// A take whose screen movie is gone says so on the stage, not "Decoding
// preview…" for ever: Relink puts a chosen movie in its place and the stage
// shows it; Remove takes the screen track out of the take.
TEST_F(EditorEditing, AMissingScreenMovieIsRelinkedOrRemoved) {
  auto bundle = editor::testing::make_bundle(dir.path(), "Gone.cobrune");
  ASSERT_TRUE(bundle);
  const fs::path elsewhere = dir.path() / "moved.mov";
  fs::rename(*bundle / "screen.mov", elsewhere);
  update([&](state::AppState& s, auto&) { s.last_project_path = *bundle; });
  open_editor(state, app);
  ASSERT_TRUE(app.run_until([&] { return editor_view() && editor_view()->project && editor_view()->blocker; }, 30s));
  ASSERT_TRUE(app.run_until([&] { return window()->exposed() && shown("editor-screen-relink"); }, 10s));
  EXPECT_TRUE(shown("editor-screen-remove"));
  EXPECT_EQ(view().blocker->text, "The screen recording of this take is missing: it was moved or deleted.");
  EXPECT_FALSE(shown("editor-stage-label")) << "no \"Decoding preview…\"";
  if (const char* out = std::getenv("PIVRA_STAGE_SHOTS"))
    on_screen(QRect(on_screen_at({0, 0}), window()->qt_widget()->size()))
        .save(QString::fromStdString(fmt::format("{}/screen-missing.png", out)));

  dialogs->queue_answer({elsewhere});
  click("editor-screen-relink");
  ASSERT_TRUE(app.run_until([&] { return view().screen_frame() && !view().blocker && !view().loading; }, 30s));
  EXPECT_TRUE(fs::exists(*bundle / "screen.mov"));
  EXPECT_FALSE(shown("editor-blocker"));
  EXPECT_FALSE(shown("editor-stage-label")) << "a frame of the relinked movie on the stage";

  // Gone again, and removed: the take opens without its screen track, and says nothing of it again.
  fs::remove(*bundle / "screen.mov");
  (void)editor()->root(app)->update(app, [](EditorView& v, gui::Context<EditorView>& cx) { v.load_from_state(cx); });
  ASSERT_TRUE(app.run_until([&] { return view().blocker && shown("editor-screen-remove"); }, 30s));
  click("editor-screen-remove");
  ASSERT_TRUE(app.run_until([&] { return view().project && !view().loading && !view().blocker; }, 30s));
  settle(300ms);
  EXPECT_FALSE(view().blocker);
  auto manifest = store::SessionManifest::deserialize_from_str(*base::read_file(*bundle / "session.json"));
  ASSERT_TRUE(manifest);
  EXPECT_TRUE(std::none_of(manifest->tracks.begin(), manifest->tracks.end(),
                           [](const store::Track& t) { return t.kind == store::TrackKind::screen; }));
}

TEST_F(EditorEditing, AReadOnlyEditIsToldAndNeitherSaveNorCloseLosesIt) {
  const auto bundle = open_fixture();
  ASSERT_TRUE(bundle);
  window()->activate();
  settle(200ms);
  split_at_four_seconds();
  fs::permissions(*bundle / "edit.json", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);

  click("ed-file-menu");
  ASSERT_TRUE(app.run_until([&] { return shown("ed-file-save"); }, 30s));
  click("ed-file-save");
  ASSERT_TRUE(app.run_until([&] { return view().toast_is_error() && shown("editor-toast"); }, 30s));
  EXPECT_EQ(view().toast_text(), "Couldn’t save the edit: Permission denied");
  EXPECT_EQ(clip_count(), 2u) << "the edit stays";

  click("ed-file-menu");
  ASSERT_TRUE(app.run_until([&] { return shown("ed-file-close"); }, 30s));
  const auto toast_at = Clock::now();
  click("ed-file-close");
  settle(500ms);
  ASSERT_NE(window(), nullptr);
  EXPECT_TRUE(window()->exposed()) << "the window stays";
  EXPECT_EQ(clip_count(), 2u);
  ASSERT_TRUE(view().toast_text());
  EXPECT_TRUE(view().toast_text()->starts_with("Not closed")) << *view().toast_text();
  EXPECT_TRUE(shown("editor-toast"));
  ASSERT_TRUE(app.run_until([&] { return !shown("editor-toast"); }, 30s));
  EXPECT_GE(Clock::now() - toast_at, 7500ms) << "an error toast stays 8 s";
  fs::permissions(*bundle / "edit.json", fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(EditorOnScreen, TheRulerSeeksAndScrubsTheHandleResizesAndTheScrollbarScrolls) {
  const auto bundle = open_fixture();
  ASSERT_TRUE(bundle);
  window()->activate();
  settle(200ms);

  // A click at half the take: the playhead at 5 s (within a frame), ffmpeg's frame on the stage.
  click_at(app, ruler_at(0.5f));
  ASSERT_TRUE(app.run_until([&] { return view().playhead_ms > 0; }, 30s));
  EXPECT_NEAR(double(view().playhead_ms), 5000.0, 1000.0 / F::kFps);
  EXPECT_TRUE(stage_shows_playhead(*bundle)) << "the stage shows ffmpeg's frame at " << view().playhead_ms << " ms";

  // A drag along the ruler: the playhead follows, the preview restarts at
  // most once per 70 ms, and the stage ends on the frame of the release.
  const QPoint from = ruler_at(0.2f), to = ruler_at(0.7f);
  const QStringList drag = drag_words(from, {to.x(), from.y()}, 12);
  diag::log("test: drag along the ruler");
  const auto started = Clock::now();
  ASSERT_EQ(xdotool(app, drag), 0);
  const auto took = Clock::now() - started;
  settle(200ms);  // the last deferred start
  EXPECT_NEAR(double(view().playhead_ms), 7000.0, 1000.0 / F::kFps);
  const auto starts = log_lines_since("test: drag along the ruler", "start_preview: streaming=false").size();
  EXPECT_GE(starts, 2u) << "the stage followed the drag";
  EXPECT_LE(double(starts), std::chrono::duration<double>(took + 200ms) / 70ms + 2) << "one start per 70 ms at most";
  EXPECT_TRUE(stage_shows_playhead(*bundle));

  // The resize handle 80 px up: the lanes 80 px taller, within the clamp.
  const gui::Bounds area = bounds_of("tl-lanes-area"), handle = bounds_of("tl-resize");
  const QPoint grip = on_screen_at(handle.center());
  ASSERT_EQ(xdotool(app, drag_words(grip, {grip.x(), grip.y() - 80}, 2, 0.05)), 0);
  settle(200ms);
  const float most = std::clamp(0.55f * window()->viewport_size().height, 162.0f, 520.0f);
  EXPECT_NEAR(bounds_of("tl-lanes-area").size.height, std::min(area.size.height + 80, most), 1);
  EXPECT_GE(view().timeline_well_h, 162);
  EXPECT_LE(view().timeline_well_h, most);

  // Zoomed past the panel's width: the scrollbar's thumb appears, and a
  // drag of it scrolls the rows and the ruler together.
  change_view([](EditorView& v) { v.timeline_zoom = 1; });
  ASSERT_TRUE(app.run_until([&] { return bounds_of("tl-h-scrollbar-thumb").size.width > 0; }, 30s));
  const gui::Bounds ruler = bounds_of("tl-ruler"), row = bounds_of("tl-clips"), header = bounds_of("tl-clips-header");
  const QPoint thumb = on_screen_at(bounds_of("tl-h-scrollbar-thumb").center());
  ASSERT_EQ(xdotool(app, drag_words(thumb, {thumb.x() + 100, thumb.y()}, 2, 0.05)), 0);
  settle(200ms);
  const float moved = ruler.left() - bounds_of("tl-ruler").left();
  EXPECT_GT(moved, 100) << "the thumb moves the content by more than itself";
  EXPECT_NEAR(view().lanes_scroll.offset().x, moved, 1);
  EXPECT_NEAR(row.left() - bounds_of("tl-clips").left(), moved, 1) << "the rows scroll with the ruler";
  EXPECT_FLOAT_EQ(bounds_of("tl-clips-header").left(), header.left());
}


// Input the editor's window never hears the end of: an arrow key held while
// another program's window is raised, and a drag of the playhead along the
// ruler while a menu opens and takes the pointer, its button let go there.
// The key is let go as the window loses the keyboard (the playback kept
// ready at once, from where it stepped to), and a tap once the editor is
// back steps a frame; the drag ends where the window lost the release,
// and the pointer moved over the ruler afterwards, the button up, moves
// nothing.
TEST_F(EditorOnScreen, AKeyOrADragWhoseReleaseGoesToAnotherWindowIsLetGo) {
  ASSERT_TRUE(open_fixture());
  window()->activate();
  settle(200ms);
  change_view([](EditorView& v) { v.playhead_ms = 5000; });
  settle(600ms);  // stood still: the next step is kept ready at once

  // Another program's window, raised while Left is held.
  QProcess other;
  other.start("xmessage", {"-name", "pivra-other", "-geometry", "+40+40", "other"});
  ASSERT_TRUE(other.waitForStarted(5000));
  const struct Ended {
    QProcess& p;
    ~Ended() {
      p.kill();
      p.waitForFinished(5000);
    }
  } ended{other};
  ASSERT_EQ(xdotool(app, {"search", "--sync", "--classname", "pivra-other"}), 0);
  const QString editor_id = QString::number(window()->native_window_id());
  // Shown, it took the keyboard: the editor's again.
  ASSERT_EQ(xdotool(app, {"windowactivate", "--sync", editor_id}), 0);
  ASSERT_TRUE(app.run_until([&] { return window()->is_active(); }, 10s));
  settle(600ms);
  ASSERT_EQ(xdotool(app, {"keydown", "Left", "sleep", "1.2", "search", "--classname", "pivra-other", "windowactivate",
                          "--sync", "%1", "keyup", "Left"}),
            0);
  const std::uint64_t held_to = view().playhead_ms;
  constexpr std::uint64_t frame_ms = 1000 / F::kFps;  // a frame step: one frame of the take
  EXPECT_LT(held_to, 5000u - frame_ms) << "the key held stepped back more than once";
  const auto kept_at = [&](std::uint64_t head) {
    const auto& r = view().playback_state->ready;
    return r && r->screen_key && r->screen_key->start_ms == head + F::kFirstFrameMs;
  };
  // Kept ready as the window lost the keyboard, not 400 ms after the last
  // step once the playhead had stood still.
  ASSERT_TRUE(app.run_until([&] { return !window()->is_active(); }, 10s));
  EXPECT_TRUE(kept_at(held_to)) << "kept ready as the window lost the keyboard";
  ASSERT_EQ(xdotool(app, {"windowactivate", "--sync", editor_id}), 0);
  settle(300ms);
  ASSERT_EQ(xdotool(app, {"key", "Left"}), 0);
  const std::uint64_t tapped_to = (held_to / frame_ms - 1) * frame_ms;
  ASSERT_TRUE(app.run_until([&] { return view().playhead_ms == tapped_to; }, 10s)) << "the tap steps a frame";
  EXPECT_TRUE(app.run_until([&] { return kept_at(tapped_to); }, 10s));

  // A drag along the ruler; a menu opens and takes the pointer, the button
  // comes up over it, Escape closes it, the pointer goes on over the ruler.
  auto* bar = window()->qt_widget()->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  ASSERT_FALSE(bar->actions().isEmpty());
  const QPoint from = ruler_at(0.2f), to = ruler_at(0.4f);
  QStringList drag = move_to(from) << "mousedown" << "1";
  for (int step = 1; step <= 6; ++step)
    drag << "sleep" << "0.03" << move_to({from.x() + (to.x() - from.x()) * step / 6, from.y()});
  ASSERT_EQ(xdotool(app, drag), 0);
  settle(200ms);
  ASSERT_TRUE(window()->has_active_drag());
  const std::uint64_t dragged_to = view().playhead_ms;
  EXPECT_NEAR(double(dragged_to), 4000.0, 1000.0 / F::kFps);
  bar->setActiveAction(bar->actions().front());
  ASSERT_TRUE(app.run_until([] { return QApplication::activePopupWidget() != nullptr; }, 5s));
  ASSERT_EQ(xdotool(app, {"mouseup", "1", "sleep", "0.1", "key", "Escape", "sleep", "0.1", "key", "Escape"}), 0);
  ASSERT_TRUE(app.run_until([] { return QApplication::activePopupWidget() == nullptr; }, 5s));
  window()->activate();
  settle(300ms);
  ASSERT_EQ(xdotool(app, move_to(ruler_at(0.5f)) << "sleep" << "0.1" << move_to(ruler_at(0.8f))), 0);
  settle(300ms);
  EXPECT_FALSE(window()->has_active_drag());
  EXPECT_EQ(view().playhead_ms, dragged_to) << "the button up, the pointer over the ruler moves no playhead";
}

// The export's still of the edit's time `edit_ms` (the playhead) at w x h: the movie's
// frame decoded by ffmpeg at its full size, composed by the export's engine,
// the produced video (of the export settings' size; the tests keep their
// default) drawn at w x h, as the stage draws it.
std::optional<QImage> export_still(const fs::path& bundle, const project::EditDecision& edit, std::uint64_t edit_ms,
                                   std::uint64_t frame_ms, std::uint32_t w, std::uint32_t h,
                                   const QImage* camera = nullptr) {
  const auto frame = ffmpeg_frame(bundle / "screen.mov", frame_ms, F::kWidth, F::kHeight);
  if (!frame) return std::nullopt;
  const store::CaptureRect capture{0, 0, double(F::kWidth), double(F::kHeight)};
  const auto cursor = scene::normalize_cursor(events_db::load_cursor_path(bundle), capture);
  const auto clicks = scene::collect_clicks(events_db::load_interactions(bundle), capture);
  const auto backdrop = bg_bake::bake_background_rgba(edit.bg, w, h);
  const auto file = scene::output_size(F::kWidth, F::kHeight, settings::QuickExportSettings{}.resolution, edit.bg.aspect);
  const scene::SceneFrame at{.capture_rect = capture,
                             .cursor_path = cursor,
                             .clicks = clicks,
                             .source_width = F::kWidth,
                             .source_height = F::kHeight,
                             .t_ms = edit_ms,
                             .edit = edit,
                             .output_width = w,
                             .output_height = h,
                             .pixel_scale = static_cast<float>(w) / static_cast<float>(std::max(file.first, 1u)),
                             .camera_available = camera != nullptr,
                             .camera_enabled = camera != nullptr,
                             .background_texture_available = backdrop.has_value()};
  if (camera || !edit.overlays.empty()) {
    // The still engine draws no camera and no marks: the export's compositor
    // itself, as the movie export runs it, with its marks picture.
    auto compositor = media::open_compositor(media::CompositorKind::automatic);
    if (!compositor) return std::nullopt;
    auto& c = **compositor;
    auto screen = c.picture(), cam = c.picture(), bg = c.picture(), marks_picture = c.picture();
    auto target = c.target(w, h);
    if (!target || !c.upload(*screen, frame->constBits(), F::kWidth, F::kHeight)) return std::nullopt;
    media::Compositor::Inputs in;
    in.screen = screen.get();
    in.screen_opaque = true;
    if (camera) {
      if (!c.upload(*cam, camera->constBits(), std::uint32_t(camera->width()), std::uint32_t(camera->height())))
        return std::nullopt;
      in.camera = cam.get();
    }
    if (backdrop) {
      const auto bgra = media::rgba_to_bgra(backdrop->pixels, w, h, "background");
      if (!bgra || !c.upload(*bg, bgra->data(), w, h)) return std::nullopt;
      in.background = bg.get();
    }
    scene::Uniforms u = scene::evaluate(at);
    scene::OverlayMarks marks;
    const scene::OverlayMarks::Frame shown{&u, &edit, nullptr, edit_ms, at.pixel_scale};
    if (marks.update({&shown, 1}) && marks.picture().width > 0) {
      const auto bgra = media::rgba_to_bgra(marks.picture().pixels, marks.picture().width, marks.picture().height,
                                            "marks");
      if (!bgra || !c.upload(*marks_picture, bgra->data(), marks.picture().width, marks.picture().height))
        return std::nullopt;
      in.marks = marks_picture.get();
    }
    QImage out(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
    if (!c.compose(*target, u, in) || !c.read(*target, out.bits())) return std::nullopt;
    return out.convertToFormat(QImage::Format_RGB32);
  }
  render_export::StillRequest request;
  request.screen = {frame->constBits(), std::size_t(frame->sizeInBytes())};
  if (backdrop) request.background = render_export::BackgroundImage{backdrop->pixels, w, h};
  request.uniforms = scene::evaluate(at);
  request.output_width = w;
  request.output_height = h;
  request.screen_width = F::kWidth;
  request.screen_height = F::kHeight;
  auto pixels = render_export::try_still_pixels(request);
  if (!pixels) return std::nullopt;
  return QImage(pixels->data(), int(w), int(h), int(w) * 4, QImage::Format_ARGB32).convertToFormat(QImage::Format_RGB32);
}

TEST_F(EditorOnScreen, TheStageDrawsTheExportsFrameTheAspectMenuReshapesItAndClicksPulse) {
  // A shadowed, padded card on a gradient, a zoom easing in from 2 s, a 3D turn from 7 s, the clicks pulsing.
  project::EditDecision edit;
  edit.auto_zoom = false;
  edit.bg.fill = project::BackgroundFill::gradient;
  edit.bg.color = "#30405A";
  edit.bg.color2 = "#8A5A9E";
  edit.bg.shadow = 0.3f;
  edit.bg.padding = 0.08f;
  edit.bg.radius = 14;
  edit.cursor.visible = false;  // the preview thins a long cursor path; the export reads all of it
  edit.cursor.click_zoom = 0.6f;
  edit.zooms.push_back(project::ZoomSegment{1, 2000, 6000, 1200, 800, {0.3, 0.35}, 2.2, true, true});
  transform3d::Transform3dSegment turn;
  turn.id = 1;
  turn.start_ms = 7000;
  turn.end_ms = 9500;
  turn.start = {};
  turn.end = {0.5f, 0.2f, 0.4f, 0, 0, 1};
  edit.transform3d.push_back(turn);
  const auto bundle = open_fixture(edit);
  ASSERT_TRUE(bundle);
  window()->activate();
  settle(200ms);

  // Three moments: the zoom easing in, the zoom held, the card turned in 3D.
  for (const std::uint64_t ms : {2500ull, 4000ull, 8500ull}) {
    SCOPED_TRACE(ms);
    change_view([ms](EditorView& v) { v.playhead_ms = ms; });
    (void)editor()->root(app)->update(app, [](EditorView& v, gui::Context<EditorView>& cx) { v.start_preview(false, cx); });
    ASSERT_TRUE(app.run_until([&] { return view().screen_frame().has_value(); }, 30s));
    settle(600ms);
    const QRect at = on_screen_rect("stage-picture");
    ASSERT_GT(at.width(), 200);
    const auto still = export_still(*bundle, view().project->edit, view().playhead_ms, view().still_position_ms() - view().media_epoch_ms(),
                                    pixels_w(at), pixels_h(at));
    ASSERT_TRUE(still);
    double best = 0;
    QImage shown;
    for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline && best < 45; settle(200ms)) {
      shown = on_screen_pixels(at);
      best = std::max(best, psnr(shown, *still));
    }
    if (const char* out = std::getenv("PIVRA_STAGE_SHOTS")) {
      shown.save(QString::fromStdString(fmt::format("{}/stage-{}.png", out, ms)));
      still->save(QString::fromStdString(fmt::format("{}/export-{}.png", out, ms)));
    }
    EXPECT_GE(best, 45.0) << "the stage and the export's still of " << ms << " ms";
  }

  // A click pulses at its place on the card: 400 x 300 of the frame, the zoom off at 1 s.
  change_view([](EditorView& v) {
    v.playhead_ms = 1000;
    v.project->edit.cursor.visible = true;
  });
  ASSERT_TRUE(app.run_until([&] { return window()->tree().find("stage-click-pulse") != nullptr; }, 30s));
  const gui::Bounds card = bounds_of("stage-card"), pulse = bounds_of("stage-click-pulse");
  EXPECT_NEAR(pulse.center().x, card.left() + card.size.width * 400 / F::kWidth, 1.5);
  EXPECT_NEAR(pulse.center().y, card.top() + card.size.height * 300 / F::kHeight, 1.5);

  // 9:16 from the aspect menu: the canvas turns portrait and the card shrinks to fit it.
  const float wide = bounds_of("stage-card").size.width;
  click_at(app, on_screen_at(bounds_of("canvas-aspect").center()));
  ASSERT_TRUE(app.run_until([&] { return bounds_of("aspect-9-16").size.width > 0; }, 30s));
  const auto shot = [&](const char* name) {
    if (const char* out = std::getenv("PIVRA_STAGE_SHOTS"))
      on_screen(QRect(on_screen_at({0, 0}), window()->qt_widget()->size())).save(QString::fromStdString(fmt::format("{}/{}.png", out, name)));
  };
  shot("window-aspect-menu");
  click_at(app, on_screen_at(bounds_of("aspect-9-16").center()));
  ASSERT_TRUE(app.run_until([&] { return view().project->edit.bg.aspect == project::CanvasAspect::portrait; }, 30s));
  settle(300ms);
  const gui::Bounds canvas = bounds_of("stage-canvas");
  EXPECT_NEAR(canvas.size.width / canvas.size.height, 9.0 / 16, 0.01);
  EXPECT_LT(bounds_of("stage-card").size.width, 0.7f * wide);
  EXPECT_FALSE(view().aspect_menu_open());
  shot("window-portrait");
  EXPECT_EQ(project::Project::open(*bundle)->edit.bg.aspect, project::CanvasAspect::portrait) << "saved";
}


TEST_F(EditorOnScreen, DraggingTheCameraBubbleMovesItWhereTheExportDrawsIt) {
  project::EditDecision edit;
  edit.auto_zoom = false;
  edit.cursor.visible = false;
  edit.bg.color = "#30405A";
  edit.bg.shadow = 0.3f;
  edit.bg.padding = 0.08f;
  const auto bundle = open_fixture(edit);
  ASSERT_TRUE(bundle);
  // The camera's picture as its preview hands it over: a flat colour with a darker band.
  QImage camera(640, 360, QImage::Format_ARGB32);
  camera.fill(QColor(210, 140, 60));
  for (int y = 150; y < 210; ++y)
    for (int x = 0; x < 640; ++x) camera.setPixel(x, y, qRgb(40, 90, 160));
  change_view([&](EditorView& v) {
    v.tracks_present.camera = true;
    v.camera_frame() = gui::RenderImage::from_qimage(camera);
  });
  window()->activate();
  ASSERT_TRUE(app.run_until([&] { return bounds_of("pip-canvas").size.width > 0; }, 30s)) << "the bubble at its corner";
  const gui::Bounds before = bounds_of("pip-canvas");

  // Dragged 200 points left and 100 up.
  const QPoint from = on_screen_at(before.center());
  ASSERT_EQ(xdotool(app, drag_words(from, {from.x() - 200, from.y() - 100}, 10)), 0);
  settle(300ms);
  const gui::Bounds after = bounds_of("pip-canvas");
  EXPECT_NEAR(after.center().x, before.center().x - 200, 2);
  EXPECT_NEAR(after.center().y, before.center().y - 100, 2);
  const auto placed = project::Project::open(*bundle)->edit.clips.at(0).camera_placement;
  ASSERT_TRUE(placed && placed->offset) << "the new place is saved on the clip";

  // The export draws the bubble there too: the stage is its picture.
  const QRect at = on_screen_rect("stage-picture");
  const auto still = export_still(*bundle, view().project->edit, view().playhead_ms,
                                  view().still_position_ms() - view().media_epoch_ms(), pixels_w(at), pixels_h(at),
                                  &camera);
  ASSERT_TRUE(still);
  double best = 0;
  for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline && best < 45; settle(200ms))
    best = std::max(best, psnr(on_screen_pixels(at), *still));
  EXPECT_GE(best, 45.0);
  if (const char* out = std::getenv("PIVRA_STAGE_SHOTS")) {
    on_screen_pixels(at).save(QString::fromStdString(fmt::format("{}/stage-camera.png", out)));
    still->save(QString::fromStdString(fmt::format("{}/export-camera.png", out)));
  }
}

// The export's frame at output time `output_ms` inside a transition, as the
// export job draws it: both clips' frames (decoded by ffmpeg at full size)
// composed at their own times by the export's compositor, then mixed.
std::optional<QImage> export_blend(const fs::path& bundle, const project::EditDecision& edit, std::uint64_t output_ms,
                                   std::uint64_t media_ms, std::uint64_t epoch_ms, std::uint32_t w, std::uint32_t h) {
  const auto windows = render_export::plan_blend_windows(edit.clips, edit.transitions, media_ms);
  const auto window = std::find_if(windows.begin(), windows.end(), [&](const render_export::BlendWindow& b) {
    return b.start_ms <= output_ms && output_ms < b.end_ms;
  });
  if (window == windows.end()) return std::nullopt;
  const double dt = double(output_ms) - double(window->cut_ms);
  const auto a_ms = std::min<std::uint64_t>(std::uint64_t(std::max(std::round(dt * window->a_speed + double(window->a_end_ms)), 0.0)),
                                            media_ms - 1);
  const auto b_ms = std::uint64_t(std::max(std::round(dt * window->b_speed + double(window->b_start_ms)), 0.0));
  const float progress = float(output_ms - window->start_ms) / float(window->end_ms - window->start_ms);

  auto compositor = media::open_compositor(media::CompositorKind::automatic);
  if (!compositor) return std::nullopt;
  auto& c = **compositor;
  const store::CaptureRect capture{0, 0, double(F::kWidth), double(F::kHeight)};
  const auto clicks = scene::collect_clicks(events_db::load_interactions(bundle), capture);
  std::vector<std::unique_ptr<media::Picture>> held;
  std::vector<std::unique_ptr<media::Picture>> targets;
  for (const std::uint64_t ms : {a_ms, b_ms}) {
    const auto frame = ffmpeg_frame(bundle / "screen.mov", ms, F::kWidth, F::kHeight);
    if (!frame) return std::nullopt;
    auto screen = c.picture();
    auto target = c.target(w, h);
    if (!target || !c.upload(*screen, frame->constBits(), F::kWidth, F::kHeight)) return std::nullopt;
    const scene::SceneFrame at{.capture_rect = capture,
                               .clicks = clicks,
                               .source_width = F::kWidth,
                               .source_height = F::kHeight,
                               .t_ms = ms + epoch_ms,
                               .edit = edit,
                               .output_width = w,
                               .output_height = h};
    media::Compositor::Inputs in;
    in.screen = screen.get();
    in.screen_opaque = true;
    if (!c.compose(*target, scene::evaluate(at), in)) return std::nullopt;
    held.push_back(std::move(screen));
    targets.push_back(std::move(target));
  }
  auto out = c.target(w, h);
  const compositor::MixUniforms mix{std::int32_t(window->mode), progress, {float(w), float(h)}};
  QImage pixels(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
  if (!out || !c.mix(*out, mix, *targets[0], *targets[1]) || !c.read(*out, pixels.bits())) return std::nullopt;
  return pixels.convertToFormat(QImage::Format_RGB32);
}

TEST_F(EditorOnScreen, AcrossACutTheStageBlendsBothClipsAsTheExportDoes) {
  // Two clips with two seconds cut out between them, an 800-ms transition at the cut.
  project::EditDecision edit;
  edit.auto_zoom = false;
  edit.cursor.visible = false;
  edit.bg.color = "#30405A";
  edit.bg.padding = 0.06f;
  edit.clips = {project::TimelineClip{1, 0, 4000, 1, 1, {}, {}, false},
                project::TimelineClip{2, 6000, 9900, 1, 1, {}, {}, false}};
  edit.transitions = {project::ClipTransition{0, project::TransitionKind::crossfade, 800}};
  const auto bundle = open_fixture(edit);
  ASSERT_TRUE(bundle);
  window()->activate();
  settle(200ms);
  const auto shot = [&](const std::string& name, const QImage& img) {
    if (const char* out = std::getenv("PIVRA_STAGE_SHOTS")) img.save(QString::fromStdString(fmt::format("{}/{}.png", out, name)));
  };

  // Paused inside the window: a quarter in (before the cut), three quarters in (after it), a slide at the cut.
  struct Moment {
    std::uint64_t playhead, output;
    project::TransitionKind kind;
  };
  for (const Moment m : {Moment{3800, 3800, project::TransitionKind::crossfade},
                         Moment{6200, 4200, project::TransitionKind::crossfade},
                         Moment{6000, 4000, project::TransitionKind::slide_left}}) {
    SCOPED_TRACE(m.playhead);
    change_view([&](EditorView& v) {
      v.project->edit.transitions.edit(0).kind = m.kind;
      v.playhead_ms = m.playhead;
    });
    (void)editor()->root(app)->update(app, [](EditorView& v, gui::Context<EditorView>& cx) { v.start_preview(false, cx); });
    ASSERT_TRUE(app.run_until([&] {
      const auto& feed = view().stage_state().blend;
      return feed && feed->a.frame && feed->b.frame && view().screen_frame();
    }, 10s)) << "both clips' stills decoded";
    settle(400ms);
    const QRect at = on_screen_rect("stage-picture");
    ASSERT_GT(at.width(), 200);
    const auto still = export_blend(*bundle, view().project->edit, m.output, view().duration_ms, view().media_epoch_ms(),
                                    pixels_w(at), pixels_h(at));
    ASSERT_TRUE(still);
    double best = 0;
    QImage shown;
    for (const auto deadline = Clock::now() + 5s; Clock::now() < deadline && best < 45; settle(200ms)) {
      shown = on_screen_pixels(at);
      best = std::max(best, psnr(shown, *still));
    }
    shot(fmt::format("blend-stage-{}", m.playhead), shown);
    shot(fmt::format("blend-export-{}", m.playhead), *still);
    EXPECT_GE(best, 45.0) << "the stage and the export's blend at " << m.playhead << " ms";
  }

  // A length typed in the custom dialog shows at once, paused: 3.4 s lies
  // before the 800-ms window and inside a 2-s one; a length past what the
  // clips allow is held there and said; undo and redo show each length.
  const auto stage_matches_export = [&](std::uint64_t output, const std::string& name) {
    const QRect at = on_screen_rect("stage-picture");
    const auto still = export_blend(*bundle, view().project->edit, output, view().duration_ms, view().media_epoch_ms(),
                                    pixels_w(at), pixels_h(at));
    if (!still) return 0.0;
    double best = 0;
    QImage shown;
    for (const auto deadline = Clock::now() + 10s; Clock::now() < deadline && best < 45; settle(200ms)) {
      shown = on_screen_pixels(at);
      best = std::max(best, psnr(shown, *still));
    }
    shot(name, shown);
    return best;
  };
  const auto type_duration = [&](const char* typed) {
    change_view([&](EditorView& v) {
      v.selected_cut = 0;
      open_custom_transition_duration(v);
      v.inline_edit->text = typed;
      finish_custom_duration(v, true);
    });
  };
  change_view([](EditorView& v) {
    v.project->edit.transitions.edit(0).kind = project::TransitionKind::crossfade;
    v.playhead_ms = 3400;
    v.toast_text().reset();
  });
  (void)editor()->root(app)->update(app, [](EditorView& v, gui::Context<EditorView>& cx) { v.start_preview(false, cx); });
  ASSERT_TRUE(app.run_until([&] { return view().screen_frame() && !view().loading; }, 10s));
  settle(300ms);
  EXPECT_FALSE(view().stage_state().picture.blended()) << "the first clip alone";
  type_duration("2000");
  EXPECT_EQ(view().project->edit.transitions[0].duration_ms, 2000u);
  EXPECT_FALSE(view().toast_text()) << "a length in range says nothing";
  EXPECT_GE(stage_matches_export(3400, "blend-typed-2000"), 45.0) << "the 2-s transition drawn with the playhead unmoved";
  type_duration("50000");
  const std::uint64_t most = view().project->edit.transitions[0].duration_ms;
  EXPECT_EQ(most, editor::transition_ceiling(view().project->edit, 0));
  EXPECT_LT(most, 50'000u);
  EXPECT_EQ(view().toast_text(),
            fmt::format("This field takes 120 to {}: the nearest value was used", most)) << "the length held is said";
  EXPECT_GE(stage_matches_export(3400, "blend-typed-longest"), 45.0);
  change_view([](EditorView& v) { v.undo(); });
  EXPECT_EQ(view().project->edit.transitions[0].duration_ms, 2000u);
  EXPECT_GE(stage_matches_export(3400, "blend-typed-undone"), 45.0);
  change_view([](EditorView& v) { v.undo(); });
  EXPECT_EQ(view().project->edit.transitions[0].duration_ms, 800u);
  EXPECT_TRUE(app.run_until([&] { return !view().stage_state().picture.blended(); }, 10s)) << "outside the window again";
  change_view([](EditorView& v) { v.redo(); });
  EXPECT_EQ(view().project->edit.transitions[0].duration_ms, 2000u);
  EXPECT_GE(stage_matches_export(3400, "blend-typed-redone"), 45.0);

  // Played across the cut: the frames inside the window are blends of both clips' streams, on
  // both sides of the cut, and the playhead goes on into the second clip.
  change_view([](EditorView& v) {
    v.project->edit.transitions.edit(0).kind = project::TransitionKind::crossfade;
    v.playhead_ms = 3000;
  });
  (void)editor()->root(app)->update(app, [](EditorView& v, gui::Context<EditorView>& cx) { v.toggle_play(cx); });
  bool before_cut = false, after_cut = false;
  ASSERT_TRUE(app.run_until([&] {
    const EditorView& v = view();
    if (v.stage_state().picture.blended()) {
      before_cut = before_cut || v.playhead_ms < 4000;
      after_cut = after_cut || v.playhead_ms >= 6000;
    }
    return v.playhead_ms >= 6800 || !v.playing;
  }, 15s));
  EXPECT_TRUE(before_cut) << "blended while the first clip played";
  EXPECT_TRUE(after_cut) << "blended after the cut, while the second clip played";
  EXPECT_GE(view().playhead_ms, 6400u);
  (void)editor()->root(app)->update(app, [](EditorView& v, gui::Context<EditorView>& cx) { v.toggle_play(cx); });
}

// A take with three automatic zooms and two overlapping overlays.
project::EditDecision segments_edit() {
  project::EditDecision e;
  e.view.media_epoch_ms = F::kFirstFrameMs;  // as a saved take has it: nothing moves at opening
  e.view.show_overlays = true;
  e.clips = {project::TimelineClip{1, 0, 9900, 1, 1, {}, {}, false}};
  const std::pair<std::uint64_t, std::uint64_t> zooms[] = {{1000, 2500}, {4000, 5000}, {7000, 8000}};
  for (std::uint64_t i = 0; i < 3; ++i) {
    project::ZoomSegment z;
    z.id = i + 1;
    z.start_ms = zooms[i].first;
    z.end_ms = zooms[i].second;
    z.scale = 2;
    e.zooms.push_back(z);
  }
  e.overlays = {overlay::OverlaySegment::new_with_mode(1, 2000, 4000, overlay::OverlayMode::box),
                overlay::OverlaySegment::new_with_mode(2, 3000, 6000, overlay::OverlayMode::arrow)};
  return e;
}

// The segments' edit with nothing over its card: no zoom, overlay, cursor or rounding.
project::EditDecision plain_segments() {
  project::EditDecision edit = segments_edit();
  edit.zooms.clear();
  edit.overlays.clear();
  edit.auto_zoom = false;
  edit.cursor.visible = false;
  edit.bg.radius = 0;
  return edit;
}

TEST_F(EditorOnScreen, TheZoomAndOverlayRowsShowTheirChipsDragAndOpenTheirMenus) {
  const auto bundle = open_fixture(segments_edit());
  ASSERT_TRUE(bundle);
  window()->activate();
  settle(200ms);
  const float total = 9900;

  // Each chip where the kept timeline puts its segment; the overlapping
  // overlay one row lower in a 62-px lane.
  const gui::Bounds zooms = bounds_of("tl-zooms"), overlays = bounds_of("tl-overlays");
  ASSERT_GT(zooms.size.width, 300);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& z = view().project->edit.zooms[i];
    const gui::Bounds chip = bounds_of(fmt::format("zchip-{}", i));
    EXPECT_NEAR(chip.left(), zooms.left() + zooms.size.width * float(z.start_ms) / total, 1.5) << i;
    EXPECT_NEAR(chip.size.width, zooms.size.width * float(z.end_ms - z.start_ms) / total, 1.5) << i;
    EXPECT_NEAR(chip.size.height, zooms.size.height, 0.5) << i;
  }
  EXPECT_NEAR(overlays.size.height, 62, 0.5);
  const gui::Bounds second = bounds_of("ochip-1");
  EXPECT_NEAR(second.left(), overlays.left() + overlays.size.width * 3000 / total, 1.5);
  EXPECT_NEAR(second.top() - overlays.top(), 16, 0.5);
  EXPECT_NEAR(second.size.height, 29, 0.5);

  // The first zoom's right edge 100 px to the right: its end follows to
  // the time under the pointer, 100 px of time later, manual now, one undo
  // step; its chip on screen 100 px wider.
  const std::uint64_t end_before = view().project->edit.zooms[0].end_ms;
  const float width_before = bounds_of("zchip-0").size.width;
  const gui::Bounds handle = bounds_of("zchip-0-r");
  const QPoint grip = on_screen_at({handle.right() - 1, handle.center().y});
  ASSERT_EQ(xdotool(app, drag_words(grip, {grip.x() + 100, grip.y()}, 10)), 0);
  ASSERT_TRUE(app.run_until(
      [&] { return !view().pointer_state->zoom_drag && view().project->edit.zooms[0].end_ms != end_before; }, 30s));
  const double ms_per_px = total / zooms.size.width;
  EXPECT_NEAR(double(view().project->edit.zooms[0].end_ms - end_before), 100 * ms_per_px, 2.5 * ms_per_px);
  EXPECT_TRUE(view().project->edit.zooms[0].manual);
  EXPECT_EQ(view().undo_stack.size(), 1u) << "the whole drag is one undo step";
  settle(100ms);
  EXPECT_NEAR(bounds_of("zchip-0").size.width - width_before, 100, 2.5);
  // Saved with the project: what the export (and the stage) read.
  auto saved = project::Project::open(*bundle);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->edit.zooms[0].end_ms, view().project->edit.zooms[0].end_ms);

  // A right click on the second overlay's chip opens its menu at the
  // pointer, drawn in the window; Disable (Keep) dims that chip, Remove
  // takes it away.
  const auto menu_at = [&](std::string_view chip) -> bool {
    const QPoint at = on_screen_at(bounds_of(chip).center());
    if (xdotool(app, move_to(at) << "sleep" << "0.1" << "click" << "3") != 0) return false;
    return app.run_until([&] { return view().overlay_menu && shown("overlay-menu"); }, 5s);
  };
  ASSERT_TRUE(menu_at("ochip-1"));
  const gui::Point pointer = bounds_of("ochip-1").center();
  const gui::Point want = editor::menu_origin(pointer, window()->viewport_size(), {200, 280});
  EXPECT_NEAR(bounds_of("overlay-menu").left(), want.x, 2);
  EXPECT_NEAR(bounds_of("overlay-menu").top(), want.y, 2);
  EXPECT_EQ(view().selected_overlay, 1u);
  std::vector<std::string> entries;
  window()->draw();
  if (const gui::Node* panel = window()->tree().find("overlay-menu-panel"))
    for (const auto& row : panel->children) entries.push_back(row->id.empty() ? "-" : row->id);
  EXPECT_EQ(fmt::format("{}", fmt::join(entries, "|")), "Jump to Start|Disable (Keep)|-|Bring to Front|Send to Back|-|Remove");
  click("Disable (Keep)");
  ASSERT_TRUE(app.run_until([&] { return !view().project->edit.overlays[1].mask.enabled; }, 30s));
  EXPECT_FALSE(view().overlay_menu) << "the row closed its menu";
  ASSERT_TRUE(menu_at("ochip-1"));
  click("Remove");
  ASSERT_TRUE(app.run_until([&] { return view().project->edit.overlays.size() == 1; }, 30s));
  settle(100ms);
  EXPECT_EQ(bounds_of("ochip-1").size.width, 0) << "the chip is gone from the row";
  EXPECT_GT(bounds_of("ochip-0").size.width, 0);
  EXPECT_NEAR(bounds_of("tl-overlays").size.height, 48, 0.5) << "the row shrinks back without the overlap";
}


// On a card that a 3D move tilts, the selected box's frame and handles sit on
// the box the stage's picture shows: inside the picture's box just within
// each corner handle, outside it just beyond.
TEST_F(EditorOnScreen, OnATiltedCardTheSelectionSitsOnTheOverlayThePictureShows) {
  project::EditDecision edit;
  edit.auto_zoom = false;
  edit.cursor.visible = false;
  edit.bg.radius = 0;
  edit.view.media_epoch_ms = F::kFirstFrameMs;
  edit.view.show_overlays = true;
  edit.transform3d = {editor::testing::steady_move(9000, {0.45f, 0.25f, 0.35f, 0, 0, 1})};
  overlay::OverlaySegment box = overlay::OverlaySegment::new_with_mode(1, 0, 9000, overlay::OverlayMode::box);
  box.mask.center = {0.38f, 0.42f};
  box.mask.shape = overlay::OverlayShape::rectangle;
  box.mask.round = 0;
  box.mask.size = 0.3f;
  box.mask.aspect = 0.6f;
  box.mask.opacity = 1;
  box.mask.color = overlay::OverlayColor::rgb(0xFF00FF);
  edit.overlays = {box};
  ASSERT_TRUE(open_fixture(edit));
  window()->activate();
  (void)editor()->root(app)->update(app, [](EditorView& v, gui::Context<EditorView>& cx) {
    v.seek_to(2000, cx);
    v.select_overlay(0, false);
    cx.notify();
  });
  const auto magenta = [](QRgb c) { return qRed(c) > 225 && qGreen(c) < 40 && qBlue(c) > 225; };
  const auto pixel = [&](gui::Point p) { return on_screen(QRect(on_screen_at(p), QSize(1, 1))).pixel(0, 0); };
  ASSERT_TRUE(app.run_until([&] { return shown("ov-h-0-0") && magenta(pixel(bounds_of("ov-move-0").center())); }, 10s))
      << "the picture draws the box and the stage selects it";
  // The window shows the picture of the playhead a frame or more after the
  // stage has laid out its selection: the corners are read until they agree.
  const auto misplaced = [&] {
    std::string wrong;
    const gui::Point middle = bounds_of("ov-move-0").center();
    for (const int corner : {0, 2, 4, 6}) {
      const gui::Point c = bounds_of(fmt::format("ov-h-0-{}", corner)).center();
      const float dx = middle.x - c.x, dy = middle.y - c.y, len = std::max(std::hypot(dx, dy), 1.0f);
      const gui::Point in{c.x + 9 * dx / len, c.y + 9 * dy / len}, out{c.x - 9 * dx / len, c.y - 9 * dy / len};
      if (!magenta(pixel(in))) wrong += fmt::format("not magenta just inside corner {}; ", corner);
      if (magenta(pixel(out))) wrong += fmt::format("magenta just outside corner {}; ", corner);
    }
    return wrong;
  };
  std::string wrong;
  EXPECT_TRUE(app.run_until([&] { return view().stage_state().picture_playhead_ms == 2000u && (wrong = misplaced()).empty(); }, 10s))
      << wrong;
  if (const char* out = std::getenv("PIVRA_STAGE_SHOTS"))
    on_screen(QRect(on_screen_at({0, 0}), window()->qt_widget()->size()))
        .save(QString::fromStdString(fmt::format("{}/tilted-selection.png", out)));
}

// The annotation bar's arrow drawn on the stage with the pointer: on screen
// and as a chip of the overlay row; its body moves it, its end handle bends
// it, and the export's still of that frame shows it where the stage does.
// The bar itself is dragged aside by its body.
TEST_F(EditorOnScreen, AnArrowDrawnOnTheStageMovesBendsAndExportsWhereItIsShown) {
  project::EditDecision edit = plain_segments();
  const auto bundle = open_fixture(edit);
  ASSERT_TRUE(bundle);
  window()->activate();
  settle(200ms);
  const auto drag = [&](QPoint from, QPoint to) {
    ASSERT_EQ(xdotool(app, drag_words(from, to, 10)), 0);
    settle(300ms);
  };
  const auto shot = [&](const char* name) {
    if (const char* out = std::getenv("PIVRA_STAGE_SHOTS"))
      on_screen(QRect(on_screen_at({0, 0}), window()->qt_widget()->size()))
          .save(QString::fromStdString(fmt::format("{}/{}.png", out, name)));
  };
  const auto card_at = [&](float x, float y) {
    const gui::Bounds c = bounds_of("stage-card");
    return on_screen_at({c.left() + c.size.width * x, c.top() + c.size.height * y});
  };

  // The bar from the canvas toolbar, the arrow from the bar, a drag on the card.
  click_at(app, on_screen_at(bounds_of("canvas-annotate").center()));
  ASSERT_TRUE(app.run_until([&] { return bounds_of("annotate-bar").size.width > 0; }, 30s));
  click_at(app, on_screen_at(bounds_of("ab-arrow").center()));
  ASSERT_TRUE(app.run_until([&] { return view().overlay_tool == overlay::OverlayMode::arrow && !view().annotate_select(); }, 30s));
  drag(card_at(0.25f, 0.65f), card_at(0.6f, 0.35f));
  ASSERT_EQ(view().project->edit.overlays.size(), 1u);
  const auto arrow = [&] { return view().project->edit.overlays[0]; };
  EXPECT_EQ(arrow().mode, overlay::OverlayMode::arrow);
  EXPECT_NEAR(arrow().mask.view().from[0], 0.25f, 0.01f);
  EXPECT_NEAR(arrow().mask.view().to[1], 0.35f, 0.01f);
  EXPECT_GT(bounds_of("ochip-0").size.width, 0) << "its chip on the overlay row";
  EXPECT_EQ(project::Project::open(*bundle)->edit.overlays.size(), 1u) << "saved";
  shot("arrow-drawn");
  // Red on screen halfway along it (its stroke is pixels of the produced
  // video, a few on the stage drawing it smaller: a pixel or two about the point).
  const auto reddish = [&](QPoint p) {
    const QImage around = on_screen(QRect(p - QPoint(2, 2), QSize(5, 5)));
    for (int y = 0; y < around.height(); ++y)
      for (int x = 0; x < around.width(); ++x) {
        const QRgb c = around.pixel(x, y);
        if (qRed(c) > 180 && qGreen(c) < 110 && qBlue(c) < 110) return true;
      }
    return false;
  };
  EXPECT_TRUE(app.run_until([&] { return reddish(card_at(0.425f, 0.5f)); }, 30s)) << "the arrow is drawn";

  // The body moves it a tenth of the card right; the end handle bends it down.
  const gui::Bounds card = bounds_of("stage-card");
  const auto before = arrow().mask.view();
  const QPoint body = on_screen_at(bounds_of("ov-move-0").center());
  drag(body, body + QPoint(int(card.size.width * 0.1f), 0));
  EXPECT_NEAR(arrow().mask.view().from[0], before.from[0] + 0.1f, 0.01f);
  EXPECT_NEAR(arrow().mask.view().to[0], before.to[0] + 0.1f, 0.01f);
  const QPoint end = on_screen_at(bounds_of("ov-ah-0-1").center());
  drag(end, end + QPoint(0, int(card.size.height * 0.15f)));
  EXPECT_NEAR(arrow().mask.view().to[1], before.to[1] + 0.15f, 0.01f);
  EXPECT_EQ(view().undo_stack.size(), 3u) << "drawn, moved, bent: three undo steps";
  shot("arrow-moved");

  // Unselected, the stage over the arrow's box is the export's still.
  change_view([](EditorView& v) {
    v.selected_overlay.reset();
    v.selected_overlays.clear();
  });
  settle(300ms);
  const QRect at = on_screen_rect("stage-picture");
  const gui::Bounds picture = bounds_of("stage-picture"), shown_card = bounds_of("stage-card");
  const overlay::Rect box = editor::overlay_stage_box(arrow(), shown_card.size.width, shown_card.size.height);
  const QRect region = in_pixels(QRect(int(shown_card.left() - picture.left() + box.x),
                                       int(shown_card.top() - picture.top() + box.y), int(box.w), int(box.h)),
                                 device_scale());
  const auto still = export_still(*bundle, view().project->edit, view().playhead_ms,
                                  view().still_position_ms() - view().media_epoch_ms(), pixels_w(at), pixels_h(at));
  ASSERT_TRUE(still);
  double best = 0;
  for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline && best < 40; settle(200ms))
    best = std::max(best, psnr(on_screen_pixels(at).copy(region), still->copy(region)));
  EXPECT_GE(best, 40.0) << "the stage and the export's still over the arrow's box";
  if (const char* out = std::getenv("PIVRA_STAGE_SHOTS")) {
    on_screen_pixels(at).save(QString::fromStdString(fmt::format("{}/stage-arrow.png", out)));
    still->save(QString::fromStdString(fmt::format("{}/export-arrow.png", out)));
  }

  // The bar dragged by its body (the stroke label) 120 left and 90 down.
  const gui::Bounds bar = bounds_of("annotate-bar");
  const QPoint grip = on_screen_at({bar.right() - 12, bar.center().y});
  drag(grip, grip + QPoint(-120, 90));
  EXPECT_NEAR(bounds_of("annotate-bar").left(), bar.left() - 120, 2);
  EXPECT_NEAR(bounds_of("annotate-bar").top(), bar.top() + 90, 2);
  EXPECT_EQ(view().project->edit.overlays.size(), 1u) << "the bar's drag draws nothing";
  shot("bar-aside");
}


// Every overlay kind, one at a time on the card: the export's frame shows it
// (its box differs from the frame without it) and the stage over its box is
// that frame.
TEST_F(EditorOnScreen, EveryOverlayKindOnTheStageIsTheExportsFrame) {
  project::EditDecision edit = plain_segments();
  const auto bundle = open_fixture(edit);
  ASSERT_TRUE(bundle);
  window()->activate();
  settle(200ms);

  using M = overlay::OverlayMode;
  const auto kind = [](M mode) {
    auto seg = overlay::OverlaySegment::new_with_mode(1, 0, 60'000, mode);
    overlay::OverlayLayer& l = seg.active();
    l.center = {0.45f, 0.45f};
    l.opacity = 1;
    l.color = overlay::OverlayColor::rgb(0xE03020);
    overlay::OverlayContent& c = l.content_mut();
    if (mode == M::arrow) c.from = {0.25f, 0.6f}, c.to = {0.6f, 0.3f};
    if (mode == M::pen) c.points = {{0.3f, 0.5f}, {0.4f, 0.35f}, {0.55f, 0.55f}, {0.65f, 0.4f}};
    if (mode == M::text) c.text = "Ship it", c.text_size = 40;
    if (mode == M::step) c.text = "3";
    if (mode == M::magnifier) c.magnify = 2.5f;
    return seg;
  };
  const QRect at = on_screen_rect("stage-picture");
  const gui::Bounds picture = bounds_of("stage-picture"), card = bounds_of("stage-card");
  const auto still_of = [&](const project::EditDecision& e) {
    return export_still(*bundle, e, view().playhead_ms, view().still_position_ms() - view().media_epoch_ms(),
                        pixels_w(at), pixels_h(at));
  };
  const auto bare = still_of(edit);
  ASSERT_TRUE(bare);
  const std::pair<M, const char*> kinds[] = {
      {M::mask, "mask"},   {M::highlight, "highlight"}, {M::arrow, "arrow"},       {M::box, "box"},
      {M::outline, "outline"}, {M::circle, "circle"},   {M::text, "text"},         {M::mosaic, "mosaic"},
      {M::highlighter, "highlighter"}, {M::step, "step"}, {M::blur, "blur"},       {M::pen, "pen"},
      {M::magnifier, "magnifier"}};
  for (const auto& [mode, name] : kinds) {
    const overlay::OverlaySegment seg = kind(mode);
    SCOPED_TRACE(name);
    change_view([&](EditorView& v) {
      v.project->edit.overlays = {seg};
      v.selected_overlay.reset();
      v.selected_overlays.clear();
    });
    const auto still = still_of(view().project->edit);
    ASSERT_TRUE(still);
    // The box with a margin, where a stroke's edge or a ring may reach.
    const overlay::Rect box = editor::overlay_stage_box(seg, card.size.width, card.size.height);
    const QRect region = in_pixels(QRect(int(card.left() - picture.left() + box.x) - 6,
                                         int(card.top() - picture.top() + box.y) - 6, int(box.w) + 12, int(box.h) + 12),
                                   device_scale())
                             .intersected(QRect(0, 0, bare->width(), bare->height()));
    // The export draws it: a share of its box's pixels plainly changed. (A
    // ratio of signal to noise over the box would hang on the stage's size:
    // a text's glyphs are a small part of its box, and on a small stage they
    // are softer, their pixels changed by less, though as many.)
    EXPECT_GE(clearly_changed_share(bare->copy(region), still->copy(region)), 0.005) << "the export draws it";
    double best = 0;
    for (const auto deadline = Clock::now() + 5s; Clock::now() < deadline && best < 40; settle(100ms))
      best = std::max(best, psnr(on_screen_pixels(at).copy(region), still->copy(region)));
    EXPECT_GE(best, 40.0) << "the stage over its box is the export's frame";
    if (const char* out = std::getenv("PIVRA_STAGE_SHOTS")) {
      on_screen_pixels(at).save(QString::fromStdString(fmt::format("{}/stage-{}.png", out, name)));
      still->save(QString::fromStdString(fmt::format("{}/export-{}.png", out, name)));
    }
  }
}

// The annotation inspector on a take with an arrow, a box and a text: a
// chip's press shows its overlay's inspector; the shape dropdown turns the
// box round on the stage, the stroke's plus (scrolled to with the wheel)
// thickens the drawn arrow, and text typed into the text section shows on it.
TEST_F(EditorOnScreen, TheAnnotationInspectorEditsWhatTheStageShows) {
  project::EditDecision edit = segments_edit();
  edit.zooms.clear();
  edit.auto_zoom = false;
  edit.cursor.visible = false;
  edit.bg.radius = 0;
  using M = overlay::OverlayMode;
  edit.overlays = {overlay::OverlaySegment::new_with_mode(1, 0, 4000, M::arrow),
                   overlay::OverlaySegment::new_with_mode(2, 0, 4000, M::box),
                   overlay::OverlaySegment::new_with_mode(3, 0, 4000, M::text)};
  auto& arrow = edit.overlays.edit(0).mask;
  arrow.content_mut().from = {0.1f, 0.8f};
  arrow.content_mut().to = {0.4f, 0.8f};
  arrow.stroke_px = 6;
  arrow.color = overlay::OverlayColor::rgb(0xEF4444);
  auto& box = edit.overlays.edit(1).mask;
  box.shape = overlay::OverlayShape::rectangle;
  box.round = 0;
  box.center = {0.75f, 0.3f};
  box.size = 0.2f;
  box.aspect = 1;
  box.opacity = 1;
  box.color = overlay::OverlayColor::rgb(0x2050F0);
  edit.overlays.edit(2).mask.center = {0.3f, 0.3f};
  edit.overlays.edit(2).mask.content_mut().text_size = 40;
  const auto bundle = open_fixture(edit);
  ASSERT_TRUE(bundle);
  window()->activate();
  settle(200ms);
  const auto shot = [&](const char* name) {
    if (const char* out = std::getenv("PIVRA_STAGE_SHOTS"))
      on_screen(QRect(on_screen_at({0, 0}), window()->qt_widget()->size()))
          .save(QString::fromStdString(fmt::format("{}/{}.png", out, name)));
  };
  // The inspector scrolled with the wheel until an element of it is in view.
  const auto reveal = [&](std::string_view id) {
    const gui::Bounds pane = bounds_of("inspector-body");
    const float bottom = pane.top() + pane.size.height;
    const QPoint over = on_screen_at(pane.center());
    for (int i = 0; i < 30 && bounds_of(id).top() + bounds_of(id).size.height > bottom; ++i) {
      ASSERT_EQ(wheel_at(app, over, true), 0);
      settle(50ms);
    }
  };
  const auto press = [&](std::string_view id) {
    if (!id.starts_with("ochip-")) reveal(id);
    const gui::Bounds b = bounds_of(id);
    ASSERT_GT(b.size.width, 0) << id;
    // A chip's top left: the overlapping chips of the row stack below it.
    click_at(app, on_screen_at(id.starts_with("ochip-") ? b.origin + gui::Point{12, 5} : b.center()));
    settle(300ms);
  };
  const auto card_rect = [&](float x0, float y0, float x1, float y1) {
    const gui::Bounds c = bounds_of("stage-card");
    const QPoint a = on_screen_at({c.left() + c.size.width * x0, c.top() + c.size.height * y0});
    const QPoint b = on_screen_at({c.left() + c.size.width * x1, c.top() + c.size.height * y1});
    return QRect(a, b);
  };
  const auto count = [&](QRect r, auto&& is) {
    const QImage img = on_screen(r);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += is(img.pixel(x, y)) ? 1 : 0;
    return n;
  };
  const auto blue = [](QRgb c) { return qBlue(c) > 200 && qRed(c) < 80 && qGreen(c) < 120; };

  // Each chip shows its overlay's inspector.
  press("ochip-0");
  ASSERT_EQ(view().selected_overlay, 0u);
  EXPECT_GT(bounds_of("ov-arrow-dd").size.width, 0) << "the arrow's head dropdown";
  EXPECT_EQ(bounds_of("ov-shape-dd").size.width, 0) << "an arrow has no shape";
  press("ochip-1");
  ASSERT_EQ(view().selected_overlay, 1u);
  ASSERT_GT(bounds_of("ov-shape-dd").size.width, 0);
  shot("inspector-box");

  // The box made a circle: its corner is the picture again, its middle still blue.
  const QRect corner = card_rect(0.655f, 0.13f, 0.675f, 0.16f), middle = card_rect(0.74f, 0.28f, 0.76f, 0.32f);
  ASSERT_TRUE(app.run_until([&] { return count(corner, blue) > 0; }, 30s));
  press("ov-shape-dd");
  ASSERT_GT(bounds_of("ov-shape-Circle").size.width, 0);
  shot("inspector-shape-menu");
  press("ov-shape-Circle");
  EXPECT_EQ(view().project->edit.overlays[1].mask.shape, overlay::OverlayShape::circle);
  EXPECT_FALSE(view().inspector_state->open_dropdown) << "the pick closes the menu";
  EXPECT_TRUE(app.run_until([&] { return count(corner, blue) == 0; }, 30s)) << "the corner is no longer drawn";
  EXPECT_GT(count(middle, blue), 0);

  // The arrow's stroke plus: the drawn line is thicker.
  const auto red = [](QRgb c) { return qRed(c) > 180 && qGreen(c) < 110 && qBlue(c) < 110; };
  press("ochip-0");
  const QRect line = card_rect(0.15f, 0.7f, 0.3f, 0.9f);
  const int thin = count(line, red);
  ASSERT_GT(thin, 0);
  for (int i = 0; i < 3; ++i) press("ov-stroke-plus");
  EXPECT_EQ(view().project->edit.overlays[0].mask.stroke_px, 15) << "6 px and three twentieths of 1..64";
  EXPECT_TRUE(app.run_until([&] { return count(line, red) > thin * 3 / 2; }, 30s)) << "thin " << thin;
  shot("inspector-arrow");

  // Text typed into the text section shows on the stage, saved at Enter.
  press("ochip-2");
  ASSERT_GT(bounds_of("ov-text").size.width, 0);
  const QRect label = card_rect(0.15f, 0.22f, 0.45f, 0.38f);
  const QImage before = on_screen(label);
  press("ov-text");
  ASSERT_TRUE(view().overlay_text_input);
  ASSERT_EQ(xdotool(app, {"key", "ctrl+a", "type", "--delay", "30", "Wow"}), 0);
  ASSERT_EQ(xdotool(app, {"key", "Return"}), 0);
  ASSERT_TRUE(app.run_until([&] { return view().project->edit.overlays[2].mask.view().text == "Wow"; }, 30s))
      << view().project->edit.overlays[2].mask.view().text;
  settle(300ms);
  EXPECT_NE(on_screen(label), before) << "the stage shows the new text";
  EXPECT_EQ(project::Project::open(*bundle)->edit.overlays[2].mask.view().text, "Wow");
  shot("inspector-text");

}

}  // namespace
}  // namespace pivra::windows

namespace pivra::windows {
namespace {

// The colour a two-colour wallpaper paints at pixel (x, y) of a w x h picture.
QColor painted(const project::BuiltinWallpaper& wp, int x, int y, int w, int h) {
  const double cx = w / 2.0, cy = h / 2.0;
  const double t = wp.style == project::WallpaperStyle::linear ? double(y) / (h - 1)
                                                               : std::min(std::hypot(x - cx, y - cy) / std::hypot(cx, cy), 1.0);
  const auto a = bg_bake::parse_hex_rgb(wp.color), b = bg_bake::parse_hex_rgb(wp.color2);
  const auto mix = [&](int c) { return int(std::lround(a[c] + (b[c] - a[c]) * t)); };
  return QColor(mix(0), mix(1), mix(2));
}

bool near(QRgb p, const QColor& want, int tolerance = 12) {
  return std::abs(qRed(p) - want.red()) <= tolerance && std::abs(qGreen(p) - want.green()) <= tolerance &&
         std::abs(qBlue(p) - want.blue()) <= tolerance;
}

// The Background tab on screen: every swatch of two packs repaints the
// stage's background (its two colours where the bake puts them), the margin
// slider shrinks the card, a picture chosen in the desktop's file dialog
// shows behind the card, Fill and Fit switch how it sits, and the export's
// still of the frame has the same background.
TEST_F(EditorOnScreen, TheBackgroundTabRepaintsTheStageAsTheExportPaintsIt) {
  project::EditDecision edit;
  edit.auto_zoom = false;
  edit.cursor.visible = false;
  edit.bg.radius = 0;
  edit.bg.padding = 0.08f;
  const auto bundle = open_fixture(edit);
  ASSERT_TRUE(bundle);
  window()->activate();
  settle(200ms);
  // The inspector's column scrolls under the wheel until the element is in view.
  const auto reveal = [&](std::string_view id) {
    const gui::Bounds body = bounds_of("inspector-body");
    for (int i = 0; i < 40; ++i) {
      const gui::Bounds b = bounds_of(id);
      if (b.top() >= body.top() && b.bottom() <= body.bottom()) return;
      const QPoint over = on_screen_at(body.center());
      (void)wheel_at(app, over, b.bottom() > body.bottom());
      settle(60ms);
    }
  };
  const auto click = [&](std::string_view id) {
    reveal(id);
    const gui::Bounds b = bounds_of(id);
    ASSERT_GT(b.size.width, 0) << id;
    const gui::Bounds body = bounds_of("inspector-body"), in = bounds_of("inspector"), panel = bounds_of("background-inspector");
    ASSERT_TRUE(b.top() >= body.top() && b.bottom() <= body.bottom())
        << id << " " << b.top() << ".." << b.bottom() << " body " << body.top() << ".." << body.bottom() << " inspector "
        << in.top() << ".." << in.bottom() << " panel " << panel.top() << ".." << panel.bottom();
    click_at(app, on_screen_at(b.center()));
  };
  const auto shot = [&](const char* name) {
    if (const char* out = std::getenv("PIVRA_STAGE_SHOTS"))
      on_screen(QRect(on_screen_at({0, 0}), window()->qt_widget()->size())).save(QString::fromStdString(fmt::format("{}/{}.png", out, name)));
  };

  click("fill-w");
  ASSERT_TRUE(app.run_until([&] { return view().project->edit.bg.wallpaper_key == "0"; }, 30s)) << "the first Featured one";

  for (const project::WallpaperPack pack : {project::WallpaperPack::star, project::WallpaperPack::spring}) {
    const std::string name(project::wallpaper_pack_name(pack));
    click("wpack-" + name);
    ASSERT_TRUE(app.run_until([&] { return view().wallpaper_tab() == pack; }, 30s));
    for (const project::BuiltinWallpaper& wp : project::builtin_wallpapers(pack)) {
      SCOPED_TRACE(fmt::format("{} {}", name, wp.key));
      click(fmt::format("wp-{}-{}", name, wp.key));
      ASSERT_TRUE(app.run_until([&] { return view().project->edit.bg.wallpaper_key == wp.key &&
                                             view().project->edit.bg.wallpaper_pack == pack; }, 30s));
      const QRect at = on_screen_rect("stage-picture");
      ASSERT_GT(at.width(), 200);
      // Near a corner and the middle of the top and bottom margins; a star
      // dot on a point is stepped over by trying its right neighbours.
      const std::pair<int, int> points[] = {{3, 3}, {at.width() / 2, 3}, {3, at.height() - 4}};
      for (const auto& [x, y] : points) {
        EXPECT_TRUE(app.run_until([&] {
          const QImage shown = on_screen(at);
          for (int dx = 0; dx < 3; ++dx)
            if (near(shown.pixel(x + dx, y), painted(wp, x + dx, y, at.width(), at.height()))) return true;
          return false;
        }, 30s)) << "at " << x << "," << y << ": " << QColor(on_screen(at).pixel(x, y)).name().toStdString() << ", wanted "
                << painted(wp, x, y, at.width(), at.height()).name().toStdString();
      }
    }
  }
  shot("background-spring");

  // The margin slider: dragged from 8 % to about 24 %, the card shrinks.
  const float wide = bounds_of("stage-card").size.width;
  reveal("bg-padding");
  const gui::Bounds track = bounds_of("bg-padding");
  const QPoint knob = on_screen_at(bounds_of("bg-padding-knob").center());
  const QPoint to = on_screen_at({track.left() + 0.6f * track.size.width, track.center().y});
  ASSERT_EQ(xdotool(app, move_to(knob) << "mousedown" << "1" << "sleep" << "0.05" << move_to({knob.x() + 20, knob.y()})
                              << "sleep" << "0.05" << move_to(to) << "sleep" << "0.05" << "mouseup" << "1"),
            0);
  ASSERT_TRUE(app.run_until([&] { return std::abs(view().project->edit.bg.padding - 0.24f) < 0.015f; }, 30s))
      << view().project->edit.bg.padding;
  ASSERT_TRUE(app.run_until([&] { return bounds_of("stage-card").size.width < 0.85f * wide; }, 30s))
      << bounds_of("stage-card").size.width << " of " << wide;
  EXPECT_EQ(project::Project::open(*bundle)->edit.bg.padding, view().project->edit.bg.padding) << "saved";

  // A picture chosen in the desktop's file dialog: 100 x 50, blue above yellow.
  const fs::path file = dir.path() / "backdrop.png";
  QImage picture(100, 50, QImage::Format_RGB32);
  picture.fill(QColor("#2040C0"));
  for (int y = 25; y < 50; ++y)
    for (int x = 0; x < 100; ++x) picture.setPixel(x, y, qRgb(0xE0, 0xC0, 0x20));
  ASSERT_TRUE(picture.save(QString::fromStdString(file.string())));
  gui::set_file_dialogs(app, gui::make_qt_file_dialogs(app));
  click("fill-i");
  ASSERT_TRUE(app.run_until([&] { return bounds_of("bg-choose-img").size.width > 0; }, 30s));
  click("bg-choose-img");
  QFileDialog* dialog = nullptr;
  ASSERT_TRUE(app.run_until([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
    return dialog != nullptr;
  }, 30s));
  settle(400ms);  // placed and focused by the window manager
  ASSERT_EQ(xdotool(app, {"type", "--delay", "20", QString::fromStdString(file.string())}), 0);
  ASSERT_EQ(xdotool(app, {"key", "Return"}), 0);
  ASSERT_TRUE(app.run_until([&] { return view().project->edit.bg.wallpaper == file.string(); }, 30s));
  EXPECT_EQ(view().project->edit.bg.fill, project::BackgroundFill::image);
  EXPECT_EQ(view().project->edit.bg.color, "#2040C0") << "the colours sampled from the picture";
  EXPECT_EQ(view().project->edit.bg.color2, "#E0C020");
  ASSERT_TRUE(app.run_until([&] { return bounds_of("bg-img-preview").size.width > 0; }, 30s));

  const QRect at = on_screen_rect("stage-picture");
  const int W = at.width(), H = at.height();
  const QColor blue("#2040C0"), yellow("#E0C020");
  // Fill: the 2:1 picture covers the 16:9 picture, cut at the sides: yellow along the bottom.
  EXPECT_TRUE(app.run_until([&] {
    const QImage shown = on_screen(at);
    return near(shown.pixel(W / 2, 3), blue) && near(shown.pixel(W / 2, H - 4), yellow);
  }, 30s));
  shot("background-fill");
  // Fit: the whole picture inside, centred, the first colour above and below.
  click("fit-contain");
  ASSERT_TRUE(app.run_until([&] { return view().project->edit.bg.image_fit == project::ImageFit::contain; }, 30s));
  const double s = std::min(W / 100.0, H / 50.0);
  const int shown_h = std::clamp(int(std::lround(s * 50)), 1, H), top = (H - shown_h) / 2;
  EXPECT_TRUE(app.run_until([&] {
    const QImage shown = on_screen(at);
    return near(shown.pixel(W / 2, top + shown_h - 4), yellow) && near(shown.pixel(W / 2, top + shown_h + 3), blue) &&
           near(shown.pixel(W / 2, H - 4), blue);
  }, 30s)) << "the picture's " << shown_h << " rows from row " << top;
  shot("background-fit");

  // The export's still of the same frame: the same background around the same card.
  const auto still = export_still(*bundle, view().project->edit, view().playhead_ms,
                                  view().still_position_ms() - view().media_epoch_ms(), pixels_w(at), pixels_h(at));
  ASSERT_TRUE(still);
  double best = 0;
  for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline && best < 45; settle(200ms))
    best = std::max(best, psnr(on_screen_pixels(at), *still));
  EXPECT_GE(best, 45.0);
  if (const char* out = std::getenv("PIVRA_STAGE_SHOTS")) still->save(QString::fromStdString(fmt::format("{}/export-fit.png", out)));
}


// The 3D Motion and Camera tabs used as a user does: a 3D range placed at
// the playhead, its start pose aimed on the pose pad, and a camera layout
// range switched to a split.
struct MotionOnScreen : EditorOnScreen {
  // The whole frame on a plain colour, nothing over it.
  static project::EditDecision plain_take() {
    project::EditDecision edit;
    edit.auto_zoom = false;
    edit.cursor.visible = false;
    edit.bg.color = "#30405A";
    return edit;
  }
  // The plain take with this margin, opened, focused and stopped at `playhead_ms`.
  std::optional<fs::path> open_plain(float padding, std::uint64_t playhead_ms) {
    project::EditDecision edit = plain_take();
    edit.bg.padding = padding;
    auto bundle = open_fixture(edit);
    if (!bundle) return bundle;
    window()->activate();
    change_view([&](EditorView& v) { v.playhead_ms = playhead_ms; });
    return bundle;
  }
  // Scrolls the inspector until `id` lies wholly inside the window. The wheel
  // is turned over the body's left margin, over none of its controls: the
  // pose pad takes the wheel for the card's scale and the inspector does not
  // scroll under it. A turn that moves nothing fails at once.
  bool reveal(std::string_view id) {
    for (int i = 0; i < 40; ++i) {
      const gui::Bounds b = bounds_of(id), body = bounds_of("inspector-body");
      if (b.size.width <= 0) {
        if (!app.run_until([&] { return bounds_of(id).size.width > 0; }, 30s)) return false;
        continue;
      }
      if (b.top() >= body.top() && b.bottom() <= body.bottom()) return true;
      const QPoint at = on_screen_at({body.left() + 6, body.center().y});
      if (wheel_at(app, at, b.top() >= body.top()) != 0) return false;
      if (!app.run_until([&] { return bounds_of(id).top() != b.top(); }, 10s)) return false;
    }
    return false;
  }
  void shot(const char* name) {
    if (const char* out = std::getenv("PIVRA_STAGE_SHOTS"))
      on_screen(QRect(on_screen_at({0, 0}), window()->qt_widget()->size())).save(QString::fromStdString(fmt::format("{}/{}.png", out, name)));
  }
  // The still of the playhead shown, and the stage matching the export's still of that frame.
  double stage_against_export(const fs::path& bundle, const QImage* camera = nullptr) {
    (void)editor()->root(app)->update(app, [](EditorView& v, gui::Context<EditorView>& cx) { v.start_preview(false, cx); });
    if (!app.run_until([&] { return view().screen_frame().has_value(); }, 10s)) return 0;
    // The restart dropped the camera's picture (this take has no camera movie): handed over again.
    if (camera) change_view([&](EditorView& v) { v.camera_frame() = gui::RenderImage::from_qimage(*camera); });
    settle(600ms);
    const QRect at = on_screen_rect("stage-picture");
    const auto still = export_still(bundle, view().project->edit, view().playhead_ms,
                                    view().still_position_ms() - view().media_epoch_ms(), pixels_w(at), pixels_h(at),
                                    camera);
    if (!still) return 0;
    double best = 0;
    for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline && best < 45; settle(200ms))
      best = std::max(best, psnr(on_screen_pixels(at), *still));
    return best;
  }
};

TEST_F(MotionOnScreen, ThePosePadTurnsTheCardOnTheStageAsTheExportDoes) {
  const auto bundle = open_plain(0.08f, 3000);
  ASSERT_TRUE(bundle);
  click("tab-xform3d");
  ASSERT_TRUE(app.run_until([&] { return view().inspector_tab == editor::InspectorTab::Transform3d; }, 30s));
  ASSERT_TRUE(reveal("xform3d-add"));
  click("xform3d-add");
  ASSERT_TRUE(app.run_until([&] { return view().selected_transform3d.has_value(); }, 30s)) << "a range at the playhead";
  const auto range = [&] { return view().project->edit.transform3d.at(*view().selected_transform3d); };
  EXPECT_LE(range().start_ms, 3000u);
  EXPECT_GT(range().end_ms, 3000u);
  EXPECT_EQ(view().toast_text().value_or(""), "3D range added");
  // A quarter into the range the card shows its start pose, settled in (at
  // the range's very start it is still the card's idle pose).
  const std::uint64_t early = range().start_ms + (range().end_ms - range().start_ms) / 4;
  change_view([early](EditorView& v) { v.playhead_ms = early; });

  // Its start pose edited: the card at the range's start shows it.
  ASSERT_TRUE(reveal("x3d-pose-start"));
  click("x3d-pose-start");
  ASSERT_TRUE(app.run_until([&] { return !view().transform3d_state->edit_end_pose; }, 30s));
  const gui::Bounds card_before = bounds_of("stage-card");
  shot("motion-before");

  // 50 px to the right on the pad, in small steps, the button held.
  ASSERT_TRUE(reveal("xform3d-pad"));
  const float yaw = range().start.yaw;
  ASSERT_LT(yaw, 0.5f);
  const QPoint from = on_screen_at(bounds_of("xform3d-pad").center());
  ASSERT_EQ(xdotool(app, drag_words({from.x() - 25, from.y()}, {from.x() + 25, from.y()}, 10)), 0);
  // The last move sets the pose; the release, which may come a moment later, ends the drag.
  ASSERT_TRUE(app.run_until([&] { return std::abs(range().start.yaw - (yaw + 0.4f)) < 1e-3f; }, 30s))
      << "yaw " << range().start.yaw << " from " << yaw;
  EXPECT_FALSE(range().continuity) << "a start pose set by hand";
  EXPECT_TRUE(app.run_until([&] { return !view().transform3d_state->xform3d_pad_drag; }, 30s))
      << "the release ends the drag";
  EXPECT_EQ(project::Project::open(*bundle)->edit.transform3d.at(0).start.yaw, range().start.yaw) << "saved";
  settle(300ms);
  shot("motion-turned");

  // The card turned on the stage: tilted, its outline no longer the flat card's.
  EXPECT_TRUE(window()->tree().find("stage-card") != nullptr);
  const gui::Bounds card_after = bounds_of("stage-card");
  EXPECT_NE(card_after, card_before) << "the turned card stands differently";
  // And the export's still of this frame shows the same turn.
  EXPECT_GE(stage_against_export(*bundle), 45.0);
}

TEST_F(MotionOnScreen, ASplitLayoutRangeSetsScreenAndCameraSideBySideWithItsTransitions) {
  const auto bundle = open_fixture(plain_take());
  ASSERT_TRUE(bundle);
  QImage camera(640, 360, QImage::Format_ARGB32);
  camera.fill(QColor(210, 140, 60));
  change_view([&](EditorView& v) {
    v.tracks_present.camera = true;
    v.camera_frame() = gui::RenderImage::from_qimage(camera);
    v.playhead_ms = 3000;
  });
  window()->activate();
  ASSERT_TRUE(app.run_until([&] { return bounds_of("pip-canvas").size.width > 0; }, 30s)) << "the bubble at its corner";
  const gui::Bounds bubble = bounds_of("pip-canvas");

  click("tab-cam-layout");
  ASSERT_TRUE(app.run_until([&] { return shown("cam-layout-add"); }, 30s));
  ASSERT_TRUE(reveal("cam-layout-add"));
  click("cam-layout-add");
  ASSERT_TRUE(app.run_until([&] { return view().selected_camera_layout.has_value(); }, 30s));
  ASSERT_TRUE(reveal("cam-r-split"));
  click("cam-r-split");
  const auto layout = [&] { return view().project->edit.camera_layouts.at(*view().selected_camera_layout); };
  ASSERT_TRUE(app.run_until([&] { return layout().stage == camera_layout::CameraStage::split; }, 30s));
  EXPECT_EQ(project::Project::open(*bundle)->edit.camera_layouts.at(0).stage, camera_layout::CameraStage::split) << "saved";
  ASSERT_TRUE(shown("cam-r-sl-left")) << "the side chips of a split";
  const auto l = layout();
  // The stage chips restart the camera's preview; this take has no camera
  // movie, so its picture is handed over again as the preview would.
  change_view([&](EditorView& v) { v.camera_frame() = gui::RenderImage::from_qimage(camera); });
  ASSERT_GT(l.transition_in_ms, 100u);

  // The playhead through the range: bubble, half way in, side by side, half way out, bubble.
  const auto at = [&](std::uint64_t ms) {
    change_view([ms](EditorView& v) { v.playhead_ms = ms; });
    settle(150ms);
    return std::pair{bounds_of("pip-canvas"), bounds_of("stage-card")};
  };
  const std::uint64_t held = (l.start_ms + l.transition_in_ms + l.end_ms - l.transition_out_ms) / 2;
  const auto [cam_held, screen_held] = at(held);
  shot("layout-split");
  EXPECT_NEAR(cam_held.right(), screen_held.left(), 2) << "the camera at the left, the screen beside it";
  EXPECT_NEAR(cam_held.size.height, screen_held.size.height, 2);
  EXPECT_GT(cam_held.size.width, 1.5f * bubble.size.width);
  EXPECT_GE(stage_against_export(*bundle, &camera), 45.0) << "as the export composes it";
  for (const std::uint64_t mid : {l.start_ms + l.transition_in_ms / 2, l.end_ms - l.transition_out_ms / 2}) {
    SCOPED_TRACE(mid);
    const auto [cam, screen] = at(mid);
    EXPECT_GT(cam.size.width, bubble.size.width + 4) << "on its way";
    EXPECT_LT(cam.size.width, cam_held.size.width - 4);
  }
  const auto [cam_after, screen_after] = at(std::min(l.end_ms + 200, view().duration_ms - 1));
  EXPECT_NEAR(cam_after.size.width, bubble.size.width, 2) << "back in its bubble after the range";
}

// A take with a real camera movie (a plain red picture): Remove Background
// sends its frames to the service (a local HTTPS stand-in here) and the
// bubble on the stage shows the cut-out it answers, whose transparent
// pixels let the backdrop through.
TEST_F(MotionOnScreen, TheCutOutOfTheRemovalServiceShowsInTheBubbleOnTheStage) {
  using update::testing::TlsServer;
  QImage cut(64, 48, QImage::Format_ARGB32);
  cut.fill(Qt::transparent);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  cut.save(&buffer, "PNG");
  TlsServer service([&](const update::testing::SeenRequest&, const TlsServer::Send& send) {
    send(TlsServer::reply(200, png.toStdString(), "Content-Type: image/png\r\n"));
  });

  project::EditDecision edit = plain_take();
  edit.bg.padding = 0.08f;
  const auto bundle = editor::testing::make_bundle(dir.path(), "Camera.cobrune", edit);
  ASSERT_TRUE(bundle);
  ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=640x360:r=10:d=10", "-c:v",
                                         "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                         QString::fromStdString((*bundle / base::bundle::kCamera).string())}),
            0);
  {
    auto text = base::read_file(*bundle / "session.json");
    ASSERT_TRUE(text);
    auto manifest = store::SessionManifest::deserialize_from_str(*text);
    ASSERT_TRUE(manifest);
    manifest->tracks.push_back({store::TrackKind::camera, std::string(base::bundle::kCamera)});
    auto out = manifest->serialize();
    ASSERT_TRUE(out && base::replace_file(*bundle / "session.json", *out));
  }
  ASSERT_TRUE(open_bundle(*bundle));
  change_view([&](EditorView& v) { v.pip_cutout_service = {service.url("/api/v1"), service.ca_file()}; });
  window()->activate();

  // The bubble's middle, as the screen shows it.
  const auto middle = [&] {
    const QPoint at = on_screen_at(bounds_of("pip-canvas").center());
    return on_screen(QRect(at, QSize(1, 1))).pixel(0, 0);
  };
  const auto red = [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; };
  ASSERT_TRUE(app.run_until([&] { return shown("pip-canvas") && red(middle()); }, 30s)) << "the camera's picture in the bubble";

  click("tab-cam-layout");
  ASSERT_TRUE(app.run_until([&] { return shown("cam-rmbg"); }, 30s));
  ASSERT_TRUE(reveal("cam-rmbg"));
  click("cam-rmbg");
  ASSERT_TRUE(app.run_until([&] { return view().project->edit.camera_pip.remove_bg; }, 30s));
  ASSERT_TRUE(app.run_until([&] { return !service.requests().empty(); }, 30s)) << "a frame goes to the service";
  ASSERT_TRUE(app.run_until([&] { return view().pip_cutout.has_value(); }, 30s)) << "and its cut-out comes back";
  EXPECT_TRUE(app.run_until([&] { return !red(middle()); }, 30s)) << "the bubble shows the cut-out, not the red picture";
  shot("camera-cutout");
}

TEST_F(MotionOnScreen, AnAnchorOfTheCameraGridMovesTheBubbleAndTheSizeStopsAtItsBounds) {
  const auto bundle = open_fixture(plain_take());
  ASSERT_TRUE(bundle);
  QImage camera(640, 360, QImage::Format_ARGB32);
  camera.fill(QColor(60, 160, 90));
  change_view([&](EditorView& v) {
    v.tracks_present.camera = true;
    v.camera_frame() = gui::RenderImage::from_qimage(camera);
  });
  window()->activate();
  click("tab-cam-layout");
  ASSERT_TRUE(app.run_until([&] { return shown("cam-anchor-grid"); }, 30s));
  const gui::Bounds picture = bounds_of("stage-picture");

  // Each corner of the grid puts the bubble in that corner of the picture.
  const struct {
    const char* cell;
    bool left, top;
  } corners[] = {{"cam-tl", true, true}, {"cam-tr", false, true}, {"cam-bl", true, false}, {"cam-br", false, false}};
  for (const auto& c : corners) {
    SCOPED_TRACE(c.cell);
    ASSERT_TRUE(reveal(c.cell));
    click(c.cell);
    ASSERT_TRUE(app.run_until([&] {
      const gui::Bounds b = bounds_of("pip-canvas");
      return b.size.width > 0 && (b.center().x < picture.center().x) == c.left &&
             (b.center().y < picture.center().y) == c.top;
    }, 30s)) << "the bubble in its corner";
    const gui::Bounds b = bounds_of("pip-canvas");
    const float gap_x = c.left ? b.left() - picture.left() : picture.right() - b.right();
    const float gap_y = c.top ? b.top() - picture.top() : picture.bottom() - b.bottom();
    EXPECT_LT(gap_x, picture.size.width * 0.08f);
    EXPECT_LT(gap_y, picture.size.height * 0.12f);
    if (c.left && c.top) shot("camera-top-left");
  }
  EXPECT_EQ(project::Project::open(*bundle)->edit.clips.at(0).camera_placement->anchor, project::PipAnchor::bottom_right);

  // The size slider dragged past both ends stops at 0.12 and 0.55.
  ASSERT_TRUE(reveal("cam-size"));
  const gui::Bounds track = bounds_of("cam-size");
  for (const auto& [x, want] : {std::pair{track.right() + 40, 0.55f}, std::pair{track.left() - 40, 0.12f}}) {
    const QPoint from = on_screen_at(track.center()), to = on_screen_at({x, track.center().y});
    ASSERT_EQ(xdotool(app, drag_words(from, {to.x(), from.y()}, 8)), 0);
    EXPECT_TRUE(app.run_until([&, want = want] { return std::abs(view().project->edit.camera_pip.size - want) < 1e-4f; }, 30s))
        << view().project->edit.camera_pip.size;
  }
  shot("camera-small");
}


// The desktop's wallpapers of this test binary: one picture of soft colours.
const bool desktop_installed = [] {
  QImage picture(640, 400, QImage::Format_RGB32);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x) picture.setPixel(x, y, qRgb(40 + x / 4, 60 + y / 3, 160));
  editor::testing::install_desktop_picture("Lagoon", picture);
  return true;
}();

// The stage and the export's still agree for a mesh preset, a blurred
// wallpaper and the desktop's own picture chosen in the desktop pack.
TEST_F(MotionOnScreen, BlurredMeshAndDesktopBackgroundsShowOnTheStageAsTheExportPaintsThem) {
  const auto bundle = open_plain(0.12f, 2000);
  ASSERT_TRUE(bundle);

  change_view([](EditorView& v) { project::apply_gradient_preset(v.project->edit.bg, 5); });
  EXPECT_GE(stage_against_export(*bundle), 45.0) << "mesh preset";
  shot("background-mesh");

  change_view([](EditorView& v) {
    v.project->edit.bg.fill = project::BackgroundFill::wallpaper;
    v.project->edit.bg.wallpaper_pack = project::WallpaperPack::star;
    v.project->edit.bg.wallpaper_key = "2";
    v.project->edit.bg.blur = 0.5f;
  });
  EXPECT_GE(stage_against_export(*bundle), 45.0) << "blurred starfield";
  shot("background-blur");

  // The desktop pack as a user picks from it: the picture listed with its thumbnail.
  change_view([](EditorView& v) { v.project->edit.bg.blur = 0; });  // the Background tab is shown
  ASSERT_TRUE(reveal("wpack-Macos"));
  click("wpack-Macos");
  ASSERT_TRUE(
      app.run_until([&] { return view().wallpaper_tab() == project::WallpaperPack::macos; }, 30s));
  ASSERT_TRUE(app.run_until([&] { return reveal("wp-macos-Lagoon") && window()->tree().find("wp-macos-Lagoon-img"); }, 30s))
      << "listed with its thumbnail";
  click("wp-macos-Lagoon");
  ASSERT_TRUE(app.run_until([&] { return view().project->edit.bg.wallpaper_key == "Lagoon"; }, 30s));
  EXPECT_EQ(view().project->edit.bg.wallpaper_pack, project::WallpaperPack::macos);
  shot("background-desktop");
  EXPECT_GE(stage_against_export(*bundle), 45.0) << "desktop picture";
}

}  // namespace
}  // namespace pivra::windows
