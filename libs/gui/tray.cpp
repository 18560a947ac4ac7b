#include "gui/tray.h"

#include <fmt/format.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <cstdlib>
#include <string>

#include "base/diag.h"

namespace pivra::gui {

namespace {
class QtTrayIcon final : public TrayIcon {
 public:
  explicit QtTrayIcon(App& app) : app_(app) {
    QObject::connect(&icon_, &QSystemTrayIcon::activated, &icon_,
                     [this](QSystemTrayIcon::ActivationReason r) {
                       if (!click_) return;
                       switch (r) {
                         case QSystemTrayIcon::Trigger:
                           click_(TrayClick::Primary, app_);
                           break;
                         case QSystemTrayIcon::DoubleClick:
                           click_(TrayClick::Double, app_);
                           break;
                         case QSystemTrayIcon::MiddleClick:
                           click_(TrayClick::Middle, app_);
                           break;
                         // The system shows the context menu itself.
                         case QSystemTrayIcon::Unknown:
                         case QSystemTrayIcon::Context:
                           break;
                       }
                     });
  }
  ~QtTrayIcon() override { icon_.setContextMenu(nullptr); }
  void set_icon(const QImage& image) override { icon_.setIcon(QIcon(QPixmap::fromImage(image))); }
  void set_tooltip(const std::string& text) override {
    icon_.setToolTip(QString::fromStdString(text));
  }
  void set_menu(const Menu& menu) override {
    auto next = build_qmenu(app_, menu);
    icon_.setContextMenu(next.get());
    menu_ = std::move(next);
  }
  void set_visible(bool v) override { icon_.setVisible(v); }
  void popup_menu() override {
    if (menu_) menu_->popup(QCursor::pos());
  }
  void on_click(std::function<void(TrayClick, App&)> fn) override { click_ = std::move(fn); }
  bool is_system_tray() const override { return true; }

 private:
  App& app_;
  QSystemTrayIcon icon_;
  std::unique_ptr<QMenu> menu_;
  std::function<void(TrayClick, App&)> click_;
};

const MenuItem* find_item(const std::vector<MenuItem>& items, std::string_view label) {
  for (const MenuItem& i : items) {
    if (i.kind == MenuItem::Kind::Action && i.label == label) return &i;
    if (i.kind == MenuItem::Kind::Submenu && i.enabled)
      if (const MenuItem* in = find_item(i.items, label)) return in;
  }
  return nullptr;
}
}  // namespace

void FakeTrayIcon::click(TrayClick c) {
  clicks.push_back(c);
  if (click_) app_.update([&](App& a) { click_(c, a); });
}

bool FakeTrayIcon::choose(std::string_view label) {
  if (menus.empty()) return false;
  const MenuItem* item = find_item(menus.back().items, label);
  if (!item || !item->enabled) return false;
  if (item->run) {
    app_.update([&](App& a) { item->run(a); });
    return true;
  }
  return item->action && dispatch_action(app_, active_window(app_), *item->action);
}

namespace {

// ---- the X tray: a host owns the screen's _NET_SYSTEM_TRAY_S<n> selection
// and announces itself with a MANAGER message to the root window (whose
// structure events Qt's connection already takes).

xcb_connection_t* x_connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.c_str()), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

// Tells the icon of each MANAGER message of a tray host on Qt's connection.
class XTrayWatch final : public QAbstractNativeEventFilter {
 public:
  XTrayWatch(xcb_connection_t* c, std::function<void()> appeared)
      : c_(c), appeared_(std::move(appeared)), manager_(atom(c, "MANAGER")) {
    selection_ = atom(c, "_NET_SYSTEM_TRAY_S" + std::to_string(default_screen()));
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~XTrayWatch() override {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
  }
  bool owned() const {
    if (selection_ == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t* r = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection_), nullptr);
    const bool owned = r && r->owner != XCB_NONE;
    std::free(r);
    return owned;
  }
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t" || !message) return false;
    const auto* e = static_cast<const xcb_generic_event_t*>(message);
    if ((e->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
    const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
    if (m->type == manager_ && m->format == 32 && m->data.data32[1] == selection_) appeared_();
    return false;
  }

 private:
  static int default_screen() {
    // The screen Qt's connection opened with ($DISPLAY's); 0 where it says none.
    const QByteArray display = qgetenv("DISPLAY");
    const int dot = display.lastIndexOf('.');
    const int colon = display.lastIndexOf(':');
    return dot > colon && colon >= 0 ? display.mid(dot + 1).toInt() : 0;
  }
  xcb_connection_t* c_;
  std::function<void()> appeared_;
  xcb_atom_t manager_, selection_ = xcb_atom_t(XCB_ATOM_NONE);
};

// ---- the desktop's StatusNotifierWatcher on the session bus, with a host
// registered (what Qt's own tray asks before it registers an item there).

const QString kSniService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kSniPath = QStringLiteral("/StatusNotifierWatcher");

class SniWatch final : public QObject {
  Q_OBJECT
 public:
  explicit SniWatch(std::function<void()> ready) : ready_(std::move(ready)), bus_(QDBusConnection::sessionBus()) {
    if (!bus_.isConnected()) return;
    auto* names = new QDBusServiceWatcher(kSniService, bus_, QDBusServiceWatcher::WatchForRegistration, this);
    QObject::connect(names, &QDBusServiceWatcher::serviceRegistered, this, [this] { ask(); });
    bus_.connect(kSniService, kSniPath, kSniService, QStringLiteral("StatusNotifierHostRegistered"), this,
                 SLOT(host_registered()));
    ask();
  }
  ~SniWatch() override {
    if (bus_.isConnected())
      bus_.disconnect(kSniService, kSniPath, kSniService, QStringLiteral("StatusNotifierHostRegistered"), this,
                      SLOT(host_registered()));
  }

 public Q_SLOTS:
  void host_registered() { ready_(); }

 private:
  // Whether a watcher is there with its host, asked without waiting and
  // without starting one.
  void ask() {
    QDBusMessage get = QDBusMessage::createMethodCall(kSniService, kSniPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kSniService << QStringLiteral("IsStatusNotifierHostRegistered");
    get.setAutoStartService(false);
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
    QObject::connect(call, &QDBusPendingCallWatcher::finished, this, [this, call] {
      const QDBusPendingReply<QDBusVariant> reply = *call;
      call->deleteLater();
      if (!reply.isError() && reply.value().variant().toBool()) ready_();
    });
  }
  std::function<void()> ready_;
  QDBusConnection bus_;
};

// The icon for a panel's tray that may come at any time after the start (a
// panel started after the application, or started again): until one is
// there the calls are only kept; when a host appears they are handed to a
// Qt tray icon, which registers with it. Qt's tray is not even asked before
// then: it decides once per process whether the session bus has a watcher.
class HostFollowingTrayIcon final : public TrayIcon {
 public:
  explicit HostFollowingTrayIcon(App& app) : app_(app) {
    if (xcb_connection_t* c = x_connection()) x_ = std::make_unique<XTrayWatch>(c, [this] { adopt("X tray"); });
    if (x_ && x_->owned()) {
      adopt("X tray");
      return;
    }
    sni_ = std::make_unique<SniWatch>([this] { adopt("StatusNotifierWatcher"); });
  }
  void set_icon(const QImage& image) override {
    icon_ = image;
    if (qt_) qt_->set_icon(image);
  }
  void set_tooltip(const std::string& text) override {
    tooltip_ = text;
    if (qt_) qt_->set_tooltip(text);
  }
  void set_menu(const Menu& menu) override {
    menu_ = menu;
    if (qt_) qt_->set_menu(menu);
  }
  void set_visible(bool visible) override {
    visible_ = visible;
    if (qt_) qt_->set_visible(visible);
  }
  void popup_menu() override {
    if (qt_) qt_->popup_menu();
  }
  void on_click(std::function<void(TrayClick, App&)> fn) override { click_ = std::move(fn); }
  bool is_system_tray() const override { return qt_ != nullptr; }

 private:
  void adopt(const char* host) {
    if (qt_) return;
    diag::log(fmt::format("tray: a host is there ({}): the icon registers", host));
    qt_ = std::make_unique<QtTrayIcon>(app_);
    qt_->on_click([this](TrayClick c, App& a) {
      if (click_) click_(c, a);
    });
    if (!icon_.isNull()) qt_->set_icon(icon_);
    qt_->set_tooltip(tooltip_);
    if (menu_) qt_->set_menu(*menu_);
    qt_->set_visible(visible_);
    // Qt's icon follows its host from now on (a tray started again); the
    // watches stay, idle, as they may be the caller of this.
  }

  App& app_;
  std::unique_ptr<XTrayWatch> x_;
  std::unique_ptr<SniWatch> sni_;
  std::unique_ptr<QtTrayIcon> qt_;
  QImage icon_;
  std::string tooltip_;
  std::optional<Menu> menu_;
  bool visible_ = false;
  std::function<void(TrayClick, App&)> click_;
};

}  // namespace

std::unique_ptr<TrayIcon> make_tray_icon(App& app) { return std::make_unique<HostFollowingTrayIcon>(app); }

}  // namespace pivra::gui

#include "tray.moc"
