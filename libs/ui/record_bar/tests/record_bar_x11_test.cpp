// The record bar's window on the test X server with its window manager:
// where it opens and how big, growing around its centre when the disk
// warning row comes, its colours on screen, and a real click through the
// X server.

#include <gtest/gtest.h>

#include <cmath>

#include <QImage>
#include <QWidget>

#include "gui/tests/x11_input.h"
#include "gui/text.h"
#include "i18n/manager.h"
#include "ui/record_bar/tests/record_bar_harness.h"

namespace pivra::record_bar {
namespace {

using state::AppState;
using testing::BarHarness;
using namespace std::chrono_literals;
using Phase = RecordingPhase;

// The colour at a point of the window's last frame, 0xRRGGBB.
std::uint32_t pixel(gui::Window& w, gui::Point at) {
  const QImage image = w.grab();
  const qreal scale = image.devicePixelRatio();
  return image.pixel(int(at.x * scale), int(at.y * scale)) & 0xFFFFFF;
}

// A place in the window in Qt's global points.
QPoint screen_point(gui::Window& w, gui::Point local) {
  return w.qt_widget()->mapToGlobal(QPoint(int(local.x), int(local.y)));
}

TEST(RecordBarX11Test, OpensAtTheBottomCentreAndGrowsAroundItsCentre) {
  struct Case {
    settings::BarStyle style;
    gui::Size size;
  };
  for (const Case c : {Case{settings::BarStyle::compact, {470, 56}}, Case{settings::BarStyle::labeled, {575, 72}}}) {
    SCOPED_TRACE(int(c.style));
    BarHarness h;
    const auto displays = gui::displays();
    const auto primary = std::find_if(displays.begin(), displays.end(), [](const auto& d) { return d.primary; });
    ASSERT_NE(primary, displays.end());
    const gui::Bounds screen = primary->bounds;
    h.desktop->stored.recording.bar_style = c.style;
    h.backend->hold(true);  // stays preparing
    h.build();
    h.update([](AppState& s, gui::Context<AppState>& cx) { s.start_or_countdown(cx); });
    h.open();
    gui::Window& w = *h.window();
    ASSERT_TRUE(h.app.run_until([&] { return w.exposed(); }, 30s));
    // Opened for "00:00:00", it narrows around its centre to the "00:00" it shows.
    // The window manager may place the window after it maps, so wait for the
    // bounds to settle where the bar asked rather than reading them once.
    const gui::Point expected{screen.origin.x + (screen.size.width - c.size.width) / 2,
                              screen.origin.y + screen.size.height - c.size.height - 28};
    const auto settled = [&] {
      const gui::Bounds b = w.native_bounds();
      return b.size == c.size && std::abs(b.origin.x - expected.x) <= 1 && std::abs(b.origin.y - expected.y) <= 1;
    };
    h.app.run_until(settled, 3s);
    const gui::Bounds at = w.native_bounds();
    EXPECT_EQ(at.size, c.size);
    EXPECT_NEAR(at.origin.x, expected.x, 1);
    EXPECT_NEAR(at.origin.y, expected.y, 1);

    // The warning row adds 26 points; the bar keeps its centre.
    h.desktop->free = 200ull << 20;
    h.update([](AppState& s, gui::Context<AppState>& cx) {
      s.refresh_preflight_warnings();
      cx.notify();
    });
    h.app.run_until([&] {
      const gui::Bounds b = w.native_bounds();
      return b.size.height == c.size.height + 26 && std::abs(b.origin.y - (at.origin.y - 13)) <= 1;
    }, 3s);
    const gui::Bounds grown = w.native_bounds();
    EXPECT_EQ(grown.size, (gui::Size{c.size.width, c.size.height + 26}));
    EXPECT_NEAR(grown.origin.y, at.origin.y - 13, 1);
    EXPECT_NEAR(grown.origin.x, at.origin.x, 1);
    EXPECT_NE(h.find("disk-warn"), nullptr);

    // Painted: the red cancel chip beside its icon.
    const gui::Node* cancel = h.find("bar-cancel-start");
    ASSERT_NE(cancel, nullptr);
    const gui::Point beside_icon{cancel->bounds.center().x - 12, cancel->bounds.center().y};
    EXPECT_EQ(pixel(w, beside_icon), 0xFF453Au);
    h.backend->hold(false);
    EXPECT_TRUE(h.wait([](const AppState& s) { return s.phase == Phase::Recording; }));
  }
}

TEST(RecordBarX11Test, ARealClickOnTheLeftButtonCancelsTheCountdown) {
  BarHarness h;
  h.desktop->stored.recording.countdown_secs = 5;
  h.build();
  h.update([](AppState& s, gui::Context<AppState>& cx) { s.start_or_countdown(cx); });
  h.open();
  gui::Window& w = *h.window();
  ASSERT_TRUE(h.app.run_until([&] { return w.exposed(); }, 30s));
  h.run_for(150ms);
  const gui::Node* left = h.find("bar-left");
  ASSERT_NE(left, nullptr);
  gui::testing::click_at(h.app, screen_point(w, left->bounds.center()));
  EXPECT_TRUE(h.wait([](const AppState& s) { return s.phase == Phase::Idle; }, 2s));
}

// The bin asks on the bar itself, which keeps its size; the question's
// Discard throws the take away.
TEST(RecordBarX11Test, TheBinAsksBeforeARealClickOnDiscardThrowsTheTakeAway) {
  BarHarness h;
  auto session = h.record();
  const auto bundle = *h.read().current_bundle;
  std::filesystem::create_directories(bundle);
  h.open();
  gui::Window& w = *h.window();
  ASSERT_TRUE(h.app.run_until([&] { return w.exposed(); }, 30s));
  h.run_for(150ms);
  const gui::Size size = w.native_bounds().size;
  auto real_click = [&](std::string_view id) {
    const gui::Node* n = h.find(id);
    ASSERT_NE(n, nullptr) << id;
    gui::testing::click_at(h.app, screen_point(w, n->bounds.center()));
  };
  real_click("bar-discard-project");
  ASSERT_TRUE(h.app.run_until([&] { return h.find("bar-discard-confirm") != nullptr; }, 30s));
  h.run_for(100ms);
  EXPECT_EQ(h.read().phase, Phase::Recording);
  EXPECT_EQ(session->stops(), 0);
  EXPECT_EQ(w.native_bounds().size, size);
  const gui::Node* question = h.find("record-bar-discard-question");
  ASSERT_NE(question, nullptr);
  EXPECT_FALSE(question->text_layout->elided());
  real_click("bar-discard-confirm");
  EXPECT_TRUE(h.wait([](const AppState& s) { return s.phase == Phase::Idle; }, 3s));
  EXPECT_FALSE(std::filesystem::exists(bundle));
}

}  // namespace
}  // namespace pivra::record_bar
