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
  xcb_atom_t atom(std::string_view name);
  // Major opcode of an extension, or nothing when the server lacks it.
  std::optional<std::uint8_t> extension_opcode(std::string_view name);

 private:
  Connection(xcb_connection_t* conn, xcb_screen_t* screen) : conn_(conn), screen_(screen) {}
  xcb_connection_t* conn_;
  xcb_screen_t* screen_;
  std::mutex atoms_mutex_;
  std::map<std::string, xcb_atom_t, std::less<>> atoms_;
};

// One process-wide connection for short queries; reopened after an error.
CaptureResult<std::shared_ptr<Connection>> shared_connection();

struct WindowRect {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

// Position on the root window and size of a window's own area.
std::optional<WindowRect> window_rect_on_root(Connection& c, xcb_window_t window);
std::vector<std::uint32_t> cardinal_property(Connection& c, xcb_window_t window, std::string_view name,
                                             xcb_atom_t type);
std::string window_title(Connection& c, xcb_window_t window);
std::int32_t window_pid(Connection& c, xcb_window_t window);
// WM_CLASS: instance and class.
std::pair<std::string, std::string> window_class(Connection& c, xcb_window_t window);
bool window_viewable(Connection& c, xcb_window_t window);
// EWMH clients bottom to top, or nothing when no window manager keeps the list.
std::optional<std::vector<xcb_window_t>> client_list_stacking(Connection& c);
std::optional<xcb_window_t> active_window(Connection& c);
// The layer a window sits on: 0 for ordinary windows.
std::int32_t window_layer(Connection& c, xcb_window_t window);
bool window_hidden(Connection& c, xcb_window_t window);

// Selects XInput 2 raw events (XCB_INPUT_XI_EVENT_MASK_RAW_* bits) on the
// root window; the extension's opcode, or nothing without XInput 2.2.
std::optional<std::uint8_t> select_raw_input(Connection& c, std::uint32_t mask);

// Waits up to `timeout_ms` for the connection to have input; false on error.
bool wait_readable(Connection& c, int timeout_ms);

// The name of a process from /proc, empty when unknown.
std::string process_name(std::int32_t pid);

}  // namespace pivra::capture::x11
