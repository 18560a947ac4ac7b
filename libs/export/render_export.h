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

#include "base/part_file.h"
#include "media/export/engines.h"
#include "render/still_render.h"
#include "model/project/edit_decision.h"
#include "model/settings/settings.h"
#include "render/uniforms.h"
#include "store/capture_event.h"
#include "store/keystroke.h"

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
// the seconds since 1970; the folder and its parents are created first. A
// name counts as taken when anything has it, a dangling link too.
std::filesystem::path unique_path(const std::filesystem::path& folder, std::string_view name,
                                  std::string_view extension);

// The hidden files an export writes beside its output, each a part file of
// this process ("." + prefix + "<process>-<n>" + suffix, base/part_file.h):
// the output itself until it is done (".cobrune-export-1234-1.part.mp4"),
// the engine's picture track before the sound is muxed in, the composed
// sound, burned captions and keystrokes, a remuxed screen movie. An export
// killed midway leaves them; remove_left_parts takes them away.
inline constexpr std::string_view kExportPartPrefix = "cobrune-export-";
std::span<const base::PartFileKind> export_part_kinds();
// The part files of every kind above that a killed or crashed export left
// in `folder` (its process gone, or the file long unchanged).
void remove_left_parts(const std::filesystem::path& folder);

// The file an export writes. The writers (the converter's "-y", a copy) fill
// `part()`, a hidden part file beside the output created empty with O_EXCL,
// so nothing at the output's name, a link least of all, is written through;
// commit() then moves it to the free name without replacing anything that
// came there in the meantime (taking the next free name instead). A part
// that was not committed is removed. Reserving one first removes what
// killed exports left in the folder and notes the folder for the next
// start (noted_export_folders).
class OutputFile {
 public:
  static std::expected<OutputFile, std::string> reserve(const std::filesystem::path& folder,
                                                        std::string_view name, std::string_view extension);
  OutputFile(OutputFile&& other) noexcept = default;
  OutputFile& operator=(OutputFile&&) = delete;

  // "Demo 2.mp4": where commit() puts the file unless that name is taken.
  const std::filesystem::path& path() const { return path_; }
  // ".cobrune-export-1234-1.part.mp4": the writers' file; its extension
  // tells the converter the container.
  const std::filesystem::path& part() const { return part_.path(); }
  // The name the output has now.
  std::expected<std::filesystem::path, std::string> commit();

 private:
  OutputFile(std::filesystem::path folder, std::string stem, std::string extension, std::filesystem::path path,
             base::PartFile part)
      : folder_(std::move(folder)), name_(std::move(stem)), extension_(std::move(extension)),
        path_(std::move(path)), part_(std::move(part)) {}
  std::filesystem::path folder_;
  std::string name_, extension_;
  std::filesystem::path path_;
  base::PartFile part_;
  bool committed_ = false;
};

// The folders exports were written into since the last start, kept in the
// configuration folder ("export-folders", one a line): a kill leaves no
// writer to clean up, so the next start sweeps each (sweep_noted_export_folders).
std::filesystem::path noted_export_folders();
void note_export_folder(const std::filesystem::path& folder);
// Takes the list (a folder noted from now on stays for the start after)
// and removes what killed exports left in each of its folders.
void sweep_noted_export_folders();

std::uint32_t video_bitrate_kbps(std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                                 settings::ExportCompression compression);

std::uint32_t mix_mode(project::TransitionKind kind);

std::vector<BlendWindow> plan_blend_windows(const std::vector<project::TimelineClip>& clips,
                                            const std::vector<project::ClipTransition>& transitions,
                                            std::uint64_t recording_ms);

// Sets has_keystroke and keystroke_rect and uploads the HUD picture of time
// t_ms (recording time) into the engine; any failure leaves the frame without
// the HUD. `presses` are the recording's, sorted once for the whole export.
void apply_keystroke_hud(media::ExportEngine* engine, Uniforms& uniforms,
                         const keystroke::KeyPresses& presses, const project::EditDecision& edit,
                         std::uint64_t t_ms, std::uint32_t output_width,
                         std::uint32_t output_height);

// A frame of a gap clip: black and nothing else on it.
void blank_gap_frame(Uniforms& uniforms);


}  // namespace pivra::render_export
