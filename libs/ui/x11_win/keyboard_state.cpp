#include "ui/x11_win/keyboard_state.h"

// xkb.h names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <memory>

#include <QGuiApplication>

#include "ui/x11_win/native.h"

namespace pivra::x11_win {

bool keyboard_state_without_buttons(xcb_connection_t* c) {
  if (!c) return false;
  const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(c, &xcb_xkb_id);
  if (!xkb || !xkb->present) return false;
  constexpr std::uint16_t kAllParts = 0x3FFF;  // XkbAllStateComponentsMask
  xcb_xkb_select_events_details_t details{};
  details.affectState = kAllParts;
  details.stateDetails = kAllParts & ~std::uint16_t(XCB_XKB_STATE_PART_POINTER_BUTTONS);
  // Only the state events' details change; the other XKB events stay as selected.
  const xcb_void_cookie_t cookie = xcb_xkb_select_events_aux_checked(
      c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0, 0, 0, 0, &details);
  std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(c, cookie), &std::free);
  return !error;
}

bool quiet_pointer_button_state() {
  if (!on_main_thread()) return false;
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 && keyboard_state_without_buttons(x11->connection());
}

}  // namespace pivra::x11_win
