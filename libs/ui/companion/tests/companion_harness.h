#pragma once
// A real AppState on scripted surroundings, and the helpers the companion
// window tests share: opening a view in a real (offscreen) window, clicking
// an element by id, reading texts and handlers out of the frame.

#include <string>
#include <string_view>

#include "gui/window.h"
#include "ui/state/tests/fakes.h"

namespace pivra::companion::testing {

using namespace std::chrono_literals;

struct CompanionHarness : state::fakes::Harness {
  CompanionHarness() { desktop->stored.general.locale = "en-US"; }

  // Opens a window whose root view `make(Context<V>&)` builds, drawn once.
  template <class V, class Make>
  gui::WindowHandle<V> open(const gui::WindowOptions& options, Make make) {
    if (!state) build();
    auto handle = gui::open_window<V>(app, options, [&](gui::Window&, gui::App& a) {
      return a.new_entity<V>([&](gui::Context<V>& cx) { return make(cx); });
    });
    EXPECT_TRUE(handle.has_value());
    if (gui::Window* w = handle->window(app)) w->draw();
    return *handle;
  }
  void settle(std::chrono::milliseconds d) { app.run_until([] { return false; }, d); }
};

// A left click in the middle of the element; false when it is not in the frame.
inline bool click(gui::Window& w, std::string_view id) {
  w.draw();
  const gui::Node* n = w.tree().find(id);
  if (!n) return false;
  const gui::Point at{n->bounds.origin.x + n->bounds.size.width / 2, n->bounds.origin.y + n->bounds.size.height / 2};
  w.dispatch_mouse_down({gui::MouseButton::Left, at, 1, {}});
  w.dispatch_mouse_up({gui::MouseButton::Left, at, 1, {}});
  return true;
}

// The texts of the element and its descendants, in tree order.
inline std::string texts_of(const gui::Node* n) {
  if (!n) return {};
  std::string out = n->kind == gui::NodeKind::Text ? n->text : "";
  for (const auto& c : n->children) {
    std::string inner = texts_of(c.get());
    if (!inner.empty()) out += (out.empty() ? "" : "|") + inner;
  }
  return out;
}

inline bool has_click_handler(const gui::Node* n) { return n && n->on && !n->on->click.empty(); }

}  // namespace pivra::companion::testing
