#pragma once
// Global shortcuts through the desktop portal's GlobalShortcuts (KDE Plasma,
// GNOME 48 and later): a session of the portal, the application's shortcuts
// bound in it with the chords the settings give as their preferred triggers
// (the desktop may ask the user and may change them), and each press handed
// to the caller. Everything runs on the thread "pivra-shortcuts", which
// sleeps on the session bus: an idle desktop never wakes it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The shortcuts of the hotkey table: one per action, its id the action's
// number, its description the action's name.
std::vector<GlobalShortcut> shortcuts_of(const std::vector<std::pair<std::string, std::uint8_t>>& bindings);

class GlobalShortcutsSession {
 public:
  using OnActivated = std::function<void(const std::string& id)>;

  // Starts the thread, which opens the session, binds `shortcuts` and then
  // calls `on_activated` (on that thread) for each press until the session
  // is destroyed. A failure is logged; the session then stays quiet.
  static std::unique_ptr<GlobalShortcutsSession> start(std::vector<GlobalShortcut> shortcuts,
                                                       OnActivated on_activated);
  // Stops the thread and closes the portal's session.
  ~GlobalShortcutsSession();
  GlobalShortcutsSession(const GlobalShortcutsSession&) = delete;
  GlobalShortcutsSession& operator=(const GlobalShortcutsSession&) = delete;

  // Blocks until the shortcuts are bound (true) or binding failed (false).
  bool wait_bound() const;

  struct State;
  explicit GlobalShortcutsSession(std::shared_ptr<State> state);

 private:
  std::shared_ptr<State> state_;
};

}  // namespace pivra::capture::portal
