// The pins and the UI-snapshot mode: pins opened from a shot, an image file
// or an annotate document and the state's list of them kept to the open
// ones; the snapshot badges over the application's windows and the picture
// of the window a badge names, written to the desktop folder.

#include <QImage>
#include <QStandardPaths>
#include <QWidget>

#include <filesystem>

#include <fmt/format.h>

#include "base/diag.h"
#include "gui/task.h"
#include "i18n/manager.h"
#include "model/screenshot/naming.h"
#include "render/shot/image_overlay.h"
#include "ui/shot_windows/badges.h"
#include "ui/shot_windows/pin_view.h"
#include "ui/windows/app_windows.h"
#include "ui/windows/mechanics.h"
#include "ui/windows/shot_flows.h"
#include "ui/windows/window_shapes.h"
#include "ui/x11_win/native.h"
#include "ui/x11_win/overlays.h"

namespace pivra::windows {

namespace {

using shot_windows::ShotPinView;
using shot_windows::UiShotBadge;

// The UI-snapshot mode: the session's number (one more on every start and
// every end, so a late step of an old session never ends a new one), the
// badge windows and the frames of the windows they stand for. UI thread only.
struct UiShotSession {
  std::uint64_t token = 0;
  bool active = false;
  gui::WindowHandleList badges;
  std::vector<gui::WindowId> targets;
};
UiShotSession& ui_shot_session(gui::App& app) {
  if (!app.try_global<UiShotSession>()) app.set_global(UiShotSession{});
  return *app.try_global<UiShotSession>();
}

// The application's windows a badge can stand for: shown, not one of the
// floating screenshot or overlay windows.
std::vector<gui::Window*> badgeable_windows(gui::App& app) {
  std::vector<gui::Window*> out;
  for (gui::Window* w : app.windows()) {
    const QWidget* q = w->qt_widget();
    if (!q || !q->isVisible() || w->root_type() == typeid(UiShotBadge)) continue;
    if (x11_win::is_overlay_title(x11_win::window_name(*w))) continue;
    out.push_back(w);
  }
  return out;
}

void open_pin(const StateHandle& s, ShotRecord shot, std::optional<std::function<void(gui::App&)>> reopen,
              gui::App& app) {
  prune_shot_pins(s, app);
  auto view = ShotPinView::make(s, std::move(shot), std::move(reopen));
  if (!view) return;  // a buffer short of its size: no pin, no message
  const gui::WindowOptions options = ShotPinView::window_options(view->pixel_width, view->pixel_height);
  auto opened = gui::open_window<ShotPinView>(app, options, [&](gui::Window&, gui::App& a) {
    return a.new_entity<ShotPinView>([&](gui::Context<ShotPinView>&) { return std::move(*view); });
  });
  if (!opened) {
    std::fprintf(stderr, "打开 Pin 窗失败：%s\n", opened.error().message().c_str());
    return;
  }
  (void)s.update(app, [&](state::AppState& st, gui::Context<state::AppState>&) {
    st.window_slots.shot_pins.push_back(*opened);
  });
}

}  // namespace

void prune_shot_pins(const StateHandle& s, gui::App& app) {
  (void)prune_list(s, &state::AppState::WindowSlots::shot_pins, app);
}

void open_shot_pin_session(const StateHandle& s, ShotRecord shot, gui::App& app) {
  open_pin(s, std::move(shot), std::nullopt, app);
}

void open_shot_pin_session(const StateHandle& s, ShotRecord shot, std::function<void(gui::App&)> reopen_document,
                           gui::App& app) {
  open_pin(s, std::move(shot), std::move(reopen_document), app);
}

void with_shot_file(const StateHandle& s, std::filesystem::path path, ShotFileThen then, gui::App& app) {
  struct Task {
    static gui::Task<void> run(gui::AsyncApp async, StateHandle s, std::filesystem::path path, ShotFileThen then) {
      auto job = async.background().run([path] { return shot_image_overlay::decode_image_bgra_path(path); });
      auto image = co_await job;
      (void)async.update([&](gui::App& a) {
        if (!image) {
          diag::log("shot file: cannot read " + path.string());
          ops(a).open_shot_toast(s, manager::t("shot-failed"), a);
          return;
        }
        ShotRecord shot;
        shot.path = path;
        shot.width = image->width;
        shot.height = image->height;
        shot.capture_rect = {0, 0, double(image->width), double(image->height)};
        shot.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(image->pixels));
        then(s, std::move(shot), a);
      });
    }
  };
  app.foreground().spawn(Task::run(app.to_async(), s, std::move(path), std::move(then))).detach();
}

void open_shot_pin_file(const StateHandle& s, const std::filesystem::path& path, gui::App& app) {
  with_shot_file(
      s, path,
      [](const StateHandle& st, ShotRecord shot, gui::App& a) { open_shot_pin_session(st, std::move(shot), a); }, app);
}

// ---------------------------------------------------------------- the UI-snapshot mode

void ui_shot_stop(gui::App& app) {
  UiShotSession& session = ui_shot_session(app);
  ++session.token;
  session.active = false;
  const gui::WindowHandleList badges = std::exchange(session.badges, {});
  session.targets.clear();
  for (const auto& handle : badges)
    if (gui::Window* w = live_window(app, handle.id())) app.close_window(*w);
}

void ui_shot_toggle(gui::App& app) {
  if (ui_shot_session(app).active) {
    ui_shot_stop(app);
    return;
  }
  const auto windows = badgeable_windows(app);
  if (windows.empty()) {
    diag::log("ui shot: no visible windows");
    return;
  }
  UiShotSession& session = ui_shot_session(app);
  ++session.token;
  session.active = true;
  const StateHandle s = state::app_state(app);
  std::uint8_t number = 0;
  for (gui::Window* target : windows) {
    if (number == UINT8_MAX) break;
    ++number;
    const gui::Bounds frame = target->native_bounds();
    const gui::WindowId id = target->id();
    auto opened = gui::open_window<UiShotBadge>(app, UiShotBadge::window_options(), [&](gui::Window&, gui::App& a) {
      return a.new_entity<UiShotBadge>([&](gui::Context<UiShotBadge>& cx) { return UiShotBadge(s, frame, number, cx); });
    });
    if (!opened) continue;
    ui_shot_session(app).badges.push_back(*opened);
    ui_shot_session(app).targets.push_back(id);
  }
}

std::optional<std::filesystem::path> ui_shot_capture_window(std::uint8_t badge, gui::App& app) {
  UiShotSession& session = ui_shot_session(app);
  if (badge == 0 || badge > session.targets.size()) return std::nullopt;
  const gui::WindowId id = session.targets[badge - 1];
  ui_shot_stop(app);
  gui::Window* w = app.window(id.index, id.version);
  if (!w) return std::nullopt;
  const QImage image = w->grab();
  if (image.isNull()) return std::nullopt;
  std::filesystem::path desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
  if (desktop.empty()) return std::nullopt;
  std::error_code ec;
  std::filesystem::create_directories(desktop, ec);
  const std::filesystem::path file = screenshot::next_shot_path(desktop);
  if (!image.save(QString::fromStdString(file.string()), "PNG")) {
    diag::log("ui shot: cannot write " + file.string());
    return std::nullopt;
  }
  diag::log("ui shot: wrote " + file.string());
  return file;
}

// ---------------------------------------------------------------- the window operations

void AppWindows::open_shot_pin_session(const StateHandle& s, state::ShotRecord shot, gui::App& app) {
  windows::open_shot_pin_session(s, std::move(shot), app);
}

void AppWindows::open_shot_file(const StateHandle& s, ShotFileUse use, std::filesystem::path path, gui::App& app) {
  if (use == ShotFileUse::Pin) {
    open_shot_pin_file(s, path, app);
    return;
  }
  if (use == ShotFileUse::RecognizeText) {
    recognize_shot_file(s, std::move(path), app);
    return;
  }
  if (use == ShotFileUse::Annotate || use == ShotFileUse::Package) {
    open_shot_annotate_file(s, std::move(path), app);
    return;
  }
  // Present: the file shown as a new capture is (the after-capture card, as the settings say).
  with_shot_file(
      s, std::move(path),
      [](const StateHandle& st, ShotRecord shot, gui::App& a) { windows::present_shot(st, std::move(shot), a); }, app);
}

void AppWindows::ui_shot_toggle(gui::App& app) { windows::ui_shot_toggle(app); }
void AppWindows::ui_shot_capture_window(std::uint8_t badge, gui::App& app) {
  (void)windows::ui_shot_capture_window(badge, app);
}
void AppWindows::ui_shot_stop(gui::App& app) { windows::ui_shot_stop(app); }

}  // namespace pivra::windows
