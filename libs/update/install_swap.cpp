#include "update/install_swap.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include <fmt/format.h>

#include "base/child_process.h"
#include "base/diag.h"
#include "base/rename_no_replace.h"
#include "base/replace_file.h"
#include "json/record.h"
#include "update/version.h"

namespace pivra::installer {

PIVRA_RECORD(UpdateState, "UpdateState",
             field("previous_version", &UpdateState::previous_version, required),
             field("previous_build", &UpdateState::previous_build, required),
             field("target_version", &UpdateState::target_version, required),
             field("target_build", &UpdateState::target_build, required),
             field("attempted_at", &UpdateState::attempted_at, required),
             field("status", &UpdateState::status, required),
             field("release", &UpdateState::release, defaulted),
             field("staged", &UpdateState::staged, defaulted),
             field("unpacked", &UpdateState::unpacked, defaulted),
             field("backup", &UpdateState::backup, defaulted),
             field("swap", &UpdateState::swap, defaulted),
             field("detail", &UpdateState::detail, defaulted));

namespace {

namespace fs = std::filesystem;
using update::UpdateError;

std::unexpected<UpdateError> io_error(std::string text) { return update::fail(UpdateError::Kind::io, std::move(text)); }

// Anything at the name, a dangling link too.
bool occupied(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

Result<void> remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return io_error(fmt::format("cannot remove {}: {}", path.string(), ec.message()));
  return {};
}

// Renames and exchanges reach the disk before the next step is recorded.
void sync_folder(const fs::path& folder) {
  base::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) (void)::fsync(fd.get());
}

// The descriptor of the release `folder` is (a real folder, never a link).
std::optional<version::ReleaseInfo> release_in(const fs::path& folder) {
  struct stat st{};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return version::read_release_info(folder);
}

// Whether `folder` is the release of that version and build.
bool holds(const fs::path& folder, std::string_view version, std::uint64_t build) {
  auto info = release_in(folder);
  return info && info->version == version && info->build.value_or(version::kFallbackBuild) == build;
}

// The running release's place holds the old one while the swap takes two
// renames: <parent>/.<name>.old-<version>.
fs::path aside_path(const UpdateState& st) {
  const fs::path release = st.release;
  return release.parent_path() / fmt::format(".{}.old-{}", release.filename().string(), st.target_version);
}

// The folder `from` as `to` (which must not exist), file by file: folders,
// files with their modes, links as links. `hook` hears of each file.
Result<void> copy_tree(const fs::path& from, const fs::path& to, const StepHook& hook) {
  std::error_code ec;
  fs::create_directory(to, from, ec);
  if (ec) return io_error(fmt::format("cannot create {}: {}", to.string(), ec.message()));
  for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path target = to / it->path().lexically_relative(from);
    const fs::file_status status = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_symlink(status)) fs::copy_symlink(it->path(), target, ec);
    else if (fs::is_directory(status)) fs::create_directory(target, it->path(), ec);
    else if (fs::is_regular_file(status)) fs::copy_file(it->path(), target, ec);
    else return io_error(fmt::format("{}: neither a file, a folder nor a link", it->path().string()));
    if (ec) return io_error(fmt::format("cannot copy {} to {}: {}", it->path().string(), target.string(), ec.message()));
    if (hook && !fs::is_directory(status)) hook("backup file");
  }
  if (ec) return io_error(fmt::format("cannot copy {}: {}", from.string(), ec.message()));
  // Whole on the disk before it takes the name that says so.
  base::UniqueFd fd(::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) (void)::syncfs(fd.get());
  return {};
}

// "Vantrel-old-2026-12-19-11-52-21" in the backup folder, free when chosen.
fs::path new_backup_path(const fs::path& backups) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  char stamp[32] = "unknown-time";
  if (::localtime_r(&now, &tm)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S", &tm);
  fs::path path = backups / fmt::format("Vantrel-old-{}", stamp);
  for (int n = 2; occupied(path); ++n) path = backups / fmt::format("Vantrel-old-{}-{}", stamp, n);
  return path;
}

enum class Role { helper, start };

// One run of an install's steps, under its lock.
struct Run {
  fs::path file;
  UpdateState st;
  Role role;
  const StepHook& hook;
  bool started = false;  // the helper has started the release in place

  void step(std::string_view name) const {
    diag::log(fmt::format("update: {} {}: {}", st.target_version, role == Role::helper ? "helper" : "start", name));
    if (hook) hook(name);
  }
  Result<void> record(std::string_view status) {
    st.status = status;
    if (auto ok = write_state(file, st); !ok) return ok;
    step(fmt::format("state {}", status));
    return {};
  }
  // Where the old release will go is fixed with the swap.
  Result<void> record_swapped() {
    if (st.backup.empty()) st.backup = new_backup_path(file.parent_path().parent_path() / "backup").string();
    return record("swapped");
  }
  fs::path release() const { return st.release; }
  fs::path staged() const { return st.staged; }
  bool release_is_new() const { return holds(release(), st.target_version, st.target_build); }
  // Another release than the new one: the one that ran.
  bool release_is_old() const { return release_in(release()) && !release_is_new(); }
};

// The release's place and the folder beside it trade what they hold.
Result<void> swap(Run& r) {
  const fs::path release = r.release(), staged = r.staged();
  if (r.st.swap == "renames") {
    const fs::path aside = aside_path(r.st);
    if (auto ok = base::rename_no_replace(release, aside); !ok) return io_error(ok.error().message());
    r.step("moved aside");
    if (auto ok = base::rename_no_replace(staged, release); !ok) {
      (void)base::rename_no_replace(aside, release);
      return io_error(ok.error().message());
    }
    r.step("moved in");
    if (auto ok = base::rename_no_replace(aside, staged); !ok) return io_error(ok.error().message());
  } else if (auto ok = base::exchange_paths(staged, release); !ok) {
    return io_error(ok.error().message());
  }
  sync_folder(release.parent_path());
  return {};
}

// A swap by renames that a kill cut short: the old release, aside, goes
// back to the place left empty, or on to the folder beside. And a place
// left empty however it came to be (nothing there, not even a link) takes
// the release beside it: a release in place beats none.
void settle_place(Run& r) {
  const fs::path aside = aside_path(r.st);
  if (occupied(aside)) {
    if (!occupied(r.release())) (void)base::rename_no_replace(aside, r.release());
    else if (!occupied(r.staged())) (void)base::rename_no_replace(aside, r.staged());
  }
  if (!occupied(r.release()) && release_in(r.staged())) (void)base::rename_no_replace(r.staged(), r.release());
  sync_folder(r.release().parent_path());
}

void start_release(Run& r) {
  if (r.started) return;
  r.started = true;
  // setsid forks it into a session of its own and returns: it outlives us.
  const fs::path program = r.release() / version::kReleaseExecutable;
  auto started = base::run_to_end({"setsid", "-f", program.string()}, {}, std::chrono::seconds(10));
  if (!started || !started->status.success())
    diag::warn(fmt::format("update: cannot start {}: {}", program.string(),
                           started ? started->status.text() : started.error().message()));
  r.step("started");
}

// The old release, beside the new one, into the backup folder: renamed
// there on one file system, else copied under a temporary name, renamed
// when whole, and only then removed.
Result<void> keep_old_release(Run& r) {
  if (r.st.backup.empty()) r.st.backup = new_backup_path(r.file.parent_path().parent_path() / "backup").string();
  const fs::path staged = r.staged(), backup = r.st.backup;
  if (!occupied(staged)) return r.record("installed");
  if (!occupied(backup)) {
    std::error_code ec;
    fs::create_directories(backup.parent_path(), ec);
    if (ec) return io_error(fmt::format("cannot create {}: {}", backup.parent_path().string(), ec.message()));
    auto moved = base::rename_no_replace(staged, backup);
    if (moved) {
      sync_folder(backup.parent_path());
      r.step("backup moved");
      return r.record("installed");
    }
    if (moved.error().code != std::errc::cross_device_link) return io_error(moved.error().message());
    const fs::path part = backup.parent_path() / fmt::format(".{}.part", backup.filename().string());
    if (auto ok = remove_tree(part); !ok) return ok;
    if (auto ok = copy_tree(staged, part, r.hook); !ok) return ok;
    r.step("backup whole");
    if (auto ok = base::rename_no_replace(part, backup); !ok) return io_error(ok.error().message());
    sync_folder(backup.parent_path());
    r.step("backup moved");
  }
  if (auto ok = remove_tree(staged); !ok) return ok;
  r.step("old removed");
  return r.record("installed");
}

// Takes the install from the state recorded, and what is on disk, to one
// of the states that end it.
Result<void> advance(Run& r) {
  if (r.st.release.empty() || r.st.staged.empty()) return {};  // recorded before installs could be taken on
  settle_place(r);
  for (int steps = 0; steps < 8 && !r.st.done(); ++steps) {
    const std::string status = r.st.status;
    if (status == "unpacking") {
      // Nothing of a release half unpacked is used.
      if (!r.st.unpacked.empty())
        if (auto ok = remove_tree(r.st.unpacked); !ok) return ok;
      if (auto ok = remove_tree(r.staged()); !ok) return ok;
      r.st.detail = "the install stopped while the new release was unpacked";
      if (auto ok = r.record("abandoned"); !ok) return ok;
    } else if (status == "pending") {
      if (r.release_is_new()) {  // swapped, not yet recorded
        if (auto ok = r.record_swapped(); !ok) return ok;
        continue;
      }
      if (!r.release_is_old()) return io_error(fmt::format("{} holds neither release", r.release().string()));
      if (r.role == Role::start || !holds(r.staged(), r.st.target_version, r.st.target_build)) {
        // The helper went before the swap: the running release stays.
        if (auto ok = remove_tree(r.staged()); !ok) return ok;
        r.st.detail = r.role == Role::start ? "the install stopped before the new release moved in"
                                            : "the new release is no longer beside the running one";
        if (auto ok = r.record("abandoned"); !ok) return ok;
        continue;
      }
      if (auto ok = swap(r); !ok) return ok;
      r.step("exchanged");
      if (auto ok = r.record_swapped(); !ok) return ok;
    } else if (status == "swapped") {
      if (!r.release_is_new()) {
        if (!r.release_is_old()) return io_error(fmt::format("{} holds neither release", r.release().string()));
        // Put back after a failed start; what is beside is the new release.
        if (auto ok = remove_tree(r.staged()); !ok) return ok;
        if (r.st.detail.empty()) r.st.detail = "the new release was put back";
        if (auto ok = r.record("rolled back"); !ok) return ok;
        continue;
      }
      if (r.role == Role::helper && !r.started) {
        if (auto starts = check_starts(r.release()); !starts) {
          r.st.detail = fmt::format("in place: {}", starts.error().message());
          if (auto ok = swap(r); !ok) return ok;
          r.step("exchanged back");
          continue;  // on to "rolled back"
        }
        r.step("checked in place");
        start_release(r);
      }
      if (auto ok = keep_old_release(r); !ok) return ok;
    } else {
      return io_error(fmt::format("{}: unknown status {}", r.file.string(), status));
    }
  }
  return {};
}

}  // namespace

Result<UpdateState> read_state(const fs::path& file) {
  auto text = base::read_file(file, {.max_bytes = 1 << 20, .follow_link = false});
  if (!text) return io_error(text.error().message());
  auto state = json::from_str<UpdateState>(*text);
  if (!state) return io_error(fmt::format("{}: {}", file.string(), state.error().message()));
  return std::move(*state);
}

Result<void> write_state(const fs::path& file, const UpdateState& state) {
  auto text = json::to_string_pretty(state);
  if (!text) return update::fail(UpdateError::Kind::invalid_bundle, fmt::format("state json: {}", text.error().message()));
  if (auto ok = base::replace_file(file, *text); !ok) return io_error(ok.error().message());
  return {};
}

Result<void> check_starts(const fs::path& release) {
  const fs::path program = release / version::kReleaseExecutable;
  auto answer = base::run_to_end({program.string(), "--version"}, {}, std::chrono::seconds(30));
  if (!answer) return update::fail(UpdateError::Kind::invalid_bundle,
                                   fmt::format("the new release does not start ({})", answer.error().message()));
  if (!answer->status.success())
    return update::fail(UpdateError::Kind::invalid_bundle,
                        fmt::format("the new release does not start ({})", answer->status.text()));
  return {};
}

fs::path state_file(const fs::path& staging) { return staging / "update-state.json"; }
fs::path lock_file(const fs::path& staging) { return staging / "install.lock"; }

std::expected<InstallLock, std::error_code> InstallLock::take(const fs::path& staging, bool wait) {
  base::UniqueFd fd(::open(lock_file(staging).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(std::error_code(errno, std::generic_category()));
  int taken;
  do taken = ::flock(fd.get(), LOCK_EX | (wait ? 0 : LOCK_NB));
  while (taken != 0 && errno == EINTR);
  if (taken != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  return InstallLock(std::move(fd));
}

Result<UpdateState> finish(const fs::path& file, pid_t pid, const StepHook& hook) {
  auto lock = InstallLock::take(file.parent_path(), true);
  if (!lock) return io_error(fmt::format("cannot lock {}: {}", lock_file(file.parent_path()).string(), lock.error().message()));
  // The program's own end: nothing moves while it runs.
  while (pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto state = read_state(file);
  if (!state) return state;
  Run r{file, std::move(*state), Role::helper, hook};
  r.step("quit seen");
  auto done = advance(r);
  // Whatever happened, the user gets the program back.
  if (!r.st.release.empty()) start_release(r);
  if (!done) {
    diag::warn(fmt::format("update: {}: {}", r.st.target_version, done.error().message()));
    return std::unexpected(done.error());
  }
  return std::move(r.st);
}

std::vector<UpdateState> recover(const fs::path& updates, const fs::path& release, const StepHook& hook) {
  std::vector<UpdateState> settled;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(updates, ec)) {
    const fs::path file = state_file(entry.path());
    if (!occupied(file)) continue;
    auto state = read_state(file);
    if (!state || state->done() || fs::path(state->release).lexically_normal() != release.lexically_normal()) continue;
    auto lock = InstallLock::take(entry.path(), false);
    if (!lock) continue;  // a helper is at it
    state = read_state(file);  // as it stands now that it is ours
    if (!state) continue;
    Run r{file, std::move(*state), Role::start, hook};
    if (r.st.done()) continue;
    if (auto ok = advance(r); !ok)
      diag::warn(fmt::format("update: cannot settle the install of {}: {}", r.st.target_version, ok.error().message()));
    settled.push_back(std::move(r.st));
  }
  return settled;
}

}  // namespace pivra::installer
