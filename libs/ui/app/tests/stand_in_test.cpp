// The stand-ins' dead ends: an action whose window is not built yet tells
// the user so in a short toast (one at a time, gone after a few seconds)
// besides the log line, and the screenshot flows' toast shows its text.

#include <QWidget>

#include "base/testing/logged.h"
#include "gui/text.h"
#include "gui/tree.h"
#include "ui/app/stand_in_windows.h"
#include "ui/app/tests/app_harness.h"

namespace pivra::lib::testing {
namespace {

using namespace std::chrono_literals;

// The toasts shown now, by their text.
std::vector<std::string> toasts(gui::App& app) {
  std::vector<std::string> out;
  for (gui::Window* w : app.windows()) {
    if (!w->qt_widget()->isVisible()) continue;
    w->draw();
    if (const gui::Node* n = w->tree().find("stand-in-toast-text")) {
      EXPECT_EQ(n->text_layout->line_count(), 1u) << "the plate fits its line";
      out.push_back(n->text_layout->text());
    }
  }
  return out;
}

TEST(StandInTest, AWindowNotBuiltYetIsToldInAToastThatGoesAway) {
  struct Case {
    const char* name;
    std::function<void(windows::Windows&, const StateHandle&, gui::App&)> ask;
    std::string toast;
  };
  using windows::ShotHotkey;
  const std::vector<Case> cases{
      {"screenshot hotkey", [](auto& w, auto& s, auto& a) { w.dispatch_shot_hotkey(s, ShotHotkey::Area, a); },
       "Capture Area is not available in this version yet"},
      {"area picker", [](auto& w, auto& s, auto& a) { w.open_area_picker(s, a); },
       "Record Area is not available in this version yet"},
      {"editor", [](auto& w, auto& s, auto& a) { w.open_editor(s, a); },
       "Edit Recording is not available in this version yet"},
      {"a screenshot flow's own toast", [](auto& w, auto& s, auto& a) { w.open_shot_toast(s, "Copied", a); },
       "Copied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    h.start();
    windows::StandInWindows stand_in;
    c.ask(stand_in, h.state, h.app);
    h.app.run_until([] { return false; }, 50ms);
    EXPECT_EQ(toasts(h.app), std::vector<std::string>{c.toast});
    ASSERT_TRUE(h.app.run_until([&] { return toasts(h.app).empty(); }, windows::kStandInToastShownFor + 3s));
  }
}

TEST(StandInTest, ANewerToastReplacesTheOneShownAndLogs) {
  AppHarness h;
  h.start();
  windows::StandInWindows stand_in;
  stand_in.open_shot_history(h.state, h.app);
  stand_in.open_about(h.state, h.app);
  h.app.run_until([] { return false; }, 50ms);
  EXPECT_EQ(toasts(h.app), std::vector<std::string>{"About Vantrel is not available in this version yet"});
  EXPECT_TRUE(pivra::testing::was_logged("windows: Screenshot History: no such window yet"));
}

}  // namespace
}  // namespace pivra::lib::testing
