// The status item: clicks told apart, the menu's entries and hints, and
// commands that reach the windows only through the status-item task.

#include <QGuiApplication>
#include <QImage>
#include <QStyleHints>

#include <tuple>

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

// The entries as shown: label and key hint ("<keymap>": the keymap's), and
// whether the entry is enabled and has its picture.
std::vector<std::tuple<std::string, std::string, bool>> shown(const gui::Menu& m) {
  std::vector<std::tuple<std::string, std::string, bool>> out;
  for (const gui::MenuItem& item : m.items) {
    out.emplace_back(item.label, item.key_hint.value_or("<keymap>"), item.enabled);
    if (item.kind == gui::MenuItem::Kind::Action) {
      EXPECT_TRUE(item.icon && !item.icon->isNull()) << item.label;
    }
  }
  return out;
}

TEST(TrayTest, MenuOffersTheRecordingTheScreenshotsHomeAndSettings) {
  AppHarness h;
  h.desktop->stored.shortcuts.screenshot.fullscreen = "";
  h.start();
  using Row = std::tuple<std::string, std::string, bool>;
  const std::vector<Row> screenshots{{"", "<keymap>", true},
                                     {"Capture Area", "shift-cmd-4", true},
                                     {"Capture Full Screen", "", true},
                                     {"Capture Window", "shift-cmd-5", true},
                                     {"Capture Previous Area", "shift-cmd-6", true},
                                     {"Scrolling Capture", "shift-alt-cmd-4", true},
                                     {"Screenshot History", "", true},
                                     {"", "<keymap>", true},
                                     {"Home", "", true},
                                     {"Settings…", "cmd-,", true},
                                     {"", "<keymap>", true},
                                     {"Quit", "cmd-q", true}};
  auto with = [&](std::vector<Row> recording) {
    recording.insert(recording.end(), screenshots.begin(), screenshots.end());
    return recording;
  };
  struct Case {
    const char* name;
    state::RecordingPhase phase;
    std::vector<Row> rows;
  };
  using P = state::RecordingPhase;
  const std::vector<Case> cases{
      // New Recording's own chord, as Settings names it (Start Recording's, cmd-r, opens the same bar).
      {"idle", P::Idle, with({{"New Recording", "cmd-n", true}})},
      {"counting down", P::Countdown,
       with({{"Stop Recording", "cmd-shift-r", false}, {"Pause", "ctrl-shift-p", false}, {"Show Record Bar", "", true}})},
      {"recording", P::Recording,
       with({{"Stop Recording", "cmd-shift-r", true}, {"Pause", "ctrl-shift-p", true}, {"Show Record Bar", "", true}})},
      {"paused", P::Paused,
       with({{"Stop Recording", "cmd-shift-r", true}, {"Resume", "ctrl-shift-p", true}, {"Show Record Bar", "", true}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)h.state.update(h.app, [&](state::AppState& s, gui::Context<state::AppState>&) { s.phase = c.phase; });
    refresh_tray(h.app);
    EXPECT_EQ(shown(h.tray->menus.back()), c.rows);
  }
  // Without a chord of its own it shows the one that starts the same.
  (void)h.state.update(h.app, [](state::AppState& s, gui::Context<state::AppState>&) {
    s.phase = P::Idle;
    s.settings.shortcuts.recording.new_recording = "";
  });
  refresh_tray(h.app);
  EXPECT_EQ(shown(h.tray->menus.back()).front(), (Row{"New Recording", "cmd-r", true}));
}

TEST(TrayTest, ItsItemsSendCommandsThatTheTaskCarriesOutInOrder) {
  AppHarness h;
  h.start();
  // Choosing only queues the command; the task carries it out.
  ASSERT_TRUE(h.tray->choose("Capture Window"));
  ASSERT_TRUE(h.tray->choose("Screenshot History"));
  ASSERT_TRUE(h.tray->choose("Settings…"));
  EXPECT_FALSE(h.ops->saw("shot hotkey 2"));
  spawn_background_tasks(h.app, TaskSources{{}, std::move(h.tray_commands)}, TaskIntervals{.update_check = 1h});
  ASSERT_TRUE(h.app.run_until([&] { return h.ops->saw("settings"); }, 30s));
  const auto at = [&](std::string_view call) { return std::find(h.ops->calls.begin(), h.ops->calls.end(), call); };
  EXPECT_LT(at("shot hotkey 2"), at("shot history")) << "in the order chosen";
  EXPECT_LT(at("shot history"), at("settings"));
}

// The menu follows the recording: its stop entry appears once the take
// runs, and choosing it stops the take.
TEST(TrayTest, TheMenuFollowsTheRecordingAndStopsIt) {
  AppHarness h;
  h.start();
  spawn_background_tasks(h.app, TaskSources{{}, std::move(h.tray_commands)}, TaskIntervals{.update_check = 1h});
  ASSERT_TRUE(h.record());
  auto offers = [&](std::string_view label) {
    const auto& items = h.tray->menus.back().items;
    return std::any_of(items.begin(), items.end(), [&](const gui::MenuItem& i) { return i.label == label; });
  };
  ASSERT_TRUE(h.app.run_until([&] { return offers("Stop Recording"); }, 30s));
  EXPECT_FALSE(offers("New Recording"));
  ASSERT_TRUE(h.tray->choose("Pause"));
  ASSERT_TRUE(h.wait([](const state::AppState& s) { return s.phase == state::RecordingPhase::Paused; }));
  ASSERT_TRUE(h.app.run_until([&] { return offers("Resume"); }, 30s)) << "the pause shows in the menu";
  // A bar hidden during the take comes back from the menu.
  h.ops->calls.clear();
  ASSERT_TRUE(h.tray->choose("Show Record Bar"));
  ASSERT_TRUE(h.app.run_until([&] { return h.ops->saw("record bar"); }, 30s));
  ASSERT_TRUE(h.tray->choose("Stop Recording"));
  ASSERT_TRUE(h.wait([](const state::AppState& s) { return s.phase == state::RecordingPhase::Idle; }, 10s));
  ASSERT_TRUE(h.app.run_until([&] { return offers("New Recording"); }, 30s));
}

TEST(TrayTest, FollowsTheShowInPanelSetting) {
  AppHarness h;
  h.start();
  EXPECT_TRUE(h.tray->visible);
  EXPECT_EQ(h.tray->tooltip, "Vantrel") << "the product's name, as the windows show it";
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
