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
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/project/edit_decision.h"
#include "ui/editor/latest_writer.h"

namespace pivra::editor {

using UndoStep = std::shared_ptr<const project::EditDecision>;

// What a set of stacks holds in memory (EditDecision::memory_bytes): each
// step's own part, and each list a step holds counted once however many
// steps of those stacks share it, so that a step moved from undo to redo
// counts no list twice.
class UndoMemory {
 public:
  struct Parts {
    std::size_t own = 0;
    std::vector<project::EditDecision::ListMemory> lists;
  };
  void hold(const Parts& parts);
  void let_go(const Parts& parts);
  std::size_t bytes() const { return bytes_; }

 private:
  std::unordered_map<const void*, std::size_t> held_;  // the steps holding each list
  std::size_t bytes_ = 0;
};

// A stack of steps, oldest first; reads like a vector of edits. Its memory
// is counted in an UndoMemory it may share with another stack (the undo and
// the redo stack), a list that steps share (one an edit did not change)
// counted once.
class UndoStack {
 public:
  UndoStack() = default;
  // A stack whose memory is counted with that of the stacks sharing `memory`.
  explicit UndoStack(std::shared_ptr<UndoMemory> memory) : memory_(std::move(memory)) {}
  UndoStack(const UndoStack&) = delete;
  UndoStack& operator=(const UndoStack&) = delete;
  UndoStack(UndoStack&&) = default;
  UndoStack& operator=(UndoStack&& other) noexcept {
    if (this != &other) {
      clear();
      memory_ = std::move(other.memory_);
      steps_ = std::move(other.steps_);
      parts_ = std::move(other.parts_);
      dropped_ = std::move(other.dropped_);
    }
    return *this;
  }
  ~UndoStack() { clear(); }
  // The stacks read from history.json.
  UndoStack& operator=(std::vector<project::EditDecision> edits);

  void push_back(project::EditDecision edit);
  void push_back(UndoStep step);
  // The newest step, taken off (none when empty).
  UndoStep pop_back();
  // Keeps the newest `count` steps, and of those as many of the newest as
  // hold at most `bytes` together; gives how many went for the bytes. The
  // bytes are this stack's alone (the lists of the steps it keeps).
  std::size_t keep_newest(std::size_t count, std::size_t bytes = SIZE_MAX);
  // Lets the oldest step go (none when empty), as keep_newest does.
  void drop_oldest();
  void clear();
  // Drops every step, as keep_newest(0).
  void drop_all() { (void)keep_newest(0); }
  // The steps keep_newest dropped since the last call: the caller lets them
  // go where freeing an edit of the caps costs no frame (HistoryWriter::save).
  std::vector<UndoStep> take_dropped() { return std::exchange(dropped_, {}); }
  // What the stacks that share this one's count hold together.
  std::size_t bytes() const { return memory_ ? memory_->bytes() : 0; }
  const std::shared_ptr<UndoMemory>& memory() const { return memory_; }

  const project::EditDecision& back() const { return *steps_.back(); }
  const project::EditDecision& front() const { return *steps_.front(); }
  const project::EditDecision& operator[](std::size_t i) const { return *steps_[i]; }
  std::size_t size() const { return steps_.size(); }
  bool empty() const { return steps_.empty(); }
  const std::vector<UndoStep>& steps() const { return steps_; }

 private:
  std::shared_ptr<UndoMemory> memory_ = std::make_shared<UndoMemory>();
  std::vector<UndoStep> steps_;
  std::vector<UndoMemory::Parts> parts_;  // each step's memory
  std::vector<UndoStep> dropped_;
};

// The input gestures whose changes make one undo step each: a pointer press
// to its release (a whole drag), a key with its held repeats, a run of keys
// typed into one field. Changes made outside a gesture (a click's, which
// comes after the release; a job's) are a step each.
class InputGestures {
 public:
  void pointer_down();
  // The release: the gesture goes on through the release's own handlers
  // (a drag's end, the click) until done().
  void pointer_up();
  // A key goes on with the key gesture before it when it is that key held
  // (a repeat), or when both type into the same field (`field`, none when
  // no field has the keyboard) with nothing else between.
  void key_down(std::string_view key, bool repeat, bool types, const void* field);
  // The input's handlers ran: no gesture is under way until the next input
  // (a held pointer's stays until its release).
  void done();
  // A gesture of the view's own (the colour panel's picks while it is
  // open): `fresh` names one, `resume` puts it under way until done().
  std::uint64_t fresh() { return ++count_; }
  void resume(std::uint64_t gesture) {
    if (!pointer_held_) live_ = gesture;
  }
  // The gesture under way; 0 for none.
  std::uint64_t live() const { return live_; }

 private:
  std::uint64_t count_ = 0, live_ = 0;
  bool pointer_held_ = false;
  struct KeyRun {
    std::string key;
    bool types = false;
    const void* field = nullptr;
    std::uint64_t gesture = 0;
  };
  std::optional<KeyRun> last_key_;
};

// Lets steps go until the undo and redo stacks (sharing one count) hold at
// most `budget`: the oldest undo steps first, then the farthest redo steps,
// never the newest step of a stack named to keep (the one an undo or a redo
// just put there, which takes it back). Gives how many went.
std::size_t trim_to_budget(UndoStack& undo, UndoStack& redo, std::size_t budget, bool keep_newest_undo,
                           bool keep_newest_redo);

// The memory the undo and redo steps may hold together, the lists steps
// share counted once (an edit at the caps, 10^5 zooms and as many overlays,
// holds some 50 MB, and the step of a marker added copies the markers only);
// the oldest go first.
inline constexpr std::size_t kUndoBytes = std::size_t{256} << 20;

// history.json stays below this; the oldest steps are left out to keep it so.
inline constexpr std::size_t kHistoryFileBytes = std::size_t{32} << 20;

// The compact history.json of the two stacks within `budget` bytes: undo
// steps from the newest back, then redo steps from the nearest on, as many
// as fit. `text_of` gives a step's compact JSON (none: the step is skipped).
struct BoundedHistory {
  std::string text;
  std::size_t undo_kept = 0, redo_kept = 0;
  std::vector<const project::EditDecision*> kept;  // the steps written
};
BoundedHistory bounded_history_json(const std::vector<UndoStep>& undo, const std::vector<UndoStep>& redo,
                                    std::size_t budget,
                                    const std::function<const std::string*(const UndoStep&)>& text_of);

class HistoryWriter {
 public:
  HistoryWriter();

  // Queues the stacks for `bundle`; replaces a request not yet begun. The
  // steps of `let_go` are let go on the writer's thread.
  void save(std::filesystem::path bundle, std::vector<UndoStep> undo, std::vector<UndoStep> redo,
            std::vector<UndoStep> let_go = {});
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
    std::vector<UndoStep> undo, redo, let_go;
  };
  void write(const Request& request);
  const std::string* text_of(const UndoStep& step);

  // The writer thread's own: the JSON of each step the last file holds, made
  // once (a step that did not fit is made again if it is tried again, so
  // that the texts held stay within the file's size).
  std::map<const project::EditDecision*, std::pair<std::weak_ptr<const project::EditDecision>, std::string>> texts_;
  std::atomic<bool> dropped_undo_{false};
  // Last: its thread ends first, before what it writes with goes.
  LatestWriter<Request> writer_;
};

}  // namespace pivra::editor
