#pragma once
// What the GPU export and the still composition call around the compositor:
// a free output path, the video bit rate, the plan of transition windows,
// the keystroke HUD of a frame, the plain block of a gap frame, and one still
// picture rendered on the GPU, in bands of rows when it is taller than a GPU
// texture may be. Plain functions on the caller's thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "media/export/engines.h"
#include "render/still_render.h"
#include "model/project/edit_decision.h"
#include "model/settings/settings.h"
#include "render/uniforms.h"
#include "store/capture_event.h"

namespace pivra::render_export {

using scene::Uniforms;

using still_render::BackgroundImage;
using still_render::kStillBandRows;
using still_render::kTextureLimit;
using still_render::StillRequest;
using still_render::try_still_pixels;

// One clip transition on the output timeline; inside it both clips render
// (the outgoing at a_end_ms + (t - cut_ms) * a_speed, the incoming at
// b_start_ms + (t - cut_ms) * b_speed) and the mix pass blends them.
struct BlendWindow {
  std::uint64_t start_ms = 0;  // cut - lead-in, not below 0
  std::uint64_t end_ms = 0;    // cut + lead-out (exclusive)
  std::uint64_t cut_ms = 0;
  std::uint64_t a_end_ms = 0;
  std::uint64_t b_start_ms = 0;
  double a_speed = 1;  // at least 0.25
  double b_speed = 1;
  std::uint32_t mode = 0;  // mix mode of the transition pass
  bool operator==(const BlendWindow&) const = default;
};

// folder/"Demo.mp4", then "Demo 2.mp4" .. "Demo 9999.mp4", then a name with
// the seconds since 1970; the folder and its parents are created first.
std::filesystem::path unique_path(const std::filesystem::path& folder, std::string_view name,
                                  std::string_view extension);

std::uint32_t video_bitrate_kbps(std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                                 settings::ExportCompression compression);

std::uint32_t mix_mode(project::TransitionKind kind);

std::vector<BlendWindow> plan_blend_windows(const std::vector<project::TimelineClip>& clips,
                                            const std::vector<project::ClipTransition>& transitions,
                                            std::uint64_t recording_ms);

// Sets has_keystroke and keystroke_rect and uploads the HUD picture of time
// t_ms (recording time) into the engine; any failure leaves the frame without
// the HUD.
void apply_keystroke_hud(media::ExportEngine* engine, Uniforms& uniforms,
                         std::span<const store::CaptureEvent> events, const project::EditDecision& edit,
                         std::uint64_t t_ms, std::uint32_t output_width,
                         std::uint32_t output_height);

// A frame of a gap clip: black and nothing else on it.
void blank_gap_frame(Uniforms& uniforms);


}  // namespace pivra::render_export
