#pragma once
// Element lookups and clicks on a test window, after drawing its frame.

#include <gtest/gtest.h>

#include <string>

#include "gui/window.h"

namespace pivra::shot_windows::testing {

inline const gui::Node* find_drawn(gui::Window& w, const std::string& id) {
  w.draw();
  return w.tree().find(id);
}

// The pointer moved onto the element's centre, pressed and released there.
inline void click_drawn(gui::Window& w, const std::string& id) {
  const gui::Node* n = find_drawn(w, id);
  ASSERT_NE(n, nullptr) << id;
  const gui::Point at = n->bounds.center();
  w.dispatch_mouse_move({at, std::nullopt, {}});
  w.dispatch_mouse_down({gui::MouseButton::Left, at, 1, {}});
  w.dispatch_mouse_up({gui::MouseButton::Left, at, 1, {}});
}

}  // namespace pivra::shot_windows::testing
