#include "ui/bar_dropdown/chips.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include "base/diag.h"
#include "capture/permissions.h"
#include "i18n/manager.h"
#include "ui/app/windows.h"
#include "ui/bar_dropdown/ops_slot.h"
#include "ui/bar_dropdown/shot_files.h"
#include "ui/x11_win/native.h"

namespace pivra::bar_dropdown {

namespace {

gui::Task<void> open_dropped_files(StateHandle state, gui::AsyncApp async, std::vector<std::filesystem::path> paths) {
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) co_await gui::sleep_for(std::chrono::milliseconds(90));
    auto load = async.background().run([path = paths[i]] {
      return load_shot_file(path, screenshot::ShotCaptureMode::area, std::nullopt, false);
    });
    LoadedShot loaded = co_await load;
    // Each file's window opens, and its effects flush, before the next file loads.
    if (!async.update([&](gui::App& app) { open_loaded_shot(state, std::move(loaded), app); })) co_return;
  }
}

gui::Task<void> refresh_cameras(std::shared_ptr<std::optional<std::size_t>> known,
                                std::shared_ptr<state::Desktop> desktop, gui::AsyncApp async) {
  auto list = async.background().run([desktop] { return desktop->camera_devices().size(); });
  const std::size_t count = co_await list;
  *known = count;
}

// The bar a dropdown stands over where the compositor places our windows
// itself (Wayland): it ignores where a window asks to be (sway centres it,
// over the bar's chips), but puts a popup where it stands against its
// parent, which is beside the chip that opened it.
gui::Window* bar_placing_popups(const StateHandle& s, gui::App& app) {
  if (!x11_win::compositor_places_windows()) return nullptr;
  const state::AppState* st = s.read(app);
  if (!st) return nullptr;
  gui::Window* bar = st->window_slots.capture_bar.window(app);
  QWidget* widget = bar ? bar->qt_widget() : nullptr;
  return widget && widget->windowHandle() ? bar : nullptr;
}

// A popup holds the pointer: a press beside it, on the bar too, reaches the
// popup and no other window. It closes the popup, as a click on another
// application's window does (the compositor's own dismissal); the press
// goes no further, so a press on the popup's own chip leaves it closed.
class PressBesideCloses final : public QObject {
 public:
  PressBesideCloses(QObject* parent, std::function<void()> close) : QObject(parent), close_(std::move(close)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonPress) return false;
    const auto* widget = static_cast<QWidget*>(watched);
    if (widget->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) return false;
    close_();
    return true;
  }

 private:
  std::function<void()> close_;
};

void dismiss_dropdown(const StateHandle& s, gui::App& app) {
  (void)s.update(app, [](state::AppState& st, gui::Context<state::AppState>& cx) {
    st.bar_dropdown = BarDropdownKind::None;
    cx.notify();
  });
  dropdown_windows(app).close_bar_dropdown(s, app);
}

// Shows the dropdown as a popup of the bar at `origin`: the compositor
// places it at its offset from the bar and closes it on a click elsewhere,
// as a menu.
void show_as_popup_of(gui::Window& dropdown, gui::Window& bar, gui::Point origin, const StateHandle& s,
                      gui::App& app) {
  QWidget* widget = dropdown.qt_widget();
  if (!widget) return dropdown.show();
  const Qt::WindowFlags hints = widget->windowFlags() & ~Qt::WindowType_Mask & ~Qt::WindowStaysOnTopHint;
  widget->overrideWindowFlags(hints | Qt::Popup | Qt::FramelessWindowHint);
  widget->winId();
  widget->windowHandle()->setFlags(widget->windowFlags());
  widget->windowHandle()->setTransientParent(bar.qt_widget()->windowHandle());
  // Above the bar may lie above the place Qt takes the bar to be at (a
  // Wayland bar reads as standing at 0, 0): the window's first geometry was
  // held on the screen, so its place is given again.
  widget->move(int(std::lround(origin.x)), int(std::lround(origin.y)));
  // Owned by the widget, as Qt's children are.
  widget->installEventFilter(std::make_unique<PressBesideCloses>(widget, [s, &app] {
                               app.defer([s](gui::App& a) { dismiss_dropdown(s, a); });
                             }).release());
  dropdown.show();
}

}  // namespace

void DropdownWindows::open_bar_dropdown(const StateHandle& s, BarDropdownKind kind, gui::Point origin, gui::Size size,
                                        gui::App& app) {
  close_bar_dropdown(s, app);
  gui::Window* bar = bar_placing_popups(s, app);
  gui::WindowOptions options = BarDropdownView::window_options(origin, size);
  if (bar) options.show = false;  // shown as its popup, below
  auto opened = gui::open_window<BarDropdownView>(
      app, options, [&](gui::Window& w, gui::App& a) {
        return a.new_entity<BarDropdownView>(
            [&](gui::Context<BarDropdownView>& cx) { return BarDropdownView::create(s, kind, w, cx); });
      });
  if (!opened) {
    std::fprintf(stderr, "Could not open the dropdown: %s\n", opened.error().message().c_str());
    return;
  }
  (void)s.update(app, [&](state::AppState& st, gui::Context<state::AppState>&) {
    st.window_slots.bar_dropdown = *opened;
  });
  // Asked for the focus, so that a click elsewhere takes it away and closes it.
  if (gui::Window* w = opened->window(app)) {
    if (bar) show_as_popup_of(*w, *bar, origin, s, app);
    w->activate();
  }
}

void DropdownWindows::close_bar_dropdown(const StateHandle& s, gui::App& app) {
  gui::WindowHandleSlot slot;
  (void)s.update(app, [&](state::AppState& st, gui::Context<state::AppState>&) {
    slot = std::exchange(st.window_slots.bar_dropdown, gui::WindowHandleSlot());
  });
  if (gui::Window* w = slot.window(app)) app.close_window(*w);
}

DropdownWindows& dropdown_windows(gui::App& app) { return installed_ops<DropdownWindows>(app); }

void set_dropdown_windows(gui::App& app, std::shared_ptr<DropdownWindows> ops) { install_ops(app, std::move(ops)); }

gui::Size first_dropdown_size(BarDropdownKind kind, const state::AppState& st, std::optional<std::size_t> cameras) {
  ListState lists;
  lists.cameras = cameras;  // the home lists are not there yet
  return dropdown_size(kind, st, lists);
}

void toggle_dropdown_at(const StateHandle& s, BarDropdownKind kind, const ChipClick& click, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st) return;
  // The two chips whose feature needs a permission ask for it instead of opening.
  const auto gate = kind == BarDropdownKind::Camera     ? std::optional(capture::PermissionKind::Camera)
                    : kind == BarDropdownKind::SysAudio ? std::optional(capture::PermissionKind::ScreenRecording)
                                                        : std::nullopt;
  if (gate && state::permission_missing(kind == BarDropdownKind::Camera ? st->permissions.camera
                                                                        : st->permissions.screen_recording)) {
    capture::permissions::request(*gate);
    (void)capture::permissions::open_privacy_settings(*gate);
    return;
  }
  const BarDropdownKind open = st->bar_dropdown;
  dropdown_windows(app).close_bar_dropdown(s, app);
  const BarDropdownKind next = open == kind ? BarDropdownKind::None : kind;
  (void)s.update(app, [&](state::AppState& now, gui::Context<state::AppState>& cx) {
    now.bar_dropdown = next;
    cx.notify();
  });
  if (next == BarDropdownKind::None) return;
  st = s.read(app);
  if (!st) return;
  const gui::Size size = first_dropdown_size(kind, *st, click.known_cameras);
  const DropdownPlace place =
      bar_placing_popups(s, app) ? DropdownPlace::AgainstBar : DropdownPlace::OnScreen;
  dropdown_windows(app).open_bar_dropdown(s, kind, dropdown_origin(click.bar, click.click_x, size, place), size, app);
}

void DropdownBarWindows::toggle_dropdown(const StateHandle& s, BarDropdownKind kind, gui::Window& bar,
                                         gui::App& app) {
  toggle_dropdown_at(s, kind, ChipClick{bar.native_bounds(), bar.mouse_position().x, *known_cameras_}, app);
  const state::AppState* st = s.read(app);
  if (!st || st->bar_dropdown == BarDropdownKind::None) return;
  app.foreground().spawn(refresh_cameras(known_cameras_, st->services().desktop, app.to_async())).detach();
}

void DropdownBarWindows::close_bar_dropdown(const StateHandle& s, gui::App& app) {
  dropdown_windows(app).close_bar_dropdown(s, app);
}

void DropdownBarWindows::drop_files(const StateHandle& s, const std::vector<std::filesystem::path>& paths,
                                    gui::App& app) {
  bar_dropdown::drop_files(s, paths, app);
}

void install_dropdown_chips(gui::App& app) { capture_bar::set_bar_windows(app, std::make_shared<DropdownBarWindows>()); }

void drop_files(const StateHandle& s, const std::vector<std::filesystem::path>& paths, gui::App& app) {
  std::vector<std::filesystem::path> kept;
  for (const auto& p : paths)
    if (is_droppable_image(p)) kept.push_back(p);
  if (kept.empty()) {
    windows::ops(app).open_shot_toast(s, manager::t("shot-drop-not-image"), app);
    return;
  }
  diag::log(fmt::format("capture_control_bar: drop {} image(s) → annotate", kept.size()));
  (void)s.update(app, [&](state::AppState&, gui::Context<state::AppState>& cx) {
    cx.spawn([s, kept](auto, gui::AsyncApp async) { return open_dropped_files(s, std::move(async), kept); })
        .detach();
  });
}

}  // namespace pivra::bar_dropdown
