#include "ui/entry/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <mutex>

#include <fmt/format.h>

#include "base/diag.h"
#include "base/thread_name.h"
#include "gui/actions.h"

namespace pivra::ui {

namespace {

std::mutex g_hooks_mutex;
UnansweredQuit g_hooks;

std::atomic<int> g_quit_pipe{-1};
std::atomic<int> g_watch_pipe{-1};
// A hang-up (the terminal or the session gone) is a logout's quit as much as SIGTERM.
constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};
std::atomic<int> g_signal{0};

void on_quit_signal(int sig) {
  const int saved = errno;
  g_signal.store(sig);
  const char byte = 1;
  if (int fd = g_quit_pipe.load(); fd >= 0) (void)!::write(fd, &byte, 1);
  if (int fd = g_watch_pipe.load(); fd >= 0) (void)!::write(fd, &byte, 1);
  errno = saved;
}

// Blocks until a signal's byte arrives (true) or the pipe closes (false).
bool wait_for_signal(int fd) {
  for (;;) {
    char byte;
    const ssize_t n = ::read(fd, &byte, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

void watch(int fd, std::chrono::milliseconds answer, std::shared_ptr<std::atomic<bool>> stopping) {
  base::set_current_thread_name("pivra-quit-sig");
  if (!wait_for_signal(fd)) return;
  using Clock = std::chrono::steady_clock;
  const auto got = Clock::now();
  UnansweredQuit hooks;
  {
    std::lock_guard lock(g_hooks_mutex);
    hooks = g_hooks;
  }
  if (!hooks.begun || !hooks.quit) return;
  // The UI thread's quit arms its own watchdog; this one only stands in
  // for a UI thread that cannot take the signal up.
  while (!hooks.begun() && !stopping->load() && Clock::now() - got < answer)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (hooks.begun() || stopping->load()) return;
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - got);
  hooks.quit(fmt::format("quit: the UI thread did not answer the signal in {} ms; quitting without it", waited.count()));
}

bool make_pipe(base::UniqueFd& read_end, base::UniqueFd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  // The handler never blocks on a full pipe.
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  return true;
}

}  // namespace

int quit_signal() { return g_signal.load(); }

void set_unanswered_quit(UnansweredQuit hooks) {
  std::lock_guard lock(g_hooks_mutex);
  g_hooks = std::move(hooks);
}

QuitOnSignals::QuitOnSignals(gui::App& app, std::chrono::milliseconds answer) {
  if (!make_pipe(read_end_, write_end_)) {
    diag::log("quit: no signal pipe, SIGINT, SIGTERM and SIGHUP end the process at once");
    return;
  }
  ::fcntl(read_end_.get(), F_SETFL, O_NONBLOCK);
  notifier_ = std::make_unique<QSocketNotifier>(read_end_.get(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this, &app] {
    char bytes[16];
    while (::read(read_end_.get(), bytes, sizeof bytes) > 0) {
    }
    diag::log(fmt::format("quit: signal {} ({})", quit_signal(), sigabbrev_np(quit_signal()) ? sigabbrev_np(quit_signal()) : "?"));
    // The application's own quit when it has one; it logs "quit: begin" itself.
    auto quit = gui::ActionRegistry::global().build("pivra::QuitApp", json::Value());
    if (quit && gui::dispatch_action(app, nullptr, **quit)) return;
    diag::log("quit: begin");
    app.quit();
  });
  g_quit_pipe.store(write_end_.get());
  if (make_pipe(watch_read_, watch_write_)) {
    try {
      watchdog_ = std::thread(watch, watch_read_.get(), answer, stopping_);
      g_watch_pipe.store(watch_write_.get());
    } catch (const std::system_error&) {
      // Without the thread a signal waits for the UI thread, as it always could.
    }
  }
  struct sigaction action{};
  action.sa_handler = &on_quit_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int sig : kQuitSignals) ::sigaction(sig, &action, nullptr);
}

QuitOnSignals::~QuitOnSignals() {
  // From here on the signals end the process as they would without us.
  for (int sig : kQuitSignals) ::signal(sig, SIG_DFL);
  g_quit_pipe.store(-1);
  g_watch_pipe.store(-1);
  stopping_->store(true);
  // The closed pipe ends the watchdog's wait.
  watch_write_.reset();
  if (watchdog_.joinable()) watchdog_.join();
}

}  // namespace pivra::ui
