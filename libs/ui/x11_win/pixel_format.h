#pragma once
// The QImage format whose bytes the X server takes as they are, for a
// drawable of a depth and visual: the pictures put from shared memory are
// never converted on the way.

#include <cstdint>
#include <optional>

#include <QImage>

struct xcb_setup_t;

namespace pivra::x11_win {

// 32-bit BGRA (depth 32) or BGRX (depth 24) in memory, little-endian
// TrueColor with the usual masks; none when the server would need another.
std::optional<QImage::Format> format_for(const xcb_setup_t* setup, std::uint8_t depth, std::uint32_t visual);

}  // namespace pivra::x11_win
