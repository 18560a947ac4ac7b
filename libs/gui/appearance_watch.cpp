#include "gui/appearance_watch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QObject>
#include <QPointer>

#include <string>
#include <utility>
#include <vector>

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
const QString kGtkTheme = QStringLiteral("gtk-theme");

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
    const bool gnome = ns == kGnomeInterface && (key == kScheme || key == kGtkTheme);
    if (!scheme && !gnome) return;
    (void)app_.update([&](App& app) {
      if (gnome) {
        gnome_key_changed(app, {key == kScheme, value.variant().toString().toStdString()});
        return;
      }
      take(app, scheme_value(value.variant()));
    });
  }

 private:
  // A key of GNOME's that the settings tool reads, with its new value.
  struct GnomeKey {
    bool color_scheme = false;  // else the GTK theme
    std::string value;
  };

  // Whether the answer `r` came to could differ with `key` as it is now:
  // the tool read another value, or did not answer; a theme it did not
  // need to ask never counts.
  static bool changes_answer(const DesktopReading& r, const GnomeKey& key) {
    if (key.color_scheme) return r.color_scheme != key.value;
    return r.gtk_theme_asked && r.gtk_theme != key.value;
  }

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
      ask_settings_tool(app);
  }

  // GNOME's keys come beside the portal's own, one change often as two
  // signals (its key and the portal's "no preference"): the portal's value,
  // when it has one, is the answer, and the settings tool is asked again
  // only for a key that says other than it last read. One heard while it
  // is being asked waits for that reading.
  void gnome_key_changed(App& app, GnomeKey key) {
    if (portal_says_) return;
    if (asking_) {
      heard_while_asking_.push_back(std::move(key));
      return;
    }
    if (!reading_ || changes_answer(*reading_, key)) ask_settings_tool(app);
  }

  // One asking at a time, off the UI thread (the tool blocks); a reason to
  // ask that comes meanwhile asks once more after it.
  void ask_settings_tool(App& app) {
    if (asking_) {
      ask_again_ = true;
      return;
    }
    asking_ = true;
    const Appearance fallback = appearance_from_palette();  // read on the UI thread
    app.background().post([async = app_, fallback, self = QPointer<Listener>(this)] {
      DesktopReading r = read_desktop_appearance(fallback);
      ForegroundExecutor* fg = async.foreground();
      if (!fg) return;
      fg->post([async, self, r = std::move(r)] {
        (void)async.update([&](App& app) {
          if (self) self->read(app, r);
        });
      });
    });
  }

  void read(App& app, const DesktopReading& r) {
    asking_ = false;
    reading_ = r;
    bool again = std::exchange(ask_again_, false);
    for (const GnomeKey& key : std::exchange(heard_while_asking_, {})) again = again || changes_answer(r, key);
    // The portal answered meanwhile: its word stands.
    if (portal_says_) return;
    set_window_appearance(app, r.appearance);
    if (again) ask_settings_tool(app);
  }

  AsyncApp app_;
  QDBusConnection bus_;
  bool portal_says_ = false;
  bool asking_ = false;
  bool ask_again_ = false;
  std::vector<GnomeKey> heard_while_asking_;
  std::optional<DesktopReading> reading_;  // the settings tool's last answer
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
