#include "ui/x11_win/pixel_format.h"

#include <xcb/xcb.h>

namespace pivra::x11_win {

namespace {

const xcb_visualtype_t* visual_of(const xcb_setup_t* setup, xcb_visualid_t id) {
  for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s))
    for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d))
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
        if (v.data->visual_id == id) return v.data;
  return nullptr;
}

}  // namespace

std::optional<QImage::Format> format_for(const xcb_setup_t* setup, std::uint8_t depth, std::uint32_t visual) {
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return std::nullopt;
  bool packed = false;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
    if (f.data->depth == depth) packed = f.data->bits_per_pixel == 32;
  const xcb_visualtype_t* v = visual_of(setup, visual);
  if (!packed || !v || v->_class != XCB_VISUAL_CLASS_TRUE_COLOR || v->red_mask != 0xFF0000 ||
      v->green_mask != 0xFF00 || v->blue_mask != 0xFF)
    return std::nullopt;
  if (depth == 32) return QImage::Format_ARGB32_Premultiplied;  // B, G, R, A in memory
  if (depth == 24) return QImage::Format_RGB32;
  return std::nullopt;
}

}  // namespace pivra::x11_win
