#pragma once
// The X server of DISPLAY as the benchmarks that drive windows use it:
// XTest keys and pointer, an unmanaged desktop under every other window
// (one colour or a picture), pixels of the screen, the windows a process
// shows, and XDamage on a window (the moments its contents were painted).
// Beside it: waiting for a condition, the private folders and environment
// a child application runs in, a session bus for peers that need one, and
// the median and 95th percentile of a run's steps.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "spawn.h"
#include "x_server.h"

namespace pivra::bench {

using Clock = std::chrono::steady_clock;

inline double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}
inline double ms_since(Clock::time_point t) { return ms_between(t, Clock::now()); }

// Polls `done` every half millisecond until it holds or the time is up.
template <class Done>
bool until(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

// A window some process shows, in root coordinates.
struct ShownWindow {
  xcb_window_t id = 0;
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;
};

class XDesktop {
 public:
  XDesktop() : c_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    keys_ = xcb_key_symbols_alloc(c_);
    const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, screen_->root, XCB_CW_EVENT_MASK, &events);
    if (const auto* ext = xcb_get_extension_data(c_, &xcb_damage_id); ext && ext->present) {
      damage_event_ = ext->first_event + XCB_DAMAGE_NOTIFY;
      std::free(xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
    }
  }
  ~XDesktop() {
    stop_damage();
    if (keys_) xcb_key_symbols_free(keys_);
    xcb_disconnect(c_);
  }
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;

  bool ok() const { return screen_ != nullptr; }
  bool has_damage() const { return damage_event_ != 0; }
  int width() const { return screen_->width_in_pixels; }
  int height() const { return screen_->height_in_pixels; }

  // An unmanaged window of one colour over the whole screen, under every other window.
  void show_desktop(std::uint32_t rgb) {
    const std::uint32_t values[] = {rgb, 1};
    map_desktop(XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  }
  // The same with a picture of the screen's size (0x00RRGGBB words, row by
  // row) as its background, so that the server paints it by itself.
  void show_picture(const std::vector<std::uint32_t>& rgb) {
    const int w = width(), h = height();
    if (rgb.size() < std::size_t(w) * std::size_t(h)) return;
    const xcb_pixmap_t pixmap = xcb_generate_id(c_);
    xcb_create_pixmap(c_, screen_->root_depth, pixmap, screen_->root, std::uint16_t(w), std::uint16_t(h));
    const xcb_gcontext_t gc = xcb_generate_id(c_);
    xcb_create_gc(c_, gc, pixmap, 0, nullptr);
    // Strips well within the request size (in 4-byte units, less the header).
    const std::size_t max_words = xcb_get_maximum_request_length(c_) - 8;
    const int rows = std::max(1, int(std::min<std::size_t>(max_words / std::size_t(w), 256)));
    for (int y = 0; y < h; y += rows) {
      const int n = std::min(rows, h - y);
      xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, std::uint16_t(w), std::uint16_t(n), 0, std::int16_t(y), 0,
                    screen_->root_depth, std::uint32_t(std::size_t(w) * std::size_t(n) * 4),
                    reinterpret_cast<const std::uint8_t*>(rgb.data() + std::size_t(y) * std::size_t(w)));
    }
    xcb_free_gc(c_, gc);
    const std::uint32_t values[] = {pixmap, 1};
    map_desktop(XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_free_pixmap(c_, pixmap);
    sync();
  }

  // 0x00RRGGBB of the screen at one point, and of a run of pixels of a row.
  std::uint32_t pixel(int x, int y) {
    const auto r = row(x, y, 1);
    return r.empty() ? 0 : r[0];
  }
  std::vector<std::uint32_t> row(int x, int y, int n) {
    std::vector<std::uint32_t> out;
    if (n <= 0) return out;
    auto* r = xcb_get_image_reply(c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, std::int16_t(x),
                                                    std::int16_t(y), std::uint16_t(n), 1, ~0u),
                                  nullptr);
    if (!r) return out;
    const std::uint8_t* d = xcb_get_image_data(r);
    const int bytes = xcb_get_image_data_length(r);
    for (int i = 0; i + 3 < bytes && int(out.size()) < n; i += 4)
      out.push_back((std::uint32_t(d[i + 2]) << 16) | (std::uint32_t(d[i + 1]) << 8) | d[i]);
    std::free(r);
    return out;
  }

  // Drops the window events so far.
  void forget_maps() {
    pump();
    mapped_ = false;
  }
  // Whether a window was mapped since the last call.
  bool mapped() {
    pump();
    return std::exchange(mapped_, false);
  }

  // The innermost window under a point of the screen (a client's own,
  // inside the window manager's frame), after the pointer went there.
  xcb_window_t window_at(int x, int y) {
    move(x, y);
    xcb_window_t w = screen_->root, child = screen_->root;
    while (child != XCB_NONE) {
      w = child;
      auto* r = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, w), nullptr);
      child = r ? r->child : XCB_NONE;
      std::free(r);
    }
    return w;
  }

  // The viewable windows that carry `pid` as their _NET_WM_PID.
  std::vector<ShownWindow> windows_of(pid_t pid) {
    std::vector<ShownWindow> out;
    collect(screen_->root, pid, out);
    return out;
  }

  void key(xcb_keysym_t sym, bool down) {
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(keys_, sym);
    if (!codes) return;
    xcb_test_fake_input(c_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, codes[0], XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    std::free(codes);
  }
  void tap(xcb_keysym_t sym) {
    key(sym, true);
    key(sym, false);
    sync();
  }
  void chord(std::initializer_list<xcb_keysym_t> syms) {
    for (auto s : syms) key(s, true);
    for (auto it = std::rbegin(syms); it != std::rend(syms); ++it) key(*it, false);
    sync();
  }
  void move(int x, int y) {
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen_->root, std::int16_t(x), std::int16_t(y), 0);
    sync();
  }
  void button(bool down) {
    xcb_test_fake_input(c_, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
  }

  // XDamage on one window: every time something was drawn into it, the
  // moment its notification was read and where it drew. Each drawing
  // reports its rectangles (nothing is coalesced in the server, so no frame
  // goes unreported).
  void watch_damage(xcb_window_t window) {
    stop_damage();
    if (!has_damage()) return;
    auto* at = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window, screen_->root, 0, 0), nullptr);
    damaged_x_ = at ? at->dst_x : 0;
    damaged_y_ = at ? at->dst_y : 0;
    std::free(at);
    damage_ = xcb_generate_id(c_);
    xcb_damage_create(c_, damage_, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    sync();
    painted_.clear();
  }
  void stop_damage() {
    if (!damage_) return;
    xcb_damage_destroy(c_, damage_);
    damage_ = 0;
    xcb_flush(c_);
  }
  // The moment of the next paint read before `deadline`.
  std::optional<Clock::time_point> next_paint(Clock::time_point deadline) {
    if (const auto paint = next_drawing(deadline)) return paint->at;
    return std::nullopt;
  }
  // The moment of the next paint over the point (screen coordinates) read before `deadline`.
  std::optional<Clock::time_point> next_paint_over(int x, int y, Clock::time_point deadline) {
    while (const auto paint = next_drawing(deadline))
      if (paint->covers(x, y)) return paint->at;
    return std::nullopt;
  }
  // Waits for a paint over the point (screen coordinates) after which its
  // pixel passes `shows`; false at the deadline.
  template <class Shows>
  bool drawn_at(int x, int y, Shows shows, Clock::time_point deadline) {
    while (const auto paint = next_drawing(deadline))
      if (paint->covers(x, y) && shows(pixel(x, y))) return true;
    return false;
  }
  // Drops the paints read so far (a step before's late reports).
  void forget_paints() {
    pump();
    painted_.clear();
  }
  // Whether another paint was read already (queued before a reply just read).
  bool paint_waiting() {
    pump();
    return !painted_.empty();
  }

  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

 private:
  // The damage read in one go: when, and the rectangles drawn (screen coordinates).
  struct Paint {
    Clock::time_point at;
    std::vector<xcb_rectangle_t> areas;
    bool covers(int x, int y) const {
      return std::any_of(areas.begin(), areas.end(), [&](const xcb_rectangle_t& r) {
        return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
      });
    }
  };

  // The next paint read before `deadline` (waiting on the connection).
  std::optional<Paint> next_drawing(Clock::time_point deadline) {
    for (;;) {
      pump();
      if (!painted_.empty()) {
        Paint p = std::move(painted_.front());
        painted_.pop_front();
        return p;
      }
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
      ::poll(&fd, 1, int(std::max<long long>(1, (left + 999) / 1000)));
    }
  }

  void map_desktop(std::uint32_t mask, const std::uint32_t* values) {
    const xcb_window_t w = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen_->root, 0, 0, std::uint16_t(width()), std::uint16_t(height()),
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, mask, values);
    xcb_map_window(c_, w);
    const std::uint32_t below = XCB_STACK_MODE_BELOW;
    xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_STACK_MODE, &below);
    sync();
  }

  // The events read so far; the damage read in one go counts as one paint.
  void pump() {
    std::optional<Paint> painted;
    while (auto* e = xcb_poll_for_event(c_)) {
      const std::uint8_t type = e->response_type & 0x7f;
      if (type == XCB_MAP_NOTIFY) mapped_ = true;
      if (damage_ && damage_event_ && type == damage_event_) {
        if (!painted) painted.emplace();
        const auto& area = reinterpret_cast<const xcb_damage_notify_event_t*>(e)->area;
        painted->areas.push_back({std::int16_t(damaged_x_ + area.x), std::int16_t(damaged_y_ + area.y), area.width,
                                  area.height});
      }
      std::free(e);
    }
    if (painted) {
      painted->at = Clock::now();
      painted_.push_back(std::move(*painted));
    }
  }

  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 1, std::uint16_t(std::char_traits<char>::length(name)), name),
                                    nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
  }

  std::string property_text(xcb_window_t w, xcb_atom_t property) {
    auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                                     nullptr);
    std::string out;
    if (r) out.assign(static_cast<const char*>(xcb_get_property_value(r)), std::size_t(xcb_get_property_value_length(r)));
    std::free(r);
    return out;
  }

  void collect(xcb_window_t parent, pid_t pid, std::vector<ShownWindow>& out) {
    auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, parent), nullptr);
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int n = xcb_query_tree_children_length(tree);
    const std::vector<xcb_window_t> kids(children, children + n);
    std::free(tree);
    if (!pid_atom_) pid_atom_ = atom("_NET_WM_PID");
    for (xcb_window_t w : kids) {
      const std::string pid_bytes = property_text(w, pid_atom_);
      auto* attrs = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
      const bool viewable = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
      std::free(attrs);
      if (pid_bytes.size() >= 4 && *reinterpret_cast<const std::uint32_t*>(pid_bytes.data()) == std::uint32_t(pid) &&
          viewable) {
        ShownWindow shown{w, property_text(w, atom("_NET_WM_NAME")), 0, 0, 0, 0};
        if (shown.name.empty()) shown.name = property_text(w, XCB_ATOM_WM_NAME);
        auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
        auto* at = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, screen_->root, 0, 0), nullptr);
        if (g && at) shown = {w, shown.name, at->dst_x, at->dst_y, g->width, g->height};
        std::free(g);
        std::free(at);
        out.push_back(std::move(shown));
      }
      if (viewable) collect(w, pid, out);
    }
  }

  xcb_connection_t* c_;
  xcb_screen_t* screen_ = nullptr;
  xcb_key_symbols_t* keys_ = nullptr;
  std::uint8_t damage_event_ = 0;
  xcb_damage_damage_t damage_ = 0;
  int damaged_x_ = 0, damaged_y_ = 0;  // the watched window's origin on the screen
  xcb_atom_t pid_atom_ = XCB_ATOM_NONE;
  bool mapped_ = false;
  std::deque<Paint> painted_;
};

// ---- child applications

// The folders a child application keeps its files in, under `root`, and
// the environment naming them (with DISPLAY and XAUTHORITY passed on).
inline std::vector<std::string> private_env(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  for (const char* f : {"home", "data", "config/cobrune", "state", "runtime"}) fs::create_directories(root / f);
  fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  std::vector<std::string> env{"HOME=" + (root / "home").string(),
                               "XDG_DATA_HOME=" + (root / "data").string(),
                               "XDG_CONFIG_HOME=" + (root / "config").string(),
                               "XDG_STATE_HOME=" + (root / "state").string(),
                               "XDG_RUNTIME_DIR=" + (root / "runtime").string(),
                               "QT_QPA_PLATFORM=xcb",
                               "PATH=/usr/local/bin:/usr/bin:/bin"};
  for (const char* keep : {"DISPLAY", "XAUTHORITY"})
    if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
  return env;
}

// Whether what the child writes to `fd` came to hold `text` in time.
inline bool wait_for_text(int fd, const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(30)) {
  std::string seen;
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) seen.append(buffer, std::size_t(n));
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (seen.find(text) != std::string::npos) return true;
  }
  return false;
}

inline void stop_child(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

// Waits for a child told to quit to end by itself, and kills it if it has not in time.
inline void await_child(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  if (pid <= 0) return;
  if (!until([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, timeout)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

// A session bus of its own (Flameshot will not start without one), added
// to `env`; stopped when dropped.
class SessionBus {
 public:
  explicit SessionBus(std::vector<std::string>& env) {
    int p[2];
    if (::pipe(p) != 0) return;
    pid_ = spawn_quiet({"dbus-daemon", "--session", "--nofork", "--print-address=" + std::to_string(p[1])}, env);
    ::close(p[1]);
    char address[512] = {};
    const ssize_t n = ::read(p[0], address, sizeof address - 1);
    ::close(p[0]);
    if (pid_ <= 0 || n <= 0) return;
    std::string bus(address, std::size_t(n));
    bus.erase(bus.find_last_not_of('\n') + 1);
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus);
    ok_ = true;
  }
  ~SessionBus() { stop_child(pid_); }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
  bool ok() const { return ok_; }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

// ---- a run's steps

// The value below which a share `q` of the samples lies (nearest rank).
inline double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(double(v.size()) * q))];
}

}  // namespace pivra::bench
