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
#include <vector>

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

// The command that floats, without a border, at (x, y) of the layout the
// window of process `pid` titled `title` that carries `mark`, or else the
// newest of that title that carries no place mark of ours (sway numbers
// containers as it makes them: the one just mapped), marking it: windows
// of one title (the after-shot thumbnails) each go to a place of their own.
// None where the tree (its get_tree answer) holds neither.
std::optional<std::string> place_marked_command(std::string_view tree, int pid, std::string_view title,
                                                std::string_view mark, int x, int y);
// The mark of place_marked_command for a window of this process: `window`
// a number no other window of ours has while it lives.
std::string place_mark(std::uint64_t window);
// Puts this process's window titled `title` and marked `mark` (or the one
// just mapped) at (x, y) as soon as sway has mapped it, as place_when_mapped.
void place_marked_when_mapped(std::string title, std::string mark, int x, int y);

// The command that keeps this process's window titled `title` from being
// given the keyboard when sway maps it (sway gives it to every new window).
std::string unfocused_command(int pid, std::string_view title);

// Keeps every window of this process titled `title` that sway maps from now
// on from taking the keyboard; asked of sway once a title. Whether sway
// took it.
bool keep_unfocused(const std::string& title);

// The window of another process than `except_pid` that sway's tree (its
// get_tree answer) shows at (x, y) of the layout, as its container id: a
// floating one over a tiled one, the later of two floating ones (sway
// draws them in that order); none where none is there or the tree does not
// read.
std::optional<std::int64_t> window_in_tree(std::string_view tree, double x, double y, int except_pid);
// Gives the keyboard back to the window of another process at (x, y): a
// click on one of our bars gave it to the bar, and the keys are the page's
// (a capture scrolled by the user's keys). Whether sway did.
bool focus_window_at(double x, double y);

// The tiles of sway's layout in its order (depth first, as its tree lists
// them), each told by a key that outlives a shot: a window of `app_id` by
// its title (unmapped and mapped again, it is a new container), another
// application's by its container (ours never take it down); none where
// sway does not answer. Ours alone have no order to lose among the others'
// (the editor left of a terminal): the whole layout is kept.
std::optional<std::vector<std::string>> tile_order(std::string_view app_id);
// The commands that put the tiles back in the order of `keys` from the
// order sway has them in now (`now`: each tile's container id and key, in
// layout order): one swap of two containers for each tile out of place.
// Keys that are not (or no longer) there, or twice, are left where they are.
struct TiledWindow {
  std::int64_t id = 0;
  std::string key;
};
std::vector<std::string> reorder_commands(const std::vector<TiledWindow>& now, const std::vector<std::string>& keys);
// Windows unmapped and mapped again come back as new tiles, beside the one
// with the keyboard: once every one of ours in `keys` is tiled again (asked
// every 20 ms for up to 3 s, off the UI thread) the tiles are swapped back
// into the order they had.
void restore_tile_order_when_mapped(std::string app_id, std::vector<std::string> keys);
// The key of our window titled `title` in a tile order.
std::string own_tile_key(std::string_view title);

// The binding mode sway is in ("default" unless the user entered another);
// none where sway does not answer.
std::optional<std::string> binding_mode();

// A key that reaches us whichever window sway gives the keyboard, for as
// long as the watch lives: sway is put in a binding mode of the watch's own
// in which that key alone is bound, to the command that takes sway back to
// the mode the user was in, and tells each press on an event socket, read by
// a thread of the watch's own, which runs `pressed` there. The user's own
// bindings, in any mode and however they were made (the configuration, its
// included files, `swaymsg bindsym`), are never touched; in the watch's mode
// every other key goes to the window with the keyboard. Its end takes sway
// back to the user's mode unless the key (or anything else) has left the
// watch's already; should we end without it, the key still leads back.
// Nothing is polled and no focus moves.
class KeyWatch {
 public:
  // None where sway does not answer or refuses the mode.
  static std::unique_ptr<KeyWatch> start(std::string key, std::function<void()> pressed);
  ~KeyWatch();
  KeyWatch(const KeyWatch&) = delete;
  KeyWatch& operator=(const KeyWatch&) = delete;

  // The binding mode the watch holds sway in while the key is not pressed.
  const std::string& mode() const { return mode_; }

 private:
  struct Bound {};  // made by start() alone, once sway is in the mode

 public:
  KeyWatch(Bound, std::string mode, std::string back, base::UniqueFd events);

 private:
  std::string mode_;
  std::string back_;  // the key's command: to the mode the user was in
  base::UniqueFd events_;
  std::thread reader_;
};

}  // namespace pivra::x11_win::sway
