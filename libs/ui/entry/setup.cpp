#include "ui/entry/setup.h"

#include <QGuiApplication>
#include <QScreen>

#include "base/diag.h"
#include "i18n/manager.h"
#include "ui/services/crash.h"

namespace pivra::ui {

void setup(gui::App& app, base::Receiver<std::string> urls, const settings::Settings& settings) {
  diag::begin_session();
  diag::log("launch: begin");
  // The application state, its menus, key bindings, action handlers, global
  // hotkeys, status item and first windows are set up from here once they exist.
  manager::init(settings.general.locale ? std::optional<std::string_view>(*settings.general.locale)
                                        : std::nullopt);
  app.set_global(UrlQueue{std::move(urls)});
  diag::log("---- app launched ----");
  crash::spawn_upload(settings.advanced);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect bounds = screen->geometry();
    crash::note_screen_size(static_cast<std::uint32_t>(bounds.width()), static_cast<std::uint32_t>(bounds.height()));
  }
}

}  // namespace pivra::ui
