#pragma once
// A picture on the test server's root, as a wallpaper setter leaves it: the
// root window's background and its _XROOTPMAP_ID; taken off again when the
// value goes. Smooth ramps that wrap (a movie encodes them with little loss)
// in three directions: a flat box or a misplaced copy of it shows.

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace pivra::capture::testing {

class RootWallpaper {
 public:
  // 0xRRGGBB at (x, y) of the root.
  static std::uint32_t at(std::int32_t x, std::int32_t y) {
    return std::uint32_t((x / 2) & 0xff) << 16 | std::uint32_t((y * 3 / 2) & 0xff) << 8 |
           std::uint32_t(((x + y) / 3) & 0xff);
  }

  explicit RootWallpaper(xcb_connection_t* c) : c_(c), screen_(xcb_setup_roots_iterator(xcb_get_setup(c)).data) {
    const std::uint16_t w = screen_->width_in_pixels, h = screen_->height_in_pixels;
    pixmap_ = xcb_generate_id(c_);
    xcb_create_pixmap(c_, screen_->root_depth, pixmap_, screen_->root, w, h);
    const xcb_gcontext_t gc = xcb_generate_id(c_);
    xcb_create_gc(c_, gc, pixmap_, 0, nullptr);
    constexpr std::uint16_t kRows = 32;  // a request well under the server's limit
    std::vector<std::uint8_t> strip(std::size_t(w) * kRows * 4);
    for (std::uint16_t y0 = 0; y0 < h; y0 += kRows) {
      const std::uint16_t rows = std::min<std::uint16_t>(kRows, std::uint16_t(h - y0));
      for (std::uint16_t y = 0; y < rows; ++y)
        for (std::uint16_t x = 0; x < w; ++x) {
          const std::uint32_t rgb = at(x, y0 + y);
          std::uint8_t* p = strip.data() + (std::size_t(y) * w + x) * 4;
          p[0] = std::uint8_t(rgb), p[1] = std::uint8_t(rgb >> 8), p[2] = std::uint8_t(rgb >> 16), p[3] = 255;
        }
      xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, gc, w, rows, 0, std::int16_t(y0), 0, screen_->root_depth,
                    std::uint32_t(std::size_t(w) * rows * 4), strip.data());
    }
    xcb_free_gc(c_, gc);
    set(pixmap_);
  }
  ~RootWallpaper() {
    set(XCB_NONE);
    xcb_free_pixmap(c_, pixmap_);
    xcb_flush(c_);
  }
  RootWallpaper(const RootWallpaper&) = delete;
  RootWallpaper& operator=(const RootWallpaper&) = delete;

 private:
  xcb_atom_t atom(std::string_view name) {
    auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::uint16_t(name.size()), name.data()), nullptr);
    const xcb_atom_t a = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return a;
  }
  void set(xcb_pixmap_t pixmap) {
    if (pixmap)
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, screen_->root, atom("_XROOTPMAP_ID"), XCB_ATOM_PIXMAP, 32, 1, &pixmap);
    else
      xcb_delete_property(c_, screen_->root, atom("_XROOTPMAP_ID"));
    const std::uint32_t background = pixmap ? pixmap : std::uint32_t(XCB_BACK_PIXMAP_NONE);
    xcb_change_window_attributes(c_, screen_->root, XCB_CW_BACK_PIXMAP, &background);
    xcb_clear_area(c_, 1, screen_->root, 0, 0, 0, 0);
    // A round trip: the server has done all of it once it answers.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }

  xcb_connection_t* c_;
  xcb_screen_t* screen_;
  xcb_pixmap_t pixmap_ = 0;
};

}  // namespace pivra::capture::testing
