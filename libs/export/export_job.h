#pragma once
// A video export from the request to the finished file: the GPU route first
// (every frame evaluated and composed by the compositor; the engine encodes
// H.264, HEVC and ProRes itself and the sound is muxed in, or, where a GIF,
// captions or b-roll need the converter's finishing pass, the composed frames
// are piped into it as they come, beside the sound composed first), the
// media-converter rendition when the GPU route fails for any reason but a
// cancel. Progress, the outcome and cancel go through the job row.

#include <atomic>
#include <expected>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/folder_state.h"
#include "export/burn_in.h"
#include "export/export_request.h"
#include "model/jobs/job.h"

namespace pivra::render_export {

// Needs more than an H.264 movie with plain audio.
bool needs_finishing(const ExportRequest& request, bool burn_captions);

// The job percentage and text of a GPU-route stage (p 0..100): preparing,
// compositing (to 90 %), the sound, done.
void gpu_progress(const job::JobHandle& job, std::uint32_t p, bool remuxing);

std::expected<std::filesystem::path, std::string> run_gpu_export(const ExportRequest& request,
                                                                 const std::vector<CaptionCue>& cues,
                                                                 bool burn_captions,
                                                                 const std::atomic<bool>& cancel,
                                                                 const job::JobHandle& job);

// The FCPXML document an export of `request` writes (the screen movie and
// the sound files probed): what the file will hold, byte for byte.
std::expected<std::string, std::string> fcpxml_document(const ExportRequest& request);
// An FCPXML timeline of the screen movie cut into the clips, written whole.
std::expected<std::filesystem::path, std::string> write_fcpxml_export(const ExportRequest& request,
                                                                      const job::JobHandle& job);

using base::folder_state;
using base::FolderState;
// Why no export can be written into the folder, whole, for the user to read:
// it is missing and cannot be made, it is read-only, it takes no new file
// for another reason (the system's), or the disk under it has less than
// 16 MiB free; in that order, so that a read-only folder (whose file system
// may well report no free space) is not called full. None when a file can
// be made there.
std::optional<std::string> folder_problem(const std::filesystem::path& folder, const FolderState& state);
inline std::optional<std::string> destination_problem(const std::filesystem::path& folder) {
  return folder_problem(folder, folder_state(folder));
}

// The room an export takes on its folder's disk while it runs: its file of
// `file_bytes` and what is written beside it meanwhile (the engine's movie
// before the sound is muxed in, or the finishing pass's composed sound).
// A measured size holds within a quarter of the file, so each copy of the
// file is counted a quarter larger.
std::uint64_t space_needed(const ExportRequest& request, bool burn_captions, std::uint64_t file_bytes);
// The file's size for the check: the request's measured size, else the
// bit-rate formula's (which screen recordings stay far below).
std::uint64_t expected_file_bytes(const ExportRequest& request);
// With `free_bytes` on that disk: none when it fits, else what to tell the
// user ("error-export-space": the folder, the space needed and free). The
// figures go to the diagnostic log either way.
std::optional<std::string> space_problem(const ExportRequest& request, bool burn_captions, std::uint64_t free_bytes,
                                         std::uint64_t file_bytes);
// The check before an export: by the expected size; where that does not fit
// and nothing was measured, by a size sample measured now (the formula alone
// would refuse disks the file fits on, at twice to five times its size).
// A sample stops as soon as `cancel` (when given) is set: none is told then,
// for the caller to end as cancelled.
std::optional<std::string> room_problem(const ExportRequest& request, bool burn_captions, std::uint64_t free_bytes,
                                        const std::atomic<bool>* cancel = nullptr);

// The "pivra-export" thread's body: FCPXML written here, every other format
// through the GPU route with the converter as its fallback; the GPU
// route is a parameter so that its failure can be staged. A folder that
// takes no file fails the job before either route, and after a GPU
// failure no fallback is tried into it: the job's detail then names the
// folder ("folder"), for the user to be offered another.
using GpuRoute = std::expected<std::filesystem::path, std::string> (*)(const ExportRequest&,
                                                                       const std::vector<CaptionCue>&, bool,
                                                                       const std::atomic<bool>&,
                                                                       const job::JobHandle&);
void run_export_job(ExportRequest request, const job::JobHandle& job, GpuRoute gpu_route = run_gpu_export);

// A finished export whose file lacks something of the edit: b-roll it could
// not read (the detail's "left_out") or the compositor's look, the plain
// rendition having made it after the compositor failed ("plain", why). Its
// row's message says what, for the user to read as a warning.
bool export_falls_short(const job::JobRow& row);

}  // namespace pivra::render_export
