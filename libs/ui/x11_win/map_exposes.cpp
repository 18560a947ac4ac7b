#include "ui/x11_win/map_exposes.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QVariant>
#include <memory>

#include "ui/x11_win/native.h"

namespace pivra::x11_win {

namespace {

// The window an event is about, for the events that end a map's series.
std::optional<std::uint32_t> window_of(const xcb_generic_event_t& e) {
  switch (e.response_type & 0x7F) {
    case XCB_UNMAP_NOTIFY: return reinterpret_cast<const xcb_unmap_notify_event_t&>(e).window;
    case XCB_CONFIGURE_NOTIFY: return reinterpret_cast<const xcb_configure_notify_event_t&>(e).window;
    case XCB_VISIBILITY_NOTIFY: return reinterpret_cast<const xcb_visibility_notify_event_t&>(e).window;
    case XCB_DESTROY_NOTIFY: return reinterpret_cast<const xcb_destroy_notify_event_t&>(e).window;
    default: return std::nullopt;
  }
}

class MapExposeFilter final : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    return type == "xcb_generic_event_t" && message && rule_.drop(*static_cast<const xcb_generic_event_t*>(message));
  }

 private:
  MapExposes rule_;
};

constexpr const char* kInstalled = "pivra-map-exposes-dropped";

}  // namespace

bool MapExposes::drop(const xcb_generic_event_t& e) {
  switch (e.response_type & 0x7F) {
    case XCB_MAP_NOTIFY: {
      const auto& map = reinterpret_cast<const xcb_map_notify_event_t&>(e);
      // The window's own notification (not its parent's substructure one),
      // of a window past the window manager: it is viewable from its map on,
      // so Qt's repaint at the notification reaches the screen. A managed
      // window becomes viewable only when the manager maps its frame, later.
      if (map.event == map.window && map.override_redirect) just_mapped_[map.window] = map.sequence;
      return false;
    }
    case XCB_EXPOSE: {
      const auto& expose = reinterpret_cast<const xcb_expose_event_t&>(e);
      const auto it = just_mapped_.find(expose.window);
      if (it == just_mapped_.end()) return false;
      const bool of_the_map = expose.sequence == it->second;
      if (!of_the_map || expose.count == 0) just_mapped_.erase(it);
      return of_the_map;
    }
    default:
      if (const auto w = window_of(e)) just_mapped_.erase(*w);
      return false;
  }
}

bool drop_map_exposes() {
  if (!on_main_thread() || QGuiApplication::platformName() != "xcb") return false;
  QCoreApplication* app = QCoreApplication::instance();
  if (app->property(kInstalled).toBool()) return true;
  // Qt keeps only a pointer: one filter at a time, for the one application
  // (a later application, in tests, gets a fresh one).
  static std::unique_ptr<MapExposeFilter> filter;
  filter = std::make_unique<MapExposeFilter>();
  app->installNativeEventFilter(filter.get());
  app->setProperty(kInstalled, true);
  return true;
}

}  // namespace pivra::x11_win
