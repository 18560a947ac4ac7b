#include "gui/appearance_watch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QObject>

#include <fmt/format.h>

#include "base/diag.h"

namespace pivra::gui {

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kScheme = QStringLiteral("color-scheme");
// GNOME's own keys, which the GTK portal passes on as they change; the
// settings tool reads them again.
const QString kGnomeInterface = QStringLiteral("org.gnome.desktop.interface");

// Settings.Read wraps its value in a second variant; ReadOne and the signal do not.
std::optional<std::uint32_t> scheme_value(QVariant v) {
  while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
    v = qvariant_cast<QDBusVariant>(v).variant();
  bool ok = false;
  const std::uint32_t value = v.toUInt(&ok);
  if (!ok) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Appearance> appearance_from_portal_scheme(std::uint32_t value) {
  if (value == 1) return Appearance::Dark;
  if (value == 2) return Appearance::Light;
  return std::nullopt;
}

class AppearanceWatch::Listener final : public QObject {
  Q_OBJECT
 public:
  Listener(App& app, const QDBusConnection& bus) : app_(app.to_async()), bus_(bus) {
    // Slots taking a D-Bus variant are found by its registered name.
    qRegisterMetaType<QDBusVariant>();
    if (!bus_.connect(kPortal, kPath, kSettings, QStringLiteral("SettingChanged"), this,
                      SLOT(changed(QString, QString, QDBusVariant))))
      diag::warn(fmt::format("appearance: the desktop's changes cannot be followed: {}",
                            bus_.lastError().message().toStdString()));
    ask();
  }
  ~Listener() override {
    bus_.disconnect(kPortal, kPath, kSettings, QStringLiteral("SettingChanged"), this,
                    SLOT(changed(QString, QString, QDBusVariant)));
  }

 public Q_SLOTS:
  void changed(const QString& ns, const QString& key, const QDBusVariant& value) {
    const bool scheme = ns == kAppearance && key == kScheme;
    const bool gnome = ns == kGnomeInterface && (key == kScheme || key == QStringLiteral("gtk-theme"));
    if (!scheme && !gnome) return;
    (void)app_.update([&](App& app) {
      // GNOME's keys come beside the portal's own: its value, when it has
      // one, is the answer, and the settings tool is asked only without it.
      if (gnome) {
        if (!portal_says_) refresh_window_appearance(app);
        return;
      }
      take(app, scheme_value(value.variant()));
    });
  }

 private:
  // The portal's value now, without waiting; no portal, an error or "no
  // preference" leaves it to the settings tool and the palette.
  void ask() {
    QDBusMessage read = QDBusMessage::createMethodCall(kPortal, kPath, kSettings, QStringLiteral("Read"));
    read << kAppearance << kScheme;
    read.setAutoStartService(false);
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(read, 2000), this);
    QObject::connect(call, &QDBusPendingCallWatcher::finished, this, [this, call] {
      const QDBusPendingReply<QDBusVariant> reply = *call;
      call->deleteLater();
      (void)app_.update([&](App& app) {
        take(app, reply.isError() ? std::nullopt : scheme_value(reply.value().variant()));
      });
    });
  }

  void take(App& app, std::optional<std::uint32_t> value) {
    const std::optional<Appearance> a = value ? appearance_from_portal_scheme(*value) : std::nullopt;
    portal_says_ = a.has_value();
    if (a)
      set_window_appearance(app, *a);
    else
      refresh_window_appearance(app);
  }

  AsyncApp app_;
  QDBusConnection bus_;
  bool portal_says_ = false;
};

AppearanceWatch::AppearanceWatch(App& app, const QDBusConnection& bus)
    : listener_(std::make_unique<Listener>(app, bus)) {}

AppearanceWatch::~AppearanceWatch() = default;

namespace {
struct AppearanceWatchSlot {
  std::shared_ptr<AppearanceWatch> watch;
};
}  // namespace

void watch_window_appearance(App& app) {
  if (app.has_global<AppearanceWatchSlot>()) return;
  app.set_global(AppearanceWatchSlot{std::make_shared<AppearanceWatch>(app, QDBusConnection::sessionBus())});
}

}  // namespace pivra::gui

#include "appearance_watch.moc"
