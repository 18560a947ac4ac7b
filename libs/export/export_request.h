#pragma once
// Everything a video export needs, copied out of the editor when the export
// starts and owned by the export thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "media/export/compositor.h"
#include "model/project/edit_decision.h"
#include "model/settings/settings.h"
#include "store/manifest.h"

namespace pivra::render_export {

enum class AudioRole : std::uint8_t { voice, system, music };

// One audio file offered to the composition.
struct AudioSource {
  std::filesystem::path path;
  std::uint64_t offset_ns = 0;  // first sample on the recording timeline
  float volume = 1;             // used clamped to 0..2
  bool duck = false;            // music: lower it under the voice
  AudioRole role = AudioRole::voice;
  // A file that began before the timeline (a sound stream that started
  // before the screen's first frame): this much of its head lies before
  // the timeline's start and is left out, offset_ns then being 0.
  std::uint64_t lead_ns = 0;
};

struct BrollInsert {
  std::filesystem::path media;
  std::uint64_t start_ms = 0;  // recording time
  std::uint64_t end_ms = 0;
  std::uint64_t asset_in_ms = 0;
  float center_x = 0.5f, center_y = 0.5f;  // fractions of the output
  float size = 0.55f;                       // fraction of the shorter side
  float opacity = 1;
  float rotation = 0;  // degrees
  bool cover = false;
  bool still = false;
  // The name the user knows the media by (the file imported), which the
  // bundle's copy does not keep; empty: the media's file name.
  std::string name{};
  // The media's picture size as shown, once the export has read it.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> shown_size{};
};

struct ExportRequest {
  std::filesystem::path screen_movie;
  std::optional<std::filesystem::path> camera_movie;
  bool camera_enabled = true;
  std::optional<std::filesystem::path> project_folder;
  bool captions = false;
  project::EditDecision edit;
  std::vector<BrollInsert> brolls;
  std::vector<AudioSource> audio;
  std::uint32_t recorded_width = 0;
  std::uint32_t recorded_height = 0;
  store::CaptureRect capture_rect{};
  std::uint64_t source_duration_ms = 0;
  std::filesystem::path output_folder;
  std::string file_stem;
  std::uint32_t fps = 30;
  settings::ExportFormat format = settings::ExportFormat::mp4;
  settings::ExportResolution resolution = settings::ExportResolution::original;
  settings::ExportCompression compression = settings::ExportCompression::social;
  project::CanvasAspect aspect = project::CanvasAspect::original;
  // The file's size as measured beforehand for this very request (the
  // export dialog's size sample); none when nothing was measured.
  std::optional<std::uint64_t> measured_bytes;
  // The H.264 or HEVC encoder's average rate, times this. Their rate control
  // spends over the whole timeline what its still stretches leave unspent on
  // the key frames and moves after them: a size sample's short pieces stand
  // for the whole timeline and are given its whole budget (size_estimate.h).
  double rate_scale = 1;
  // Output times (ms, in order) whose frames the H.264 or HEVC encoder codes
  // as key frames beside its own, a key frame a second: the starts of a size
  // sample's pieces, each a cut the export never has.
  std::vector<std::uint64_t> key_frames_ms;
  // Which back end composes the frames (the application leaves the choice to the engine).
  media::CompositorKind compositor = media::CompositorKind::automatic;
};

}  // namespace pivra::render_export
