#include "model/jobs/job.h"

#include <algorithm>
#include <exception>

namespace pivra::job {

struct JobManager::Table {
  std::mutex mutex;
  std::map<std::uint64_t, JobRow> rows;
  std::vector<std::uint64_t> changed;
  std::uint64_t next_id = 1;
  // Set when an operation ended by an exception while holding the lock:
  // the rows may be half-updated and are not trusted again.
  bool broken = false;
};

namespace {

// Holds the table's lock and marks the table broken when the scope is left
// by an exception.
class Locked {
 public:
  explicit Locked(JobManager::Table& t) : table_(t), lock_(t.mutex), exceptions_(std::uncaught_exceptions()) {}
  ~Locked() {
    if (std::uncaught_exceptions() > exceptions_) table_.broken = true;
  }
  JobManager::Table* operator->() { return &table_; }

 private:
  JobManager::Table& table_;
  std::lock_guard<std::mutex> lock_;
  int exceptions_;
};

void mark_changed(JobManager::Table& t, std::uint64_t id) {
  if (std::find(t.changed.begin(), t.changed.end(), id) == t.changed.end()) t.changed.push_back(id);
}

}  // namespace

JobManager::JobManager() : table_(std::make_shared<Table>()) {}

std::expected<JobHandle, std::string> JobManager::start(const JobKind& kind) const {
  Locked t(*table_);
  if (t->broken) return std::unexpected("job manager");
  std::uint64_t id = t->next_id++;
  t->rows.emplace(id, JobRow{kind, {}, JobState::queued(), std::nullopt, id});
  t->changed.push_back(id);
  return JobHandle(kind, table_, id);
}

std::vector<JobRow> JobManager::take_updates() const {
  Locked t(*table_);
  std::vector<JobRow> out;
  if (t->broken) return out;
  out.reserve(t->changed.size());
  for (std::uint64_t id : t->changed)
    if (auto it = t->rows.find(id); it != t->rows.end()) out.push_back(it->second);
  t->changed.clear();
  return out;
}

namespace {

std::expected<void, std::string> mark_cancelling(JobManager::Table& table, std::uint64_t id) {
  Locked t(table);
  if (t->broken) return std::unexpected("job lock");
  auto it = t->rows.find(id);
  if (it == t->rows.end() || !it->second.state.active()) return {};
  it->second.message = "cancelling";
  t->changed.push_back(id);
  return {};
}

}  // namespace

std::expected<void, std::string> JobManager::cancel(std::uint64_t id) const { return mark_cancelling(*table_, id); }

void JobManager::request_cancel(const JobHandle& handle) const { handle.request_cancel(); }

void JobHandle::request_cancel() const {
  cancel_->store(true);
  (void)mark_cancelling(*table_, id_);
}

void JobHandle::patch(const JobState& state, const std::string& message,
                      std::optional<json::Value> detail) const {
  Locked t(*table_);
  if (t->broken) return;
  auto it = t->rows.find(id_);
  if (it == t->rows.end()) return;
  JobRow& row = it->second;
  row.state = state;
  if (!message.empty()) row.message = message;
  if (detail) row.detail = std::move(*detail);
  mark_changed(*table_, id_);
}

}  // namespace pivra::job
