// The dropdown on the test X server with its window manager: a popup above
// the bar that shrinks when its list arrives keeps its bottom edge next to
// the bar.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdlib>
#include <future>

#include "ui/bar_dropdown/loading.h"
#include "ui/bar_dropdown/tests/dropdown_harness.h"

namespace pivra::bar_dropdown {
namespace {

using namespace std::chrono_literals;
using testing::Harness;

TEST(DropdownX11Test, AShrinkingPopupKeepsItsBottomEdgeNextToTheBar) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the X server of scripts/test";
  Harness h;
  // Recording mode, no recordings yet: opened 84 high (its loading hint) above the bar, then 101.
  // The list is held back until the first height has been seen (on a loaded
  // machine it could arrive before the window manager had mapped the popup).
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  dropdown_sources(h.app).recordings = [released](const std::filesystem::path& folder) {
    (void)released.wait_for(10s);
    return list_recent_recordings(folder);
  };
  h.chip(BarDropdownKind::Home);
  gui::Window* w = h.popup();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(h.until([&] { return w->exposed(); }));
  const float bar_top = Harness::bar_top(), gap = 6;
  ASSERT_TRUE(h.until([&] { return w->native_bounds().size.height == 84; }));
  EXPECT_EQ(w->native_bounds().bottom(), bar_top - gap);
  release.set_value();
  ASSERT_TRUE(h.until([&] { return h.view() && h.view()->recent_recordings.has_value(); }));
  ASSERT_TRUE(h.until([&] {
    w->draw();
    return w->native_bounds().size.height == 101;
  }));
  EXPECT_EQ(w->native_bounds().bottom(), bar_top - gap);
  EXPECT_EQ(w->native_bounds().size.width, 280);
}

// The playing applications are rows across the flyout, their names drawn.
TEST(DropdownX11Test, TheOneAppFlyoutDrawsEachPlayingApplicationsName) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the X server of scripts/test";
  Harness h;
  dropdown_sources(h.app).apps = [] {
    return std::vector<capture::sources::AppInfo>{{"firefox", "Firefox"}, {"pacat", "paplay"}};
  };
  h.update([](state::AppState& s, auto&) { s.settings.recording.sys_audio_mode = settings::SysAudioMode::app; });
  h.chip(BarDropdownKind::SysAudio);
  gui::Window* w = h.popup();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(h.until([&] { return w->exposed() && h.view() && h.view()->apps.has_value(); }));
  ASSERT_TRUE(h.until([&] {
    w->draw();
    return w->native_bounds().size == (gui::Size{sys_audio_menu_width(true), 107});
  }));
  ASSERT_NE(h.node(ids::kSysFlyoutList), nullptr);
  // Each row's band of the list: light text pixels on the dark card. The
  // window's place is read at each look: the window manager may still move
  // the popup after it took its size.
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    int light = 0;
    h.until([&] {
      const gui::Node* list = h.node(ids::kSysFlyoutList);
      if (!list) return false;
      const gui::Bounds at = w->native_bounds();
      const int x = int(at.origin.x + list->bounds.origin.x), y = int(at.origin.y + list->bounds.origin.y) + row * 29;
      const QImage band =
          QGuiApplication::primaryScreen()->grabWindow(0, x, y, int(list->bounds.size.width), 28).toImage();
      light = 0;
      for (int py = 0; py < band.height(); ++py)
        for (int px = 0; px < band.width(); ++px) light += qGray(band.pixel(px, py)) > 160;
      return light > 40;
    });
    EXPECT_GT(light, 40);
  }
}

}  // namespace
}  // namespace pivra::bar_dropdown
