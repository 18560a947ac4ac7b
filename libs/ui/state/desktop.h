#pragma once
// What the application state asks of the system around it: the clock, the
// settings file, permissions, free space, the default microphone, windows
// and cameras, the recording stage and the capture exclusion of the
// application's own windows. system_desktop.h fills it in; tests script it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "capture/audio/pulse_capture.h"
#include "capture/permissions.h"
#include "capture/camera/camera_capturer.h"
#include "model/settings/settings.h"

namespace pivra::state {

using Clock = std::chrono::steady_clock;

class Desktop {
 public:
  virtual ~Desktop() = default;

  // The monotonic clock of countdowns and recorded time.
  virtual Clock::time_point now() = 0;

  // Never fails: defaults when the file cannot be read.
  virtual settings::Settings load_settings() = 0;
  // Applies the proxy of the advanced settings, then writes settings.json
  // (the credentials into the keyring); which credentials the keyring did not
  // take, or the error's display text.
  virtual std::expected<settings::SaveReport, std::string> save_settings(const settings::Settings& settings) = 0;
  // Fills the credentials that `settings` has not read from the keyring
  // (`Settings::read_credentials`); blocks, called off the UI thread.
  virtual void read_credentials(settings::Settings& settings) { (void)settings; }
  // Why settings.json cannot be written ("<folder>: <reason>"), as the start
  // tells the user; none when it can.
  virtual std::optional<std::string> settings_unwritable() { return std::nullopt; }
  // Whether save_settings can take its time (the disk, the keyring, a lock):
  // the state then calls it off the UI thread.
  virtual bool saves_block() const { return true; }

  // Cheap: fit for the UI thread.
  virtual capture::PermissionRoduzeda probe_permissions_fast() = 0;
  // Confirms screen capture with a real query; blocks.
  virtual capture::PermissionRoduzeda probe_permissions() = 0;

  virtual std::expected<std::uint64_t, std::string> free_disk_space(const std::filesystem::path& folder) = 0;
  // What the sound server offers: its default input and output, or why it
  // does not answer. Asks the server: quick, but bounded by a time-out.
  virtual capture::audio::SoundSources sound_sources() = 0;

  // Whether a window of this number is on screen.
  virtual bool window_exists(std::uint64_t window) = 0;
  // The topmost window under the pointer of at least 80 x 80, not the application's own.
  virtual std::optional<std::uint64_t> window_under_cursor() = 0;
  // Empty when the cameras cannot be listed.
  virtual std::vector<capture::CameraDevice> camera_devices() = 0;

  // The recording stage: staged and restored on threads of their own, or
  // restored before returning.
  virtual void apply_stage_in_background(settings::StageOptions options) = 0;
  virtual void restore_stage_in_background() = 0;
  virtual void restore_stage() = 0;
  // Shows or hides the desktop icons (none: toggles) off the UI thread.
  virtual void set_desktop_icons(std::optional<bool> visible) = 0;

  // Applies the capture switches (capture_switches.h) to the application's windows.
  virtual void exclude_windows_from_capture() = 0;
};

}  // namespace pivra::state
