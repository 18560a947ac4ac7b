#pragma once
// A window's pixels in a rectangle as the X server has them, from another
// connection: what the user sees, whatever the application believes it drew.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace pivra::x11_win::testing {

// Row by row, 32 bits a pixel (BGRX or BGRA in memory); empty when the
// server refuses (the window gone or the rectangle outside it).
inline std::vector<std::uint32_t> server_pixels(xcb_connection_t* c, xcb_window_t w, int x, int y, int width,
                                                int height) {
  std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
      xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, std::int16_t(x), std::int16_t(y),
                                           std::uint16_t(width), std::uint16_t(height), ~0u),
                          nullptr),
      &std::free);
  if (!image) return {};
  const auto* px = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image.get()));
  return {px, px + std::size_t(width) * std::size_t(height)};
}

}  // namespace pivra::x11_win::testing
