#pragma once
// The screenshot flows' test bed: a real AppState and real windows (offscreen
// or on the test X server) with a still capture that answers with a
// two-colour picture (or a picture of the test's) and a desktop staging that
// stages nothing.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

#include "ui/pickers/tests/picker_fakes.h"
#include "ui/shot_picker/shot_area_picker_view.h"
#include "ui/shot_windows/toast_view.h"
#include "ui/windows/shot_flows.h"
#include "ui/windows/tests/windows_harness.h"
#include "ui/x11_win/monitors.h"

namespace pivra::windows {

using shot_picker::ShotAreaPickerView;
using shot_windows::ShotToastView;

// The display as the still capture sees it: its left half red, its right half blue.
constexpr std::uint32_t kWidth = 640, kHeight = 360;
constexpr std::array<std::uint8_t, 4> kRed{0x30, 0x30, 0xD0, 0xFF}, kBlue{0xD0, 0x50, 0x30, 0xFF};

struct FakeStills final : capture::StillCapturer {
  std::atomic<int> stills{0};
  std::optional<capture::CaptureError> fail;
  // The display's BGRA pixels (kWidth × kHeight) instead of the two colours.
  std::optional<std::vector<std::uint8_t>> picture;
  std::uint32_t scale = 1;  // pixels per point (of the two colours)
  capture::CaptureResult<capture::StillImage> capture_still(const capture::CaptureTarget& target,
                                                            const capture::StillOptions&) override {
    ++stills;
    if (fail) return std::unexpected(*fail);
    capture::CaptureRect r{0, 0, kWidth, kHeight};
    if (const auto* a = std::get_if<capture::AreaSource>(&target)) r = {double(a->x), double(a->y), double(a->width), double(a->height)};
    capture::StillImage still;
    still.rect = r;
    const std::uint32_t k = picture ? 1 : scale;
    still.width = std::uint32_t(r.width) * k;
    still.height = std::uint32_t(r.height) * k;
    still.pixels.reserve(std::size_t(still.width) * still.height * 4);
    for (std::uint32_t y = 0; y < still.height; ++y)
      for (std::uint32_t x = 0; x < still.width; ++x) {
        if (picture) {
          const auto* p = &(*picture)[((y + std::size_t(r.y)) * kWidth + x + std::size_t(r.x)) * 4];
          still.pixels.insert(still.pixels.end(), p, p + 4);
          continue;
        }
        const auto& c = double(x / k) + r.x < kWidth / 2.0 ? kRed : kBlue;
        still.pixels.insert(still.pixels.end(), c.begin(), c.end());
      }
    return still;
  }
  std::optional<capture::PointerLocation> pointer_location() override { return std::nullopt; }
};

struct NoStaging final : screenshot::DesktopStaging {
  bool apply_for_screenshot(const settings::StageOptions&) override { return false; }
  void restore_if_shot_owned() override {}
};

struct ShotHarness : WindowsHarness {
  std::shared_ptr<FakeStills> stills = std::make_shared<FakeStills>();
  std::shared_ptr<NoStaging> staging = std::make_shared<NoStaging>();
  std::shared_ptr<pickers::fakes::FakeSystem> system = std::make_shared<pickers::fakes::FakeSystem>();
  fs::path shots = dir.path() / "shots";

  ShotHarness() {
    system->ui = {{0, "main", {{0, 0}, {float(kWidth), float(kHeight)}}, 1, true}};
    system->captured = std::vector<capture::sources::DisplayInfo>{{0, 0, 0, kWidth, kHeight}};
    pickers::set_picker_system(app, system);
    set_shot_services(app, {stills, staging, 0ms});
    x11_win::remove_picker_monitors();
    update([&](state::AppState& s, auto&) {
      s.settings.screenshot.save_dir = shots.string();
      s.settings.screenshot.takeover_prompted = true;
      s.settings.screenshot.overlay_auto_close_secs = 0;
    });
  }
  ~ShotHarness() {
    close_shot_pickers(state, app);
    // The repeat filter is the process's: the next test's first press must
    // not count as a repeat of this one's last.
    app.run_until([] { return false; }, kShotHotkeyRepeat);
  }
  // The area chord with the after-capture outputs off (but the file's, when
  // asked): the picker's window once it is up.
  gui::Window* open_area_picker(bool auto_save = false) {
    update([&](state::AppState& s, auto&) {
      s.settings.screenshot.auto_copy_to_clipboard = false;
      s.settings.screenshot.auto_save_to_file = auto_save;
      s.settings.screenshot.overlay_enabled = false;
    });
    dispatch_shot_hotkey(state, ShotHotkey::Area, app);
    if (!until([&] { return open<ShotAreaPickerView>() == 1; })) return nullptr;
    return gui::windows_of<ShotAreaPickerView>(app).front().window(app);
  }
  static void drag(gui::Window& w, gui::Point a, gui::Point b) {
    w.draw();
    w.dispatch_mouse_down({gui::MouseButton::Left, a});
    w.dispatch_mouse_move({b, gui::MouseButton::Left});
    w.dispatch_mouse_up({gui::MouseButton::Left, b});
    w.draw();
  }

  template <class V>
  std::size_t open() {
    return gui::windows_of<V>(app).size();
  }
  bool until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    return app.run_until(done, timeout);
  }
  std::vector<fs::path> files() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(shots, ec))
      if (e.path().extension() == ".png") out.push_back(e.path());
    return out;
  }
  std::string toast() {
    for (const auto& h : gui::windows_of<ShotToastView>(app)) return *h.root(app)->read(app)->message;
    return {};
  }
  // Drags in the first picker and confirms with Return (recognition
  // purposes confirm on release: `with_return` false).
  void pick(gui::Point from, gui::Point to, bool with_return = true) {
    ASSERT_TRUE(until([&] { return open<ShotAreaPickerView>() == 1; }));
    gui::Window* w = gui::windows_of<ShotAreaPickerView>(app).front().window(app);
    w->draw();
    w->dispatch_mouse_down({gui::MouseButton::Left, from});
    w->dispatch_mouse_move({to, gui::MouseButton::Left});
    w->dispatch_mouse_up({gui::MouseButton::Left, to});
    if (!with_return) return;
    w->draw();
    w->dispatch_key_down({"enter"});
  }
  static state::ShotRecord shot_of(std::uint32_t w, std::uint32_t h) {
    state::ShotRecord shot;
    shot.width = w;
    shot.height = h;
    shot.capture_rect = {0, 0, double(w), double(h)};
    shot.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::size_t(w) * h * 4, 0x80);
    return shot;
  }
};

}  // namespace pivra::windows
