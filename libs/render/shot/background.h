#pragma once
// A screenshot placed on its background: the shot as a card with rounded
// corners and a shadow on a colour, gradient, wallpaper or picture canvas
// with padding, optionally tilted in 3D with a floor reflection and depth of
// field, the canvas itself with rounded corners. The card and the canvas are
// drawn by the export's still compositor from one evaluated frame of a
// default edit; this module prepares its inputs, keeps the last baked
// background picture, and post-processes the result.
//
// Pure operations on BGRA buffers (rows top-down, straight alpha), called
// from background threads. The only shared state is the bake cache, read and
// replaced under its mutex.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture/types.h"
#include "media/export/compositor.h"
#include "model/annotation/bgra.h"
#include "model/screenshot/records.h"
#include "model/settings/settings.h"

namespace pivra::shot_background {

using screenshot::BackgroundStyle;
using screenshot::OutSize;
using screenshot::Shot3d;
using screenshot::ShotBgLast;
using screenshot::ShotCaptureMode;

// The card's 3D pose, derived from the scene's settings: turn and tilt in
// radians, the perspective strength, the card's offset (fractions of the
// canvas) and its scale.
struct CardParams {
  float yaw = 0, pitch = 0, perspective = 0;
  float offset_x = 0, offset_y = 0;
  float scale = 1;
  // Nothing moves the card: every value within 0.001 of the flat pose.
  bool trivial() const;
  bool operator==(const CardParams&) const = default;
};
CardParams card_params(const std::optional<Shot3d>& three_d);

using Vec2 = std::array<float, 2>;
struct NormRect {
  float x = 0, y = 0, width = 1, height = 1;
  bool operator==(const NormRect&) const = default;
};

struct ComposedShot {
  std::vector<std::uint8_t> pixels;  // BGRA canvas
  NormRect shot_rect;                // the card on the canvas, fractions of it
  bool has_quad = false;             // the card is posed (the quad below holds)
  std::array<Vec2, 4> quad{};        // projected corners TL, TR, BR, BL, fractions
  std::uint32_t width = 0, height = 0;
};

// Which compositor draws the canvas: automatic (the app's) is GL, and the
// CPU compositor where GL does not open; a benchmark names one.
struct ComposeOptions {
  media::CompositorKind compositor = media::CompositorKind::automatic;
};

// The shot on its background. Without a style and without 3D the trimmed
// shot comes back as it is. Errors: "image too tall for background: <h>px"
// above 32768 rows after trimming, or the still renderer's text.
std::expected<ComposedShot, std::string> compose_shot(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                      std::uint32_t height, const std::optional<BackgroundStyle>& style,
                                                      std::optional<OutSize> out_size,
                                                      const std::optional<Shot3d>& three_d,
                                                      const ComposeOptions& options = {});

// The preview canvas of a shot on this background, at most 2048 wide and
// 16384 high; none without a style and without 3D.
std::optional<std::pair<std::uint32_t, std::uint32_t>> canvas_size(std::uint32_t width, std::uint32_t height,
                                                                   const std::optional<BackgroundStyle>& style,
                                                                   std::optional<OutSize> out_size,
                                                                   const std::optional<Shot3d>& three_d);

// The class of an output size (either orientation): 0 screens, 1 phones, 2
// tablets, 3 tall phones, 4 laptops, 5 any other; none is 0.
std::uint8_t out_size_class(std::optional<OutSize> out_size);

// Clears the 4-byte cells outside circular corners of radius r (hard edge).
void round_mask_corners(std::span<std::uint8_t> cells, std::uint32_t width, std::uint32_t height, float radius);

// A copy of the canvas with the image pasted into the normalised rectangle,
// nearest-sampled, its corners rounded with a one-pixel soft edge.
std::vector<std::uint8_t> blit_rounded_image(std::span<const std::uint8_t> canvas, std::uint32_t canvas_width,
                                             std::uint32_t canvas_height, std::span<const std::uint8_t> image,
                                             std::uint32_t image_width, float radius, std::uint32_t image_height,
                                             const NormRect& rect);

// The shot cut to its content when dark borders around it (black or
// transparent, channels at most 8) take a real part of it; none otherwise.
std::optional<bgra::Image> trim_dark_borders(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                             std::uint32_t height);
// The size `trim_dark_borders` cuts the shot to (its own size when it cuts
// nothing), found without copying a pixel.
std::pair<std::uint32_t, std::uint32_t> trimmed_size(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                     std::uint32_t height);
// The canvas `compose_shot` makes around a card of w × h (the shot once
// trimmed); w × h itself without a style and without 3D.
std::pair<std::uint32_t, std::uint32_t> composed_canvas(std::uint32_t w, std::uint32_t h,
                                                        const std::optional<BackgroundStyle>& style,
                                                        std::optional<OutSize> out_size,
                                                        const std::optional<Shot3d>& three_d);

// The style a 3D scene renders with: the given one with the scene's shadow
// and at least 0.08 padding, else a plain one sized by the card's height.
BackgroundStyle stage_style_3d(const std::optional<BackgroundStyle>& style, const Shot3d& three_d);
// The style as a still renders it: original aspect, no inset, no device frame.
BackgroundStyle still_style(BackgroundStyle style);

struct Placement {
  NormRect rect;
  bool has_quad = false;
  std::array<Vec2, 4> quad_px{};
};
Placement place_shot(const BackgroundStyle& style, std::uint32_t width, std::uint32_t height, std::uint32_t canvas_width,
                     std::uint32_t canvas_height, const CardParams& card);

// Whether an opening background changes a shot at all.
bool plain_background(const ShotBgLast& background);

// ---- the default look of a new shot

// A shot as the capture flows hand it over.
struct ShotInput {
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
  std::uint32_t width = 0, height = 0;
  std::optional<std::filesystem::path> path;
  ShotCaptureMode mode = ShotCaptureMode::area;
  capture::CaptureRect capture_rect;
  bool baked = false;
  bool has_uncomposed = false;
};

// What the opening background made of it. `changed` false: the shot goes on
// as it came (nothing to compose, or composing failed).
struct ComposedExport {
  bool changed = false;
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
  std::uint32_t width = 0, height = 0;
  std::optional<std::filesystem::path> path;  // the new file, else the input's
  capture::CaptureRect capture_rect;          // sides swapped by a quarter turn
};

// Composes the shot on the opening background. The composed picture goes to
// a new file of the screenshot folder (never over the shot's own file) when
// the shot was saved or the settings save shots, with its history entry;
// failures are logged and leave the shot as it was. Blocking: call it off the
// UI thread.
ComposedExport export_composed_shot(const ShotInput& shot, const settings::Settings& settings,
                                    const ShotBgLast& opening, const ComposeOptions& options = {});

}  // namespace pivra::shot_background
