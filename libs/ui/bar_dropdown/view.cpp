// The dropdown view: creation, sizing and fitting, dismissal, and the root
// frame every kind shares.

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>

#include "gui/appearance.h"
#include "gui/task.h"
#include "model/screenshot/library.h"
#include "ui/bar_dropdown/bar_dropdown.h"
#include "ui/toolkit/widgets.h"
#include "ui/bar_dropdown/parts.h"
#include "ui/x11_win/window_mask.h"

namespace pivra::bar_dropdown {

namespace {

// Tells the view when its window stops (or starts) being the active one.
class ActivationWatch final : public QObject {
 public:
  explicit ActivationWatch(std::function<void()> changed) : changed_(std::move(changed)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ActivationChange) changed_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> changed_;
};

std::uint16_t whole_pixels(float v) { return static_cast<std::uint16_t>(std::clamp(std::round(v), 0.0f, 65535.0f)); }

// Notifies the view once more after a fit, so that the guard looks again.
gui::Task<void> settle_task(WeakView view, gui::AsyncApp async) {
  (void)async.update([view](gui::App& app) {
    app.defer([view](gui::App& a) { (void)view.update(a, [](BarDropdownView&, auto& cx) { cx.notify(); }); });
  });
  co_return;
}

// The popup is not active while it is made; from the first deferred update on
// losing activation closes it.
gui::Task<void> arm_after_first_frame(WeakView view, gui::AsyncApp async) {
  (void)async.update([view](gui::App& app) {
    app.defer([view](gui::App& a) {
      (void)view.update(a, [](BarDropdownView& v, auto& cx) {
        v.armed = true;
        cx.notify();
      });
    });
  });
  co_return;
}

}  // namespace

gui::Size dropdown_size(BarDropdownKind kind, const state::AppState& st, const ListState& lists) {
  switch (kind) {
    case BarDropdownKind::Camera: return camera_size(lists.cameras);
    case BarDropdownKind::SysAudio: return sys_audio_size(st.settings.recording.sys_audio_mode == settings::SysAudioMode::app);
    case BarDropdownKind::CleanDesktop: return clean_desktop_size(st);
    case BarDropdownKind::Home: return home_size(st.capture_bar_records, lists);
    case BarDropdownKind::None: break;
  }
  return {0, 0};
}

std::vector<gui::Bounds> dropdown_cards(BarDropdownKind kind, const state::AppState& st, const ListState& lists) {
  switch (kind) {
    case BarDropdownKind::SysAudio: return sys_audio_cards(st.settings.recording.sys_audio_mode == settings::SysAudioMode::app);
    case BarDropdownKind::Home: return home_cards(st.capture_bar_records, lists);
    case BarDropdownKind::Camera:
    case BarDropdownKind::CleanDesktop:
    case BarDropdownKind::None: break;
  }
  return {{{0, 0}, dropdown_size(kind, st, lists)}};
}

gui::Point dropdown_origin(gui::Bounds bar, float click_x, gui::Size size, DropdownPlace place) {
  const gui::Point at{bar.origin.x + click_x - 16, bar.origin.y - size.height - 6};
  switch (place) {
    case DropdownPlace::OnScreen: return {std::max(at.x, 8.0f), std::max(at.y, 8.0f)};
    case DropdownPlace::AgainstBar: return at;
  }
  return at;
}

bool FitGuard::should_fit(gui::Size want, gui::Size have) {
  const std::pair<std::uint16_t, std::uint16_t> w{whole_pixels(want.width), whole_pixels(want.height)};
  const bool has_size = w == std::pair{whole_pixels(have.width), whole_pixels(have.height)};
  if (last_fit == w) {
    if (has_size || fit_repeats > 11) return false;
    ++fit_repeats;
    return true;
  }
  last_fit = w;
  fit_repeats = has_size ? 0 : 1;
  return true;
}

BarDropdownView BarDropdownView::create(StateHandle state, BarDropdownKind kind, gui::Window& window,
                                        gui::Context<BarDropdownView>& cx) {
  cx.observe(state, [](BarDropdownView&, const StateHandle&, gui::Context<BarDropdownView>& c) { c.notify(); })
      .detach();
  BarDropdownView view;
  view.app_state = std::move(state);
  view.kind = kind;
  // The activation observer: an armed popup that is no longer active closes.
  const WeakView self = cx.weak_entity();
  gui::App* app = &cx.app();
  const gui::WindowId id = window.id();
  auto watch = std::make_shared<ActivationWatch>([self, app, id] {
    gui::Window* w = app->window(id.index, id.version);
    if (!w) return;
    (void)self.update(*app, [w](BarDropdownView& v, gui::Context<BarDropdownView>& c) {
      if (w->is_active()) v.was_active = true;
      else if (v.armed && v.was_active) close_popup(v, *w, c);
    });
  });
  if (QWidget* q = window.qt_widget()) q->installEventFilter(watch.get());
  view.activation_watch = std::move(watch);
  view.load_data(cx);
  cx.spawn(&arm_after_first_frame).detach();
  return view;
}

gui::WindowOptions BarDropdownView::window_options(gui::Point origin, gui::Size size) {
  gui::WindowOptions o;
  o.kind = gui::WindowKind::PopUp;
  o.centered = false;
  o.origin = origin;
  o.size = size;
  o.min_size = gui::Size{160, 48};
  o.decorated = false;
  o.transparent = true;
  o.focus = true;
  o.show = true;
  o.movable = false;
  o.resizable = false;
  o.minimizable = false;
  return o;
}

void BarDropdownView::dismiss(gui::App& app) {
  (void)app_state.update(app, [](state::AppState& st, gui::Context<state::AppState>& cx) {
    st.bar_dropdown = BarDropdownKind::None;
    st.window_slots.bar_dropdown.reset();
    cx.notify();
  });
}

void close_popup(BarDropdownView& view, gui::Window& window, gui::Context<BarDropdownView>& cx) {
  view.dismiss(cx.app());
  cx.app().close_window(window);
}

ListState BarDropdownView::lists_now() const {
  ListState lists;
  if (cameras) lists.cameras = cameras->size();
  if (recent_recordings) lists.recordings = recent_recordings->size();
  if (shots) lists.shots = shots->size();
  if (hovered_shot && shots)
    lists.hovered_shot = std::ranges::any_of(
        *shots, [&](const ShotQuickRow& r) { return screenshot::same_path(r.entry.path, *hovered_shot); });
  return lists;
}

gui::Size BarDropdownView::content_size(const state::AppState& st) const { return dropdown_size(kind, st, lists_now()); }

gui::Element BarDropdownView::render(gui::Window& window, gui::Context<BarDropdownView>& cx) {
  const state::AppState* st = app_state.read(cx.app());
  // 1. No longer wanted: another chip was chosen, or it was closed elsewhere.
  if (!st || st->bar_dropdown != kind) return gui::div();
  // 2. Focus until armed; an armed popup that lost activation closes.
  if (window.is_active()) was_active = true;
  if (!armed) {
    window.focus(focus_handle);
  } else if (was_active && !window.is_active()) {
    close_popup(*this, window, cx);
    return gui::div();
  }
  // 3. and 4. The size the panel adds up to, fitted with the guard; the kept edge is the one next to the bar.
  const gui::Size size = content_size(*st);
  if (fit.should_fit(size, window.viewport_size())) {
    x11_fit(window, size);
    cx.spawn(&settle_task).detach();
  }
  x11_win::cut_to_without_compositor(window, dropdown_cards(kind, *st, lists_now()), kCardCorner);
  // 5. The palette, the kind's panel and the root frame.
  const capture_bar::BarPalette p = capture_bar::BarPalette::for_theme(st->settings.general.theme, gui::window_appearance(cx.app()));
  gui::Element panel;
  std::string_view panel_id;
  switch (kind) {
    case BarDropdownKind::Camera:
      panel = camera_menu(p, *st, cameras, cx);
      panel_id = ids::kCameraPanel;
      break;
    case BarDropdownKind::SysAudio:
      panel = sys_audio_menu(p, *st, apps, cx);
      panel_id = ids::kSysPanel;
      break;
    case BarDropdownKind::CleanDesktop:
      panel = clean_desktop_menu(p, *st, cx);
      panel_id = ids::kCleanPanel;
      break;
    case BarDropdownKind::Home:
      panel = st->capture_bar_records ? recent_recordings_card(p, *this, cx) : recent_shots_panel(p, *this, cx);
      panel_id = st->capture_bar_records ? ids::kHomePanel : ids::kShotHomePanel;
      break;
    case BarDropdownKind::None: return gui::div();
  }
  const WeakView self = cx.weak_entity();
  return gui::div()
      .id(std::string(ids::kRoot))
      .track_focus(focus_handle)
      .size_full()
      .capture_key_down([self](const gui::KeyDownEvent& e, gui::Window& w, gui::App& app) {
        if (e.key != "escape") return;
        w.stop_propagation();
        (void)self.update(app, [&w](BarDropdownView& v, gui::Context<BarDropdownView>& c) { close_popup(v, w, c); });
      })
      .child(toolkit::widgets::fade_in_maybe_slide(std::move(panel), std::string(panel_id), false));
}

}  // namespace pivra::bar_dropdown
