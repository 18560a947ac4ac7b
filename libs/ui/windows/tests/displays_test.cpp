// Which display each window of ours opens on, on a desktop of two displays
// (offscreen, side by side): the one of the action that opened it, which is
// the one under the pointer, and for the record bar the one being recorded.
// Home, built hidden at start on the first display, comes to the pointer's.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QPoint>

#include <functional>
#include <string>

#include "ui/home/about_view.h"
#include "ui/home/home_view.h"
#include "ui/home/recents_view.h"
#include "ui/record_bar/record_bar.h"
#include "ui/settings/settings_view.h"
#include "ui/shot_windows/takeover_view.h"
#include "ui/windows/shot_flows.h"
#include "ui/windows/tests/windows_harness.h"

namespace pivra::windows {
namespace {

// The display whose bounds hold the middle of the view's one window; none
// without such a window.
template <class V>
std::optional<std::size_t> display_of(WindowsHarness& h) {
  const auto handles = gui::windows_of<V>(h.app);
  if (handles.size() != 1) return std::nullopt;
  gui::Window* w = handles.front().window(h.app);
  if (!w) return std::nullopt;
  const gui::Point middle = w->native_bounds().center();
  for (const gui::DisplayInfo& d : gui::displays())
    if (d.bounds.contains(middle)) return d.index;
  return std::nullopt;
}

TEST(WindowsOnTwoDisplays, EachOpensOnTheDisplayOfItsAction) {
  WindowsHarness h;
  ASSERT_EQ(gui::displays().size(), 2u) << "the test's screens";
  ensure_hidden_home(h.state, h.app);  // as the start builds it, on the first display
  struct Road {
    const char* name;
    std::function<void(WindowsHarness&)> open;
    std::function<std::optional<std::size_t>(WindowsHarness&)> on;
  };
  const Road roads[] = {
      {"Settings", [](WindowsHarness& x) { open_settings(x.state, x.app); }, display_of<settings_window::SettingsView>},
      {"Home", [](WindowsHarness& x) { open_home(x.state, x.app); }, display_of<home::HomeView>},
      {"About", [](WindowsHarness& x) { open_about(x.state, x.app); }, display_of<home::AboutView>},
      {"Recents", [](WindowsHarness& x) { open_recents(x.state, x.app); }, display_of<home::RecentsView>},
      {"the takeover prompt", [](WindowsHarness& x) { open_shot_takeover_prompt(x.state, x.app); },
       display_of<shot_windows::ShotTakeoverView>},
  };
  for (const std::size_t pointer_on : {std::size_t(1), std::size_t(0)}) {
    const gui::DisplayInfo d = gui::displays()[pointer_on];
    QCursor::setPos(QPoint(int(d.bounds.center().x), int(d.bounds.center().y)));
    for (const Road& road : roads) {
      SCOPED_TRACE(fmt::format("{}, the pointer on display {}", road.name, pointer_on));
      road.open(h);
      EXPECT_TRUE(h.app.run_until([&] { return road.on(h) == pointer_on; }, 10s)) << road.on(h).value_or(99);
      // Closed as the user closes it; Home only hides, and stays built.
      for (const auto& home : gui::windows_of<home::HomeView>(h.app))
        if (gui::Window* w = home.window(h.app)) w->hide_native();
      for (gui::Window* w : h.app.windows())
        if (gui::windows_of<home::HomeView>(h.app).empty() || w != gui::windows_of<home::HomeView>(h.app).front().window(h.app))
          w->close();
      h.settle();
    }
  }
  QCoreApplication::processEvents();  // the pointer's moves, before this application goes
}

TEST(WindowsOnTwoDisplays, TheRecordBarOpensOnTheDisplayBeingRecorded) {
  WindowsHarness h;
  ASSERT_EQ(gui::displays().size(), 2u);
  // The pointer elsewhere: a take started from a link or a chord.
  const gui::DisplayInfo first = gui::displays()[0], second = gui::displays()[1];
  QCursor::setPos(QPoint(int(first.bounds.center().x), int(first.bounds.center().y)));
  h.update([&](state::AppState& s, auto&) {
    s.settings.last_source = settings::CaptureSourceKind::area;
    s.settings.last_area = settings::CaptureArea{std::int32_t(second.bounds.origin.x) + 100, 100, 400, 300};
  });
  spawn_record_bar(h.state, h.app);
  EXPECT_TRUE(h.app.run_until([&] { return display_of<record_bar::RecordBarView>(h) == second.index; }, 10s))
      << display_of<record_bar::RecordBarView>(h).value_or(99);
  QCoreApplication::processEvents();
}

}  // namespace
}  // namespace pivra::windows
