// The window helpers on a real X server with a window manager: dialogs kept
// above and pruned once closed, clicks on an overlay with a hole, Escape
// typed into another client while a picker is up, the monitors and the
// colour chooser ending with their application, overlays covering their
// display and the quit watchdog of a stalled process.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QColorDialog>
#include <QProcess>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "base/diag.h"
#include "base/testing/wakeups.h"
#include "gui/app.h"
#include "gui/element.h"
#include "gui/tests/run_program.h"
#include "gui/tests/x11_input.h"
#include "gui/window.h"
#include "ui/x11_win/color_panel.h"
#include "ui/x11_win/dialogs.h"
#include "ui/x11_win/dock.h"
#include "ui/x11_win/hole_shields.h"
#include "ui/x11_win/monitors.h"
#include "ui/x11_win/native.h"
#include "ui/x11_win/overlays.h"
#include "ui/x11_win/quit.h"
#include "ui/entry/quit_signals.h"

namespace pivra::x11_win {
namespace {

using namespace std::chrono_literals;
std::string self_path;

struct Counting {
  int* downs;
  gui::Element render(gui::Window&, gui::Context<Counting>&) {
    return gui::div().id("root").size_full().bg(gui::rgb(0x336699)).on_mouse_down(
        gui::MouseButton::Left, [this](const gui::MouseDownEvent&, gui::Window&, gui::App&) { ++*downs; });
  }
};

gui::Window* open(gui::App& app, std::string title, gui::Point at, gui::Size size, int* downs,
                  gui::WindowKind kind = gui::WindowKind::Normal) {
  gui::WindowOptions o;
  o.title = std::move(title);
  o.kind = kind;
  o.size = size;
  o.centered = false;
  o.origin = at;
  o.decorated = kind == gui::WindowKind::Normal;
  auto h = gui::open_window<Counting>(app, o, [&](gui::Window&, gui::App& a) {
    return a.new_entity<Counting>([&] { return Counting{downs}; });
  });
  gui::Window* w = h->window(app);
  app.run_until([&] { return w->exposed(); }, 3s);
  app.run_until([] { return false; }, 300ms);  // mapped and placed by the window manager
  return w;
}

int run(gui::App& app, const QString& program, const QStringList& args) {
  return gui::testing::run_program(app, program, args);
}

// Another application's window: its own connection, mapped and managed.
struct OtherClient {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  xcb_window_t window = 0;
  std::atomic<int> presses{0};
  std::thread events;
  OtherClient(int x, int y, int w, int h, bool override_redirect) {
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    window = xcb_generate_id(c);
    const std::uint32_t values[] = {s->white_pixel, override_redirect ? 1u : 0u,
                                    XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_KEY_PRESS};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, s->root, std::int16_t(x), std::int16_t(y), std::uint16_t(w),
                      std::uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c, window);
    xcb_flush(c);
    events = std::thread([this] {
      while (xcb_generic_event_t* ev = xcb_wait_for_event(c)) {
        const auto type = ev->response_type & 0x7F;
        std::free(ev);
        if (type == XCB_BUTTON_PRESS) ++presses;
        if (type == XCB_DESTROY_NOTIFY) return;
      }
    });
  }
  // To the bottom of the stack, under every managed window.
  void lower() {
    const std::uint32_t mode = XCB_STACK_MODE_BELOW;
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
    xcb_flush(c);
  }
  void focus() {
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    xcb_flush(c);
  }
  ~OtherClient() {
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
    xcb_destroy_window(c, window);
    xcb_flush(c);
    events.join();
    xcb_disconnect(c);
  }
};

TEST(Dialogs, RegisteredOnesStayAboveAndClosedOnesArePruned) {
  gui::App app;
  int downs = 0;
  gui::Window* a = open(app, "Dialog A", {100, 100}, {300, 200}, &downs);
  gui::Window* b = open(app, "Dialog B", {150, 150}, {300, 200}, &downs);
  gui::Window* c = open(app, "Dialog C", {200, 200}, {300, 200}, &downs);
  const std::uint32_t ia = native_window(*a), ib = native_window(*b), ic = native_window(*c);
  for (gui::Window* w : {a, b, c}) register_dialog_window(*w);
  register_dialog_window(*a);  // twice: one entry, now last
  EXPECT_EQ(dialog_list().snapshot(), (std::vector<std::uint32_t>{ib, ic, ia}));
  EXPECT_TRUE(app.run_until([&] { return has_net_state(ia, NetState::Above) && has_net_state(ic, NetState::Above); }, 30s));
  EXPECT_TRUE(a->qt_widget()->isVisible());

  b->close();
  app.run_until([] { return false; }, 100ms);
  order_dialogs_front(app);
  EXPECT_EQ(dialog_list().snapshot(), (std::vector<std::uint32_t>{ic, ia}));
  EXPECT_TRUE(c->qt_widget()->isVisible());

  // The application went to the background (another application's window
  // clicked, the keyring's prompt): the dialogs stay, under that window.
  on_resign_active(app);
  EXPECT_TRUE(app.run_until([&] { return !has_net_state(ia, NetState::Above) && !has_net_state(ic, NetState::Above); }, 30s));
  EXPECT_TRUE(a->qt_widget()->isVisible() && c->qt_widget()->isVisible());
  order_dialogs_front(app);  // back in front
  EXPECT_TRUE(a->qt_widget()->isVisible() && c->qt_widget()->isVisible());
  EXPECT_TRUE(app.run_until([&] { return has_net_state(ia, NetState::Above) && has_net_state(ic, NetState::Above); }, 30s));
  EXPECT_EQ(dialog_list().snapshot().size(), 2u);
  forget_dialog_window(*a);
  forget_dialog_window(*c);
  EXPECT_TRUE(dialog_list().snapshot().empty());

  // A frame smaller than the least is raised to it.
  set_window_frame(*c, 40, 50, 50, 10);
  app.run_until([] { return false; }, 200ms);
  EXPECT_EQ(c->viewport_size(), (gui::Size{80, 60}));
}

// The hole is given in screen points; on a 200 % desktop (the scaled run)
// the window's input region is cut at their device pixels. Every place is
// on the screen of the smallest test desktop, 1366 x 768 at scale 2.
TEST(HoleShields, OutsideIsSwallowedInsidePassesBelow) {
  gui::App app;
  int downs = 0;
  gui::Window* overlay = open(app, "Pivra Overlay", {0, 0}, {1000, 800}, &downs, gui::WindowKind::Overlay);
  const QPoint origin = overlay->qt_widget()->mapToGlobal(QPoint(0, 0));
  // Under the overlay, around the hole, where the server has those points.
  const QRect under = gui::testing::device_pixels(QRect(origin + QPoint(100, 100), QSize(300, 200)));
  OtherClient below(under.x(), under.y(), under.width(), under.height(), true);
  below.lower();
  sync_hole_shields(*overlay, HoleRect{origin.x() + 120, origin.y() + 120, 100, 50});
  sync_hole_shields(*overlay, HoleRect{origin.x() + 150, origin.y() + 150, 100, 50});  // the last one counts
  ASSERT_TRUE(window_hole(*overlay));
  EXPECT_EQ(window_hole(*overlay)->x, origin.x() + 150);
  app.run_until([] { return false; }, 200ms);
  auto click = [&](int x, int y) {
    ASSERT_EQ(run(app, "xdotool", gui::testing::move_to(origin + QPoint(x, y)) << "sleep" << "0.15" << "click" << "1"), 0);
    app.run_until([] { return false; }, 300ms);
  };
  click(200, 170);  // inside the hole
  EXPECT_TRUE(app.run_until([&] { return below.presses.load() == 1; }, 30s));
  EXPECT_EQ(downs, 0);
  click(110, 110);  // outside: the overlay takes it and drops it
  click(250, 175);  // the hole's right edge is outside
  EXPECT_EQ(below.presses.load(), 1);
  EXPECT_EQ(downs, 0);

  sync_hole_shields(*overlay, std::nullopt);  // no hole: the framework sees clicks again
  app.run_until([] { return false; }, 200ms);
  click(200, 170);
  EXPECT_TRUE(app.run_until([&] { return downs == 1; }, 30s));
  EXPECT_EQ(below.presses.load(), 1);
}

TEST(PickerMonitors, EscapeInAnotherClientCancels) {
  gui::App app;
  OtherClient other(500, 500, 300, 200, false);
  app.run_until([] { return false; }, 400ms);  // managed
  other.focus();
  app.run_until([] { return false; }, 200ms);
  install_picker_monitors(app);
  install_picker_monitors(app);  // again: starts over with one pair of monitors
  app.run_until([] { return false; }, 300ms);  // the raw-event thread selects its events
  EXPECT_FALSE(picker_mailbox().cancel_requested);
  ASSERT_EQ(run(app, "xdotool", {"key", "Escape"}), 0);
  EXPECT_TRUE(app.run_until([] { return picker_mailbox().cancel_requested.load(); }, 30s));
  remove_picker_monitors();
  EXPECT_FALSE(picker_mailbox().cancel_requested);
  ASSERT_EQ(run(app, "xdotool", {"key", "Escape"}), 0);
  app.run_until([] { return false; }, 300ms);
  EXPECT_FALSE(picker_mailbox().cancel_requested);
}

// The monitors an application left installed as it ended (a picker, the
// screenshot menu and the text-recognition window still open) end with it:
// no raw-event thread is left to post to the Qt application as it goes, or
// to hand the next application's keys to windows that are gone, and the next
// application's text-recognition window gets a right-click monitor of its own.
TEST(PickerMonitors, EndWithTheApplicationThatInstalledThem) {
  {
    gui::App app;
    install_picker_monitors(app);
    install_shot_menu_monitors(app);
    install_ocr_key_monitor(app);
    ASSERT_TRUE(app.run_until([] { return pivra::testing::wakeups_of_thread("pivra-monitor").has_value(); }, 30s));
  }
  EXPECT_FALSE(pivra::testing::wakeups_of_thread("pivra-monitor"));
  EXPECT_FALSE(picker_mailbox().active);
  EXPECT_FALSE(shot_menu_flags().open);

  gui::App app;
  int downs = 0;
  gui::Window* ocr = open(app, "Pivra Shot OCR", {300, 300}, {300, 200}, &downs);
  install_ocr_key_monitor(app);
  ocr_mailbox().context_menu_requested = false;
  // (40, 30) points into the window from where the server has it, in device
  // pixels: Qt's place of a window in points is rounded where the window
  // manager put it on an odd pixel of a 200 % desktop.
  const auto origin = server_origin(native_window(*ocr));
  ASSERT_TRUE(origin);
  const QPoint at = QPoint(origin->x, origin->y) + gui::testing::device_pixels(QPoint(40, 30));
  ASSERT_EQ(run(app, "xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "3"}), 0);
  EXPECT_TRUE(app.run_until([] { return ocr_mailbox().context_menu_requested.load(); }, 30s));
  EXPECT_FLOAT_EQ(ocr_mailbox().x.load(), 40);
}

// Each application opens a chooser of its own on the screen: one kept from
// an application gone before (a second one in a process, as a test makes)
// never showed again.
TEST(ColourChooser, EachApplicationsChooserShowsOnTheScreen) {
  for (const char* colour : {"#12AB34", "#A0B0C0"}) {
    SCOPED_TRACE(colour);
    gui::App app;
    const auto on_screen = [] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QColorDialog*>(w);
            d && d->isVisible() && d->windowHandle() && d->windowHandle()->isExposed())
          return true;
      return false;
    };
    show_color_panel(app, colour);
    EXPECT_TRUE(app.run_until(on_screen, 30s));
    EXPECT_TRUE(color_panel_shown(app));
    EXPECT_EQ(read_color_panel(app), colour);
  }
}

// ------------------------------------------------------------ child processes

struct Child {
  int status = -1;
  std::string out;
  std::chrono::milliseconds took{};
};
Child run_self(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  const auto start = std::chrono::steady_clock::now();
  p.start(QString::fromStdString(self_path), args);
  Child c;
  if (!p.waitForStarted(3000) || !p.waitForFinished(15000)) return c;
  c.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  c.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  c.out = p.readAll().toStdString();
  return c;
}

TEST(QuitWatchdog, EndsAStalledProcessOnlyWhenIdle) {
  // The child counts the time from its quit; it must end with status 0, once,
  // half a second after the quit when idle, and a full half second after a
  // save (the hold) ended when one runs.
  // The child's last stamp before the watchdog's line is when it last got
  // the processor, a few 10-ms ticks before the exit on a loaded machine: the
  // lower bounds leave 50 ms for that.
  for (const auto& [hold_ms, least, most] : {std::tuple{0, 450, 1000}, std::tuple{1500, 1950, 3000}}) {
    const Child c = run_self({"--stalled-quit", QString::number(hold_ms)});
    ASSERT_EQ(c.status, 0) << c.out;
    // The watchdog's line, and the child's clock just before it.
    const auto line = c.out.find("quit: terminate stalled, exiting");
    ASSERT_NE(line, std::string::npos) << c.out;
    EXPECT_EQ(c.out.find("quit: terminate stalled, exiting", line + 1), std::string::npos) << c.out;
    const auto begun = c.out.rfind("quit-begun ", line);
    ASSERT_NE(begun, std::string::npos) << c.out;
    const long long spent = std::stoll(c.out.substr(begun + 11));
    EXPECT_GE(spent, least) << c.out;
    EXPECT_LE(spent, most) << c.out;
    // The registered step ran once for the two calls, before the watchdog.
    const auto step = c.out.find("quit-step ran");
    ASSERT_NE(step, std::string::npos) << c.out;
    EXPECT_LT(step, line);
    EXPECT_EQ(c.out.find("quit-step ran", step + 1), std::string::npos) << c.out;
    // Nothing is logged after the watchdog's line: it is the last one.
    std::istringstream after(c.out.substr(line));
    std::string rest;
    std::getline(after, rest);
    while (std::getline(after, rest))
      EXPECT_TRUE(rest.empty() || rest.starts_with("quit-begun ")) << rest;
  }
}

TEST(QuitWatchdog, ASignalIsAnsweredWhileTheUIThreadIsBusy) {
  // The child's UI thread never gets back to its event loop after SIGTERM;
  // the signal's own watchdog answers it, reporting how long it waited, and
  // a running take (a hold whose wind-up takes 1.5 s) is finished first.
  for (const int take_ms : {0, 1500}) {
    const Child c = run_self({"--busy-signal", QString::number(take_ms)});
    ASSERT_EQ(c.status, 0) << c.out;
    const std::string said = "quit: the UI thread did not answer the signal in ";
    const auto line = c.out.find(said);
    ASSERT_NE(line, std::string::npos) << c.out;
    const long long waited = std::stoll(c.out.substr(line + said.size()));
    EXPECT_GE(waited, 400) << c.out;
    EXPECT_LT(waited, 1000) << c.out;
    const auto finished = c.out.find("take finished");
    if (take_ms > 0) {
      ASSERT_NE(finished, std::string::npos) << c.out;
      EXPECT_LT(finished, line) << "the take is finished before the process ends";
    } else {
      EXPECT_EQ(finished, std::string::npos) << c.out;
    }
    EXPECT_EQ(c.out.find("busy child returned"), std::string::npos) << c.out;
  }
}

// The test X server's one display, "<width>x<height>" in device pixels, as
// scripts/test started it (the overlays' child draws at its own scale 1).
std::string display_size() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  std::string size = fmt::format("{}x{}", screen->width_in_pixels, screen->height_in_pixels);
  xcb_disconnect(c);
  return size;
}

// Each overlay covers the display its title names, or the one it is on.
TEST(Overlays, CoverTheirDisplay) {
  const Child child = run_self({"--overlays"});
  ASSERT_EQ(child.status, 0) << child.out;
  const std::string size = display_size();
  for (const char* title : {"Pivra Overlay", "Pivra Overlay 0", "Pivra Overlay 7"}) {
    const std::string want = fmt::format("{}: 0,0 {}", title, size);
    EXPECT_NE(child.out.find(want), std::string::npos) << want << "\n" << child.out;
  }
  EXPECT_NE(child.out.find("Pivra Overlay above skip-taskbar skip-pager"), std::string::npos) << child.out;
}

// Child: begins the quit, then stalls its UI thread; a hold of `hold_ms` stands for a save.
int stalled_quit_child(int hold_ms) {
  diag::set_verbose(true);
  int argc = 1;
  char name[] = "stalled";
  char* argv[] = {name, nullptr};
  gui::App app(argc, argv);
  std::optional<QuitHold> hold;
  if (hold_ms > 0) hold.emplace();
  const auto start = std::chrono::steady_clock::now();
  std::thread saver;
  if (hold_ms > 0)
    saver = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
      hold.reset();
    });
  // The watchdog prints when it ends the process: the time since the quit began.
  add_quit_step([] {
    std::printf("quit-step ran\n");
    std::fflush(stdout);
  });
  begin_native_quit();
  begin_native_quit();  // a second call does nothing
  std::thread reporter([start] {
    for (;;) {
      std::this_thread::sleep_for(10ms);
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      std::printf("quit-begun %lld\n", static_cast<long long>(ms.count()));
      std::fflush(stdout);
    }
  });
  std::this_thread::sleep_for(10s);  // the framework never ends it
  return 3;
}

// Child: SIGTERM arrives while the UI thread is busy (it never returns to
// its event loop); with `take_ms`, a hold stands for a running take whose
// finishing takes that long.
int busy_signal_child(int take_ms) {
  diag::set_verbose(true);
  int argc = 1;
  char name[] = "busy";
  char* argv[] = {name, nullptr};
  gui::App app(argc, argv);
  ui::QuitOnSignals signals(app);
  ui::set_unanswered_quit({&quit_begun, &quit_without_ui});
  std::optional<QuitHold> take;
  if (take_ms > 0) {
    take.emplace();
    take->set_wind_up([take_ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(take_ms));
      std::printf("take finished\n");
      std::fflush(stdout);
    });
  }
  ::kill(::getpid(), SIGTERM);
  std::this_thread::sleep_for(10s);  // the busy UI thread
  std::printf("busy child returned\n");
  return 3;
}

int overlays_child() {
  int argc = 1;
  char name[] = "overlays";
  char* argv[] = {name, nullptr};
  gui::App app(argc, argv);
  std::printf("displays %zu\n", gui::displays().size());
  int downs = 0;
  std::vector<gui::Window*> windows;
  for (auto [title, x] : {std::pair{"Pivra Overlay", 300.0f}, {"Pivra Overlay 0", 100.0f}, {"Pivra Overlay 7", 900.0f}})
    windows.push_back(open(app, title, {x, 100}, {400, 300}, &downs, gui::WindowKind::Overlay));
  prepare_overlay_windows(app);
  app.run_until([] { return false; }, 500ms);
  for (gui::Window* w : windows) {
    const QRect g = w->qt_widget()->geometry();
    std::printf("%s: %d,%d %dx%d\n", w->title().c_str(), g.x(), g.y(), g.width(), g.height());
  }
  const std::uint32_t id = native_window(*windows[0]);
  // openbox keeps "every workspace" as a desktop number, not as the sticky state.
  if (has_net_state(id, NetState::Above) && has_net_state(id, NetState::SkipTaskbar) &&
      has_net_state(id, NetState::SkipPager))
    std::printf("Pivra Overlay above skip-taskbar skip-pager\n");
  return 0;
}

}  // namespace
}  // namespace pivra::x11_win

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--stalled-quit")
    return pivra::x11_win::stalled_quit_child(std::atoi(argv[2]));
  if (argc == 2 && std::string_view(argv[1]) == "--overlays") return pivra::x11_win::overlays_child();
  if (argc == 3 && std::string_view(argv[1]) == "--busy-signal")
    return pivra::x11_win::busy_signal_child(std::atoi(argv[2]));
  pivra::x11_win::self_path = std::filesystem::canonical("/proc/self/exe").string();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
