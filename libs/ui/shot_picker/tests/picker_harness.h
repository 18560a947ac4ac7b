#pragma once
// The area picker in a window of its own over a scripted frozen display,
// for the picker's tests.

#include <gtest/gtest.h>

#include "i18n/manager.h"
#include "ui/pickers/tests/picker_fakes.h"
#include "ui/shot_picker/shot_area_picker_view.h"

namespace pivra::shot_picker {

// A frozen display of 400 × 300 points at (1000, 0), two pixels per point,
// each pixel's green byte its row and its red byte its column, quartered.
inline x11_win::FrozenScreen frozen_display() {
  x11_win::FrozenScreen s;
  s.width = 800;
  s.height = 600;
  s.scale = 2;
  s.rect = {1000, 0, 400, 300};
  std::vector<std::uint8_t> px;
  for (std::uint32_t y = 0; y < s.height; ++y)
    for (std::uint32_t x = 0; x < s.width; ++x) px.insert(px.end(), {0, std::uint8_t(y / 4), std::uint8_t(x / 4), 255});
  s.bgra = std::make_shared<const std::vector<std::uint8_t>>(std::move(px));
  s.image = gui::RenderImage::from_bgra(800, 600, s.bgra->data());
  return s;
}

struct PickerHarness : pickers::fakes::Harness {
  gui::WindowHandle<ShotAreaPickerView> picker;
  explicit PickerHarness(PickerPurpose purpose = PickerPurpose::Area, PendingArea pending = {}) {
    manager::init(std::string_view("en-US"));
    // A window at (1020, 10) of 60 × 40 points on the display.
    capture::sources::WindowInfo w;
    w.window_id = 7;
    w.x = 1020;
    w.y = 10;
    w.width = 60;
    w.height = 40;
    system->windows = {w};
    gui::WindowOptions o;
    o.size = {400, 300};
    o.decorated = false;
    auto opened = gui::open_window<ShotAreaPickerView>(app, o, [&](gui::Window&, gui::App& a) {
      return a.new_entity<ShotAreaPickerView>([&](gui::Context<ShotAreaPickerView>& cx) {
        return ShotAreaPickerView(state, purpose, 1, pending, frozen_display(), {1000, 0}, cx);
      });
    });
    EXPECT_TRUE(opened);
    picker = *opened;
  }
  gui::Window& window() { return *picker.window(app); }
  const ShotAreaPickerView& view() { return *picker.root(app)->read(app); }
  gui::Size size() { return window().viewport_size(); }
  template <class F>
  void edit(F&& fn) {
    (void)picker.update(app, [&](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>& cx) {
      fn(v, w, cx);
    });
  }
  void drag(gui::Point from, gui::Point to, bool shift = false) {
    gui::Window& w = window();
    w.draw();
    w.dispatch_mouse_down({gui::MouseButton::Left, from});
    w.dispatch_mouse_move({to, gui::MouseButton::Left, {false, false, shift, false}});
    w.dispatch_mouse_up({gui::MouseButton::Left, to});
    w.draw();
  }
  void key(std::string name, bool shift = false) {
    window().dispatch_key_down({name, "", {false, false, shift, false}});
    window().draw();
  }
  std::optional<gui::Bounds> selection() { return view().selection_bounds(); }
  const gui::Node* node(std::string_view id) {
    window().draw();
    return window().tree().find(id);
  }
};

}  // namespace pivra::shot_picker
