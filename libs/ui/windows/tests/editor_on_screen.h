#pragma once
// The editor as the window-flow tests hold it: its view read, its window,
// and its view changed as a user's input would (then drawn anew).

#include <gtest/gtest.h>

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
};

}  // namespace pivra::windows
