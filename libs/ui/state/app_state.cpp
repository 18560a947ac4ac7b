#include "ui/state/app_state.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdio>

#include "base/diag.h"
#include "i18n/manager.h"
#include "ui/state/capture_switches.h"

namespace pivra::state {

std::string stopped_take_notice(const live::TakeStop& stop, std::uint64_t kept_ms) {
  const std::string at = format_clock(kept_ms);
  using Cause = live::TakeStop::Cause;
  switch (stop.cause) {
    case Cause::disk_full:
      return manager::translate("error-disk-full-take-kept", {{"time", at}});
    case Cause::sharing_ended:
      return manager::translate("error-sharing-ended-take-kept", {{"time", at}});
    case Cause::window_closed:
      return manager::translate("error-window-closed-take-kept", {{"time", at}});
    case Cause::failure:
      break;
  }
  return manager::translate("error-take-stopped-kept", {{"time", at}, {"error", stop.text}});
}

std::string format_clock(std::uint64_t ms) {
  const std::uint64_t hours = ms / 3'600'000, minutes = (ms / 60'000) % 60, seconds = (ms / 1000) % 60;
  if (hours == 0) return fmt::format("{:02}:{:02}", minutes, seconds);
  return fmt::format("{}:{:02}:{:02}", hours, minutes, seconds);
}

std::optional<DiskWarning> disk_warning_for(std::uint64_t free_bytes, std::uint64_t bytes_per_second) {
  constexpr std::uint64_t kCriticalBytes = 300ull << 20, kLowBytes = 1ull << 30;
  const std::uint64_t seconds = free_bytes / std::max<std::uint64_t>(bytes_per_second, 1);
  const std::uint64_t minutes = seconds / 60;
  if (free_bytes < kCriticalBytes || seconds < 60) return DiskWarning{format_bytes(free_bytes), minutes, true};
  if (free_bytes < kLowBytes || seconds < 300) return DiskWarning{format_bytes(free_bytes), minutes, false};
  return std::nullopt;
}

std::uint32_t camera_index_for(const std::optional<std::string>& device,
                               const std::function<std::vector<capture::CameraDevice>()>& list_cameras) {
  if (!device || device->empty()) return 0;
  std::string_view digits = *device;
  if (digits.front() == '+') digits.remove_prefix(1);
  std::uint32_t index = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size()) return index;
  for (const auto& camera : list_cameras())
    if (camera.id == *device) return camera.index;
  return 0;
}

std::string DiskWarning::message() const {
  return manager::translate(critical ? "error-disk-critical" : "error-disk-low",
                            {{"free", free}, {"minutes", std::to_string(minutes)}});
}

AppState::AppState(StateServices services) : services_(std::move(services)) {
  if (!services_.windows) services_.windows = std::make_shared<NoWindowSteps>();
}

AppState AppState::create(StateServices services) {
  AppState state(std::move(services));
  Desktop& desktop = *state.services_.desktop;
  state.settings = desktop.load_settings();
  manager::init(state.settings.general.locale);
  // Told once, in the capture bar: the file is kept aside, and the next save
  // writes what was kept.
  if (!state.settings.reset_members.empty()) {
    std::string keys;
    for (const std::string& k : state.settings.reset_members) keys += (keys.empty() ? "" : ", ") + k;
    state.notice = manager::translate("error-settings-members-reset", {{"keys", keys}});
  }
  // A folder that takes no file keeps every change to this run: said at
  // the start, not first at the quit.
  if (auto why = desktop.settings_unwritable()) {
    diag::log("state: settings cannot be saved: " + *why);
    if (!state.notice) state.notice = manager::t_with_error("error-settings-read-only", *why);
  }
  capture_switches::own_windows_in_screenshots.store(state.settings.screenshot.include_pivra,
                                                     std::memory_order_release);
  desktop.exclude_windows_from_capture();
  diag::log("state: settings+i18n ready");
  state.permissions = desktop.probe_permissions_fast();
  diag::log("state: permissions probed (fast)");
  state.refresh_preflight_warnings();
  diag::log("state: preflight warnings done");
  state.scan_incomplete_recordings();
  diag::log("state: incomplete scan done");
  return state;
}

std::filesystem::path AppState::recordings_folder() const {
  const auto& folder = settings.advanced.recordings_folder;
  if (folder && !folder->empty()) return *folder;
  return settings::default_recordings_dir();
}

void AppState::toggle_mic(gui::Context<AppState>& cx) {
  auto& rec = settings.recording;
  if (capturing(phase)) {
    if (!mic_live) return;
    const bool was_on = rec.mic;
    rec.mic = !rec.mic;  // for this take only: not persisted
    if (live) live->send({live::LiveCommandKind::SetMicMuted, was_on});
    return;
  }
  if (permission_missing(permissions.microphone)) return;
  rec.mic = !rec.mic;
  persist_settings(cx);
  refresh_preflight_warnings();
}

void AppState::toggle_camera(gui::Context<AppState>& cx) {
  auto& rec = settings.recording;
  if (capturing(phase)) {
    if (!camera_live) return;
    rec.camera = !rec.camera;
    if (live) live->send({live::LiveCommandKind::SetCameraEnabled, rec.camera});
    return;
  }
  if (permission_missing(permissions.camera)) return;
  rec.camera = !rec.camera;
  persist_settings(cx);
}

void AppState::set_bar_style(settings::BarStyle style, gui::Context<AppState>& cx) {
  settings.recording.bar_style = style;
  persist_settings(cx);
}

void AppState::set_camera_device(std::optional<std::string> device, gui::Context<AppState>& cx) {
  settings.recording.camera_device = std::move(device);
  persist_settings(cx);
}

void AppState::set_sys_audio_mode(settings::SysAudioMode mode, gui::Context<AppState>& cx) {
  settings.recording.sys_audio_mode = mode;
  settings.recording.sys_audio = mode != settings::SysAudioMode::off;
  persist_settings(cx);
  refresh_preflight_warnings();
}

void AppState::set_sys_audio_app(std::optional<std::string> app, gui::Context<AppState>& cx) {
  auto& rec = settings.recording;
  if (app && !app->empty()) {
    rec.sys_audio_app = std::move(app);
    rec.sys_audio_mode = settings::SysAudioMode::app;
    rec.sys_audio = true;
  } else {
    rec.sys_audio_app.reset();
    rec.sys_audio = rec.sys_audio_mode != settings::SysAudioMode::off;
  }
  persist_settings(cx);
  refresh_preflight_warnings();
}

gui::Entity<AppState> app_state(gui::App& app) {
  auto* handle = app.try_global<AppHandle>();
  if (!handle) {
    std::fprintf(stderr, "app_state: the AppHandle global is not set\n");
    std::abort();
  }
  return handle->state;
}

}  // namespace pivra::state
