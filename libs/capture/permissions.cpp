#include "capture/permissions.h"

#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <thread>

#include <fmt/format.h>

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

DesktopSession current_session() {
  return detect_session(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
}

namespace {

// The desktop's settings tool, with its privacy pages.
constexpr std::string_view kSettingsTool = "gnome-control-center";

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

void open_input_monitoring_settings() { (void)open_privacy_settings(PermissionKind::InputMonitoring); }

std::string_view privacy_settings_page(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::Microphone: return "microphone";
    case PermissionKind::Camera: return "camera";
    case PermissionKind::ScreenRecording:
    case PermissionKind::InputMonitoring: break;
  }
  return "privacy";
}

bool open_privacy_settings(PermissionKind kind) {
  return start_detached({std::string(kSettingsTool), std::string(privacy_settings_page(kind))});
}

bool privacy_settings_available() {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  for (std::string_view rest = path;;) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (::access(fmt::format("{}/{}", dir.empty() ? "." : dir, kSettingsTool).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace permissions

void open_accessibility_settings() { (void)start_detached({"gnome-control-center", "universal-access"}); }

}  // namespace pivra::capture
