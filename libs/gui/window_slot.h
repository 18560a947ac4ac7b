#pragma once
// The handle of one open window kept by value in a state record: the
// window's id and the type of its root view, so that the handle can only be
// used as a handle of that view. Empty means no window. A slot may still
// name a window that has closed since; every use treats "window not found"
// as a normal outcome.

#include <optional>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "gui/window.h"

namespace pivra::gui {

class WindowHandleSlot {
 public:
  WindowHandleSlot() = default;
  template <class V>
  WindowHandleSlot(const WindowHandle<V>& handle)  // NOLINT: a handle fills a slot
      : id_(handle.id()), view_(typeid(V)) {}

  bool filled() const { return id_.version != 0; }
  explicit operator bool() const { return filled(); }
  WindowId id() const { return id_; }
  std::type_index view_type() const { return view_; }
  void reset() { *this = WindowHandleSlot(); }

  // The handle as a V's, when the slot holds one.
  template <class V>
  std::optional<WindowHandle<V>> as() const {
    if (!filled() || view_ != typeid(V)) return std::nullopt;
    return WindowHandle<V>(id_);
  }
  // The window while it is open and still shows the slot's view type.
  Window* window(const App& app) const {
    if (!filled()) return nullptr;
    Window* w = app.window(id_.index, id_.version);
    return w && w->root_type() == view_ ? w : nullptr;
  }
  bool is_open(const App& app) const { return window(app) != nullptr; }

  friend bool operator==(const WindowHandleSlot&, const WindowHandleSlot&) = default;
  friend bool operator==(const WindowHandleSlot& slot, WindowId id) { return slot.filled() && slot.id_ == id; }

 private:
  WindowId id_;
  std::type_index view_ = typeid(void);
};

// The handles of a window that comes once per display or per capture, in
// opening order.
using WindowHandleList = std::vector<WindowHandleSlot>;

// Drops the handles whose window no longer exists.
inline void prune_closed(WindowHandleList& list, const App& app) {
  std::erase_if(list, [&](const WindowHandleSlot& slot) { return !slot.is_open(app); });
}

}  // namespace pivra::gui
