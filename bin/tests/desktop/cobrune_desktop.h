#pragma once
// Driving the built cobrune on the test display as a user would: the X
// server's pixels and unmanaged pattern windows, the visible windows of the
// process with their places and names, clicks through xdotool, the bars laid
// out offscreen (where their elements are), and a test fixture that starts
// cobrune in folders of its own with English settings.

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "base/replace_file.h"
#include "base/testing/temp_dir.h"
#include "base/testing/wait_for.h"
#include "../cobrune_child.h"
#include "gui/app.h"
#include "gui/tests/x11_input.h"
#include "gui/window.h"
#include "model/settings/settings.h"
#include "ui/app/tests/app_harness.h"
#include "ui/capture_bar/capture_control_bar.h"
#include "ui/pickers/display_picker_view.h"
#include "ui/pickers/picker_common.h"
#include "ui/record_bar/tests/record_bar_harness.h"

namespace pivra::testing::desktop {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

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
  // The share of the rectangle's pixels (screen coordinates, clipped to the
  // shot) that are not its most common colour; 0 for an empty rectangle.
  double share_off_commonest(int rx, int ry, int rw, int rh) const {
    std::map<Rgb, std::size_t> counts;
    std::size_t all = 0, most = 0;
    for (int py = std::max(ry, y); py < std::min(ry + rh, y + height); ++py)
      for (int px = std::max(rx, x); px < std::min(rx + rw, x + width); ++px, ++all)
        most = std::max(most, ++counts[at(px, py)]);
    return all ? double(all - most) / double(all) : 0;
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

inline bool near_green(Rgb c) { return c.g > 200 && c.r < 70 && c.b < 70; }
inline bool near_magenta(Rgb c) { return c.r > 200 && c.b > 200 && c.g < 70; }

class XServer {
 public:
  XServer() : conn_(xcb_connect(nullptr, nullptr)) {
    if (!xcb_connection_has_error(conn_)) screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
  }
  ~XServer() { xcb_disconnect(conn_); }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  bool ok() const { return screen_ != nullptr; }
  xcb_connection_t* connection() const { return conn_; }
  int width() const { return screen_->width_in_pixels; }
  int height() const { return screen_->height_in_pixels; }

  // The server refuses a rectangle reaching past the screen's edge: the shot
  // holds no pixels then, and is as wide and high as what it holds.
  Shot grab(int x, int y, int w, int h) {
    Shot s{x, y, 0, 0, {}};
    auto* reply = xcb_get_image_reply(
        conn_, xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, std::int16_t(x), std::int16_t(y),
                             std::uint16_t(w), std::uint16_t(h), ~0u),
        nullptr);
    if (!reply) return s;
    const std::uint8_t* data = xcb_get_image_data(reply);
    const int length = xcb_get_image_data_length(reply);
    if (length >= w * h * 4) {  // 24-bit depth, 32 bits a pixel, blue first
      s.width = w, s.height = h;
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
  // the right half magenta: flat backgrounds the server paints itself; over
  // every window, or under them all as the desktop when `beneath`; split at
  // `split` pixels from the left instead of the middle when given.
  void show_pattern(int height, bool beneath = false, std::optional<int> split = std::nullopt) {
    const int left = split.value_or(width() / 2);
    for (auto [x, w_, colour] : {std::tuple{0, left, 0x00ff00u}, std::tuple{left, width() - left, 0xff00ffu}}) {
      const xcb_window_t w = xcb_generate_id(conn_);
      const std::uint32_t values[] = {colour, 1};
      xcb_create_window(conn_, XCB_COPY_FROM_PARENT, w, screen_->root, std::int16_t(x), 0, std::uint16_t(w_),
                        std::uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                        XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
      xcb_map_window(conn_, w);
      if (beneath) {
        const std::uint32_t below = XCB_STACK_MODE_BELOW;
        xcb_configure_window(conn_, w, XCB_CONFIG_WINDOW_STACK_MODE, &below);
      }
      pattern_.push_back(w);
    }
    sync();
  }
  // Whether a client holds a passive grab of `keysym` with `modifiers` on
  // the root window (a global hotkey): a grab of our own is refused then;
  // else it is taken and let go at once.
  bool key_grabbed(std::uint32_t keysym, std::uint16_t modifiers) {
    const xcb_setup_t* setup = xcb_get_setup(conn_);
    const std::uint8_t first = setup->min_keycode, count = std::uint8_t(setup->max_keycode - setup->min_keycode + 1);
    auto* map = xcb_get_keyboard_mapping_reply(conn_, xcb_get_keyboard_mapping(conn_, first, count), nullptr);
    if (!map) return false;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    xcb_keycode_t code = 0;
    for (int i = 0; i < count * map->keysyms_per_keycode && !code; ++i)
      if (syms[i] == keysym) code = xcb_keycode_t(first + i / map->keysyms_per_keycode);
    std::free(map);
    if (!code) return false;
    if (auto* refused = xcb_request_check(conn_, xcb_grab_key_checked(conn_, 0, screen_->root, modifiers, code,
                                                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC))) {
      std::free(refused);
      return true;
    }
    xcb_ungrab_key(conn_, code, screen_->root, modifiers);
    sync();
    return false;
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
inline std::optional<std::string> output_of(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
  const int status = ::pclose(pipe.release());
  if (status != 0) return std::nullopt;
  return out;
}

// Polls `done` every 20 ms until it holds or the time is up.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds timeout) {
  return pivra::testing::wait_for(done, timeout, std::chrono::milliseconds(20));
}

// A PNG file's (or PNG bytes') pixels as RGB, through ffmpeg.
inline std::optional<std::string> rgb_of_png(const std::filesystem::path& file) {
  return output_of("ffmpeg -v error -i '" + file.string() + "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
}

// The RGB pixels of a written PNG, once the file is whole.
struct Picture {
  int width = 0, height = 0;
  std::string rgb;
  Rgb at(int x, int y) const {
    const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    return {std::uint8_t(rgb[i]), std::uint8_t(rgb[i + 1]), std::uint8_t(rgb[i + 2])};
  }
};
// Read once: none while the file is not a whole PNG.
inline std::optional<Picture> read_picture(const fs::path& png) {
  const auto size =
      output_of("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + png.string() + "' 2>/dev/null");
  Picture p;
  if (!size || std::sscanf(size->c_str(), "%d,%d", &p.width, &p.height) != 2) return std::nullopt;
  auto rgb = rgb_of_png(png);
  if (!rgb || rgb->size() != std::size_t(p.width) * std::size_t(p.height) * 3) return std::nullopt;
  p.rgb = std::move(*rgb);
  return p;
}
// Once the file is whole (its writer may not have finished it yet).
inline std::optional<Picture> picture_of(const fs::path& png) {
  std::optional<Picture> out;
  eventually([&] { return (out = read_picture(png)).has_value(); }, 20s);
  return out;
}

// The files a shot folder holds with this extension, sorted.
inline std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder, std::string_view extension) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().extension() == extension) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

struct Frame {
  int x = 0, y = 0, width = 0, height = 0;
  std::string name;
  std::uint32_t id = 0;  // the X window
  std::string role{};  // WM_WINDOW_ROLE, empty when unset
};

// The visible windows of `pid` now: their places on the screen and names.
inline std::vector<Frame> windows_of(pid_t pid) {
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
inline std::string described_windows(pid_t pid) {
  std::string out = "windows:";
  for (const Frame& f : windows_of(pid)) out += fmt::format(" '{}' {}x{}+{}+{}", f.name, f.width, f.height, f.x, f.y);
  return out;
}

// A click at a place the X server has (device pixels).
inline int click(int x, int y) {
  return std::system(fmt::format("xdotool mousemove {} {} sleep 0.15 click 1", x, y).c_str());
}
inline int click(QPoint on_server) { return click(on_server.x(), on_server.y()); }

// ---------------------------------------------------------------- points and device pixels

// The application lays its windows out in points while the X server tells
// their places and sizes and moves the pointer in device pixels, two a point
// on a 200 % desktop (the app runs at this process's scale: both have
// QT_SCALE_FACTOR from the test screen). A place laid out in a window is
// turned into the server's pixels from the window's corner there, and what
// the server tells is read in points where it is held against a layout.
using pivra::gui::testing::device_pixels;
using pivra::gui::testing::drag_words;
using pivra::gui::testing::screen_scale;

inline QPoint whole_points(pivra::gui::Point p) { return {int(std::lround(p.x)), int(std::lround(p.y))}; }
// A place of the window at `frame`, in points from its top-left corner, where the server has it.
inline QPoint on_server(const Frame& frame, pivra::gui::Point in_window) {
  return QPoint(frame.x, frame.y) + device_pixels(whole_points(in_window));
}
// A rectangle of that window, in points from its corner, where the server has it.
inline QRect on_server(const Frame& frame, const pivra::gui::Bounds& in_window) {
  const QRect points(whole_points(in_window.origin),
                     QSize(int(std::lround(in_window.size.width)), int(std::lround(in_window.size.height))));
  return device_pixels(points).translated(frame.x, frame.y);
}
// A length the server tells (device pixels) in points.
inline double in_points(int pixels) { return pixels / screen_scale(); }
// Whether the window at `frame` is as large as a layout of `size` points,
// to within a point.
inline bool sized_as(const Frame& frame, pivra::gui::Size size) {
  return std::abs(in_points(frame.width) - size.width) <= 1 && std::abs(in_points(frame.height) - size.height) <= 1;
}

// The screen as a PNG in the folder PIVRA_E2E_SHOTS names, where it names one.
inline void save_screen(const char* name) {
  if (const char* folder = std::getenv("PIVRA_E2E_SHOTS"))
    (void)std::system(fmt::format("ffmpeg -v error -y -f x11grab -i \"$DISPLAY\" -frames:v 1 '{}'",
                                  (fs::path(folder) / name).string()).c_str());
}

// Where a card of `card` points stands (its top-left corner, in points) at
// the screen's bottom right corner, `margin` points in; or, where the
// capture bar at `bar` stands under that corner (a screen narrow in
// points), `margin` points above the bar.
inline pivra::gui::Point card_corner(const XServer& x, const std::optional<Frame>& bar, pivra::gui::Size card,
                                     float margin) {
  const float left = float(in_points(x.width())) - margin - card.width;
  float bottom = float(in_points(x.height())) - margin;
  if (bar && in_points(bar->x + bar->width) > left) bottom = float(in_points(bar->y)) - margin;
  return {left, bottom - card.height};
}

// ---------------------------------------------------------------- the views laid out offscreen

// An element's place in its window.
struct Part {
  std::string id;
  pivra::gui::Bounds bounds;
};

// The bounds of the first icon (or, for a text, the element itself) inside
// the element `id` of `tree`.
inline std::optional<Part> part_of(const pivra::gui::Tree& tree, std::string_view id) {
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

// The part of the layout with this id.
inline const Part& part(const std::vector<Part>& parts, std::string_view id) {
  for (const Part& p : parts)
    if (p.id == id) return p;
  ADD_FAILURE() << id << " is not laid out";
  static const Part none;
  return none;
}

inline BarLayouts lay_out_bars() {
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

// Where the display picker's Start button sits on a display of `size`, as it
// lays out offscreen in English.
inline pivra::gui::Point display_start_at(pivra::gui::Size size) {
  pivra::record_bar::testing::BarHarness h;
  h.desktop->stored.general.locale = "en-US";
  h.build();
  pivra::gui::WindowOptions o =
      pivra::pickers::overlay_window_options(pivra::pickers::kOverlayTitle, true);
  o.size = size;
  auto opened = pivra::gui::open_window<pivra::pickers::DisplayPickerView>(
      h.app, o, [&](pivra::gui::Window&, pivra::gui::App& a) {
        return a.new_entity<pivra::pickers::DisplayPickerView>([&] {
          return pivra::pickers::DisplayPickerView(h.state, 0, std::uint32_t(size.width),
                                                   std::uint32_t(size.height), {});
        });
      });
  EXPECT_TRUE(opened);
  if (!opened) return {};
  pivra::gui::Window* w = opened->window(h.app);
  w->refresh();
  (void)w->draw();
  const auto start = part_of(w->tree(), pivra::pickers::DisplayPickerView::kStart);
  EXPECT_TRUE(start);
  return start ? start->bounds.center() : pivra::gui::Point{};
}

// The parts of the window at `frame` that show one flat colour in `shot`
// (an empty box where an icon or a text belongs): all but a few stray pixels
// (under 5 %) of one colour. Counted by share, not by the colours an
// icon's edges blend into: a line icon on whole device pixels (at 200 %)
// holds only its fill, its strokes and their caps.
inline std::vector<std::string> flat_parts(const Shot& shot, const Frame& frame, const std::vector<Part>& parts) {
  std::vector<std::string> flat;
  for (const Part& part : parts) {
    const auto& b = part.bounds;
    const QRect r = on_server(frame, b);
    const double drawn = shot.share_off_commonest(r.x(), r.y(), r.width(), r.height());
    if (drawn < 0.05)
      flat.push_back(fmt::format("{} at {},{} {}x{} ({:.1f} % drawn)", part.id, b.origin.x, b.origin.y, b.size.width,
                                 b.size.height, drawn * 100));
  }
  return flat;
}

// Grabs the window until every part shows an icon or a text (its first
// frames may still be on the way); the parts still flat after `timeout`.
inline std::vector<std::string> wait_until_drawn(XServer& x, const Frame& frame, const std::vector<Part>& parts,
                                          std::chrono::milliseconds timeout = 30s) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const std::vector<std::string> flat = flat_parts(x.grab(frame.x, frame.y, frame.width, frame.height), frame, parts);
    if (flat.empty() || Clock::now() > deadline) return flat;
    std::this_thread::sleep_for(50ms);
  }
}

// ---------------------------------------------------------------- a take

// Clicks the middle of a laid-out part of the window at `frame`.
inline void click_part(const Frame& frame, const Part& p) {
  ASSERT_EQ(click(on_server(frame, p.bounds.center())), 0) << p.id;
}

// The X window `id` holds the keyboard's focus within `timeout`, so that
// the keys pressed next reach it (and the window manager is done placing it).
inline bool comes_to_focus(std::uint32_t id, std::chrono::milliseconds timeout = 10s) {
  return eventually(
      [&] {
        const auto focus = output_of("xdotool getwindowfocus 2>/dev/null");
        return focus && std::strtoul(focus->c_str(), nullptr, 10) == id;
      },
      timeout);
}

// A whole-display overlay (a picker) of the app is up and holds the
// keyboard's focus.
inline bool picker_up(pivra::testing::Cobrune& app, XServer& x) {
  const auto picker =
      wait_for_window(app.pid(), [&](const Frame& f) { return f.width == x.width() && f.height == x.height(); });
  return picker && comes_to_focus(picker->id);
}

// A recording of the display from the capture bar at `capture_bar`: its
// display chip, the picker over the display, Return, and the take running
// (its start logged at `from` or later).
inline void start_display_take(XServer& x, pivra::testing::Cobrune& app, const BarLayouts& layout,
                               const Frame& capture_bar, std::size_t from = 0) {
  click_part(capture_bar, part(layout.capture_parts, pivra::capture_bar::ids::kSrcDisplay));
  ASSERT_TRUE(picker_up(app, x)) << described_windows(app.pid()) << app.output();
  ASSERT_EQ(std::system("xdotool key Return"), 0);
  ASSERT_TRUE(app.wait_for_line("begin_recording: live ready", 30s, from)) << app.output();
}

// ---------------------------------------------------------------- the fixture

// cobrune's own folders under a temporary root, its settings the defaults
// but for English, the log lines the tests wait for and the recordings
// folder, and whatever `adjust` changes.
class CobruneOnTheDesktop : public ::testing::Test {
 protected:
  // This process's Qt for the whole test, on the offscreen test screen at
  // the desktop's scale: the views laid out here and the conversions above
  // read it (each layout's own application shares it).
  pivra::gui::App qt_;
  void write_settings(const std::function<void(pivra::settings::Settings&)>& adjust = {}) {
    ASSERT_NE(std::getenv("COBRUNE"), nullptr);
    env_ = pivra::testing::own_folders_env(root_);
    fs::create_directories(recordings_);
    pivra::settings::Settings settings;
    settings.general.locale = "en-US";
    settings.advanced.verbose_log = true;
    settings.advanced.recordings_folder = recordings_;
    // A stopped take opens the editor, which the tests that follow a take
    // look for; the quick-export widget's own test asks for it.
    settings.quick_export.show_widget_after_record = false;
    if (adjust) adjust(settings);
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

// A cobrune taking screenshots into its default folder: no first-run
// prompts, no after-capture overlay, nothing on the clipboard.
class ShotsOnTheDesktop : public CobruneOnTheDesktop {
 protected:
  void SetUp() override {
    write_settings([](pivra::settings::Settings& s) {
      s.general.permissions_prompted = true;
      s.screenshot.takeover_prompted = true;
      s.screenshot.overlay_enabled = false;
      s.screenshot.auto_copy_to_clipboard = false;
    });
  }
  const fs::path shots_ = root_ / "home" / "Pictures" / "Cobrune";
};

}  // namespace pivra::testing::desktop
