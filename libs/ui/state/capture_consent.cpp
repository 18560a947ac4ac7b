#include "ui/state/capture_consent.h"

#include "ui/state/app_state.h"

namespace pivra::state {

std::shared_ptr<CaptureConsent> capture_consent(const AppState& st) {
  return std::dynamic_pointer_cast<CaptureConsent>(st.services().desktop);
}

bool screen_capture_may_start(const AppState& st) {
  if (st.permissions.screen_recording == capture::PermissionState::Granted) return true;
  const auto consent = capture_consent(st);
  return consent && consent->capture_start_asks();
}

bool permission_applies(const AppState& st, capture::PermissionKind kind) {
  if (kind != capture::PermissionKind::InputMonitoring) return true;
  const auto consent = capture_consent(st);
  return !consent || !consent->capture_start_asks();
}

std::vector<capture::PermissionKind> pending_permissions(const AppState& st) {
  std::vector<capture::PermissionKind> out = st.permissions.pending_kinds();
  std::erase_if(out, [&](capture::PermissionKind kind) { return !permission_applies(st, kind); });
  return out;
}

bool other_apps_hideable(const AppState& st) {
  const auto consent = capture_consent(st);
  return !consent || !consent->capture_start_asks();
}

bool own_windows_left_out(const AppState& st) {
  const auto consent = capture_consent(st);
  return !consent || consent->leaves_own_windows_out();
}

bool own_windows_recorded(const AppState& st) {
  const settings::RecordingSettings& rec = st.settings.recording;
  return rec.hide_pivra && rec.screen && !own_windows_left_out(st);
}

}  // namespace pivra::state
