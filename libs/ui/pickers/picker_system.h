#pragma once
// What the pickers and their openers ask of the desktop: the UI framework's
// displays, the capture layer's displays, the capturable windows, the window
// under the pointer and the pointer itself. The system answers by default;
// a test sets its own (an App global).

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "capture/x11/sources.h"
#include "gui/app.h"
#include "gui/window.h"

namespace pivra::pickers {

class PickerSystem {
 public:
  virtual ~PickerSystem() = default;
  virtual std::vector<gui::DisplayInfo> ui_displays();
  // None when the capture layer cannot list them.
  virtual std::optional<std::vector<capture::sources::DisplayInfo>> capture_displays();
  // Front-most first; empty when they cannot be listed.
  virtual std::vector<capture::sources::WindowInfo> capturable_windows();
  // The application's own overlays are looked through.
  virtual std::optional<std::uint64_t> window_under_cursor();
  // Global points; none when the pointer cannot be read.
  virtual std::optional<gui::Point> pointer();
};

PickerSystem& picker_system(gui::App& app);
void set_picker_system(gui::App& app, std::shared_ptr<PickerSystem> system);

}  // namespace pivra::pickers
