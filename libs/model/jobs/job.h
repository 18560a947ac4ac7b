#pragma once
// The background job table: workers (exports, transcription, downloads) patch
// their row from their own threads; the editor polls the rows that changed
// since its last look. Cancelling only sets a flag the worker reads.

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/commands/command.h"
#include "json/value.h"

namespace pivra::job {

using command::JobKind;

struct JobState {
  enum class Kind : std::uint8_t { queued, running, done, failed, cancelled };
  Kind kind = Kind::queued;
  // Percent done while running, 0 to 100.
  float progress = 0;
  // The text of a failure.
  std::string error;

  static JobState queued() { return {}; }
  static JobState running(float progress = 0) { return {Kind::running, progress, {}}; }
  static JobState done() { return {Kind::done, 0, {}}; }
  static JobState failed(std::string message) { return {Kind::failed, 0, std::move(message)}; }
  // Stopped at the user's request.
  static JobState cancelled() { return {Kind::cancelled, 0, {}}; }
  bool active() const { return kind == Kind::queued || kind == Kind::running; }
  bool operator==(const JobState&) const = default;
};

struct JobRow {
  JobKind kind;
  std::string message;
  JobState state;
  std::optional<json::Value> detail;
  std::uint64_t id = 0;
  bool operator==(const JobRow&) const = default;
};

class JobHandle;

// A shared reference to one table; copies share it.
class JobManager {
 public:
  JobManager();

  // Fails with "job manager" once the table is broken.
  std::expected<JobHandle, std::string> start(const JobKind& kind) const;
  // The rows started or changed since the last call, once each, in order.
  std::vector<JobRow> take_updates() const;
  // Marks an active row "cancelling"; its state is left to the worker.
  std::expected<void, std::string> cancel(std::uint64_t id) const;
  void request_cancel(const JobHandle& handle) const;

  struct Table;

 private:
  std::shared_ptr<Table> table_;
  friend class JobHandle;
};

class JobHandle {
 public:
  // State always; the message only when not empty; the detail when given.
  void patch(const JobState& state, const std::string& message,
             std::optional<json::Value> detail = std::nullopt) const;
  bool cancelled() const { return cancel_->load(); }
  // Sets the cancel flag and marks the row "cancelling", as JobManager::request_cancel.
  void request_cancel() const;
  // The flag that request_cancel sets, for workers that poll it themselves.
  const std::atomic<bool>& cancel_flag() const { return *cancel_; }
  std::uint64_t id() const { return id_; }
  const JobKind& kind() const { return kind_; }

 private:
  friend class JobManager;
  JobHandle(JobKind kind, std::shared_ptr<JobManager::Table> table, std::uint64_t id)
      : kind_(std::move(kind)), cancel_(std::make_shared<std::atomic<bool>>(false)),
        table_(std::move(table)), id_(id) {}
  JobKind kind_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  std::shared_ptr<JobManager::Table> table_;
  std::uint64_t id_;
};

}  // namespace pivra::job
