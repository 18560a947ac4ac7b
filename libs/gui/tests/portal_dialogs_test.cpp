// The desktop portal's file chooser against a fake portal on a private
// message bus of the test's own: what each chooser is asked with, how its
// answer (files, a cancel, a failure) comes back, and the fallback dialogs
// where the bus has no chooser or the portal refuses the call.

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <deque>

#include "gui/portal_dialogs.h"
#include "gui/tests/test_bus.h"

namespace pivra::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const QString kChooser = QStringLiteral("org.freedesktop.portal.FileChooser");

// A filter list as it travels, a(sa(us)), written out as "Name:0 *.png,0 *.jpg;…".
QString filters_text(const QVariant& v) {
  QString out;
  const QDBusArgument a = qvariant_cast<QDBusArgument>(v);
  a.beginArray();
  while (!a.atEnd()) {
    a.beginStructure();
    QString name;
    a >> name;
    out += name + ':';
    a.beginArray();
    QStringList patterns;
    while (!a.atEnd()) {
      uint kind = 0;
      QString pattern;
      a.beginStructure();
      a >> kind >> pattern;
      a.endStructure();
      patterns << QStringLiteral("%1 %2").arg(kind).arg(pattern);
    }
    a.endArray();
    a.endStructure();
    out += patterns.join(',') + ';';
  }
  a.endArray();
  return out;
}

// The portal's FileChooser as the desktop offers it: each call is recorded
// and answered from the queue, with a Request handle and then its Response
// (or with an error).
class FakePortal final : public QDBusVirtualObject {
 public:
  struct Call {
    QString method, parent, title;
    QVariantMap options;
  };
  struct Answer {
    uint code = 0;
    QStringList uris;
    bool refuse = false;  // an error in place of a handle
  };
  std::vector<Call> calls;
  std::deque<Answer> answers;
  uint version = 4;

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
    if (m.interface() == QStringLiteral("org.freedesktop.DBus.Properties") && m.member() == QStringLiteral("Get")) {
      const bool ours = m.arguments().value(0).toString() == kChooser;
      bus.send(ours ? m.createReply(QVariant::fromValue(QDBusVariant(version)))
                    : m.createErrorReply(QDBusError::UnknownInterface, QStringLiteral("no such interface")));
      return true;
    }
    if (m.interface() != kChooser) return false;
    const QVariantList args = m.arguments();
    calls.push_back({m.member(), args.value(0).toString(), args.value(1).toString(),
                     qdbus_cast<QVariantMap>(args.value(2))});
    const Answer answer = answers.empty() ? Answer{1, {}, false} : answers.front();
    if (!answers.empty()) answers.pop_front();
    if (answer.refuse) {
      bus.send(m.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.Failed"), QStringLiteral("no")));
      return true;
    }
    const QString sender = m.service().mid(1).replace('.', '_');
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                             .arg(sender, calls.back().options.value(QStringLiteral("handle_token")).toString());
    bus.send(m.createReply(QVariant::fromValue(QDBusObjectPath(path))));
    QDBusMessage response =
        QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
    response << answer.code << QVariantMap{{QStringLiteral("uris"), answer.uris}};
    bus.send(response);
    return true;
  }
};

// The answers of the three choosers: the paths, or nothing; unset until answered.
struct Answers {
  std::optional<std::optional<std::vector<fs::path>>> opened;
  std::optional<std::optional<fs::path>> saved, folder;
  bool all() const { return opened && saved && folder; }
};

struct PortalDialogs : ::testing::Test {
  App app;
  TestBus bus;
  FakePortal portal;
  std::shared_ptr<FakeFileDialogs> fallback_seen = std::make_shared<FakeFileDialogs>(app);

  void SetUp() override { ASSERT_TRUE(bus.up()) << "dbus-daemon did not start"; }

  // The portal serving on the bus (or not at all).
  void serve() {
    QDBusConnection desktop = bus.connect(QStringLiteral("fake-portal"));
    ASSERT_TRUE(desktop.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal));
    ASSERT_TRUE(desktop.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
  }

  // Asks each chooser once, through dialogs whose fallback records what reaches it.
  Answers ask_all() {
    Answers got;
    auto dialogs = make_portal_file_dialogs(app, bus.connect(QStringLiteral("app")), fallback_seen);
    dialogs->open_files({"Import media", "/home/me/Videos", {{"Movies", {"*.mp4", "*.mov"}}}, true, {}},
                        [&](auto p, App&) { got.opened = std::move(p); });
    dialogs->save_file({"Export", "/home/me/My Shots", "shot 1.png", {{"PNG", {"*.png"}}}},
                       [&](auto p, App&) { got.saved = std::move(p); });
    dialogs->pick_folder({"Folder", "/home/me"}, [&](auto p, App&) { got.folder = std::move(p); });
    EXPECT_FALSE(got.opened || got.saved || got.folder) << "never inside the request";
    EXPECT_TRUE(app.run_until([&] { return got.all(); }, 60s));
    return got;
  }
};

TEST_F(PortalDialogs, AsksThePortalWithTheChoosersOptions) {
  serve();
  portal.answers = {{0, {"file:///home/me/Videos/a.mp4", "file:///home/me/Videos/b%20c.mov"}},
                    {0, {"file:///home/me/My%20Shots/shot%201.png"}},
                    {0, {"file:///home/me/Clips"}}};
  const Answers got = ask_all();
  ASSERT_TRUE(got.all());
  EXPECT_EQ(*got.opened, (std::vector<fs::path>{"/home/me/Videos/a.mp4", "/home/me/Videos/b c.mov"}));
  EXPECT_EQ(*got.saved, fs::path("/home/me/My Shots/shot 1.png"));
  EXPECT_EQ(*got.folder, fs::path("/home/me/Clips"));
  EXPECT_TRUE(fallback_seen->requests.empty());

  ASSERT_EQ(portal.calls.size(), 3u);
  const auto& [open, save, folder] = std::tie(portal.calls[0], portal.calls[1], portal.calls[2]);
  EXPECT_EQ(open.method.toStdString(), "OpenFile");
  EXPECT_EQ(open.title.toStdString(), "Import media");
  EXPECT_EQ(open.parent.toStdString(), "") << "no X11 window under the offscreen platform";
  EXPECT_TRUE(open.options.value("multiple").toBool());
  EXPECT_EQ(open.options.value("current_folder").toByteArray(), QByteArray("/home/me/Videos", 16));
  EXPECT_EQ(filters_text(open.options.value("filters")).toStdString(), "Movies:0 *.mp4,0 *.mov;");
  EXPECT_EQ(save.method.toStdString(), "SaveFile");
  EXPECT_EQ(save.options.value("current_name").toString().toStdString(), "shot 1.png");
  EXPECT_EQ(save.options.value("current_folder").toByteArray(), QByteArray("/home/me/My Shots", 18));
  EXPECT_EQ(filters_text(save.options.value("filters")).toStdString(), "PNG:0 *.png;");
  EXPECT_EQ(folder.method.toStdString(), "OpenFile");
  EXPECT_TRUE(folder.options.value("directory").toBool());
  EXPECT_FALSE(folder.options.contains("filters"));
  QStringList tokens;
  for (const auto& c : portal.calls) tokens << c.options.value("handle_token").toString();
  EXPECT_EQ(tokens.removeDuplicates(), 0) << "each request its own handle: " << tokens.join(' ').toStdString();
}

TEST_F(PortalDialogs, CancelFailureAndOtherPlacesAnswerNothing) {
  serve();
  portal.answers = {{1, {}}, {2, {}}, {0, {"sftp://host/home/me"}}};
  const Answers got = ask_all();
  ASSERT_TRUE(got.all());
  EXPECT_EQ(*got.opened, std::nullopt) << "cancelled";
  EXPECT_EQ(*got.saved, std::nullopt) << "ended otherwise";
  EXPECT_EQ(*got.folder, std::nullopt) << "not a local folder";
  EXPECT_TRUE(fallback_seen->requests.empty());
}

// A chooser asked for no folder in particular is the portal's whatever its version.
TEST_F(PortalDialogs, AChooserWithoutAFolderIsThePortalsAtEveryVersion) {
  portal.version = 3;
  portal.answers = {{0, {"file:///home/me/a.png"}}};
  serve();
  std::optional<std::optional<std::vector<fs::path>>> opened;
  auto dialogs = make_portal_file_dialogs(app, bus.connect(QStringLiteral("app")), fallback_seen);
  dialogs->open_files({"Open", {}, {}, false, {}}, [&](auto p, App&) { opened = std::move(p); });
  ASSERT_TRUE(app.run_until([&] { return opened.has_value(); }, 60s));
  EXPECT_EQ(*opened, (std::vector<fs::path>{"/home/me/a.png"}));
  ASSERT_EQ(portal.calls.size(), 1u);
  EXPECT_FALSE(portal.calls[0].options.contains("current_folder"));
  EXPECT_TRUE(fallback_seen->requests.empty());
}

// Where the portal cannot show a chooser, the user still gets one.
TEST_F(PortalDialogs, FallsBackWithoutAChooserOrWhenRefused) {
  using Kind = FakeFileDialogs::Kind;
  struct Case {
    const char* what;
    bool served;
    uint version;
    bool refuse;
    std::size_t portal_calls;
    std::vector<Kind> fallback;
  } cases[] = {
      {"no portal on the bus", false, 4, false, 0, {Kind::Open, Kind::Save, Kind::Folder}},
      {"the portal refuses each call", true, 4, true, 3, {Kind::Open, Kind::Save, Kind::Folder}},
      {"a chooser too old to pick folders", true, 2, false, 1, {Kind::Open, Kind::Folder}},
      // Its OpenFile drops the folder and opens on the recent files: the
      // choosers that open in a folder come from the fallback.
      {"a chooser that cannot open in a folder", true, 3, false, 1, {Kind::Open, Kind::Folder}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fallback_seen->requests.clear();
    portal.calls.clear();
    portal.version = c.version;
    portal.answers.assign(3, {0, {"file:///from/portal"}, c.refuse});
    for (std::size_t i = 0; i < c.fallback.size(); ++i) fallback_seen->queue_answer({"/from/fallback"});
    if (c.served) serve();
    const Answers got = ask_all();
    ASSERT_TRUE(got.all());
    std::vector<Kind> kinds;
    for (const auto& r : fallback_seen->requests) kinds.push_back(r.kind);
    EXPECT_EQ(kinds, c.fallback);
    EXPECT_EQ(portal.calls.size(), c.portal_calls);
    EXPECT_EQ(*got.folder, fs::path("/from/fallback"));
    ASSERT_FALSE(fallback_seen->requests.empty());
    EXPECT_EQ(fallback_seen->requests.back().directory, "/home/me") << "opens in the folder";
    const fs::path saved_from = c.refuse || !c.served ? "/from/fallback" : "/from/portal";
    EXPECT_EQ(*got.saved, saved_from);
    if (c.fallback.size() == 3) {
      EXPECT_EQ(fallback_seen->requests[1].suggested_name, "shot 1.png");
    }
    if (c.served) QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
  }
}

}  // namespace
}  // namespace pivra::gui
