#pragma once
// edit.json written off the UI thread: at the caps (10^5 zooms and as many
// overlays) an edit's text takes a second or more to make and write, which
// the UI thread must not wait for. The newest edit wins: one saved while a
// write runs waits, replacing any that waited. The editor waits for a small
// edit's write (it takes well under a frame), so that what a user changed is
// on disk when the change returns; a large one is told back when written.
// The last good copy (edit.json.good) of the same text follows on the
// writer's thread, with no one waiting for it.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "model/project/edit_decision.h"
#include "model/project/project.h"
#include "ui/editor/latest_writer.h"

namespace pivra::editor {

// An edit of more list items than this is written without the UI waiting.
inline constexpr std::size_t kBackgroundSaveItems = 5000;
// The list items of an edit: clips, segments, markers.
std::size_t edit_items(const project::EditDecision& edit);

class EditWriter {
 public:
  // `written` runs on the writer's thread after each write (to wake the UI).
  explicit EditWriter(std::function<void()> written = {});

  // Through `file` when given: never over a newer edit.json (project::EditFile).
  void save(std::filesystem::path bundle, std::shared_ptr<const project::EditDecision> edit,
            std::shared_ptr<project::EditFile> file = {});
  // Waits until every request made so far is on disk, the good copy with it.
  void flush() { writer_.flush(); }
  // Waits only until edit.json of every request made so far is written (or
  // has failed), not for the good copy after it.
  void wait_edit_written();
  bool working() const { return writer_.working(); }
  // The outcome of the newest write not yet taken: success, or why it failed.
  std::optional<std::optional<std::string>> take_outcome();
  // The newest write's error, none when it succeeded (or nothing was written).
  std::optional<std::string> last_error() const;
  // Where the edit went, once, when a write found edit.json changed since
  // it was read and kept the edit beside it.
  std::optional<std::filesystem::path> take_kept_beside();
  // No more `written` calls from here on (none is running when it returns):
  // the view that would be woken is going, and with it perhaps the app.
  void stop_waking();
  // Runs on the writer's thread before each good copy is written (the tests
  // hold the writer there). Set before the first save.
  std::function<void()> before_good_copy;

 private:
  struct Request {
    std::filesystem::path bundle;
    std::shared_ptr<const project::EditDecision> edit;
    std::shared_ptr<project::EditFile> file;
    std::uint64_t number = 0;
  };
  void write(const Request& request);

  std::mutex waking_;  // held while `written_` runs
  std::function<void()> written_;
  mutable std::mutex lock_;
  std::condition_variable edit_written_;
  std::optional<std::string> error_;
  bool untaken_ = false;
  std::optional<std::filesystem::path> kept_beside_;  // not yet taken
  std::filesystem::path reported_beside_;
  std::uint64_t posted_ = 0, written_number_ = 0;  // requests numbered as saved
  // Last: its thread ends first, before what it writes with goes.
  LatestWriter<Request> writer_;
};

}  // namespace pivra::editor
