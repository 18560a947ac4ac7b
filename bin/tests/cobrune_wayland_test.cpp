// Cobrune on the headless Wayland desktop of scripts/test (sway, PipeWire,
// WirePlumber and the desktop portal, whose screen-sharing dialog grants
// without asking), met as a new user meets it: started in empty folders of
// its own with nothing granted and no settings. The permissions window
// lists only what the portal grants and is closed; a click on the capture
// control bar's display chip and on the picker's Start start a display take,
// whose start asks the portal's dialog; a click on the record bar's stop
// button ends it. A cobrune: link then takes a full-screen shot through the
// same dialog. The movie's frames and the shot's pixels show the desktop
// and nothing of ours but the record bar, which the capture bar said before
// the take would be in it (the portal shows every window): no area guide,
// no bar in the shot, and no takeover prompt: a desktop that grabs no keys
// has no shortcuts to take over.
// The global shortcuts, which this desktop's portal does not bind, are said
// once to be unbound.
//
// The desktop is a flat colour but for the ticker window at its top left;
// where the test clicks comes from the bars laid out offscreen and the
// windows' places from sway.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "capture/wayland/testing/test_desktop.h"
#include "cobrune_child.h"
#include "desktop/cobrune_desktop.h"
#include "desktop/page_text.h"
#include "json/value.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pivra::testing::Cobrune;
using pivra::testing::desktop::BarLayouts;
using pivra::testing::desktop::eventually;
using pivra::testing::desktop::files_in;
using pivra::testing::desktop::lay_out_bars;
using pivra::testing::desktop::output_of;
using pivra::testing::desktop::Rgb;

// ---------------------------------------------------------------- the desktop

// The output's background (scripts/wayland-session) and its ticker window.
constexpr Rgb kBackground{0x20, 0x40, 0x80};
constexpr const char* kTickerAppId = "pivra-ticker";

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool contains(int px, int py, int margin = 0) const {
    return px >= x - margin && px < x + width + margin && py >= y - margin && py < y + height + margin;
  }
};

// A window as sway has it.
struct SwayWindow {
  Rect rect;
  std::string title, app_id;
  int pid = 0;
  bool focused = false;  // it has the keyboard
};

int number(const pivra::json::Value* v) {
  const auto* n = v ? v->as_number() : nullptr;
  return n ? int(n->as_f64()) : 0;
}
std::string text(const pivra::json::Value* v) {
  const auto* s = v ? v->as_string() : nullptr;
  return s ? *s : std::string();
}

bool flag(const pivra::json::Value* v) {
  const auto* b = v ? v->as_bool() : nullptr;
  return b && *b;
}

void collect(const pivra::json::Value& node, std::vector<SwayWindow>& out) {
  if (node.get("pid") && node.get("rect") && node.get("window_rect")) {
    // The window's own content: the container's place on the output, the
    // content's within it (a floating window's title bar lies outside).
    const pivra::json::Value *r = node.get("rect"), *c = node.get("window_rect");
    SwayWindow w{{number(r->get("x")) + number(c->get("x")), number(r->get("y")) + number(c->get("y")),
                  number(c->get("width")), number(c->get("height"))},
                 text(node.get("name")), text(node.get("app_id")), number(node.get("pid")),
                 flag(node.get("focused"))};
    // Mapped and on the output: an unmapped or hidden window has no size.
    if (w.rect.width > 0 && w.rect.height > 0 && flag(node.get("visible")))
      out.push_back(w);
  }
  for (const char* children : {"nodes", "floating_nodes"})
    if (const pivra::json::Value* list = node.get(children); list && list->as_array())
      for (const pivra::json::Value& child : *list->as_array()) collect(child, out);
}

class WaylandDesktop {
 public:
  // The desktop's environment from PIVRA_WAYLAND_ENV; empty when it is missing.
  WaylandDesktop() {
    const char* file = std::getenv("PIVRA_WAYLAND_ENV");
    if (!file) return;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      vars_.push_back(line);
      if (line.starts_with("XDG_RUNTIME_DIR=")) runtime_ = line.substr(eq + 1);
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(runtime_, ec))
      if (e.path().filename().string().starts_with("sway-ipc.")) ::setenv("SWAYSOCK", e.path().c_str(), 1);
    for (const std::string& v : vars_) {
      const auto eq = v.find('=');
      // The tools of this test (swaymsg, the pointer) reach the desktop as the application does.
      ::setenv(v.substr(0, eq).c_str(), v.substr(eq + 1).c_str(), 1);
    }
    ::unsetenv("DISPLAY");
  }
  bool ok() const { return !runtime_.empty() && std::getenv("SWAYSOCK"); }

  // The variables an application of this desktop gets, the display socket
  // named by its full path (the application has a runtime folder of its
  // own), and sway's command socket, as sway gives its clients.
  std::vector<std::string> app_env() const {
    std::vector<std::string> out;
    if (const char* sway = std::getenv("SWAYSOCK")) out.push_back(fmt::format("SWAYSOCK={}", sway));
    for (const std::string& v : vars_) {
      if (v.starts_with("XDG_RUNTIME_DIR=") || v.starts_with("PIVRA_")) continue;
      if (v.starts_with("WAYLAND_DISPLAY=")) out.push_back("WAYLAND_DISPLAY=" + runtime_ + "/" + v.substr(16));
      else out.push_back(v);
    }
    return out;
  }

  std::vector<SwayWindow> windows() const {
    std::vector<SwayWindow> out;
    const auto tree = output_of("swaymsg -r -t get_tree 2>/dev/null");
    if (!tree) return out;
    auto parsed = pivra::json::parse_str(*tree);
    if (parsed) collect(*parsed, out);
    return out;
  }
  std::vector<SwayWindow> windows_of(int pid) const {
    std::vector<SwayWindow> all = windows(), out;
    for (const SwayWindow& w : all)
      if (w.pid == pid) out.push_back(w);
    return out;
  }
  std::optional<SwayWindow> wait_for_window(int pid, const std::function<bool(const SwayWindow&)>& match,
                                            std::chrono::milliseconds timeout = 30s) const {
    std::optional<SwayWindow> found;
    (void)eventually(
        [&] {
          for (const SwayWindow& w : windows_of(pid))
            if (match(w)) found = w;
          return found.has_value();
        },
        timeout);
    return found;
  }
  // True once no window of `pid` is one `match` accepts.
  bool wait_until_gone(int pid, const std::function<bool(const SwayWindow&)>& match,
                       std::chrono::milliseconds timeout = 30s) const {
    return eventually(
        [&] {
          const auto all = windows_of(pid);
          return std::none_of(all.begin(), all.end(), match);
        },
        timeout);
  }
  // Clicks the spot `aim` picks in the window of `pid` that `match`
  // accepts until `done`. The compositor may still move a window it has just
  // shown (it adds its title bar, centres it once more on a new size): a
  // click aimed at the place read before such a move misses, and is aimed
  // again at the new place. A click on a window that stayed where it was and
  // brought nothing within `answer` was lost: it is said on standard error
  // and counted in `lost`, and the test fails on it.
  //
  // Right after a window closes, sway keeps sending the pointer to the
  // closed window until the change has been applied (its transaction, which
  // waits up to 200 ms, longer on a busy machine), though the screen may
  // already show the window under it and the tree no longer holds the closed
  // one: the application's Wayland log shows the pointer's enter on the
  // window under it come 165-195 ms after the close, and a press sent before
  // it reaches no window of ours. Nothing outside the compositor says when
  // that has happened, so a click on a window that has just been handed the
  // pointer this way (`handover`) that brought nothing within `kHandover` is
  // made again, once, and counted lost only when that one too brings nothing.
  bool click_until(int pid, const std::function<bool(const SwayWindow&)>& match,
                   const std::function<std::pair<int, int>(const Rect&)>& aim, const std::function<bool()>& done,
                   std::chrono::milliseconds answer = 10s, bool handover = false) {
    constexpr int kAims = 4;
    constexpr auto kHandover = 3s;
    for (int i = 0; i < kAims; ++i) {
      const auto target = wait_for_window(pid, match, 5s);
      if (!target) return i > 0 && eventually(done, answer);
      const auto [x, y] = aim(target->rect);
      if (!click(x, y)) return false;
      bool moved = false;
      const auto answered_within = [&](std::chrono::milliseconds limit) {
        return eventually(
            [&] {
              if (done()) return true;
              const auto now = windows_of(pid);
              const auto it = std::find_if(now.begin(), now.end(), match);
              moved = it == now.end() || !same_place(it->rect, target->rect);
              return moved;
            },
            limit);
      };
      bool answered = answered_within(handover ? kHandover : answer);
      if (!answered && handover) {
        handover = false;
        fmt::print(stderr, "the click at {},{} on '{}' went to the window closed before it: clicked again\n", x, y,
                   target->title);
        if (!click(x, y)) return false;
        answered = answered_within(answer);
      }
      handover = false;
      if (answered && !moved) return true;
      if (!answered) {
        ++lost;
        fmt::print(stderr, "the click at {},{} on '{}' brought nothing\n", x, y, target->title);
        return false;
      }
    }
    return done();
  }
  int lost = 0;  // clicks on a window that stayed put, not taken

  // The pixels of a rectangle of the screen as the compositor draws it now
  // (grim, without the pointer); empty when they cannot be read.
  static std::string screen_pixels(const Rect& r) {
    return output_of(fmt::format("grim -g '{},{} {}x{}' -t ppm - 2>/dev/null", r.x, r.y, r.width, r.height))
        .value_or(std::string());
  }
  // Rests the pointer on a spot of a window until the window answers it:
  // its hover look (or its tooltip) changes its pixels. Right after a window
  // closes the compositor keeps drawing the screen as it was, and sends the
  // pointer's motions and presses to what it draws, until it has applied the
  // change (sway holds a closed window's picture until its transaction
  // applies, up to 200 ms): a click in between reaches no window of ours, as
  // the application's Wayland log shows (no wl_pointer.button). A pointer
  // that brought no answer is taken away and brought back.
  bool hover_until_answered(const Rect& window, int x, int y) {
    for (int tries = 0; tries < 10; ++tries) {
      if (!move(kAway.first, kAway.second)) return false;
      const std::string away = screen_pixels(window);
      if (away.empty() || !move(x, y)) return false;
      if (eventually([&] {
            const std::string now = screen_pixels(window);
            return !now.empty() && now != away;
          }, 2s))
        return true;
    }
    return false;
  }
  // A spot of the desktop that no window of this test covers.
  static constexpr std::pair<int, int> kAway{1270, 710};

  static bool same_place(const Rect& a, const Rect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
  }

  std::string described(int pid) const {
    std::string out = "windows:";
    for (const SwayWindow& w : windows_of(pid))
      out += fmt::format("\n  '{}' {}x{} at {},{}", w.title, w.rect.width, w.rect.height, w.rect.x, w.rect.y);
    return out + "\n";
  }

  // The desktop's virtual pointer (it has no input devices), moved and
  // clicked as a mouse would: a line to the pipe its client reads.
  bool click(int x, int y) { return tell_pointer(x, y, " click"); }
  bool move(int x, int y) { return tell_pointer(x, y, ""); }
  bool press(int x, int y) { return tell_pointer(x, y, " down"); }
  bool release(int x, int y) { return tell_pointer(x, y, " up"); }
  // Turns the wheel `notches` notches there (down the page when positive).
  bool wheel(int x, int y, int notches) { return tell_pointer(x, y, fmt::format(" scroll {}", notches)); }
  // Presses and releases `key` (an XKB name) on a virtual keyboard: the
  // window with the keyboard gets it. The desktop has no keyboard of its
  // own: the applications bind this one as it comes, within `bind` before
  // its key (a loaded machine may need more: press again with more).
  static bool press_key(const std::string& key, std::chrono::milliseconds bind = 300ms) {
    return std::system(fmt::format("wtype -s {} -k '{}' 2>/dev/null", bind.count(), key).c_str()) == 0;
  }
  bool tell_pointer(int x, int y, const std::string& what) {
    const char* pointer = std::getenv("PIVRA_WAYLAND_POINTER");
    if (!pointer) return false;
    std::ofstream out(pointer);
    out << x << ' ' << y << what << '\n' << std::flush;
    pointer_at_ = {x, y};
    return bool(out);
  }
  // Where the pointer's arrow is drawn, from where it was last clicked (its
  // tip): the portal's pictures show it.
  Rect pointer_arrow() const { return {pointer_at_.first, pointer_at_.second, 32, 32}; }

 private:
  std::vector<std::string> vars_;
  std::string runtime_;
  std::pair<int, int> pointer_at_{0, 0};
};

// ---------------------------------------------------------------- pictures

bool near(Rgb a, Rgb b, int tolerance) {
  return std::abs(int(a.r) - int(b.r)) <= tolerance && std::abs(int(a.g) - int(b.g)) <= tolerance &&
         std::abs(int(a.b) - int(b.b)) <= tolerance;
}

// Pixels of an RGB picture of `width` that are not the desktop's colour,
// outside the rectangles where something else belongs (with a margin for
// the encoder's smear at their edges).
std::size_t foreign_pixels(const std::string& rgb, int width, const std::vector<Rect>& allowed, int tolerance) {
  std::size_t foreign = 0;
  const std::size_t count = rgb.size() / 3;
  for (std::size_t i = 0; i < count; ++i) {
    const int x = int(i % std::size_t(width)), y = int(i / std::size_t(width));
    if (std::any_of(allowed.begin(), allowed.end(), [&](const Rect& r) { return r.contains(x, y, 6); })) continue;
    const Rgb c{std::uint8_t(rgb[i * 3]), std::uint8_t(rgb[i * 3 + 1]), std::uint8_t(rgb[i * 3 + 2])};
    if (!near(c, kBackground, tolerance)) ++foreign;
  }
  return foreign;
}

// One frame of a movie as RGB, `at` seconds in.
std::optional<std::string> movie_frame(const fs::path& movie, double at) {
  return output_of(fmt::format("ffmpeg -v error -ss {:.2f} -i '{}' -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null",
                               at, movie.string()));
}

// The movie of the take in `takes` (its bundle's), empty while there is none.
fs::path take_movie(const fs::path& takes) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(takes, ec))
    if (e.path().extension() == ".cobrune" && fs::exists(e.path() / "screen.mov")) return e.path() / "screen.mov";
  return {};
}

// How long a movie runs; 0 when it cannot be read (none yet, no fragment written).
double seconds_of(const fs::path& movie) {
  if (movie.empty()) return 0;
  const auto out =
      output_of("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + movie.string() + "' 2>/dev/null");
  return out ? std::atof(out->c_str()) : 0;
}

// ---------------------------------------------------------------- the test

class CobruneOnWayland : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("COBRUNE"), nullptr);
    ASSERT_TRUE(desktop_.ok()) << "PIVRA_WAYLAND_ENV names no running desktop: run it through scripts/test";
    env_ = pivra::testing::own_folders(root_);
    for (const std::string& v : desktop_.app_env()) env_.push_back(v);
  }

  // A command from another program is asked about first: Allow, left of
  // the default Don't Allow at the dialog's bottom right. It takes the
  // keyboard, as a dialog does.
  void allow_the_command(Cobrune& app) {
    const auto is_question = [](const SwayWindow& w) {
      return w.title == "Vantrel" && w.focused && w.rect.height < 200 && w.rect.width > 300 && w.rect.width < 560;
    };
    ASSERT_TRUE(desktop_.wait_for_window(app.pid(), is_question)) << desktop_.described(app.pid())
                                                                  << app.output_so_far();
    const auto asked = [&] {
      const auto all = desktop_.windows_of(app.pid());
      return std::any_of(all.begin(), all.end(), is_question);
    };
    ASSERT_TRUE(desktop_.click_until(
        app.pid(), is_question, [](const Rect& r) { return std::pair{r.x + r.width - 150, r.y + r.height - 24}; },
        [&] { return !asked(); }))
        << "the click on Allow was not taken\n" << desktop_.described(app.pid()) << app.output_so_far();
  }

  WaylandDesktop desktop_;
  pivra::testing::TempDir temp_;
  const fs::path root_ = temp_.path();
  std::vector<std::string> env_;
};

TEST_F(CobruneOnWayland, RecordsATakeFromTheBarAndTakesAFullScreenShotThroughThePortal) {
  const BarLayouts layout = lay_out_bars();
  ASSERT_FALSE(layout.capture_parts.empty());
  ASSERT_EQ(layout.capture_parts.front().id, pivra::capture_bar::ids::kSrcDisplay);
  ASSERT_FALSE(layout.record_parts.empty());
  ASSERT_EQ(layout.record_parts.front().id, "bar-stop");
  const auto ticker = [&]() -> std::optional<Rect> {
    for (const SwayWindow& w : desktop_.windows())
      if (w.app_id == kTickerAppId) return w.rect;
    return std::nullopt;
  }();
  ASSERT_TRUE(ticker) << "the desktop's ticker window";

  Cobrune app(env_, {});
  // Nothing granted yet: the permissions window comes first, with the rows
  // the portal can grant, over the capture control bar that waits under it.
  const auto permissions =
      desktop_.wait_for_window(app.pid(), [](const SwayWindow& w) { return w.title == "Privacy Settings"; });
  ASSERT_TRUE(permissions) << desktop_.described(app.pid()) << app.output_so_far();
  const auto is_bar_under = [&](const SwayWindow& w) {
    return std::abs(w.rect.width - int(layout.capture_bar.width)) <= 1;
  };
  // Closed as its close button closes it, it hands over to the bar.
  ASSERT_EQ(std::system(fmt::format("swaymsg -q '[pid={} title=\"{}\"]' kill", app.pid(), permissions->title).c_str()), 0);
  ASSERT_TRUE(desktop_.wait_until_gone(app.pid(), [&](const SwayWindow& w) { return w.title == permissions->title; }))
      << desktop_.described(app.pid());

  // Handed over, the bar has the keyboard.
  const auto is_capture_bar = [&](const SwayWindow& w) { return is_bar_under(w) && w.focused; };
  const auto capture_bar = desktop_.wait_for_window(app.pid(), is_capture_bar);
  ASSERT_TRUE(capture_bar) << desktop_.described(app.pid()) << app.output_so_far();
  // Before the take it says that the bar will be in it.
  EXPECT_GT(capture_bar->rect.height, int(layout.capture_bar.height)) << "the warning row under the bar";

  // Its start done: the shortcuts, which this desktop has no portal to bind, are said to be unbound.
  ASSERT_TRUE(app.wait_for_line("global shortcuts: not bound", 30s)) << app.output();
  // The bar's parts where the offscreen layout has them, in its window.
  const auto part_of = [](const pivra::gui::Bounds& part) {
    return [part](const Rect& r) { return std::pair{r.x + int(part.center().x), r.y + int(part.center().y)}; };
  };
  const auto has_window = [&](const std::function<bool(const SwayWindow&)>& match) {
    return [&, match] {
      const auto all = desktop_.windows_of(app.pid());
      return std::any_of(all.begin(), all.end(), match);
    };
  };
  // The display picker covers the display.
  const auto is_picker = [](const SwayWindow& w) { return w.rect.width >= 1000 && w.rect.height >= 600; };
  // The bar takes the pointer where the permissions window was: its first
  // click may still go to the window that is gone.
  ASSERT_TRUE(desktop_.click_until(app.pid(), is_capture_bar, part_of(layout.capture_parts.front().bounds),
                                   has_window(is_picker), 10s, /*handover=*/true))
      << "the display chip's click was not taken\n" << desktop_.described(app.pid()) << app.output_so_far();
  // Its Start button starts the take, whose start asks the portal's dialog.
  const auto is_record_bar = [&](const SwayWindow& w) {
    return std::abs(w.rect.width - int(layout.record_bar.width)) <= 40 && w.rect.height <= 120;
  };
  ASSERT_TRUE(desktop_.click_until(
      app.pid(), is_picker,
      [](const Rect& r) {
        const pivra::gui::Point start = pivra::testing::desktop::display_start_at({float(r.width), float(r.height)});
        return std::pair{r.x + int(start.x), r.y + int(start.y)};
      },
      has_window(is_record_bar)))
      << "the picker's Start was not taken\n" << desktop_.described(app.pid()) << app.output_so_far();

  const fs::path takes = root_ / "home" / "Videos" / "Cobrune";
  // The take runs until its movie, written in fragments as it goes, holds three seconds.
  ASSERT_TRUE(eventually([&] { return seconds_of(take_movie(takes)) >= 3.0; }, 90s)) << app.output_so_far();
  // Laid out whole by now (it grows into the width of its readouts).
  const auto is_whole_record_bar = [&](const SwayWindow& w) {
    return std::abs(w.rect.width - int(layout.record_bar.width)) <= 1 && w.rect.height <= 120;
  };
  const auto record_bar = desktop_.wait_for_window(app.pid(), is_whole_record_bar);
  ASSERT_TRUE(record_bar) << desktop_.described(app.pid()) << app.output_so_far();
  const auto record_bar_gone = [&] { return !has_window(is_whole_record_bar)(); };
  ASSERT_TRUE(desktop_.click_until(app.pid(), is_whole_record_bar, part_of(layout.record_parts.front().bounds),
                                   record_bar_gone))
      << "the stop button's click was not taken\n" << desktop_.described(app.pid()) << app.output_so_far();

  // The take: a movie of the whole output, the portal's answer kept for it.
  fs::path movie;
  ASSERT_TRUE(eventually(
      [&] {
        movie = take_movie(takes);
        return !movie.empty() && fs::exists(movie.parent_path() / "session.json");
      },
      60s))
      << app.output_so_far();
  EXPECT_TRUE(fs::exists(root_ / "state" / "cobrune" / "screencast" / "monitor@HEADLESS-1.token"))
      << "the portal's answer kept for the output recorded";
  const auto probed = output_of("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" +
                                movie.string() + "'");
  ASSERT_TRUE(probed) << movie;
  int width = 0, height = 0;
  ASSERT_EQ(std::sscanf(probed->c_str(), "%d,%d", &width, &height), 2) << *probed;
  const double seconds = seconds_of(movie);
  EXPECT_GE(seconds, 3.0);
  // Late in the take nothing of ours is in the frame but the record bar.
  const auto frame = movie_frame(movie, seconds - 1.0);
  ASSERT_TRUE(frame && frame->size() == std::size_t(width) * std::size_t(height) * 3) << movie;
  // The desktop is one flat colour, which the encoder keeps within a few
  // levels: a single corner mark of the area guide is more than this.
  EXPECT_LT(foreign_pixels(*frame, width, {*ticker, record_bar->rect}, 12), 20u)
      << "something of ours beside the record bar (the area guide's marks?) in the take";

  // 2. A full-screen shot through a link: our windows leave the screen for
  // the still, and nothing asks to take over shortcuts this desktop cannot grab.
  const fs::path shots = root_ / "home" / "Pictures" / "Cobrune";
  Cobrune link(env_, {"cobrune://capture-fullscreen"});
  EXPECT_TRUE(pivra::testing::exited_with(link.wait(30s), 0)) << link.output();
  allow_the_command(app);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(eventually([&] { return !files_in(shots, ".png").empty(); }, 60s)) << app.output_so_far();
  const fs::path shot = files_in(shots, ".png").front();
  std::optional<std::string> rgb;
  ASSERT_TRUE(eventually(
      [&] {
        rgb = pivra::testing::desktop::rgb_of_png(shot);
        return rgb && rgb->size() == std::size_t(width) * std::size_t(height) * 3;
      },
      10s))
      << shot;
  // The desktop's pointer is in it, where the test clicked Allow.
  EXPECT_LT(foreign_pixels(*rgb, width, {*ticker, desktop_.pointer_arrow()}, 2), 50u)
      << "a window of ours (the bar, the prompt) in the shot";
  for (const SwayWindow& w : desktop_.windows_of(app.pid()))
    EXPECT_NE(w.title, "Take over the system screenshot shortcuts?") << desktop_.described(app.pid());

  // Clicks the application lost on a window that stayed put (said above as they happened).
  RecordProperty("lost_clicks", desktop_.lost);
  EXPECT_EQ(desktop_.lost, 0) << "clicks that brought nothing";

  app.signal(SIGTERM);
  EXPECT_TRUE(pivra::testing::exited_with(app.wait(30s), 0)) << app.output();

  // No X server and no shortcuts portal: the desktop was asked once in the
  // whole run (not again at the take's start and end), and said so once.
  const std::string& said = app.output();
  std::size_t times = 0;
  for (std::size_t at = said.find("global shortcuts: not bound"); at != std::string::npos;
       at = said.find("global shortcuts: not bound", at + 1))
    ++times;
  EXPECT_EQ(times, 1u) << said;
  EXPECT_EQ(said.find("no X server or no XInput 2"), std::string::npos) << said;
}


// ---------------------------------------------------------------- the scrolling capture

// Where the scrolling capture's bar belongs: 8 points under the area, left
// edges aligned.
Rect bar_under(const Rect& area) { return {area.x, area.y + area.height + 8, 440, 48}; }

// The bar's buttons, once there are `wanted` of them: runs of another colour
// than its ground across its upper part, left to right, as x ranges in the
// bar; fewer when they never showed.
std::vector<std::pair<int, int>> bar_buttons(const Rect& bar, std::size_t wanted) {
  std::vector<std::pair<int, int>> runs;
  (void)eventually(
      [&] {
        runs.clear();
        const std::string ppm = WaylandDesktop::screen_pixels({bar.x, bar.y + 12, bar.width, 1});
        const std::size_t row = std::size_t(bar.width) * 3;
        if (ppm.size() < row) return false;
        const std::size_t header = ppm.size() - row;
        const auto at = [&](int x) {
          const std::size_t i = header + std::size_t(x) * 3;
          return Rgb{std::uint8_t(ppm[i]), std::uint8_t(ppm[i + 1]), std::uint8_t(ppm[i + 2])};
        };
        const Rgb ground = at(6);
        int start = -1;
        for (int x = 6; x < bar.width - 6; ++x) {
          const bool other = !near(at(x), ground, 10);
          if (other && start < 0) start = x;
          if ((!other || x == bar.width - 7) && start >= 0) {
            if (x - start >= 30) runs.push_back({start, x});
            start = -1;
          }
        }
        return runs.size() == wanted;
      },
      20s);
  return runs;
}

// A desktop of the test's own, entered before the desktop of the test
// reads its environment, and left for the shared one when it goes.
class OwnDesktop {
 protected:
  OwnDesktop() {
    if (const char* shared = std::getenv("PIVRA_WAYLAND_ENV")) shared_env_ = shared;
    auto started = pivra::capture::testing::PrivateDesktop::start();
    if (!started) {
      ADD_FAILURE() << started.error();
      return;
    }
    own_ = std::move(*started);
    ::setenv("PIVRA_WAYLAND_ENV", (own_->folder() / "env").c_str(), 1);
  }
  ~OwnDesktop() {
    ::setenv("PIVRA_WAYLAND_ENV", shared_env_.c_str(), 1);
    own_.reset();
  }
  std::string shared_env_;
  std::unique_ptr<pivra::capture::testing::PrivateDesktop> own_;
};

// Two outputs: 1920 × 1080 points at 200 % and 1366 × 768 at 100 % beside it.
class CobruneOnTwoOutputs : private OwnDesktop, public CobruneOnWayland {
 protected:
  void SetUp() override {
    ASSERT_TRUE(own_);
    ASSERT_TRUE(own_->lay_out({{{0, 0, 1920, 1080}, 2, "HEADLESS-1"}, {{1920, 0, 1366, 768}, 1, "HEADLESS-2"}}));
    CobruneOnWayland::SetUp();
  }
};

// The screenshot's and the recording's area pickers put one overlay on each
// output, covering it (sway opens every window on the focused output,
// whatever it asks for): every part of every output can be framed.
TEST_F(CobruneOnTwoOutputs, TheAreaPickersPutEachDisplaysOverlayOnIt) {
  Cobrune app(env_, {});
  const auto permissions =
      desktop_.wait_for_window(app.pid(), [](const SwayWindow& w) { return w.title == "Privacy Settings"; });
  ASSERT_TRUE(permissions) << desktop_.described(app.pid()) << app.output_so_far();
  ASSERT_EQ(std::system(fmt::format("swaymsg -q '[pid={} title=\"{}\"]' kill", app.pid(), permissions->title).c_str()),
            0);
  const struct {
    const char* title;
    Rect display;
  } overlays[] = {{"Vantrel Overlay 0", {0, 0, 1920, 1080}}, {"Vantrel Overlay 1", {1920, 0, 1366, 768}}};
  for (const char* picker : {"cobrune://capture-area", "cobrune://record-area"}) {
    SCOPED_TRACE(picker);
    Cobrune link(env_, {picker});
    EXPECT_TRUE(pivra::testing::exited_with(link.wait(30s), 0)) << link.output();
    for (const auto& o : overlays) {
      const auto on_its_display = [&](const SwayWindow& w) {
        return w.title == o.title && w.rect.x == o.display.x && w.rect.y == o.display.y &&
               w.rect.width == o.display.width && w.rect.height == o.display.height;
      };
      EXPECT_TRUE(desktop_.wait_for_window(app.pid(), on_its_display)) << o.title << "\n" << desktop_.described(app.pid());
    }
    const auto an_overlay = [](const SwayWindow& w) { return w.title.starts_with("Vantrel Overlay"); };
    ASSERT_TRUE(eventually([&] {
      return WaylandDesktop::press_key("Escape") && desktop_.wait_until_gone(app.pid(), an_overlay, 5s);
    }, 30s)) << "Escape did not close the picker\n" << desktop_.described(app.pid());
  }
}

class ScrollingCaptureOnWayland : public CobruneOnWayland {
 protected:
  // Verbose logging: the test waits for the session's log lines.
  void SetUp() override {
    CobruneOnWayland::SetUp();
    fs::create_directories(root_ / "config" / "cobrune");
    std::ofstream(root_ / "config" / "cobrune" / "settings.json") << R"({"advanced": {"verbose_log": true}})";
  }
  // The permissions window of a first start closed, the start done, and
  // the capture bar up as a new user has it (sway puts it in the middle of
  // the screen, where an area is as likely as not).
  void dismiss_permissions(Cobrune& app) {
    const auto permissions =
        desktop_.wait_for_window(app.pid(), [](const SwayWindow& w) { return w.title == "Privacy Settings"; });
    ASSERT_TRUE(permissions) << desktop_.described(app.pid()) << app.output_so_far();
    ASSERT_EQ(std::system(fmt::format("swaymsg -q '[pid={} title=\"{}\"]' kill", app.pid(), permissions->title).c_str()),
              0);
    ASSERT_TRUE(app.wait_for_line("global shortcuts: not bound", 30s)) << app.output();
    ASSERT_TRUE(desktop_.wait_for_window(app.pid(), [](const SwayWindow& w) { return w.title == "Vantrel" && w.focused; }))
        << "the capture bar\n" << desktop_.described(app.pid()) << app.output_so_far();
  }
  // The page the tests scroll, 150 lines of the licence, in a pager that
  // the wheel scrolls, black on white: blank lines first (the rows under
  // the desktop's ticker, above the area) and last (at the pager's end its
  // last lines are in the area, not under it). Its window in `window`.
  std::unique_ptr<pivra::testing::ChildProgram> open_pager(std::string& page_text, std::optional<SwayWindow>& window) {
    const fs::path text = root_ / "page.txt";
    {
      std::ifstream licence("/usr/share/common-licenses/GPL-3");
      std::string line;
      for (int i = 0; i < 150 && std::getline(licence, line); ++i) page_text += line + '\n';
      std::ofstream(text) << std::string(4, '\n') << page_text << std::string(24, '\n');
    }
    std::vector<std::string> term_env = env_;
    term_env.push_back("LESSHISTFILE=-");
    auto term = std::make_unique<pivra::testing::ChildProgram>(
        std::vector<std::string>{"foot", "--app-id=pivra-scroll-page", "-o", "colors.background=ffffff", "-o",
                                 "colors.foreground=000000", "-o", "font=DejaVu Sans Mono:size=11", "less", "--mouse",
                                 "--wheel-lines=3", text.string()},
        term_env);
    window = desktop_.wait_for_window(term->pid(), [](const SwayWindow& w) { return w.rect.width > 900; });
    return term;
  }
  // The area: the text's left part under the ticker window, room under it
  // for the bar and beside it for the preview.
  static Rect area_over(const SwayWindow& pager) { return {pager.rect.x + 2, 60, 620, 420}; }
  // The scrolling picker opened by its link, the area dragged over the
  // pager, Scroll Myself on the bar under it: the session has begun, and
  // `manual` holds the bar's Done and Cancel.
  void begin_scroll_myself(Cobrune& app, const Rect& area, std::vector<std::pair<int, int>>& manual) {
    Cobrune link(env_, {"cobrune://scrolling-capture"});
    EXPECT_TRUE(pivra::testing::exited_with(link.wait(30s), 0)) << link.output();
    const auto overlay = wait_for_overlay(app);
    ASSERT_TRUE(overlay) << desktop_.described(app.pid()) << app.output_so_far();
    ASSERT_TRUE(desktop_.hover_until_answered(overlay->rect, area.x, area.y)) << "the overlay never answered";
    ASSERT_TRUE(desktop_.press(area.x, area.y));
    ASSERT_TRUE(desktop_.move(area.x + area.width / 2, area.y + area.height / 2));
    ASSERT_TRUE(desktop_.move(area.x + area.width, area.y + area.height));
    ASSERT_TRUE(desktop_.release(area.x + area.width, area.y + area.height));
    const Rect bar = bar_under(area);
    const auto idle = buttons_under(app, area);
    ASSERT_EQ(idle.size(), 3u) << "Start, Scroll Myself and Cancel under the area\n" << desktop_.described(app.pid());
    const std::size_t began = app.output_so_far().size();
    ASSERT_TRUE(desktop_.click(bar.x + (idle[1].first + idle[1].second) / 2, bar.y + 24));
    ASSERT_TRUE(app.wait_for_line("scroll.session: begin", 20s, began)) << app.output_so_far();
    manual = bar_buttons(bar, 2);
    ASSERT_EQ(manual.size(), 2u) << "Done and Cancel";
  }
  std::optional<SwayWindow> wait_for_overlay(Cobrune& app) {
    return desktop_.wait_for_window(app.pid(), [](const SwayWindow& w) {
      return w.title.starts_with("Vantrel Overlay") && w.rect.width >= 1280;
    });
  }
  // The bar under the area, its buttons where its pixels say: a window that
  // sway's command put there (sway centres what an application cannot
  // place, over the very area), or a popup of the overlay (no window of
  // sway's tree) where sway's commands are not to be had.
  std::vector<std::pair<int, int>> buttons_under(Cobrune& app, const Rect& area) {
    const Rect bar = bar_under(area);
    const auto runs = bar_buttons(bar, 3);
    for (const SwayWindow& w : desktop_.windows_of(app.pid())) {
      if (w.title != "Vantrel Shot Scroll") continue;
      EXPECT_TRUE(w.rect.x == bar.x && w.rect.y == bar.y) << "the bar not under the area\n"
                                                          << desktop_.described(app.pid());
    }
    return runs;
  }
};

// "Scroll Myself" over a terminal as a user does it: a link opens the
// scrolling picker, the pointer drags the area over a pager's text, Scroll
// Myself on the bar under it, the wheel turned over the area until the
// pager's end, then Done. The overlay lets the wheel through to the pager,
// the bar and the preview sit beside the area (the compositor centres what
// an application cannot place: over the area, they would be in its
// frames), and the saved page holds every line of the text once, read back
// by text recognition, with no window of ours in it.
TEST_F(ScrollingCaptureOnWayland, ScrollMyselfStitchesATerminalScrolledUnderTheOverlay) {
  std::string page_text;
  std::optional<SwayWindow> pager;
  const auto term = open_pager(page_text, pager);
  ASSERT_GT(pivra::testing::desktop::lines_of(page_text).size(), 100u);
  ASSERT_TRUE(pager) << "the terminal's window";

  Cobrune app(env_, {});
  dismiss_permissions(app);
  if (HasFatalFailure()) return;
  const Rect area = area_over(*pager);
  const Rect bar = bar_under(area);
  std::vector<std::pair<int, int>> manual;
  begin_scroll_myself(app, area, manual);
  if (HasFatalFailure()) return;

  // The wheel over the area's top, a notch at a time, each once the
  // preview has shown the page grow, until the pager shows its end.
  const Rect preview{area.x + area.width + 12, area.y, 216, 256};
  const int hand_x = area.x + area.width / 2, hand_y = area.y + 40;
  ASSERT_TRUE(desktop_.move(hand_x, hand_y));
  int notches = 0;
  for (bool at_end = false; notches < 120 && !at_end; ++notches) {
    const std::string before = WaylandDesktop::screen_pixels(preview);
    ASSERT_TRUE(desktop_.wheel(hand_x, hand_y, 1));
    // At the pager's end the page stops, and the preview with it.
    at_end = !eventually([&] { return WaylandDesktop::screen_pixels(preview) != before; }, 5s);
  }
  EXPECT_GT(notches, 10) << "the wheel never reached the pager under the overlay";
  EXPECT_LT(notches, 120) << "the page never stopped growing";
  ASSERT_TRUE(desktop_.click(bar.x + (manual[0].first + manual[0].second) / 2, bar.y + 24));

  const fs::path shots = root_ / "home" / "Pictures" / "Cobrune";
  ASSERT_TRUE(eventually([&] { return !files_in(shots, ".png").empty(); }, 60s)) << app.output_so_far();
  const fs::path shot = files_in(shots, ".png").front();
  // The capture bar, off the screen for the capture, comes back after it.
  EXPECT_TRUE(desktop_.wait_for_window(app.pid(), [](const SwayWindow& w) { return w.title == "Vantrel"; }))
      << "the capture bar after the capture\n" << desktop_.described(app.pid());
  const auto page = pivra::testing::desktop::picture_of(shot);
  ASSERT_TRUE(page) << shot;
  const int w = page->width, h = page->height;
  const std::string* rgb = &page->rgb;
  EXPECT_EQ(w, area.width);
  EXPECT_GT(h, area.height * 2) << "the page grew";
  // Black text on white: no tint, dimming, frame or panel of ours. A colour
  // (the accent, the selection's tint) or a band of dark rows is one of ours.
  std::size_t coloured = 0, dark_rows = 0;
  for (int y = 0; y < h; ++y) {
    int dark = 0;
    for (int x = 0; x < w; ++x) {
      const std::size_t i = (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3;
      const int r = std::uint8_t((*rgb)[i]), g = std::uint8_t((*rgb)[i + 1]), b = std::uint8_t((*rgb)[i + 2]);
      if (std::max({r, g, b}) - std::min({r, g, b}) > 40) ++coloured;
      if (std::max({r, g, b}) < 90) ++dark;
    }
    if (dark > w / 2) ++dark_rows;
  }
  EXPECT_LT(coloured, 50u) << "a window of ours (the bar, the preview, the overlay's tint) in the page: " << shot;
  EXPECT_EQ(dark_rows, 0u) << "a dark band (a panel of ours) in the page: " << shot;
  const pivra::testing::desktop::PageReading read = pivra::testing::desktop::read_page(*rgb, w, h, page_text);
  ASSERT_TRUE(read.error.empty()) << read.error;
  EXPECT_TRUE(read.missing.empty()) << read.missing.size() << " lines missing, first: " << read.missing.front()
                                    << "\n" << shot;
  EXPECT_TRUE(read.twice.empty()) << read.twice.size() << " lines twice, first: " << read.twice.front() << "\n"
                                  << shot;

  app.signal(SIGTERM);
  EXPECT_TRUE(pivra::testing::exited_with(app.wait(30s), 0)) << app.output();
}

// Escape in the middle of Scroll Myself cancels the capture as it does on
// X11, whichever window sway gave the keyboard (the page's, once the overlay
// steps aside): the bar, the overlay and the preview close, nothing is
// saved, the capture bar comes back, and Escape is sway's own again.
TEST_F(ScrollingCaptureOnWayland, EscapeCancelsScrollMyself) {
  std::string page_text;
  std::optional<SwayWindow> pager;
  const auto term = open_pager(page_text, pager);
  ASSERT_TRUE(pager) << "the terminal's window";
  Cobrune app(env_, {});
  dismiss_permissions(app);
  if (HasFatalFailure()) return;
  const Rect area = area_over(*pager);
  std::vector<std::pair<int, int>> manual;
  begin_scroll_myself(app, area, manual);
  if (HasFatalFailure()) return;
  const Rect preview{area.x + area.width + 12, area.y, 216, 256};
  const std::string before = WaylandDesktop::screen_pixels(preview);
  ASSERT_TRUE(desktop_.wheel(area.x + area.width / 2, area.y + 40, 3));
  ASSERT_TRUE(eventually([&] { return WaylandDesktop::screen_pixels(preview) != before; }, 20s))
      << "the page never grew";

  // Pressed again while the windows stay, the keyboard given longer to be
  // bound each time.
  const auto scrolling_window = [](const SwayWindow& w) {
    return w.title.starts_with("Vantrel Overlay") || w.title.starts_with("Vantrel Shot Scroll");
  };
  std::chrono::milliseconds bind = 300ms;
  EXPECT_TRUE(eventually([&] {
    bind *= 2;
    return WaylandDesktop::press_key("Escape", bind) && desktop_.wait_until_gone(app.pid(), scrolling_window, 5s);
  }, 40s)) << "Escape did not cancel the capture\n" << desktop_.described(app.pid()) << app.output_so_far();
  EXPECT_TRUE(desktop_.wait_for_window(app.pid(), [](const SwayWindow& w) { return w.title == "Vantrel"; }))
      << "the capture bar after the cancel\n" << desktop_.described(app.pid());
  EXPECT_TRUE(files_in(root_ / "home" / "Pictures" / "Cobrune", ".png").empty()) << "a cancelled capture was saved";
  // sway refuses to unbind a key that nothing binds.
  EXPECT_NE(std::system("swaymsg -q 'unbindsym Escape' 2>/dev/null"), 0) << "Escape still bound after the capture";

  app.signal(SIGTERM);
  EXPECT_TRUE(pivra::testing::exited_with(app.wait(30s), 0)) << app.output();
}

// A link that names the area opens the scrolling picker on it, locked, so
// that the bar sits under the area as after a drag (opened alone, the
// compositor would centre it over the area); Cancel closes them both.
TEST_F(ScrollingCaptureOnWayland, ALinkWithAnAreaPutsTheBarUnderIt) {
  Cobrune app(env_, {});
  dismiss_permissions(app);
  if (HasFatalFailure()) return;
  const Rect area{300, 120, 500, 300};
  Cobrune link(env_, {fmt::format("cobrune://scrolling-capture?x={}&y={}&width={}&height={}", area.x, area.y,
                                  area.width, area.height)});
  EXPECT_TRUE(pivra::testing::exited_with(link.wait(30s), 0)) << link.output();
  allow_the_command(app);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(wait_for_overlay(app)) << desktop_.described(app.pid()) << app.output_so_far();
  const Rect bar = bar_under(area);
  const auto idle = buttons_under(app, area);
  ASSERT_EQ(idle.size(), 3u) << "Start, Scroll Myself and Cancel under the area\n" << desktop_.described(app.pid());
  ASSERT_TRUE(desktop_.click(bar.x + (idle[2].first + idle[2].second) / 2, bar.y + 24));
  EXPECT_TRUE(desktop_.wait_until_gone(app.pid(), [](const SwayWindow& w) {
    return w.title.starts_with("Vantrel Overlay");
  })) << desktop_.described(app.pid());

  app.signal(SIGTERM);
  EXPECT_TRUE(pivra::testing::exited_with(app.wait(30s), 0)) << app.output();
}

}  // namespace
