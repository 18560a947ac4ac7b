#pragma once
// The second half of an install: the release in use switched to the new
// one, and the recovery of a switch that a kill left half done.
//
// The new release is unpacked into the install's releases folder, on the
// file system of the release in use, where it stays (install_place.h). The
// switch is one rename(2) of a new `current` link over the old one, which
// every file system makes atomic, NFS too: every launcher starts the place's
// bin/cobrune, a link through `current`, and always finds a whole release.
// A release unpacked as it came (its first update) first keeps a hard link
// of its executable, gets its `current` link, and then has the executable's
// name taken by the launcher link in one rename; only once the new release
// has started are its files gathered into a folder of their own. Each step
// is recorded in update-state.json before the next begins; whoever runs next
// (the helper, or the program's next start) reads it, looks at what is on
// disk, and takes the install on: it finishes an install whose new release
// is in place and undoes one whose new release is not. Only then does the
// old release leave for the backup folder, by a rename or, across file
// systems, by a copy under a temporary name renamed when whole.
//
// Installs recorded by earlier versions swapped two folders beside each
// other ("exchange", or "renames" where the file system could not exchange);
// the next start still settles those.
//
// The states, in update-state.json's "status":
//   unpacking    the new release is being unpacked into the releases folder
//   pending      it is whole there and checked, waiting for the program to quit
//   swapped      it is in place; the old release is still on disk
//   installed    the old release is in the backup folder (done)
//   rolled back  the new release did not start; the old one is back (done)
//   abandoned    stopped before the switch; the old release stays (done)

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
  // The install's place (what launchers reach), the new release's folder,
  // where it is unpacked, and the old one's in the backup folder. Empty in a
  // file written before installs recorded them. (Swaps of earlier versions:
  // the running release's folder, the folder beside it.)
  std::string release;
  std::string staged;
  std::string unpacked;
  std::string backup;
  // "link"; "exchange" or "renames" in a swap of an earlier version (whose
  // files, without the key, meant an exchange).
  std::string swap = "exchange";
  // Why an install was abandoned or rolled back.
  std::string detail;
  // The old release's folder: <place>/releases/<...>, or the place itself
  // when it is a release unpacked as it came.
  std::string previous;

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
//   finish:   "quit seen", "executable kept", "current linked" (a release
//             unpacked as it came), "switched", "state swapped",
//             "checked in place", "started", "gathered" (each of a release
//             unpacked as it came, its files into a folder of their own),
//             "backup file" (each file, across file systems), "backup whole",
//             "backup moved", "old removed", "state installed"
//   undo:     "switched back", "state rolled back", "state abandoned"
//   (swaps of earlier versions: "moved aside", "moved in", "exchanged",
//   "exchanged back")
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
// the process `pid` has ended: switches the releases, checks that the new
// one starts as launchers start it, puts the old one back when it does not,
// starts whichever is in place, then moves the old one to the backup folder.
Result<UpdateState> finish(const std::filesystem::path& state_file, pid_t pid, const StepHook& hook = {});

// What an install that did not switch leaves of the new release (its
// folder, and on a release unpacked as it came the links and the kept
// executable), removed; the release in use is never touched.
Result<void> discard_new_release(const UpdateState& state);

// At the program's start: each install of the place `release` (its root)
// under `updates` that a kill left half done, finished or undone; an
// install whose steps another process is running (a helper) is left to it.
// Returns the states it settled.
std::vector<UpdateState> recover(const std::filesystem::path& updates, const std::filesystem::path& release,
                                 const StepHook& hook = {});

}  // namespace pivra::installer
