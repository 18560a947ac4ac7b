#include "ui/x11_win/framed_places.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QVariant>
#include <memory>

#include "capture/x11/x11.h"
#include "ui/x11_win/native.h"

namespace pivra::x11_win {

namespace {

using capture::x11::Reply;

xcb_connection_t* qt_connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// Tells Qt where the server has the window: its root position and size, in
// the ConfigureNotify a window manager sends (Qt takes a synthetic one's
// position as it stands). Both questions go out before either answer is read.
void tell_place(xcb_connection_t* c, xcb_window_t root, xcb_window_t window) {
  const auto at_cookie = xcb_translate_coordinates(c, window, root, 0, 0);
  const auto size_cookie = xcb_get_geometry(c, window);
  Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(c, at_cookie, nullptr));
  Reply<xcb_get_geometry_reply_t> size(xcb_get_geometry_reply(c, size_cookie, nullptr));
  if (!at || !size) return;  // gone meanwhile
  xcb_configure_notify_event_t e{};
  e.response_type = XCB_CONFIGURE_NOTIFY;
  e.event = e.window = window;
  e.above_sibling = XCB_NONE;
  e.x = at->dst_x;
  e.y = at->dst_y;
  e.width = size->width;
  e.height = size->height;
  e.border_width = size->border_width;
  xcb_send_event(c, 0, window, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&e));
  xcb_flush(c);
}

class FramedPlaceFilter final : public QAbstractNativeEventFilter {
 public:
  explicit FramedPlaceFilter(xcb_connection_t* c)
      : c_(c),
        root_(xcb_setup_roots_iterator(xcb_get_setup(c)).data->root),
        rule_(root_, xcb_get_setup(c)->resource_id_base, xcb_get_setup(c)->resource_id_mask) {}
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t" || !message) return false;
    if (const auto window = rule_.reread(*static_cast<const xcb_generic_event_t*>(message)))
      tell_place(c_, root_, *window);
    return false;
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_;
  FramedPlaces rule_;
};

constexpr const char* kInstalled = "pivra-framed-places-kept";

}  // namespace

std::optional<std::uint32_t> FramedPlaces::reread(const xcb_generic_event_t& e) {
  switch (e.response_type & 0x7F) {
    case XCB_REPARENT_NOTIFY: {
      const auto& r = reinterpret_cast<const xcb_reparent_notify_event_t&>(e);
      if (r.event != r.window || !ours(r.window)) return std::nullopt;
      if (r.parent != root_ && !ours(r.parent)) framed_.insert(r.window);
      else framed_.erase(r.window);
      return std::nullopt;
    }
    case XCB_EXPOSE: {
      const auto& x = reinterpret_cast<const xcb_expose_event_t&>(e);
      if (x.count != 0 || !framed_.erase(x.window)) return std::nullopt;
      return x.window;
    }
    case XCB_UNMAP_NOTIFY: {
      const auto& u = reinterpret_cast<const xcb_unmap_notify_event_t&>(e);
      if (u.event == u.window) framed_.erase(u.window);
      return std::nullopt;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto& d = reinterpret_cast<const xcb_destroy_notify_event_t&>(e);
      if (d.event == d.window) framed_.erase(d.window);
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

bool keep_framed_places() {
  if (!on_main_thread() || QGuiApplication::platformName() != "xcb") return false;
  xcb_connection_t* c = qt_connection();
  if (!c) return false;
  QCoreApplication* app = QCoreApplication::instance();
  if (app->property(kInstalled).toBool()) return true;
  // Qt keeps only a pointer: one filter at a time, for the one application
  // (a later application, in tests, gets a fresh one).
  static std::unique_ptr<FramedPlaceFilter> filter;
  filter = std::make_unique<FramedPlaceFilter>(c);
  app->installNativeEventFilter(filter.get());
  app->setProperty(kInstalled, true);
  return true;
}

}  // namespace pivra::x11_win
