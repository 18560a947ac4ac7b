#include "ui/pickers/picker_system.h"

#include <algorithm>
#include <cmath>

#include "capture/desktop_scale.h"
#include "capture/permissions.h"

namespace pivra::pickers {

namespace {
struct PickerSystemSlot {
  std::shared_ptr<PickerSystem> system;
};
}  // namespace

std::vector<gui::DisplayInfo> PickerSystem::ui_displays() { return gui::displays(); }

std::optional<std::vector<capture::sources::DisplayInfo>> PickerSystem::capture_displays() {
  auto listed = capture::sources::list_displays();
  if (!listed) return std::nullopt;
  return std::move(*listed);
}

// The window system lists windows, the pointer and controls in device
// pixels; the pickers draw and hit-test in points. Here, and only here, the
// one turns into the other.
namespace {

std::uint32_t whole_pixels_in_points(std::uint32_t pixels, double scale) {
  return std::max<std::uint32_t>(std::uint32_t(std::lround(double(pixels) / scale)), 1);
}

capture::CaptureRect rect_in_pixels(const capture::CaptureRect& points, double scale) {
  return {points.x * scale, points.y * scale, points.width * scale, points.height * scale};
}

}  // namespace

std::vector<capture::sources::WindowInfo> PickerSystem::capturable_windows() {
  auto listed = capture::sources::list_windows();
  if (!listed) return {};
  const double scale = capture::desktop_scale();
  for (capture::sources::WindowInfo& w : *listed) {
    w.x /= scale;
    w.y /= scale;
    w.width = whole_pixels_in_points(w.width, scale);
    w.height = whole_pixels_in_points(w.height, scale);
  }
  return std::move(*listed);
}

capture::backend::WindowChoice PickerSystem::window_choice() { return capture::backend::current().window_choice(); }

std::optional<capture::sources::WindowUnderPoint> PickerSystem::window_under_cursor() {
  return capture::sources::window_under_cursor(true);
}

std::optional<gui::Point> PickerSystem::pointer() {
  const auto p = capture::sources::cursor_event_point();
  if (!p) return std::nullopt;
  const double scale = capture::desktop_scale();
  return gui::Point{float(p->first / scale), float(p->second / scale)};
}

bool PickerSystem::shift_held() {
  const auto down = capture::pressed_key_names();
  return std::find(down.begin(), down.end(), "shift") != down.end();
}

std::optional<capture::ElementChain> PickerSystem::element_chain_at(const capture::sources::WindowInfo& window,
                                                                    double x, double y) {
  const double scale = capture::desktop_scale();
  const capture::CaptureRect frame =
      rect_in_pixels({window.x, window.y, double(window.width), double(window.height)}, scale);
  auto chain = capture::ui_element_chain_at(window.owner_pid, std::uint32_t(window.window_id), frame, x * scale, y * scale);
  if (!chain) return std::nullopt;
  for (capture::CaptureRect& r : chain->first) r = capture::rect_in_points(r, scale);
  return chain;
}

void PickerSystem::open_accessibility_settings() { capture::open_accessibility_settings(); }

PickerSystem& picker_system(gui::App& app) {
  auto* slot = app.try_global<PickerSystemSlot>();
  if (!slot || !slot->system) {
    app.set_global(PickerSystemSlot{std::make_shared<PickerSystem>()});
    slot = app.try_global<PickerSystemSlot>();
  }
  return *slot->system;
}

std::uint32_t whole_points(float v) { return std::max<std::uint32_t>(std::uint32_t(std::max(v, 0.0f)), 1); }

std::vector<PickerDisplay> picker_displays(gui::App& app) {
  auto& system = picker_system(app);
  const auto ui = system.ui_displays();
  const auto captured = system.capture_displays().value_or(std::vector<capture::sources::DisplayInfo>{});
  const double scale = capture::desktop_scale();
  std::vector<PickerDisplay> out;
  for (std::size_t i = 0; i < ui.size(); ++i) {
    PickerDisplay d{i, std::uint32_t(i), ui[i].bounds, whole_points(ui[i].bounds.size.width),
                    whole_points(ui[i].bounds.size.height)};
    const capture::sources::DisplayInfo* match = nullptr;
    for (const auto& c : captured)
      if (std::lround(c.x / scale) == std::lround(ui[i].bounds.origin.x) &&
          std::lround(c.y / scale) == std::lround(ui[i].bounds.origin.y))
        match = &c;
    if (!match && i < captured.size()) match = &captured[i];
    if (match) {
      d.id = match->index;
      d.width = whole_pixels_in_points(match->width, scale);
      d.height = whole_pixels_in_points(match->height, scale);
    }
    out.push_back(d);
  }
  return out;
}

void set_picker_system(gui::App& app, std::shared_ptr<PickerSystem> system) {
  app.set_global(PickerSystemSlot{std::move(system)});
}

}  // namespace pivra::pickers
