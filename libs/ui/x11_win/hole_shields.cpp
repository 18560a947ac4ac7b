#include "ui/x11_win/hole_shields.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>
#include <map>
#include <set>
#include <mutex>

#include "capture/desktop_scale.h"
#include "gui/app.h"
#include "gui/window.h"
#include "ui/x11_win/native.h"
#include "ui/x11_win/window_mask.h"

namespace pivra::x11_win {

namespace {

std::mutex holes_mutex;
std::map<std::uint32_t, HoleRect> holes;  // by X11 window
std::set<std::uint32_t> transparent;      // let every event through, whatever the scrolling does

bool kept_transparent(std::uint32_t window) {
  std::lock_guard lock(holes_mutex);
  return transparent.contains(window);
}

std::optional<HoleRect> hole_of(std::uint32_t window) {
  std::lock_guard lock(holes_mutex);
  auto it = holes.find(window);
  if (it == holes.end()) return std::nullopt;
  return it->second;
}

// Sits on the window's widget and takes every pointer event outside the hole.
class Shield final : public QObject {
 public:
  Shield(QWidget* widget, std::uint32_t window) : QObject(widget), window_(window) { widget->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove: {
        const auto hole = hole_of(window_);
        if (!hole) return false;
        const QPointF at = static_cast<QMouseEvent*>(e)->globalPosition();
        return !hole_contains(*hole, at.x(), at.y());
      }
      case QEvent::Wheel: return hole_of(window_).has_value();
      default: return false;
    }
  }

 private:
  std::uint32_t window_;
};

}  // namespace

bool hole_contains(const HoleRect& h, double x, double y) {
  return x >= h.x && x < double(h.x) + h.width && y >= h.y && y < double(h.y) + h.height;
}

void sync_hole_shields(gui::Window& window, std::optional<HoleRect> hole) {
  const std::uint32_t id = native_window(window);
  if (!id) return;
  QWidget* widget = window.qt_widget();
  auto* shield = widget->findChild<Shield*>(QString(), Qt::FindDirectChildrenOnly);
  if (!hole) {
    {
      std::lock_guard lock(holes_mutex);
      holes.erase(id);
    }
    delete shield;
  } else {
    {
      std::lock_guard lock(holes_mutex);
      holes[id] = *hole;
    }
    if (!shield) new Shield(widget, id);
  }
  if (kept_transparent(id)) {
    set_input_transparent(id);
    return;
  }
  // The hole is in screen points, the window's input region in its device
  // pixels (two a point each way on a 200 % desktop).
  std::optional<InputRect> in_window;
  if (hole) {
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    const capture::AreaSource pixels = capture::area_in_pixels(
        {hole->x - origin.x(), hole->y - origin.y(), hole->width, hole->height}, widget->devicePixelRatioF());
    in_window = InputRect{pixels.x, pixels.y, pixels.width, pixels.height};
  }
  set_input_hole(id, in_window);
}

std::optional<HoleRect> window_hole(gui::Window& window) {
  const std::uint32_t id = native_window(window);
  return id ? hole_of(id) : std::nullopt;
}

void keep_input_transparent(gui::Window& window, bool on) {
  const std::uint32_t id = native_window(window);
  if (!id) {
    // No X window to shape (Wayland): the input region the compositor takes.
    let_input_through(window, on);
    return;
  }
  bool added = false;
  {
    std::lock_guard lock(holes_mutex);
    if (on) added = transparent.insert(id).second;
    else transparent.erase(id);
  }
  // A closed window's id may come back for another window.
  if (added)
    window.on_closed([id](gui::App&) {
      std::lock_guard lock(holes_mutex);
      transparent.erase(id);
    });
  sync_hole_shields(window, window_hole(window));
}

}  // namespace pivra::x11_win
