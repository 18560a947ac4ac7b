#pragma once
// The background picture behind a recording: the fills the compositor cannot
// draw from its colours alone (gradient, wallpaper, picture file) baked into
// RGBA pixels, which the engine then holds as a texture. One bake serves the
// export, the editor's stage and the inspector's thumbnails, so that what the
// editor shows is what the export writes. Synchronous and stateless: callers
// run it off the UI thread.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "model/project/style_records.h"
#include "model/project/wallpapers.h"

namespace pivra::bg_bake {

struct Rgba {
  std::vector<std::uint8_t> pixels;  // width x height x 4, rows top first, straight alpha
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

using Rgb = std::array<std::uint8_t, 3>;
// A style's colour text: blanks trimmed, leading '#' dropped, then exactly
// six hex digits (either case; a leading '+' takes one of the six). Anything
// else is #1C1C1E.
Rgb parse_hex_rgb(std::string_view text);

// Two colours painted in a wallpaper style at width x height (each at least
// 1), opaque: linear from `from` on the top row to `to` on the bottom row;
// radial from `from` at the centre to `to` at the corners; starfield is the
// radial one with white dots that depend only on the size and the colours.
Rgba gradient_image(project::WallpaperStyle style, std::string_view from, std::string_view to, std::uint32_t width,
                    std::uint32_t height);
// The same by the style's number (0 radial, 1 linear, 2 starfield; any other radial).
Rgba gradient_image(int kind, std::string_view from, std::string_view to, std::uint32_t width, std::uint32_t height);
Rgba solid_image(std::string_view color, std::uint32_t width, std::uint32_t height);
// A picture file decoded by its content (the image codecs, then HEIF);
// nothing when no decoder takes it or a side exceeds 16384 pixels. The file
// is read whole first (base::kPictureRead: a regular file, capped), so that a
// FIFO or a device at the path gives nothing instead of blocking.
std::optional<Rgba> decode_picture(const std::filesystem::path& path);
std::optional<Rgba> decode_picture_bytes(std::span<const std::uint8_t> bytes);
// The picture at exactly width x height (each raised to 1): `contain` scales
// it inside on the colour and centres it, otherwise it covers the whole size,
// cut at its centre.
Rgba fit_image(const Rgba& picture, std::uint32_t width, std::uint32_t height, bool contain, Rgb fill);
// A decoded file fitted to the size; nothing when it cannot be decoded.
std::optional<Rgba> load_image_file(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                                    project::ImageFit fit, Rgb fill);

// The blur of a style's `blur` on a picture of width x height: sigma is
// blur (0..1) times 48 pixels, none below 0.12; a picture longer than 960
// pixels is blurred at 960 on its longer side (sigma scaled alike, at least
// 0.4) and scaled back, so a 4K background costs one small blur.
struct BlurPlan {
  double sigma = 0;  // at the working size; 0: no blur
  std::uint32_t width = 0, height = 0;  // the working size
};
BlurPlan blur_plan(float blur, std::uint32_t width, std::uint32_t height);
Rgba blur_rgba(Rgba image, float blur);

// The unblurred fill at width x height (each at least 1): a colour, the
// gradient (libs/render/mesh_gradient), the wallpaper, the picture file or
// transparent; nothing for the blur fill, which is the recording itself.
// A desktop wallpaper is the desktop's picture of that name, else the
// built-in stand-in of that key; a built-in pack's wallpaper is painted from
// its table, an online photo read from its file; any other wallpaper is the
// radial gradient of the two colours, and a picture file that cannot be read
// is the first colour.
std::optional<Rgba> render_fill(const project::BackgroundStyle& style, std::uint32_t width, std::uint32_t height);

// Gradient, wallpaper and image fills at width x height, blurred by the
// style's `blur`; nothing for the fills the compositor draws itself (solid,
// transparent, blur).
std::optional<Rgba> bake_background_rgba(const project::BackgroundStyle& style, std::uint32_t width,
                                         std::uint32_t height);

// The style with everything the bake does not read reset (the card's
// frame, the canvas aspect): two styles with equal inputs bake the same
// picture at the same size.
project::BackgroundStyle bake_inputs(const project::BackgroundStyle& style);

}  // namespace pivra::bg_bake
