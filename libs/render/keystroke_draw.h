#pragma once
// Draws a resolved keystroke HUD as a small RGBA picture of key caps on a
// rounded dark panel, their legends in the style's text colour (caps pop in, press down and spring back; the whole HUD
// fades out at the end of its hold) and says where it goes on the frame.
// Callers blend the picture over their frames themselves.
//
// Text goes through QtGui, so a QGuiApplication must exist for labels to be
// drawn; without one, or without any of the HUD's fonts, caps have no labels
// and a warning says so (once per process for the missing application).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/keystroke.h"

namespace pivra {

// Straight-alpha RGBA, rows top to bottom.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width × height × 4, initially transparent

  RgbaImage(std::uint32_t w, std::uint32_t h) : width(w), height(h), pixels(std::size_t{w} * h * 4, 0) {}
  std::uint8_t* at(std::uint32_t x, std::uint32_t y) { return &pixels[(std::size_t{y} * width + x) * 4]; }
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
    return &pixels[(std::size_t{y} * width + x) * 4];
  }
};

struct KeystrokeHudImage {
  RgbaImage image;
  float x = 0;  // top-left corner on the target frame
  float y = 0;
};

// The font families of the HUD labels, found once per process; empty when no
// QGuiApplication exists or none of them is installed.
struct HudFonts {
  std::vector<std::string> families;
};
const HudFonts& hud_fonts();

inline constexpr std::string_view kHudNeedsApplication =
    "keystroke HUD: no QGuiApplication exists, so key caps are drawn without labels";
inline constexpr std::string_view kHudNeedsFonts =
    "keystroke HUD: none of its fonts (Noto Sans, DejaVu Sans) is installed, so key caps are drawn "
    "without labels";

namespace keystroke_draw {

// The HUD of a frame of `frame_width` x `frame_height`, drawn at `scale`
// times its pixels (the stage's picture of the file's frame), and where it
// lies in that picture.
std::optional<KeystrokeHudImage> rasterize_hud(const store::KeystrokeHudState& hud,
                                               const store::KeystrokeStyle& style,
                                               bool captions_visible, float frame_width,
                                               float frame_height, float scale = 1);

// The HUD once nothing in it moves any more (every shown cap in place and
// pressed, the fade-out not begun): the shown caps' names and the position,
// the same for every time of one still picture, which `rasterize_hud` draws
// alike. None while a cap comes in, is pressed or the HUD fades.
std::optional<store::KeystrokeHudState> still_hud(const store::KeystrokeHudState& hud,
                                                  const store::KeystrokeStyle& style);

// Coverage-blends one anti-aliased rounded rectangle.
void fill_rounded_rect(RgbaImage& image, std::uint8_t r, std::uint8_t g, std::uint8_t b, float cx, float cy,
                       float half_w, float half_h, float radius, float opacity);

struct TextColour {
  std::uint8_t r = 0x1A, g = 0x1A, b = 0x1A;  // the legend of the default caps
};

// One line of text centred in a box.
void draw_text_centered(RgbaImage& image, std::string_view text, const HudFonts& fonts, float box_x, float box_y,
                        float box_w, float box_h, float pixel_size, float opacity, TextColour colour = {});

}  // namespace keystroke_draw

}  // namespace pivra
