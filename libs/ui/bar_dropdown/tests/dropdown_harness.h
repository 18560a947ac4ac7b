#pragma once
// A real AppState on scripted surroundings with the dropdown popup opened the
// way the chips open it, a window layer that writes down what it is asked,
// and small helpers that read and click the popup's elements by id.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <fstream>
#include <string>

#include "ui/app/tests/app_harness.h"
#include "ui/bar_dropdown/bar_dropdown.h"
#include "ui/bar_dropdown/chips.h"
#include "ui/bar_dropdown/loading.h"
#include "ui/capture_bar/capture_control_bar.h"
#include "ui/state/tests/fakes.h"

namespace pivra::bar_dropdown::testing {

using namespace std::chrono_literals;

struct Harness : state::fakes::Harness {
  std::shared_ptr<lib::testing::FakeWindows> ops = std::make_shared<lib::testing::FakeWindows>();
  std::filesystem::path shots_dir;

  Harness() {
    shots_dir = dir.path() / "shots";
    std::filesystem::create_directories(shots_dir);
    desktop->stored.screenshot.save_dir = shots_dir.string();
    build();
    app.set_global(state::AppHandle{state});
    windows::set_ops(app, ops);
  }

  void settle(std::chrono::milliseconds d = 60ms) { app.run_until([] { return false; }, d); }
  bool until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
    return app.run_until(done, timeout);
  }

  // The bar's top: 180 points above the bottom of the screen the test runs
  // on, as the bar lies on a user's (900 on a 1920 × 1080 screen).
  static float bar_top() { return float(QGuiApplication::primaryScreen()->geometry().bottom() + 1) - 180; }
  // A chip click on a bar at (400, bar_top()) 700 x 60, 100 px into the bar.
  void chip(BarDropdownKind kind, std::optional<std::size_t> cameras = std::nullopt) {
    toggle_dropdown_at(state, kind, ChipClick{{{400, bar_top()}, {700, 60}}, 100, cameras}, app);
  }
  // Opens the popup of `kind` and waits until its first frame has armed it.
  gui::Window* open(BarDropdownKind kind) {
    chip(kind);
    gui::Window* w = popup();
    if (!w) return nullptr;
    w->activate();
    until([&] { return view() && view()->armed; });
    w->draw();
    return w;
  }
  gui::Window* popup() {
    return read().window_slots.bar_dropdown.window(app);
  }
  const BarDropdownView* view() {
    gui::Window* w = popup();
    if (!w) return nullptr;
    auto e = w->root_view().entity_as<BarDropdownView>();
    return e ? e->read(app) : nullptr;
  }
  template <class F>
  void update_view(F&& fn) {
    gui::WindowHandle<BarDropdownView> h(popup()->id());
    (void)h.update(app, [&](BarDropdownView& v, gui::Window&, gui::Context<BarDropdownView>& cx) { fn(v, cx); });
  }
  std::size_t popups() { return gui::windows_of<BarDropdownView>(app).size(); }

  const gui::Node* node(std::string_view id) {
    gui::Window* w = popup();
    if (!w) return nullptr;
    w->draw();
    return w->tree().find(id);
  }
  // Whether the row's check column holds the check icon.
  bool checked(std::string_view id) {
    const gui::Node* n = node(id);
    EXPECT_NE(n, nullptr) << id;
    return n && !n->children.empty() && !n->children.front()->children.empty();
  }
  // Every text under the element, in order.
  std::string texts(std::string_view id) {
    std::string out;
    std::function<void(const gui::Node&)> walk = [&](const gui::Node& n) {
      if (!n.text.empty() && n.kind == gui::NodeKind::Text) out += (out.empty() ? "" : "|") + n.text;
      for (const auto& c : n.children) walk(*c);
    };
    if (const gui::Node* n = node(id)) walk(*n);
    return out;
  }
  // A press and release at `at`, as the pointer does.
  static void click_at(gui::Window& w, gui::Point at) {
    w.dispatch_mouse_move({at, std::nullopt, {}});
    w.dispatch_mouse_down({gui::MouseButton::Left, at, 1, {}});
    w.dispatch_mouse_up({gui::MouseButton::Left, at, 1, {}});
  }
  // The same in the middle of a popup element.
  void click(std::string_view id) {
    gui::Window* w = popup();
    ASSERT_NE(w, nullptr) << id;
    const gui::Node* n = node(id);
    ASSERT_NE(n, nullptr) << id;
    click_at(*w, {n->bounds.origin.x + n->bounds.size.width / 2, n->bounds.origin.y + n->bounds.size.height / 2});
    settle(20ms);
  }
  // The real capture control bar, with this dropdown filling in its window operations.
  gui::Window* open_capture_bar() {
    install_dropdown_chips(app);
    auto bar = gui::open_window<capture_bar::CaptureControlBarView>(
        app, capture_bar::CaptureControlBarView::window_options(capture_bar::bar_shape(read()), std::nullopt),
        [&](gui::Window&, gui::App& a) {
          return a.new_entity<capture_bar::CaptureControlBarView>(
              [&](auto& cx) { return capture_bar::CaptureControlBarView::create(state, cx); });
        });
    if (!bar) return nullptr;
    settle();
    bar->window(app)->draw();
    return bar->window(app);
  }
  void key(std::string k) {
    popup()->dispatch_key_down({std::move(k), "", {}, false});
    settle(20ms);
  }
  gui::Size window_size() { return popup()->viewport_size(); }
};

// A small PNG of w x h at `path`.
inline void write_png(const std::filesystem::path& path, int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path) << text;
}

}  // namespace pivra::bar_dropdown::testing
