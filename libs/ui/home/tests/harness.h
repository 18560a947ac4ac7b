#pragma once
// The home, recents and about windows against a real AppState (scripted
// surroundings) and real offscreen windows, with a temporary recordings
// folder and the hand-overs to the rest of the application written down.

#include <gtest/gtest.h>
#include <sys/time.h>

#include <fstream>
#include <string>
#include <vector>

#include "model/project/project.h"
#include "ui/home/hooks.h"
#include "ui/state/tests/fakes.h"

namespace pivra::home::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Harness : state::fakes::Harness {
  std::vector<std::string> handed_over;  // "open-project <folder name>", "recents", ...

  Harness() {
    desktop->stored.general.locale = "en-US";
    desktop->stored.general.theme = settings::Theme::light;
    build();
    app.set_global(state::AppHandle{state});
    HomeHooks h = default_hooks();
    h.open_project = [this](const HomeHooks::State&, const fs::path& p, gui::App&) {
      handed_over.push_back("open-project " + p.filename().string());
    };
    h.open_editor = [this](const HomeHooks::State&, gui::App&) { handed_over.push_back("editor"); };
    h.open_recents = [this](const HomeHooks::State&, gui::App&) { handed_over.push_back("recents"); };
    h.open_permissions = [this](const HomeHooks::State&, gui::App&) { handed_over.push_back("permissions"); };
    h.open_shot_menu = [this](const HomeHooks::State&, gui::App&) { handed_over.push_back("shot-menu"); };
    h.reveal_folder = [this](const HomeHooks::State&, const fs::path& p, gui::App&) { handed_over.push_back("reveal " + p.filename().string()); };
    h.open_url = [this](const std::string& url) { handed_over.push_back("url " + url); };
    app.set_global(h);
  }

  fs::path folder() const { return dir.path(); }
  // A recording bundle modified at `mtime` (seconds since 1970), titled when given.
  fs::path bundle(const std::string& name, std::int64_t mtime, std::optional<std::string> title = std::nullopt) {
    const fs::path p = folder() / name;
    fs::create_directories(p);
    std::ofstream(p / "session.json") << "{}";
    if (title) {
      EXPECT_TRUE(project::write_project_title(p, *title));
    }
    set_mtime(p / "session.json", mtime);  // the take's time
    set_mtime(p, mtime);
    return p;
  }
  static void set_mtime(const fs::path& p, std::int64_t seconds) {
    struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::lutimes(p.c_str(), times), 0);
  }
  void settle(std::chrono::milliseconds d = 50ms) { app.run_until([] { return false; }, d); }
};

// One window of a view, drawn on demand, with clicks and keys by element id.
template <class V>
struct Opened {
  gui::App& app;
  gui::Window* w = nullptr;
  gui::Entity<V> view;

  // Hidden (`show` false), as the orchestration builds Home at start: not
  // drawn until the test shows it.
  template <class Make>
  Opened(gui::App& a, gui::WindowOptions options, Make make, bool show = true) : app(a) {
    options.show = show;
    auto h = gui::open_window<V>(app, options, [&](gui::Window&, gui::App& x) { return x.new_entity<V>(make); });
    EXPECT_TRUE(h);
    w = h->window(app);
    view = *h->root(app);
    if (show) w->draw();
  }
  const V& state() { return *view.read(app); }
  // Changes the view as its own handlers would, and redraws it.
  template <class F>
  void change(F fn) {
    (void)view.update(app, [&](V& v, gui::Context<V>& cx) {
      fn(v);
      cx.notify();
    });
    w->draw();
  }
  const gui::Node* find(std::string_view id) {
    w->draw();
    return w->tree().find(id);
  }
  std::string text_of(std::string_view id) {
    const gui::Node* n = find(id);
    if (!n) return "<" + std::string(id) + " missing>";
    if (!n->text.empty() || n->children.empty()) return n->text;
    std::string out;
    for (const auto& c : n->children) out += c->text;
    return out;
  }
  // All texts under the element, in tree order.
  std::string all_text(std::string_view id) {
    const gui::Node* n = find(id);
    std::string out;
    std::function<void(const gui::Node&)> walk = [&](const gui::Node& x) {
      if (!x.text.empty()) out += (out.empty() ? "" : "|") + x.text;
      for (const auto& c : x.children) walk(*c);
    };
    if (n) walk(*n);
    return out;
  }
  bool press(std::string_view id, gui::MouseButton button = gui::MouseButton::Left, int clicks = 1) {
    const gui::Node* n = find(id);
    if (!n) {
      ADD_FAILURE() << id << " is not drawn";
      return false;
    }
    const gui::Point at = n->bounds.center();
    w->dispatch_mouse_down({button, at, clicks, {}});
    w->dispatch_mouse_up({button, at, clicks, {}});
    w->draw();
    return true;
  }
  void key(std::string k, gui::Modifiers m = {}, std::string text = {}) { w->dispatch_key_down({k, text, m}); }
};

// A harness with one window of V, built as the window orchestration builds
// it (V::window_options, V::create).
template <class V>
struct ViewHarness : Harness {
  std::optional<Opened<V>> shown;

  // The windows close first (their views and observers go with them) and
  // the reads and posters in flight end, so each test starts from a quiet
  // pool.
  ~ViewHarness() {
    for (gui::Window* w : app.windows()) w->close();
    settle(300ms);
  }

  // The window, with its first list in when the view lists recordings (the
  // folder is read off the UI thread from the first read on).
  Opened<V>& open() {
    open_unlisted();
    if constexpr (requires(const V& v) { v.listing; }) wait_listed();
    return *shown;
  }
  Opened<V>& open_unlisted(bool show = true) {
    shown.emplace(app, V::window_options(), [this](gui::Context<V>& cx) { return V::create(state, cx); }, show);
    return *shown;
  }
  const V& view() { return shown->state(); }
  // Until the folder has been read (for the views that list recordings).
  void wait_listed() {
    app.run_until([&] { return view().listing.listed && !view().listing.running; }, 30s);
    shown->w->draw();
  }
};

template <class V>
struct ViewTest : ::testing::Test, ViewHarness<V> {};

}  // namespace pivra::home::testing
