#include "ui/x11_win/display_sync.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>  // xcb_wait_for_reply: a reply awaited by its sequence number

#include <condition_variable>
#include <stop_token>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include <QGuiApplication>

#include "base/thread_name.h"

namespace pivra::x11_win {

namespace {

xcb_connection_t* app_connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

}  // namespace

struct DisplayHandled::Waiter {
  struct Asked {
    xcb_connection_t* connection;
    unsigned int sequence;
    Clock::time_point from;
  };
  std::mutex mutex;
  std::condition_variable_any wake;
  std::deque<Asked> asked;
  std::vector<std::pair<Clock::time_point, Clock::time_point>> answered;
  // Last: told to stop and joined first as the waiter goes.
  std::jthread thread;

  void run(std::stop_token stop) {
    base::set_current_thread_name("pivra-xsync");
    std::unique_lock lock(mutex);
    // What was asked is answered before the thread ends: its replies are the connection's.
    while (wake.wait(lock, stop, [&] { return !asked.empty(); })) {
      const Asked a = asked.front();
      asked.pop_front();
      lock.unlock();
      xcb_generic_error_t* error = nullptr;
      std::free(xcb_wait_for_reply(a.connection, a.sequence, &error));
      std::free(error);
      const Clock::time_point at = Clock::now();
      lock.lock();
      answered.emplace_back(a.from, at);
    }
  }
};

DisplayHandled::DisplayHandled() = default;
DisplayHandled::~DisplayHandled() = default;

bool DisplayHandled::ask(Clock::time_point from) {
  xcb_connection_t* c = app_connection();
  if (c == nullptr) return false;
  const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(c);
  xcb_flush(c);
  if (!waiter_) {
    waiter_ = std::make_unique<Waiter>();
    waiter_->thread = std::jthread([w = waiter_.get()](std::stop_token stop) { w->run(stop); });
  }
  {
    std::lock_guard lock(waiter_->mutex);
    waiter_->asked.push_back({c, cookie.sequence, from});
  }
  waiter_->wake.notify_one();
  return true;
}

std::vector<std::pair<DisplayHandled::Clock::time_point, DisplayHandled::Clock::time_point>> DisplayHandled::take() {
  if (!waiter_) return {};
  std::lock_guard lock(waiter_->mutex);
  return std::exchange(waiter_->answered, {});
}

}  // namespace pivra::x11_win
