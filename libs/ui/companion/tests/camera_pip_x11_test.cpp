// The camera bubble on the test display under its window manager: placed at
// the corner it was asked for (of the work area, beside a panel of the
// desktop too), floating without taking the focus, and showing the camera
// frame the live session left in its slot.

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>

#include "gui/paint.h"
#include "gui/placement.h"
#include "ui/companion/camera_pip_view.h"
#include "ui/companion/tests/companion_harness.h"
#include "ui/x11_win/native.h"
#include "ui/x11_win/tests/desktop_panel.h"

namespace pivra::companion {
namespace {

using namespace std::chrono_literals;

// Beside a panel of the desktop too: at the corner of the work area, where
// the bubble first shows and where it is kept, never over the panel.
TEST(CameraPipX11, TheBubbleSitsAtItsCornerOfTheWorkAreaAndShowsTheFrame) {
  using x11_win::testing::Panel;
  struct Case {
    const char* name;
    std::optional<Panel::Edge> panel;
    settings::PipCorner corner;
  };
  const Case cases[] = {{"no panel", std::nullopt, settings::PipCorner::bottom_right},
                        {"a taskbar", Panel::Edge::bottom, settings::PipCorner::bottom_right},
                        {"a top bar", Panel::Edge::top, settings::PipCorner::top_left},
                        {"a dock on the left", Panel::Edge::left, settings::PipCorner::bottom_left},
                        {"a dock on the right", Panel::Edge::right, settings::PipCorner::top_right}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::CompanionHarness h;
    h.build();
    h.update([&](state::AppState& st, gui::Context<state::AppState>&) {
      st.phase = state::RecordingPhase::Recording;
      st.camera_live = true;
      st.settings.recording.pip_corner = c.corner;
    });
    auto slot = std::make_shared<CameraPreviewSlot>();
    {
      // 40 x 30 BGRA of one colour: RGB (224, 128, 32).
      std::lock_guard lock(slot->mutex);
      live::CameraPreview f{{}, 40, 30};
      for (int i = 0; i < 40 * 30; ++i) f.bgra.insert(f.bgra.end(), {0x20, 0x80, 0xE0, 0xFF});
      slot->preview = std::move(f);
    }
    std::optional<gui::DisplayInfo> primary;
    for (const gui::DisplayInfo& d : gui::displays())
      if (d.primary) primary = d;
    ASSERT_TRUE(primary);
    std::optional<Panel> panel;
    if (c.panel) {
      panel.emplace(*c.panel, 48);
      // Once the window manager has told the work area.
      ASSERT_TRUE(h.app.run_until([&] { return gui::work_area(*primary) != primary->bounds; }, 30s));
    }
    const gui::Bounds area = gui::work_area(*primary);

    auto view = h.open<CameraPipView>(CameraPipView::window_options(h.app, c.corner),
                                      [&](gui::Context<CameraPipView>& cx) { return CameraPipView(h.state, slot, cx); });
    gui::Window& w = *view.window(h.app);
    ASSERT_TRUE(h.app.run_until([&] { return w.exposed(); }, 30s));
    ASSERT_TRUE(h.app.run_until(
        [&] {
          std::lock_guard lock(slot->mutex);
          return !slot->preview;
        }, 30s));
    // Placed by the window manager (late on a loaded machine), the frame drawn.
    const gui::Point want = camera_pip_origin(c.corner, area);
    // The server counts device pixels: twice the points on a 200 % desktop.
    const auto scale = double(primary->scale);
    const x11_win::ScreenPoint want_on_server{std::int32_t(std::lround(want.x * scale)),
                                              std::int32_t(std::lround(want.y * scale))};
    const std::uint32_t id = x11_win::native_window(w);
    (void)h.app.run_until(
        [&] { return w.native_bounds().origin == want && x11_win::server_origin(id) == want_on_server; }, 3s);
    h.settle(300ms);
    const gui::Bounds got = w.native_bounds();
    EXPECT_EQ(got.origin.x, want.x);
    EXPECT_EQ(got.origin.y, want.y);
    // Where the X server has it, not only what Qt asked for.
    const std::optional<x11_win::ScreenPoint> on_server = x11_win::server_origin(id);
    ASSERT_TRUE(on_server);
    EXPECT_EQ(on_server->x, want_on_server.x);
    EXPECT_EQ(on_server->y, want_on_server.y);
    EXPECT_EQ(got.size.width, 200);
    EXPECT_EQ(got.size.height, 150);
    EXPECT_TRUE(got.left() >= area.left() && got.top() >= area.top() && got.right() <= area.right() &&
                got.bottom() <= area.bottom());
    EXPECT_FALSE(w.is_active()) << "the bubble never takes the focus";

    w.draw();
    const QImage shot = w.grab();
    const QRgb middle = shot.pixel(shot.width() / 2, shot.height() / 2);
    EXPECT_EQ(qRed(middle), 224);
    EXPECT_EQ(qGreen(middle), 128);
    EXPECT_EQ(qBlue(middle), 32);
  }
}

}  // namespace
}  // namespace pivra::companion
