#include "capture/x11/cursor_image.h"

#include <xcb/xfixes.h>

#include <cstring>

#include "capture/x11/x11.h"

namespace pivra::capture::sources {

std::optional<CursorImage> cursor_image() {
  auto conn = x11::shared_connection();
  if (!conn) return std::nullopt;
  auto* c = (*conn)->get();
  static std::once_flag version_once;
  static bool has_xfixes = false;
  std::call_once(version_once, [&] {
    x11::Reply<xcb_xfixes_query_version_reply_t> v(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
    has_xfixes = v != nullptr;
  });
  if (!has_xfixes) return std::nullopt;
  x11::Reply<xcb_xfixes_get_cursor_image_reply_t> img(
      xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
  if (!img) return std::nullopt;
  CursorImage out;
  out.width = img->width;
  out.height = img->height;
  out.hot_x = img->xhot;
  out.hot_y = img->yhot;
  out.x = img->x;
  out.y = img->y;
  out.serial = img->cursor_serial;
  const std::size_t n = std::size_t(img->width) * img->height;
  if (std::size_t(xcb_xfixes_get_cursor_image_cursor_image_length(img.get())) < n)
    return std::nullopt;
  // ARGB words in host order are BGRA bytes on little-endian machines.
  out.bgra.resize(n * 4);
  std::memcpy(out.bgra.data(), xcb_xfixes_get_cursor_image_cursor_image(img.get()), n * 4);
  return out;
}

}  // namespace pivra::capture::sources
