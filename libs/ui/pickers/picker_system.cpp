#include "ui/pickers/picker_system.h"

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

std::vector<capture::sources::WindowInfo> PickerSystem::capturable_windows() {
  auto listed = capture::sources::list_windows();
  if (!listed) return {};
  return std::move(*listed);
}

std::optional<std::uint64_t> PickerSystem::window_under_cursor() {
  return capture::sources::window_under_cursor(true);
}

std::optional<gui::Point> PickerSystem::pointer() {
  const auto p = capture::sources::cursor_event_point();
  if (!p) return std::nullopt;
  return gui::Point{float(p->first), float(p->second)};
}

PickerSystem& picker_system(gui::App& app) {
  auto* slot = app.try_global<PickerSystemSlot>();
  if (!slot || !slot->system) {
    app.set_global(PickerSystemSlot{std::make_shared<PickerSystem>()});
    slot = app.try_global<PickerSystemSlot>();
  }
  return *slot->system;
}

void set_picker_system(gui::App& app, std::shared_ptr<PickerSystem> system) {
  app.set_global(PickerSystemSlot{std::move(system)});
}

}  // namespace pivra::pickers
