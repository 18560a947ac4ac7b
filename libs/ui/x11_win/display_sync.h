#pragma once
// When the X server has handled what the application sent: a round trip on
// the application's own connection, after which every request sent before
// it (a window's picture among them) has been handled: drawn into its
// window, which without a compositor is the screen; a compositor shows it
// at its own next frame. Nothing when the application does not run on X11.

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace pivra::x11_win {

// Asked without waiting for it on the caller's thread (the UI thread, whose
// next frame should not wait behind a busy server): ask()
// sends its request behind everything sent so far, and a thread of its own
// ("pivra-xsync") waits for the reply and notes when it came. Whoever owns
// it must let it go while the application's connection is open (the
// replies still awaited are waited for then).
class DisplayHandled {
 public:
  using Clock = std::chrono::steady_clock;
  DisplayHandled();
  ~DisplayHandled();
  DisplayHandled(const DisplayHandled&) = delete;
  DisplayHandled& operator=(const DisplayHandled&) = delete;

  // Asks, for the moment `from` the caller counts from; false off X11.
  bool ask(Clock::time_point from);
  // Each request answered since the last call: its `from` and when the
  // server's reply came, in the order asked.
  std::vector<std::pair<Clock::time_point, Clock::time_point>> take();

 private:
  struct Waiter;
  std::unique_ptr<Waiter> waiter_;
};

}  // namespace pivra::x11_win
