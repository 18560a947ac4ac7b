#include "ui/entry/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>

#include "base/diag.h"
#include "gui/actions.h"

namespace pivra::ui {

namespace {

std::atomic<int> g_quit_pipe{-1};
constexpr int kQuitSignals[] = {SIGINT, SIGTERM};

void on_quit_signal(int) {
  const int saved = errno;
  const char byte = 1;
  if (int fd = g_quit_pipe.load(); fd >= 0) (void)!::write(fd, &byte, 1);
  errno = saved;
}

}  // namespace

QuitOnSignals::QuitOnSignals(gui::App& app) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    diag::log("quit: no signal pipe, SIGINT and SIGTERM end the process at once");
    return;
  }
  read_end_.reset(fds[0]);
  write_end_.reset(fds[1]);
  notifier_ = std::make_unique<QSocketNotifier>(read_end_.get(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this, &app] {
    char bytes[16];
    while (::read(read_end_.get(), bytes, sizeof bytes) > 0) {
    }
    // The application's own quit when it has one; it logs "quit: begin" itself.
    auto quit = gui::ActionRegistry::global().build("pivra::QuitApp", json::Value());
    if (quit && gui::dispatch_action(app, nullptr, **quit)) return;
    diag::log("quit: begin");
    app.quit();
  });
  g_quit_pipe.store(write_end_.get());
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
}

}  // namespace pivra::ui
