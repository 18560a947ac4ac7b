#pragma once
// What recording may do in this session. An X11 session grants screen capture
// and input observation to every client; a Wayland session without XWayland
// grants neither to this back end. Microphone and camera have no consent
// step on Linux: device access is checked when they open.

#include <cstdint>
#include <string_view>
#include <vector>

namespace pivra::capture {

enum class PermissionState : std::uint8_t { Granted = 0, Denied = 1, NotDetermined = 2 };
enum class PermissionKind : std::uint8_t {
  ScreenRecording = 0,
  Microphone = 1,
  Camera = 2,
  InputMonitoring = 3
};

struct PermissionRoduzeda {
  PermissionState screen_recording = PermissionState::NotDetermined;
  PermissionState microphone = PermissionState::NotDetermined;
  PermissionState camera = PermissionState::NotDetermined;
  PermissionState input_monitoring = PermissionState::NotDetermined;

  // Kinds that are Denied or NotDetermined, in field order.
  std::vector<PermissionKind> pending_kinds() const;
  bool operator==(const PermissionRoduzeda&) const = default;
};

// The desktop session as the environment describes it.
enum class DesktopSession { X11, WaylandWithoutX, None };
DesktopSession detect_session(const char* display, const char* wayland_display);
// This process's session, from DISPLAY and WAYLAND_DISPLAY.
DesktopSession current_session();

// Why screen capture and input are denied, for the permission controls.
inline constexpr std::string_view kWaylandDeniedMessage =
    "This is a Wayland session without XWayland: Cobrune records X11 sessions. "
    "Log in to an X11 session (or enable XWayland) to record the screen and log input.";
inline constexpr std::string_view kNoDisplayDeniedMessage =
    "No graphical session was found (DISPLAY is not set): Cobrune records X11 sessions.";

namespace permissions {

// From the environment only; cheap enough for the UI thread.
PermissionRoduzeda probe_fast();
// The back end confirms screen capture with a real query (capture/x11/permissions_probe.h).
// The clear message to show when screen capture is denied, empty when granted.
std::string_view denied_message();
// An X11 session has nothing to ask; callers probe again afterwards.
void request(PermissionKind kind);
// Opens the desktop's privacy settings when the desktop has them.
void open_input_monitoring_settings();
// The page of the desktop's settings for one permission: the microphone and
// camera pages, else the privacy overview.
std::string_view privacy_settings_page(PermissionKind kind);
// Opens that page; false when the desktop has no settings tool to open it.
bool open_privacy_settings(PermissionKind kind);
// Whether the desktop's settings tool (the one open_privacy_settings starts) is installed.
bool privacy_settings_available();

}  // namespace permissions

void open_accessibility_settings();

}  // namespace pivra::capture
