#pragma once
// The editor as the window-flow tests hold it: its view read, its window,
// and its view changed as a user's input would (then drawn anew).

#include <gtest/gtest.h>

#include <QPoint>
#include <QWidget>

#include "gui/tests/x11_input.h"
#include "ui/editor/tests/fixture.h"
#include "ui/windows/tests/windows_harness.h"

namespace pivra::windows {

struct EditorOnScreen : ::testing::Test, WindowsHarness {
  EditorOnScreen() { editor::testing::isolate_config_dirs(); }
  const EditorView& view() { return *editor_view(); }
  gui::Window* window() { return editor()->window(app); }
  template <class F>
  void change_view(F&& fn) {
    (void)editor()->root(app)->update(app, [&](EditorView& v, gui::Context<EditorView>& cx) {
      fn(v, cx);
      cx.notify();
    });
  }
  // An element as the window draws it now; null when it is not built.
  const gui::Node* node(std::string_view id) {
    window()->draw();
    return window()->tree().find(id);
  }
  // A window point in Qt's global coordinates.
  QPoint global(gui::Point p) { return window()->qt_widget()->mapToGlobal(QPoint(int(p.x), int(p.y))); }
  // An element of a scrolling panel that a low window (a 1366 x 768
  // screen's) holds past the panel's fold: the wheel over the panel, as a
  // user turns it, until the element shows whole. Nothing for an element
  // outside the panel or one already in view.
  void wheel_into_view(std::string_view id, std::string_view panel) {
    const auto bounds = [&](std::string_view of) {
      const gui::Node* n = node(of);
      return n ? n->bounds : gui::Bounds{};
    };
    for (int turn = 0; turn < 20; ++turn) {
      const gui::Bounds b = bounds(id), area = bounds(panel);
      if (b.size.width <= 0 || area.size.height <= 0 || b.center().x < area.left() || b.center().x > area.right()) return;
      if (b.top() >= area.top() && b.bottom() <= area.bottom()) return;
      ASSERT_EQ(gui::testing::wheel_at(app, global(area.center()), b.bottom() > area.bottom()), 0);
      app.run_until([&] { return bounds(id).top() != b.top(); }, std::chrono::seconds(2));
    }
  }
  // A window too low for the nine tabs scrolls the rail.
  void reveal_tab(std::string_view id) { wheel_into_view(id, "editor-tab-rail"); }
};

}  // namespace pivra::windows
