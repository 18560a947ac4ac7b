#include "ui/entry/run.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QObject>
#include <QIcon>
#include <QPixmap>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <future>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <span>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "base/channel.h"
#include "base/diag.h"
#include "base/thread_name.h"
#include "base/thread_raise/thread_raise.h"
#include "gui/app.h"
#include "gui/appearance_watch.h"
#include "gui/toolkit_threads.h"
#include "update/client.h"
#include "update/download.h"
#include "update/installer.h"
#include "model/settings/settings.h"
#include "ui/entry/command_line.h"
#include "ui/entry/desktop_entry.h"
#include "ui/entry/quit_signals.h"
#include "ui/entry/single_instance.h"
#include "ui/services/crash.h"
#include "ui/services/http_proxy.h"
#include "ui/services/brand.h"

namespace pivra::ui {

namespace {

// Calls `then` once, right after the window system first shows one of the
// application's windows (or after `at_latest`, when none comes): work that
// should not compete with the first window for the processor.
class AfterFirstWindow : public QObject {
 public:
  AfterFirstWindow(gui::App& app, std::chrono::milliseconds at_latest, std::function<void()> then)
      : then_(std::move(then)) {
    QCoreApplication::instance()->installEventFilter(this);
    app.foreground().post_after(at_latest, [this] { fire(); });
  }

 private:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Queued, so that the window's first frame is painted first.
    if (event->type() == QEvent::Expose && watched->isWindowType() && then_)
      QMetaObject::invokeMethod(this, [this] { fire(); }, Qt::QueuedConnection);
    return false;
  }

  void fire() {
    if (!then_) return;
    QCoreApplication::instance()->removeEventFilter(this);
    std::exchange(then_, {})();
  }

  std::function<void()> then_;
};

// Qt ends the process with an abort when no platform plugin opens a display
// (no session, a display that is gone, a Wayland desktop without the Wayland
// plugin): that is no crash to record, but a start that cannot go on. While
// the application object is made, a fatal message says so on standard error
// and ends the process with status 1.
class DisplayOpenGuard {
 public:
  DisplayOpenGuard() { previous_ = qInstallMessageHandler(&DisplayOpenGuard::handle); }
  ~DisplayOpenGuard() { qInstallMessageHandler(previous_); }
  DisplayOpenGuard(const DisplayOpenGuard&) = delete;
  DisplayOpenGuard& operator=(const DisplayOpenGuard&) = delete;

 private:
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
      if (previous_) previous_(type, context, text);
      else std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
      return;
    }
    const auto env = [](const char* name) {
      const char* v = std::getenv(name);
      return std::string(v && *v ? v : "(not set)");
    };
    const std::string said = text.toLocal8Bit().toStdString();
    const std::string line = fmt::format(
        "cobrune: cannot open a display (DISPLAY={}, WAYLAND_DISPLAY={}): start Cobrune inside an X11 or "
        "Wayland desktop session; on Wayland the Qt Wayland platform plugin (qt6-wayland) must be installed.\n"
        "cobrune: the window system said: {}\n",
        env("DISPLAY"), env("WAYLAND_DISPLAY"), said.substr(0, said.find('\n')));
    (void)!std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    // Not abort(): the crash handlers would file this as a crash.
    std::_Exit(1);
  }
  static inline QtMessageHandler previous_ = nullptr;
};

int run_application(int argc, char** argv, SetupStep setup, bool integrate) {
  std::vector<std::string> passed_over;
  const std::vector<std::string> urls = url_arguments(std::span<char* const>(argv + 1, argv + argc), &passed_over);
  for (const std::string& argument : passed_over)
    std::fprintf(stderr, "cobrune: passed over \"%s\": not a cobrune: link nor a file or folder to open\n",
                 argument.c_str());
  auto [sender, receiver] = base::channel<std::string>();

  // Linux delivers links as arguments of a new process, so a later copy hands
  // them to the running one rather than dropping them.
  std::unique_ptr<single_instance::Server> instance;
  if (auto folder = single_instance::runtime_folder(); !folder) {
    diag::log("single-instance: unavailable: " + folder.error());
  } else {
    auto claim = single_instance::claim_or_hand_off(*folder, urls, sender);
    if (std::holds_alternative<single_instance::HandedOff>(claim)) return 0;
    if (auto* silent = std::get_if<single_instance::NoAnswer>(&claim)) {
      std::fprintf(stderr, "cobrune: another copy is running but does not answer (%s)\n", silent->reason.c_str());
      return 1;
    }
    if (auto* unavailable = std::get_if<single_instance::Unavailable>(&claim))
      diag::log("single-instance: unavailable: " + unavailable->reason);
    else
      instance = std::move(std::get<std::unique_ptr<single_instance::Server>>(claim));
  }

  // Every frame the user watches passes this thread: ahead of a hog started
  // from the application's session (what it starts begins at the ordinary value).
  base::raise_current_thread();

  ::setenv("PIVRA_UPDATES_DIR", (settings::config_dir() / "updates").c_str(), 1);
  // An install that a kill left half done is finished or undone beside the
  // start: the release in place runs either way, and moving the old one to
  // the backup folder may copy it across file systems.
  std::jthread update_recovery([] {
    base::set_current_thread_name("pivra-upd-fix");
    const auto place = installer::install_place(update::running_executable());
    if (!place) return;
    for (const installer::UpdateState& s : installer::recover(download::updates_dir(), place->root))
      diag::log(fmt::format("update: an interrupted install of {} is now {}{}{}", s.target_version, s.status,
                            s.detail.empty() ? "" : ": ", s.detail));
  });
  settings::Settings settings = settings::Settings::load_file();
  if (settings.advanced.verbose_log) diag::set_verbose(true);
  diag::log("launch: settings read");
  crash::init(settings.advanced);
  // The credentials come from the desktop's keyring, which the session bus
  // may have to start first: nothing on the first window needs one, so they
  // wait until a service first asks (state::AppState::need_credentials).
  // Only a proxy that signs in, or a secret still in the file, has them read
  // now, beside the window system's opening and in the record by the event
  // loop's first turn, before the network is used.
  std::future<settings::Settings> credentials;
  if (settings.credentials_needed_at_start())
    credentials = std::async(std::launch::async, [record = settings]() mutable {
      base::set_current_thread_name("pivra-keyring");
      record.read_credentials();
      return record;
    });

  // Not logged: they reach the log when the application state handles them.
  for (const std::string& url : urls) sender.send(url);
  sender.reset();

  // Joined after the application has gone.
  std::jthread integration;
  std::optional<DisplayOpenGuard> display_guard(std::in_place);
  gui::App app(argc, argv);
  display_guard.reset();
  // The toolkit's threads the UI thread's paints wait on, raised with it.
  gui::raise_toolkit_threads();
  diag::log("launch: window system open");
  QGuiApplication::setDesktopFileName(QString::fromUtf8(desktop_entry::kAppId.data(),
                                                        static_cast<qsizetype>(desktop_entry::kAppId.size())));
  // The logo at 128 pixels: the 512-pixel one would take a few milliseconds
  // to decode before the first window, and a megabyte of window property on
  // every window.
  QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(brand::window_icon())));
  // A tray application: closing its last window does not end it.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  QuitOnSignals quit_on_signals(app);
  // Windows on the "system" theme follow the desktop's light or dark choice.
  gui::watch_window_appearance(app);
  auto queue = std::make_shared<base::Receiver<std::string>>(std::move(receiver));
  // The desktop integration (files written, two programs run) goes on beside
  // the application once its first window is up rather than before it, and a
  // later copy that only hands its links over never does it.
  std::unique_ptr<AfterFirstWindow> after_first_window;
  if (integrate) {
    after_first_window = std::make_unique<AfterFirstWindow>(app, std::chrono::seconds(2), [&integration] {
      integration = std::jthread([] {
        base::set_current_thread_name("pivra-desktop-entry");
        desktop_entry::bootstrap();
        diag::log("launch: desktop integration done");
      });
    });
  }
  app.foreground().post([&app, &settings, &credentials, queue, setup] {
    if (credentials.valid()) {
      settings = credentials.get();
      diag::log("launch: credentials read");
    }
    http::apply_proxy(settings.advanced);
    setup(app, std::move(*queue), settings);
  });
  const int status = app.run();
  diag::log("quit: event loop ended");
  return status;
}

}  // namespace

int start(int argc, char** argv, SetupStep setup) { return run_application(argc, argv, setup, true); }

int run(int argc, char** argv, SetupStep setup) { return run_application(argc, argv, setup, false); }

}  // namespace pivra::ui
