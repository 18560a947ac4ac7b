#pragma once
// The media converter's filter graphs and encoder arguments: the audio
// composition (sources mixed, optionally ducked, cut into the clips with
// their speeds and volumes, joined by cuts or cross-fades), the plain video
// rendition of an edit (trims, speeds, gaps, scaling, camera, overlay tints,
// transitions, GIF palette), the b-roll overlay chain and the finishing graph
// of a movie the compositor already rendered. Pure text builders.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/export_request.h"
#include "model/project/clip_ops.h"
#include "model/project/edit_decision.h"
#include "model/settings/settings.h"
#include "render/broll_place.h"
#include "render/output_timeline.h"

namespace pivra::render_export {

using project::TimelineClip;

// ",atempo=..." for a clip speed; empty when it is 1 within 0.01.
std::string atempo_chain(float speed);

using scene::output_ms_at;

// The fade base of the audio: the output length of the clips (speeds
// applied), at least 1; 1 without clips.
std::uint64_t audio_fade_base_ms(const std::vector<TimelineClip>& clips);

// A clip's source range with the handles of its transitions around it.
struct ExtendedRange {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
};
struct ClipPlan {
  std::vector<ExtendedRange> ranges;  // one per clip
  // Per boundary k (clip k to k + 1): the first usable transition there.
  std::vector<std::optional<project::TransitionHandle>> cuts;
  bool any_cut() const;
};
ClipPlan plan_clips(const std::vector<TimelineClip>& clips,
                    const std::vector<project::ClipTransition>& transitions,
                    std::uint64_t source_ms);

// One media-converter audio input of the graph.
struct AudioInput {
  std::uint32_t input = 0;
  std::uint64_t offset_ns = 0;  // delayed by this much
  float volume = 1;
  AudioRole role = AudioRole::voice;
  std::uint64_t lead_ns = 0;  // or this much of its head cut, for a file begun before the timeline
};

struct AudioGraph {
  std::vector<AudioInput> inputs;
  bool duck = false;  // some music input asks to be ducked
  // Where the resample part stands against the delay part of each input.
  bool resample_before_delay = true;
};

// The mixing statements over labels [ain0].. (or [<prefix>0]..) ending in
// `suffix` (more filters of the mixed stream) and [out_label].
std::string mix_labeled_audio(const std::vector<AudioRole>& roles, bool duck,
                              std::string_view out_label, std::string_view prefix = "ain",
                              std::string_view suffix = {});

// Inputs, mix and clips, ending in [aout] (without clips the mix as it is).
std::string audio_graph(const AudioGraph& graph, const std::vector<TimelineClip>& clips,
                        const ClipPlan& plan);

// ";[aout]afade...[afaded]" and the label to map, for the project's fades.
std::pair<std::string, std::string> audio_fade(std::uint64_t fade_in_ms, std::uint64_t fade_out_ms,
                                               const std::vector<TimelineClip>& clips);

// A value inside a filter graph: escaped for the option parser and then for
// the graph parser, so no character of it can end the option, the filter or
// the chain.
std::string escape_filter_value(std::string_view value);

std::string xfade_name(project::TransitionKind kind);

// One included b-roll insert, its input index and its media's picture size.
struct BrollPair {
  std::uint32_t input = 0;
  BrollInsert insert;
  broll_place::Size media;
};
broll_place::Look broll_look(const BrollInsert& insert);

// From [vbase] to final_label: each insert scaled, cut, turned and faded as
// broll_place places it, laid over the stream for its window (a picture's
// first frame, held). `rgb_main`:
// the stream under the inserts is RGB (ProRes, a GIF), else 4:2:0 BT.709.
void broll_overlay_chain(std::string& graph, const std::vector<BrollPair>& pairs,
                         const std::vector<TimelineClip>& clips, std::uint32_t width,
                         std::uint32_t height, std::string_view final_label, bool rgb_main);

// The graph over input 0 of a rendered stream (4:2:0, or RGB for a GIF
// and ProRes), ending in [vout].
std::string finish_filter(const std::vector<BrollPair>& pairs, const std::vector<TimelineClip>& clips,
                          std::uint32_t width, std::uint32_t height,
                          const std::optional<std::string>& subtitles, bool gif, bool rgba);

struct VideoGraph {
  std::vector<TimelineClip> clips;  // at least one
  std::vector<overlay::OverlaySegment> overlays;
  std::vector<BrollPair> brolls;
  std::vector<project::ClipTransition> transitions;
  std::uint64_t source_ms = 0;
  std::optional<float> probed_fps;
  std::uint32_t source_width = 0, source_height = 0;
  std::uint32_t width = 0, height = 0, fps = 30;
  bool gif = false;
  bool prores = false;
  // Where each movie's first frame lies on the edit's timeline, and how far
  // into the converter's count of that movie it lies: ffmpeg counts an input
  // from the file's start, the earliest of its streams, so a movie whose sound
  // begins before its picture has its first frame that far in.
  std::uint64_t screen_offset_ms = 0, screen_lead_ms = 0;
  std::uint64_t camera_offset_ms = 0, camera_lead_ms = 0;
  bool camera_present = false;
  bool camera_drawable = false;
  project::CameraPipStyle camera_style;
  std::vector<camera_layout::CameraLayoutSegment> camera_layouts;
  camera_layout::CameraStage camera_stage = camera_layout::CameraStage::pip;
  camera_layout::SplitSide camera_split = camera_layout::SplitSide::left;
  AudioGraph audio;
  std::optional<std::string> subtitles;
};

// The whole -filter_complex text: [vout], and [aout] with audio inputs.
std::string build_filter(const VideoGraph& graph);

// Appends the video and audio encoder arguments for a format (not GIF).
void apply_video_encoder(std::vector<std::string>& command, settings::ExportFormat format,
                         std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                         settings::ExportCompression compression);

// The same file as the export engine's own encoder writes it (x264 or x265
// veryfast at the format's rate, no B-frames, a key frame a second; ProRes
// 4444 with 16-bit alpha; the movie header first), for the finishing pass: a
// file with b-roll or captions costs what the engine's own file costs
// without them. No audio arguments. The average rate times `rate_scale`
// (`ExportRequest::rate_scale`).
void apply_engine_encoder(std::vector<std::string>& command, settings::ExportFormat format, std::uint32_t width,
                          std::uint32_t height, std::uint32_t fps, settings::ExportCompression compression,
                          double rate_scale = 1);

struct EstimateSettings {
  std::uint32_t fps = 30;
  settings::ExportFormat format = settings::ExportFormat::mp4;
  settings::ExportResolution resolution = settings::ExportResolution::original;
  settings::ExportCompression compression = settings::ExportCompression::social;
};
std::uint64_t estimate_bytes(std::uint64_t duration_ms, std::uint32_t source_width,
                             std::uint32_t source_height, const EstimateSettings& settings,
                             project::CanvasAspect aspect);

// "mp4", "mov" (also HEVC and ProRes), "gif", "fcpxml".
std::string_view format_extension(settings::ExportFormat format);

}  // namespace pivra::render_export
