// The status item: clicks told apart, the menu's entries and hints, and
// commands that reach the windows only through the status-item task.

#include <QGuiApplication>
#include <QStyleHints>

#include "ui/app/tasks.h"
#include "ui/app/tests/app_harness.h"

namespace pivra::lib::testing {
namespace {

using namespace std::chrono_literals;

std::chrono::milliseconds interval() {
  return std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

// Lets the event loop run for `d` (timers fire meanwhile).
void pump(AppHarness& h, std::chrono::milliseconds d) { h.app.run_until([] { return false; }, d); }

TEST(TrayTest, ClicksAreToldApartByTheDoubleClickInterval) {
  struct Case {
    const char* name;
    std::vector<gui::TrayClick> clicks;
    std::vector<std::uint8_t> codes;
    int popups_at_once;
    int popups_later;
  };
  using C = gui::TrayClick;
  const std::vector<Case> cases{
      // The system reports the first click of a double click on its own first.
      {"double click", {C::Primary, C::Double}, {1}, 0, 0},
      {"single click", {C::Primary}, {}, 0, 1},
      {"context click", {C::Context}, {}, 1, 1},
      {"middle click", {C::Middle}, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    h.start();
    for (gui::TrayClick click : c.clicks) h.tray->click(click);
    EXPECT_EQ(h.tray->menu_popups, c.popups_at_once);
    pump(h, interval() / 2);
    EXPECT_EQ(h.tray->menu_popups, c.popups_at_once) << "not before the interval";
    pump(h, interval() / 2 + 150ms);
    EXPECT_EQ(h.tray->menu_popups, c.popups_later);
    EXPECT_EQ(drain(h.tray_commands), c.codes);
  }
}

TEST(TrayTest, MenuShowsTheScreenshotChordsAndItsItemsSendCommands) {
  AppHarness h;
  h.desktop->stored.shortcuts.screenshot.fullscreen = "";
  h.start();
  const gui::Menu& m = h.tray->menus.back();
  std::vector<std::pair<std::string, std::string>> shown;
  for (const gui::MenuItem& item : m.items) shown.emplace_back(item.label, item.key_hint.value_or("<keymap>"));
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Capture Area", "shift-cmd-4"},          {"Capture Full Screen", ""},
      {"Capture Window", "shift-cmd-5"},        {"Capture Previous Area", "shift-cmd-6"},
      {"Scrolling Capture", "shift-alt-cmd-4"}, {"Screenshot History", ""},
      {"", "<keymap>"},                         {"Quit", "cmd-q"}};
  EXPECT_EQ(shown, expected);

  // Choosing only queues the command; the task carries it out.
  ASSERT_TRUE(h.tray->choose("Capture Window"));
  ASSERT_TRUE(h.tray->choose("Screenshot History"));
  EXPECT_FALSE(h.ops->saw("shot hotkey 2"));
  spawn_background_tasks(h.app, TaskSources{{}, std::move(h.tray_commands)}, TaskIntervals{.update_check = 1h});
  ASSERT_TRUE(h.app.run_until([&] { return h.ops->saw("shot history"); }, 2s));
  const auto window = std::find(h.ops->calls.begin(), h.ops->calls.end(), "shot hotkey 2");
  const auto history = std::find(h.ops->calls.begin(), h.ops->calls.end(), "shot history");
  EXPECT_LT(window, history) << "in the order chosen";
}

TEST(TrayTest, FollowsTheShowInPanelSetting) {
  AppHarness h;
  h.start();
  EXPECT_TRUE(h.tray->visible);
  (void)h.state.update(h.app, [](state::AppState& s, gui::Context<state::AppState>&) {
    s.settings.general.show_in_menubar = false;
  });
  sync_tray(h.app);
  EXPECT_FALSE(h.tray->visible);
  const std::size_t menus = h.tray->menus.size();
  (void)h.state.update(h.app, [](state::AppState& s, gui::Context<state::AppState>&) {
    s.settings.general.show_in_menubar = true;
  });
  sync_tray(h.app);
  EXPECT_TRUE(h.tray->visible);
  EXPECT_EQ(h.tray->menus.size(), menus + 1) << "a fresh menu when shown again";
}

}  // namespace
}  // namespace pivra::lib::testing
