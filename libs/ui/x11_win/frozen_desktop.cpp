#include "ui/x11_win/frozen_desktop.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "base/diag.h"
#include "capture/x11/shm_grabber.h"
#include "capture/x11/x11.h"

namespace pivra::x11_win {

namespace {

// The screen DISPLAY names (":0.1" is screen 1).
int screen_number() {
  int screen = 0;
  char* host = nullptr;
  int display = 0;
  if (xcb_parse_display(nullptr, &host, &display, &screen) == 0) return 0;
  std::free(host);
  return screen;
}

}  // namespace

bool compositor_running() {
  auto conn = capture::x11::shared_connection();
  if (!conn) return false;
  auto& c = **conn;
  const xcb_atom_t selection = c.atom("_NET_WM_CM_S" + std::to_string(screen_number()));
  capture::x11::Reply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(c.get(), xcb_get_selection_owner(c.get(), selection), nullptr));
  return owner && owner->owner != XCB_NONE;
}

std::vector<Backdrop> frozen_desktop(const std::vector<gui::Bounds>& areas, float scale) {
  std::vector<Backdrop> out(areas.size());
  if (areas.empty() || compositor_running()) return out;
  auto conn = capture::x11::Connection::open();
  if (!conn) return out;
  auto grabber = capture::x11::ShmGrabber::create(*conn, 1);
  if (!grabber) {
    diag::log("frozen desktop: no shared memory: " + grabber.error().payload());
    return out;
  }
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const gui::Bounds& a = areas[i];
    const auto x = std::int32_t(std::lround(a.origin.x * scale)),
               y = std::int32_t(std::lround(a.origin.y * scale));
    const auto w = std::uint32_t(std::lround(a.size.width * scale)),
               h = std::uint32_t(std::lround(a.size.height * scale));
    if (w == 0 || h == 0) continue;
    auto frame = (*grabber)->grab((*conn)->root(), x, y, w, h);
    if (!frame) {
      diag::log("frozen desktop: grab failed: " + frame.error().payload());
      continue;
    }
    out[i] = gui::RenderImage::from_bgra(int(w), int(h), frame->pixels().data());
  }
  return out;
}

}  // namespace pivra::x11_win
