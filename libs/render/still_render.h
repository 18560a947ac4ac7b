#pragma once
// One still picture rendered by the export's compositor: the screen image on
// its card over the background the parameter block describes, in bands of
// rows when the picture is taller than a GPU texture may be. The screenshot
// compositor and the export's stills call it. Plain functions on the caller's
// thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "media/export/compositor.h"
#include "media/export/engines.h"
#include "render/uniforms.h"

namespace pivra::still_render {

using scene::Uniforms;

// The largest side of a GPU texture the still engine accepts, and the rows
// of one band of a taller still.
inline constexpr std::uint32_t kTextureLimit = 16384;
inline constexpr std::uint32_t kStillBandRows = 8192;

struct BackgroundImage {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct StillRequest {
  // The compositor the still engine opens: the automatic choice by the GL
  // renderer unless a caller (the benchmarks) names one.
  media::CompositorKind compositor = media::CompositorKind::automatic;
  std::span<const std::uint8_t> screen;  // BGRA, screen_width x screen_height
  std::optional<BackgroundImage> background;
  Uniforms uniforms;
  std::uint32_t output_width = 0;
  std::uint32_t output_height = 0;
  std::uint32_t screen_width = 0;
  std::uint32_t screen_height = 0;
};

// BGRA pixels of output_width x output_height, or a message.
std::expected<std::vector<std::uint8_t>, std::string> try_still_pixels(const StillRequest& request);

}  // namespace pivra::still_render
