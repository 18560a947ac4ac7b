#pragma once
// Small real windows and synthetic input for the tests that run under Xvfb.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "capture/x11/x11.h"

#include "base/testing/wait_for.h"

namespace pivra::capture::testing {

std::shared_ptr<x11::Connection> test_connection();

// The test X server's screen in device pixels: scripts/test starts it at the
// size PIVRA_TEST_SCREEN names (1920 × 1080 unless told).
struct ScreenSize {
  std::uint32_t width = 0, height = 0;
};
ScreenSize screen_size();

// A mapped top-level window filled with one colour (0xRRGGBB).
class TestWindow {
 public:
  // With a `role`, WM_WINDOW_ROLE too.
  TestWindow(std::string title, std::int32_t x, std::int32_t y, std::uint32_t width,
             std::uint32_t height, std::uint32_t rgb, std::string role = {});
  ~TestWindow();
  xcb_window_t id() const { return id_; }
  void move_to(std::int32_t x, std::int32_t y);
  void resize_to(std::uint32_t width, std::uint32_t height);
  // The window's area on the root window once the window manager has placed it.
  x11::WindowRect rect() const;

 private:
  std::shared_ptr<x11::Connection> conn_;
  xcb_window_t id_ = 0;
};

// A window of another process (xev), for what this process's own windows are kept out of.
class ForeignWindow {
 public:
  ForeignWindow(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height);
  ~ForeignWindow();
  xcb_window_t id() const { return id_; }
  std::int32_t pid() const { return pid_; }

 private:
  std::int32_t pid_ = 0;
  xcb_window_t id_ = 0;
};

// Polls a condition until it holds, up to a generous bound.
using pivra::testing::wait_for;

// Synthetic input through XTest.
void fake_motion(std::int32_t x, std::int32_t y);
void fake_button(std::uint8_t button, bool press);
void fake_key(std::uint32_t keysym, bool press);
void fake_sync();

}  // namespace pivra::capture::testing
