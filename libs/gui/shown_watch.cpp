#include "gui/shown_watch.h"

#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include "gui/window.h"

namespace pivra::gui {

namespace {
bool on_screen(const QWidget* w) { return w && w->isVisible() && !w->isMinimized(); }
}  // namespace

// Listens to the window's widget; Qt drops a deleted filter from the widget
// by itself, and a queued call to a deleted filter is dropped with it.
class ShownWatch::Filter : public QObject {
 public:
  Filter(QWidget* widget, std::function<void(bool)> changed)
      : widget_(widget), changed_(std::move(changed)), shown_(on_screen(widget)) {
    if (widget) widget->installEventFilter(this);
  }
  bool shown() const { return on_screen(widget_); }

  bool eventFilter(QObject*, QEvent* e) override {
    const QEvent::Type t = e->type();
    if (t != QEvent::Show && t != QEvent::Hide && t != QEvent::WindowStateChange) return false;
    const bool now = on_screen(widget_);
    if (now == shown_) return false;
    shown_ = now;
    QMetaObject::invokeMethod(
        this, [this, now] {
          if (changed_) changed_(now);
        },
        Qt::QueuedConnection);
    return false;
  }

 private:
  QPointer<QWidget> widget_;
  std::function<void(bool)> changed_;
  bool shown_;  // as last reported
};

ShownWatch::ShownWatch() = default;
ShownWatch::~ShownWatch() = default;
ShownWatch::ShownWatch(ShownWatch&&) noexcept = default;
ShownWatch& ShownWatch::operator=(ShownWatch&&) noexcept = default;

ShownWatch::ShownWatch(Window& window, std::function<void(bool)> changed)
    : filter_(std::make_unique<Filter>(window.qt_widget(), std::move(changed))) {}

bool ShownWatch::shown() const { return filter_ && filter_->shown(); }

}  // namespace pivra::gui
