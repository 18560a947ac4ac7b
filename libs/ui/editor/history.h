#pragma once
// The editor's undo and redo stacks and the writer that keeps history.json.
//
// A step is a whole edit decision, never changed once taken, so the stacks
// hold shared steps: handing both stacks to the writer copies pointers, not
// edits (at a thousand overlays one edit is over a megabyte of JSON). The
// writer runs on a thread of its own (LatestWriter), writes only the newest
// request when several arrive while it works, serialises each step once (in
// the lean layout), and keeps the file within kHistoryFileBytes by leaving
// out the oldest steps.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/project/edit_decision.h"
#include "ui/editor/latest_writer.h"

namespace pivra::editor {

using UndoStep = std::shared_ptr<const project::EditDecision>;

// A stack of steps, oldest first; reads like a vector of edits.
class UndoStack {
 public:
  UndoStack() = default;
  // The stacks read from history.json.
  UndoStack& operator=(std::vector<project::EditDecision> edits);

  void push_back(project::EditDecision edit);
  void push_back(UndoStep step);
  // The newest step, taken off (none when empty).
  UndoStep pop_back();
  // Keeps the newest `count` steps.
  void keep_newest(std::size_t count);
  void clear() { steps_.clear(); }

  const project::EditDecision& back() const { return *steps_.back(); }
  const project::EditDecision& front() const { return *steps_.front(); }
  const project::EditDecision& operator[](std::size_t i) const { return *steps_[i]; }
  std::size_t size() const { return steps_.size(); }
  bool empty() const { return steps_.empty(); }
  const std::vector<UndoStep>& steps() const { return steps_; }

 private:
  std::vector<UndoStep> steps_;
};

// history.json stays below this; the oldest steps are left out to keep it so.
inline constexpr std::size_t kHistoryFileBytes = std::size_t{32} << 20;

// The compact history.json of the two stacks within `budget` bytes: undo
// steps from the newest back, then redo steps from the nearest on, as many
// as fit. `text_of` gives a step's compact JSON (none: the step is skipped).
struct BoundedHistory {
  std::string text;
  std::size_t undo_kept = 0, redo_kept = 0;
};
BoundedHistory bounded_history_json(const std::vector<UndoStep>& undo, const std::vector<UndoStep>& redo,
                                    std::size_t budget,
                                    const std::function<const std::string*(const UndoStep&)>& text_of);

class HistoryWriter {
 public:
  HistoryWriter();

  // Queues the stacks for `bundle`; replaces a request not yet begun.
  void save(std::filesystem::path bundle, std::vector<UndoStep> undo, std::vector<UndoStep> redo);
  // Waits until every request made so far is on disk (or has failed).
  void flush() { writer_.flush(); }
  // Files written since the writer began (for the tests).
  std::uint64_t written() const { return writer_.done(); }
  // Whether the newest file written left out undo steps (at the size cap):
  // undo then reaches back further than a reopened project will.
  bool dropped_undo() const { return dropped_undo_.load(); }

 private:
  struct Request {
    std::filesystem::path bundle;
    std::vector<UndoStep> undo, redo;
  };
  void write(const Request& request);
  const std::string* text_of(const UndoStep& step);

  // The writer thread's own: each step's JSON, made once.
  std::map<const project::EditDecision*, std::pair<std::weak_ptr<const project::EditDecision>, std::string>> texts_;
  std::atomic<bool> dropped_undo_{false};
  // Last: its thread ends first, before what it writes with goes.
  LatestWriter<Request> writer_;
};

}  // namespace pivra::editor
