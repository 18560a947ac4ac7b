// The desktop services on a real X server: frameless windows left unframed
// by the window manager, a menu opened and clicked with
// XTest, the tray icon docked in a small tray host and clicked, the clipboard
// read back by another X client, a file dragged out to a small XDND target.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QUrl>
#include <QWindow>
#include <QWidget>
#include <filesystem>
#include <fstream>

#include "gui/actions.h"
#include "gui/dialogs.h"
#include "gui/clipboard.h"
#include "gui/drag_out.h"
#include "gui/element.h"
#include "gui/menu.h"
#include "gui/tray.h"
#include "gui/window.h"
#include "run_program.h"
#include "tray_host.h"
#include "x11_input.h"
#include "xdnd_target.h"

namespace pivra {
PIVRA_ACTION(GuiDesktopTestShowHome)
PIVRA_ACTION(GuiDesktopTestQuit)
}  // namespace pivra

namespace pivra::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string self_path;

struct Plain {
  Element render(Window&, Context<Plain>&) {
    return div().id("root").size_full().bg(rgb(0x336699));
  }
};

// Opens a window showing `view` at a screen position and waits until it is placed.
template <class V>
Window* open_at(App& app, std::string title, Point origin, Size size, V view) {
  WindowOptions o;
  o.title = std::move(title);
  o.size = size;
  o.centered = false;
  o.origin = origin;
  auto h = open_window<V>(
      app, o, [&](Window&, App& a) { return a.new_entity<V>([&] { return std::move(view); }); });
  Window* w = h->window(app);
  app.run_until([&] { return w->qt_widget()->isVisible(); }, 2s);
  app.run_until([] { return false; }, 300ms);  // mapped and placed
  return w;
}

Window& open_plain(App& app) {
  return *open_at(app, "desktop test", {60, 60}, {320, 240}, Plain{});
}

using testing::run_child;

TEST(DesktopWindow, FramelessWindowsGetNoFrameFromTheWindowManager) {
  App app;
  struct Case {
    WindowKind kind;
    bool resizable, minimizable;
  };
  const Case cases[] = {{WindowKind::PopUp, false, false}, {WindowKind::PopUp, true, true},
                        {WindowKind::Overlay, false, false}, {WindowKind::Normal, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind) * 100 + c.resizable * 10 + c.minimizable);
    WindowOptions o;
    o.title = "frameless test";
    o.kind = c.kind;
    o.decorated = false;
    o.resizable = c.resizable;
    o.minimizable = c.minimizable;
    o.size = {300, 60};
    o.centered = false;
    o.origin = {200, 300};
    auto h = open_window<Plain>(app, o, [](Window&, App& a) { return a.new_entity<Plain>([] { return Plain{}; }); });
    ASSERT_TRUE(h);
    Window* w = h->window(app);
    ASSERT_TRUE(app.run_until([&] { return w->exposed(); }, 30s));
    app.run_until([] { return false; }, 300ms);  // managed by the window manager by now
    const QWidget* q = w->qt_widget();
    EXPECT_EQ(q->frameGeometry(), q->geometry());
    EXPECT_EQ(w->native_bounds().size, (Size{300, 60}));
    app.close_window(*w);
  }
}

TEST(DesktopMenu, OpensAndItsActionDispatches) {
  App app;
  std::vector<std::string> log;
  on_action<GuiDesktopTestShowHome>(
      app, [&](const GuiDesktopTestShowHome&, App&) { log.push_back("home"); });
  on_action<GuiDesktopTestQuit>(app,
                                [&](const GuiDesktopTestQuit&, App&) { log.push_back("quit"); });
  Window& w = open_plain(app);
  show_context_menu(
      app, w,
      {"app",
       {MenuItem::action_item("Home", GuiDesktopTestShowHome{}, "cmd-alt-shift-l"),
        MenuItem::separator(), MenuItem::action_item("Quit", GuiDesktopTestQuit{}, "cmd-q")}},
      {20, 20});
  QPointer<QMenu> menu;
  ASSERT_TRUE(app.run_until(
      [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, 30s));
  EXPECT_EQ(menu->pos(), w.qt_widget()->mapToGlobal(QPoint(20, 20)));
  app.run_until([] { return false; }, 200ms);  // let the window manager place it
  QAction* quit = menu->actions().at(2);
  testing::click_at(app, menu->mapToGlobal(menu->actionGeometry(quit).center()));
  EXPECT_TRUE(app.run_until([&] { return !log.empty(); }, 30s));
  EXPECT_EQ(log, std::vector<std::string>{"quit"});
  // A context menu closes and deletes itself.
  EXPECT_TRUE(app.run_until([&] { return menu.isNull(); }, 30s));
}

TEST(DesktopTray, SystemTrayIconDocksAndReportsClicks) {
  App app;
  std::vector<std::string> log;
  on_action<GuiDesktopTestQuit>(app,
                                [&](const GuiDesktopTestQuit&, App&) { log.push_back("quit"); });
  testing::TrayHost host(1200, 10);
  ASSERT_TRUE(host.ok());
  std::unique_ptr<TrayIcon> tray;
  ASSERT_TRUE(app.run_until(
      [&] {
        tray = make_tray_icon(app);
        return tray->is_system_tray();
      }, 30s));
  std::vector<TrayClick> clicks;
  tray->on_click([&](TrayClick c, App&) { clicks.push_back(c); });
  QImage icon(22, 22, QImage::Format_ARGB32);
  icon.fill(Qt::red);
  tray->set_icon(icon);
  tray->set_tooltip("Cobrune");
  tray->set_menu({"tray", {MenuItem::action_item("Quit", GuiDesktopTestQuit{})}});
  tray->set_visible(true);
  ASSERT_TRUE(app.run_until([&] { return host.docked(); }, 30s));
  app.run_until([] { return false; }, 300ms);
  auto num = [](int v) { return QString::number(v); };
  ASSERT_EQ(
      run_child(app, "xdotool",
                {"mousemove", num(host.icon_x()), num(host.icon_y()), "sleep", "0.2", "click", "1"})
          .exit_code,
      0);
  EXPECT_TRUE(app.run_until([&] { return !clicks.empty(); }, 30s));
  EXPECT_EQ(clicks, std::vector<TrayClick>{TrayClick::Primary});
  // A context click opens the menu; choosing its item dispatches the action.
  ASSERT_EQ(run_child(app, "xdotool", {"click", "3"}).exit_code, 0);
  QPointer<QMenu> menu;
  ASSERT_TRUE(app.run_until(
      [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, 30s));
  app.run_until([] { return false; }, 200ms);
  testing::click_at(app, menu->mapToGlobal(menu->actionGeometry(menu->actions().at(0)).center()));
  EXPECT_TRUE(app.run_until([&] { return !log.empty(); }, 30s));
  EXPECT_EQ(log, std::vector<std::string>{"quit"});
}

// A panel whose tray starts after the application (as "Open at Login"
// does it): the icon waits for it and docks as soon as it is there, and
// docks again in a tray started anew.
TEST(DesktopTray, AnIconMadeBeforeAnyTrayDocksWhenOneAppearsLater) {
  App app;
  std::unique_ptr<TrayIcon> tray = make_tray_icon(app);
  QImage icon(22, 22, QImage::Format_ARGB32);
  icon.fill(Qt::blue);
  tray->set_icon(icon);
  tray->set_tooltip("Cobrune");
  tray->set_visible(true);
  app.run_until([] { return false; }, 300ms);
  EXPECT_FALSE(tray->is_system_tray());  // no tray yet: nothing to dock in
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "the first tray" : "a tray started anew");
    testing::TrayHost host(1200, 10);
    ASSERT_TRUE(host.ok());
    EXPECT_TRUE(app.run_until([&] { return host.docked(); }, 30s));
    EXPECT_TRUE(tray->is_system_tray());
  }
}

// Reads the clipboard in a second process (another X client), so that the
// content really travels through the X selection.
QByteArray read_in_other_client(App& app, const QString& mime) {
  auto r = run_child(app, QString::fromStdString(self_path), {"--read-clipboard", mime});
  EXPECT_EQ(r.exit_code, 0) << mime.toStdString();
  return r.out;
}

TEST(DesktopClipboard, RoundTripsTextPngAndFiles) {
  App app;
  open_plain(app);
  const std::string text = "Cobrune \xE2\x9C\x93 \xF0\x9F\x98\x80";
  // A small valid PNG, made by Qt.
  QImage image(7, 5, QImage::Format_ARGB32);
  image.fill(QColor(10, 200, 30, 128));
  QByteArray png_bytes;
  {
    QBuffer b(&png_bytes);
    b.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&b, "PNG"));
  }
  const std::string png(png_bytes.constData(), std::size_t(png_bytes.size()));
  const std::vector<fs::path> files{"/tmp/one shot.png", "/tmp/ünïcode/clip.mp4"};

  write_clipboard(
      {ClipboardEntry::text(text), ClipboardEntry::png(png), ClipboardEntry::files(files)});
  EXPECT_EQ(read_in_other_client(app, "text/plain;charset=utf-8").toStdString(), text);
  QByteArray got_png = read_in_other_client(app, "image/png");
  EXPECT_EQ(std::string(got_png.constData(), std::size_t(got_png.size())), png);
  QByteArray uris = read_in_other_client(app, "text/uri-list");
  EXPECT_NE(uris.indexOf("file:///tmp/one%20shot.png"), -1) << uris.toStdString();
  EXPECT_NE(uris.indexOf("file:///tmp/%C3%BCn%C3%AFcode/clip.mp4"), -1) << uris.toStdString();

  // And read back here, in the order written.
  std::vector<std::string> order;
  for (const auto& e : read_clipboard()) order.push_back(e.mime);
  EXPECT_EQ(order, (std::vector<std::string>{"text/plain", "image/png", "text/uri-list"}));
  EXPECT_EQ(read_clipboard_text(), text);
  EXPECT_EQ(read_clipboard_png(), png);
  EXPECT_EQ(read_clipboard_files(), files);

  write_clipboard({ClipboardEntry::gif("GIF89a-bytes")});
  EXPECT_EQ(read_in_other_client(app, "image/gif"), QByteArray("GIF89a-bytes"));
  EXPECT_EQ(read_clipboard_text(), std::nullopt);
  EXPECT_TRUE(read_clipboard_files().empty());
}

struct DragSource {
  std::filesystem::path file;
  std::optional<FileDragResult>* result;
  Element render(Window&, Context<DragSource>&) {
    return div()
        .id("root")
        .size_full()
        .bg(rgb(0x884422))
        .on_mouse_down(MouseButton::Left, [this](const MouseDownEvent&, Window& w, App&) {
          *result = begin_file_drag(w, file);
        });
  }
};

struct FileDrag : ::testing::Test {
  App app;
  fs::path file = fs::temp_directory_path() / ("pivra drag " + std::to_string(::getpid()) + ".png");
  std::optional<FileDragResult> result;
  Window* source = nullptr;

  void SetUp() override {
    QImage image(1024, 512, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
    source = open_at(app, "drag source", {40, 40}, {240, 200}, DragSource{file, &result});
  }
  void TearDown() override { fs::remove(file); }

  // Presses on the source window, moves to `to` and releases there, through XTest.
  void drag_to(QPoint to, const std::function<bool()>& done) {
    QPoint from = source->qt_widget()->mapToGlobal(QPoint(120, 100));
    auto num = [](int v) { return QString::number(v); };
    QProcess pointer;
    pointer.start("xdotool", {"mousemove",
                              num(from.x()),
                              num(from.y()),
                              "sleep",
                              "0.3",
                              "mousedown",
                              "1",
                              "sleep",
                              "0.2",
                              "mousemove",
                              num(from.x() + 12),
                              num(from.y() + 12),
                              "sleep",
                              "0.2",
                              "mousemove",
                              num(to.x() - 40),
                              num(to.y() - 40),
                              "sleep",
                              "0.3",
                              "mousemove",
                              num(to.x()),
                              num(to.y()),
                              "sleep",
                              "0.3",
                              "mouseup",
                              "1"});
    ASSERT_TRUE(pointer.waitForStarted(3000));
    app.run_until(done, 10s);
    app.run_until([&] { return pointer.state() == QProcess::NotRunning; }, 5s);
    app.run_until([&] { return result.has_value(); }, 3s);
  }
};

TEST_F(FileDrag, ReachesAnotherClientAsAFileUri) {
  testing::XdndTarget target(700, 300, 200, 200);
  ASSERT_TRUE(target.ok());
  drag_to({800, 400}, [&] { return target.dropped().has_value(); });
  ASSERT_TRUE(target.dropped()) << "entered: " << target.entered();
  std::string want =
      QUrl::fromLocalFile(QString::fromStdString(file.string())).toEncoded().toStdString();
  EXPECT_NE(target.dropped()->find(want), std::string::npos) << *target.dropped();
  EXPECT_EQ(want.rfind("file:///", 0), 0u);
  EXPECT_EQ(result, FileDragResult::Copied);
}

struct DropTarget {
  std::vector<std::filesystem::path>* dropped;
  Element render(Window&, Context<DropTarget>&) {
    return div()
        .id("root")
        .size_full()
        .bg(rgb(0x224488))
        .on_file_drop([this](const ExternalPaths& p, Window&, App&) { *dropped = p.paths; });
  }
};

TEST_F(FileDrag, OurOwnWindowsRefuseIt) {
  std::vector<fs::path> dropped;
  Window& target = *open_at(app, "drop target", {700, 300}, {200, 200}, DropTarget{&dropped});
  drag_to(target.qt_widget()->mapToGlobal(QPoint(100, 100)), [&] { return result.has_value(); });
  EXPECT_TRUE(dropped.empty());
  EXPECT_EQ(result, FileDragResult::Cancelled);
}

// Child mode: print the clipboard's bytes in one format.
int read_clipboard_child(const char* mime) {
  int argc = 1;
  char name[] = "clipboard-reader";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  QString format = QString::fromUtf8(mime);
  if (!data) return 2;
  QByteArray bytes = format.startsWith("text/plain") ? data->text().toUtf8() : data->data(format);
  if (bytes.isEmpty()) return 3;
  fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
  return 0;
}

// A folder with the document ending is chosen, not entered, however it is
// opened in the chooser: typed and confirmed, or opened from its list. An
// empty one too (the caller says what it is not); other folders are entered.
TEST(DesktopChooser, AFolderWithTheDocumentEndingIsChosenNotEntered) {
  App app;
  const fs::path root = fs::temp_directory_path() / ("chooser-test-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "empty.cobrune");
  fs::create_directories(root / "plain");
  Window& opener = open_plain(app);
  auto dialogs = make_qt_file_dialogs(app);
  for (const std::string_view typed : {"empty.cobrune", "plain"}) {
    SCOPED_TRACE(typed);
    std::optional<std::vector<fs::path>> answer;
    bool answered = false;
    OpenDialogOptions options;
    options.title = "chooser test";
    options.directory = root;
    options.document_folder_suffix = ".cobrune";
    dialogs->open_files(options, [&](std::optional<std::vector<fs::path>> paths, App&) {
      answer = std::move(paths);
      answered = true;
    });
    QPointer<QFileDialog> shown;
    ASSERT_TRUE(app.run_until([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible() && d->isActiveWindow()) shown = d;
      return !shown.isNull();
    }, 30s));
    ASSERT_EQ(run_child(app, "xdotool", {"type", "--delay", "20", QString::fromUtf8(typed.data(), qsizetype(typed.size()))}).exit_code, 0);
    ASSERT_EQ(run_child(app, "xdotool", {"key", "Return"}).exit_code, 0);
    if (typed == "plain") {
      // Entered: the chooser stays, in that folder.
      ASSERT_TRUE(app.run_until([&] {
        return shown && fs::path(shown->directory().absolutePath().toStdString()) == root / "plain";
      }, 30s));
      EXPECT_FALSE(answered);
      shown->reject();
      ASSERT_TRUE(app.run_until([&] { return answered; }, 30s));
      EXPECT_FALSE(answer.has_value());
      continue;
    }
    ASSERT_TRUE(app.run_until([&] { return answered; }, 30s)) << "the chooser went into the folder";
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, std::vector<fs::path>{root / "empty.cobrune"});
  }
  app.close_window(opener);
  fs::remove_all(root);
}

// A chooser closed hands the keyboard back to the window it was opened
// from, with another application's window on the desktop that had it before.
TEST(DesktopChooser, TheKeyboardGoesBackToTheWindowThatOpenedIt) {
  App app;
  QProcess other;
  other.start("xterm", {"-title", "chooser-test-other", "-geometry", "40x8+420+80"});
  ASSERT_TRUE(other.waitForStarted(5000)) << "xterm";
  ASSERT_EQ(run_child(app, "xdotool", {"search", "--sync", "--name", "^chooser-test-other$"}, 30s).exit_code, 0);
  ASSERT_EQ(run_child(app, "xdotool", {"search", "--name", "^chooser-test-other$", "windowactivate", "--sync"}, 30s)
                .exit_code,
            0);

  Window& opener = open_plain(app);
  QWindow* own = opener.qt_widget()->windowHandle();
  ASSERT_EQ(run_child(app, "xdotool", {"mousemove", "150", "150", "click", "1"}).exit_code, 0);
  ASSERT_TRUE(app.run_until([&] { return QGuiApplication::focusWindow() == own; }, 30s)) << "a click gives it the keyboard";

  auto dialogs = make_qt_file_dialogs(app);
  for (const char* how : {"Escape", "alt+F4"}) {
    SCOPED_TRACE(how);
    bool answered = false;
    OpenDialogOptions options;
    options.title = "chooser test";
    dialogs->open_files(options, [&](std::optional<std::vector<fs::path>>, App&) { answered = true; });
    ASSERT_TRUE(app.run_until([&] {
      QWindow* focused = QGuiApplication::focusWindow();
      return focused != nullptr && focused != own;
    }, 30s)) << "the chooser has the keyboard";
    ASSERT_EQ(run_child(app, "xdotool", {"key", how}).exit_code, 0);
    ASSERT_TRUE(app.run_until([&] { return answered; }, 30s));
    EXPECT_TRUE(app.run_until([&] { return QGuiApplication::focusWindow() == own; }, 10s))
        << "the keyboard went elsewhere";
  }
  other.kill();
  other.waitForFinished(5000);
  app.close_window(opener);
}

}  // namespace
}  // namespace pivra::gui

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--read-clipboard")
    return pivra::gui::read_clipboard_child(argv[2]);
  pivra::gui::self_path = std::filesystem::canonical("/proc/self/exe").string();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
