#pragma once
// Sets the alpha byte of every BGRA pixel to 255. X servers leave the pad byte
// of a 24-bit visual undefined; consumers that read alpha (stills, pickers)
// need it opaque, the recording path ignores it and skips this pass.

#include <cstdint>
#include <span>

namespace pivra::capture {

// `bgra` holds whole pixels; a trailing partial pixel is left alone.
void make_opaque(std::span<std::uint8_t> bgra);

}  // namespace pivra::capture
