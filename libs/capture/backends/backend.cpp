#include "capture/backends/backend.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "capture/no_input_scroll_driver.h"
#include "capture/wayland/global_shortcuts.h"
#include "capture/wayland/portal.h"
#include "capture/wayland/screen_capturer.h"
#include "capture/wayland/still_capture.h"
#include "capture/x11/permissions_probe.h"
#include "capture/x11/screen_capturer.h"
#include "capture/x11/scroll_target.h"
#include "capture/x11/sources.h"
#include "capture/x11/still_capture.h"

namespace pivra::capture::backend {

namespace {

bool set(const char* value) { return value && *value; }

template <class T>
std::unique_ptr<StillCapturer> make_still() {
  return std::make_unique<T>();
}

template <class T>
std::unique_ptr<ScreenStream> make(SessionClock clock, std::uint32_t flags, std::optional<std::int32_t> pid) {
  return std::make_unique<ScreenStreamOf<T>>(clock, flags, pid);
}

// Recording frames go to the encoder, which converts to YUV: the grabber's
// opaque-alpha pass is skipped for them.
std::unique_ptr<ScreenStream> make_x11_recording(SessionClock clock, std::uint32_t flags,
                                                 std::optional<std::int32_t> pid) {
  auto stream = std::make_unique<ScreenStreamOf<screen::X11ScreenCapturer>>(clock, flags, pid);
  stream->capturer().set_consumer_reads_alpha(false);
  return stream;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> area_size(const CaptureSource& source) {
  if (const auto* area = std::get_if<AreaSource>(&source)) {
    return std::pair{std::max(area->width, 1u), std::max(area->height, 1u)};
  }
  return std::nullopt;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> x11_source_size(const CaptureSource& source) {
  if (const auto* display = std::get_if<DisplaySource>(&source)) {
    auto displays = sources::list_displays();
    if (!displays) return std::nullopt;
    for (const auto& d : *displays) {
      if (d.index == display->index) return std::pair{d.width, d.height};
    }
  } else if (const auto* window = std::get_if<WindowSource>(&source)) {
    if (auto r = sources::window_bounds(window->window)) {
      return std::pair{std::uint32_t(std::max(r->width, 1.0)), std::uint32_t(std::max(r->height, 1.0))};
    }
  }
  return area_size(source);
}

std::optional<std::int32_t> x11_window_owner(std::uint32_t window) {
  if (auto p = sources::window_owner_pid(window); p && *p > 0) return *p;
  return std::nullopt;
}

PermissionState state_of(portal::memory::Remembered answer) {
  switch (answer) {
    case portal::memory::Remembered::Granted: return PermissionState::Granted;
    case portal::memory::Remembered::Denied: return PermissionState::Denied;
    case portal::memory::Remembered::NotAsked: break;
  }
  return PermissionState::NotDetermined;
}

// What the portal answered last, from the kept answers alone. Clicks and
// keys are not open to applications on Wayland.
PermissionRoduzeda wayland_permissions_fast() {
  return {state_of(portal::memory::last_answer(portal::SourceKind::Monitor)), PermissionState::Granted,
          PermissionState::Granted, PermissionState::Denied};
}

// The same, with the portal asked whether it is there: without it nothing can grant capture.
PermissionRoduzeda wayland_permissions() {
  auto out = wayland_permissions_fast();
  if (portal::ScreenCastSession::probe().version == 0) out.screen_recording = PermissionState::Denied;
  return out;
}

std::string_view wayland_denied_message() {
  switch (portal::memory::last_answer(portal::SourceKind::Monitor)) {
    case portal::memory::Remembered::Granted: return {};
    case portal::memory::Remembered::Denied: return wayland::kDeclinedMessage;
    case portal::memory::Remembered::NotAsked: break;
  }
  return wayland::kNotAskedMessage;
}

// Whether the desktop's screen sharing offers single windows: its portal
// says so in its source types (wlroots desktops' portal often offers only
// outputs). Without a portal nothing can be shared at all, windows included.
WindowChoice wayland_window_choice() {
  const std::uint32_t types = portal::ScreenCastSession::probe().source_types;
  return types & std::uint32_t(portal::SourceKind::Window) ? WindowChoice::DesktopChooser
                                                            : WindowChoice::DisplaysOnly;
}

// The portal's dialog asks; the session it opens is closed again at once.
void wayland_request_screen_capture() { (void)portal::open_remembered(portal::SourceKind::Monitor); }

std::unique_ptr<ShortcutBinding> no_shortcut_binding(const DesktopShortcuts&, std::function<void(std::uint8_t)>,
                                                     std::function<void()>) {
  return nullptr;
}

// The portal's session, its presses turned back into actions.
class PortalShortcutBinding final : public ShortcutBinding {
 public:
  explicit PortalShortcutBinding(std::unique_ptr<portal::GlobalShortcutsSession> session)
      : session_(std::move(session)) {}
  ShortcutsBound state() const override { return session_->state(); }

 private:
  std::unique_ptr<portal::GlobalShortcutsSession> session_;
};

std::unique_ptr<ShortcutBinding> wayland_bind_shortcuts(const DesktopShortcuts& shortcuts,
                                                        std::function<void(std::uint8_t)> on_hit,
                                                        std::function<void()> on_state) {
  auto listed = portal::shortcuts_of(shortcuts);
  if (listed.empty()) return nullptr;
  return std::make_unique<PortalShortcutBinding>(portal::GlobalShortcutsSession::start(
      std::move(listed),
      [on_hit = std::move(on_hit)](const std::string& id) {
        unsigned action = 0;
        const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), action);
        if (ec == std::errc() && end == id.data() + id.size() && action <= 0xff) on_hit(std::uint8_t(action));
      },
      [on_state = std::move(on_state)](ShortcutsBound) {
        if (on_state) on_state();
      }));
}

constexpr Backend kBackends[] = {
    {Kind::X11, "X11",
     "X11 session: Cobrune records the screen and logs the pointer, clicks and keys through the X server.",
     &screen::X11ScreenCapturer::warmup, &make_x11_recording, &make_still<roduzeda::X11StillCapturer>,
     &permissions::probe_fast, &permissions::probe, &permissions::denied_message, &no_shortcut_binding,
     &x11_source_size,
     &x11_window_owner, []() -> std::unique_ptr<ScrollDriver> { return std::make_unique<X11ScrollDriver>(); },
     &make_still<roduzeda::X11StillCapturer>, false, [] {}, true,
     [](const CaptureSource&) -> CaptureResult<> { return {}; }, [] {}, [] { return WindowChoice::Listed; }},
    {Kind::Wayland, "Wayland",
     "Wayland session: the desktop asks once which screen or window to share (through its "
     "screen-sharing portal) and remembers the choice. Clicks and keys are not open to applications "
     "here, so the recording goes on without them.",
     &wayland::WaylandScreenCapturer::warmup, &make<wayland::WaylandScreenCapturer>,
     &make_still<wayland::WaylandStillCapturer>, &wayland_permissions_fast, &wayland_permissions,
     &wayland_denied_message, &wayland_bind_shortcuts, &wayland::WaylandScreenCapturer::source_size, [](std::uint32_t) -> std::optional<std::int32_t> { return std::nullopt; },
     // No synthetic input: the user scrolls, over one stream of the portal.
     []() -> std::unique_ptr<ScrollDriver> { return std::make_unique<NoInputScrollDriver>(); },
     &make_still<wayland::WaylandStreamStills>, true, &wayland_request_screen_capture, false,
     &wayland::WaylandScreenCapturer::open_ahead, &wayland::WaylandScreenCapturer::close_opened_ahead,
     &wayland_window_choice},
};

}  // namespace

std::optional<Kind> choose(const char* session_type, const char* display, const char* wayland_display) {
  const bool wayland_session = session_type && std::strcmp(session_type, "wayland") == 0;
  if (set(wayland_display) && (wayland_session || !set(display))) return Kind::Wayland;
  if (set(display)) return Kind::X11;
  return std::nullopt;
}

const Backend& of(Kind kind) {
  for (const auto& b : kBackends) {
    if (b.kind == kind) return b;
  }
  return kBackends[0];
}

const Backend& current() {
  static const Backend& chosen = of(
      choose(std::getenv("XDG_SESSION_TYPE"), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"))
          .value_or(Kind::X11));
  return chosen;
}

}  // namespace pivra::capture::backend
