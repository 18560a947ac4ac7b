#include "ui/capture_bar/capture_control_bar.h"

#include <QCursor>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/diag.h"
#include "capture/iphone/ios_device.h"
#include "gui/appearance.h"
#include "gui/task.h"
#include "ui/capture_bar/bar_windows.h"
#include "ui/capture_bar/parts.h"
#include "ui/x11_win/bar_window.h"
#include "ui/x11_win/capture_exclusion.h"
#include "ui/x11_win/dialogs.h"
#include "ui/x11_win/overlays.h"
#include "ui/x11_win/window_mask.h"
#include "ui/services/brand.h"

namespace pivra::capture_bar {

namespace {

using namespace std::chrono_literals;
using Size16 = std::pair<std::uint16_t, std::uint16_t>;

std::uint16_t whole_px(float v) { return static_cast<std::uint16_t>(std::clamp(std::round(v), 0.f, 65535.f)); }
Size16 whole(gui::Size s) { return {whole_px(s.width), whole_px(s.height)}; }

// While a permission is missing the bar looks again this often (a grant
// made in the desktop's settings reaches the bar); with all granted it sleeps.
constexpr auto kPermissionPoll = 2s;

// After every notification of the state: the hand-over once a recording is
// under way; while idle in recording mode the speaker notes as the setting
// says, whenever that changed.
void follow_state(CaptureControlBarView& v, gui::Context<CaptureControlBarView>& cx) {
  const state::AppState* st = v.app_state.read(cx);
  if (!st) return;
  const StateHandle s = v.app_state;
  if (st->phase != state::RecordingPhase::Idle) {
    if (!v.handed_over) {
      v.handed_over = true;
      cx.defer([s](gui::App& a) { bar_windows(a).switch_to_record_bar(s, a); });
    }
    // A recording leaves the notes to the recording control.
    v.notes_shown.reset();
    return;
  }
  v.handed_over = false;
  if (!st->capture_bar_records) return;
  const bool notes = st->settings.recording.show_speaker_notes;
  if (v.notes_shown == notes) return;
  v.notes_shown = notes;
  cx.defer([s, notes](gui::App& a) {
    if (notes) bar_windows(a).open_speaker_notes(s, a);
    else bar_windows(a).close_speaker_notes(s, a);
  });
}

bool permission_missing(const state::AppState& st) {
  const auto& p = st.permissions;
  return state::permission_missing(p.screen_recording) || state::permission_missing(p.microphone) ||
         state::permission_missing(p.camera) || state::permission_missing(p.input_monitoring);
}

// Every 2 s while a permission is missing: the permissions probed again (a
// change notifies the state, which re-renders the bar). Ends with the bar or
// once everything is granted.
gui::Task<void> permission_poll(WeakBar self, gui::AsyncApp async) {
  for (;;) {
    auto wait = gui::sleep_for(kPermissionPoll);
    co_await wait;
    auto missing = async.update(self, [&](CaptureControlBarView& v, gui::Context<CaptureControlBarView>& cx) {
      const state::AppState* st = v.app_state.read(cx);
      if (!st || st->phase != state::RecordingPhase::Idle) return st != nullptr;
      (void)v.app_state.update(cx, [](state::AppState& app_st, gui::Context<state::AppState>& scx) {
        app_st.refresh_permissions(scx);
      });
      st = v.app_state.read(cx);
      return st && permission_missing(*st);
    });
    // A bar busy in its own update tries again at the next round.
    if (!missing) {
      if (missing.error() == gui::UpdateError::Unreadable) continue;
      co_return;
    }
    if (!*missing) co_return;
  }
}

}  // namespace

bool on_body(const std::vector<std::string>& ids_under_pointer) {
  return std::ranges::all_of(ids_under_pointer, [](const std::string& id) { return id == ids::kRoot || id == ids::kTray; });
}

BarShape bar_shape(const state::AppState& st) {
  const bool records = st.capture_bar_records;
  return {st.settings.recording.bar_style == settings::BarStyle::labeled, !records,
          records && st.settings.last_source == settings::CaptureSourceKind::display};
}

CaptureControlBarView CaptureControlBarView::create(StateHandle state, gui::Context<CaptureControlBarView>& cx) {
  cx.observe(state, [](CaptureControlBarView& v, const StateHandle&, gui::Context<CaptureControlBarView>& vcx) {
      follow_state(v, vcx);
      vcx.notify();
    }).detach();
  if (const state::AppState* st = state.read(cx); st && permission_missing(*st))
    cx.spawn([](WeakBar self, gui::AsyncApp async) { return permission_poll(std::move(self), std::move(async)); })
        .detach();
  // The state as it is when the bar opens: a take already under way, the
  // notes to show (notes that are off need no closing: none are open).
  cx.defer([self = cx.weak_entity()](gui::App& a) {
    (void)self.update(a, [](CaptureControlBarView& v, gui::Context<CaptureControlBarView>& vcx) {
      if (const state::AppState* st = v.app_state.read(vcx); st && !st->settings.recording.show_speaker_notes)
        v.notes_shown = false;
      follow_state(v, vcx);
    });
  });
  // Connected devices are known by the time the source chips are opened.
  capture::ios_device::warmup_ios_devices();
  return CaptureControlBarView{std::move(state), std::nullopt, 0, false, std::nullopt};
}

gui::WindowOptions CaptureControlBarView::window_options(const BarShape& shape,
                                                         std::optional<gui::DisplayInfo> display) {
  gui::WindowOptions o{.kind = gui::WindowKind::PopUp,
                       .size = bar_size(shape),
                       .min_size = gui::Size{180, 48},
                       .decorated = false,
                       .transparent = true,
                       .focus = true,
                       .show = true,
                       .movable = true,
                       .resizable = false,
                       .minimizable = false};
  // Titled with the product's name, as the record bar is, for window lists;
  // the capture verdicts know it by its role as one of the bars.
  o.title = brand::kProductName;
  o.role = std::string(kBarWindowName);
  if (display) {
    const gui::Size d = display->bounds.size;
    o.display = display->index;
    o.centered = false;
    o.origin = {(d.width - o.size.width) / 2, d.height - o.size.height - kBottomMargin};
  }
  return o;
}

std::optional<gui::DisplayInfo> CaptureControlBarView::pointer_display() {
  const QPoint p = QCursor::pos();
  std::optional<gui::DisplayInfo> primary;
  for (const gui::DisplayInfo& d : gui::displays()) {
    const gui::Bounds& b = d.bounds;
    if (p.x() >= b.origin.x && p.y() >= b.origin.y && p.x() < b.origin.x + b.size.width &&
        p.y() < b.origin.y + b.size.height)
      return d;
    if (d.primary) primary = d;
  }
  return primary;
}

bool needs_fit(CaptureControlBarView& view, Size16 want, Size16 bounds, Size16 viewport) {
  const bool settled = bounds == want && viewport == want;
  if (view.last_fit == want) {
    if (settled || view.fit_repeats >= kMaxFitRepeats) return false;
    ++view.fit_repeats;
    return true;
  }
  view.last_fit = want;
  view.fit_repeats = settled ? 0 : 1;
  return true;
}

gui::Element CaptureControlBarView::render(gui::Window& window, gui::Context<CaptureControlBarView>& cx) {
  const state::AppState* st = app_state.read(cx);
  if (!st) return gui::div().id(std::string(ids::kRoot));
  x11_win::round_window_corners(window, kBarCorner);
  const BarShape shape = bar_shape(*st);
  gui::Size size = bar_size(shape);
  size.height += rows_height(*st);
  const Size16 want = whole(size), bounds = whole(window.native_bounds().size), viewport = whole(window.viewport_size());
  const bool settled = bounds == want && viewport == want;
  if (needs_fit(*this, want, bounds, viewport)) {
    const gui::Size vp = window.viewport_size();
    diag::log(fmt::format("capture_control_bar: place size={}x{} viewport={}x{} shot={} settled={}", want.first,
                          want.second, vp.width, vp.height, shape.screenshot_mode, settled));
    // The window is resized after the frame being drawn, then the bar renders
    // once more at its new size.
    cx.app().foreground().post([async = cx.app().to_async(), id = window.id(), self = cx.weak_entity(), want] {
      (void)async.update([&](gui::App& app) {
        gui::Window* w = app.window(id.index, id.version);
        if (!w) return;
        x11_win::fit_bar_window(*w, {float(want.first), float(want.second)});
        (void)self.update(app, [](CaptureControlBarView&, gui::Context<CaptureControlBarView>& c) { c.notify(); });
      });
    });
  }
  const BarPalette palette = BarPalette::for_theme(st->settings.general.theme, gui::window_appearance(cx));
  const bool asking = st->incomplete && asking_discard == st->incomplete->path;
  gui::Element root = render_bar(*st, palette, cx.weak_entity(), asking);
  // A press on the bar's body, where no control is, moves the bar (the
  // window manager's move, as a title bar's would); it stays whole on its
  // screen (x11_win::keep_bar_on_screen).
  root.on_mouse_down(gui::MouseButton::Left, [](const gui::MouseDownEvent& e, gui::Window& w, gui::App&) {
    if (e.click_count != 1 || !on_body(w.element_ids_at(e.position))) return;
    x11_win::begin_window_drag(w);
  });
  if (!st->capture_bar_records) {
    // Screenshot mode: every drop is taken, so that one without an image can say so.
    root.on_file_drop([s = app_state](const gui::ExternalPaths& e, gui::Window&, gui::App& a) {
          bar_windows(a).drop_files(s, e.paths, a);
        });
  }
  return root;
}

}  // namespace pivra::capture_bar
