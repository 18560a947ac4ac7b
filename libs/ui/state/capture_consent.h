#pragma once
// How this desktop grants screen capture and what its captures show. An X
// server grants capture to every client and its grabs skip our windows; a
// Wayland desktop asks the user in its screen-sharing dialog at a capture's
// start (the answer is the permission) and streams the whole screen, ours
// included. A Desktop whose captures work the second way implements this
// too; one that does not is taken to work the first way.

#include <memory>
#include <vector>

#include "capture/permissions.h"

namespace pivra::state {

class AppState;

class CaptureConsent {
 public:
  virtual ~CaptureConsent() = default;
  // Whether a capture start asks the user for screen capture itself, so that
  // it may start before a grant.
  virtual bool capture_start_asks() const = 0;
  // Asks the user where the desktop can (its dialog) and keeps the answer for
  // the permission probes; blocks until answered.
  virtual void request_screen_capture() = 0;
  // Whether captures can leave our own windows out of their pictures.
  virtual bool leaves_own_windows_out() const = 0;
};

// The state's desktop as a CaptureConsent; none where it grants as an X server does.
std::shared_ptr<CaptureConsent> capture_consent(const AppState& st);
// A capture may start: screen capture is granted, or the start asks the user itself.
bool screen_capture_may_start(const AppState& st);
// Captures leave our own windows out of their pictures (not a portal stream's).
bool own_windows_left_out(const AppState& st);
// Whether `kind` can be granted on this desktop at all: a desktop whose
// capture start asks (a portal's) never shows applications clicks and keys,
// so no control may offer that grant.
bool permission_applies(const AppState& st, capture::PermissionKind kind);
// The pending permissions (PermissionRoduzeda::pending_kinds) that apply here.
std::vector<capture::PermissionKind> pending_permissions(const AppState& st);
// Whether a take can hide the windows of other applications: an X server
// lets us unmap them; a desktop whose capture start asks (Wayland's portal)
// lets no application touch another's windows.
bool other_apps_hideable(const AppState& st);
// The take will show our own windows (the record bar): the settings ask to
// leave them out, and this desktop's capture cannot.
bool own_windows_recorded(const AppState& st);

}  // namespace pivra::state
