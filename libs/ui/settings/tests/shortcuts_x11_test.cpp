// The shortcuts page against the real global hotkeys of the test X server:
// a chord recorded for the area screenshot fires at once and the old one no
// longer does; a chord another program grabbed never reaches the window, and
// the global hotkeys' capture makes the page refuse it, naming the holder.

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <optional>
#include <set>
#include <thread>

#include "capture/x11/tests/x11_fixture.h"
#include "capture/x11/x11_keys.h"
#include "gui/tests/harness.h"
#include "i18n/manager.h"
#include "ui/app/shortcuts.h"
#include "ui/app/shot_hotkeys.h"
#include "ui/app/tasks.h"
#include "ui/app/tests/app_harness.h"
#include "ui/settings/settings_view.h"

namespace pivra::settings_window {
namespace {

using namespace std::chrono_literals;
namespace xt = capture::testing;

void chord(std::initializer_list<std::uint32_t> mods, std::uint32_t key) {
  for (auto m : mods) xt::fake_key(m, true);
  xt::fake_key(key, true);
  std::this_thread::sleep_for(20ms);
  xt::fake_key(key, false);
  for (auto m : mods) xt::fake_key(m, false);
  xt::fake_sync();
}

struct Harness : lib::testing::AppHarness {
  gui::WindowHandle<SettingsView> handle;

  Harness() {
    start();
    lib::start_shot_hotkeys(app);
    EXPECT_TRUE(xt::wait_for([&] { return hotkeys().hotkeys->running(); }));
    gui::WindowOptions o;
    o.title = "Settings";
    o.size = {900, 700};
    handle = *gui::open_window<SettingsView>(app, o, [&](gui::Window&, gui::App& a) {
      return a.new_entity<SettingsView>([&](gui::Context<SettingsView>& cx) {
        SettingsView v(state, cx);
        v.page = SettingsPage::Shortcuts;
        v.shortcut_section = ShortcutSection::Screenshot;
        return v;
      });
    });
    window().draw();
  }
  ~Harness() { lib::shut_down_shot_hotkeys(app); }
  lib::HotkeySlot& hotkeys() { return *app.try_global<lib::HotkeySlot>(); }
  gui::Window& window() { return *handle.window(app); }
  void click(std::string_view id) {
    window().draw();
    const gui::Node* n = window().tree().find(id);
    ASSERT_NE(n, nullptr) << id;
    window().dispatch_mouse_down({gui::MouseButton::Left, n->bounds.center(), 1, {}});
    window().dispatch_mouse_up({gui::MouseButton::Left, n->bounds.center(), 1, {}});
  }
  // What the hotkey task does each cycle: the screenshots asked for, the
  // chord captured for the page.
  std::vector<std::uint8_t> pump(std::chrono::milliseconds for_how_long) {
    std::vector<std::uint8_t> hits;
    const auto end = std::chrono::steady_clock::now() + for_how_long;
    while (std::chrono::steady_clock::now() < end) {
      std::optional<std::string> captured;
      while (auto c = hotkeys().captured->try_recv()) captured = std::move(*c);
      while (auto a = hotkeys().actions->try_recv()) hits.push_back(*a);
      lib::hotkey_cycle(app, {}, std::move(captured));
      app.run_until([] { return false; }, 20ms);
    }
    return hits;
  }
};

TEST(SettingsShortcutsX11, ARecordedChordFiresAtOnceAndTheOldOneNoLonger) {
  Harness h;
  h.click("shortcut-shot-area");
  gui::KeyDownEvent e;
  e.key = "s";
  e.modifiers.control = e.modifiers.alt = true;
  h.window().dispatch_key_down(e);
  ASSERT_EQ(h.read().settings.shortcuts.screenshot.area, "cmd-alt-s");
  ASSERT_TRUE(xt::wait_for([&] { return h.hotkeys().hotkeys->running(); }));

  chord({XK_Control_L, XK_Alt_L}, XK_s);
  const auto hits = h.pump(1500ms);
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits.front(), static_cast<std::uint8_t>(windows::ShotHotkey::Area));
  chord({XK_Control_L, XK_Shift_L}, XK_4);
  EXPECT_TRUE(h.pump(600ms).empty()) << "Ctrl+Shift+4 is nobody's now";
}

// Another program's passive grab of Ctrl+Alt+F7 on the root window, while it lives.
class OtherProgramsGrab {
 public:
  OtherProgramsGrab() {
    capture::x11::KeyMap keys(other_->get());
    codes_ = keys.keycodes_for(*capture::hotkey_key_code("f7"));
    for (auto code : codes_)
      xcb_grab_key(other_->get(), 0, other_->root(), kMods, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_flush(other_->get());
    xt::fake_sync();
  }
  ~OtherProgramsGrab() {
    for (auto code : codes_) xcb_ungrab_key(other_->get(), code, other_->root(), kMods);
    xcb_flush(other_->get());
    xt::fake_sync();
  }
  bool holds_a_key() const { return !codes_.empty(); }

 private:
  static constexpr std::uint16_t kMods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
  decltype(xt::test_connection()) other_ = xt::test_connection();
  std::set<xcb_keycode_t> codes_;
};

TEST(SettingsShortcutsX11, AChordAnotherProgramGrabbedIsRefusedNamingIt) {
  Harness h;
  const OtherProgramsGrab other;
  ASSERT_TRUE(other.holds_a_key());
  EXPECT_TRUE(capture::hotkey_held_elsewhere("cmd-alt-f7"));
  EXPECT_FALSE(capture::hotkey_held_elsewhere("cmd-alt-f8"));

  h.click("shortcut-shot-window");
  chord({XK_Control_L, XK_Alt_L}, XK_F7);
  ASSERT_TRUE(xt::wait_for([&] {
    h.pump(50ms);
    const auto& r = h.handle.root(h.app)->read(h.app)->recording;
    return r && r->message;
  }, 10s));
  EXPECT_EQ(*h.handle.root(h.app)->read(h.app)->recording->message, manager::t("settings-shot-hotkey-unavailable"));
  EXPECT_EQ(h.read().settings.shortcuts.screenshot.window, "shift-cmd-5");
}

// A chord set before another program grabbed it: the hotkeys only hear it
// then, and it fires in both programs. The page marks the row and says so,
// until the other program lets it go.
TEST(SettingsShortcutsX11, AChordAnotherProgramHoldsIsMarkedOnThePage) {
  Harness h;
  std::optional<OtherProgramsGrab> other(std::in_place);
  ASSERT_TRUE(other->holds_a_key());
  const auto bind_window_chord = [&](const char* chord) {
    (void)h.state.update(h.app, [&](state::AppState& s, gui::Context<state::AppState>&) {
      s.settings.shortcuts.screenshot.window = chord;
    });
    lib::apply_shortcuts(h.app);
  };
  bind_window_chord("cmd-alt-f7");
  ASSERT_TRUE(xt::wait_for([&] { return capture::chord_held_elsewhere("cmd-alt-f7"); }, 10s));
  h.window().refresh();
  h.window().draw();
  const gui::Node* held = h.window().tree().find("shortcut-shot-window-held");
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(gui::testing::subtree_text(held),
            manager::translate("settings-shortcut-held-elsewhere", {{"key", "Ctrl+Alt+F7"}}));
  EXPECT_EQ(h.window().tree().find("shortcut-shot-area-held"), nullptr) << "the area chord is ours alone";
  // Heard, it still fires here.
  chord({XK_Control_L, XK_Alt_L}, XK_F7);
  EXPECT_TRUE(xt::wait_for([&] {
    const auto hits = h.pump(50ms);
    return std::find(hits.begin(), hits.end(), static_cast<std::uint8_t>(windows::ShotHotkey::Window)) != hits.end();
  }, 10s));

  other.reset();
  bind_window_chord("shift-cmd-5");
  ASSERT_TRUE(xt::wait_for([&] { return h.hotkeys().hotkeys->running() && !capture::chord_held_elsewhere("cmd-alt-f7"); }, 10s));
  h.window().refresh();
  h.window().draw();
  EXPECT_EQ(h.window().tree().find("shortcut-shot-window-held"), nullptr);
}

}  // namespace
}  // namespace pivra::settings_window
