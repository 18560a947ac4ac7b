#pragma once
// The editor screen in a window of the test's size, its view holding a
// project in memory, and the pointer driven through the window at points.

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

// The editor's window harness (harness.h) with a project shown in it and
// the pointer at window points.
struct EditorWindowTest : ::testing::Test, EditorWindowHarness {
  using EditorWindowHarness::click;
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
