#pragma once
// Global shortcuts through the desktop portal's GlobalShortcuts (KDE Plasma,
// GNOME 48 and later): a session of the portal, the application's shortcuts
// bound in it with the chords the settings give as their preferred triggers
// (the desktop may ask the user and may change them), and each press handed
// to the caller. Everything runs on the thread "pivra-shortcuts", which
// sleeps on the session bus: an idle desktop never wakes it, and a desktop
// that hangs blocks only it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/desktop_shortcuts.h"

namespace pivra::capture::portal {

struct GlobalShortcut {
  std::string id;           // handed back on a press
  std::string description;  // what the desktop's settings list it as
  std::string trigger;      // the preferred trigger, "CTRL+SHIFT+4"; empty: none
  bool operator==(const GlobalShortcut&) const = default;
};

// A chord of the settings ("shift-cmd-4") as the portal's trigger
// ("CTRL+SHIFT+4"); nothing for a double tap or a spec that does not parse.
std::optional<std::string> portal_trigger(std::string_view spec);

// The portal's shortcuts of the application's: one per action, its id the
// action's number, listed by the shortcut's name; a chord no desktop binds
// (a double tap) left out.
std::vector<GlobalShortcut> shortcuts_of(const DesktopShortcuts& shortcuts);

class GlobalShortcutsSession {
 public:
  using OnActivated = std::function<void(const std::string& id)>;
  using OnState = std::function<void(ShortcutsBound)>;

  // Starts the thread, which asks whether the desktop has the portal, opens
  // a session, binds `shortcuts` and then calls `on_activated` for each
  // press until the session is destroyed, or until the desktop closes the
  // portal's session (Closed: the chords do nothing more, and only a new
  // session binds them again). Each change of state() is told to
  // `on_state`. Both are called on that thread. A failure is logged.
  static std::unique_ptr<GlobalShortcutsSession> start(std::vector<GlobalShortcut> shortcuts,
                                                       OnActivated on_activated, OnState on_state = {});
  // Drops whatever the thread waits for (the desktop's dialog, a call to a
  // desktop that does not answer), closes the portal's session and joins
  // the thread: it returns at once.
  ~GlobalShortcutsSession();
  GlobalShortcutsSession(const GlobalShortcutsSession&) = delete;
  GlobalShortcutsSession& operator=(const GlobalShortcutsSession&) = delete;

  ShortcutsBound state() const;
  // Blocks until the desktop answered: any state but Asking.
  ShortcutsBound wait_answered() const;

  struct State;
  explicit GlobalShortcutsSession(std::shared_ptr<State> state);

 private:
  std::shared_ptr<State> state_;
};

}  // namespace pivra::capture::portal
