#include "ui/x11_win/dock.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QWidget>
#include <atomic>

#include "gui/app.h"
#include "gui/window.h"
#include "ui/x11_win/dialogs.h"
#include "ui/x11_win/native.h"
#include "ui/x11_win/quit.h"

namespace pivra::x11_win {

namespace {
std::atomic<bool> hidden_flag{false};
std::atomic<bool> reveal_requested{false};
std::atomic<bool> activation_watch{false};
std::atomic<std::uint8_t> activation_change{0};
// UI thread only, like the activation hooks that call it.
std::function<void()>& reveal_hook() {
  static std::function<void()> hook;
  return hook;
}

void apply_taskbar_states(QWidget* w, bool hidden) {
  if (!w->isWindow() || !w->testAttribute(Qt::WA_WState_Created)) return;
  set_net_states(static_cast<std::uint32_t>(w->winId()), {NetState::SkipTaskbar, NetState::SkipPager}, hidden);
}

// Every window shown gets the taskbar states of the moment, so that nothing
// opened later brings the entry back while it is hidden.
class TaskbarStateKeeper final : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show)
      if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow()) apply_taskbar_states(w, hidden_flag.load());
    return false;
  }
};
}  // namespace

bool dock_icon_hidden_for(const DockInputs& in) {
  return in.hide_dock_icon && in.open_dialog_count == 0 && !in.shot_pickers_active &&
         in.annotate_window_count == 0 && !in.editor_front;
}

bool dock_icon_hidden() { return hidden_flag.load(); }

void set_dock_icon_hidden(gui::App& app, bool hidden) {
  const bool was = hidden_flag.exchange(hidden);
  if (!on_main_thread() || was == hidden) return;
  for (gui::Window* w : app.windows()) apply_taskbar_states(w->qt_widget(), hidden);
}

void install_dock_reveal_hook(gui::App& app) {
  if (!on_main_thread()) return;
  static bool installed = false;
  if (installed) return;
  installed = true;
  qApp->installEventFilter(new TaskbarStateKeeper(qApp));
  QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, qGuiApp, [&app](Qt::ApplicationState s) {
    if (s == Qt::ApplicationActive) on_become_active();
    else if (s == Qt::ApplicationInactive) on_resign_active(app);
  });
}

void on_become_active() {
  if (quit_begun()) return;
  reveal_requested.store(true);
  if (reveal_hook()) reveal_hook()();
  if (activation_watch.load()) activation_change.store(2);
}

void on_resign_active(gui::App& app) {
  if (quit_begun()) return;
  lower_dialogs(app);
  if (activation_watch.load()) {
    activation_change.store(1);
    if (reveal_hook()) reveal_hook()();
  }
}

bool take_reveal_request() { return reveal_requested.exchange(false); }
void on_reveal_request(std::function<void()> hook) { reveal_hook() = std::move(hook); }
void set_activation_watch(bool on) {
  activation_watch.store(on);
  // A change seen under the old value is no longer news.
  activation_change.store(0);
}
std::uint8_t take_activation_change() { return activation_change.exchange(0); }

}  // namespace pivra::x11_win
