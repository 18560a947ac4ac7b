#include "capture/permissions.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <thread>

extern char** environ;

namespace pivra::capture {

std::vector<PermissionKind> PermissionRoduzeda::pending_kinds() const {
  std::vector<PermissionKind> out;
  const PermissionState states[] = {screen_recording, microphone, camera, input_monitoring};
  for (int i = 0; i < 4; ++i)
    if (states[i] != PermissionState::Granted) out.push_back(static_cast<PermissionKind>(i));
  return out;
}

DesktopSession detect_session(const char* display, const char* wayland_display) {
  if (display && *display) return DesktopSession::X11;
  if (wayland_display && *wayland_display) return DesktopSession::WaylandWithoutX;
  return DesktopSession::None;
}

namespace {

DesktopSession current_session() {
  return detect_session(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
}

// Starts a desktop tool without waiting; false when it could not be started.
bool start_detached(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

// The settings tools of a kind, tried in order.
std::vector<std::vector<std::string>> settings_tools(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::ScreenRecording: return {};
    case PermissionKind::Microphone: return {{"gnome-control-center", "sound"}, {"pavucontrol", "--tab=4"}};
    case PermissionKind::Camera: return {{"gnome-control-center", "camera"}};
    case PermissionKind::InputMonitoring: return {{"gnome-control-center", "privacy"}};
  }
  return {};
}

}  // namespace

namespace permissions {

PermissionRoduzeda probe_fast() {
  const auto granted =
      current_session() == DesktopSession::X11 ? PermissionState::Granted : PermissionState::Denied;
  return {granted, PermissionState::Granted, PermissionState::Granted, granted};
}

std::string_view denied_message() {
  switch (current_session()) {
    case DesktopSession::X11:
      return {};
    case DesktopSession::WaylandWithoutX:
      return kWaylandDeniedMessage;
    case DesktopSession::None:
      return kNoDisplayDeniedMessage;
  }
  return {};
}

void request(PermissionKind) {}

bool open_settings(PermissionKind kind) {
  for (auto& tool : settings_tools(kind))
    if (start_detached(std::move(tool))) return true;
  return false;
}

void open_input_monitoring_settings() { (void)open_settings(PermissionKind::InputMonitoring); }

}  // namespace permissions

void open_accessibility_settings() { (void)start_detached({"gnome-control-center", "universal-access"}); }

}  // namespace pivra::capture
