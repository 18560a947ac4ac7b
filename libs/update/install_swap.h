#pragma once
// The second half of an install: the running release swapped for the new
// one, and the recovery of a swap that a kill left half done.
//
// The new release is unpacked beside the running one, in its own folder and
// so on its own file system; the swap is then one exchange of the two
// folders' names, so the running release's place always holds a whole
// release. (Where the file system cannot exchange, NFS say, it takes three
// renames within that folder, and between the first two the place is
// empty.) Each step is recorded in update-state.json before the next
// begins; whoever runs next (the helper, or the program's next start) reads
// it, looks at what is on disk, and takes the install on: it finishes an
// install whose new release is in place and undoes one whose new release is
// not. Only then does the old release leave for the backup folder, by a
// rename or, across file systems, by a copy under a temporary name renamed
// when whole.
//
// The states, in update-state.json's "status":
//   unpacking    the new release is being unpacked beside the running one
//   pending      it is whole there and checked, waiting for the program to quit
//   swapped      it is in place; the old release is beside it
//   installed    the old release is in the backup folder (done)
//   rolled back  the new release did not start; the old one is back (done)
//   abandoned    stopped before the swap; the old release stays (done)

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/unique_fd.h"
#include "update/error.h"

namespace pivra::installer {

using update::Result;

// update-state.json: the record of one install attempt.
struct UpdateState {
  std::string previous_version;
  std::uint64_t previous_build = 0;
  std::string target_version;
  std::uint64_t target_build = 0;
  std::string attempted_at;
  std::string status = "pending";
  // The running release's folder, the new one's beside it (the old one's
  // once swapped), where it is unpacked, and the old one's in the backup
  // folder. Empty in a file written before installs recorded them.
  std::string release;
  std::string staged;
  std::string unpacked;
  std::string backup;
  // "exchange", or "renames" where the file system cannot exchange.
  std::string swap = "exchange";
  // Why an install was abandoned or rolled back.
  std::string detail;

  bool done() const { return status == "installed" || status == "rolled back" || status == "abandoned"; }
};

Result<UpdateState> read_state(const std::filesystem::path& file);
Result<void> write_state(const std::filesystem::path& file, const UpdateState& state);

// The folder of a release's install in the updates folder, and its files.
std::filesystem::path state_file(const std::filesystem::path& staging);
std::filesystem::path lock_file(const std::filesystem::path& staging);

// Called after each step with its name, for the log and for tests that stop
// an install between any two steps. The steps, in order:
//   prepare:  "state unpacking", "unpack file" (each file), "unpacked",
//             "checked", "staged", "state pending", "helper started"
//   finish:   "quit seen", "moved aside", "moved in" (renames only),
//             "exchanged", "state swapped", "checked in place", "started",
//             "backup file" (each file, across file systems), "backup whole",
//             "backup moved", "old removed", "state installed"
//   undo:     "exchanged back", "state rolled back", "state abandoned"
using StepHook = std::function<void(std::string_view step)>;

// The flock that one run of an install's steps holds. Without `wait`, a
// lock another process holds fails with EWOULDBLOCK.
class InstallLock {
 public:
  static std::expected<InstallLock, std::error_code> take(const std::filesystem::path& staging, bool wait);

 private:
  explicit InstallLock(base::UniqueFd fd) : fd_(std::move(fd)) {}
  base::UniqueFd fd_;  // the lock goes with it
};

// Whether the release's executable answers --version where it lies:
// "invalid bundle: the new release does not start (exit status: 1)".
Result<void> check_starts(const std::filesystem::path& release);

// The helper's part (`cobrune --finish-update <state file> <pid>`), run once
// the process `pid` has ended: swaps the releases, checks that the new one
// starts where it now is, puts the old one back when it does not, starts
// whichever is in place, then moves the old one to the backup folder.
Result<UpdateState> finish(const std::filesystem::path& state_file, pid_t pid, const StepHook& hook = {});

// At the program's start: each install of `release` under `updates` that a
// kill left half done, finished or undone; an install whose steps another
// process is running (a helper) is left to it. Returns the states it
// settled.
std::vector<UpdateState> recover(const std::filesystem::path& updates, const std::filesystem::path& release,
                                 const StepHook& hook = {});

}  // namespace pivra::installer
