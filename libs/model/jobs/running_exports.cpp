#include "model/jobs/running_exports.h"

#include <map>
#include <mutex>

#include "base/never_destroyed.h"

namespace pivra::job {

namespace {

struct Running {
  std::mutex mutex;
  std::map<std::uint64_t, JobHandle> jobs;
  std::uint64_t next = 0;
};

// Workers may still end while the process exits.
Running& running() {
  static base::NeverDestroyed<Running> r;
  return r.get();
}

}  // namespace

RunningExport::RunningExport(JobHandle job) {
  std::lock_guard lock(running().mutex);
  token_ = ++running().next;
  running().jobs.emplace(token_, std::move(job));
}

RunningExport::~RunningExport() {
  std::lock_guard lock(running().mutex);
  running().jobs.erase(token_);
}

std::size_t running_exports() {
  std::lock_guard lock(running().mutex);
  return running().jobs.size();
}

void cancel_running_exports() {
  std::lock_guard lock(running().mutex);
  for (const auto& [token, job] : running().jobs) job.request_cancel();
}

}  // namespace pivra::job
