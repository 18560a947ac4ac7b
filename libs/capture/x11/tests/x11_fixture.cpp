#include "x11_fixture.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "capture/x11/sources.h"

extern char** environ;

namespace pivra::capture::testing {

std::shared_ptr<x11::Connection> test_connection() {
  static auto conn = *x11::Connection::open();
  return conn;
}

ScreenSize screen_size() {
  const xcb_screen_t* screen = test_connection()->screen();
  return {screen->width_in_pixels, screen->height_in_pixels};
}

namespace {

bool managed(x11::Connection& c, xcb_window_t w) {
  return x11::window_viewable(c, w) &&
         !x11::cardinal_property(c, w, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL).empty();
}

// A window manager that has only just started can lose a window mapped while
// it scans the existing ones: wait until a probe window gets managed.
void wait_for_window_manager(x11::Connection& c) {
  static std::once_flag once;
  std::call_once(once, [&] {
    for (int attempt = 0; attempt < 5; ++attempt) {
      const xcb_window_t probe = xcb_generate_id(c.get());
      xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, probe, c.root(), 0, 0, 50, 50, 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, c.screen()->root_visual, 0, nullptr);
      xcb_map_window(c.get(), probe);
      xcb_flush(c.get());
      const bool ok = wait_for([&] { return managed(c, probe); }, std::chrono::seconds(10));
      xcb_destroy_window(c.get(), probe);
      xcb_flush(c.get());
      if (ok) return;
    }
  });
}

}  // namespace

TestWindow::TestWindow(std::string title, std::int32_t x, std::int32_t y, std::uint32_t width,
                       std::uint32_t height, std::uint32_t rgb, std::string role)
    : conn_(test_connection()) {
  wait_for_window_manager(*conn_);
  auto* c = conn_->get();
  id_ = xcb_generate_id(c);
  const std::uint32_t values[] = {rgb, XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, id_, conn_->root(), static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    conn_->screen()->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, conn_->atom("_NET_WM_NAME"),
                      conn_->atom("UTF8_STRING"), 8, static_cast<std::uint32_t>(title.size()),
                      title.data());
  if (!role.empty())
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, conn_->atom("WM_WINDOW_ROLE"), XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(role.size()), role.data());
  const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, conn_->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL,
                      32, 1, &pid);
  const char cls[] = "cobrune-test\0CobruneTest";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      sizeof(cls), cls);
  xcb_map_window(c, id_);
  xcb_flush(c);
  // Managed once the window manager has framed it; only then does it honour moves.
  wait_for([&] { return managed(*conn_, id_); });
  move_to(x, y);
}

TestWindow::~TestWindow() {
  xcb_destroy_window(conn_->get(), id_);
  xcb_flush(conn_->get());
  wait_for([&] { return !sources::window_bounds(id_); }, std::chrono::seconds(10));
}

void TestWindow::move_to(std::int32_t x, std::int32_t y) {
  const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
  // The window manager moves its frame and may pass over a request made while
  // it is still busy with the window: ask again until the client follows.
  for (int attempt = 0; attempt < 15; ++attempt) {
    xcb_configure_window(conn_->get(), id_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(conn_->get());
    if (wait_for(
            [&] {
              auto r = x11::window_rect_on_root(*conn_, id_);
              return r && std::abs(r->x - x) < 40 && std::abs(r->y - y) < 40;
            },
            std::chrono::milliseconds(200)))
      return;
  }
}

void TestWindow::resize_to(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t values[] = {width, height};
  xcb_configure_window(conn_->get(), id_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                       values);
  xcb_flush(conn_->get());
  wait_for([&] {
    auto r = x11::window_rect_on_root(*conn_, id_);
    return r && r->width == width && r->height == height;
  });
}

ForeignWindow::ForeignWindow(std::int32_t x, std::int32_t y, std::uint32_t width,
                             std::uint32_t height) {
  auto conn = test_connection();
  wait_for_window_manager(*conn);
  const std::string geometry = fmt::format("{}x{}+{}+{}", width, height, x, y);
  std::vector<std::string> argv = {"xev", "-geometry", geometry, "-event", "structure"};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xev", &actions, nullptr, args.data(), environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  wait_for(
      [&] {
        for (const auto& row : sources::on_screen_windows())
          if (row.owner_pid == pid_ && row.width == width) {
            id_ = row.number;
            return true;
          }
        return false;
      },
      std::chrono::seconds(5));
}

ForeignWindow::~ForeignWindow() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

x11::WindowRect TestWindow::rect() const {
  return x11::window_rect_on_root(*conn_, id_).value_or(x11::WindowRect{});
}

void fake_motion(std::int32_t x, std::int32_t y) {
  auto conn = test_connection();
  xcb_test_fake_input(conn->get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, conn->root(),
                      static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
  xcb_flush(conn->get());
}

void fake_button(std::uint8_t button, bool press) {
  auto conn = test_connection();
  xcb_test_fake_input(conn->get(), press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button,
                      XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
  xcb_flush(conn->get());
}

void fake_key(std::uint32_t keysym, bool press) {
  auto conn = test_connection();
  auto* syms = xcb_key_symbols_alloc(conn->get());
  xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, keysym);
  const xcb_keycode_t code = codes ? codes[0] : 0;
  std::free(codes);
  xcb_key_symbols_free(syms);
  xcb_test_fake_input(conn->get(), press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME,
                      XCB_WINDOW_NONE, 0, 0, 0);
  xcb_flush(conn->get());
}

void fake_sync() {
  auto conn = test_connection();
  x11::Reply<xcb_get_input_focus_reply_t> r(
      xcb_get_input_focus_reply(conn->get(), xcb_get_input_focus(conn->get()), nullptr));
}

}  // namespace pivra::capture::testing
