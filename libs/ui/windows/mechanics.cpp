#include "ui/windows/mechanics.h"

#include <fmt/format.h>

#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/diag.h"
#include "ui/home/home_view.h"
#include "ui/windows/shot_flows.h"
#include "ui/windows/window_shapes.h"
#include "ui/x11_win/capture_exclusion.h"
#include "ui/x11_win/dialogs.h"
#include "ui/x11_win/native.h"
#include "ui/x11_win/sway_ipc.h"

namespace pivra::windows {

using home::HomeView;

namespace {
// The windows a screenshot took off the screen, to be shown again after it.
// Where sway tiles them, the order of the tiles before, ours and other
// applications': a window unmapped and mapped again comes back as a new
// tile beside the focused one, so the editor would swap places with
// Settings, or with the terminal beside it, with every shot.
struct HiddenForShot {
  std::vector<gui::WindowId> ids;
  std::vector<std::string> tile_order;
  // The shot's own windows (the pickers' overlays) taken off the screen in
  // this turn of the loop, for the grab that follows them in it.
  std::vector<x11_win::VacatedWindow> just_vacated;
};
HiddenForShot& hidden_state(gui::App& app) {
  if (!app.try_global<HiddenForShot>()) app.set_global(HiddenForShot{});
  return *app.try_global<HiddenForShot>();
}
std::vector<gui::WindowId>& hidden_for_shot(gui::App& app) { return hidden_state(app).ids; }

std::string own_app_id() { return QGuiApplication::desktopFileName().toStdString(); }

// The order of the tiles, taken before the first window of a shot goes.
void remember_tile_order(gui::App& app) {
  HiddenForShot& hidden = hidden_state(app);
  if (!hidden.ids.empty() || !x11_win::compositor_places_windows() || !x11_win::sway::available()) return;
  hidden.tile_order = x11_win::sway::tile_order(own_app_id()).value_or(std::vector<std::string>{});
}

bool is_settings_title(std::string_view title) {
  const std::string_view t = base::trim_space(title);
  return t == "Settings" || t == "设置";
}
// Floating and higher windows (bars, overlays, pickers, dialogs) stay above the ordinary level.
bool at_normal_level(gui::Window& window) {
  const QWidget* w = window.qt_widget();
  return w && !(w->windowFlags() & Qt::WindowStaysOnTopHint);
}
}  // namespace

void accept_focus(gui::Window& window) {
  if (QWidget* w = window.qt_widget()) {
    x11_win::set_window_flags(w, {}, Qt::WindowDoesNotAcceptFocus);
    w->setAttribute(Qt::WA_ShowWithoutActivating, false);
  }
}

void order_window_front(gui::Window& window) {
  accept_focus(window);
  window.show();
  x11_win::force_window_front(window);
  window.activate();
}

void send_window_to_back(gui::Window& window) {
  const std::uint32_t id = x11_win::native_window(window);
  if (!id) return;
  QWidget* w = window.qt_widget();
  x11_win::set_window_flags(w, {}, Qt::WindowStaysOnTopHint);
  x11_win::set_net_states(id, {x11_win::NetState::Above}, false);
  w->lower();
}

bool is_window_visible(gui::Window& window) {
  if (!x11_win::on_main_thread()) return false;
  const QWidget* w = window.qt_widget();
  return w && w->isVisible() && !w->isMinimized();
}

CaptureFlags capture_flags_for(state::RecordingPhase phase, const settings::Settings& settings,
                               std::int64_t bar_window_number) {
  CaptureFlags f;
  f.recording_active = phase >= state::RecordingPhase::Countdown && phase <= state::RecordingPhase::Saving;
  if (!f.recording_active) return f;
  // Recording the bar's own window keeps the bar in the picture.
  const bool records_bar = settings.last_source == settings::CaptureSourceKind::window && settings.last_window &&
                           bar_window_number > 0 &&
                           *settings.last_window == static_cast<std::uint64_t>(bar_window_number);
  f.bars_capturable = records_bar || !settings.recording.hide_pivra;
  return f;
}

void sync_capture_exclusion(const StateHandle& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st) return;
  auto& switches = x11_win::capture_switches();
  const CaptureFlags f =
      capture_flags_for(st->phase, st->settings, switches.followed_window.load(std::memory_order_acquire));
  switches.shows_own_windows.store(f.recording_active);
  switches.shows_bars.store(f.bars_capturable, std::memory_order_release);
  // Twice: a window that changed its title or size during the first walk is caught by the second.
  x11_win::exclude_windows_from_capture(app);
  x11_win::exclude_windows_from_capture(app);
}

void clear_capture_exclusion(gui::App& app) {
  auto& switches = x11_win::capture_switches();
  switches.shows_own_windows.store(false);
  switches.shows_bars.store(false, std::memory_order_release);
  x11_win::exclude_windows_from_capture(app);
}

void apply_include_pivra(const StateHandle& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st) return;
  x11_win::capture_switches().shows_ocr_window.store(st->settings.screenshot.include_pivra);
  x11_win::exclude_windows_from_capture(app);
}

std::optional<gui::Bounds> foot_bar_frame(const StateHandle& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st || st->bar_hidden) return std::nullopt;
  for (const gui::WindowHandleSlot& slot : {st->window_slots.capture_bar, st->window_slots.record_bar})
    if (gui::Window* w = slot ? live_window(app, slot.id()) : nullptr) return w->native_bounds();
  return std::nullopt;
}

std::vector<gui::Bounds> card_frames(const gui::WindowHandleList& cards, gui::App& app) {
  std::vector<gui::Bounds> frames;
  for (const gui::WindowHandleSlot& slot : cards)
    if (gui::Window* w = live_window(app, slot.id()); w && is_window_visible(*w)) frames.push_back(w->native_bounds());
  return frames;
}

namespace {
// A window of ours that a screenshot taken without our windows hides. Every
// window of the application is ours by creation, so none is told by its title
// (the capture bar reads as the product's name); only the settings window
// stays, as the capture exclusion keeps it in every picture.
bool hidden_by_shot(gui::Window& w, ShotHiding hiding, const gui::WindowHandleSlot& capture_bar) {
  if (is_settings_title(w.title()) || !is_window_visible(w)) return false;
  return hiding == ShotHiding::all_own || at_normal_level(w) || capture_bar == w.id();
}

// The capture bar, where a shot takes it off the screen too: a compositor
// that places our windows itself (Wayland's) puts it where it likes, over
// the area as likely as not, and its frames hold every window (there the
// bar would be in the shot, and a scrolling capture's wheel would turn
// over it).
gui::WindowHandleSlot capture_bar_hidden_by_shot(const StateHandle& s, gui::App& app) {
  if (!x11_win::compositor_places_windows()) return {};
  return read_slot(s, &state::AppState::WindowSlots::capture_bar, app);
}
}  // namespace

void note_vacated_for_shot(std::vector<x11_win::VacatedWindow> windows, gui::App& app) {
  if (windows.empty()) return;
  std::vector<x11_win::VacatedWindow>& noted = hidden_state(app).just_vacated;
  const bool first = noted.empty();
  noted.insert(noted.end(), windows.begin(), windows.end());
  // Only a grab of this turn follows them: later ones find them long gone.
  if (first) app.defer([](gui::App& a) { hidden_state(a).just_vacated.clear(); });
}

std::vector<x11_win::VacatedWindow> hide_home_for_shot(const StateHandle& s, gui::App& app, ShotHiding hiding) {
  // The pickers' overlays leave the screen whatever the settings keep of ours.
  std::vector<x11_win::VacatedWindow> vacated = std::exchange(hidden_state(app).just_vacated, {});
  apply_include_pivra(s, app);
  const state::AppState* st = s.read(app);
  if (!st || st->settings.screenshot.include_pivra) return vacated;
  const gui::WindowHandleSlot home = read_slot(s, &state::AppState::WindowSlots::home, app);
  if (x11_win::on_main_thread()) {
    remember_tile_order(app);
    std::vector<gui::WindowId>& hidden = hidden_for_shot(app);
    const gui::WindowHandleSlot bar = capture_bar_hidden_by_shot(s, app);
    for (gui::Window* w : app.windows()) {
      if (!hidden_by_shot(*w, hiding, bar)) continue;
      vacated.push_back({w->native_window_id(), w->native_bounds()});
      // By the toolkit, not the X server alone: a Wayland window has no X window to unmap.
      w->hide_native();
      // The home window stays hidden; the others come back after the shot.
      if (!(home && home.id() == w->id()) && std::ranges::find(hidden, w->id()) == hidden.end())
        hidden.push_back(w->id());
    }
  }
  hide_home_window(s, 2, app);
  // Whatever ends the shot, the pump gives these back once none is under way.
  if (windows_hidden_for_shot(app)) defer_close_shot_ui(s, app);
  return vacated;
}

void hide_window_for_shot(gui::Window& window, gui::App& app) {
  remember_tile_order(app);
  window.hide_native();
  std::vector<gui::WindowId>& hidden = hidden_for_shot(app);
  if (std::ranges::find(hidden, window.id()) == hidden.end()) hidden.push_back(window.id());
}

bool windows_hidden_for_shot(gui::App& app) {
  const HiddenForShot* hidden = app.try_global<HiddenForShot>();
  return hidden && !hidden->ids.empty();
}

void show_windows_hidden_for_shot(gui::App& app) {
  const std::vector<gui::WindowId> hidden = std::exchange(hidden_for_shot(app), {});
  std::vector<std::string> order = std::exchange(hidden_state(app).tile_order, {});
  for (const gui::WindowId id : hidden)
    if (gui::Window* w = live_window(app, id)) w->show();
  // Only our windows on screen again come back as tiles (Home stays away).
  const std::string own = x11_win::sway::own_tile_key("");
  std::erase_if(order, [&](const std::string& key) {
    return key.starts_with(own) && std::ranges::none_of(app.windows(), [&](gui::Window* w) {
             return x11_win::sway::own_tile_key(w->title()) == key && is_window_visible(*w);
           });
  });
  x11_win::sway::restore_tile_order_when_mapped(own_app_id(), std::move(order));
}

void hide_home_window(const StateHandle& s, std::uint8_t retries, gui::App& app) {
  const gui::WindowHandleSlot home = read_slot(s, &state::AppState::WindowSlots::home, app);
  if (!home) return;
  const auto handle = home.as<HomeView>();
  const bool hidden =
      handle &&
      handle->update(app, [](HomeView&, gui::Window& w, gui::Context<HomeView>&) { w.hide_native(); })
          .has_value();
  if (hidden || retries == 0) return;
  diag::log(fmt::format("hide_home_window: not reachable, {} more", retries));
  app.defer([s, retries](gui::App& a) { hide_home_window(s, static_cast<std::uint8_t>(retries - 1), a); });
}

}  // namespace pivra::windows
