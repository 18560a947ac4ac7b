#include "ui/app/setup.h"

#include <QGuiApplication>
#include <QScreen>

#include <fmt/format.h>

#include <memory>
#include <thread>

#include "base/diag.h"
#include "base/large_buffer.h"
#include "capture/desktop_scale.h"
#include "capture/permissions.h"
#include "export/render_export.h"
#include "gui/tray.h"
#include "gui/window.h"
#include "i18n/manager.h"
#include "ui/app/actions.h"
#include "ui/app/handlers.h"
#include "ui/app/menus.h"
#include "ui/app/quit.h"
#include "ui/app/shortcuts.h"
#include "ui/app/shot_hotkeys.h"
#include "ui/app/tasks.h"
#include "ui/app/tray.h"
#include "ui/app/windows.h"
#include "ui/entry/run.h"
#include "ui/services/brand.h"
#include "ui/services/crash.h"
#include "ui/state/app_state.h"
#include "ui/x11_win/dock.h"
#include "ui/x11_win/keyboard_state.h"
#include "ui/x11_win/framed_places.h"
#include "ui/x11_win/frame_presenter.h"
#include "ui/x11_win/map_exposes.h"

namespace pivra::lib {

namespace {

using capture::PermissionKind;
using capture::PermissionState;

std::string_view state_name(PermissionState s) {
  switch (s) {
    case PermissionState::Granted: return "Granted";
    case PermissionState::Denied: return "Denied";
    case PermissionState::NotDetermined: return "NotDetermined";
  }
  return "Unsupported";
}

// Step 23: at most one of the two requests, on a detached thread.
void request_missing_permissions(const windows::StateHandle& s, gui::App& app) {
  const state::AppState& st = *s.read(app);
  const bool screen_missing = state::permission_missing(st.permissions.screen_recording);
  const bool input_missing = state::permission_missing(st.permissions.input_monitoring);
  if (screen_missing) {
    diag::log("launch: requesting permissions");
    std::thread([] {
      capture::permissions::request(PermissionKind::ScreenRecording);
      capture::permissions::request(PermissionKind::InputMonitoring);
    }).detach();
    windows::ops(app).open_permissions(s, true, app);
  } else if (input_missing) {
    diag::log("launch: requesting input monitoring");
    std::thread([] {
      capture::permissions::request(PermissionKind::InputMonitoring);
      const bool granted = capture::permissions::probe_fast().input_monitoring == PermissionState::Granted;
      diag::log(fmt::format("launch: input monitoring request granted={}", granted));
    }).detach();
    if (!st.settings.general.permissions_prompted) windows::ops(app).open_permissions(s, true, app);
  }
}

// What the start does once the capture bar is up: the global hotkeys, the
// tray, the tasks, the hidden home window, the permission requests and the
// crash upload.
void finish_setup(gui::App& app, const windows::StateHandle& s, base::Receiver<std::string> urls) {
  start_shot_hotkeys(app);
  base::Receiver<std::uint8_t> tray_commands = install_tray(app, gui::make_tray_icon(app));
  // URLs queued before this (the command line's) wait in order for the URL
  // task's first cycle.
  spawn_background_tasks(app, TaskSources{std::move(urls), std::move(tray_commands)});
  windows::ops(app).ensure_hidden_home(s, app);

  windows::apply_taskbar_rule(s, app);
  // Opening windows may have changed the entry in between.
  app.defer([s](gui::App& app) { windows::apply_taskbar_rule(s, app); });

  const state::AppState& st = *s.read(app);
  diag::log(fmt::format("launch: screen={} input={} prompt={}", state_name(st.permissions.screen_recording),
                        state_name(st.permissions.input_monitoring),
                        state::permission_missing(st.permissions.screen_recording)));
  request_missing_permissions(s, app);
  diag::log("---- app launched ----");

  crash::spawn_upload(s.read(app)->settings.advanced);
  // What exports killed in an earlier run (a logout that did not wait, a
  // crash) left beside their outputs.
  app.background().post([recordings = st.recordings_folder()] {
    render_export::sweep_noted_export_folders();
    render_export::remove_left_parts(recordings);
    diag::log("launch: part files of earlier exports swept");
  });
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect bounds = screen->geometry();
    crash::note_screen_size(static_cast<std::uint32_t>(bounds.width()), static_cast<std::uint32_t>(bounds.height()));
  }
}

// The capture back ends cut an area from the display that holds it, at
// that display's own scale (each Wayland output has its own): they learn
// the layout from the screens, and again whenever one comes, goes or changes.
void tell_capture_the_displays() {
  std::vector<capture::DesktopDisplay> out;
  for (const gui::DisplayInfo& d : gui::displays())
    out.push_back({{d.bounds.origin.x, d.bounds.origin.y, d.bounds.size.width, d.bounds.size.height}, d.scale, d.name});
  capture::set_desktop_displays(std::move(out));
}

void follow_the_displays() {
  tell_capture_the_displays();
  const auto watch = [](QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, qGuiApp, [] { tell_capture_the_displays(); });
  };
  for (QScreen* screen : QGuiApplication::screens()) watch(screen);
  QObject::connect(qGuiApp, &QGuiApplication::screenAdded, qGuiApp, [watch](QScreen* screen) {
    watch(screen);
    tell_capture_the_displays();
  });
  QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, qGuiApp, [] { tell_capture_the_displays(); });
}

}  // namespace

void setup(gui::App& app, base::Receiver<std::string> urls, const settings::Settings& loaded) {
  diag::begin_session();
  diag::log("launch: begin");
  // Takes, editors and exports come and go in one process: their frames
  // must not stay behind in the allocator's arenas.
  base::map_large_blocks();
  // The name the desktop shows for the untitled windows (the bars, the
  // dropdowns) and their window class: the product's, not the executable's.
  QCoreApplication::setApplicationName(QString::fromUtf8(brand::kProductName));
  // The interface's points are the desktop's pixels at its scale (a 200 %
  // screen: two pixels a point); the capture back ends read device pixels.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    capture::set_desktop_scale(screen->devicePixelRatio());
    diag::log(fmt::format("launch: desktop scale {}", screen->devicePixelRatio()));
  }
  follow_the_displays();

  // The settings that the process start read: the credential store is asked once.
  state::StateServices services = state::StateServices::system(loaded);
  services.windows = windows::state_window_steps();
  auto s = app.new_entity<state::AppState>([&] { return state::AppState::create(services); });
  diag::log("launch: state ready");

  menu::install(app);
  (void)s.update(app, [](state::AppState& st, gui::Context<state::AppState>& cx) { st.refresh_permissions(cx); });
  const auto& locale = s.read(app)->settings.general.locale;
  manager::init(locale ? std::optional<std::string_view>(*locale) : std::nullopt);
  app.set_global(state::AppHandle{s});

  if (s.read(app)->settings.advanced.verbose_log) diag::set_verbose(true);
  apply_shortcuts(app);
  x11_win::install_dock_reveal_hook(app);
  x11_win::install_frame_presenters(app);
  (void)x11_win::quiet_pointer_button_state();
  (void)x11_win::drop_map_exposes();
  (void)x11_win::keep_framed_places();
  install_quit_hook(app);
  s.read(app)->services().desktop->restore_stage();
  register_action_handlers(app);

  // The capture control bar first: the rest of the start waits for the
  // event loop's next turn, so the bar is mapped and drawn meanwhile.
  windows::Windows& w = windows::ops(app);
  w.open_record_bar(s, app);
  diag::log("launch: capture control bar ready");
  auto queued = std::make_shared<base::Receiver<std::string>>(std::move(urls));
  app.foreground().post([&app, s, queued] { finish_setup(app, s, std::move(*queued)); });
}

}  // namespace pivra::lib
