// The window mechanics on the test X server with its window manager: the
// screenshot menu closed by an XTest click elsewhere within one watch
// period (the click still reaching its window) but not by one inside it,
// Escape closing it; a new settings window taking the focus only after its
// delayed raise; the text-recognition window in screenshots exactly when
// the setting lets the application's windows be; a bar fitted from 56 to 82 points keeping its centre,
// and off the UI thread only resized; an open bar's capture verdict brought
// up to date when a recording starts and when it ends; the ordinary windows
// hidden before a screenshot unless the application's windows may appear in
// it; the screenshot history showing each name whole and closed by Escape;
// Qt's file chooser and question in the application's dark or light theme;
// the quick-export cards of several takes stacked and cut to their shape;
// the after-shot cards inside the work area beside a panel, stacked or not;
// the capture bar that comes back after a take at its own size, answering
// a click on its first picture.

#include <gtest/gtest.h>

#include <fmt/ranges.h>

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <thread>

#include "capture/x11/sources.h"
#include "capture/x11/x11.h"
#include "gui/text.h"
#include "model/screenshot/library.h"
#include "ui/app/stand_in_windows.h"
#include "ui/bar_dropdown/bar_dropdown.h"
#include "ui/capture_bar/capture_control_bar.h"
#include "ui/quick_export/quick_export_view.h"
#include "ui/record_bar/record_bar.h"
#include "ui/shot_windows/history_view.h"
#include "ui/shot_windows/menu_view.h"
#include "ui/shot_windows/overlay_view.h"
#include "ui/shot_windows/pin_view.h"
#include "ui/windows/tests/windows_harness.h"
#include "gui/tests/x11_input.h"
#include "ui/x11_win/bar_window.h"
#include "ui/x11_win/capture_exclusion.h"
#include "ui/x11_win/frozen_desktop.h"
#include "ui/x11_win/monitors.h"
#include "ui/x11_win/native.h"
#include "ui/x11_win/tests/desktop_panel.h"

namespace pivra::windows {
using shot_windows::ShotMenuView;
namespace {

using Clock = std::chrono::steady_clock;

// A plain window that notes when it is pressed.
struct PressedView {
  std::optional<Clock::time_point>* pressed;
  gui::Element render(gui::Window&, gui::Context<PressedView>&) {
    return gui::div().id("pressed-root").size_full().bg(gui::rgb(0x336699)).on_mouse_down(
        gui::MouseButton::Left,
        [p = pressed](const gui::MouseDownEvent&, gui::Window&, gui::App&) { *p = Clock::now(); });
  }
};

gui::Window* open_plain(gui::App& app, gui::WindowKind kind, gui::Point at, gui::Size size,
                        std::optional<Clock::time_point>* pressed, std::string title = "Plain",
                        std::string role = "") {
  gui::WindowOptions o;
  o.title = std::move(title);
  o.role = std::move(role);
  o.kind = kind;
  o.centered = false;
  o.origin = at;
  o.size = size;
  o.decorated = kind == gui::WindowKind::Normal;
  o.resizable = kind == gui::WindowKind::Normal;  // bars are of fixed size
  auto h = gui::open_window<PressedView>(
      app, o, [&](gui::Window&, gui::App& a) { return a.new_entity<PressedView>([&] { return PressedView{pressed}; }); });
  gui::Window* w = h->window(app);
  app.run_until([&] { return w->exposed(); }, 3s);
  app.run_until([] { return false; }, 300ms);  // mapped and placed by the window manager
  return w;
}

using gui::testing::click_at;
using gui::testing::xdotool;

gui::Window* open_menu(WindowsHarness& h) {
  open_shot_menu(h.state, h.app);
  gui::Window* menu = h.read().window_slots.shot_menu.window(h.app);
  h.app.run_until([&] { return menu->exposed(); }, 3s);
  h.settle(300ms);
  return menu;
}

TEST(ShotMenuX11Test, AClickElsewhereClosesItWithinOneWatchPeriodAndStillActs) {
  WindowsHarness h;
  std::optional<Clock::time_point> pressed;
  // Right of the menu, which stands centred across the top of the display.
  gui::Window* other = open_plain(h.app, gui::WindowKind::Normal, {1300, 200}, {400, 300}, &pressed);
  gui::Window* menu = open_menu(h);

  // Inside the menu: it stays.
  click_at(h.app, menu->qt_widget()->mapToGlobal(QPoint(170, 10)));
  h.settle(200ms);
  ASSERT_TRUE(h.read().window_slots.shot_menu.is_open(h.app));

  // In another of the application's windows: closed, and the click arrives there.
  click_at(h.app, other->qt_widget()->mapToGlobal(QPoint(200, 150)));
  ASSERT_TRUE(h.app.run_until([&] { return !h.read().window_slots.shot_menu; }, 30s));
  const auto closed = Clock::now();
  ASSERT_TRUE(pressed);
  // Served by the watcher's next turn: one period, plus the slack that the
  // timers of a loaded machine take.
  EXPECT_LE(closed - *pressed, 2 * kShotMenuWatchEvery);
  EXPECT_TRUE(gui::windows_of<ShotMenuView>(h.app).empty());
  EXPECT_FALSE(x11_win::shot_menu_flags().open);

  // On the bare desktop, where no window of the application is (the
  // screen's bottom right corner): closed too.
  open_menu(h);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  click_at(h.app, screen.bottomRight() - QPoint(40, 20));
  EXPECT_TRUE(h.app.run_until([&] { return !h.read().window_slots.shot_menu; }, 30s));
}

TEST(ShotMenuX11Test, EscapeClosesIt) {
  WindowsHarness h;
  gui::Window* menu = open_menu(h);
  menu->activate();
  h.settle(200ms);
  ASSERT_EQ(xdotool(h.app, {"key", "Escape"}), 0);
  EXPECT_TRUE(h.app.run_until([&] { return !h.read().window_slots.shot_menu; }, 30s));
}

TEST(SettingsX11Test, ANewWindowOpensWithoutTheFocusAndTakesItAboveTheOthersAMomentLater) {
  WindowsHarness h;
  std::optional<Clock::time_point> pressed;
  gui::Window* other = open_plain(h.app, gui::WindowKind::Normal, {100, 100}, {400, 300}, &pressed);
  other->activate();
  ASSERT_TRUE(h.app.run_until([&] { return other->is_active(); }, 30s));

  open_settings(h.state, h.app);
  gui::Window* settings = h.read().window_slots.settings.window(h.app);
  ASSERT_NE(settings, nullptr);
  h.settle(20ms);
  EXPECT_FALSE(settings->is_active());
  EXPECT_TRUE(h.app.run_until([&] { return settings->is_active(); }, 30s));
  EXPECT_TRUE(x11_win::has_net_state(x11_win::native_window(*settings), x11_win::NetState::Above));
}

TEST(ShotOcrX11Test, CapturedWithoutARecordingExactlyWhenTheApplicationMayBeInShots) {
  for (const bool include : {true, false}) {
    SCOPED_TRACE(include ? "include_pivra on" : "include_pivra off");
    WindowsHarness h;
    h.update([&](state::AppState& s, auto&) { s.settings.screenshot.include_pivra = include; });
    state::ShotRecord shot;
    shot.capture_rect = {200, 200, 300, 120};
    open_shot_ocr(h.state, shot, recognize::OcrLayout{{{"text", 0, 0, 10, 10}}}, h.app);
    gui::Window* ocr = h.read().window_slots.shot_ocr.window(h.app);
    ASSERT_NE(ocr, nullptr);
    h.app.run_until([&] { return ocr->exposed(); }, 3s);
    EXPECT_EQ(x11_win::window_marked_captured(x11_win::native_window(*ocr)), include);
    // Known by its role; its title, which window lists show, is the product's.
    EXPECT_EQ(ocr->role(), "Pivra Shot OCR");
    auto conn = capture::x11::shared_connection();
    ASSERT_TRUE(conn);
    EXPECT_EQ(capture::x11::window_title(**conn, x11_win::native_window(*ocr)), "Vantrel Shot OCR");
  }
}

TEST(BarWindowX11Test, FittingMovesTheFrameSoThatTheCentreStays) {
  gui::App app;
  std::optional<Clock::time_point> pressed;
  gui::Window* bar = open_plain(app, gui::WindowKind::PopUp, {400, 300}, {300, 56}, &pressed);
  // Away from the screen's edges, which the fit keeps the frame inside.
  bar->move_to({400, 300});
  ASSERT_TRUE(app.run_until([&] { return bar->native_bounds().origin == gui::Point{400, 300}; }, 30s));
  const gui::Bounds before = bar->native_bounds();
  ASSERT_EQ(before.size, (gui::Size{300, 56}));

  x11_win::capture_switches().shows_bars = false;
  x11_win::fit_bar_window(*bar, {300, 82});
  ASSERT_TRUE(app.run_until([&] { return bar->native_bounds().size.height == 82; }, 30s));
  app.run_until([] { return false; }, 200ms);
  const gui::Bounds after = bar->native_bounds();
  EXPECT_EQ(after.origin.x, before.origin.x);
  EXPECT_EQ(after.origin.y, before.origin.y - 13);
  EXPECT_EQ(after.size, (gui::Size{300, 82}));

  // The bar's number goes to the capture rule; its verdict follows the switch on every call.
  const std::uint32_t number = x11_win::native_window(*bar);
  EXPECT_EQ(x11_win::capture_switches().followed_window.load(), number);
  EXPECT_FALSE(x11_win::window_marked_captured(number));
  x11_win::capture_switches().shows_bars = true;
  x11_win::fit_bar_window(*bar, {300.3f, 82.2f});  // within half a point: the frame stays
  app.run_until([] { return false; }, 200ms);
  EXPECT_EQ(bar->native_bounds(), after);
  EXPECT_TRUE(x11_win::window_marked_captured(number));
  EXPECT_TRUE(x11_win::has_net_state(number, x11_win::NetState::Above));

  // From another thread only the resize, carried out on the UI thread; the frame keeps its top edge.
  x11_win::capture_switches().shows_bars = false;
  std::thread([bar] { x11_win::fit_bar_window(*bar, {300, 100}); }).join();
  ASSERT_TRUE(app.run_until([&] { return bar->native_bounds().size.height == 100; }, 30s));
  EXPECT_EQ(bar->native_bounds().origin, after.origin);
  EXPECT_TRUE(x11_win::window_marked_captured(number));  // no treatment off the UI thread
  x11_win::capture_switches().followed_window = 0;
}

// A take from an area (the display's clean-desktop chip gone from the bar)
// brings the capture bar back at the size it keeps, its bottom edge and its
// middle where the last one stood: a real click aimed at the microphone
// chip of the first picture it shows, made as soon as that is drawn, meets
// that chip. It came back as wide as the last bar and narrowed about its
// middle once drawn, so that the click met another chip.
TEST(CaptureBarX11Test, TheBarThatComesBackOpensAtItsOwnSizeAndAClickOnItsFirstPictureMeetsItsChip) {
  namespace cb = capture_bar;
  using Slots = state::AppState::WindowSlots;
  WindowsHarness h;
  h.update([](state::AppState& s, auto&) {
    s.settings.last_source = settings::CaptureSourceKind::display;
    s.settings.recording.mic = false;
  });
  open_record_bar(h.state, h.app);
  gui::Window* bar = read_slot(h.state, &Slots::capture_bar, h.app).window(h.app);
  ASSERT_TRUE(bar);
  bar->move_to({300, 500});
  ASSERT_TRUE(h.settle_until([&] { return bar->native_bounds().origin == gui::Point{300, 500}; }));
  const gui::Bounds before = bar->native_bounds();

  h.update([](state::AppState& s, auto&) {
    s.live = std::make_shared<state::fakes::FakeSession>(live::LiveRequest{});
    s.phase = state::RecordingPhase::Countdown;
  });
  switch_to_record_bar(h.state, h.app);
  h.settle(60ms);
  h.update([](state::AppState& s, auto&) {
    s.settings.last_source = settings::CaptureSourceKind::area;
    s.phase = state::RecordingPhase::Idle;
  });
  switch_to_capture_control_bar(h.state, h.app);
  gui::Window* again = read_slot(h.state, &Slots::capture_bar, h.app).window(h.app);
  ASSERT_TRUE(again);
  ASSERT_TRUE(h.settle_until([&] { return again->exposed(); }));
  again->draw();
  const gui::Bounds first = again->native_bounds();
  const gui::Node* mic = again->tree().find(cb::ids::kMic);
  ASSERT_NE(mic, nullptr);
  const gui::Point aimed = first.origin + mic->bounds.center();
  EXPECT_EQ(first.size, cb::bar_size(cb::bar_shape(h.read())));
  EXPECT_LT(first.size.width, before.size.width) << "no clean-desktop chip";
  EXPECT_NEAR(first.bottom(), before.bottom(), 1.0f);
  EXPECT_NEAR(first.origin.x + first.size.width / 2, before.origin.x + before.size.width / 2, 1.0f);

  gui::testing::click_at(h.app, QPoint(int(aimed.x), int(aimed.y)));
  EXPECT_TRUE(h.settle_until([&] { return h.read().settings.recording.mic; })) << "the click met the microphone chip";
  EXPECT_EQ(again->native_bounds(), first) << "it stands as it opened";
}

// A bar opened before the recording (known by its role, its title the
// product's name) takes the verdict the recording wants once it starts (the bars seen as "hide_pivra" says, the own windows seen),
// and back at idle both switches are cleared and the bars left out again.
TEST(CaptureVerdictX11Test, RecordingStartAndIdleBringAnOpenBarUpToDate) {
  struct Case {
    const char* name;
    bool hide_pivra;
    bool captured_while_recording;
  };
  const Case cases[] = {{"hide_pivra on", true, false}, {"hide_pivra off", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsHarness h;
    // The state with the orchestration's window steps, as the application builds it.
    h.state = h.app.new_entity<state::AppState>(
        [&] { return state::AppState::create({h.desktop, h.backend, state_window_steps()}); });
    h.app.set_global(state::AppHandle{h.state});
    h.update([&](state::AppState& s, auto&) { s.settings.recording.hide_pivra = c.hide_pivra; });
    x11_win::capture_switches().followed_window = 0;
    std::optional<Clock::time_point> pressed;
    gui::Window* bar =
        open_plain(h.app, gui::WindowKind::PopUp, {400, 300}, {300, 56}, &pressed,
                   record_bar::kRecordBarTitle, record_bar::kRecordBarRole);
    const std::uint32_t number = x11_win::native_window(*bar);
    // The verdict of before the recording: the opposite of what it will want.
    x11_win::set_window_captured(*bar, !c.captured_while_recording);

    ASSERT_NE(h.record(), nullptr);
    h.settle();
    EXPECT_EQ(x11_win::window_marked_captured(number), c.captured_while_recording);
    EXPECT_TRUE(x11_win::capture_switches().shows_own_windows.load());

    x11_win::set_window_captured(*bar, true);  // stale again
    h.update([](state::AppState& s, gui::Context<state::AppState>& cx) { s.discard_recording(cx, false); });
    ASSERT_TRUE(h.wait([](const state::AppState& s) { return s.phase == state::RecordingPhase::Idle; }));
    h.settle();
    EXPECT_FALSE(x11_win::window_marked_captured(number));
    EXPECT_FALSE(x11_win::capture_switches().shows_own_windows.load());
    EXPECT_FALSE(x11_win::capture_switches().shows_bars.load());
  }
}

TEST(HideForShotX11Test, OrdinaryWindowsLeaveUnlessTheApplicationMayBeInTheShot) {
  for (const bool include : {true, false}) {
    SCOPED_TRACE(include ? "include_pivra on" : "include_pivra off");
    WindowsHarness h;
    h.update([&](state::AppState& s, auto&) { s.settings.screenshot.include_pivra = include; });
    open_home(h.state, h.app);
    open_settings(h.state, h.app);
    open_speaker_notes(h.state, h.app);  // a pop-up, above the ordinary level
    h.settle(400ms);
    QWidget* home = h.read().window_slots.home.window(h.app)->qt_widget();
    QWidget* settings = h.read().window_slots.settings.window(h.app)->qt_widget();
    QWidget* notes = h.read().window_slots.speaker_notes.window(h.app)->qt_widget();
    ASSERT_TRUE(home->isVisible() && settings->isVisible() && notes->isVisible());

    hide_home_for_shot(h.state, h.app);
    h.settle(60ms);
    EXPECT_EQ(home->isVisible(), include);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_TRUE(notes->isVisible());
    EXPECT_EQ(x11_win::capture_switches().shows_ocr_window.load(), include);
  }
}

TEST(HideForShotX11Test, WindowsThatLeftForTheShotComeBackAfterItButTheHomeWindow) {
  WindowsHarness h;
  h.update([&](state::AppState& s, auto&) { s.settings.screenshot.include_pivra = false; });
  open_home(h.state, h.app);
  gui::Window* document = open_plain(h.app, gui::WindowKind::Normal, {300, 200}, {400, 300}, nullptr, "Document");
  gui::Window* hidden_before = open_plain(h.app, gui::WindowKind::Normal, {320, 220}, {400, 300}, nullptr, "Hidden");
  hidden_before->hide_native();
  h.settle(300ms);
  QWidget* home = h.read().window_slots.home.window(h.app)->qt_widget();
  ASSERT_TRUE(home->isVisible() && document->qt_widget()->isVisible());

  // A shot under way (a picker opening) holds them off the screen; once it
  // is over the pump gives them back by itself.
  h.update([](state::AppState& s, auto&) { s.shot_picker_opening = true; });
  hide_home_for_shot(h.state, h.app);
  h.settle(200ms);
  EXPECT_FALSE(document->qt_widget()->isVisible());
  restore_windows_after_shot(h.state, h.app);
  EXPECT_FALSE(document->qt_widget()->isVisible());
  h.update([](state::AppState& s, auto&) { s.shot_picker_opening = false; });
  EXPECT_TRUE(h.settle_until([&] { return document->qt_widget()->isVisible(); }));
  EXPECT_FALSE(home->isVisible());  // hidden before screenshots on purpose
  EXPECT_FALSE(hidden_before->qt_widget()->isVisible());  // was not on screen: stays off
  // Once given back, a second call shows nothing again.
  document->hide_native();
  restore_windows_after_shot(h.state, h.app);
  h.settle(60ms);
  EXPECT_FALSE(document->qt_widget()->isVisible());
}

TEST(ShotHistoryX11Test, EachNameShowsWholeBesideItsActionsAndEscapeClosesTheWindow) {
  WindowsHarness h;
  const fs::path folder = h.dir.path() / "shots";
  fs::create_directories(folder);
  h.update([&](state::AppState& s, auto&) { s.settings.screenshot.save_dir = folder.string(); });
  // Names as shots get them, ending in the time of the shot.
  const std::vector<std::string> names{"Cobrune-2026-12-30-03-16-21.png", "Screenshot 2026-12-30 at 02.14.33.png"};
  screenshot::ScreenshotLibrary library = screenshot::ScreenshotLibrary::read(folder, 30);
  const auto now = std::uint64_t(std::time(nullptr));
  for (const std::string& name : names) {
    QImage picture(64, 40, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(QString::fromStdString((folder / name).string()), "PNG"));
    library.entries.push_back({folder / name, now, 64, 40, screenshot::ShotCaptureMode::area, std::nullopt, false});
  }
  ASSERT_TRUE(library.write());

  open_shot_history(h.state, h.app);
  gui::Window* history = h.read().window_slots.shot_history.window(h.app);
  ASSERT_NE(history, nullptr);
  const auto laid_out = [&] {
    for (const std::string& name : names)
      if (!history->tree().find("name-" + name)) return false;
    return history->exposed();
  };
  ASSERT_TRUE(h.app.run_until(laid_out, 30s));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const gui::Node* shown = history->tree().find("name-" + name);
    ASSERT_TRUE(shown && shown->text_layout);
    EXPECT_FALSE(shown->text_layout->elided());
    gui::ResolvedText style;
    style.size = 12;
    const float whole = gui::TextLayout::create(name, style, std::nullopt)->size().width;
    EXPECT_GE(shown->bounds.size.width + 0.5f, whole);
    // No action stands over it.
    for (const char* action : {"annotate-", "overlay-", "pin-", "copy-", "finder-", "del-"}) {
      const gui::Node* button = history->tree().find(action + name);
      ASSERT_TRUE(button) << action;
      const gui::Bounds a = shown->bounds, b = button->bounds;
      const bool apart = a.right() <= b.left() || b.right() <= a.left() || a.bottom() <= b.top() || b.bottom() <= a.top();
      EXPECT_TRUE(apart) << action;
    }
  }

  history->activate();
  ASSERT_TRUE(h.app.run_until([&] { return history->is_active(); }, 30s));
  ASSERT_EQ(xdotool(h.app, {"key", "Escape"}), 0);
  EXPECT_TRUE(h.app.run_until([&] { return !h.read().window_slots.shot_history.is_open(h.app); }, 30s));
}

TEST(DialogColorsX11Test, TheFileChooserAndTheQuestionTakeTheApplicationsTheme) {
  for (const settings::Theme theme : {settings::Theme::dark, settings::Theme::light}) {
    const bool dark = theme == settings::Theme::dark;
    SCOPED_TRACE(dark ? "dark" : "light");
    WindowsHarness h;
    install_dialog_colors(h.app);
    h.update([&](state::AppState& s, auto&) { s.settings.general.theme = theme; });
    auto qt = std::shared_ptr<gui::FileDialogs>(gui::make_qt_file_dialogs(h.app));
    qt->save_file({"Save", h.dir.path(), "shot.png", {}}, [](std::optional<fs::path>, gui::App&) {});
    qt->confirm({"Question", "Go on?", "Yes", "No"}, [](bool, gui::App&) {});
    const auto shown = [](const char* class_name) -> QWidget* {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits(class_name)) return w;
      return nullptr;
    };
    ASSERT_TRUE(h.app.run_until([&] { return shown("QFileDialog") && shown("QMessageBox"); }, 30s));
    std::vector<QPointer<QWidget>> closed;
    for (QWidget* w : {shown("QFileDialog"), shown("QMessageBox")}) {
      SCOPED_TRACE(w->metaObject()->className());
      const QPalette p = w->palette();
      EXPECT_EQ(p.color(QPalette::Window).lightnessF() < 0.3, dark);
      EXPECT_EQ(p.color(QPalette::WindowText).lightnessF() > 0.7, dark);
      // What the dialog's children draw with: its list and fields.
      for (const QWidget* child : w->findChildren<QWidget*>())
        EXPECT_EQ(child->palette().color(QPalette::Active, QPalette::Text).lightnessF() > 0.7, dark)
            << child->metaObject()->className() << " " << child->objectName().toStdString();
      closed.emplace_back(w);
      w->close();
    }
    // A closed dialog is deleted later, by the loop: as the app's own loop
    // would, before this harness's application ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(std::ranges::all_of(closed, [](const QPointer<QWidget>& w) { return w.isNull(); }));
  }
}

// One quick-export card is up at a time, in the bottom right corner: the
// card of a newer take takes the place of one left up, and a take that
// starts closes the card. Without a compositing manager the card is cut to
// its rounded shape: what lies beneath shows at its corners, not black.

// The cards after a shot stay clear of the desktop's panels: where they
// first show and where the stack moves them as cards come, in every corner
// beside a panel on its side.
TEST(ShotOverlayX11Test, TheCardsOfAStackStayInsideTheWorkAreaBesideAPanel) {
  using settings::ShotOverlayCorner;
  using shot_windows::ShotOverlayView;
  using x11_win::testing::Panel;
  using Edge = Panel::Edge;
  struct Case {
    const char* name;
    Edge panel;
    ShotOverlayCorner corner;
  };
  const Case cases[] = {{"a taskbar, bottom right", Edge::bottom, ShotOverlayCorner::bottom_right},
                        {"a taskbar, bottom left", Edge::bottom, ShotOverlayCorner::bottom_left},
                        {"a top bar, top left", Edge::top, ShotOverlayCorner::top_left},
                        {"a dock on the right, top right", Edge::right, ShotOverlayCorner::top_right},
                        {"a dock on the left, bottom left", Edge::left, ShotOverlayCorner::bottom_left}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsHarness h;
    h.update([&](state::AppState& s, auto&) {
      s.settings.screenshot.overlay_corner = c.corner;
      s.settings.screenshot.overlay_auto_close_secs = 0;
    });
    const gui::DisplayInfo display = gui::displays().front();
    Panel panel(c.panel, 48);
    // Once the window manager has told the work area.
    ASSERT_TRUE(h.settle_until([&] { return gui::work_area(display) != display.bounds; }));
    const gui::Bounds area = gui::work_area(display);
    for (int shots = 1; shots <= 2; ++shots) {
      state::ShotRecord shot;
      shot.width = 800, shot.height = 600;
      shot.capture_rect = {200, 200, 800, 600};
      shot.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::size_t(800) * 600 * 4, 0x80);
      open_shot_overlay(h.state, std::move(shot), h.app);
    }
    std::vector<gui::Window*> cards;
    for (const auto& card : gui::windows_of<ShotOverlayView>(h.app))
      if (gui::Window* w = card.window(h.app)) cards.push_back(w);
    ASSERT_EQ(cards.size(), 2u);
    for (gui::Window* w : cards) {
      const auto id = std::uint32_t(w->native_window_id());
      std::optional<capture::CaptureRect> seen;
      ASSERT_TRUE(h.settle_until([&] { return w->exposed() && (seen = capture::sources::window_bounds(id)); }));
      // The server tells device pixels; the work area is in points.
      const double s = display.scale;
      seen = capture::CaptureRect{seen->x / s, seen->y / s, seen->width / s, seen->height / s};
      EXPECT_TRUE(seen->x >= area.left() && seen->y >= area.top() && seen->x + seen->width <= area.right() &&
                  seen->y + seen->height <= area.bottom())
          << fmt::format("card at {}, {} ({} x {}); the work area {}, {} ({} x {})", seen->x, seen->y, seen->width,
                         seen->height, area.left(), area.top(), area.size.width, area.size.height);
    }
  }
}

TEST(QuickExportX11Test, OneCardAtATimeInTheCornerCutToItsRoundedShapeAndATakeClosesIt) {
  using quick_export::QuickExportView;
  WindowsHarness h;
  ASSERT_FALSE(x11_win::compositor_running()) << "the test server runs no compositing manager";
  std::optional<Clock::time_point> pressed;
  open_plain(h.app, gui::WindowKind::Normal, {700, 200}, {1200, 820}, &pressed);  // a colour of its own beneath
  const gui::Point o = QuickExportView::card_origin(gui::displays());
  const auto pixel = [](gui::Point p) {
    return QGuiApplication::primaryScreen()->grabWindow(0, int(p.x), int(p.y), 1, 1).toImage().pixel(0, 0) & 0xFFFFFF;
  };
  std::optional<gui::WindowId> before;
  gui::Window* card = nullptr;
  for (int take = 1; take <= 3; ++take) {
    SCOPED_TRACE(take);
    const fs::path bundle = h.bundle(fmt::format("Take {}.cobrune", take));
    h.update([&](state::AppState& s, auto&) { s.last_project_path = bundle; });
    open_quick_export(h.state, h.app);
    const gui::WindowHandleList& open = h.read().window_slots.quick_exports;
    ASSERT_EQ(open.size(), 1u);
    card = open.front().window(h.app);
    ASSERT_NE(card, nullptr);
    EXPECT_NE(std::optional(open.front().id()), before) << "a card of its own";
    const auto id = std::uint32_t(card->native_window_id());
    // The server tells device pixels, the corner is in points.
    const double s = gui::displays().front().scale;
    ASSERT_TRUE(h.app.run_until([&] {
      const auto on_screen = capture::sources::window_bounds(id);
      return card->exposed() && on_screen && on_screen->x / s == o.x && on_screen->y / s == o.y;
    }, 30s)) << "in the corner";
    EXPECT_EQ(gui::windows_of<QuickExportView>(h.app).size(), 1u) << "the card before gave its place";
    // The corner shows the window beneath; the card itself is drawn.
    EXPECT_TRUE(h.app.run_until([&] { return pixel(o) == 0x336699u; }, 30s)) << fmt::format("{:06x}", pixel(o));
    EXPECT_TRUE(h.app.run_until([&] { return pixel({o.x + 180, o.y + 75}) != 0x336699u; }, 30s));
    before = open.front().id();
  }

  // A take starts: the card goes.
  const auto id = std::uint32_t(card->native_window_id());
  state_window_steps()->run(state::WindowStep::CloseQuickExports, h.state, h.app);
  EXPECT_TRUE(h.read().window_slots.quick_exports.empty());
  EXPECT_TRUE(h.app.run_until([&] {
    auto conn = capture::x11::shared_connection();
    return gui::windows_of<QuickExportView>(h.app).empty() && conn && !capture::x11::window_viewable(**conn, id);
  }, 30s)) << "the card left the screen";
}

// Without a compositing manager the X server paints a window's transparent
// pixels black: each window drawn as one rounded box (the bars, a bar's
// dropdown, the speaker notes, the screenshot menu, a pin, the stand-in
// toast; the camera bubble, which needs a recording, the same way) is cut to
// that box, so what lies beneath shows at its corners, and the box is drawn.
TEST(RoundedWindowsX11Test, WithoutACompositingManagerWhatLiesBeneathShowsAtTheirCorners) {
  struct Case {
    const char* name;
    std::function<void(WindowsHarness&)> open;
    // Places between two cards of the window (its points), asked once the application runs.
    std::function<std::vector<gui::Point>()> gaps = [] { return std::vector<gui::Point>{}; };
  };
  const auto shot = [] {
    state::ShotRecord s;
    s.width = 400, s.height = 300;
    s.capture_rect = {300, 200, 400, 300};
    s.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::size_t(400) * 300 * 4, 0xF0);
    return s;
  };
  const Case cases[] = {
      {"the capture control bar", [](WindowsHarness& h) { spawn_capture_control_bar(h.state, h.app); }},
      {"the record bar", [](WindowsHarness& h) { spawn_record_bar(h.state, h.app); }},
      {"a bar's dropdown",
       [](WindowsHarness& h) {
         // As the chip asks for it.
         h.update([](state::AppState& s, auto&) { s.bar_dropdown = state::BarDropdownKind::CleanDesktop; });
         open_bar_dropdown(h.state, state::BarDropdownKind::CleanDesktop, {500, 300}, {240, 120}, h.app);
       }},
      {"the system audio's dropdown beside its one-app flyout",
       [](WindowsHarness& h) {
         h.update([](state::AppState& s, auto&) {
           s.bar_dropdown = state::BarDropdownKind::SysAudio;
           s.settings.recording.sys_audio_mode = settings::SysAudioMode::app;
         });
         open_bar_dropdown(h.state, state::BarDropdownKind::SysAudio, {300, 300}, bar_dropdown::sys_audio_size(true),
                           h.app);
       },
       [] { return std::vector<gui::Point>{{bar_dropdown::sys_audio_main_width() + 3, 40}}; }},
      {"the speaker notes", [](WindowsHarness& h) { open_speaker_notes(h.state, h.app); }},
      {"the screenshot menu", [](WindowsHarness& h) { open_shot_menu(h.state, h.app); }},
      {"a pin", [&](WindowsHarness& h) { open_shot_pin_session(h.state, shot(), h.app); }},
      {"the stand-in toast", [](WindowsHarness& h) { show_stand_in_toast(h.app, "Copied"); }},
  };
  // The screen in device pixels, as the server has it.
  const auto screen = [] { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsHarness h;
    ASSERT_FALSE(x11_win::compositor_running()) << "the test server runs no compositing manager";
    const gui::DisplayInfo display = gui::displays().front();
    std::optional<Clock::time_point> pressed;
    open_plain(h.app, gui::WindowKind::Normal, {0, 0}, display.bounds.size, &pressed);  // beneath, in a colour of its own
    const QImage beneath = screen();
    const std::vector<gui::Window*> before = h.app.windows();
    c.open(h);
    gui::Window* w = nullptr;
    ASSERT_TRUE(h.settle_until([&] {
      for (gui::Window* o : h.app.windows())
        if (std::ranges::find(before, o) == before.end() && o->exposed()) w = o;
      return w != nullptr;
    })) << "no window opened";
    const auto id = std::uint32_t(w->native_window_id());
    const double s = display.scale;  // the server's device pixels a point
    const std::vector<gui::Point> gaps = c.gaps();
    std::vector<QPoint> corners;
    std::vector<std::uint32_t> seen, under;
    std::uint32_t middle = 0;
    const bool cut = h.settle_until([&] {
      const auto at = capture::sources::window_bounds(id);
      if (!at) return false;
      const int x = int(at->x), y = int(at->y), r = int(at->x + at->width) - 1, b = int(at->y + at->height) - 1;
      corners = {QPoint(x, y), QPoint(r, y), QPoint(x, b), QPoint(r, b)};
      for (const gui::Point g : gaps) corners.emplace_back(x + int(g.x * s), y + int(g.y * s));
      const QImage now = screen();
      seen.clear(), under.clear();
      for (const QPoint& p : corners) {
        seen.push_back(now.pixel(p) & 0xFFFFFF);
        under.push_back(beneath.pixel(p) & 0xFFFFFF);
      }
      const QPoint centre((x + r) / 2, (y + b) / 2);
      middle = now.pixel(centre) & 0xFFFFFF;
      return seen == under && middle != (beneath.pixel(centre) & 0xFFFFFF);
    });
    EXPECT_TRUE(cut) << fmt::format("corners and gaps {:06x} over {:06x}, middle {:06x}", fmt::join(seen, " "),
                                    fmt::join(under, " "), middle);
  }
}

// Without a compositing manager nothing shows through a window: a pin's
// fading would blend the shot with black (white as 203). The shot is shown
// as taken there, whatever opacity pins start at.
TEST(PinX11Test, WithoutACompositingManagerAPinShowsTheShotUndimmed) {
  WindowsHarness h;
  ASSERT_FALSE(x11_win::compositor_running()) << "the test server runs no compositing manager";
  state::ShotRecord shot;
  shot.width = 400, shot.height = 240;
  shot.capture_rect = {300, 200, 400, 240};
  shot.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::size_t(400) * 240 * 4, 0xFF);
  open_shot_pin_session(h.state, shot, h.app);
  gui::Window* pin = nullptr;
  ASSERT_TRUE(h.settle_until([&] {
    for (const auto& v : gui::windows_of<shot_windows::ShotPinView>(h.app))
      if (gui::Window* w = v.window(h.app); w && w->exposed()) pin = w;
    return pin != nullptr;
  }));
  const auto id = std::uint32_t(pin->native_window_id());
  std::uint32_t middle = 0;
  EXPECT_TRUE(h.settle_until([&] {
    const auto at = capture::sources::window_bounds(id);
    if (!at) return false;
    const QImage now = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    middle = now.pixel(int(at->x + at->width / 2), int(at->y + at->height / 2)) & 0xFFFFFF;
    return middle == 0xFFFFFFu;
  })) << fmt::format("the pin's middle {:06x}", middle);
}

// A click on a card's Edit, as a user clicks it the moment the card is up,
// opens the take in the editor and takes the card away, every time.
TEST(QuickExportX11Test, EditOnACardOpensTheEditorAndTakesTheCardAwayEveryTime) {
  using quick_export::QuickExportView;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    WindowsHarness h;
    const fs::path take = h.bundle(fmt::format("Take {}.cobrune", round + 1));
    h.update([&](state::AppState& s, auto&) { s.last_project_path = take; });
    open_quick_export(h.state, h.app);
    ASSERT_EQ(h.read().window_slots.quick_exports.size(), 1u);
    gui::Window* card = h.read().window_slots.quick_exports.front().window(h.app);
    ASSERT_NE(card, nullptr);
    const std::uint32_t id = std::uint32_t(card->native_window_id());
    ASSERT_TRUE(h.app.run_until([&] { return card->exposed(); }, 30s));
    card->draw();
    const gui::Node* edit = card->tree().find("qe-edit");
    ASSERT_NE(edit, nullptr);
    const auto at = capture::sources::window_bounds(id);
    ASSERT_TRUE(at);
    // The card's place from the server, in device pixels, told in points.
    const double s = gui::displays().front().scale;
    click_at(h.app, QPoint(int(at->x / s + edit->bounds.center().x), int(at->y / s + edit->bounds.center().y)));
    EXPECT_TRUE(h.app.run_until([&] { return h.read().window_slots.quick_exports.empty(); }, 30s));
    const auto viewable = [&] {
      auto conn = capture::x11::shared_connection();
      return conn && capture::x11::window_viewable(**conn, id);
    };
    EXPECT_TRUE(h.app.run_until([&] { return !viewable(); }, 30s)) << "the card left the screen";
    EXPECT_TRUE(h.settle_until([&] {
      const EditorView* v = h.editor_view();
      return v && v->bundle_path() == take;
    })) << "the editor opened the take";
  }
}

}  // namespace
}  // namespace pivra::windows
