// The dropdown on the test X server with its window manager: a popup above
// the bar that shrinks when its list arrives keeps its bottom edge next to
// the bar.

#include <gtest/gtest.h>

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
  // Recording mode, no recordings yet: opened 248 high above the bar, then 104.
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
  const float bar_top = 900, gap = 6;
  ASSERT_TRUE(h.until([&] { return w->native_bounds().size.height == 248; }));
  EXPECT_EQ(w->native_bounds().bottom(), bar_top - gap);
  release.set_value();
  ASSERT_TRUE(h.until([&] { return h.view() && h.view()->recent_recordings.has_value(); }));
  ASSERT_TRUE(h.until([&] {
    w->draw();
    return w->native_bounds().size.height == 104;
  }));
  EXPECT_EQ(w->native_bounds().bottom(), bar_top - gap);
  EXPECT_EQ(w->native_bounds().size.width, 280);
}

}  // namespace
}  // namespace pivra::bar_dropdown
