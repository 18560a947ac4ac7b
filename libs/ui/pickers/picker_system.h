#pragma once
// What the pickers and their openers ask of the desktop: the UI framework's
// displays, the capture layer's displays, the capturable windows, the window
// under the pointer and the pointer itself. The system answers by default;
// a test sets its own (an App global).

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "capture/backends/backend.h"
#include "capture/x11/accessibility.h"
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
  // How a window take's window is chosen in this session (a Wayland
  // desktop is asked what its screen sharing offers).
  virtual capture::backend::WindowChoice window_choice();
  // The application's own overlays are looked through; a window too small
  // to take is named as such, not passed over.
  virtual std::optional<capture::sources::WindowUnderPoint> window_under_cursor();
  // Global points; none when the pointer cannot be read.
  virtual std::optional<gui::Point> pointer();
  // Either Shift key is held down now.
  virtual bool shift_held();
  // Whether controls inside other windows can be looked up. An X11 session
  // reads them off the window tree, which needs no grant.
  virtual bool accessibility_trusted() { return true; }
  // The frames of the controls under a point of a window, innermost first.
  virtual std::optional<capture::ElementChain> element_chain_at(const capture::sources::WindowInfo& window, double x,
                                                                double y);
  virtual void open_accessibility_settings();
};

PickerSystem& picker_system(gui::App& app);

// A display as the picker overlays see it: its place in the framework's
// list, the capture layer's number for it (which overlay titles and
// recordings name), its bounds and its size in whole points.
struct PickerDisplay {
  std::size_t ui_index = 0;
  std::uint32_t id = 0;
  gui::Bounds bounds;
  std::uint32_t width = 1, height = 1;
};
// The framework's displays, each matched with the capture display at the
// same place, else the one at the same position in the capture list.
std::vector<PickerDisplay> picker_displays(gui::App& app);
// A length in points without its fraction, at least 1.
std::uint32_t whole_points(float v);
void set_picker_system(gui::App& app, std::shared_ptr<PickerSystem> system);

}  // namespace pivra::pickers
