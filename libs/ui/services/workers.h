#pragma once
// Short blocking jobs that windows start and never wait for: permission
// requests, the shareable-content warm-up and the collector of a child's
// standard error. They run on the process's one background pool
// (gui::BackgroundExecutor), hold no lock of the application and end by
// themselves. Also the progress callback of the speech-model download.

#include <cstdint>
#include <functional>
#include <string>

#include "base/unique_fd.h"
#include "capture/permissions.h"
#include "model/jobs/job.h"

namespace pivra::workers {

// Asks for a permission (capture::permissions::request); the answer is
// dropped, callers probe again.
void request_permission(capture::PermissionKind kind);

// Fills the capture layer's shareable-content cache ahead of a recording.
void warm_up_shareable_content();

// Reads a child's standard error to its end: the first lines up to just past
// 4,095 bytes are kept (the rest is read and dropped, so the child never
// blocks or fails on a full or closed pipe), invalid UTF-8 is repaired, white
// space trimmed from both ends.
inline constexpr std::size_t kStderrKeepBytes = 4095;
std::string collect_stderr(const base::UniqueFd& pipe);
// The same on the pool, then logs "export stderr: " and the text unless it is empty.
void spawn_stderr_collector(base::UniqueFd pipe);

// Called by the model download with a percentage; marks the job running at
// it (at most 100) with the stage "downloading".
std::function<void(std::uint8_t)> download_progress(job::JobHandle handle);

}  // namespace pivra::workers
