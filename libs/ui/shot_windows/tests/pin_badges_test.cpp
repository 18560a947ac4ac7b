// Pins and snapshot badges: a pin's sizes, edge bands, edge drags, opacity
// track, menu place and cursor; a pin view built on a shot (its drawn image,
// the shared opacity, the menu's live entries, the element tree by id, the
// zoom steps, the menu's copy through the clipboard); the badges' keys.

#include <gtest/gtest.h>

#include <QImage>

#include "gui/clipboard.h"
#include "ui/shot_windows/badges.h"
#include "ui/shot_windows/pin_view.h"
#include "ui/state/tests/fakes.h"

namespace pivra::shot_windows {
namespace {

using namespace std::chrono_literals;

state::ShotRecord shot_of(std::uint32_t w, std::uint32_t h, double points_wide = 0) {
  state::ShotRecord s;
  s.width = w;
  s.height = h;
  s.capture_rect = {0, 0, points_wide ? points_wide : double(w), double(h)};
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) px[i] = 30, px[i + 1] = 120, px[i + 2] = 210, px[i + 3] = 255;
  s.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(px));
  return s;
}

TEST(PinGeometryTest, FirstSizeZoomSizeAndTheirFloors) {
  struct Case {
    std::uint32_t w, h;
    std::optional<gui::Size> display;
    gui::Size want;
  } cases[] = {
      {400, 200, gui::Size{1920, 1080}, {400, 200}},       // under 0.4 × 1080 = 432
      {1000, 500, gui::Size{1920, 1080}, {432, 216}},      // fitted into 432
      {1000, 500, std::nullopt, {480, 240}},               // no display: 480
      {40, 20, gui::Size{1920, 1080}, {80, 60}},           // at least 80 × 60
  };
  for (const Case& c : cases) {
    const gui::Size s = pin_first_size(c.w, c.h, c.display);
    EXPECT_FLOAT_EQ(s.width, c.want.width) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(s.height, c.want.height) << c.w << "x" << c.h;
  }
  EXPECT_FLOAT_EQ(pin_zoom_size(1, 3840, 1920).width, 1920);  // fitted into 1920 first
  EXPECT_FLOAT_EQ(pin_zoom_size(1.25f, 800, 400).width, 1000);
  EXPECT_FLOAT_EQ(pin_zoom_size(0.35f, 100, 50).height, 60);
}

TEST(PinGeometryTest, EdgeBandsLeaveTheButtonZones) {
  struct Case {
    gui::Point p;
    std::optional<PinEdge> want;
  } cases[] = {
      {{395, 100}, PinEdge::right},        // 5 inside the right edge, halfway down
      {{380, 100}, std::nullopt},          // 20 inside: a window move
      {{394, 20}, std::nullopt},           // beside the close button
      {{394, 190}, std::nullopt},          // beside the edit button
      {{4, 4}, PinEdge::top_left},
      {{200, -6}, PinEdge::top},           // up to 8 outside counts
      {{200, -9}, std::nullopt},
      {{4, 196}, PinEdge::bottom_left},
      {{200, 197}, PinEdge::bottom},
      {{3, 100}, PinEdge::left},
  };
  for (const Case& c : cases) EXPECT_EQ(pin_edge_at(c.p, 400, 200), c.want) << c.p.x << "," << c.p.y;
  EXPECT_EQ(pin_cursor(std::nullopt, std::nullopt, 400, 200), gui::CursorStyle::OpenHand);
  EXPECT_EQ(pin_cursor(std::nullopt, gui::Point{394, 20}, 400, 200), gui::CursorStyle::PointingHand);
  EXPECT_EQ(pin_cursor(std::nullopt, gui::Point{4, 4}, 400, 200), gui::CursorStyle::ResizeNwSe);
  EXPECT_EQ(pin_cursor(PinEdge::bottom_left, gui::Point{200, 100}, 400, 200), gui::CursorStyle::ResizeNeSw);
}

TEST(PinGeometryTest, EdgeDragsKeepTheAspectTheOppositeEdgeAndTheLimits) {
  const PinRect start{100, 100, 400, 200};
  struct Case {
    PinEdge edge;
    gui::Point mouse;
    PinRect want;
  } cases[] = {
      {PinEdge::right, {700, 150}, {100, 100, 600, 300}},
      {PinEdge::left, {300, 150}, {300, 100, 200, 100}},    // the right edge stays at 500
      {PinEdge::top, {200, 0}, {100, 0, 600, 300}},         // the bottom edge stays at 300
      {PinEdge::right, {110, 150}, {100, 100, 120, 60}},    // at least 80 × 60, aspect kept
      {PinEdge::bottom, {0, 5000}, {100, 100, 2400, 1200}}, // at most 2400 a side
  };
  for (const Case& c : cases) {
    const PinRect r = pin_edge_resize(c.edge, start, c.mouse, 2);
    EXPECT_NEAR(r.x, c.want.x, 0.01) << int(c.edge);
    EXPECT_NEAR(r.y, c.want.y, 0.01) << int(c.edge);
    EXPECT_NEAR(r.width, c.want.width, 0.01) << int(c.edge);
    EXPECT_NEAR(r.height, c.want.height, 0.01) << int(c.edge);
  }
}

TEST(PinGeometryTest, OpacityTrackAndMenuPlace) {
  EXPECT_FLOAT_EQ(pin_opacity_at(104), 0.2f);
  EXPECT_FLOAT_EQ(pin_opacity_at(200), 1.0f);
  EXPECT_FLOAT_EQ(pin_opacity_at(152), 0.6f);
  EXPECT_FLOAT_EQ(pin_opacity_at(0), 0.2f);
  const gui::Point near_corner = pin_menu_origin({390, 190}, 400, 300);
  EXPECT_FLOAT_EQ(near_corner.x, 192);  // 400 − 208
  EXPECT_FLOAT_EQ(near_corner.y, 144);  // 300 − 156
  const gui::Point narrow = pin_menu_origin({100, 10}, 200, 120);
  EXPECT_FLOAT_EQ(narrow.x, 8);
  EXPECT_FLOAT_EQ(narrow.y, 8);  // lower than 156: at the top
}

struct PinFixture : ::testing::Test {
  state::fakes::Harness h;
  void SetUp() override {
    h.desktop->stored.general.locale = "en-US";
    h.build();
  }
  gui::WindowHandle<ShotPinView> open(state::ShotRecord shot) {
    auto view = ShotPinView::make(h.state, std::move(shot), std::nullopt);
    EXPECT_TRUE(view);
    auto opened = gui::open_window<ShotPinView>(
        h.app, ShotPinView::window_options(view->pixel_width, view->pixel_height), [&](gui::Window&, gui::App& a) {
          return a.new_entity<ShotPinView>([&](gui::Context<ShotPinView>&) { return std::move(*view); });
        });
    EXPECT_TRUE(opened);
    return *opened;
  }
  template <class F>
  void with(const gui::WindowHandle<ShotPinView>& pin, F&& fn) {
    ASSERT_TRUE(pin.update(h.app, [&](ShotPinView& v, gui::Window& w, gui::Context<ShotPinView>& cx) { fn(v, w, cx); }));
  }
};

TEST_F(PinFixture, LargeShotsAreDrawnSmallAndShortBuffersOpenNothing) {
  auto wide = ShotPinView::make(h.state, shot_of(4096, 1024), std::nullopt);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->image_width, 2048u);
  EXPECT_EQ(wide->image_height, 512u);
  EXPECT_EQ(wide->pixel_width, 4096u);  // copies keep the whole shot
  state::ShotRecord short_buffer = shot_of(10, 10);
  short_buffer.height = 11;
  EXPECT_FALSE(ShotPinView::make(h.state, short_buffer, std::nullopt));
}

TEST_F(PinFixture, OpacityIsSharedWithPinsOpenedLater) {
  auto first = open(shot_of(400, 200));
  with(first, [](ShotPinView& v, gui::Window&, gui::Context<ShotPinView>& cx) {
    EXPECT_FLOAT_EQ(v.opacity, last_pin_opacity());
    v.set_opacity_from_track(152, cx);
  });
  auto second = open(shot_of(400, 200));
  with(second, [](ShotPinView& v, gui::Window&, gui::Context<ShotPinView>&) { EXPECT_FLOAT_EQ(v.opacity, 0.6f); });
  with(first, [](ShotPinView& v, gui::Window&, gui::Context<ShotPinView>& cx) { v.set_opacity_from_track(200, cx); });
  with(second, [](ShotPinView& v, gui::Window&, gui::Context<ShotPinView>&) { EXPECT_FLOAT_EQ(v.opacity, 0.6f); });
}

TEST_F(PinFixture, TreeByIdBarOnHoverMenuWithDimmedOriginals) {
  auto pin = open(shot_of(400, 200));
  gui::Window* w = pin.window(h.app);
  w->draw();
  for (const char* id : {"shot-pin", "pin-image", "pin-close", "pin-edit"}) EXPECT_TRUE(w->tree().find(id)) << id;
  EXPECT_FALSE(w->tree().find("pin-bar"));
  with(pin, [](ShotPinView& v, gui::Window&, gui::Context<ShotPinView>& cx) {
    v.hovered = true;
    v.menu_at = gui::Point{390, 190};
    cx.notify();
  });
  w->draw();
  for (const char* id : {"pin-bar", "pin-drag", "pin-zoom-out", "pin-zoom-in", "pin-opacity-track", "pin-ctx-scrim",
                         "pin-copy", "pin-copy-orig", "pin-save", "pin-save-orig"})
    EXPECT_TRUE(w->tree().find(id)) << id;
  // The track starts 104 points from the left edge; the menu keeps 8 inside.
  EXPECT_NEAR(w->tree().find("pin-opacity-track")->bounds.left(), 104, 0.5);
  float width = 0;
  with(pin, [&](ShotPinView& v, gui::Window&, gui::Context<ShotPinView>&) { width = v.view_width; });
  EXPECT_NEAR(w->tree().find("pin-copy")->bounds.left(), width - 208 + 7, 1);  // the box's border and padding in
  // A click on a bar button reaches it (and not the window move under it).
  with(pin, [](ShotPinView& v, gui::Window&, gui::Context<ShotPinView>& cx) {
    v.menu_at.reset();
    cx.notify();
  });
  w->draw();
  const gui::Point plus = w->tree().find("pin-zoom-in")->bounds.center();
  w->dispatch_mouse_move({plus, std::nullopt, {}});
  w->dispatch_mouse_down({gui::MouseButton::Left, plus, 1, {}});
  w->dispatch_mouse_up({gui::MouseButton::Left, plus, 1, {}});
  with(pin, [](ShotPinView& v, gui::Window&, gui::Context<ShotPinView>& cx) {
    EXPECT_FLOAT_EQ(v.zoom, 1.25f);
    v.menu_at = gui::Point{390, 190};
    cx.notify();
  });
  w->draw();
  // Without an original its entries do nothing: the menu stays open.
  w->dispatch_mouse_down({gui::MouseButton::Left, w->tree().find("pin-copy-orig")->bounds.center(), 1, {}});
  w->dispatch_mouse_up({gui::MouseButton::Left, w->tree().find("pin-copy-orig")->bounds.center(), 1, {}});
  with(pin, [](ShotPinView& v, gui::Window&, gui::Context<ShotPinView>&) { EXPECT_TRUE(v.menu_at); });
  // A live entry acts and closes the menu; a press on the scrim closes it too.
  w->draw();
  const gui::Point copy = w->tree().find("pin-copy")->bounds.center();
  w->dispatch_mouse_down({gui::MouseButton::Left, copy, 1, {}});
  w->dispatch_mouse_up({gui::MouseButton::Left, copy, 1, {}});
  with(pin, [](ShotPinView& v, gui::Window&, gui::Context<ShotPinView>& cx) {
    EXPECT_FALSE(v.menu_at);
    v.menu_at = gui::Point{10, 10};
    cx.notify();
  });
  w->draw();
  w->dispatch_mouse_down({gui::MouseButton::Left, {2, 190}, 1, {}});
  with(pin, [](ShotPinView& v, gui::Window&, gui::Context<ShotPinView>&) { EXPECT_FALSE(v.menu_at); });
}

TEST_F(PinFixture, ZoomStepsStayWithinTheirRange) {
  auto pin = open(shot_of(800, 400));
  with(pin, [](ShotPinView& v, gui::Window& w, gui::Context<ShotPinView>& cx) {
    v.zoom_by(kPinZoomIn, w, cx);
    EXPECT_FLOAT_EQ(v.zoom, 1.25f);
    EXPECT_FLOAT_EQ(v.view_width, 1000);
    EXPECT_FLOAT_EQ(v.view_height, 500);
    for (int i = 0; i < 20; ++i) v.zoom_by(kPinZoomIn, w, cx);
    EXPECT_FLOAT_EQ(v.zoom, 4);
    for (int i = 0; i < 40; ++i) v.zoom_by(kPinZoomOut, w, cx);
    EXPECT_FLOAT_EQ(v.zoom, 0.35f);
    EXPECT_FLOAT_EQ(v.view_width, 280);
  });
}

TEST_F(PinFixture, CopyPutsTheWholeShotOnTheClipboardAtOnePixelPerPointWhenAsked) {
  struct Case {
    bool retina_1x;
    int want_width;
  } cases[] = {{false, 800}, {true, 400}};
  for (const Case& c : cases) {
    h.update([&](state::AppState& s, gui::Context<state::AppState>&) { s.settings.screenshot.retina_1x = c.retina_1x; });
    auto pin = open(shot_of(800, 400, 400));  // a 2x capture
    gui::write_clipboard({gui::ClipboardEntry::text("before")});
    with(pin, [](ShotPinView& v, gui::Window&, gui::Context<ShotPinView>& cx) { v.copy_image(false, cx); });
    int width = 0;
    ASSERT_TRUE(h.app.run_until(
        [&] {
          const auto png = gui::read_clipboard_png();
          if (!png) return false;
          width = QImage::fromData(reinterpret_cast<const uchar*>(png->data()), int(png->size())).width();
          return true;
        }, 30s));
    EXPECT_EQ(width, c.want_width) << "retina_1x " << c.retina_1x;
  }
}

TEST(BadgeTest, KeysNumbersAndTheStopChord) {
  const gui::Modifiers none{}, all{true, true, true, false}, no_alt{true, false, true, false};
  struct Case {
    const char* key;
    gui::Modifiers m;
    BadgeKey want;
  } cases[] = {
      {"escape", none, {true, std::nullopt}},  {"k", all, {true, std::nullopt}},
      {"k", no_alt, {}},                       {"1", none, {false, 1}},
      {"+2", none, {false, 2}},                {"4", none, {false, 4}},
      {"5", none, {}},                         {"0", none, {}},
      {"-1", none, {}},                        {"+", none, {}},
      {"a", none, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(badge_key_action(c.key, c.m), c.want) << c.key;
  const gui::Bounds b = badge_frame({{100, 50}, {800, 600}});
  EXPECT_FLOAT_EQ(b.origin.x, 100 + 800 - 48);
  EXPECT_FLOAT_EQ(b.origin.y, 58);
  EXPECT_FLOAT_EQ(b.size.width, 40);
}

}  // namespace
}  // namespace pivra::shot_windows
