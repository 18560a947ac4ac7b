// The recording source pickers end to end on the test X server with its
// window manager: real overlays, three real client windows, the pointer and
// buttons moved through XTest, the screen split into two monitors. The
// recording start is the scripted one of the state's tests.

#include <gtest/gtest.h>
#include <xcb/shape.h>
#include <xcb/xtest.h>

#include <cmath>

#include <X11/keysym.h>
#include <fmt/ranges.h>

#include <QColor>

#include "base/child_process.h"

#include "capture/desktop_scale.h"
#include "capture/x11/sources.h"
#include "capture/x11/tests/x11_fixture.h"
#include "ui/pickers/area_frame_view.h"
#include "ui/pickers/area_picker_view.h"
#include "ui/pickers/picker_system.h"
#include "ui/pickers/window_picker_view.h"
#include "ui/pickers/tests/picker_fakes.h"
#include "ui/windows/app_windows.h"
#include "ui/windows/pickers.h"
#include "ui/x11_win/frozen_desktop.h"
#include "ui/x11_win/monitors.h"

namespace pivra::windows {
namespace {

using namespace std::chrono_literals;
namespace ct = capture::testing;
using settings::CaptureArea;
using settings::CaptureSourceKind;

// The one screen of the test server as two monitors, left and right halves;
// windows and the pointer are the server's.
struct SplitScreen final : pickers::PickerSystem {
  std::vector<gui::DisplayInfo> ui_displays() override {
    const gui::Bounds all = gui::displays().front().bounds;
    const float half = std::floor(all.size.width / 2);
    return {{0, "left", {all.origin, {half, all.size.height}}, 1, true},
            {1, "right", {{all.origin.x + half, all.origin.y}, {all.size.width - half, all.size.height}}, 1, false}};
  }
  std::optional<std::vector<capture::sources::DisplayInfo>> capture_displays() override {
    std::vector<capture::sources::DisplayInfo> out;
    for (const auto& d : ui_displays())
      out.push_back({d.bounds.origin.x, d.bounds.origin.y, std::uint32_t(d.index), std::uint32_t(d.bounds.size.width),
                     std::uint32_t(d.bounds.size.height)});
    return out;
  }
};

struct Harness : pickers::fakes::Harness {
  explicit Harness(std::shared_ptr<pickers::PickerSystem> system = std::make_shared<SplitScreen>())
      : pickers::fakes::Harness(std::move(system)) {
    set_ops(app, std::make_shared<AppWindows>());
    // The desktop's scale, as the application's start sets it: the capture
    // back ends read device pixels (two a point on a 200 % screen).
    capture::set_desktop_scale(gui::displays().front().scale);
  }
  ~Harness() {
    close_source_pickers(state, app);
    capture::set_desktop_scale(1);
  }
  template <class V>
  std::vector<gui::Window*> windows_of() {
    std::vector<gui::Window*> out;
    for (const auto& h : gui::windows_of<V>(app))
      if (gui::Window* w = h.window(app)) out.push_back(w);
    return out;
  }
  // The area picker of a harness on the server's one display (one overlay
  // opens on each display), once it is up at its corner; null when it did
  // not come up.
  gui::Window* open_area_picker_window() {
    open_area_picker(state, app);
    auto overlays = windows_of<pickers::AreaPickerView>();
    if (overlays.size() != 1) return nullptr;
    gui::Window* w = overlays.front();
    const bool up = until([&] { return w->exposed() && w->native_bounds().origin.x == 0 && w->native_bounds().origin.y == 0; });
    return up ? w : nullptr;
  }
  bool all_exposed(const std::vector<gui::Window*>& ws) {
    return std::all_of(ws.begin(), ws.end(), [](gui::Window* w) { return w->exposed(); });
  }
};

void click_at(std::int32_t x, std::int32_t y, std::uint8_t button = 1) {
  ct::fake_motion(x, y);
  ct::fake_button(button, true);
  ct::fake_button(button, false);
  ct::fake_sync();
}

// The pointer to a place the pickers name in points: the server moves it in
// device pixels, the desktop's scale to a point (2 on a 200 % screen).
void pointer_to(float x, float y) {
  const double scale = gui::displays().front().scale;
  ct::fake_motion(std::int32_t(std::lround(x * scale)), std::int32_t(std::lround(y * scale)));
}
void click_at_point(float x, float y, std::uint8_t button = 1) {
  pointer_to(x, y);
  ct::fake_button(button, true);
  ct::fake_button(button, false);
  ct::fake_sync();
}

TEST(PickersX11Test, TheWindowPickerFollowsThePointerOverClientWindowsAndAClickStartsTheCountdownOnce) {
  ct::TestWindow a("Picker Alpha", 80, 120, 400, 300, 0xCC3333);
  ct::TestWindow b("Picker Beta", 1100, 200, 500, 380, 0x33CC33);
  ct::TestWindow c("Picker Gamma", 300, 620, 360, 240, 0x3333CC);
  ASSERT_TRUE(ct::wait_for([&] {
    auto listed = capture::sources::list_windows();
    if (!listed) return false;
    int found = 0;
    for (const auto& w : *listed) found += w.window_id == a.id() || w.window_id == b.id() || w.window_id == c.id();
    return found == 3;
  }));
  Harness h;
  open_window_picker(h.state, h.app);
  auto overlays = h.windows_of<pickers::WindowPickerView>();
  ASSERT_EQ(overlays.size(), 2u);  // one per monitor
  ASSERT_TRUE(h.until([&] { return h.all_exposed(overlays); }));
  EXPECT_TRUE(x11_win::picker_mailbox().active);

  for (const ct::TestWindow* target : {&b, &a}) {
    const auto rect = target->rect();
    ct::fake_motion(rect.x + std::int32_t(rect.width) / 2, rect.y + std::int32_t(rect.height) / 2);
    ct::fake_sync();
    ASSERT_TRUE(h.until([&] {
      for (const auto& handle : gui::windows_of<pickers::WindowPickerView>(h.app))
        if (handle.root(h.app)->read(h.app)->hovered != std::optional<std::uint64_t>(target->id())) return false;
      return true;
    })) << "hover " << target->id();
    for (gui::Window* w : overlays) {
      const auto* v = gui::WindowHandle<pickers::WindowPickerView>(w->id()).root(h.app)->read(h.app);
      const auto info = std::find_if(v->windows.begin(), v->windows.end(),
                                     [&](const auto& i) { return i.window_id == target->id(); });
      ASSERT_NE(info, v->windows.end());
      w->draw();
      const gui::Node* frame = w->tree().find(pickers::WindowPickerView::kFrame);
      ASSERT_NE(frame, nullptr);
      EXPECT_EQ(frame->bounds.origin.x, float(info->x - v->display_origin.x));
      EXPECT_EQ(frame->bounds.size, (gui::Size{float(info->width), float(info->height)}));
      EXPECT_EQ(Harness::text_of(*w, pickers::WindowPickerView::kCardSize), pickers::size_text(info->width, info->height));
      EXPECT_EQ(Harness::text_of(*w, pickers::WindowPickerView::kCardName), info->app_name.empty() ? info->title : info->app_name);
    }
  }

  const auto rect = a.rect();
  click_at(rect.x + 40, rect.y + 40);
  ASSERT_TRUE(h.until([&] { return h.read().phase == state::RecordingPhase::Countdown; }));
  h.until([] { return false; }, 150ms);
  EXPECT_EQ(h.read().settings.last_window, std::optional<std::uint64_t>(a.id()));
  EXPECT_EQ(h.read().settings.last_source, CaptureSourceKind::window);
  EXPECT_EQ(h.desktop->stored.last_window, std::optional<std::uint64_t>(a.id()));
  EXPECT_EQ(h.steps(state::WindowStep::SyncAreaGuide), 1);
  EXPECT_TRUE(gui::windows_of<pickers::WindowPickerView>(h.app).empty());
  EXPECT_TRUE(h.read().window_slots.window_picker_windows.empty());
  EXPECT_FALSE(x11_win::picker_mailbox().active);
}

// The window system answers in device pixels; what the pickers are told of
// windows, the pointer and controls is in points, at every scale: on a 200 %
// desktop a 400 × 300-pixel window at (200, 100) is 200 × 150 points at (100, 50).
TEST(PickersX11Test, WindowsAndThePointerReachThePickersInPointsAtEveryScale) {
  ct::TestWindow shown("Picker Scaled", 200, 100, 400, 300, 0xCC9933);
  ASSERT_TRUE(ct::wait_for([&] {
    auto listed = capture::sources::list_windows();
    return listed && std::ranges::any_of(*listed, [&](const auto& w) { return w.window_id == shown.id(); });
  }));
  const auto rect = shown.rect();
  ct::fake_motion(rect.x + 120, rect.y + 90);
  ct::fake_sync();
  pickers::PickerSystem system;
  for (const double scale : {1.0, 1.5, 2.0}) {
    SCOPED_TRACE(scale);
    capture::set_desktop_scale(scale);
    const auto windows = system.capturable_windows();
    const auto w = std::ranges::find_if(windows, [&](const auto& i) { return i.window_id == shown.id(); });
    ASSERT_NE(w, windows.end());
    EXPECT_DOUBLE_EQ(w->x, rect.x / scale);
    EXPECT_DOUBLE_EQ(w->y, rect.y / scale);
    EXPECT_EQ(w->width, std::uint32_t(std::lround(rect.width / scale)));
    EXPECT_EQ(w->height, std::uint32_t(std::lround(rect.height / scale)));
    const auto pointer = system.pointer();
    ASSERT_TRUE(pointer);
    EXPECT_FLOAT_EQ(pointer->x, float((rect.x + 120) / scale));
    EXPECT_FLOAT_EQ(pointer->y, float((rect.y + 90) / scale));
    // The pointer in points is over the window in points.
    EXPECT_EQ(pickers::window_at_pointer(windows, system), std::optional<std::uint64_t>(shown.id()));
  }
  capture::set_desktop_scale(1);
}

TEST(PickersX11Test, TheAreaPickerShowsTheDraggedSizeStoresItOnEnterAndRefusesAClick) {
  Harness h(std::make_shared<pickers::PickerSystem>());
  gui::Window* opened = h.open_area_picker_window();
  ASSERT_NE(opened, nullptr);
  gui::Window& w = *opened;

  // A click without movement, Enter: refused, the picker stays.
  click_at_point(500, 500);
  ASSERT_TRUE(h.until([&] { return Harness::text_of(w, pickers::AreaPickerView::kSize) == "0×0"; }));
  w.dispatch_key_down({"enter"});
  EXPECT_EQ(h.read().notice, "Selection must be at least 160×90");
  EXPECT_EQ(h.read().phase, state::RecordingPhase::Idle);

  pointer_to(100, 100);
  ct::fake_button(1, true);
  pointer_to(180, 150);
  pointer_to(260, 190);
  ct::fake_button(1, false);
  ct::fake_sync();
  ASSERT_TRUE(h.until([&] { return Harness::text_of(w, pickers::AreaPickerView::kSize) == "160×90"; }));
  ASSERT_TRUE(h.until([&] { return w.tree().find(pickers::AreaPickerView::kStart) != nullptr; }));
  w.dispatch_key_down({"enter"});
  ASSERT_TRUE(h.until([&] { return h.read().phase == state::RecordingPhase::Countdown; }));
  // The overlay sits at the primary display's corner: window and screen points agree.
  const CaptureArea want{100, 100, 160, 90};
  EXPECT_EQ(h.read().settings.last_area, want);
  EXPECT_EQ(h.read().settings.last_source, CaptureSourceKind::area);
  EXPECT_FALSE(h.read().notice);
  EXPECT_TRUE(gui::windows_of<pickers::AreaPickerView>(h.app).empty());
}

TEST(PickersX11Test, AClickOnTheAreaPickersStartStoresTheDraggedRectangle) {
  Harness h(std::make_shared<pickers::PickerSystem>());
  gui::Window* opened = h.open_area_picker_window();
  ASSERT_NE(opened, nullptr);
  gui::Window& w = *opened;

  pointer_to(100, 100);
  ct::fake_button(1, true);
  pointer_to(300, 250);
  pointer_to(450, 350);
  ct::fake_button(1, false);
  ct::fake_sync();
  ASSERT_TRUE(h.until([&] { return Harness::text_of(w, pickers::AreaPickerView::kSize) == "350×250"; }));
  const gui::Node* start = nullptr;
  ASSERT_TRUE(h.until([&] {
    w.draw();
    return (start = w.tree().find(pickers::AreaPickerView::kStart)) != nullptr;
  }));
  const gui::Point at = start->bounds.center();
  click_at_point(at.x, at.y);
  ASSERT_TRUE(h.until([&] { return h.read().phase == state::RecordingPhase::Countdown; }));
  EXPECT_EQ(h.read().settings.last_area, (CaptureArea{100, 100, 350, 250}));
  EXPECT_EQ(h.desktop->stored.last_area, (CaptureArea{100, 100, 350, 250}));
}

// The colour on the screen at a point, as the X server shows it.
QColor screen_at(std::int32_t x, std::int32_t y) {
  auto conn = ct::test_connection();
  capture::x11::Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
      conn->get(), xcb_get_image(conn->get(), XCB_IMAGE_FORMAT_Z_PIXMAP, conn->root(), std::int16_t(x), std::int16_t(y), 1, 1, ~0u),
      nullptr));
  if (!image || xcb_get_image_data_length(image.get()) < 4) return {};
  const std::uint8_t* bgra = xcb_get_image_data(image.get());
  return QColor(bgra[2], bgra[1], bgra[0]);
}

// Each picker over a flat pattern: the pattern shows under the dimming, with
// and without a compositing manager (without one the overlay paints the
// desktop frozen before it mapped; with one it stays really translucent).
TEST(PickersX11Test, EveryPickerShowsTheDesktopDimmedUnderIt) {
  struct Case {
    const char* name;
    void (*open)(const StateHandle&, gui::App&);
    float dim;  // the share of the desktop's light that comes through
  };
  const Case cases[] = {{"area", open_area_picker, 0.6f},
                        {"windows", open_window_picker, 1 - 136.0f / 255},
                        {"displays", open_display_picker, 1 - 102.0f / 255}};
  const QColor pattern(0x33, 0xCC, 0x99);
  ct::TestWindow flat("Picker Pattern", 600, 300, 500, 400, 0x33CC99);
  ASSERT_TRUE(ct::wait_for([&] { return screen_at(850, 500) == pattern; })) << screen_at(850, 500).name().toStdString();
  ct::fake_motion(1800, 1000);  // over no window: the window picker dims the whole display
  ct::fake_sync();

  for (const bool compositing : {false, true}) {
    std::optional<base::ChildProcess> compositor;
    if (compositing) {
      auto started = base::ChildProcess::spawn({"xcompmgr"});
      ASSERT_TRUE(started) << "xcompmgr: " << started.error().message();
      compositor = std::move(*started);
      ASSERT_TRUE(ct::wait_for([] { return x11_win::compositor_running(); }, 10s));
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{}, {}", c.name, compositing ? "composited" : "no compositing manager"));
      Harness h(std::make_shared<pickers::PickerSystem>());  // the server's one display: overlays where they belong
      c.open(h.state, h.app);
      std::vector<gui::Window*> overlays;
      for (gui::Window* w : h.app.windows())
        if (w->role().starts_with("Pivra Overlay")) overlays.push_back(w);
      ASSERT_FALSE(overlays.empty());
      ASSERT_TRUE(h.until([&] { return h.all_exposed(overlays); }));
      // Users read the product's name; no window list offers an overlay to pick.
      const auto listed = capture::sources::list_windows();
      ASSERT_TRUE(listed);
      for (gui::Window* w : overlays) {
        const auto id = std::uint32_t(w->native_window_id());
        EXPECT_TRUE(capture::x11::window_title(*ct::test_connection(), id).starts_with("Vantrel Overlay"));
        EXPECT_TRUE(std::ranges::none_of(*listed, [&](const auto& l) { return l.window_id == id; })) << w->role();
      }
      // The still is painted only where no compositing manager runs.
      for (gui::Window* w : overlays) {
        w->draw();
        EXPECT_EQ(w->tree().find(pickers::kBackdrop) != nullptr, !compositing) << w->title();
      }
      const QColor want = QColor::fromRgbF(pattern.redF() * c.dim, pattern.greenF() * c.dim, pattern.blueF() * c.dim);
      QColor seen;
      EXPECT_TRUE(h.until([&] {
        seen = screen_at(850, 500);
        return std::abs(seen.red() - want.red()) <= 10 && std::abs(seen.green() - want.green()) <= 10 &&
               std::abs(seen.blue() - want.blue()) <= 10;
      }, 5s)) << "seen " << seen.name().toStdString() << ", want " << want.name().toStdString();
    }
  }
}

TEST(PickersX11Test, EscapeOrARightPressClosesEveryPicker) {
  struct Case {
    const char* name;
    void (*open)(const StateHandle&, gui::App&);
    bool escape;
  };
  const Case cases[] = {{"area, Escape", open_area_picker, true},
                        {"area, right press", open_area_picker, false},
                        {"windows, Escape", open_window_picker, true},
                        {"displays, right press", open_display_picker, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    c.open(h.state, h.app);
    auto count = [&] {
      const auto& sl = h.read().window_slots;
      return sl.window_picker_windows.size() + sl.display_picker_windows.size() + sl.area_picker_windows.size();
    };
    ASSERT_GT(count(), 0u);
    gui::Window* overlay = nullptr;
    ASSERT_TRUE(h.until([&] {
      overlay = nullptr;
      for (gui::Window* w : h.app.windows())
        if (w->role().starts_with("Pivra Overlay")) {
          if (!w->exposed()) return false;
          if (!overlay) overlay = w;
        }
      return overlay != nullptr;
    }));
    h.until([] { return false; }, 100ms);  // the monitors settle on the root window
    if (c.escape) {
      ct::fake_key(XK_Escape, true);
      ct::fake_key(XK_Escape, false);
      ct::fake_sync();
    } else {
      // On a picker, at the middle of its overlay in points. Both halves'
      // overlays open on the server's one screen at its corner, so a fixed
      // place can miss them (past them on a 200 % screen): the press then
      // lands on the bare desktop, where the window manager opens its menu
      // and keeps the next test's click.
      const gui::Bounds on = overlay->native_bounds();
      click_at_point(on.origin.x + on.size.width / 2, on.origin.y + on.size.height / 2, 3);
    }
    ASSERT_TRUE(h.until([&] { return count() == 0; }));
    for (gui::Window* w : h.app.windows()) EXPECT_FALSE(w->role().starts_with("Pivra Overlay")) << w->role();
    EXPECT_EQ(h.read().phase, state::RecordingPhase::Idle);
  }
}

TEST(PickersX11Test, TheGuideAroundAnAreaSitsOutsideItAndLetsThePointerThrough) {
  Harness h;
  h.update([](state::AppState& s, auto&) {
    s.phase = state::RecordingPhase::Recording;
    s.settings.last_source = CaptureSourceKind::area;
    s.settings.last_area = CaptureArea{100, 200, 640, 360};
  });
  // The server tells device pixels: points times the desktop's scale (a
  // 2560 x 1440 screen at 200 % has 1280 x 720 points).
  const double scale = gui::displays().front().scale;
  const auto px = [scale](double points) { return double(std::lround(points * scale)); };
  sync_area_guide(h.state, h.app);
  auto guides = h.windows_of<pickers::AreaFrameView>();
  ASSERT_EQ(guides.size(), 1u);
  gui::Window& g = *guides.front();
  ASSERT_TRUE(h.until([&] { return g.exposed(); }));
  const auto id = std::uint32_t(g.native_window_id());
  EXPECT_EQ(capture::x11::window_title(*ct::test_connection(), id), "Vantrel Area Guide");
  std::optional<capture::CaptureRect> on_screen;
  ASSERT_TRUE(h.until([&] {
    on_screen = capture::sources::window_bounds(id);
    return on_screen && on_screen->x == px(96) && on_screen->y == px(174);
  })) << (on_screen ? fmt::format("{},{}", on_screen->x, on_screen->y) : "no bounds") << " extents "
       << fmt::format("{}", fmt::join(capture::x11::cardinal_property(*ct::test_connection(), id, "_NET_FRAME_EXTENTS",
                                                                      XCB_ATOM_CARDINAL), ","))
       << " qt " << g.native_bounds().origin.x << "," << g.native_bounds().origin.y;
  // Its badge in the 22 points above the ring, outside what is recorded.
  EXPECT_EQ(on_screen->width, px(648));
  EXPECT_EQ(on_screen->height, px(390));
  auto shaped = ct::test_connection();
  ASSERT_TRUE(h.until([&] {
    xcb_shape_get_rectangles_reply_t* b = xcb_shape_get_rectangles_reply(
        shaped->get(), xcb_shape_get_rectangles(shaped->get(), id, XCB_SHAPE_SK_BOUNDING), nullptr);
    const bool cut = b && b->rectangles_len > 1;
    free(b);
    return cut;
  }));
  xcb_shape_get_rectangles_reply_t* bounding = xcb_shape_get_rectangles_reply(
      shaped->get(), xcb_shape_get_rectangles(shaped->get(), id, XCB_SHAPE_SK_BOUNDING), nullptr);
  ASSERT_NE(bounding, nullptr);
  const xcb_rectangle_t* parts = xcb_shape_get_rectangles_rectangles(bounding);
  for (int i = 0; i < int(bounding->rectangles_len); ++i) {
    // The area in window pixels: 4 points in from the ring's sides, 26 from the window's top.
    const xcb_rectangle_t& q = parts[i];
    const bool apart = q.x + q.width <= px(4) || px(4 + 640) <= q.x || q.y + q.height <= px(26) || px(26 + 360) <= q.y;
    EXPECT_TRUE(apart) << q.x << "," << q.y << " " << q.width << "x" << q.height;
  }
  free(bounding);

  // An empty input region: the pointer goes to what lies below.
  auto conn = ct::test_connection();
  xcb_shape_get_rectangles_reply_t* r = xcb_shape_get_rectangles_reply(
      conn->get(), xcb_shape_get_rectangles(conn->get(), id, XCB_SHAPE_SK_INPUT), nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->rectangles_len, 0);
  free(r);

  // The recording ends: the guide takes itself down with the next notification.
  h.update([](state::AppState& s, gui::Context<state::AppState>& cx) {
    s.phase = state::RecordingPhase::Idle;
    cx.notify();
  });
  ASSERT_TRUE(h.until([&] { return gui::windows_of<pickers::AreaFrameView>(h.app).empty(); }));
}

TEST(PickersX11Test, ATimedShotsFrameIsCutToItsRingWhereNothingBlendsItsInside) {
  Harness h;
  const CaptureArea rect{100, 200, 300, 200};
  auto opened = gui::open_window<pickers::AreaFrameView>(
      h.app, pickers::AreaFrameView::window_options(h.app, rect, false, false), [&](gui::Window&, gui::App& a) {
        return a.new_entity<pickers::AreaFrameView>([&] { return pickers::AreaFrameView(h.state, 300, 200); });
      });
  ASSERT_TRUE(opened);
  gui::Window& g = *opened->window(h.app);
  pickers::show_guide_window(g);
  ASSERT_TRUE(h.until([&] { return g.exposed(); }));
  h.until([] { return false; }, 100ms);  // its first frame cut the window
  // No compositing manager on the test server: the area itself stays visible through the frame.
  auto conn = ct::test_connection();
  const auto id = std::uint32_t(g.native_window_id());
  xcb_shape_get_rectangles_reply_t* r = xcb_shape_get_rectangles_reply(
      conn->get(), xcb_shape_get_rectangles(conn->get(), id, XCB_SHAPE_SK_BOUNDING), nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_GT(r->rectangles_len, 0);
  // The ring and the badge only: the middle of the area is not the window's.
  const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(r);
  const int cx = int(g.native_bounds().size.width / 2), cy = int(g.native_bounds().size.height / 2);
  for (int i = 0; i < int(r->rectangles_len); ++i) {
    const xcb_rectangle_t& q = rects[i];
    EXPECT_FALSE(cx >= q.x && cx < q.x + q.width && cy >= q.y && cy < q.y + q.height) << i;
  }
  free(r);
}

}  // namespace
}  // namespace pivra::windows
