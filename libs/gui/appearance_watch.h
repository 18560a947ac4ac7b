#pragma once
// Follows the desktop's light or dark preference while the application
// runs, so that windows whose theme is "system" change with the desktop on
// their next frame. The preference comes from the desktop portal's Settings
// interface (its `org.freedesktop.appearance` `color-scheme`, which GNOME,
// KDE and the wlroots portals keep) and its SettingChanged signal: a signal
// match on the session bus, asleep at rest. Where the portal says nothing
// (no portal, "no preference") the settings tool and the palette answer, as
// `refresh_window_appearance` asks them.

#include <memory>

#include "gui/app.h"
#include "gui/appearance.h"

class QDBusConnection;

namespace pivra::gui {

class AppearanceWatch {
 public:
  AppearanceWatch(App& app, const QDBusConnection& bus);
  ~AppearanceWatch();
  AppearanceWatch(const AppearanceWatch&) = delete;
  AppearanceWatch& operator=(const AppearanceWatch&) = delete;

  class Listener;

 private:
  std::unique_ptr<Listener> listener_;
};

// The portal's value: 1 prefers dark, 2 prefers light, 0 (and anything
// else) says nothing.
std::optional<Appearance> appearance_from_portal_scheme(std::uint32_t value);

// Starts the watch on the session bus for the application's lifetime (an
// App global) and asks the desktop once now.
void watch_window_appearance(App& app);

}  // namespace pivra::gui
