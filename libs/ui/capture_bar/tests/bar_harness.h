#pragma once
// The capture control bar in a real (offscreen) window on a real AppState with
// scripted surroundings, its dropdown and hand-over steps written down with
// the window calls.


#include <filesystem>
#include <fstream>

#include "base/testing/wakeups.h"
#include "gui/tests/harness.h"
#include "i18n/manager.h"
#include "ui/app/tests/app_harness.h"
#include "ui/capture_bar/bar_windows.h"
#include "ui/capture_bar/capture_control_bar.h"
#include "ui/capture_bar/palette.h"
#include "ui/capture_bar/parts.h"
#include "ui/state/tests/fakes.h"
#include "ui/x11_win/bar_window.h"

namespace pivra::capture_bar {

// The names the tests use.
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using capture::PermissionState;
using settings::BarStyle;
using settings::CaptureSourceKind;
using state::BarDropdownKind;

// The dropdown and hand-over steps, written down with the window calls.
class FakeBarWindows final : public BarWindows {
 public:
  explicit FakeBarWindows(std::shared_ptr<lib::testing::FakeWindows> ops) : ops_(std::move(ops)) {}
  void toggle_dropdown(const StateHandle&, BarDropdownKind kind, gui::Window&, gui::App&) override {
    ops_->did(fmt::format("dropdown {}", static_cast<int>(kind)));
  }
  void close_bar_dropdown(const StateHandle&, gui::App&) override { ops_->did("close dropdown"); }
  void switch_to_record_bar(const StateHandle&, gui::App&) override { ops_->did("switch to record bar"); }
  void open_speaker_notes(const StateHandle&, gui::App&) override { ops_->did("open speaker notes"); }
  void close_speaker_notes(const StateHandle&, gui::App&) override { ops_->did("close speaker notes"); }

 private:
  std::shared_ptr<lib::testing::FakeWindows> ops_;
};

struct BarHarness : state::fakes::Harness {
  std::shared_ptr<lib::testing::FakeWindows> ops = std::make_shared<lib::testing::FakeWindows>();
  gui::Window* window = nullptr;

  BarHarness() { desktop->stored.general.locale = "en-US"; }

  // Tweak `desktop->stored` first.
  void open() {
    build();
    app.set_global(state::AppHandle{state});
    windows::set_ops(app, ops);
    set_bar_windows(app, std::make_shared<FakeBarWindows>(ops));
    auto opened = gui::open_window<CaptureControlBarView>(
        app, CaptureControlBarView::window_options(bar_shape(read()), std::nullopt), [&](gui::Window&, gui::App& a) {
          return a.new_entity<CaptureControlBarView>(
              [&](gui::Context<CaptureControlBarView>& cx) { return CaptureControlBarView::create(state, cx); });
        });
    ASSERT_TRUE(opened);
    window = opened->window(app);
    settle();
  }
  void settle(std::chrono::milliseconds d = 60ms) {
    app.run_until([] { return false; }, d);
    window->draw();
  }
  void set(const std::function<void(state::AppState&)>& change) {
    update([&](state::AppState& s, gui::Context<state::AppState>& cx) {
      change(s);
      cx.notify();
    });
    settle();
  }
  const gui::Node* find(std::string_view id) {
    window->draw();
    return window->tree().find(id);
  }
  void click(std::string_view id) {
    const gui::Node* n = find(id);
    ASSERT_NE(n, nullptr) << id;
    const gui::Point at = n->bounds.center();
    window->dispatch_mouse_down({gui::MouseButton::Left, at, 1, {}});
    window->dispatch_mouse_up({gui::MouseButton::Left, at, 1, {}});
    settle(20ms);
  }
  // The icon a chip shows: its own, or the one at the top of its label stack.
  const gui::Node* icon_of(std::string_view id) {
    const gui::Node* n = find(id);
    while (n && n->kind != gui::NodeKind::Svg) n = n->children.empty() ? nullptr : n->children[0].get();
    return n;
  }
  std::vector<std::string> tray_ids() {
    std::vector<std::string> out;
    for (const auto& c : find(ids::kTray)->children) out.push_back(c->id.empty() ? "-" : c->id);
    return out;
  }
  BarPalette palette() { return BarPalette::dark_set(); }
};

inline bool same(gui::Rgba a, gui::Rgba b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

}  // namespace pivra::capture_bar
