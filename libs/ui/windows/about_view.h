#pragma once
// The About window: the logo, the name and the version. It has no handle
// slot; the open function finds it among the open windows.

#include "gui/element.h"
#include "gui/window.h"
#include "ui/app/windows.h"
#include "ui/services/brand.h"

namespace pivra::windows {

struct AboutView {
  explicit AboutView(StateHandle state) : state(std::move(state)) {}
  StateHandle state;

  gui::Element render(gui::Window&, gui::Context<AboutView>&) {
    return gui::div()
        .id("about-root")
        .size_full()
        .flex_col()
        .items_center()
        .justify_center()
        .gap(12)
        .child(brand::logo(96))
        .child(gui::text("Vantrel").id("about-name").text_size(20));
  }
};

}  // namespace pivra::windows
