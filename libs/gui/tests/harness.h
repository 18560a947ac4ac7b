#pragma once
// A window whose view renders whatever the test gives it.

#include <functional>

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

}  // namespace pivra::gui::testing
