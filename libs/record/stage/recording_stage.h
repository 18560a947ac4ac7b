#pragma once
// The recording stage tidies the desktop while a recording or a screenshot is
// taken: desktop icons, the dock and top panels, the other applications'
// windows. What it changes is saved in recording-stage.json first; a restore
// (in this process, or the next apply after a crash) puts back exactly that.
//
// Desktop settings go through their own tools (gsettings, xfconf-query) and
// windows through the window manager (EWMH). The per-application tray icons
// that the settings can name have no equivalent on Linux desktops: asking for
// them does nothing and says so in the log.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "model/settings/settings.h"
#include "base/command_runner.h"
#include "record/stage/stage_snapshot.h"
#include "record/stage/window_manager.h"

namespace pivra::recording_stage {

using settings::StageOptions;

inline constexpr std::string_view kSnapshotName = "recording-stage.json";
// A snapshot that does not read is moved here, so it is kept and the next
// apply can stage again.
inline constexpr std::string_view kBrokenSnapshotName = "recording-stage.json.bad";

bool is_empty(const StageOptions& options);

class Stage : public std::enable_shared_from_this<Stage> {
 public:
  // Starts `work` on a thread of its own named `thread_name`; by default a
  // detached one (no thread, no stage: the recording goes on without it).
  using Spawn = std::function<void(const char* thread_name, std::function<void()> work)>;

  // `runner` and `windows` must outlive the stage.
  static std::shared_ptr<Stage> create(std::filesystem::path config_dir, CommandRunner& runner,
                                       WindowManager& windows, Spawn spawn = {});

  // True when this call staged the desktop; false for empty options, when
  // the stage is already applied, or when the snapshot cannot be written
  // (then nothing is changed). Blocking: runs the tools one after another.
  bool apply(const StageOptions& options);
  // Puts back what the snapshot records, then deletes it. Blocking.
  void restore();
  // The same on threads "pivra-stage-apply" / "pivra-stage-restore". A
  // background apply that has not staged yet when a restore is asked for
  // (the take already ended) stages nothing.
  void apply_in_background(StageOptions options);
  void restore_in_background();

  // apply, remembering that a screenshot owns the stage.
  bool apply_for_screenshot(const StageOptions& options);
  // Restores in the background only a stage that a screenshot applied.
  // Returns whether it started a restore.
  bool restore_if_shot_owned();

  void set_desktop_icons_visible(bool visible);
  // Returns the new state (true: shown).
  bool toggle_desktop_icons();
  // Shown unless every desktop-icons setting of this desktop hides them.
  bool desktop_icons_visible();

  bool applied() const;
  std::filesystem::path snapshot_path() const { return dir_ / kSnapshotName; }

 private:
  Stage(std::filesystem::path dir, CommandRunner& runner, WindowManager& windows, Spawn spawn)
      : dir_(std::move(dir)), run_(runner), windows_(windows), spawn_(std::move(spawn)) {}
  // apply, given up when `asked_at` is not the restore count of now.
  bool stage(const StageOptions& options, std::optional<std::uint64_t> asked_at);
  // Counts the restore asked for, and clears the flags.
  void note_restore();
  StageRoduzeda take_snapshot(const StageOptions& options);
  void change_desktop(const StageRoduzeda& snapshot);
  void restore_snapshot();

  std::filesystem::path dir_;
  CommandRunner& run_;
  WindowManager& windows_;
  Spawn spawn_;
  mutable std::mutex applied_mutex_;
  bool stage_applied_ = false;
  // Restores asked for so far: a background apply asked for before the last
  // of them is for a take that has ended.
  std::uint64_t restores_ = 0;
  std::mutex shot_mutex_;
  bool shot_owns_stage_ = false;
  // Applies and restores run one after another, so a restore that comes
  // while an apply is still staging undoes it rather than missing it. Taken
  // before applied_mutex_, never after.
  std::mutex work_mutex_;
};

// The process's stage: settings::config_dir(), the system's tools and the
// X window manager.
Stage& process_stage();

bool apply(const StageOptions& options);
void restore();
void apply_in_background(StageOptions options);
void restore_in_background();
bool apply_for_screenshot(const StageOptions& options);
void restore_if_shot_owned();
void set_desktop_icons_visible(bool visible);
bool toggle_desktop_icons();

}  // namespace pivra::recording_stage
