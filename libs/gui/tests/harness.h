#pragma once
// A window whose view renders whatever the test gives it.

#include <functional>
#include <string>

#include "gui/app.h"
#include "gui/window.h"

namespace pivra::gui::testing {

struct Harness {
  std::function<Element(Window&, Context<Harness>&)> build;
  Element render(Window& w, Context<Harness>& cx) { return build(w, cx); }
};

inline WindowOptions test_options(Size size = {300, 200}) {
  WindowOptions o;
  o.title = "test";
  o.size = size;
  return o;
}

inline Window& open(App& app, std::function<Element(Window&, Context<Harness>&)> build, Size size = {300, 200}) {
  auto handle = open_window<Harness>(app, test_options(size), [&](Window&, App& a) {
    return a.new_entity<Harness>([&] { return Harness{std::move(build)}; });
  });
  Window& w = *handle->window(app);
  w.draw();
  return w;
}

// The texts of a node and of everything below it, in tree order; empty for none.
inline std::string subtree_text(const Node* node) {
  std::string out;
  std::function<void(const Node&)> walk = [&](const Node& n) {
    out += n.text;
    for (const auto& child : n.children) walk(*child);
  };
  if (node) walk(*node);
  return out;
}

}  // namespace pivra::gui::testing
