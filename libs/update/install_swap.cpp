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
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/child_process.h"
#include "base/diag.h"
#include "base/rename_no_replace.h"
#include "base/replace_file.h"
#include "json/record.h"
#include "update/install_place.h"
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
             field("detail", &UpdateState::detail, defaulted),
             field("previous", &UpdateState::previous, defaulted));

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

// What a link is, when it is one.
std::optional<std::string> link_at(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(path, ec))) return std::nullopt;
  fs::path target = fs::read_symlink(path, ec);
  if (ec) return std::nullopt;
  return target.string();
}

bool regular_file_at(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// `path` a link to `target`, by one rename of a link made beside it under
// `temporary`'s name: whoever opens the path finds the old target or the new.
Result<void> place_link(const fs::path& path, std::string_view target, const fs::path& temporary) {
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT)
    return io_error(fmt::format("cannot remove {}: {}", temporary.string(), std::strerror(errno)));
  if (::symlink(std::string(target).c_str(), temporary.c_str()) != 0)
    return io_error(fmt::format("cannot link {}: {}", temporary.string(), std::strerror(errno)));
  if (::rename(temporary.c_str(), path.c_str()) != 0)
    return io_error(fmt::format("cannot rename {} to {}: {}", temporary.string(), path.string(), std::strerror(errno)));
  sync_folder(path.parent_path());
  return {};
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
  bool staged_is_new() const { return holds(staged(), st.target_version, st.target_build); }

  // The names a link switch keeps in the place.
  bool migrating() const { return fs::path(st.previous).lexically_normal() == release().lexically_normal(); }
  fs::path current() const { return release() / kCurrentLink; }
  fs::path current_temporary() const { return release() / fmt::format(".{}.new", kCurrentLink); }
  fs::path launcher() const { return release() / version::kReleaseExecutable; }
  fs::path launcher_temporary() const { return launcher().parent_path() / ".cobrune.new"; }
  fs::path kept_executable() const { return launcher().parent_path() / ".cobrune.old"; }
  bool current_names(const fs::path& folder) const { return link_at(current()) == current_target(folder); }
};

// How an install's release is put in place and taken back: the link switch,
// or the folder swap of earlier versions.
struct SwapMethod {
  bool (*new_in_place)(const Run&);
  bool (*old_in_place)(const Run&);  // (and the new one not)
  Result<void> (*put_new_in)(Run&);
  Result<void> (*put_old_back)(Run&);
  void (*settle)(Run&);             // what a kill left between two renames
  Result<void> (*discard_new)(const UpdateState&);
  Result<fs::path> (*old_release)(Run&);  // once the new one has started: the old release whole, in one folder
};

// ---- The folder swap of earlier versions: the running release's place and
// the folder beside it trade what they hold.

// The running release's place holds the old one while the swap takes two
// renames: <parent>/.<name>.old-<version>.
fs::path aside_path(const UpdateState& st) {
  const fs::path release = st.release;
  return release.parent_path() / fmt::format(".{}.old-{}", release.filename().string(), st.target_version);
}

Result<void> swap_folders(Run& r, std::string_view done) {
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
  r.step(done);
  return {};
}

constexpr SwapMethod kFolderSwap{
    .new_in_place = [](const Run& r) { return holds(r.release(), r.st.target_version, r.st.target_build); },
    .old_in_place =
        [](const Run& r) {
          return release_in(r.release()) && !holds(r.release(), r.st.target_version, r.st.target_build);
        },
    .put_new_in = [](Run& r) { return swap_folders(r, "exchanged"); },
    .put_old_back = [](Run& r) { return swap_folders(r, "exchanged back"); },
    // A swap by renames that a kill cut short: the old release, aside, goes
    // back to the place left empty, or on to the folder beside. And a place
    // left empty however it came to be (nothing there, not even a link)
    // takes the release beside it: a release in place beats none.
    .settle =
        [](Run& r) {
          const fs::path aside = aside_path(r.st);
          if (occupied(aside)) {
            if (!occupied(r.release())) (void)base::rename_no_replace(aside, r.release());
            else if (!occupied(r.staged())) (void)base::rename_no_replace(aside, r.staged());
          }
          if (!occupied(r.release()) && release_in(r.staged())) (void)base::rename_no_replace(r.staged(), r.release());
          sync_folder(r.release().parent_path());
        },
    .discard_new =
        [](const UpdateState& st) -> Result<void> {
          if (!st.unpacked.empty())
            if (auto ok = remove_tree(st.unpacked); !ok) return ok;
          return remove_tree(st.staged);
        },
    // Beside the new one.
    .old_release = [](Run& r) -> Result<fs::path> { return r.staged(); },
};

// ---- The link switch.

bool linked_new_in_place(const Run& r) {
  return r.current_names(r.staged()) && link_at(r.launcher()) == kLauncherTarget;
}

// A release unpacked as it came: its files, all but the names the switch
// keeps, into `gathered` (bin/cobrune from the kept executable), each by a
// rename within the place; taken on where a kill left it.
Result<fs::path> gather_unpacked_release(Run& r) {
  const fs::path root = r.release();
  const fs::path gathered =
      root / kReleasesFolder / fmt::format(".{}+{}.old", r.st.previous_version, r.st.previous_build);
  struct Piece {
    fs::path from, to;
  };
  std::vector<Piece> pieces;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root, ec)) {
    const fs::path name = e.path().filename();
    if (name == kReleasesFolder || name == kCurrentLink || name == r.current_temporary().filename() || name == "bin")
      continue;
    pieces.push_back({e.path(), gathered / name});
  }
  for (const auto& e : fs::directory_iterator(root / "bin", ec)) {
    const fs::path name = e.path().filename();
    if (e.path() == r.launcher() || e.path() == r.launcher_temporary() || e.path() == r.kept_executable()) continue;
    pieces.push_back({e.path(), gathered / "bin" / name});
  }
  if (ec) return io_error(fmt::format("cannot list {}: {}", root.string(), ec.message()));
  if (occupied(r.kept_executable())) pieces.push_back({r.kept_executable(), gathered / version::kReleaseExecutable});
  if (pieces.empty()) return gathered;  // gathered before, and maybe moved on since
  for (const fs::path& folder : {gathered, gathered / "bin"})
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
      return io_error(fmt::format("cannot create {}: {}", folder.string(), std::strerror(errno)));
  for (const Piece& p : pieces) {
    if (auto ok = base::rename_no_replace(p.from, p.to); !ok) return io_error(ok.error().message());
    r.step("gathered");
  }
  sync_folder(root);
  sync_folder(root / "bin");
  return gathered;
}

constexpr SwapMethod kLinkSwitch{
    .new_in_place = linked_new_in_place,
    .old_in_place =
        [](const Run& r) {
          if (linked_new_in_place(r)) return false;
          // Until the launcher's name is taken, the executable there is the old release's.
          if (r.migrating()) return regular_file_at(r.launcher()) && release_in(r.release()).has_value();
          return r.current_names(r.st.previous) && release_in(r.st.previous).has_value();
        },
    .put_new_in =
        [](Run& r) -> Result<void> {
          if (r.migrating()) {
            // The old executable keeps a second name, to be put back by one rename.
            if (::unlink(r.kept_executable().c_str()) != 0 && errno != ENOENT)
              return io_error(fmt::format("cannot remove {}: {}", r.kept_executable().string(), std::strerror(errno)));
            if (::link(r.launcher().c_str(), r.kept_executable().c_str()) != 0)
              return io_error(fmt::format("cannot link {} to {}: {}", r.kept_executable().string(),
                                          r.launcher().string(), std::strerror(errno)));
            sync_folder(r.launcher().parent_path());
            r.step("executable kept");
            if (auto ok = place_link(r.current(), current_target(r.staged()), r.current_temporary()); !ok) return ok;
            r.step("current linked");
            if (auto ok = place_link(r.launcher(), kLauncherTarget, r.launcher_temporary()); !ok) return ok;
          } else if (auto ok = place_link(r.current(), current_target(r.staged()), r.current_temporary()); !ok) {
            return ok;
          }
          r.step("switched");
          return {};
        },
    .put_old_back =
        [](Run& r) -> Result<void> {
          if (r.migrating()) {
            if (::rename(r.kept_executable().c_str(), r.launcher().c_str()) != 0)
              return io_error(fmt::format("cannot rename {} to {}: {}", r.kept_executable().string(),
                                          r.launcher().string(), std::strerror(errno)));
            sync_folder(r.launcher().parent_path());
          } else if (auto ok = place_link(r.current(), current_target(r.st.previous), r.current_temporary()); !ok) {
            return ok;
          }
          r.step("switched back");
          return {};
        },
    .settle =
        [](Run& r) {
          (void)::unlink(r.current_temporary().c_str());
          (void)::unlink(r.launcher_temporary().c_str());
        },
    .discard_new = discard_new_release,
    .old_release =
        [](Run& r) -> Result<fs::path> {
          if (r.migrating()) return gather_unpacked_release(r);
          return fs::path(r.st.previous);
        },
};

const SwapMethod& method_of(const UpdateState& st) { return st.swap == "link" ? kLinkSwitch : kFolderSwap; }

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

// The old release into the backup folder: renamed there on one file system,
// else copied under a temporary name, renamed when whole, and only then
// removed.
Result<void> keep_old_release(Run& r, const SwapMethod& how) {
  if (r.st.backup.empty()) r.st.backup = new_backup_path(r.file.parent_path().parent_path() / "backup").string();
  auto old = how.old_release(r);
  if (!old) return std::unexpected(old.error());
  const fs::path backup = r.st.backup;
  if (!occupied(*old)) return r.record("installed");
  if (!occupied(backup)) {
    std::error_code ec;
    fs::create_directories(backup.parent_path(), ec);
    if (ec) return io_error(fmt::format("cannot create {}: {}", backup.parent_path().string(), ec.message()));
    auto moved = base::rename_no_replace(*old, backup);
    if (moved) {
      sync_folder(backup.parent_path());
      r.step("backup moved");
      return r.record("installed");
    }
    if (moved.error().code != std::errc::cross_device_link) return io_error(moved.error().message());
    const fs::path part = backup.parent_path() / fmt::format(".{}.part", backup.filename().string());
    if (auto ok = remove_tree(part); !ok) return ok;
    if (auto ok = copy_tree(*old, part, r.hook); !ok) return ok;
    r.step("backup whole");
    if (auto ok = base::rename_no_replace(part, backup); !ok) return io_error(ok.error().message());
    sync_folder(backup.parent_path());
    r.step("backup moved");
  }
  if (auto ok = remove_tree(*old); !ok) return ok;
  r.step("old removed");
  return r.record("installed");
}

// Takes the install from the state recorded, and what is on disk, to one
// of the states that end it.
Result<void> advance(Run& r) {
  if (r.st.release.empty() || r.st.staged.empty()) return {};  // recorded before installs could be taken on
  const SwapMethod& how = method_of(r.st);
  how.settle(r);
  const auto neither = [&] { return io_error(fmt::format("{} holds neither release", r.release().string())); };
  for (int steps = 0; steps < 8 && !r.st.done(); ++steps) {
    const std::string status = r.st.status;
    if (status == "unpacking") {
      // Nothing of a release half unpacked is used.
      if (auto ok = how.discard_new(r.st); !ok) return ok;
      r.st.detail = "the install stopped while the new release was unpacked";
      if (auto ok = r.record("abandoned"); !ok) return ok;
    } else if (status == "pending") {
      if (how.new_in_place(r)) {  // swapped, not yet recorded
        if (auto ok = r.record_swapped(); !ok) return ok;
        continue;
      }
      if (!how.old_in_place(r)) return neither();
      if (r.role == Role::start || !r.staged_is_new()) {
        // The helper went before the swap: the running release stays.
        if (auto ok = how.discard_new(r.st); !ok) return ok;
        r.st.detail = r.role == Role::start ? "the install stopped before the new release moved in"
                                            : "the new release is no longer beside the running one";
        if (auto ok = r.record("abandoned"); !ok) return ok;
        continue;
      }
      if (auto ok = how.put_new_in(r); !ok) return ok;
      if (auto ok = r.record_swapped(); !ok) return ok;
    } else if (status == "swapped") {
      if (!how.new_in_place(r)) {
        if (!how.old_in_place(r)) return neither();
        // Put back after a failed start.
        if (auto ok = how.discard_new(r.st); !ok) return ok;
        if (r.st.detail.empty()) r.st.detail = "the new release was put back";
        if (auto ok = r.record("rolled back"); !ok) return ok;
        continue;
      }
      if (r.role == Role::helper && !r.started) {
        // As every launcher starts it.
        if (auto starts = check_starts(r.release()); !starts) {
          r.st.detail = fmt::format("in place: {}", starts.error().message());
          if (auto ok = how.put_old_back(r); !ok) return ok;
          continue;  // on to "rolled back"
        }
        r.step("checked in place");
        start_release(r);
      }
      if (auto ok = keep_old_release(r, how); !ok) return ok;
    } else {
      return io_error(fmt::format("{}: unknown status {}", r.file.string(), status));
    }
  }
  return {};
}

}  // namespace

Result<void> discard_new_release(const UpdateState& st) {
  const fs::path root = st.release, staged = st.staged;
  if (root.empty() || staged.empty()) return {};
  const StepHook quiet;
  const Run view{{}, st, Role::start, quiet};
  // Never the release in use.
  if (linked_new_in_place(view) || (!view.migrating() && view.current_names(staged)))
    return io_error(fmt::format("{} is the release in use", staged.string()));
  if (!st.unpacked.empty())
    if (auto ok = remove_tree(st.unpacked); !ok) return ok;
  if (auto ok = remove_tree(staged); !ok) return ok;
  if (view.migrating()) {
    // Back to the release as it came: no links, no second name.
    if (link_at(view.current())) (void)::unlink(view.current().c_str());
    if (regular_file_at(view.launcher())) (void)::unlink(view.kept_executable().c_str());
    (void)::rmdir((root / kReleasesFolder).c_str());  // when empty
    sync_folder(root);
  }
  return {};
}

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
