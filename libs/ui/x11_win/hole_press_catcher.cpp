#include "ui/x11_win/hole_press_catcher.h"

#include <xcb/xcb.h>
#include <xcb/xcb_cursor.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/diag.h"
#include "ui/x11_win/native.h"

namespace pivra::x11_win {

namespace {

xcb_connection_t* qt_connection() {
  if (!on_main_thread()) return nullptr;
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// Qt's names for an X button and for the modifiers and buttons of an
// event's state.
Qt::MouseButton qt_button(std::uint8_t detail) {
  switch (detail) {
    case 1: return Qt::LeftButton;
    case 2: return Qt::MiddleButton;
    case 3: return Qt::RightButton;
    default: return Qt::NoButton;
  }
}

Qt::KeyboardModifiers qt_modifiers(std::uint16_t state) {
  Qt::KeyboardModifiers m;
  if (state & XCB_MOD_MASK_SHIFT) m |= Qt::ShiftModifier;
  if (state & XCB_MOD_MASK_CONTROL) m |= Qt::ControlModifier;
  if (state & XCB_MOD_MASK_1) m |= Qt::AltModifier;
  if (state & XCB_MOD_MASK_4) m |= Qt::MetaModifier;
  return m;
}

Qt::MouseButtons qt_buttons(std::uint16_t state) {
  Qt::MouseButtons b;
  if (state & XCB_BUTTON_MASK_1) b |= Qt::LeftButton;
  if (state & XCB_BUTTON_MASK_2) b |= Qt::MiddleButton;
  if (state & XCB_BUTTON_MASK_3) b |= Qt::RightButton;
  return b;
}

// The names a cursor theme gives each look, as Qt asks for them, ending on
// the one the server's own cursor font has (where no theme is installed).
std::array<const char*, 3> cursor_names(gui::CursorStyle style) {
  using gui::CursorStyle;
  switch (style) {
    case CursorStyle::Arrow: return {"left_ptr", "default", "top_left_arrow"};
    case CursorStyle::PointingHand: return {"pointing_hand", "pointer", "hand2"};
    case CursorStyle::IBeam: return {"ibeam", "text", "xterm"};
    case CursorStyle::Crosshair: return {"cross", "crosshair"};
    case CursorStyle::ClosedHand: return {"closedhand", "grabbing", "fleur"};
    case CursorStyle::OpenHand: return {"openhand", "grab", "hand1"};
    case CursorStyle::ResizeLeftRight: return {"size_hor", "ew-resize", "sb_h_double_arrow"};
    case CursorStyle::ResizeUpDown: return {"size_ver", "ns-resize", "sb_v_double_arrow"};
    case CursorStyle::ResizeColumn: return {"split_h", "col-resize", "sb_h_double_arrow"};
    case CursorStyle::ResizeRow: return {"split_v", "row-resize", "sb_v_double_arrow"};
    case CursorStyle::NotAllowed: return {"forbidden", "not-allowed", "circle"};
    case CursorStyle::Move: return {"size_all", "move", "fleur"};
    case CursorStyle::ResizeNwSe: return {"size_fdiag", "nwse-resize", "bottom_right_corner"};
    case CursorStyle::ResizeNeSw: return {"size_bdiag", "nesw-resize", "bottom_left_corner"};
  }
  return {"left_ptr", "default", "top_left_arrow"};
}

}  // namespace

// The catcher's window lives on Qt's connection and its events come
// through Qt's event loop (a native event filter sees them first).
struct HolePressCatcher::State final : QAbstractNativeEventFilter {
  std::function<QWidget*()> take_in;
  xcb_connection_t* c = nullptr;
  xcb_window_t window = XCB_NONE;
  std::optional<ServerRect> at;
  bool filtering = false;
  // The widget given the drag the catcher holds, from its press to its
  // release: the server sends the drag to the grabbing catcher, whatever
  // lies under the pointer.
  std::optional<QPointer<QWidget>> holding;
  bool away_after_release = false;
  std::optional<gui::CursorStyle> style;
  xcb_cursor_t cursor = XCB_NONE;

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t" || window == XCB_NONE) return false;
    const std::uint8_t kind = static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7F;
    // Press, release and motion events share their layout.
    const auto* e = static_cast<const xcb_button_press_event_t*>(message);
    if (kind != XCB_BUTTON_PRESS && kind != XCB_BUTTON_RELEASE && kind != XCB_MOTION_NOTIFY) return false;
    if (e->event != window) return false;
    if (kind == XCB_BUTTON_PRESS && !holding) {
      // The first press: the window takes the hole in and has the drag.
      // Held before the window is asked: taking the hole in sends the
      // catcher away, and unmapped now it would lose the grab, the window
      // the drag's moves and its release.
      holding.emplace();
      QPointer<QWidget> target = take_in ? take_in() : nullptr;
      *holding = target;
      diag::log(fmt::format("hole press: button {} at {},{} given to {}", e->detail, e->root_x, e->root_y,
                            target ? "the window over the hole" : "nothing"));
    }
    // Moves and releases over the catcher with no drag held are nobody's.
    if (!holding) return true;
    QWidget* target = *holding;
    // The buttons held after this event (an X event's state is from before it).
    Qt::MouseButtons held = qt_buttons(e->state);
    const Qt::MouseButton button = kind == XCB_MOTION_NOTIFY ? Qt::NoButton : qt_button(e->detail);
    if (kind == XCB_BUTTON_PRESS) held |= button;
    if (kind == XCB_BUTTON_RELEASE) held &= ~Qt::MouseButtons(button);
    if (target && (kind == XCB_MOTION_NOTIFY || button != Qt::NoButton)) {
      const double scale = std::max(target->devicePixelRatioF(), 1.0);
      const QPointF global(e->root_x / scale, e->root_y / scale);
      const QEvent::Type as = kind == XCB_BUTTON_PRESS     ? QEvent::MouseButtonPress
                              : kind == XCB_BUTTON_RELEASE ? QEvent::MouseButtonRelease
                                                           : QEvent::MouseMove;
      QMouseEvent given(as, target->mapFromGlobal(global), global, button, held, qt_modifiers(e->state));
      QCoreApplication::sendEvent(target, &given);
    }
    // The grab ends with the last button's release; a move with no button
    // held means it ended unseen (the window then lets its drag go too).
    if ((kind == XCB_BUTTON_RELEASE || kind == XCB_MOTION_NOTIFY) && held == Qt::NoButton) {
      holding.reset();
      if (away_after_release) step_aside();
    }
    return true;
  }

  void step_aside() {
    away_after_release = false;
    if (!at) return;
    xcb_unmap_window(c, window);
    xcb_flush(c);
    at.reset();
  }

  void make_window() {
    window = xcb_generate_id(c);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Override-redirect: no window manager places or frames it. Its own
    // moves and releases too, besides the grab's: should the grab end
    // before the drag's release, the release over it (or the next move)
    // still reaches the window that has the drag.
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION};
    xcb_create_window(c, 0, window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    // The three buttons with any modifiers; a wheel's notch still reaches
    // what shows through.
    constexpr std::uint16_t kDrag =
        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
    for (const auto b : {XCB_BUTTON_INDEX_1, XCB_BUTTON_INDEX_2, XCB_BUTTON_INDEX_3})
      xcb_grab_button(c, 0, window, kDrag, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, b,
                      XCB_MOD_MASK_ANY);
    QCoreApplication::instance()->installNativeEventFilter(this);
    filtering = true;
  }

  // The cursor of `style` from the user's theme, set on the window.
  void wear_cursor() {
    if (window == XCB_NONE || !style) return;
    xcb_cursor_context_t* ctx = nullptr;
    if (xcb_cursor_context_new(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data, &ctx) < 0) return;
    xcb_cursor_t loaded = XCB_NONE;
    for (const char* name : cursor_names(*style))
      if ((loaded = xcb_cursor_load_cursor(ctx, name)) != XCB_NONE) break;
    xcb_cursor_context_free(ctx);
    const std::uint32_t value = loaded;
    xcb_change_window_attributes(c, window, XCB_CW_CURSOR, &value);
    if (cursor != XCB_NONE) xcb_free_cursor(c, cursor);
    cursor = loaded;
    xcb_flush(c);
  }

  ~State() override {
    if (filtering && QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    if (c && window != XCB_NONE) xcb_destroy_window(c, window);
    if (c && cursor != XCB_NONE) xcb_free_cursor(c, cursor);
    if (c) xcb_flush(c);
  }
};

HolePressCatcher::HolePressCatcher(std::function<QWidget*()> take_in) : state_(std::make_unique<State>()) {
  state_->take_in = std::move(take_in);
  state_->c = qt_connection();
}

HolePressCatcher::~HolePressCatcher() = default;

void HolePressCatcher::lie_over(std::optional<ServerRect> rect) {
  State& s = *state_;
  if (!s.c) return;
  if (rect && (rect->width == 0 || rect->height == 0)) rect.reset();
  if (!rect) {
    // Not while it holds a drag: unmapped, it would lose the grab, and the
    // window the rest of the drag.
    if (s.holding) s.away_after_release = true;
    else s.step_aside();
    return;
  }
  s.away_after_release = false;
  if (s.window == XCB_NONE) {
    s.make_window();
    s.wear_cursor();
  }
  // Above every window: the overlay may sit under the window manager's
  // frames (it is managed while the takeover prompt is up), so no sibling
  // of its own is named.
  const std::uint32_t values[] = {std::uint32_t(rect->x), std::uint32_t(rect->y), rect->width, rect->height,
                                  XCB_STACK_MODE_ABOVE};
  xcb_configure_window(s.c, s.window,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT |
                           XCB_CONFIG_WINDOW_STACK_MODE,
                       values);
  if (!s.at) xcb_map_window(s.c, s.window);
  s.at = rect;
  xcb_flush(s.c);
}

void HolePressCatcher::show_cursor(gui::CursorStyle style) {
  State& s = *state_;
  if (!s.c || s.style == style) return;
  s.style = style;
  s.wear_cursor();
}

std::optional<gui::CursorStyle> HolePressCatcher::shown_cursor() const {
  return state_->cursor != XCB_NONE ? state_->style : std::nullopt;
}

}  // namespace pivra::x11_win
