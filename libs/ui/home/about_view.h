#pragma once
// The About window: the logo, the product name, the running version with
// its build number and a link to the web site. Escape closes it.

#include <string>

#include "gui/element.h"
#include "gui/window.h"
#include "ui/home/palette.h"
#include "ui/home/recordings.h"

namespace pivra::home {

inline constexpr const char* kWebsite = "https://cobrune.app";

struct AboutView {
  StateHandle app_state;
  gui::FocusHandle focus_handle;

  static gui::WindowOptions window_options();
  static AboutView create(StateHandle state, gui::Context<AboutView>& cx);

  void on_key_down(const gui::KeyDownEvent& e, gui::Window& w, gui::Context<AboutView>& cx);
  void open_website(const gui::ClickEvent& e, gui::Window& w, gui::Context<AboutView>& cx);
  gui::Element render(gui::Window& w, gui::Context<AboutView>& cx);
};

// A label at the left, the value at the right.
gui::Element info_row(gui::Rgba label_color, std::string label, gui::Element value);

}  // namespace pivra::home
