// Every window the application has, reached the way a user reaches it: an
// entry of the application menu chosen, a chord pressed in a window of
// ours, a button of the capture control bar, the home window, the settings
// window or the after-capture card clicked. A window whose only caller is a
// test is a window nobody sees: each row starts from the application as it
// starts (handlers, menus and key bindings in place, no window open but the
// one the path starts from) and checks that the window it asked for is on
// screen. The windows of a recording under way (the record bar, the camera
// bubble from its tick, the quick-export card after the stop) are reached
// from a take in the bars' and openers' tests.

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <functional>
#include <memory>

#include "gui/menu.h"
#include "i18n/manager.h"
#include "ui/app/handlers.h"
#include "ui/app/url_handler.h"
#include "ui/app/shortcuts.h"
#include "ui/capture_bar/capture_control_bar.h"
#include "ui/home/about_view.h"
#include "ui/services/brand.h"
#include "ui/shot_windows/overlay_view.h"
#include "ui/windows/tests/shot_harness.h"

namespace pivra::windows {
namespace {

namespace bar = capture_bar::ids;

struct UserPaths : ShotHarness {
  UserPaths() {
    lib::register_action_handlers(app);
    lib::apply_shortcuts(app);  // the key bindings, the application menu and the tray entries
  }
  // Chooses `item` of the application menu `menu` as a click on it does.
  bool menu_item(std::string_view menu, std::string_view item) {
    const QString title = QString::fromStdString(menu == "app" ? std::string(brand::kProductName) : manager::t(menu));
    const QString entry = QString::fromStdString(manager::t(item));
    std::unique_ptr<QMenuBar> menus = gui::build_menu_bar(app, gui::app_menus(app));
    for (QAction* top : menus->actions()) {
      if (top->text().remove('&') != title || !top->menu()) continue;
      for (QAction* a : top->menu()->actions())
        if (a->text().remove('&').startsWith(entry)) {
          a->trigger();
          settle(60ms);
          return true;
        }
    }
    ADD_FAILURE() << "no entry " << item << " in the menu " << menu;
    return false;
  }
  // A left click on the element `id` of `w`.
  bool click(gui::Window* w, std::string_view id) {
    if (!w) return false;
    // Home lists the recordings folder off the UI thread: on a loaded
    // machine its rows come some draws later.
    const gui::Node* n = nullptr;
    settle_until([&] {
      w->draw();
      n = w->tree().find(id);
      return n != nullptr;
    });
    if (!n) {
      ADD_FAILURE() << "no element " << id;
      return false;
    }
    const gui::Point at = n->bounds.center();
    w->dispatch_mouse_down({gui::MouseButton::Left, at, 1, {}});
    w->dispatch_mouse_up({gui::MouseButton::Left, at, 1, {}});
    settle(60ms);
    return true;
  }
  void chord(gui::Window* w, std::string key, bool ctrl) {
    ASSERT_TRUE(w);
    gui::Modifiers m;
    m.control = ctrl;
    w->dispatch_key_down({key, key, m, false});
    settle(60ms);
  }
  gui::Window* slot_window(gui::WindowHandleSlot Slots::*slot) { return (read().window_slots.*slot).window(app); }
  gui::Window* first_of(gui::WindowHandleList Slots::*list) {
    for (const gui::WindowHandleSlot& s : read().window_slots.*list)
      if (gui::Window* w = s.window(app)) return w;
    return nullptr;
  }
  gui::Window* capture_bar() {
    spawn_capture_control_bar(state, app);
    settle(60ms);
    return slot_window(&Slots::capture_bar);
  }
  // The settings window on its page `page`, as its sidebar shows it, tall enough for the whole page.
  gui::Window* settings_page(std::string_view page) {
    EXPECT_TRUE(menu_item("app", "menu-settings"));
    gui::Window* w = slot_window(&Slots::settings);
    if (!w) return nullptr;
    w->resize({900, 1800});
    EXPECT_TRUE(click(w, fmt::format("settings-tab-{}", page)));
    return w;
  }
  // The card a full-screen shot from the File menu leaves, pointed at so that its buttons show.
  gui::Window* shot_card() {
    EXPECT_TRUE(menu_item("menu-file", "shot-menu-fullscreen"));
    gui::Window* w = nullptr;
    EXPECT_TRUE(settle_until([&] { return (w = first_of(&Slots::shot_overlays)) != nullptr; })) << "no card";
    if (!w) return nullptr;
    for (int i = 0; i < 3; ++i) w->draw();
    if (const gui::Node* thumb = w->tree().find(shot_windows::ShotOverlayView::kThumb)) {
      w->dispatch_mouse_move({thumb->bounds.center(), std::nullopt, {}});
      settle(60ms);
    }
    return w;
  }
  gui::Window* home() {
    open_home(state, app);
    settle(60ms);
    return slot_window(&Slots::home);
  }
};

// The link's question, answered Allow as a click on it does.
std::function<void(bool, gui::App&)>& pending_answer() {
  static std::function<void(bool, gui::App&)> answer;
  return answer;
}
void answer_later(std::function<void(bool, gui::App&)> answer) { pending_answer() = std::move(answer); }
bool allow_asked(gui::App& app) {
  auto answer = std::exchange(pending_answer(), nullptr);
  if (!answer) return false;
  answer(true, app);
  return true;
}

bool on_screen(const gui::Window* w) { return w && w->qt_widget() && w->qt_widget()->isVisible(); }

TEST(UserPathsTest, EveryWindowOpensFromTheMenuAChordOrAButtonAndIsOnScreen) {
  using Path = std::function<void(UserPaths&)>;
  using Shown = std::function<gui::Window*(UserPaths&)>;
  const auto slot = [](gui::WindowHandleSlot Slots::*s) -> Shown { return [s](UserPaths& h) { return h.slot_window(s); }; };
  const auto listed = [](gui::WindowHandleList Slots::*l) -> Shown { return [l](UserPaths& h) { return h.first_of(l); }; };
  const auto menu = [](const char* m, const char* item) -> Path {
    return [m, item](UserPaths& h) { ASSERT_TRUE(h.menu_item(m, item)); };
  };
  const auto on_bar = [](std::string_view id, bool shots = false) -> Path {
    return [id, shots](UserPaths& h) {
      gui::Window* b = h.capture_bar();
      ASSERT_TRUE(b);
      if (shots) {
        ASSERT_TRUE(h.click(b, bar::kModeShot));
      }
      ASSERT_TRUE(h.click(h.slot_window(&Slots::capture_bar), id));
    };
  };
  const struct Case {
    const char* window;
    const char* path;
    Path open;
    Shown shown;
  } cases[] = {
      {"about", "Vantrel › About", menu("app", "menu-about"),
       [](UserPaths& h) -> gui::Window* {
         for (const auto& w : gui::windows_of<home::AboutView>(h.app))
           if (gui::Window* win = w.window(h.app)) return win;
         return nullptr;
       }},
      {"software update", "Vantrel › Check for Updates", menu("app", "menu-check-updates"), slot(&Slots::updater)},
      {"settings", "Vantrel › Settings", menu("app", "menu-settings"), slot(&Slots::settings)},
      {"settings", "Ctrl+, in the home window", [](UserPaths& h) { h.chord(h.home(), ",", true); }, slot(&Slots::settings)},
      {"settings", "the capture bar's gear", on_bar(bar::kSettings), slot(&Slots::settings)},
      {"home", "Window › Home", menu("common-window", "menu-home"), slot(&Slots::home)},
      {"permissions", "Window › Permissions", menu("common-window", "common-permissions-settings"),
       slot(&Slots::permissions)},
      {"capture control bar", "File › New Recording", menu("menu-file", "common-new-recording"), slot(&Slots::capture_bar)},
      {"capture control bar", "Ctrl+N in the home window", [](UserPaths& h) { h.chord(h.home(), "n", true); },
       slot(&Slots::capture_bar)},
      {"screenshot history", "File › Screenshot History", menu("menu-file", "shot-menu-history"),
       slot(&Slots::shot_history)},
      {"screenshot area picker", "File › Capture Area", menu("menu-file", "shot-menu-area"),
       listed(&Slots::shot_area_pickers)},
      {"screenshot area picker", "the capture bar's Area in screenshot mode", on_bar(bar::kSrcArea, true),
       listed(&Slots::shot_area_pickers)},
      {"screenshot window picker", "File › Window", menu("menu-file", "shot-menu-window"),
       listed(&Slots::shot_window_pickers)},
      {"scrolling capture picker", "File › Scrolling Capture", menu("menu-file", "shot-menu-scrolling"),
       listed(&Slots::shot_area_pickers)},
      {"text capture picker", "File › Capture Text", menu("menu-file", "shot-menu-ocr"),
       listed(&Slots::shot_area_pickers)},
      {"recording area picker", "the capture bar's Area", on_bar(bar::kSrcArea),
       listed(&Slots::area_picker_windows)},
      {"recording window picker", "the capture bar's Window", on_bar(bar::kSrcWindow),
       listed(&Slots::window_picker_windows)},
      {"recording display picker", "the capture bar's Full Screen", on_bar(bar::kSrcDisplay),
       listed(&Slots::display_picker_windows)},
      {"the bar's home list", "the capture bar's home button", on_bar(bar::kHome), slot(&Slots::bar_dropdown)},
      {"the bar's recent screenshots", "the capture bar's clock in screenshot mode", on_bar(bar::kHome, true),
       slot(&Slots::bar_dropdown)},
      {"after-capture card", "File › Full Screen", menu("menu-file", "shot-menu-fullscreen"), listed(&Slots::shot_overlays)},
      {"screenshot notice", "File › Full Screen with the card off and the copy on",
       [](UserPaths& h) {
         h.update([](state::AppState& s, auto&) {
           s.settings.screenshot.overlay_enabled = false;
           s.settings.screenshot.auto_copy_to_clipboard = true;
         });
         ASSERT_TRUE(h.menu_item("menu-file", "shot-menu-fullscreen"));
       },
       slot(&Slots::shot_toast)},
      {"after-capture card", "a cobrune: link to present an image file, allowed",
       [](UserPaths& h) {
         const fs::path png = h.dir.path() / "given.png";
         QImage picture(64, 48, QImage::Format_ARGB32);
         picture.fill(Qt::darkCyan);
         ASSERT_TRUE(picture.save(QString::fromStdString(png.string())));
         url_scheme::UrlSurroundings around;
         around.displays = [] { return std::vector<url_scheme::DisplayFrame>{{0, 0, 1920, 1080}}; };
         around.pointer = [] { return std::pair<std::int32_t, std::int32_t>{10, 10}; };
         around.confirm = [](std::string, std::function<void(bool, gui::App&)> answer) {
           answer_later(std::move(answer));
         };
         url_scheme::set_surroundings(h.app, std::move(around));
         url_scheme::handle(h.app, "cobrune:add-quick-access-overlay?filepath=" + png.string());
         h.settle(60ms);
         ASSERT_TRUE(allow_asked(h.app));
       },
       listed(&Slots::shot_overlays)},
      {"annotate", "the after-capture card's Annotate",
       [](UserPaths& h) { ASSERT_TRUE(h.click(h.shot_card(), shot_windows::ShotOverlayView::kAnnotate)); },
       listed(&Slots::shot_annotates)},
      {"pin", "the after-capture card's pin",
       [](UserPaths& h) { ASSERT_TRUE(h.click(h.shot_card(), shot_windows::ShotOverlayView::kPin)); },
       listed(&Slots::shot_pins)},
      {"screenshot keys prompt", "File › Capture Area before the desktop's keys were asked about",
       [](UserPaths& h) {
         h.update([](state::AppState& s, auto&) { s.settings.screenshot.takeover_prompted = false; });
         ASSERT_TRUE(h.menu_item("menu-file", "shot-menu-area"));
       },
       slot(&Slots::takeover_prompt)},
      {"screenshot menu", "Home's screenshot button", [](UserPaths& h) { ASSERT_TRUE(h.click(h.home(), "home-screenshot")); },
       slot(&Slots::shot_menu)},
      {"editor", "a recording of Home's list",
       [](UserPaths& h) {
         h.bundle("take.cobrune");
         ASSERT_TRUE(h.click(h.home(), "home-recent-take.cobrune"));
       },
       slot(&Slots::editor)},
      {"speaker notes", "Settings › Recording › Speaker notes",
       [](UserPaths& h) { ASSERT_TRUE(h.click(h.settings_page("recording"), "speaker-notes")); },
       slot(&Slots::speaker_notes)},
      {"transcription set-up", "Settings › Transcription › Open",
       [](UserPaths& h) { ASSERT_TRUE(h.click(h.settings_page("transcription"), "transcribe-setup-open")); },
       slot(&Slots::transcribe_setup)},
      {"fixed-size presets", "Settings › Screenshot › Manage",
       [](UserPaths& h) { ASSERT_TRUE(h.click(h.settings_page("screenshot"), "shot-fixed-manage")); },
       slot(&Slots::fixed_size_manager)},
      {"recents", "Home › See all", [](UserPaths& h) {
         h.bundle("take.cobrune");
         ASSERT_TRUE(h.click(h.home(), "home-recents-all"));
       },
       slot(&Slots::recents)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}: {}", c.window, c.path));
    UserPaths h;
    ASSERT_FALSE(on_screen(c.shown(h))) << "open before its path was taken";
    c.open(h);
    EXPECT_TRUE(h.settle_until([&] { return on_screen(c.shown(h)); })) << "not on screen";
  }
}

}  // namespace
}  // namespace pivra::windows
