#include "ui/x11_win/bar_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "capture/x11/pointer.h"
#include "gui/placement.h"
#include "gui/window.h"
#include "ui/x11_win/capture_exclusion.h"
#include "ui/x11_win/dialogs.h"
#include "ui/x11_win/native.h"

namespace pivra::x11_win {

namespace {
bool differs(gui::Size a, gui::Size b) {
  return std::abs(a.width - b.width) >= 0.5f || std::abs(a.height - b.height) >= 0.5f;
}

// A bar's window is of fixed size, which only setFixedSize changes.
void resize_widget(QWidget* widget, gui::Size size) {
  const int w = int(std::lround(size.width)), h = int(std::lround(size.height));
  if (widget->minimumSize() == widget->maximumSize()) widget->setFixedSize(w, h);
  else widget->resize(w, h);
}

// Half the change on each side: the centre stays put.
float centred(float at, float old_len, float len) { return at + (old_len - len) * 0.5f; }
}  // namespace

BarFit fit_bar_frame(gui::Bounds frame, gui::Size content, gui::Size size) {
  BarFit fit;
  if (differs(frame.size, size)) {
    fit.frame = gui::Bounds{{centred(frame.origin.x, frame.size.width, size.width),
                             centred(frame.origin.y, frame.size.height, size.height)},
                            size};
    fit.resize_content = true;
  } else {
    fit.resize_content = differs(content, size);
  }
  return fit;
}

gui::Point fitted_origin(gui::Bounds frame, gui::Size size, gui::Bounds screen) {
  auto place = [](float at, float old_len, float len, float lo, float span) {
    // A window larger than the screen keeps its start on the screen.
    return std::round(std::max(lo, std::min(centred(at, old_len, len), lo + span - len)));
  };
  return {place(frame.origin.x, frame.size.width, size.width, screen.origin.x, screen.size.width),
          place(frame.origin.y, frame.size.height, size.height, screen.origin.y, screen.size.height)};
}

std::optional<gui::Point> origin_on_screen(gui::Bounds frame, const std::vector<gui::Bounds>& work_areas) {
  std::vector<gui::DisplayInfo> areas;
  for (const gui::Bounds& a : work_areas) {
    gui::DisplayInfo d;
    d.index = areas.size();
    d.bounds = a;
    areas.push_back(std::move(d));
  }
  const std::optional<gui::DisplayInfo> on = gui::display_of(frame, areas);
  if (!on) return std::nullopt;
  const gui::Bounds inside = gui::fit_inside(frame, on->bounds);
  const gui::Point at{std::round(inside.origin.x), std::round(inside.origin.y)};
  if (std::abs(at.x - frame.origin.x) < 0.5f && std::abs(at.y - frame.origin.y) < 0.5f) return std::nullopt;
  return at;
}

namespace {

// Hears the bar's moves and the monitors' changes; a child of the bar's
// widget, gone with it.
class OnScreenKeeper final : public QObject {
 public:
  static constexpr const char* kName = "pivra-bar-on-screen";
  explicit OnScreenKeeper(QWidget* bar) : QObject(bar), bar_(bar) {
    setObjectName(kName);
    bar->installEventFilter(this);
    const auto watch = [this](QScreen* screen) {
      connect(screen, &QScreen::geometryChanged, this, [this] { look(); });
      connect(screen, &QScreen::availableGeometryChanged, this, [this] { look(); });
    };
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, watch](QScreen* screen) {
      watch(screen);
      look();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] { look(); });
  }

 private:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == bar_ && (event->type() == QEvent::Move || event->type() == QEvent::Show)) look();
    return false;
  }

  // After the change has been handled (Qt's screens and the window's place
  // settle first): a move under way is waited out, then the bar comes back in.
  void look() {
    if (waiting_) return;
    waiting_ = true;
    QTimer::singleShot(kPoll, this, [this] { check(); });
  }
  void check() {
    waiting_ = false;
    if (!bar_ || !bar_->isVisible()) return;
    // A move the window manager makes (an Alt-drag, a drag by the bar's
    // body) holds a button: it is waited out.
    if (const auto pointer = capture::x11::read_pointer(); pointer && pointer->any_button()) {
      look();
      return;
    }
    std::vector<gui::Bounds> areas;
    for (const gui::DisplayInfo& d : gui::displays()) areas.push_back(gui::work_area(d));
    const QRect f = bar_->frameGeometry();
    if (const auto at = origin_on_screen({{float(f.x()), float(f.y())}, {float(f.width()), float(f.height())}}, areas))
      bar_->move(int(at->x), int(at->y));
  }

  static constexpr int kPoll = 50;  // ms
  QPointer<QWidget> bar_;
  bool waiting_ = false;
};

}  // namespace

void keep_bar_on_screen(gui::Window& window) {
  if (!on_main_thread() || !native_window(window)) return;
  QWidget* widget = window.qt_widget();
  if (!widget || widget->findChild<OnScreenKeeper*>(OnScreenKeeper::kName, Qt::FindDirectChildrenOnly)) return;
  new OnScreenKeeper(widget);  // owned by the widget
}

void fit_bar_window(gui::Window& window, gui::Size size) {
  if (!on_main_thread() || !native_window(window)) {
    const BarFit fit = fit_bar_frame(window.native_bounds(), window.viewport_size(), size);
    if (!fit.resize_content) return;
    // Qt's widgets belong to the UI thread: the resize is queued there and
    // dropped when the window has gone by then.
    QWidget* widget = window.qt_widget();
    if (!widget) return;
    if (on_main_thread()) {
      resize_widget(widget, size);
      window.refresh();
    } else {
      QMetaObject::invokeMethod(widget, [widget, size] { resize_widget(widget, size); }, Qt::QueuedConnection);
    }
    return;
  }
  QWidget* widget = window.qt_widget();
  // Frame coordinates throughout: a move places the frame, decorations and all.
  const QRect f = widget->frameGeometry();
  const gui::Bounds frame{{float(f.x()), float(f.y())}, window.native_bounds().size};
  const BarFit fit = fit_bar_frame(frame, window.viewport_size(), size);
  if (fit.resize_content) resize_widget(widget, size);
  if (fit.frame) {
    QScreen* screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    const gui::Bounds area = screen ? gui::screen_work_area(*screen) : gui::Bounds{{0, 0}, {1920, 1080}};
    const gui::Point at = fitted_origin(frame, size, area);
    widget->move(int(at.x), int(at.y));
  }
  if (fit.resize_content) window.refresh();
  // The treatment on every call, so that the bar keeps its level, its
  // capture verdict and its place in front whatever changed them since.
  set_window_level(window);
  const std::uint32_t number = native_window(window);
  capture_switches().followed_window.store(number, std::memory_order_release);
  set_window_captured(window, capture_switches().shows_bars.load(std::memory_order_acquire));
  set_net_states(number, {NetState::SkipTaskbar, NetState::SkipPager}, true);
  keep_bar_on_screen(window);
  raise_bar_window(window);
}

void raise_bar_window(gui::Window& window) {
  if (!on_main_thread() || !native_window(window)) return;
  if (QWidget* w = window.qt_widget()) w->raise();
}

}  // namespace pivra::x11_win
