// The capture control bar on the test display: it opens at the bottom centre
// of the display under the pointer, a real click on its microphone chip
// flips the microphone setting, a new theme reaches the screen at once, and
// a drag on its body moves it, whole on its screen after every move.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include "gui/placement.h"
#include "gui/tests/run_program.h"
#include "gui/tests/x11_input.h"
#include "ui/app/tests/app_harness.h"
#include "ui/capture_bar/capture_control_bar.h"
#include "ui/state/tests/fakes.h"
#include "ui/x11_win/native.h"

namespace pivra::capture_bar {
namespace {

using namespace std::chrono_literals;

using gui::testing::click_at;
using gui::testing::device_pixels;
using gui::testing::run_program;

TEST(CaptureBarX11Test, OpensAtTheBottomOfThePointersDisplayAndTheMicChipFlips) {
  state::fakes::Harness h;
  h.desktop->stored.general.locale = "en-US";
  h.desktop->stored.recording.mic = false;
  h.build();
  h.app.set_global(state::AppHandle{h.state});
  windows::set_ops(h.app, std::make_shared<lib::testing::FakeWindows>());

  ASSERT_EQ(run_program(h.app, "xdotool", {"mousemove", "700", "300"}), 0);
  const auto display = CaptureControlBarView::pointer_display();
  ASSERT_TRUE(display);
  const gui::Bounds screen = display->bounds;
  auto opened = gui::open_window<CaptureControlBarView>(
      h.app, CaptureControlBarView::window_options(bar_shape(h.read()), display), [&](gui::Window&, gui::App& a) {
        return a.new_entity<CaptureControlBarView>(
            [&](gui::Context<CaptureControlBarView>& cx) { return CaptureControlBarView::create(h.state, cx); });
      });
  ASSERT_TRUE(opened);
  gui::Window* bar = opened->window(h.app);
  ASSERT_TRUE(h.app.run_until([&] { return bar->exposed(); }, 30s));
  h.app.run_until([] { return false; }, 300ms);

  const gui::Size want = bar_size(bar_shape(h.read()));
  const gui::Bounds frame = bar->native_bounds();
  EXPECT_EQ(frame.size, want);
  // A bar has no frame of the window manager's: what it asks for is where it stands.
  EXPECT_EQ(bar->qt_widget()->frameGeometry(), bar->qt_widget()->geometry());
  EXPECT_NEAR(frame.origin.x + frame.size.width / 2, screen.origin.x + screen.size.width / 2, 1);
  EXPECT_NEAR(frame.origin.y + frame.size.height, screen.origin.y + screen.size.height - kBottomMargin, 1);

  bar->draw();
  const gui::Node* mic = bar->tree().find(ids::kMic);
  ASSERT_NE(mic, nullptr);
  const gui::Point at{frame.origin.x + mic->bounds.center().x, frame.origin.y + mic->bounds.center().y};
  for (bool want_mic : {true, false}) {
    click_at(h.app, QPoint(int(at.x), int(at.y)));
    EXPECT_TRUE(h.app.run_until([&] { return h.desktop->stored.recording.mic == want_mic; }, 30s));
    EXPECT_EQ(h.read().settings.recording.mic, want_mic);
    // The chip shows the new state.
    bar->draw();
    const gui::Node* n = bar->tree().find(ids::kMic);
    while (n && n->kind != gui::NodeKind::Svg) n = n->children.empty() ? nullptr : n->children[0].get();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->text, want_mic ? "icons/phosphor/microphone.svg" : "icons/phosphor/microphone-slash.svg");
  }

  // The recovery banner grows the bar past the bottom of the display, about
  // its centre: the bar moves up so that all of it stays on screen.
  (void)h.state.update(h.app, [&](state::AppState& s, gui::Context<state::AppState>& cx) {
    s.incomplete = recovery::IncompleteRecording{h.dir.path() / "take.cobrune", "take", {}, 2048, 61'000};
    cx.notify();
  });
  EXPECT_TRUE(h.app.run_until([&] { return bar->native_bounds().size.height == want.height + kCrashBannerHeight; }, 30s));
  h.app.run_until([] { return false; }, 200ms);
  const gui::Bounds grown = bar->native_bounds();
  EXPECT_LE(grown.origin.y + grown.size.height, screen.origin.y + screen.size.height);
  EXPECT_GE(grown.origin.y, screen.origin.y);
  EXPECT_NEAR(grown.origin.x + grown.size.width / 2, screen.origin.x + screen.size.width / 2, 1);

  // A real click on the banner's Discard only asks; the question's Discard deletes.
  auto real_click = [&](std::string_view id) {
    bar->draw();
    const gui::Node* n = bar->tree().find(id);
    ASSERT_NE(n, nullptr) << id;
    const gui::Bounds f = bar->native_bounds();
    click_at(h.app, QPoint(int(f.origin.x + n->bounds.center().x), int(f.origin.y + n->bounds.center().y)));
  };
  const std::filesystem::path take = h.dir.path() / "take.cobrune";
  std::filesystem::create_directories(take);
  real_click(ids::kRecoveryDiscard);
  ASSERT_TRUE(h.app.run_until([&] {
    bar->draw();
    return bar->tree().find(ids::kRecoveryDiscardConfirm) != nullptr;
  }, 30s));
  EXPECT_TRUE(std::filesystem::exists(take));
  EXPECT_TRUE(h.read().incomplete);
  real_click(ids::kRecoveryDiscardConfirm);
  EXPECT_TRUE(h.app.run_until([&] { return !h.read().incomplete; }, 30s));
  EXPECT_FALSE(std::filesystem::exists(take));
}

// The bar opened on the display under the pointer, once shown; null when it does not open.
gui::Window* open_bar(state::fakes::Harness& h) {
  h.build();
  h.app.set_global(state::AppHandle{h.state});
  windows::set_ops(h.app, std::make_shared<lib::testing::FakeWindows>());
  auto opened = gui::open_window<CaptureControlBarView>(
      h.app, CaptureControlBarView::window_options(bar_shape(h.read()), CaptureControlBarView::pointer_display()),
      [&](gui::Window&, gui::App& a) {
        return a.new_entity<CaptureControlBarView>(
            [&](gui::Context<CaptureControlBarView>& cx) { return CaptureControlBarView::create(h.state, cx); });
      });
  if (!opened) return nullptr;
  gui::Window* bar = opened->window(h.app);
  return h.app.run_until([&] { return bar->exposed(); }, 30s) ? bar : nullptr;
}

// A theme chosen in Settings reaches what the display shows of the bar at
// once, the pointer elsewhere: a frame of the new colours is painted, not
// only built (it kept the old look until hovered).
TEST(CaptureBarX11Test, TheNewThemeIsOnTheScreenWithoutAHover) {
  state::fakes::Harness h;
  h.desktop->stored.general.locale = "en-US";
  h.desktop->stored.general.theme = settings::Theme::dark;
  ASSERT_EQ(run_program(h.app, "xdotool", {"mousemove", "10", "10"}), 0);
  gui::Window* bar = open_bar(h);
  ASSERT_NE(bar, nullptr);
  // The bar's own background, inside its border and clear of its chips, as
  // the X server holds it.
  const auto lightness = [&] {
    const gui::Bounds b = bar->native_bounds();
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, int(b.origin.x + 6), int(b.origin.y + b.size.height / 2), 1, 1)
                            .toImage();
    return shot.isNull() ? -1 : shot.pixelColor(0, 0).lightness();
  };
  ASSERT_TRUE(h.app.run_until([&] { return lightness() >= 0 && lightness() < 96; }, 30s)) << lightness();
  h.app.run_until([] { return false; }, 500ms);  // the bar's first fits done
  (void)h.state.update(h.app, [](state::AppState& s, gui::Context<state::AppState>& cx) {
    s.settings.general.theme = settings::Theme::light;
    cx.notify();
  });
  EXPECT_TRUE(h.app.run_until([&] { return lightness() > 160; }, 30s)) << lightness();
}

// The body (the tray between the controls) moves the bar as a title bar
// would, and after every move, its own or the window manager's, the bar
// lies whole on its screen: dragged past the edge it stops at the edge, and
// put half off the screen (an Alt-drag) it comes back.
TEST(CaptureBarX11Test, ADragOnItsBodyMovesItAndItStaysWholeOnItsScreen) {
  state::fakes::Harness h;
  h.desktop->stored.general.locale = "en-US";
  ASSERT_EQ(run_program(h.app, "xdotool", {"mousemove", "700", "300"}), 0);
  gui::Window* bar = open_bar(h);
  ASSERT_NE(bar, nullptr);
  const auto display = CaptureControlBarView::pointer_display();
  ASSERT_TRUE(display);
  const gui::Bounds area = gui::work_area(*display);
  bar->draw();
  // Inside the border, left of the first control.
  const gui::Point body{5, bar->viewport_size().height / 2};
  ASSERT_TRUE(on_body(bar->element_ids_at(body)));
  EXPECT_FALSE(on_body(bar->element_ids_at(bar->tree().find(ids::kMic)->bounds.center())));
  // A place in points, where the server's pointer goes in device pixels.
  const auto at = [&](gui::Point p) {
    const QPoint device = device_pixels(QPoint(int(p.x), int(p.y)));
    return QStringList{QString::number(device.x()), QString::number(device.y())};
  };
  const auto drag_body_by = [&](gui::Point by) {
    const gui::Bounds f = bar->native_bounds();
    const gui::Point from{f.origin.x + body.x, f.origin.y + body.y};
    QStringList args = QStringList{"mousemove"} + at(from) + QStringList{"mousedown", "1"};
    for (int step = 1; step <= 6; ++step)
      args << "sleep" << "0.05" << QStringList{"mousemove"} + at({from.x + by.x * step / 6, from.y + by.y * step / 6});
    args << "sleep" << "0.1" << "mouseup" << "1";
    return run_program(h.app, "xdotool", args);
  };
  const auto whole_on_screen = [&] {
    const gui::Bounds f = bar->native_bounds();
    return f.left() >= area.left() && f.top() >= area.top() && f.right() <= area.right() && f.bottom() <= area.bottom();
  };
  const gui::Bounds start = bar->native_bounds();
  ASSERT_EQ(drag_body_by({-200, -300}), 0);
  EXPECT_TRUE(h.app.run_until([&] {
    const gui::Point o = bar->native_bounds().origin;
    return std::abs(o.x - (start.origin.x - 200)) <= 2 && std::abs(o.y - (start.origin.y - 300)) <= 2;
  }, 30s)) << bar->native_bounds().origin.x << "," << bar->native_bounds().origin.y;

  // Past the right edge: it stops there, whole.
  ASSERT_EQ(drag_body_by({area.size.width, 0}), 0);
  EXPECT_TRUE(h.app.run_until([&] { return whole_on_screen() && bar->native_bounds().right() >= area.right() - 1; }, 30s))
      << bar->native_bounds().origin.x;

  // The window manager puts it half off the bottom right corner.
  const std::uint32_t id = x11_win::native_window(*bar);
  ASSERT_NE(id, 0u);
  ASSERT_EQ(run_program(h.app, "xdotool",
                        QStringList{"windowmove", QString::number(id)} +
                            at({area.right() - start.size.width / 2, area.bottom() - start.size.height / 2})),
            0);
  EXPECT_TRUE(h.app.run_until([&] { return whole_on_screen(); }, 30s))
      << bar->native_bounds().origin.x << "," << bar->native_bounds().origin.y;
}

}  // namespace
}  // namespace pivra::capture_bar
