#pragma once
// The sway compositor's command socket (SWAYSOCK). A Wayland compositor
// places an application's windows itself (sway centres them, over the very
// area a scrolling capture reads), and sway 1.7 gives the pointer to a
// floating window it is over whatever that window's input region says (to
// no surface at all): where sway runs, its commands put our windows where
// they belong and the overlay steps aside instead.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/unique_fd.h"

namespace pivra::x11_win::sway {

// Whether SWAYSOCK names a socket that answers.
bool available();

// Runs one command of sway's command language; whether sway said it succeeded.
bool run(std::string_view command);

// The command that floats this process's window titled `title`, without a
// border, at (x, y) of the layout.
std::string place_command(int pid, std::string_view title, int x, int y);

// Puts this process's window titled `title` at (x, y) as soon as sway has
// mapped it: off the UI thread, asked again every 10 ms for up to 3 s.
void place_when_mapped(std::string title, int x, int y);

// What the main mode of a sway configuration binds `key` to: the binding's
// flags and key as written, then its command ("--release Escape", "exec x"),
// none where it binds nothing to it. Mode blocks and `bindsym { }` groups are
// passed over; keys are matched as written (variables are not expanded).
struct Binding {
  std::string flags_and_key;
  std::string command;
};
std::optional<Binding> main_mode_binding(std::string_view config, std::string_view key);

// A key that reaches us whichever window sway gives the keyboard, for as
// long as the watch lives: sway binds it (to a command that does nothing but
// name us) and tells each press on an event socket, read by a thread of the
// watch's own, which runs `pressed` there. Nothing is polled and no focus
// moves. Its end unbinds the key and binds again what the user's
// configuration bound it to, if anything: the window with the keyboard, or
// the user's own binding, gets it again.
class KeyWatch {
 public:
  // None where sway does not answer or refuses the binding.
  static std::unique_ptr<KeyWatch> start(std::string key, std::function<void()> pressed);
  ~KeyWatch();
  KeyWatch(const KeyWatch&) = delete;
  KeyWatch& operator=(const KeyWatch&) = delete;

  // The binding's command: `nop` with a word that is this watch's alone.
  const std::string& command() const { return command_; }

 private:
  struct Bound {};  // made by start() alone, once the key is bound

 public:
  KeyWatch(Bound, std::string key, std::string command, base::UniqueFd events, std::optional<Binding> users);

 private:
  std::string key_;
  std::string command_;
  base::UniqueFd events_;
  std::optional<Binding> users_;  // the configuration's own binding of the key
  std::thread reader_;
};

}  // namespace pivra::x11_win::sway
