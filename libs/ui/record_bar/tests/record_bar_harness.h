#pragma once
// A record bar window on a real AppState with a scripted capture and window
// steps (the state's own test surroundings): the tree of its last frame,
// clicks by element id, and the UI loop run for a while.

#include <gtest/gtest.h>

#include "gui/window.h"
#include "ui/record_bar/record_bar.h"
#include "ui/state/tests/fakes.h"
#include "gui/resources.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/widgets.h"

namespace pivra::record_bar::testing {

using namespace std::chrono_literals;

struct BarHarness : state::fakes::Harness {
  gui::WindowHandle<RecordBarView> bar;

  BarHarness() {
    desktop->stored.general.theme = settings::Theme::dark;
    gui::set_asset_source(toolkit::IconAssets::source());
  }

  // Builds the state (when not built yet) and opens the bar window.
  void open() {
    if (!state) build();
    auto opened = open_record_bar_window(state, app);
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    bar = *opened;
  }
  gui::Window* window() { return bar.window(app); }
  const RecordBarView* view() {
    auto root = bar.root(app);
    return root ? root->read(app) : nullptr;
  }
  // The bar's frame as it renders now.
  const gui::Tree& frame() {
    gui::Window* w = window();
    w->refresh();
    (void)w->draw();
    return w->tree();
  }
  const gui::Node* find(std::string_view id) { return frame().find(id); }
  // The text of the element with this id ("" when absent or not a text).
  std::string text_of(std::string_view id) {
    const gui::Node* n = find(id);
    return n ? n->text : std::string();
  }
  // The asset path of the first icon inside the element.
  std::string icon_of(std::string_view id) {
    const gui::Node* n = find(id);
    while (n && n->kind != gui::NodeKind::Svg) n = n->children.empty() ? nullptr : n->children.front().get();
    return n ? n->text : std::string();
  }
  // The label of the element's hover tip.
  std::string tip_of(std::string_view id) {
    const gui::Node* n = find(id);
    if (!n || !n->on || !n->on->tooltip) return {};
    auto tip = n->on->tooltip(*window(), app).entity_as<toolkit::widgets::ChipTip>();
    const toolkit::widgets::ChipTip* t = tip ? tip->read(app) : nullptr;
    return t ? t->label : std::string();
  }
  void click(std::string_view id) {
    const gui::Node* n = find(id);
    ASSERT_NE(n, nullptr) << id;
    const gui::Point at = n->bounds.center();
    gui::Window* w = window();
    w->dispatch_mouse_down({gui::MouseButton::Left, at, 1, {}});
    w->dispatch_mouse_up({gui::MouseButton::Left, at, 1, {}});
  }
  void run_for(std::chrono::milliseconds d) { app.run_for(d); }
  std::size_t count(state::WindowStep step) const {
    return std::size_t(std::count(windows->steps.begin(), windows->steps.end(), step));
  }
};

}  // namespace pivra::record_bar::testing
