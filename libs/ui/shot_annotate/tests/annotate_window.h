#pragma once
// An annotation window built headless for the tests: a view on a plain shot
// in an application state of fakes, presets read from the test's own
// folder, and the small builders of shots and layers.

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/testing/temp_dir.h"
#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/state/tests/fakes.h"

namespace pivra::shot_annotate {

using overlay::OverlayMode;

// Presets and the remembered background are read from a folder of the test's own.
class ConfigFolder : public ::testing::Environment {
 public:
  void SetUp() override { setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1); }
  pivra::testing::TempDir dir_;
};
inline const auto* const kConfig = ::testing::AddGlobalTestEnvironment(new ConfigFolder);

inline state::ShotRecord shot_of(std::uint32_t w, std::uint32_t h, std::uint8_t fill = 0x60) {
  state::ShotRecord s;
  s.width = w;
  s.height = h;
  s.capture_rect = {0, 0, double(w), double(h)};
  s.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::size_t(w) * h * 4, fill);
  return s;
}

inline ShotLayer layer_of(OverlayMode mode, overlay::Point centre, float size, float aspect = 1, float rotate = 0) {
  ShotLayer l{mode, overlay::OverlayLayer::for_mode(mode), std::nullopt};
  l.layer.center = centre;
  l.layer.size = size;
  l.layer.aspect = aspect;
  l.layer.rotate = rotate;
  l.layer.shape = overlay::OverlayShape::rectangle;
  return l;
}

// One annotation window on a 1000 × 500 shot whose stage spans 1000 × 500
// at the window's origin, so that view and image pixels coincide.
struct Window {
  state::fakes::Harness h;
  gui::WindowHandle<ShotAnnotateView> handle;

  explicit Window(state::ShotRecord shot = shot_of(1000, 500), bool background_off = true) {
    h.build();
    auto opened = gui::open_window<ShotAnnotateView>(h.app, ShotAnnotateView::window_options(0), [&](gui::Window& w, gui::App& a) {
      return a.new_entity<ShotAnnotateView>([&](gui::Context<ShotAnnotateView>& cx) {
        return ShotAnnotateView(h.state, shot, 1, background_off, false, w, cx);
      });
    });
    EXPECT_TRUE(opened);
    handle = *opened;
    run([](ShotAnnotateView& v, auto&) { v.record_canvas_bounds({{0, 0}, {1000, 500}}); });
  }
  template <class F>
  void run(F&& fn) {
    auto r = handle.update(h.app, [&](ShotAnnotateView& v, gui::Window&, gui::Context<ShotAnnotateView>& cx) {
      fn(v, cx);
      cx.notify();  // what the test changed is drawn by the next frame
    });
    ASSERT_TRUE(r);
  }
  const ShotAnnotateView& view() { return *handle.root(h.app)->read(h.app); }
  // The window drawn and laid out (the bounds recorders write during paint; the next frame reads them).
  gui::Window& win() { return *handle.window(h.app); }
  void draw() {
    for (int i = 0; i < 3; ++i) win().draw();
  }
  const gui::Node* find(std::string_view id) {
    draw();
    return win().tree().find(id);
  }
  // A left click on the element's centre; false when it is not in the tree.
  bool click(std::string_view id, int clicks = 1) {
    const gui::Node* n = find(id);
    if (!n) return false;
    const gui::Point at = n->bounds.center();
    win().dispatch_mouse_down({gui::MouseButton::Left, at, clicks, {}});
    win().dispatch_mouse_up({gui::MouseButton::Left, at, clicks, {}});
    draw();
    return true;
  }
  // The point `fx` of the way along a control, at its middle height.
  gui::Point point_of(std::string_view id, float fx = 0.5f) {
    const gui::Node* n = find(id);
    EXPECT_TRUE(n) << id;
    if (!n) return {};
    return {n->bounds.origin.x + fx * n->bounds.size.width, n->bounds.origin.y + n->bounds.size.height / 2};
  }
  void press(gui::Point p, int clicks = 1) {
    win().dispatch_mouse_down({gui::MouseButton::Left, p, clicks, {}});
    draw();
  }
  void move(gui::Point p) {
    win().dispatch_mouse_move({p, gui::MouseButton::Left, {}});
    draw();
  }
  void release(gui::Point p) {
    win().dispatch_mouse_up({gui::MouseButton::Left, p, 1, {}});
    draw();
  }
  // A click at the point `fx` of the way along a control (a slider, the stop bar).
  void click_at(std::string_view id, float fx) {
    const gui::Point p = point_of(id, fx);
    press(p);
    release(p);
  }
  void key(std::string name, std::string text = {}) {
    win().dispatch_key_down({std::move(name), std::move(text), {}, false});
    draw();
  }
  void remember(bool on, std::optional<settings::ShotAnnotateToolPrefs> arrow = std::nullopt) {
    h.update([&](state::AppState& s, auto&) {
      s.settings.screenshot.remember_annotate_style = on;
      if (arrow) s.settings.screenshot.annotate_style_memory.set("arrow", *arrow);
    });
  }
};

// Composes as the window's render does until nothing is pending (a
// background or a 3D pose composes on the worker).
inline bool compose_until_settled(Window& w) {
  return w.h.app.run_until([&] {
    bool settled = false;
    w.run([&](ShotAnnotateView& v, auto& cx) {
      if (v.compose_dirty && !v.compose_running) v.compose_preview(cx);
      settled = !v.compose_dirty && !v.compose_running && v.compose_frame;
    });
    return settled;
  }, std::chrono::seconds(30));
}

}  // namespace pivra::shot_annotate
