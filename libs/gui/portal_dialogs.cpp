#include "gui/portal_dialogs.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QObject>
#include <QUrl>
#include <QWindow>

#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "base/diag.h"
#include "gui/dialogs.h"

namespace pivra::gui::portal_wire {
// One pattern of a filter: kind 0 is a glob ("*.png"), 1 a MIME type.
struct Pattern {
  std::uint32_t kind = 0;
  QString pattern;
};
// A named filter, as the chooser's `filters` option carries it: a(sa(us)).
struct Filter {
  QString name;
  QList<Pattern> patterns;
};

QDBusArgument& operator<<(QDBusArgument& a, const Pattern& p) {
  a.beginStructure();
  a << p.kind << p.pattern;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, Pattern& p) {
  a.beginStructure();
  a >> p.kind >> p.pattern;
  a.endStructure();
  return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const Filter& f) {
  a.beginStructure();
  a << f.name << f.patterns;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, Filter& f) {
  a.beginStructure();
  a >> f.name >> f.patterns;
  a.endStructure();
  return a;
}
}  // namespace pivra::gui::portal_wire

Q_DECLARE_METATYPE(pivra::gui::portal_wire::Pattern)
Q_DECLARE_METATYPE(pivra::gui::portal_wire::Filter)

namespace pivra::gui {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kChooser = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
// The chooser's versions from which OpenFile can pick a folder, and from
// which it opens in the folder asked ("current_folder"; an older portal drops
// the option and opens on its recent files).
constexpr std::uint32_t kFolderVersion = 3;
constexpr std::uint32_t kOpenInFolderVersion = 4;

// How a chooser ended (its Response code).
enum Response : std::uint32_t { kChosen = 0, kCancelled = 1 };

// One chooser the portal shows: waits for its Request's Response, then
// calls `done` once.
class PortalRequest final : public QObject {
  Q_OBJECT
 public:
  using Done = std::function<void(std::uint32_t code, const QVariantMap& results)>;
  PortalRequest(QObject* parent, QDBusConnection bus, Done done)
      : QObject(parent), bus_(std::move(bus)), done_(std::move(done)) {}
  ~PortalRequest() override { unlisten(); }

  // Listens on the Request object at `path` (before the call, so that no
  // answer comes in between).
  void listen(const QString& path) {
    if (path == path_) return;
    unlisten();
    path_ = path;
    bus_.connect(kService, path_, kRequest, QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
  }

 public Q_SLOTS:
  void response(uint code, const QVariantMap& results) {
    unlisten();
    if (Done done = std::exchange(done_, nullptr)) done(code, results);
    deleteLater();
  }

 private:
  void unlisten() {
    if (path_.isEmpty()) return;
    bus_.disconnect(kService, path_, kRequest, QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
    path_.clear();
  }
  QDBusConnection bus_;
  Done done_;
  QString path_;
};

QVariant wire_filters(const std::vector<FileFilter>& filters) {
  QList<portal_wire::Filter> out;
  for (const FileFilter& f : filters) {
    portal_wire::Filter w{QString::fromStdString(f.name), {}};
    for (const std::string& p : f.patterns) w.patterns.push_back({0, QString::fromStdString(p)});
    out.push_back(std::move(w));
  }
  return QVariant::fromValue(out);
}

// A folder as the portal takes it: the path's bytes ending in a NUL.
QByteArray wire_folder(const std::filesystem::path& dir) {
  QByteArray bytes(dir.native().c_str(), static_cast<qsizetype>(dir.native().size() + 1));
  return bytes;
}

// The window the chooser is to stand over, in the portal's "x11:<hex id>"
// form; none where the desktop is not X11 or no window of ours is shown
// that had the keyboard.
QString parent_window() {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) return {};
  const QWindow* w = detail::dialog_parent();
  return w ? QStringLiteral("x11:%1").arg(w->winId(), 0, 16) : QString();
}

std::optional<std::vector<std::filesystem::path>> chosen_paths(std::uint32_t code, const QVariantMap& results) {
  if (code == kCancelled) return std::nullopt;
  if (code != kChosen) {  // closed another way (Escape, for one)
    diag::log(fmt::format("pivra: the desktop's file chooser ended without an answer (code {})", code));
    return std::nullopt;
  }
  std::vector<std::filesystem::path> paths;
  for (const QString& uri : results.value(QStringLiteral("uris")).toStringList()) {
    const QUrl url(uri);
    if (url.isLocalFile()) paths.emplace_back(url.toLocalFile().toStdString());
  }
  if (paths.empty()) return std::nullopt;
  return paths;
}

class PortalFileDialogs final : public FileDialogs {
 public:
  PortalFileDialogs(App& app, QDBusConnection bus, std::shared_ptr<FileDialogs> fallback)
      : app_(app), bus_(std::move(bus)), fallback_(std::move(fallback)) {
    qDBusRegisterMetaType<portal_wire::Pattern>();
    qDBusRegisterMetaType<QList<portal_wire::Pattern>>();
    qDBusRegisterMetaType<portal_wire::Filter>();
    qDBusRegisterMetaType<QList<portal_wire::Filter>>();
  }

  void open_files(const OpenDialogOptions& o, PathsAnswer answer) override {
    when_known([this, o, answer = std::move(answer)]() mutable {
      if (!version_ || !opens_in(o.directory)) return fallback_->open_files(o, std::move(answer));
      QVariantMap options{{QStringLiteral("multiple"), o.multiple}};
      if (!o.directory.empty()) options.insert(QStringLiteral("current_folder"), wire_folder(o.directory));
      if (!o.filters.empty()) options.insert(QStringLiteral("filters"), wire_filters(o.filters));
      ask(QStringLiteral("OpenFile"), o.title, std::move(options), answer,
          [this, o, answer] { fallback_->open_files(o, answer); });
    });
  }

  void save_file(const SaveDialogOptions& o, PathAnswer answer) override {
    when_known([this, o, answer = std::move(answer)]() mutable {
      if (!version_) return fallback_->save_file(o, std::move(answer));
      QVariantMap options{{QStringLiteral("current_folder"), wire_folder(o.directory)}};
      if (!o.suggested_name.empty())
        options.insert(QStringLiteral("current_name"), QString::fromStdString(o.suggested_name));
      if (!o.filters.empty()) options.insert(QStringLiteral("filters"), wire_filters(o.filters));
      ask(QStringLiteral("SaveFile"), o.title, std::move(options), single_path_answer(answer),
          [this, o, answer] { fallback_->save_file(o, answer); });
    });
  }

  void pick_folder(const FolderDialogOptions& o, PathAnswer answer) override {
    when_known([this, o, answer = std::move(answer)]() mutable {
      if (version_ < kFolderVersion || !opens_in(o.directory)) return fallback_->pick_folder(o, std::move(answer));
      QVariantMap options{{QStringLiteral("directory"), true}};
      if (!o.directory.empty()) options.insert(QStringLiteral("current_folder"), wire_folder(o.directory));
      ask(QStringLiteral("OpenFile"), o.title, std::move(options), single_path_answer(answer),
          [this, o, answer] { fallback_->pick_folder(o, answer); });
    });
  }

  // The portal asks no questions.
  void confirm(const ConfirmOptions& o, ConfirmAnswer answer) override { fallback_->confirm(o, std::move(answer)); }

 private:
  enum class Probe : std::uint8_t { NotAsked, Asking, Known };

  // Whether the portal's OpenFile shows `folder` first: where it cannot, the
  // fallback's chooser does (the user looks for the file where it is asked).
  bool opens_in(const std::filesystem::path& folder) const {
    return folder.empty() || version_ >= kOpenInFolderVersion;
  }

  // Runs `go` once it is known whether the bus has the chooser (version_ 0: not).
  void when_known(std::function<void()> go) {
    if (probe_ == Probe::Known) return go();
    waiting_.push_back(std::move(go));
    if (probe_ == Probe::Asking) return;
    if (!bus_.isConnected()) return known(0);
    probe_ = Probe::Asking;
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kChooser << QStringLiteral("version");
    auto* watcher = std::make_unique<QDBusPendingCallWatcher>(bus_.asyncCall(get), &owner_).release();  // owner_'s
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &owner_, [this, watcher] {
      const QDBusPendingReply<QDBusVariant> reply = *watcher;
      watcher->deleteLater();
      known(reply.isError() ? 0 : reply.value().variant().toUInt());
    });
  }

  void known(std::uint32_t version) {
    version_ = version;
    probe_ = Probe::Known;
    for (auto& go : std::exchange(waiting_, {})) go();
  }

  void ask(const QString& method, const std::string& title, QVariantMap options, PathsAnswer answer,
           std::function<void()> refused) {
    const QString token = QStringLiteral("pivra%1").arg(++serial_);
    options.insert(QStringLiteral("handle_token"), token);
    // Where the portal puts the Request: the caller's unique name without
    // the colon, dots as underscores, then the token.
    const QString sender = bus_.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    auto* request = std::make_unique<PortalRequest>(&owner_, bus_,  // owner_'s; deletes itself once answered
                                                    [&app = app_, answer](std::uint32_t code, const QVariantMap& r) {
                                                      auto paths = chosen_paths(code, r);
                                                      app.update([&](App& a) { answer(std::move(paths), a); });
                                                    })
                        .release();
    request->listen(QStringLiteral("%1/request/%2/%3").arg(kPath, sender, token));

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kChooser, method);
    call << parent_window() << QString::fromStdString(title) << options;
    auto* watcher = std::make_unique<QDBusPendingCallWatcher>(bus_.asyncCall(call), request).release();  // request's
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, request,
                     [request, watcher, refused = std::move(refused)] {
                       const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
                       watcher->deleteLater();
                       if (reply.isError()) {
                         diag::warn(fmt::format("pivra: the desktop's file chooser refused: {}",
                                                reply.error().message().toStdString()));
                         request->deleteLater();
                         refused();
                         return;
                       }
                       request->listen(reply.value().path());  // an older portal may put it elsewhere
                     });
  }

  App& app_;
  QDBusConnection bus_;
  std::shared_ptr<FileDialogs> fallback_;
  QObject owner_;  // the pending requests and calls, ended with this
  Probe probe_ = Probe::NotAsked;
  std::uint32_t version_ = 0;
  std::vector<std::function<void()>> waiting_;
  std::uint64_t serial_ = 0;
};

}  // namespace

std::unique_ptr<FileDialogs> make_portal_file_dialogs(App& app, const QDBusConnection& bus,
                                                      std::shared_ptr<FileDialogs> fallback) {
  return std::make_unique<PortalFileDialogs>(app, bus, std::move(fallback));
}

}  // namespace pivra::gui

#include "portal_dialogs.moc"
