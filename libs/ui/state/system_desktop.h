#pragma once
// The desktop of this session: settings.json in the configuration folder, the
// session's capture back end, the sound server, V4L2 cameras and the process's
// recording stage.

#include <chrono>
#include <filesystem>
#include <optional>

#include "model/settings/credentials.h"
#include "ui/state/capture_consent.h"
#include "ui/state/desktop.h"

namespace pivra::state {

// How long a settings save waits for another save of the folder before it
// fails as busy.
inline constexpr std::chrono::milliseconds kSettingsLockWait{5000};

class SystemDesktop final : public Desktop, public CaptureConsent {
 public:
  // The configuration folder and the desktop's credential store.
  SystemDesktop();
  // `credentials` must outlive the desktop.
  SystemDesktop(std::filesystem::path config_dir, settings::CredentialStore& credentials,
                std::chrono::milliseconds lock_wait = kSettingsLockWait);

  Clock::time_point now() override;
  settings::Settings load_settings() override;
  // The next load returns `loaded` (the settings read moments ago) instead of reading again.
  void preload(std::optional<settings::Settings> loaded);
  // Writes only what changed since this copy's last load or save over what
  // settings.json holds now. A save that finds the folder busy (another
  // save holding its lock past the wait) fails with the folder and the
  // reason, as any other: the caller tells it and saves again later.
  std::expected<settings::SaveReport, std::string> save_settings(const settings::Settings& settings) override;
  void read_credentials(settings::Settings& settings) override;
  std::optional<std::string> settings_unwritable() override;
  capture::PermissionRoduzeda probe_permissions_fast() override;
  capture::PermissionRoduzeda probe_permissions() override;
  bool capture_start_asks() const override;
  void request_screen_capture() override;
  bool leaves_own_windows_out() const override;
  std::expected<std::uint64_t, std::string> free_disk_space(const std::filesystem::path& folder) override;
  capture::audio::SoundSources sound_sources() override;
  bool window_exists(std::uint64_t window) override;
  std::optional<std::uint64_t> window_under_cursor() override;
  std::vector<capture::CameraDevice> camera_devices() override;
  void apply_stage_in_background(settings::StageOptions options) override;
  void restore_stage_in_background() override;
  void restore_stage() override;
  void set_desktop_icons(std::optional<bool> visible) override;
  void exclude_windows_from_capture() override;

 private:
  std::filesystem::path config_dir_;
  settings::CredentialStore& credentials_;
  std::optional<settings::Settings> preloaded_;
  std::chrono::milliseconds lock_wait_;
  // The settings as this copy last read or wrote them: what a save compares
  // against to know its own changes.
  std::optional<settings::Settings> last_known_;
};

}  // namespace pivra::state
