#pragma once
// The editor screen in a window of the test's size, its view holding a
// project in memory, and the pointer driven through the window.

#include <gtest/gtest.h>

#include <string_view>

#include "gui/window.h"
#include "ui/editor/tests/harness.h"
#include "ui/editor/timeline_math.h"

namespace pivra::editor::testing {

using gui::MouseButton;

inline project::TimelineClip clip_with_id(std::uint64_t id, std::uint64_t start, std::uint64_t end) {
  project::TimelineClip c = clip(start, end);
  c.id = id;
  return c;
}

inline bool overlap(const gui::Bounds& a, const gui::Bounds& b) {
  const gui::Bounds i = a.intersect(b);
  return i.size.width > 0.5f && i.size.height > 0.5f;
}

inline bool inside(const gui::Bounds& inner, const gui::Bounds& outer) {
  return inner.left() >= outer.left() - 0.5f && inner.top() >= outer.top() - 0.5f &&
         inner.right() <= outer.right() + 0.5f && inner.bottom() <= outer.bottom() + 0.5f;
}

struct EditorWindowTest : ::testing::Test, EditorHarness {
  gui::Window* w = nullptr;

  ~EditorWindowTest() override {
    if (w) w->close();
  }

  // An editor window of `size` showing `p`, opened as the window flows open one.
  void show(gui::Size size, project::Project p, std::uint64_t duration) {
    w = open_window(size);
    ASSERT_NE(w, nullptr);
    change([&](EditorView& v, Cx&) {
      v.project = std::move(p);
      v.duration_ms = duration;
      v.ui_ready = true;
    });
    draw();
  }
  void show(gui::Size size, Clips clips, std::uint64_t duration) { show(size, memory_project(std::move(clips)), duration); }
  // The view as it is now (the tests change it without a redraw), twice:
  // the scroll sizes and the measured bounds are those of the last layout.
  void draw() {
    change([](EditorView&, Cx& cx) { cx.notify(); });
    w->draw();
    w->draw();
  }
  const gui::Node* node(std::string_view id) { return w->tree().find(id); }
  gui::Bounds at(std::string_view id) {
    const gui::Node* n = node(id);
    EXPECT_NE(n, nullptr) << id;
    return n ? n->bounds : gui::Bounds{};
  }
  // The window x of a fraction of the ruler (the time axis).
  gui::Point on_ruler(float fraction) {
    const gui::Bounds r = at("tl-ruler");
    return {r.left() + fraction * r.size.width, r.center().y};
  }
  void press(gui::Point p, MouseButton b = MouseButton::Left) { w->dispatch_mouse_down({b, p, 1, {}}); }
  void move(gui::Point p, bool held = true) {
    w->dispatch_mouse_move({p, held ? std::optional(MouseButton::Left) : std::nullopt, {}});
  }
  void release(gui::Point p) { w->dispatch_mouse_up({MouseButton::Left, p, 1, {}}); }
  void click(gui::Point p) {
    press(p);
    release(p);
  }
};

}  // namespace pivra::editor::testing
