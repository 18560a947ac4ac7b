#pragma once
// A scripted desktop for the pickers (displays, windows, the window under the
// pointer and the pointer) around the state's scripted harness: countdowns
// of 3 s, so that a confirm shows as the countdown beginning.

#include <optional>
#include <vector>

#include "ui/pickers/picker_system.h"
#include "ui/state/tests/fakes.h"
#include "ui/x11_win/monitors.h"

namespace pivra::pickers::fakes {

struct FakeSystem final : PickerSystem {
  std::vector<gui::DisplayInfo> ui;
  std::optional<std::vector<capture::sources::DisplayInfo>> captured;
  std::vector<capture::sources::WindowInfo> windows;
  std::optional<capture::sources::WindowUnderPoint> under;
  std::optional<gui::Point> at;
  capture::backend::WindowChoice choice = capture::backend::WindowChoice::Listed;
  int lists = 0;

  std::vector<gui::DisplayInfo> ui_displays() override { return ui; }
  std::optional<std::vector<capture::sources::DisplayInfo>> capture_displays() override { return captured; }
  std::vector<capture::sources::WindowInfo> capturable_windows() override {
    ++lists;
    return windows;
  }
  capture::backend::WindowChoice window_choice() override { return choice; }
  std::optional<capture::sources::WindowUnderPoint> window_under_cursor() override { return under; }
  std::optional<gui::Point> pointer() override { return at; }
};

struct Harness : state::fakes::Harness {
  std::shared_ptr<FakeSystem> system = std::make_shared<FakeSystem>();

  explicit Harness(std::shared_ptr<PickerSystem> desktop_system = nullptr) {
    desktop->stored.recording.countdown_secs = 3;
    build();
    app.set_global(state::AppHandle{state});
    set_picker_system(app, desktop_system ? std::move(desktop_system) : system);
    x11_win::remove_picker_monitors();
  }
  ~Harness() { x11_win::remove_picker_monitors(); }

  void settle(std::chrono::milliseconds d = std::chrono::milliseconds(60)) {
    app.run_until([] { return false; }, d);
  }
  bool until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
    return app.run_until(done, timeout);
  }
  bool is_open(gui::WindowId id) { return app.window(id.index, id.version) != nullptr; }
  int steps(state::WindowStep step) { return int(std::count(windows->steps.begin(), windows->steps.end(), step)); }
  // The text of an element by id, or of its first child; "" when absent.
  static std::string text_of(gui::Window& w, std::string_view id) {
    w.draw();
    const gui::Node* n = w.tree().find(id);
    if (n && n->text.empty() && !n->children.empty()) n = n->children.front().get();
    return n ? n->text : std::string();
  }
};

}  // namespace pivra::pickers::fakes
