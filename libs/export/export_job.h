#pragma once
// A video export from the request to the finished file: the GPU route first
// (every frame evaluated and composed by the compositor, the audio muxed in,
// and a converter finishing pass where the format or captions or b-roll need
// it), the media-converter rendition when the GPU route fails for any reason
// but a cancel. Progress, the outcome and cancel go through the job row.

#include <atomic>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "export/burn_in.h"
#include "export/export_request.h"
#include "model/jobs/job.h"

namespace pivra::render_export {

// Needs more than an H.264 movie with plain audio.
bool needs_finishing(const ExportRequest& request, bool burn_captions);

// The job percentage and text of a GPU-route stage (p 0..100); the scaled
// form maps the stage onto 0..70 % for the finishing pass that follows.
void gpu_progress(const job::JobHandle& job, std::uint32_t p, bool remuxing, bool scaled);

std::expected<std::filesystem::path, std::string> run_gpu_export(const ExportRequest& request,
                                                                 const std::vector<CaptionCue>& cues,
                                                                 bool burn_captions,
                                                                 const std::atomic<bool>& cancel,
                                                                 const job::JobHandle& job);

// The converter pass from the GPU route's intermediate movie to the output,
// reporting 70..100 %.
std::expected<std::filesystem::path, std::string> finish_with_converter(const ExportRequest& request,
                                                                        const std::filesystem::path& intermediate,
                                                                        const std::vector<CaptionCue>& cues,
                                                                        const std::atomic<bool>& cancel,
                                                                        const job::JobHandle& job);

// An FCPXML timeline of the screen movie cut into the clips, written whole.
std::expected<std::filesystem::path, std::string> write_fcpxml_export(const ExportRequest& request,
                                                                      const job::JobHandle& job);

// Why no export can be written into `folder` (made first when missing),
// for the user to read: it takes no new file (with the system's reason; a
// folder with no write permission for anyone counts so even for root), or
// the disk under it has less than 16 MiB free; none when a file can be made
// there.
std::optional<std::string> destination_problem(const std::filesystem::path& folder);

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
void run_export_job(const ExportRequest& request, const job::JobHandle& job, GpuRoute gpu_route = run_gpu_export);

}  // namespace pivra::render_export
