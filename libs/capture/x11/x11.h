#pragma once
// XCB connection and the window properties the capture layer reads.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/error.h"
#include "capture/types.h"

namespace pivra::capture::x11 {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

class Connection {
 public:
  // Fails with the Screen Recording permission error when no X server answers.
  static CaptureResult<std::shared_ptr<Connection>> open();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  xcb_connection_t* get() const { return conn_; }
  xcb_screen_t* screen() const { return screen_; }
  xcb_window_t root() const { return screen_->root; }
  bool broken() const { return xcb_connection_has_error(conn_) != 0; }
  // Drops queued events and the errors of unchecked requests, for connections
  // that never read events (they would pile up for the whole recording).
  void discard_events();
  xcb_atom_t atom(std::string_view name);
  // Major opcode of an extension, or nothing when the server lacks it.
  std::optional<std::uint8_t> extension_opcode(std::string_view name);

 private:
  Connection(xcb_connection_t* conn, xcb_screen_t* screen) : conn_(conn), screen_(screen) {}
  xcb_connection_t* conn_;
  xcb_screen_t* screen_;
  std::mutex atoms_mutex_;
  std::map<std::string, xcb_atom_t, std::less<>> atoms_;
  std::map<std::string, std::optional<std::uint8_t>, std::less<>> extensions_;
};

// One process-wide connection for short queries; reopened after an error.
CaptureResult<std::shared_ptr<Connection>> shared_connection();

struct WindowRect {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

// Position on the root window and size of a window's own area.
std::optional<WindowRect> window_rect_on_root(Connection& c, xcb_window_t window);
std::vector<std::uint32_t> cardinal_property(Connection& c, xcb_window_t window,
                                             std::string_view name, xcb_atom_t type);
std::string window_title(Connection& c, xcb_window_t window);
// WM_WINDOW_ROLE; empty when unset.
std::string window_role(Connection& c, xcb_window_t window);
std::int32_t window_pid(Connection& c, xcb_window_t window);
// WM_CLASS: instance and class.
std::pair<std::string, std::string> window_class(Connection& c, xcb_window_t window);
bool window_viewable(Connection& c, xcb_window_t window);
// The server says the window no longer exists (destroyed); false while it
// exists, mapped or not, and when the server could not be asked.
bool window_destroyed(Connection& c, xcb_window_t window);
// EWMH clients bottom to top, or nothing when no window manager keeps the list.
std::optional<std::vector<xcb_window_t>> client_list_stacking(Connection& c);
std::optional<xcb_window_t> active_window(Connection& c);
// The layer a window sits on: 0 for ordinary windows.
std::int32_t window_layer(Connection& c, xcb_window_t window);
// The layer of desktop windows (the icons behind every window), never listed.
inline constexpr std::int32_t kDesktopLayer = -2147483624;
bool window_hidden(Connection& c, xcb_window_t window);

// Selects XInput 2 raw events (XCB_INPUT_XI_EVENT_MASK_RAW_* bits) on the
// root window; the extension's opcode, or nothing without XInput 2.2.
std::optional<std::uint8_t> select_raw_input(Connection& c, std::uint32_t mask);

// Waits up to `timeout_ms` for the connection to have input; false on error.
bool wait_readable(Connection& c, int timeout_ms);

// Asks the window manager to raise and focus a window.
void request_activation(Connection& c, xcb_window_t window);

// Keeps a window's own pixels available while others cover it (Composite,
// automatic redirection); undone when the value goes.
class CompositeWindow {
 public:
  static std::optional<CompositeWindow> redirect(Connection& c, xcb_window_t window);
  CompositeWindow(CompositeWindow&& o) noexcept
      : c_(std::exchange(o.c_, nullptr)), window_(o.window_) {}
  CompositeWindow& operator=(CompositeWindow&&) = delete;
  ~CompositeWindow();
  // A fresh pixmap of the window's current contents and size; the caller frees it.
  xcb_pixmap_t name_pixmap() const;

 private:
  CompositeWindow(Connection* c, xcb_window_t w) : c_(c), window_(w) {}
  Connection* c_;
  xcb_window_t window_;
};

// The name of a process from /proc, empty when unknown.
std::string process_name(std::int32_t pid);

}  // namespace pivra::capture::x11
