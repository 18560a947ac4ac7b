#pragma once
// HEIF and HEIC pictures (the phones' and desktops' photo format), decoded
// through libheif, which is opened the first time a picture needs it so that
// it and its codecs stay out of the application's start.

#include <cstdint>
#include <optional>
#include <span>

#include "render/background_bake.h"

namespace pivra::bg_bake {

// The primary picture of a file's bytes as RGBA; nothing when it is no HEIF
// file, libheif is not installed, or a side lies outside 1..16384.
std::optional<Rgba> decode_heif(std::span<const std::uint8_t> bytes);

}  // namespace pivra::bg_bake
