// Permissions, the disk warning, the Bluetooth-microphone flag and the
// interrupted recording offered for recovery.

#include "base/diag.h"
#include "i18n/manager.h"
#include "model/project/session_manifest.h"
#include "ui/state/app_state.h"

namespace pivra::state {

namespace fs = std::filesystem;

using capture::PermissionState;

void AppState::refresh_permissions(gui::Context<AppState>& cx) {
  const auto fast = services_.desktop->probe_permissions_fast();
  const bool changed = fast.screen_recording != permissions.screen_recording ||
                       fast.microphone != permissions.microphone || fast.camera != permissions.camera ||
                       fast.input_monitoring != permissions.input_monitoring;
  permissions = fast;
  if (changed) cx.notify();
  if (permissions.screen_recording == PermissionState::Granted || probe_running) return;
  probe_running = true;
  detach_task(cx, &AppState::probe_task, services_.desktop);
}

gui::Task<void> AppState::probe_task(Weak self, gui::AsyncApp async,
                                     std::shared_ptr<Desktop> desktop) {
  auto probe = off_ui(async, [desktop] { return desktop->probe_permissions(); });
  const auto full = co_await probe;
  (void)async.update(self, [&](AppState& s, gui::Context<AppState>& cx) {
    s.probe_running = false;
    // Only the screen-recording answer is new; the rest stays as the fast probe left it.
    if (full.screen_recording == s.permissions.screen_recording) return;
    s.permissions.screen_recording = full.screen_recording;
    cx.notify();
  });
}

std::uint64_t AppState::free_bytes() const {
  auto free = services_.desktop->free_disk_space(recordings_folder());
  return free ? *free : 0;
}

std::uint64_t AppState::estimated_minutes() const {
  return free_bytes() / std::max<std::uint64_t>(recording_rate(), 1) / 60;
}

std::uint64_t AppState::recording_rate() const {
  if (capturing(phase) && live_rate > 0) return live_rate;
  const live::LiveRequest planned = planned_request();
  return services_.recorder ? services_.recorder->bytes_per_second(planned)
                            : live::recording_bytes_per_second(planned, std::nullopt);
}

void AppState::refresh_preflight_warnings() {
  const auto& rec = settings.recording;
  disk_warning = disk_warning_for(free_bytes(), recording_rate());
  // The sound server is asked only when a take would record sound.
  const bool mic = rec.mic && !permission_missing(permissions.microphone);
  const bool system_audio = rec.sys_audio_mode != settings::SysAudioMode::off;
  bluetooth_mic = false;
  missing_audio.reset();
  if (!mic && !system_audio) return;
  const auto sources = services_.desktop->sound_sources();
  bluetooth_mic = mic && sources.input_is_bluetooth;
  missing_audio = missing_audio_for(sources, mic, system_audio);
}

std::optional<MissingAudio> missing_audio_for(const capture::audio::SoundSources& sources, bool microphone,
                                              bool system_audio) {
  MissingAudio missing;
  if (sources.unreachable) {
    missing = {microphone, system_audio, manager::translate("error-sound-server-unreachable", {{"error", *sources.unreachable}})};
  } else {
    missing.microphone = microphone && !sources.input;
    missing.system_audio = system_audio && !sources.output;
    const char* reason = missing.microphone && missing.system_audio ? "error-no-sound-devices"
                         : missing.microphone                      ? "error-no-default-input"
                                                                   : "error-no-default-output";
    missing.reason = manager::t(reason);
  }
  if (!missing.microphone && !missing.system_audio) return std::nullopt;
  return missing;
}

namespace {
const char* missing_audio_id(const MissingAudio& m, const char* both, const char* mic, const char* system_audio) {
  return m.microphone && m.system_audio ? both : m.microphone ? mic : system_audio;
}
}  // namespace

std::string MissingAudio::message() const {
  return manager::translate(
      missing_audio_id(*this, "record-audio-missing-both", "record-audio-missing-mic", "record-audio-missing-sys"),
      {{"reason", reason}});
}

std::string MissingAudio::record_without_label() const {
  return manager::t(missing_audio_id(*this, "record-without-sound", "record-without-mic", "record-without-sys"));
}

void AppState::record_without_missing_audio(gui::Context<AppState>& cx) {
  if (!missing_audio || phase != RecordingPhase::Idle) return;
  auto& rec = settings.recording;
  if (missing_audio->microphone) rec.mic = false;
  if (missing_audio->system_audio) {
    rec.sys_audio_mode = settings::SysAudioMode::off;
    rec.sys_audio = false;
  }
  missing_audio.reset();
  persist_settings(cx);
  start_or_countdown(cx);
}

void AppState::scan_incomplete_recordings() {
  static const project::BundleRecordingStore store;
  auto found = recovery::find_incomplete_recordings_in(recordings_folder(), store);
  // A take being thrown away still has its lock until its folder is gone.
  std::erase_if(found, [&](const recovery::IncompleteRecording& r) { return discarding_bundle == r.path; });
  incomplete.reset();
  if (!found.empty()) incomplete = std::move(found.front());
}

bool AppState::recover_incomplete_at(const std::filesystem::path& bundle, gui::Context<AppState>& cx) {
  if (!incomplete || incomplete->path != bundle) {
    static const project::BundleRecordingStore store;
    std::error_code ec;
    for (recovery::IncompleteRecording& r : recovery::find_incomplete_recordings_in(bundle.parent_path(), store)) {
      if (fs::equivalent(r.path, bundle, ec)) incomplete = std::move(r);
    }
  }
  if (!incomplete || incomplete->path != bundle) return false;
  recover_incomplete(cx);
  return true;
}

void AppState::recover_incomplete(gui::Context<AppState>& cx) {
  if (!incomplete) return;
  std::error_code ec;
  // Gone meanwhile (deleted in Home, or by hand): nothing to restore, and the offer follows the disk.
  if (!fs::is_directory(incomplete->path, ec)) return scan_incomplete_recordings();
  recovery::IncompleteRecording record = std::move(*incomplete);
  incomplete.reset();
  auto restored = recovery::recover_recording(record.path);
  if (!restored) {
    notice = manager::t_with_error("error-recover-failed", restored.error());
    incomplete = std::move(record);
    return;
  }
  settings.last_bundle = *restored;
  last_bundle = *restored;
  last_take = LastTake{*restored, record.duration_ms.value_or(0), record.size_bytes, 0, 0, 0};
  persist_settings(cx);
  notice.reset();
  phase = RecordingPhase::Idle;
  defer_steps(cx, {WindowStep::OpenEditor});
}

void AppState::discard_incomplete() {
  if (!incomplete) return;
  recovery::IncompleteRecording record = std::move(*incomplete);
  incomplete.reset();
  if (auto r = recovery::discard_incomplete(record.path); !r) {
    notice = r.error();
    incomplete = std::move(record);
  }
}

}  // namespace pivra::state
