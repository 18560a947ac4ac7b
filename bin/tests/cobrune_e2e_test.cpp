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

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/replace_file.h"
#include "base/testing/temp_dir.h"
#include "cobrune_child.h"
#include "gui/window.h"
#include "model/settings/settings.h"
#include "ui/app/tests/app_harness.h"
#include "ui/capture_bar/capture_control_bar.h"
#include "ui/editor/metrics.h"
#include "ui/editor/theme.h"
#include "ui/home/home_view.h"
#include "ui/record_bar/tests/record_bar_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using pivra::testing::Cobrune;

// ---------------------------------------------------------------- the X server

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  auto operator<=>(const Rgb&) const = default;
};

// A picture of part of the screen, as the X server's GetImage returns it.
struct Shot {
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<Rgb> pixels;
  Rgb at(int px, int py) const { return pixels[std::size_t(py - y) * std::size_t(width) + std::size_t(px - x)]; }
  // The distinct colours inside the rectangle, in screen coordinates, clipped to the shot.
  std::size_t colours_in(int rx, int ry, int rw, int rh) const {
    std::set<Rgb> seen;
    for (int py = std::max(ry, y); py < std::min(ry + rh, y + height); ++py)
      for (int px = std::max(rx, x); px < std::min(rx + rw, x + width); ++px) seen.insert(at(px, py));
    return seen.size();
  }
  // The centre, in screen coordinates, of the pixels `match` accepts.
  std::optional<std::pair<int, int>> centre_of(bool (*match)(Rgb)) const {
    int left = width, top = height, right = -1, bottom = -1;
    for (int py = 0; py < height; ++py)
      for (int px = 0; px < width; ++px)
        if (match(pixels[std::size_t(py) * std::size_t(width) + std::size_t(px)])) {
          left = std::min(left, px), right = std::max(right, px);
          top = std::min(top, py), bottom = std::max(bottom, py);
        }
    if (right < 0) return std::nullopt;
    return std::pair{x + (left + right) / 2, y + (top + bottom) / 2};
  }
  std::size_t count(bool (*match)(Rgb)) const {
    return std::size_t(std::count_if(pixels.begin(), pixels.end(), match));
  }
};

bool near_green(Rgb c) { return c.g > 200 && c.r < 70 && c.b < 70; }
bool near_magenta(Rgb c) { return c.r > 200 && c.b > 200 && c.g < 70; }

class XServer {
 public:
  XServer() : conn_(xcb_connect(nullptr, nullptr)) {
    if (!xcb_connection_has_error(conn_)) screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
  }
  ~XServer() { xcb_disconnect(conn_); }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  bool ok() const { return screen_ != nullptr; }
  int width() const { return screen_->width_in_pixels; }
  int height() const { return screen_->height_in_pixels; }

  Shot grab(int x, int y, int w, int h) {
    Shot s{x, y, w, h, {}};
    auto* reply = xcb_get_image_reply(
        conn_, xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, std::int16_t(x), std::int16_t(y),
                             std::uint16_t(w), std::uint16_t(h), ~0u),
        nullptr);
    if (!reply) return s;
    const std::uint8_t* data = xcb_get_image_data(reply);
    const int length = xcb_get_image_data_length(reply);
    if (length >= w * h * 4) {  // 24-bit depth, 32 bits a pixel, blue first
      s.pixels.resize(std::size_t(w) * std::size_t(h));
      for (std::size_t i = 0; i < s.pixels.size(); ++i) s.pixels[i] = {data[i * 4 + 2], data[i * 4 + 1], data[i * 4]};
    }
    std::free(reply);
    return s;
  }

  // A window's own area on the screen, as the X server has it (the window
  // manager's geometry tools count its decorations in different ways).
  std::optional<std::pair<int, int>> origin_of(std::uint32_t window) {
    auto* at = xcb_translate_coordinates_reply(conn_, xcb_translate_coordinates(conn_, window, screen_->root, 0, 0), nullptr);
    if (!at) return std::nullopt;
    std::pair<int, int> out{at->dst_x, at->dst_y};
    std::free(at);
    return out;
  }

  // Two unmanaged windows over the top of the display, the left half green,
  // the right half magenta: flat backgrounds the server paints itself.
  void show_pattern(int height) {
    const int half = width() / 2;
    for (auto [x, colour] : {std::pair{0, 0x00ff00u}, std::pair{half, 0xff00ffu}}) {
      const xcb_window_t w = xcb_generate_id(conn_);
      const std::uint32_t values[] = {colour, 1};
      xcb_create_window(conn_, XCB_COPY_FROM_PARENT, w, screen_->root, std::int16_t(x), 0, std::uint16_t(half),
                        std::uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                        XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
      xcb_map_window(conn_, w);
      pattern_.push_back(w);
    }
    sync();
  }
  void hide_pattern() {
    for (xcb_window_t w : pattern_) xcb_destroy_window(conn_, w);
    pattern_.clear();
    sync();
  }

 private:
  void sync() { std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }
  xcb_connection_t* conn_;
  xcb_screen_t* screen_ = nullptr;
  std::vector<xcb_window_t> pattern_;
};

// What a shell command printed; nullopt when it failed.
std::optional<std::string> output_of(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
  const int status = ::pclose(pipe.release());
  if (status != 0) return std::nullopt;
  return out;
}

struct Frame {
  int x = 0, y = 0, width = 0, height = 0;
  std::string name;
  std::uint32_t id = 0;  // the X window
  std::string role;  // WM_WINDOW_ROLE, empty when unset
};

// The visible windows of `pid` now: their places on the screen and names.
std::vector<Frame> windows_of(pid_t pid) {
  std::vector<Frame> out;
  const auto ids = output_of(fmt::format("xdotool search --onlyvisible --pid {} 2>/dev/null", pid));
  if (!ids) return out;
  std::istringstream list(*ids);
  for (std::string id; std::getline(list, id);) {
    const auto shell = output_of("xdotool getwindowgeometry --shell " + id + " 2>/dev/null");
    const auto name = output_of("xdotool getwindowname " + id + " 2>/dev/null");
    if (!shell || !name) continue;
    Frame f;
    f.name = name->substr(0, name->find('\n'));
    f.id = std::uint32_t(std::strtoul(id.c_str(), nullptr, 10));
    // WM_WINDOW_ROLE(STRING) = "Pivra Record Bar"
    if (const auto role = output_of("xprop -id " + id + " WM_WINDOW_ROLE 2>/dev/null")) {
      const auto open = role->find('"'), close = role->rfind('"');
      if (open != std::string::npos && close > open) f.role = role->substr(open + 1, close - open - 1);
    }
    std::istringstream lines(*shell);
    for (std::string line; std::getline(lines, line);) {
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq);
      const int value = std::atoi(line.c_str() + eq + 1);
      if (key == "X") f.x = value;
      if (key == "Y") f.y = value;
      if (key == "WIDTH") f.width = value;
      if (key == "HEIGHT") f.height = value;
    }
    out.push_back(f);
  }
  return out;
}

// The first visible window of `pid` that `wanted` accepts, once there is one.
template <class Wanted>
std::optional<Frame> wait_for_window(pid_t pid, Wanted wanted, std::chrono::milliseconds timeout = 20s) {
  const auto deadline = Clock::now() + timeout;
  do {
    for (const Frame& f : windows_of(pid))
      if (wanted(f)) return f;
    std::this_thread::sleep_for(50ms);
  } while (Clock::now() < deadline);
  return std::nullopt;
}

// The visible windows of `pid`, for a failure message.
std::string described_windows(pid_t pid) {
  std::string out = "windows:";
  for (const Frame& f : windows_of(pid)) out += fmt::format(" '{}' {}x{}+{}+{}", f.name, f.width, f.height, f.x, f.y);
  return out;
}

int click(int x, int y) {
  return std::system(fmt::format("xdotool mousemove {} {} sleep 0.15 click 1", x, y).c_str());
}

// ---------------------------------------------------------------- the views laid out offscreen

// An element's place in its window.
struct Part {
  std::string id;
  pivra::gui::Bounds bounds;
};

// The bounds of the first icon (or, for a text, the element itself) inside
// the element `id` of `tree`.
std::optional<Part> part_of(const pivra::gui::Tree& tree, std::string_view id) {
  const pivra::gui::Node* n = tree.find(id);
  const pivra::gui::Node* icon = n;
  while (icon && icon->kind != pivra::gui::NodeKind::Svg && !icon->children.empty()) icon = icon->children.front().get();
  if (icon && icon->kind == pivra::gui::NodeKind::Svg) n = icon;
  if (!n) return std::nullopt;
  return Part{std::string(id), n->bounds};
}

// The two bars as they lay out offscreen in English: their sizes and the
// elements the test clicks and looks at.
struct BarLayouts {
  pivra::gui::Size capture_bar, record_bar;
  std::vector<Part> capture_parts, record_parts;
};

BarLayouts lay_out_bars() {
  namespace cb = pivra::capture_bar;
  BarLayouts out;
  pivra::record_bar::testing::BarHarness h;
  h.desktop->stored.general.locale = "en-US";
  h.build();
  h.app.set_global(pivra::state::AppHandle{h.state});
  pivra::windows::set_ops(h.app, std::make_shared<pivra::lib::testing::FakeWindows>());
  auto opened = pivra::gui::open_window<cb::CaptureControlBarView>(
      h.app, cb::CaptureControlBarView::window_options(cb::bar_shape(h.read()), std::nullopt),
      [&](pivra::gui::Window&, pivra::gui::App& a) {
        return a.new_entity<cb::CaptureControlBarView>(
            [&](pivra::gui::Context<cb::CaptureControlBarView>& cx) { return cb::CaptureControlBarView::create(h.state, cx); });
      });
  EXPECT_TRUE(opened);
  if (!opened) return out;
  pivra::gui::Window* bar = opened->window(h.app);
  bar->refresh();
  (void)bar->draw();
  out.capture_bar = bar->native_bounds().size;
  for (std::string_view id : {cb::ids::kSrcDisplay, cb::ids::kClose, cb::ids::kModeRecord, cb::ids::kModeShot,
                              cb::ids::kSrcWindow, cb::ids::kSrcArea, cb::ids::kMic, cb::ids::kHome})
    if (auto p = part_of(bar->tree(), id)) out.capture_parts.push_back(*p);
  h.app.close_window(*bar);

  (void)h.record();
  h.open();
  h.run_for(200ms);
  const pivra::gui::Tree& tree = h.frame();
  out.record_bar = h.window()->native_bounds().size;
  for (std::string_view id : {"bar-stop", "bar-pause", "bar-rerecord", "bar-discard-project"})
    if (auto p = part_of(tree, id)) out.record_parts.push_back(*p);
  return out;
}

// The parts of the window at `frame` that show one flat colour in `shot`
// (an empty box where an icon or a text belongs).
std::vector<std::string> flat_parts(const Shot& shot, const Frame& frame, const std::vector<Part>& parts) {
  std::vector<std::string> flat;
  for (const Part& part : parts) {
    const auto& b = part.bounds;
    const std::size_t colours = shot.colours_in(frame.x + int(b.origin.x), frame.y + int(b.origin.y),
                                                int(b.size.width + 0.5f), int(b.size.height + 0.5f));
    if (colours < 4)
      flat.push_back(fmt::format("{} at {},{} {}x{}", part.id, b.origin.x, b.origin.y, b.size.width, b.size.height));
  }
  return flat;
}

// Grabs the window until every part shows an icon or a text (its first
// frames may still be on the way); the parts still flat after `timeout`.
std::vector<std::string> wait_until_drawn(XServer& x, const Frame& frame, const std::vector<Part>& parts,
                                          std::chrono::milliseconds timeout = 10s) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const std::vector<std::string> flat = flat_parts(x.grab(frame.x, frame.y, frame.width, frame.height), frame, parts);
    if (flat.empty() || Clock::now() > deadline) return flat;
    std::this_thread::sleep_for(50ms);
  }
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

class CobruneEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("COBRUNE"), nullptr);
    env_ = pivra::testing::own_folders_env(root_);
    fs::create_directories(recordings_);
    // The defaults but for English, the log lines the test waits for and
    // the recordings folder.
    pivra::settings::Settings settings;
    settings.general.locale = "en-US";
    settings.advanced.verbose_log = true;
    settings.advanced.recordings_folder = recordings_;
    const auto text = settings.serialize();
    ASSERT_TRUE(text);
    fs::create_directories(root_ / "config" / "cobrune");
    ASSERT_TRUE(pivra::base::replace_file(root_ / "config" / "cobrune" / "settings.json", *text));
  }
  std::vector<fs::path> bundles() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(recordings_, ec))
      if (e.path().extension() == ".cobrune") out.push_back(e.path());
    return out;
  }

  pivra::testing::TempDir temp_;
  const fs::path root_ = temp_.path();
  const fs::path recordings_ = root_ / "home" / "Recordings";
  std::vector<std::string> env_;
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
