// Every window of ours by keyboard alone, opened as the application opens
// it: Tab walks its controls and wraps, Shift+Tab walks back, the control
// reached wears the ring, Return presses the default button, Escape closes
// what is open above the window first and then the window, Ctrl+W closes it.

#include <gtest/gtest.h>

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "gui/window_keys.h"
#include "ui/companion/permissions_view.h"
#include "ui/home/home_view.h"
#include "ui/settings/settings_view.h"
#include "ui/shot_windows/pin_view.h"
#include "ui/shot_windows/takeover_view.h"
#include "ui/windows/shot_flows.h"
#include "ui/windows/tests/shot_harness.h"

namespace pivra::windows {
namespace {

using gui::KeyDownEvent;

KeyDownEvent key(std::string k, gui::Modifiers m = {}) { return {std::move(k), "", m, false}; }

template <class V>
gui::Window* window_of(gui::App& app) {
  const auto open = gui::windows_of<V>(app);
  return open.empty() ? nullptr : open.back().window(app);
}

struct WindowCase {
  const char* name;
  std::function<void(ShotHarness&)> open;
  std::function<gui::Window*(gui::App&)> find;
  // What Return did with no control reached; empty: the window has no default button.
  std::function<bool(ShotHarness&)> returned;
  // Opens what Escape closes first, and says whether it is still open; empty: the window has none.
  std::function<void(ShotHarness&, gui::Window&)> open_popup;
  std::function<bool(ShotHarness&)> popup_open;
};

bool gone_or_hidden(ShotHarness& h, gui::WindowId id) {
  gui::Window* w = h.app.window(id.index, id.version);
  return !w || !w->qt_widget()->isVisible();
}

std::vector<WindowCase> window_cases() {
  using update::UpdateCheck;
  return {
      {"settings", [](ShotHarness& h) { open_settings(h.state, h.app); }, window_of<settings_window::SettingsView>, {},
       {}, {}},
      {"permissions", [](ShotHarness& h) { open_permissions(h.state, false, h.app); },
       window_of<companion::PermissionsView>,
       [](ShotHarness& h) { return window_of<companion::PermissionsView>(h.app) == nullptr; }, {}, {}},
      {"updater, up to date", [](ShotHarness& h) { open_updater(h.state, UpdateCheck{UpdateCheck::NoUpdate{}}, h.app); },
       window_of<UpdaterView>, [](ShotHarness& h) { return window_of<UpdaterView>(h.app) == nullptr; }, {}, {}},
      {"screenshot hotkey takeover", [](ShotHarness& h) { open_shot_takeover_prompt(h.state, h.app); },
       window_of<shot_windows::ShotTakeoverView>,
       [](ShotHarness& h) {
         return h.read().settings.screenshot.takeover_prompted && h.read().settings.screenshot.hotkey_takeover;
       },
       {}, {}},
      {"home", [](ShotHarness& h) { open_home(h.state, h.app); }, window_of<home::HomeView>, {},
       [](ShotHarness& h, gui::Window& w) {
         (void)gui::windows_of<home::HomeView>(h.app).back().update(
             h.app, [&](home::HomeView& v, gui::Window&, gui::Context<home::HomeView>& cx) {
               v.confirm_delete = h.dir.path() / "a.cobrune";
               cx.notify();
             });
         w.draw();
       },
       [](ShotHarness& h) {
         const auto* v = gui::windows_of<home::HomeView>(h.app).back().root(h.app)->read(h.app);
         return v && v->confirm_delete.has_value();
       }},
      {"pin", [](ShotHarness& h) { open_shot_pin_session(h.state, ShotHarness::shot_of(200, 120), h.app); },
       window_of<shot_windows::ShotPinView>, {},
       [](ShotHarness& h, gui::Window& w) {
         (void)gui::windows_of<shot_windows::ShotPinView>(h.app).back().update(
             h.app, [](shot_windows::ShotPinView& v, gui::Window&, gui::Context<shot_windows::ShotPinView>& cx) {
               v.menu_at = gui::Point{20, 20};
               cx.notify();
             });
         w.draw();
       },
       [](ShotHarness& h) {
         const auto* v = gui::windows_of<shot_windows::ShotPinView>(h.app).back().root(h.app)->read(h.app);
         return v && v->menu_at.has_value();
       }},
  };
}

// Opens the case's window, drawn and holding the keyboard.
gui::Window* opened(ShotHarness& h, const WindowCase& c) {
  c.open(h);
  h.settle(50ms);
  gui::Window* w = c.find(h.app);
  if (w) w->draw();
  return w;
}

TEST(WindowKeysTest, EveryWindowAnswersTabReturnEscapeAndCtrlW) {
  for (const WindowCase& c : window_cases()) {
    SCOPED_TRACE(c.name);
    {
      ShotHarness h;
      gui::Window* w = opened(h, c);
      ASSERT_TRUE(w) << "not opened";
      ASSERT_TRUE(w->keys()) << "no key table";
      // Tab: the first control, the ring on it; as many more as there are
      // controls come back round to it; Shift+Tab goes back to the last.
      const std::vector<const gui::Node*> controls = gui::tab_controls(w->tree());
      ASSERT_FALSE(controls.empty());
      const std::string first = controls.front()->id, last = controls.back()->id;
      w->dispatch_key_down(key("tab"));
      w->draw();
      const gui::Node* reached = w->tree().find(first);
      ASSERT_TRUE(reached);
      EXPECT_EQ(w->keyboard_control(), reached->key);
      EXPECT_FALSE(reached->style.shadows.empty()) << first << " wears no ring";
      for (std::size_t i = 0; i < controls.size(); ++i) w->dispatch_key_down(key("tab"));
      w->draw();
      EXPECT_EQ(w->keyboard_control(), w->tree().find(first)->key) << "Tab wraps";
      w->dispatch_key_down(key("tab", {.shift = true}));
      w->draw();
      EXPECT_EQ(w->keyboard_control(), w->tree().find(last)->key) << "Shift+Tab wraps back";
    }
    // Return with no control reached: the default button, else nothing.
    {
      ShotHarness h;
      gui::Window* w = opened(h, c);
      ASSERT_TRUE(w);
      const gui::WindowId id = w->id();
      w->dispatch_key_down(key("enter"));
      h.settle(50ms);
      if (c.returned) EXPECT_TRUE(h.until([&] { return c.returned(h); })) << "Return pressed no default button";
      else EXPECT_FALSE(gone_or_hidden(h, id)) << "Return closed a window without a default button";
    }
    // Escape: what is open above the window, then the window.
    {
      ShotHarness h;
      gui::Window* w = opened(h, c);
      ASSERT_TRUE(w);
      const gui::WindowId id = w->id();
      if (c.open_popup) {
        c.open_popup(h, *w);
        ASSERT_TRUE(c.popup_open(h));
        w->dispatch_key_down(key("escape"));
        h.settle(50ms);
        EXPECT_FALSE(c.popup_open(h)) << "Escape left the popup open";
        EXPECT_FALSE(gone_or_hidden(h, id)) << "Escape closed the window with the popup";
      }
      h.app.window(id.index, id.version)->dispatch_key_down(key("escape"));
      EXPECT_TRUE(h.until([&] { return gone_or_hidden(h, id); })) << "Escape left the window open";
    }
    // Ctrl+W closes it too.
    {
      ShotHarness h;
      gui::Window* w = opened(h, c);
      ASSERT_TRUE(w);
      const gui::WindowId id = w->id();
      w->dispatch_key_down(key("w", {.control = true}));
      EXPECT_TRUE(h.until([&] { return gone_or_hidden(h, id); })) << "Ctrl+W left the window open";
    }
  }
}

// Return and Space press the control Tab reached, as a click does.
TEST(WindowKeysTest, ReturnAndSpacePressTheControlTheKeyboardIsOn) {
  for (const char* press : {"enter", "space"}) {
    SCOPED_TRACE(press);
    ShotHarness h;
    open_updater(h.state, update::UpdateCheck{update::UpdateCheck::NoUpdate{}}, h.app);
    h.settle(50ms);
    gui::Window* w = window_of<UpdaterView>(h.app);
    ASSERT_TRUE(w);
    w->draw();
    // The one button, Close.
    w->dispatch_key_down(key("tab"));
    w->draw();
    ASSERT_EQ(w->keyboard_control(), w->tree().find("updater-close")->key);
    w->dispatch_key_down(key(press));
    EXPECT_TRUE(h.until([&] { return window_of<UpdaterView>(h.app) == nullptr; }));
  }
}

}  // namespace
}  // namespace pivra::windows
