// The desktop's light or dark preference followed while the application
// runs, against a fake portal Settings interface on the test's own bus: the
// value read at the start, each change signalled after it drawn by the open
// windows, and the settings tool where no portal answers, asked once for
// the two signals of one change.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include "gui/appearance_watch.h"
#include "gui/tests/harness.h"
#include "gui/tests/settings_tool.h"
#include "gui/tests/test_bus.h"

namespace pivra::gui {
namespace {

using namespace std::chrono_literals;

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");

// Settings.Read as the portal answers it: the value inside a second variant.
class FakeSettings final : public QDBusVirtualObject {
 public:
  std::uint32_t scheme = 0;
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
    if (m.interface() != kSettings || m.member() != QStringLiteral("Read")) return false;
    const bool ours = m.arguments().value(0).toString() == QStringLiteral("org.freedesktop.appearance") &&
                      m.arguments().value(1).toString() == QStringLiteral("color-scheme");
    bus.send(ours ? m.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)))))
                  : m.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no")));
    return true;
  }
};

struct AppearanceWatchTest : ::testing::Test {
  App app;
  TestBus bus;
  FakeSettings portal;
  QDBusConnection desktop{QString()};
  std::optional<Appearance> drawn;  // what the window's last frame was drawn with

  void SetUp() override {
    ASSERT_TRUE(bus.up()) << "dbus-daemon did not start";
    testing::open(app, [this](Window&, Context<testing::Harness>& cx) {
      drawn = window_appearance(cx.app());
      return div();
    });
  }
  void serve(std::uint32_t scheme) {
    portal.scheme = scheme;
    desktop = bus.connect(QStringLiteral("fake-portal"));
    ASSERT_TRUE(desktop.registerVirtualObject(kPath, &portal));
    ASSERT_TRUE(desktop.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
  }
  void signal(const QString& ns, const QString& key, const QVariant& value) {
    QDBusMessage m = QDBusMessage::createSignal(kPath, kSettings, QStringLiteral("SettingChanged"));
    m << ns << key << QVariant::fromValue(QDBusVariant(value));
    ASSERT_TRUE(desktop.send(m));
  }
  bool shown(Appearance a) {
    return app.run_until([&] { return window_appearance(app) == a && drawn == a; }, 30s);
  }
};

TEST_F(AppearanceWatchTest, FollowsThePortalsColourSchemeAndRedrawsTheWindows) {
  serve(1);
  ASSERT_EQ(window_appearance(app), Appearance::Light);  // the offscreen palette's
  AppearanceWatch watch(app, bus.connect(QStringLiteral("app")));
  EXPECT_TRUE(shown(Appearance::Dark)) << "the value read at the start";
  signal(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2u);
  EXPECT_TRUE(shown(Appearance::Light));
  // Another key of the same namespace changes nothing; the scheme after it still counts.
  signal(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), 1u);
  signal(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1u);
  EXPECT_TRUE(shown(Appearance::Dark));
}

// No portal on the bus, or one with no preference: the settings tool says.
TEST_F(AppearanceWatchTest, WithoutThePortalsWordTheSettingsToolAnswers) {
  testing::SettingsTool gsettings;
  auto tool = [&](std::string_view scheme) { gsettings.answer(scheme); };
  unsetenv("GTK_THEME");
  tool("prefer-dark");
  {
    AppearanceWatch watch(app, bus.connect(QStringLiteral("app")));
    EXPECT_TRUE(shown(Appearance::Dark)) << "no portal";
  }
  set_window_appearance(app, Appearance::Light);
  serve(0);
  AppearanceWatch watch(app, bus.connect(QStringLiteral("app2")));
  EXPECT_TRUE(shown(Appearance::Dark)) << "no preference";
  // GNOME's own key changing asks the tool again.
  tool("prefer-light");
  signal(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), QStringLiteral("prefer-light"));
  EXPECT_TRUE(shown(Appearance::Light));
}

// GNOME signals a change of its colour scheme to "no preference" twice:
// its own key and the portal's value, in either order. The settings tool
// is asked once for the pair; a key that then says other than the tool read
// asks it again (the last case, after which the count is read).
TEST_F(AppearanceWatchTest, OneChangeSignalledTwiceAsksTheSettingsToolOnce) {
  testing::SettingsTool gsettings;
  unsetenv("GTK_THEME");
  serve(1);
  AppearanceWatch watch(app, bus.connect(QStringLiteral("app")));
  ASSERT_TRUE(shown(Appearance::Dark));
  const QString appearance = QStringLiteral("org.freedesktop.appearance");
  const QString gnome = QStringLiteral("org.gnome.desktop.interface");
  const QString scheme = QStringLiteral("color-scheme");
  for (const bool portal_first : {true, false}) {
    SCOPED_TRACE(portal_first ? "the portal's value first" : "GNOME's key first");
    set_window_appearance(app, Appearance::Light);  // so that the portal's dark is seen taken
    signal(appearance, scheme, 1u);
    ASSERT_TRUE(shown(Appearance::Dark));
    const std::size_t before = gsettings.scheme_asked();
    // No preference, and a light theme: the offscreen palette's light.
    gsettings.answer("default", "Adwaita");
    if (portal_first) signal(appearance, scheme, 0u);
    signal(gnome, scheme, QStringLiteral("default"));
    if (!portal_first) signal(appearance, scheme, 0u);
    ASSERT_TRUE(shown(Appearance::Light));
    // The theme turns dark: a change the tool has not read.
    gsettings.answer("default", "Adwaita-dark");
    signal(gnome, QStringLiteral("gtk-theme"), QStringLiteral("Adwaita-dark"));
    ASSERT_TRUE(shown(Appearance::Dark));
    EXPECT_EQ(gsettings.scheme_asked() - before, 2u) << "once for the pair, once for the theme";
  }
}

}  // namespace
}  // namespace pivra::gui
