#include "ui/x11_win/monitors.h"

#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "base/ascii.h"
#include "base/diag.h"
#include "base/thread_name.h"
#include "capture/x11/x11.h"
#include "capture/x11/x11_keys.h"
#include "gui/app.h"
#include "gui/window.h"
#include "ui/x11_win/native.h"
#include "ui/x11_win/sway_ipc.h"

namespace pivra::x11_win {

PickerMailbox& picker_mailbox() {
  static PickerMailbox m;
  return m;
}
ShotMenuFlags& shot_menu_flags() {
  static ShotMenuFlags f;
  return f;
}
OcrMailbox& ocr_mailbox() {
  static OcrMailbox m;
  return m;
}

namespace {

std::mutex first_mutex, second_mutex;
std::string first_binding, second_binding;

std::string binding(std::mutex& m, const std::string& slot) {
  std::lock_guard lock(m);
  return slot;
}

std::optional<std::uint32_t> navigation_value(std::uint16_t key) {
  switch (key) {
    case kKeyLeft: return 1;
    case kKeyRight: return 2;
    case kKeyUp: return 3;
    case kKeyDown: return 4;
    case kKeyDelete: return 5;
    case kKeyForwardDelete: return 6;
    case kKeyTab: return 7;
    default: return std::nullopt;
  }
}

bool store_navigation(const MonitorEvent& e) {
  const auto v = navigation_value(e.key_code);
  if (!v) return false;
  picker_mailbox().navigation_key.store(*v | ((e.flags & kShift) ? 0x100 : 0));
  return true;
}

constexpr std::uint32_t kChordModifiers = kControl | kOption | kCommand;

}  // namespace

std::string normalize_binding(std::string_view text) {
  bool ctrl = false, alt = false, cmd = false, shift = false;
  std::string key;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('-', start), text.size());
    const std::string part = base::ascii_lower(text.substr(start, end - start));
    if (part == "ctrl" || part == "control") ctrl = true;
    else if (part == "alt" || part == "option") alt = true;
    else if (part == "cmd" || part == "command" || part == "super" || part == "win" || part == "platform") cmd = true;
    else if (part == "shift") shift = true;
    else if (part != "fn") key = part;
    start = end + 1;
  }
  if (key.empty()) return {};
  return std::string(ctrl ? "ctrl-" : "") + (alt ? "alt-" : "") + (cmd ? "cmd-" : "") + (shift ? "shift-" : "") +
         key;
}

void set_picker_bindings(std::string_view first, std::string_view second) {
  {
    std::lock_guard lock(first_mutex);
    first_binding = normalize_binding(first);
  }
  std::lock_guard lock(second_mutex);
  second_binding = normalize_binding(second);
}

bool match_hotkey_event(const MonitorEvent& e) {
  if (e.kind != MonitorEvent::Kind::KeyDown) return false;
  char32_t c = e.character;
  if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
  if (!((c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z'))) return false;
  const std::string chord = std::string((e.flags & kControl) ? "ctrl-" : "") + ((e.flags & kOption) ? "alt-" : "") +
                            ((e.flags & kCommand) ? "cmd-" : "") + ((e.flags & kShift) ? "shift-" : "") +
                            char(c);
  // The second slot is read only once the first is let go.
  if (chord == binding(first_mutex, first_binding)) {
    picker_mailbox().matched_hotkey.store(1);
    return true;
  }
  if (chord == binding(second_mutex, second_binding)) {
    picker_mailbox().matched_hotkey.store(2);
    return true;
  }
  return false;
}

bool capture_dwell_letter(const MonitorEvent& e) {
  if (e.kind != MonitorEvent::Kind::KeyDown || (e.flags & kChordModifiers)) return false;
  char32_t c = e.character;
  if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
  if (c < U'a' || c > U'z') return false;
  auto& m = picker_mailbox();
  if (!((m.dwell_letters.load(std::memory_order_acquire) >> (c - U'a')) & 1)) return false;
  m.dwell_letter.store(std::uint32_t(c), std::memory_order_release);
  return true;
}

void global_picker_event(const MonitorEvent& e, bool ocr_window) {
  auto& m = picker_mailbox();
  if (!m.active.load() || m.paused.load()) return;
  if (e.kind == MonitorEvent::Kind::KeyDown && e.key_code == kKeyEscape) {
    m.cancel_requested.store(true);
    return;
  }
  if (e.kind == MonitorEvent::Kind::RightMouseDown && !ocr_window) {
    m.cancel_requested.store(true);
    return;
  }
  if (match_hotkey_event(e) || capture_dwell_letter(e)) return;
  if (e.kind == MonitorEvent::Kind::KeyDown && !(e.flags & kChordModifiers)) store_navigation(e);
}

bool local_picker_event(const MonitorEvent& e, bool ocr_window, bool on_status_item) {
  auto& m = picker_mailbox();
  if (!m.active.load() || m.paused.load()) return true;
  if (e.kind == MonitorEvent::Kind::KeyDown && e.key_code == kKeyEscape && m.escape_steps_back.load()) return true;
  if ((e.kind == MonitorEvent::Kind::KeyDown && e.key_code == kKeyEscape) ||
      (e.kind == MonitorEvent::Kind::RightMouseDown && !ocr_window)) {
    m.cancel_requested.store(true);
    return on_status_item;  // the tray icon keeps working
  }
  if (match_hotkey_event(e) || capture_dwell_letter(e)) return false;
  if (e.kind != MonitorEvent::Kind::KeyDown || (e.flags & kChordModifiers)) return true;
  return !store_navigation(e);
}

// ------------------------------------------------------------ the monitors

namespace {

struct Monitors {
  gui::App* app = nullptr;
  bool picker = false;
  bool shot_menu = false;
  bool ocr = false;
};
Monitors& monitors() {
  static Monitors m;
  return m;
}

MonitorEvent from_qt_key(const QKeyEvent& k) {
  MonitorEvent e{MonitorEvent::Kind::KeyDown};
  switch (k.key()) {
    case Qt::Key_Escape: e.key_code = kKeyEscape; break;
    case Qt::Key_Left: e.key_code = kKeyLeft; break;
    case Qt::Key_Right: e.key_code = kKeyRight; break;
    case Qt::Key_Up: e.key_code = kKeyUp; break;
    case Qt::Key_Down: e.key_code = kKeyDown; break;
    case Qt::Key_Backspace: e.key_code = kKeyDelete; break;
    case Qt::Key_Delete: e.key_code = kKeyForwardDelete; break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: e.key_code = kKeyTab; break;
    default: break;
  }
  if (k.key() >= Qt::Key_A && k.key() <= Qt::Key_Z) e.character = U'a' + char32_t(k.key() - Qt::Key_A);
  if (k.key() >= Qt::Key_0 && k.key() <= Qt::Key_9) e.character = U'0' + char32_t(k.key() - Qt::Key_0);
  const auto mods = k.modifiers();
  if (mods & Qt::ShiftModifier) e.flags |= kShift;
  if (mods & Qt::ControlModifier) e.flags |= kCommand;
  if (mods & Qt::AltModifier) e.flags |= kOption;
  if (mods & Qt::MetaModifier) e.flags |= kControl;
  return e;
}

gui::Window* framework_window_of(gui::App& app, QObject* o) {
  auto* w = qobject_cast<QWidget*>(o);
  if (!w) return nullptr;
  QWidget* top = w->window();
  for (gui::Window* win : app.windows())
    if (win->qt_widget() == top) return win;
  return nullptr;
}

// The application-wide filter: the local handlers of every monitor installed.
class LocalMonitor final : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* o, QEvent* ev) override {
    auto& mon = monitors();
    if (!mon.app || !o->isWidgetType()) return false;
    MonitorEvent e;
    QPointF at;
    if (ev->type() == QEvent::KeyPress) {
      e = from_qt_key(*static_cast<QKeyEvent*>(ev));
    } else if (ev->type() == QEvent::MouseButtonPress || ev->type() == QEvent::MouseButtonDblClick) {
      auto* me = static_cast<QMouseEvent*>(ev);
      at = me->position();
      e.kind = me->button() == Qt::RightButton ? MonitorEvent::Kind::RightMouseDown : MonitorEvent::Kind::Other;
    } else {
      return false;
    }
    gui::Window* target = framework_window_of(*mon.app, o);
    gui::Window* ocr = e.kind == MonitorEvent::Kind::RightMouseDown ? find_ocr_window(*mon.app, target) : nullptr;
    if (mon.ocr && ocr) {
      // Window points, y from the top of the content.
      const QPointF p = target == ocr ? static_cast<QWidget*>(o)->mapTo(ocr->qt_widget(), at)
                                      : QPointF(ocr->qt_widget()->mapFromGlobal(QCursor::pos()));
      auto& box = ocr_mailbox();
      box.x.store(float(p.x()));
      box.y.store(float(p.y()));
      box.context_menu_requested.store(true);
      return true;
    }
    if (mon.shot_menu && shot_menu_flags().open.load()) {
      if (e.kind == MonitorEvent::Kind::KeyDown && e.key_code == kKeyEscape) {
        shot_menu_flags().dismiss_requested.store(true);
        return true;
      }
      if (!target || window_name(*target) != "Pivra Shot Menu") shot_menu_flags().dismiss_requested.store(true);
    }
    // Only the framework's windows are guarded: the tray icon and menus keep working.
    if (mon.picker) return !local_picker_event(e, ocr != nullptr, target == nullptr);
    return false;
  }
};

void ensure_local_monitor() {
  // Owned by the Qt application: a new application (after the old one
  // ended) gets a filter of its own.
  static QPointer<LocalMonitor> filter;
  if (filter || !qApp) return;
  filter = new LocalMonitor(qApp);
  qApp->installEventFilter(filter);
}

// The raw-event thread: events that go to other applications, handed to the
// UI thread. Runs while the picker or the screenshot menu monitors are up.
class GlobalMonitor {
 public:
  GlobalMonitor() : stop_(std::make_shared<std::atomic<bool>>(false)) {
    thread_ = std::thread([stop = stop_] { run(*stop); });
  }
  ~GlobalMonitor() {
    stop_->store(true);
    thread_.join();
  }

 private:
  static void run(const std::atomic<bool>& stop) {
    base::set_current_thread_name("pivra-monitor");
    auto conn = capture::x11::Connection::open();
    if (!conn) return;
    auto& c = **conn;
    const auto opcode = capture::x11::select_raw_input(c, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS |
                                                                XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE |
                                                                XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS);
    if (!opcode) return;
    capture::x11::KeyMap keys(c.get());
    std::unique_ptr<xcb_key_symbols_t, void (*)(xcb_key_symbols_t*)> syms(xcb_key_symbols_alloc(c.get()),
                                                                         xcb_key_symbols_free);
    capture::x11::ModifierTracker mods;
    while (!stop.load()) {
      if (!capture::x11::wait_readable(c, 50)) return;
      while (auto* raw = xcb_poll_for_event(c.get())) {
        capture::x11::Reply<xcb_generic_event_t> ev(raw);
        if ((ev->response_type & 0x7f) != XCB_GE_GENERIC) continue;
        const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(ev.get());
        if (ge->extension != *opcode) continue;
        MonitorEvent e;
        if (ge->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
          const auto button = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(ge)->detail;
          e.kind = button == 3 ? MonitorEvent::Kind::RightMouseDown : MonitorEvent::Kind::Other;
        } else if (ge->event_type == XCB_INPUT_RAW_KEY_PRESS || ge->event_type == XCB_INPUT_RAW_KEY_RELEASE) {
          const auto code =
              xcb_keycode_t(reinterpret_cast<const xcb_input_raw_key_press_event_t*>(ge)->detail);
          const bool press = ge->event_type == XCB_INPUT_RAW_KEY_PRESS;
          const auto vk = keys.virtual_key(code);
          if (mods.feed(vk, press) || !press) continue;
          e.kind = MonitorEvent::Kind::KeyDown;
          e.key_code = vk.value_or(0xFFFF);
          e.flags = mods.flags();
          const xcb_keysym_t sym = syms ? xcb_key_symbols_get_keysym(syms.get(), code, 0) : 0;
          if (sym < 0x80) e.character = char32_t(sym);  // Latin-1 keysyms are their characters
        } else {
          continue;
        }
        QMetaObject::invokeMethod(qApp, [e] { dispatch(e); }, Qt::QueuedConnection);
      }
    }
  }

  // On the UI thread: only what went to another application.
  static void dispatch(const MonitorEvent& e) {
    auto& mon = monitors();
    if (!mon.app) return;
    if (e.kind == MonitorEvent::Kind::KeyDown && QGuiApplication::focusWindow()) return;
    if (e.kind != MonitorEvent::Kind::KeyDown && QGuiApplication::topLevelAt(QCursor::pos())) return;
    if (mon.shot_menu && shot_menu_flags().open.load()) shot_menu_flags().dismiss_requested.store(true);
    if (mon.picker) global_picker_event(e, find_ocr_window(*mon.app, nullptr) != nullptr);
  }

  std::shared_ptr<std::atomic<bool>> stop_;
  std::thread thread_;
};

std::unique_ptr<GlobalMonitor>& global_monitor() {
  static std::unique_ptr<GlobalMonitor> m;
  return m;
}

void sync_global_monitor() {
  auto& mon = monitors();
  auto& global = global_monitor();
  const bool wanted = mon.picker || mon.shot_menu;
  if (wanted && !global) global = std::make_unique<GlobalMonitor>();
  if (!wanted) global.reset();
}

// sway runs a binding of the user's for a key (`bindsym Escape …` in their
// configuration or a file it includes) before any window hears it: while
// a picker is up, Escape is watched in a binding mode of our own, and each
// press comes to the pickers as if typed there.
std::unique_ptr<sway::KeyWatch>& escape_watch() {
  static std::unique_ptr<sway::KeyWatch> watch;
  return watch;
}

void watch_escape_on_sway();

void escape_pressed_on_sway() {
  if (!monitors().picker) return;
  // The press took sway back to the user's mode: watched again for the next.
  watch_escape_on_sway();
  if (QObject* focus = QGuiApplication::focusObject()) {
    // Through the local monitor, as a typed key: a picker's step back
    // (a flyout, typed text) and a paused picker's dialog take it first.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(focus, &press);
    QCoreApplication::sendEvent(focus, &release);
    return;
  }
  global_picker_event({MonitorEvent::Kind::KeyDown, kKeyEscape}, false);
}

void watch_escape_on_sway() {
  escape_watch().reset();
  // Without sway's socket there is nothing to watch, and nothing is asked.
  if (const char* sock = std::getenv("SWAYSOCK"); !sock || !*sock) return;
  escape_watch() = sway::KeyWatch::start("Escape", [] {
    QMetaObject::invokeMethod(qApp, [] { escape_pressed_on_sway(); }, Qt::QueuedConnection);
  });
  if (!escape_watch()) diag::log("pickers: Escape is not watched on sway");
}

}  // namespace

namespace {

// The monitors and their thread are the process's, the application they
// serve is not: they end with it (its globals go while the Qt application
// still runs), or the raw-event thread would go on posting to the Qt
// application as it is torn down, and its events read the windows of an
// application that is gone.
struct MonitorsEnd {
  struct Release {
    void operator()(gui::App* app) const {
      if (monitors().app != app) return;
      remove_picker_monitors();
      remove_shot_menu_monitor();
      monitors().ocr = false;
      monitors().app = nullptr;
    }
  };
  std::unique_ptr<gui::App, Release> app;
};

void serve(gui::App& app) {
  monitors().app = &app;
  if (!app.has_global<MonitorsEnd>()) app.set_global(MonitorsEnd{std::unique_ptr<gui::App, MonitorsEnd::Release>(&app)});
}

}  // namespace

void install_picker_monitors(gui::App& app) {
  remove_picker_monitors();
  picker_mailbox().active.store(true);
  if (!on_main_thread()) return;
  serve(app);
  monitors().picker = true;
  ensure_local_monitor();
  sync_global_monitor();
  watch_escape_on_sway();
}

void remove_picker_monitors() {
  auto& m = picker_mailbox();
  m.active.store(false);
  m.cancel_requested.store(false);
  m.paused.store(false);
  m.clear_input();
  m.dwell_letters.store(0);
  m.escape_steps_back.store(false);
  if (!on_main_thread()) return;
  monitors().picker = false;
  sync_global_monitor();
  escape_watch().reset();
}

void rewatch_picker_escape() {
  if (on_main_thread() && monitors().picker) watch_escape_on_sway();
}

void install_shot_menu_monitors(gui::App& app) {
  if (!on_main_thread()) return;
  serve(app);
  monitors().shot_menu = true;
  shot_menu_flags().open.store(true);
  ensure_local_monitor();
  sync_global_monitor();
}

void remove_shot_menu_monitor() {
  shot_menu_flags().open.store(false);
  shot_menu_flags().dismiss_requested.store(false);
  if (!on_main_thread()) return;
  monitors().shot_menu = false;
  sync_global_monitor();
}

void install_ocr_key_monitor(gui::App& app) {
  if (!on_main_thread() || (monitors().ocr && monitors().app == &app)) return;
  serve(app);
  monitors().ocr = true;
  ensure_local_monitor();
}

gui::Window* find_ocr_window(gui::App& app, gui::Window* target) {
  constexpr std::string_view kOcr = "Pivra Shot OCR";
  if (target && window_name(*target) == kOcr) return target;
  const QPoint pointer = QCursor::pos();
  for (gui::Window* w : app.windows()) {
    if (window_name(*w) != kOcr) continue;
    const auto b = w->native_bounds();
    if (pointer.x() >= b.left() && pointer.x() < b.right() && pointer.y() >= b.top() && pointer.y() < b.bottom())
      return w;
  }
  return nullptr;
}

}  // namespace pivra::x11_win
