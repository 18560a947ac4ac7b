// The area picker over its frozen screen: the selection in screen points,
// its frozen pixels, what Return does with a selection too small, and what
// the first frame draws.

#include <gtest/gtest.h>

#include "ui/shot_picker/shot_area_picker_view.h"
#include "ui/state/tests/fakes.h"

namespace pivra::shot_picker {
namespace {

using namespace std::chrono_literals;

// A frozen display of 200 × 100 points at (1000, 0), two pixels per point,
// each pixel's green byte its row.
x11_win::FrozenScreen frozen_display() {
  x11_win::FrozenScreen s;
  s.width = 400;
  s.height = 200;
  s.scale = 2;
  s.rect = {1000, 0, 200, 100};
  std::vector<std::uint8_t> px;
  for (std::uint32_t y = 0; y < s.height; ++y)
    for (std::uint32_t x = 0; x < s.width; ++x) px.insert(px.end(), {0, std::uint8_t(y), 0, 255});
  s.bgra = std::make_shared<const std::vector<std::uint8_t>>(std::move(px));
  s.image = gui::RenderImage::from_bgra(400, 200, s.bgra->data());
  return s;
}

struct PickerHarness : state::fakes::Harness {
  gui::WindowHandle<ShotAreaPickerView> picker;
  PickerHarness() {
    desktop->stored.general.locale = "en-US";
    build();
    gui::WindowOptions o;
    o.size = {200, 100};
    o.decorated = false;
    auto opened = gui::open_window<ShotAreaPickerView>(app, o, [&](gui::Window&, gui::App& a) {
      return a.new_entity<ShotAreaPickerView>([&](gui::Context<ShotAreaPickerView>& cx) {
        return ShotAreaPickerView(state, ShotPickerMode::Area, 1, {}, frozen_display(), {1000, 0}, cx);
      });
    });
    EXPECT_TRUE(opened);
    picker = *opened;
  }
  gui::Window& window() { return *picker.window(app); }
  const ShotAreaPickerView& view() { return *picker.root(app)->read(app); }
  void drag(gui::Point from, gui::Point to) {
    gui::Window& w = window();
    w.draw();
    w.dispatch_mouse_down({gui::MouseButton::Left, from});
    w.dispatch_mouse_move({to, gui::MouseButton::Left});
    w.dispatch_mouse_up({gui::MouseButton::Left, to});
    w.draw();
  }
};

TEST(ShotAreaPickerTest, TheSelectionIsInScreenPointsAndCropsTheFrozenPixels) {
  PickerHarness h;
  h.drag({60, 40}, {20, 10});  // dragged up and to the left
  EXPECT_TRUE(h.view().selection_ready);
  const auto rect = h.view().selection_rect_px(h.window().viewport_size());
  ASSERT_TRUE(rect);
  EXPECT_EQ(*rect, (settings::CaptureArea{1020, 10, 40, 30}));
  const auto crop = h.view().crop_selection_bgra(h.window().viewport_size());
  ASSERT_TRUE(crop);
  EXPECT_EQ(crop->width, 80u);
  EXPECT_EQ(crop->height, 60u);
  EXPECT_EQ((*crop->pixels)[1], 20);  // the first row is the frozen screen's row 20
  // The first frame shows the frozen screen, the dimming around the selection and its size.
  const gui::Tree& tree = h.window().tree();
  EXPECT_TRUE(tree.find("shot-picker-dim"));
  EXPECT_TRUE(tree.find("shot-picker-selection"));
  EXPECT_EQ(tree.find("shot-picker-size")->children.front()->text, "40×30");
}

TEST(ShotAreaPickerTest, ReturnOnASelectionUnder8By8DropsItAndTheArrowsMoveIt) {
  PickerHarness h;
  h.drag({10, 10}, {15, 40});
  h.window().dispatch_key_down({"enter"});
  h.app.run_until([] { return false; }, 20ms);
  EXPECT_FALSE(h.view().anchor);
  EXPECT_FALSE(h.view().hidden);
  EXPECT_FALSE(h.read().settings.screenshot.last_area);

  h.drag({10, 10}, {50, 40});
  for (auto [key, shift, x] : {std::tuple{EditKey::Right, false, 18.0f}, {EditKey::Left, true, 17.0f}})
    (void)h.picker.update(h.app, [&](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>& cx) {
      v.handle_edit_key(key, shift, w, cx);
      EXPECT_FLOAT_EQ(v.anchor->x, x);
    });
  // Confirmed: remembered, hidden, and handed on.
  h.window().dispatch_key_down({"return"});
  h.app.run_until([] { return false; }, 20ms);
  EXPECT_TRUE(h.view().hidden);
  EXPECT_EQ(h.read().settings.screenshot.last_area, (settings::CaptureArea{1017, 10, 40, 30}));
}

}  // namespace
}  // namespace pivra::shot_picker
