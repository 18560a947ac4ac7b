// Menus as data, the tray stand-in, the dialog stand-in, appearance, fonts and
// drag thumbnails, headless.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <filesystem>
#include <fstream>

#include "gui/actions.h"
#include "gui/appearance.h"
#include "gui/dialogs.h"
#include "gui/drag_out.h"
#include "gui/fonts.h"
#include "gui/menu.h"
#include "gui/paint.h"
#include "gui/tray.h"
#include "gui/window.h"
#include "harness.h"
#include "settings_tool.h"

namespace pivra {
PIVRA_ACTION(GuiMenuTestOpen)
PIVRA_ACTION(GuiMenuTestQuit)
PIVRA_ACTION(GuiMenuTestHome)
}  // namespace pivra

namespace pivra::gui {
namespace {

namespace fs = std::filesystem;

struct Services : ::testing::Test {
  App app;
  std::vector<std::string> log;
  void SetUp() override {
    on_action<GuiMenuTestOpen>(app,
                               [this](const GuiMenuTestOpen&, App&) { log.push_back("open"); });
    on_action<GuiMenuTestQuit>(app,
                               [this](const GuiMenuTestQuit&, App&) { log.push_back("quit"); });
  }
  Menu file_menu() {
    return {"File",
            {MenuItem::action_item("Open…", GuiMenuTestOpen{}), MenuItem::separator(),
             MenuItem::submenu(
                 "More", {MenuItem::action_item("Home & away", GuiMenuTestHome{}, "").disabled()}),
             MenuItem::action_item("Quit", GuiMenuTestQuit{}, "cmd-q"),
             MenuItem::run_item("Run", [this](App&) { log.push_back("run"); }, "")}};
  }
};

TEST(KeyHints, ShowTheLinuxKeys) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"cmd-q", "Ctrl+Q"},
      {"cmd-shift-z", "Ctrl+Shift+Z"},
      {"ctrl-alt-left", "Super+Alt+Left"},
      {"cmd-alt-shift-k", "Ctrl+Alt+Shift+K"},
      {"escape", "Esc"},
      {"f5", "F5"},
  };
  for (auto [chord, text] : cases) EXPECT_EQ(key_hint_text(*parse_keystroke(chord)), text) << chord;
}

TEST_F(Services, MenusBuildWithLabelsHintsAndDispatch) {
  keymap(app).bind(*KeyBinding::make("cmd-o", GuiMenuTestOpen{}));
  auto q = build_qmenu(app, file_menu());
  auto actions = q->actions();
  ASSERT_EQ(actions.size(), 5);
  EXPECT_EQ(actions[0]->text(), QString::fromUtf8("Open…\tCtrl+O"));  // hint from the keymap
  EXPECT_TRUE(actions[1]->isSeparator());
  ASSERT_NE(actions[2]->menu(), nullptr);
  EXPECT_EQ(actions[2]->menu()->actions()[0]->text(), "Home && away");  // no mnemonic, no hint
  EXPECT_FALSE(actions[2]->menu()->actions()[0]->isEnabled());
  EXPECT_EQ(actions[3]->text(), "Quit\tCtrl+Q");
  EXPECT_TRUE(actions[3]->shortcut().isEmpty());  // keys go through the keymap only
  actions[3]->trigger();
  actions[0]->trigger();
  actions[4]->trigger();  // a closure instead of an action
  EXPECT_EQ(actions[4]->text(), "Run");
  EXPECT_EQ(log, (std::vector<std::string>{"quit", "open", "run"}));
}

TEST_F(Services, AppMenusAreAGlobal) {
  EXPECT_TRUE(app_menus(app).empty());
  set_app_menus(app, {file_menu()});
  ASSERT_EQ(app_menus(app).size(), 1u);
  EXPECT_EQ(app_menus(app)[0].name, "File");
  auto bar = build_menu_bar(app, app_menus(app));
  EXPECT_EQ(bar->actions().size(), 1);
}

TEST_F(Services, WindowMenuBarFollowsTheAppMenus) {
  set_app_menus(app, {file_menu()});
  Window& w = testing::open(
      app, [](Window&, Context<testing::Harness>&) { return div().id("root").size_full(); },
      {400, 300});
  float height = show_app_menu_bar(app, w);
  EXPECT_GT(height, 0);
  auto* bar = w.qt_widget()->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->width(), 400);
  ASSERT_EQ(bar->actions().size(), 1);
  EXPECT_EQ(bar->actions()[0]->text(), "File");
  set_app_menus(app, {Menu{"Edit", {}}, Menu{"View", {}}});
  app.run_until([&] { return bar->actions().size() == 2; }, std::chrono::seconds(2));
  ASSERT_EQ(bar->actions().size(), 2);
  EXPECT_EQ(bar->actions()[1]->text(), "View");
  w.resize({500, 300});
  app.run_until([&] { return bar->width() == 500; }, std::chrono::seconds(2));
  EXPECT_EQ(bar->width(), 500);
}

// The bar is painted in the window's colours (the platform's palette is a
// light one: a white strip atop a dark window), and so are the menus it opens.
TEST_F(Services, AWindowMenuBarTakesTheWindowsColours) {
  set_app_menus(app, {file_menu()});
  Window& w = testing::open(
      app, [](Window&, Context<testing::Harness>&) { return div().id("root").size_full(); },
      {400, 300});
  ASSERT_GT(show_app_menu_bar(app, w), 0);
  auto* bar = w.qt_widget()->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  const Rgba dark{0.07f, 0.07f, 0.09f, 1}, light{0.93f, 0.93f, 0.95f, 1};
  set_menu_bar_colors(w, {dark, light, {0.12f, 0.12f, 0.15f, 1}, {0.3f, 0.25f, 0.6f, 1}});
  const QImage shot = bar->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  // Right of the one menu's title: the bar's own background.
  const QColor empty = shot.pixelColor(shot.width() - 4, shot.height() / 2);
  EXPECT_NEAR(empty.redF(), dark.r, 0.02) << empty.name().toStdString();
  EXPECT_NEAR(empty.blueF(), dark.b, 0.02) << empty.name().toStdString();
  EXPECT_EQ(bar->palette().color(QPalette::WindowText), qcolor(light));
  ASSERT_FALSE(bar->actions().empty());
  ASSERT_NE(bar->actions()[0]->menu(), nullptr);
  EXPECT_EQ(bar->actions()[0]->menu()->palette().color(QPalette::Text), qcolor(light));
  // Menus built anew when the application's menus change take them too.
  set_app_menus(app, {Menu{"Edit", {}}, Menu{"View", {}}});
  app.run_until([&] { return bar->actions().size() == 2; }, std::chrono::seconds(2));
  ASSERT_EQ(bar->actions().size(), 2);
  ASSERT_NE(bar->actions()[1]->menu(), nullptr);
  EXPECT_EQ(bar->actions()[1]->menu()->palette().color(QPalette::Text), qcolor(light));
}

TEST_F(Services, TrayStandInRecordsClicksAndMenus) {
  FakeTrayIcon tray(app);
  std::vector<TrayClick> seen;
  tray.on_click([&](TrayClick c, App&) { seen.push_back(c); });
  tray.set_tooltip("Cobrune");
  tray.set_visible(true);
  tray.set_menu({"tray", {MenuItem::action_item("Open…", GuiMenuTestOpen{})}});
  tray.set_menu(file_menu());
  tray.click(TrayClick::Primary);
  tray.click(TrayClick::Context);
  EXPECT_EQ(seen, (std::vector<TrayClick>{TrayClick::Primary, TrayClick::Context}));
  EXPECT_EQ(tray.clicks, seen);
  EXPECT_EQ(tray.menus.size(), 2u);
  EXPECT_EQ(tray.tooltip, "Cobrune");
  EXPECT_TRUE(tray.visible);
  EXPECT_TRUE(tray.choose("Quit"));
  EXPECT_FALSE(tray.choose("Home & away"));  // disabled
  EXPECT_FALSE(tray.choose("Nothing"));
  EXPECT_EQ(log, std::vector<std::string>{"quit"});
  EXPECT_FALSE(tray.is_system_tray());
}

TEST_F(Services, WithoutATrayHostTheStandInServes) {
  // The offscreen platform has no tray host.
  auto tray = make_tray_icon(app);
  EXPECT_FALSE(tray->is_system_tray());
}

TEST_F(Services, DialogStandInAnswersLaterInOrder) {
  auto fake = std::make_shared<FakeFileDialogs>(app);
  set_file_dialogs(app, fake);
  fake->queue_answer({"/tmp/a.png", "/tmp/b.png"});
  fake->queue_answer({});  // the user cancels the save
  std::optional<std::vector<fs::path>> opened;
  std::optional<fs::path> saved{"untouched"}, folder{"untouched"};
  int answers = 0;
  file_dialogs(app).open_files({"Import", "/tmp", {{"Images", {"*.png", "*.jpg"}}}, true, {}},
                               [&](auto p, App&) { opened = std::move(p), ++answers; });
  file_dialogs(app).save_file({"Export", "/tmp", "clip.mp4", {}},
                              [&](auto p, App&) { saved = std::move(p), ++answers; });
  file_dialogs(app).pick_folder({"Folder", "/tmp"},
                                [&](auto p, App&) { folder = std::move(p), ++answers; });
  EXPECT_EQ(answers, 0);  // never inside the request
  ASSERT_TRUE(app.run_until([&] { return answers == 3; }, std::chrono::seconds(5)));
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, (std::vector<fs::path>{"/tmp/a.png", "/tmp/b.png"}));
  EXPECT_EQ(saved, std::nullopt);
  EXPECT_EQ(folder, std::nullopt);  // nothing queued: cancelled
  ASSERT_EQ(fake->requests.size(), 3u);
  EXPECT_EQ(fake->requests[0].kind, FakeFileDialogs::Kind::Open);
  EXPECT_TRUE(fake->requests[0].multiple);
  EXPECT_EQ(fake->requests[0].filters[0].patterns.size(), 2u);
  EXPECT_EQ(fake->requests[1].suggested_name, "clip.mp4");
  EXPECT_EQ(fake->requests[2].kind, FakeFileDialogs::Kind::Folder);
}

// Qt's dialogs answer through the same callbacks, after the user acts.
TEST_F(Services, QtDialogsAnswerWithTheChosenFileOrNothing) {
  fs::path dir = fs::temp_directory_path() / ("pivra-dialog-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "shot.png") << "png";
  auto dialogs = make_qt_file_dialogs(app);
  auto open_dialog = []() -> QFileDialog* {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
  };
  std::optional<std::vector<fs::path>> opened;
  bool answered = false;
  dialogs->open_files({"Import", dir, {{"Images", {"*.png"}}}, false, {}}, [&](auto p, App&) {
    opened = std::move(p);
    answered = true;
  });
  ASSERT_TRUE(app.run_until([&] { return open_dialog() != nullptr; }, std::chrono::seconds(5)));
  EXPECT_EQ(open_dialog()->windowTitle(), "Import");
  EXPECT_EQ(open_dialog()->nameFilters(), QStringList{"Images (*.png)"});
  EXPECT_FALSE(answered);
  open_dialog()->selectFile(QString::fromStdString((dir / "shot.png").string()));
  static_cast<QDialog*>(open_dialog())->accept();  // as the Open button does
  ASSERT_TRUE(app.run_until([&] { return answered; }, std::chrono::seconds(5)));
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, std::vector<fs::path>{dir / "shot.png"});

  std::optional<fs::path> saved{"untouched"};
  answered = false;
  dialogs->save_file({"Export", dir, "clip.mp4", {}}, [&](auto p, App&) {
    saved = std::move(p);
    answered = true;
  });
  ASSERT_TRUE(app.run_until([&] { return open_dialog() != nullptr; }, std::chrono::seconds(5)));
  open_dialog()->reject();
  ASSERT_TRUE(app.run_until([&] { return answered; }, std::chrono::seconds(5)));
  EXPECT_EQ(saved, std::nullopt);
  fs::remove_all(dir);
}

TEST(Appearance, ReadsTheDesktopsSettings) {
  const std::pair<std::string_view, std::optional<Appearance>> schemes[] = {
      {"'prefer-dark'\n", Appearance::Dark},
      {"'prefer-light'\n", Appearance::Light},
      {"'default'\n", std::nullopt},
      {"", std::nullopt},
  };
  for (auto [v, want] : schemes) EXPECT_EQ(appearance_from_color_scheme(v), want) << v;
  const std::pair<std::string_view, std::optional<Appearance>> themes[] = {
      {"'Adwaita-dark'\n", Appearance::Dark},
      {"Yaru:dark", Appearance::Dark},
      {"Arc-Dark", Appearance::Dark},
      {"Adwaita", std::nullopt},
      {"Darkroom", std::nullopt},
      {"dark", std::nullopt},
  };
  for (auto [v, want] : themes) EXPECT_EQ(appearance_from_gtk_theme(v), want) << v;
}

// A stand-in settings tool on PATH answers like GNOME's.
TEST(Appearance, AsksTheSettingsTool) {
  testing::SettingsTool gsettings;
  auto tool = [&](std::string_view scheme) { gsettings.answer(scheme); };
  unsetenv("GTK_THEME");
  tool("prefer-dark");
  EXPECT_EQ(detect_appearance(Appearance::Light), Appearance::Dark);
  {
    // The application's value: the palette's at first, the desktop's after a refresh.
    App app;
    ASSERT_EQ(window_appearance(app), Appearance::Light);  // the offscreen palette is light
    refresh_window_appearance(app);
    EXPECT_TRUE(app.run_until([&] { return window_appearance(app) == Appearance::Dark; },
                              std::chrono::seconds(5)));
  }
  tool("default");
  EXPECT_EQ(detect_appearance(Appearance::Dark), Appearance::Dark);  // no word: the fallback
  EXPECT_EQ(detect_appearance(Appearance::Light), Appearance::Light);
  setenv("GTK_THEME", "Adwaita:dark", 1);
  EXPECT_EQ(detect_appearance(Appearance::Light), Appearance::Dark);
  unsetenv("GTK_THEME");
}

TEST(Fonts, SystemFamiliesAreSortedAndUnique) {
  App app;
  auto families = system_font_families();
  ASSERT_FALSE(families.empty());
  EXPECT_NE(std::find(families.begin(), families.end(), "DejaVu Sans"), families.end());
  for (std::size_t i = 1; i < families.size(); ++i)
    EXPECT_LT(QString::fromStdString(families[i - 1])
                  .compare(QString::fromStdString(families[i]), Qt::CaseInsensitive),
              0)
        << families[i - 1] << " / " << families[i];
}

TEST(Fonts, CleaningDropsHiddenBlankAndFallbackNamesAndKeepsTheFirstOfARun) {
  struct Case {
    std::vector<std::string> names, want;
  };
  const Case cases[] = {
      {{".SF NS Text", "LastResort", "Helvetica", "helvetica", "Arial", "  "}, {"Arial", "Helvetica"}},
      {{"helvetica", "Helvetica", "Arial"}, {"Arial", "helvetica"}},  // the order received decides the run's first
      {{"Zapf", " Courier", "lastRESORT ", "Aa"}, {" Courier", "Aa", "Zapf"}},  // kept untrimmed: the space sorts first
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_font_families(c.names), c.want);
}

TEST(FileDrag, ThumbnailsFitIn128WithoutEnlarging) {
  const std::pair<QSize, QSize> cases[] = {
      {{1024, 512}, {128, 64}}, {{64, 64}, {64, 64}}, {{512, 2048}, {32, 128}},
      {{128, 128}, {128, 128}}, {{1, 1}, {96, 96}},   {{}, {96, 96}},
  };
  for (auto [in, want] : cases)
    EXPECT_EQ(file_drag_thumbnail_size(in), want) << in.width() << "x" << in.height();
}

}  // namespace
}  // namespace pivra::gui
