#pragma once
// The permissions window: the four kinds recording uses (screen capture with
// system audio, microphone, camera, keyboard and mouse), each with its live
// state from the application state's snapshot, a grant button that asks
// again and opens the desktop's settings page for it, and a footer: Skip and
// Get Started while onboarding (Get Started only once screen capture is
// granted), Done otherwise.
//
// The view keeps no permission state of its own: a poll refreshes the
// snapshot every second and every render reads it. Closing the onboarding
// window in any way opens the recording controls; only Skip and Get Started
// record that the prompt was shown.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "capture/permissions.h"
#include "gui/element.h"
#include "gui/window.h"
#include "ui/app/windows.h"
#include "ui/pickers/palette.h"

namespace pivra::companion {

// One row of the list, in kind order.
struct PermissionRowSpec {
  capture::PermissionKind kind;
  const char* title_id;
  const char* desc_id;
  const char* path_id;
  const char* button_id;  // element id of the grant button
  const char* check_id;   // what to check when no settings page can be opened (for screen
                          // capture only when the session's back end gives no reason)
};
extern const std::array<PermissionRowSpec, 4> kPermissionRows;

inline constexpr const char* kPermissionsAppName = "Vantrel";

class PermissionsView {
 public:
  PermissionsView(windows::StateHandle state, bool onboarding, gui::Context<PermissionsView>& cx);

  // The options the opener gives the window: 640 x 640, centred, focused.
  static gui::WindowOptions window_options();

  gui::Element render(gui::Window& window, gui::Context<PermissionsView>& cx);

  gui::Element permission_row(const PermissionRowSpec& row, capture::PermissionState state, bool last,
                              const pickers::ThemePalette& palette, gui::Context<PermissionsView>& cx);

  // The end of a camera listing: the row redraws when the count changed.
  void cameras_counted(std::size_t count, gui::Context<PermissionsView>& cx);

  windows::StateHandle state;
  bool onboarding = false;
  // The desktop's screen-sharing dialog is the screen permission (a Wayland
  // desktop): Grant Access asks it, and only what it can grant is listed.
  bool portal_asks = false;

 private:
  // Asks for the kind again and opens its settings page; the snapshot is
  // refreshed at once.
  void grant(capture::PermissionKind kind, gui::Context<PermissionsView>& cx);
  // Skip and Get Started: the prompt is remembered, the recording controls
  // come up, the window goes.
  void finish(gui::Window& window, gui::Context<PermissionsView>& cx);
  // One pass of the once-a-second poll: the snapshot refreshed, the hotkeys kept alive.
  void poll(gui::Context<PermissionsView>& cx);
  // Lists the cameras off the UI thread; the camera row follows the count.
  void count_cameras(gui::Context<PermissionsView>& cx);

  gui::Subscription observing_;
  // Kinds whose grant button found no settings page to open: their row
  // explains what to check instead.
  std::uint8_t explained_ = 0;
  // Cameras found by the last listing; unknown until the first ends. With
  // none there is nothing to allow: the camera row says so instead of "Allowed".
  std::optional<std::size_t> cameras_found_;
  bool counting_cameras_ = false;
};

}  // namespace pivra::companion
