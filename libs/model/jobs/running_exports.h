#pragma once
// The exports this process runs now, for the quit: a user's Quit asks
// whether to let them finish or to cancel them, a logout cancels them, and
// either way the quit waits until they have ended (an export's worker
// removes its part files as it ends). Each worker holds a RunningExport
// while it runs; any thread.

#include <cstddef>

#include "model/jobs/job.h"

namespace pivra::job {

class RunningExport {
 public:
  explicit RunningExport(JobHandle job);
  ~RunningExport();
  RunningExport(const RunningExport&) = delete;
  RunningExport& operator=(const RunningExport&) = delete;

 private:
  std::uint64_t token_;
};

std::size_t running_exports();
// Cancels each as its own Cancel does.
void cancel_running_exports();

}  // namespace pivra::job
