#include "ui/state/system_desktop.h"

#include <limits>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/diag.h"
#include "base/replace_file.h"
#include "base/folder_state.h"
#include "base/thread_name.h"
#include "capture/audio/pulse_capture.h"
#include "capture/disk_space.h"
#include "capture/backends/backend.h"
#include "capture/x11/sources.h"
#include "record/stage/recording_stage.h"
#include "ui/services/http_proxy.h"
#include "ui/state/app_state.h"
#include "ui/x11_win/quit.h"

namespace pivra::state {

SystemDesktop::SystemDesktop() : SystemDesktop(settings::config_dir(), settings::default_credential_store()) {}

SystemDesktop::SystemDesktop(std::filesystem::path config_dir, settings::CredentialStore& credentials,
                             std::chrono::milliseconds lock_wait)
    : config_dir_(std::move(config_dir)), credentials_(credentials), lock_wait_(lock_wait) {}

Clock::time_point SystemDesktop::now() { return Clock::now(); }

settings::Settings SystemDesktop::load_settings() {
  settings::Settings loaded =
      preloaded_ ? *std::exchange(preloaded_, std::nullopt) : settings::Settings::load_from(config_dir_, credentials_);
  last_known_ = loaded;
  return loaded;
}

void SystemDesktop::preload(std::optional<settings::Settings> loaded) { preloaded_ = std::move(loaded); }

std::expected<settings::SaveReport, std::string> SystemDesktop::save_settings(const settings::Settings& s) {
  http::apply_proxy(s.advanced);  // the network follows a changed proxy
  const settings::Settings::SaveOptions options{.base = last_known_ ? &*last_known_ : nullptr, .lock_wait = lock_wait_};
  // Another save of the folder (a second copy's, a sync tool's) holding its
  // lock past the wait fails this one as any other failure does: the user is
  // told, the change stays in memory and goes with the next save (the next
  // change's, or the one more the quit makes).
  auto saved = s.save_to(config_dir_, credentials_, options);
  if (!saved) return std::unexpected(saved.error().message());
  last_known_ = s;
  return std::move(*saved);
}

void SystemDesktop::read_credentials(settings::Settings& s) { s.read_credentials_from(config_dir_, credentials_); }

std::optional<std::string> SystemDesktop::settings_unwritable() {
  const base::FolderState folder = base::folder_state(config_dir_);
  if (!folder.read_only()) return std::nullopt;
  return fmt::format("{}: {}", config_dir_.string(), folder.refusal().message());
}

// The session's back end answers: the X server, or the desktop portal on Wayland.
capture::PermissionRoduzeda SystemDesktop::probe_permissions_fast() {
  return capture::backend::current().probe_permissions_fast();
}

bool SystemDesktop::capture_start_asks() const { return capture::backend::current().capture_start_asks; }

void SystemDesktop::request_screen_capture() { capture::backend::current().request_screen_capture(); }

bool SystemDesktop::leaves_own_windows_out() const { return capture::backend::current().leaves_own_windows_out; }

capture::PermissionRoduzeda SystemDesktop::probe_permissions() {
  return capture::backend::current().probe_permissions();
}

std::expected<std::uint64_t, std::string> SystemDesktop::free_disk_space(const std::filesystem::path& folder) {
  auto free = capture::sys::free_disk_space(folder.string());
  if (!free) return std::unexpected(free.error().message());
  return *free;
}

capture::audio::SoundSources SystemDesktop::sound_sources() { return capture::audio::default_sound_sources(); }

bool SystemDesktop::window_exists(std::uint64_t window) {
  if (window > std::numeric_limits<std::uint32_t>::max()) return false;
  return capture::sources::window_bounds(std::uint32_t(window)).has_value();
}

std::optional<std::uint64_t> SystemDesktop::window_under_cursor() {
  const auto w = capture::sources::window_under_cursor(false);
  if (w && w->large_enough) return w->number;
  return std::nullopt;
}

std::vector<capture::CameraDevice> SystemDesktop::camera_devices() {
  auto cameras = capture::camera::list_camera_devices();
  return cameras ? std::move(*cameras) : std::vector<capture::CameraDevice>{};
}

void SystemDesktop::apply_stage_in_background(settings::StageOptions options) {
  recording_stage::apply_in_background(std::move(options));
}

void SystemDesktop::restore_stage_in_background() { recording_stage::restore_in_background(); }

void SystemDesktop::restore_stage() { recording_stage::restore(); }

void SystemDesktop::set_desktop_icons(std::optional<bool> visible) {
  // The desktop's tools can take a while.
  std::thread([visible] {
    base::set_current_thread_name("pivra-icons");
    if (visible) recording_stage::set_desktop_icons_visible(*visible);
    else (void)recording_stage::toggle_desktop_icons();
  }).detach();
}

// X11 offers no per-window capture exclusion: the screen capturer leaves the
// application's windows out of window recordings by itself (the request's
// exclude_own_windows), and display streams cannot.
void SystemDesktop::exclude_windows_from_capture() {}

StateServices StateServices::system(std::optional<settings::Settings> loaded) {
  auto desktop = std::make_shared<SystemDesktop>();
  desktop->preload(std::move(loaded));
  return {std::move(desktop), live_recording_backend(), std::make_shared<NoWindowSteps>()};
}

}  // namespace pivra::state
