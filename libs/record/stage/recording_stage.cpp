#include "record/stage/recording_stage.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <system_error>
#include <thread>

#include "model/settings/log_sink.h"
#include "record/stage/desktop_settings.h"
#include "base/replace_file.h"
#include "base/thread_name.h"

namespace pivra::recording_stage {
namespace {

void log(std::string_view line) { settings::log_line(fmt::format("recording stage: {}", line)); }

bool wanted(const StageOptions& o, StagePart part) {
  switch (part) {
    case StagePart::desktop_icons: return o.hide_desktop_icons;
    case StagePart::dock: return o.hide_dock;
    case StagePart::menu_bar: return o.hide_menu_bar;
  }
  return false;
}

// Whether the part was already hiding: none when this desktop has no
// setting for it, else true when every setting read is at its staged value.
struct PartReading {
  bool any = false;
  bool all_staged = true;
  std::optional<bool> hiding() const { return any ? std::optional(all_staged) : std::nullopt; }
};

void spawn_detached(const char* name, std::function<void()> work) {
  try {
    std::thread([name, work = std::move(work)] {
      base::set_current_thread_name(name);
      work();
    }).detach();
  } catch (const std::system_error&) {
    // No thread, no stage: the recording goes on without it.
  }
}

}  // namespace

bool is_empty(const StageOptions& o) {
  return o.menu_bar_item_keys.empty() && !o.hide_desktop_icons && !o.hide_dock &&
         !o.hide_menu_bar && !o.hide_other_apps;
}

std::shared_ptr<Stage> Stage::create(std::filesystem::path config_dir, CommandRunner& runner,
                                     WindowManager& windows, Spawn spawn) {
  if (!spawn) spawn = &spawn_detached;
  return std::shared_ptr<Stage>(new Stage(std::move(config_dir), runner, windows, std::move(spawn)));
}

bool Stage::applied() const {
  std::lock_guard lock(applied_mutex_);
  return stage_applied_;
}

StageRoduzeda Stage::take_snapshot(const StageOptions& options) {
  StageRoduzeda snap;
  PartReading readings[3];
  for (const DesktopSetting& s : desktop_settings()) {
    if (!wanted(options, s.part)) continue;
    std::optional<std::string> value = read_setting(run_, s);
    if (!value) continue;
    PartReading& r = readings[static_cast<int>(s.part)];
    r.any = true;
    if (*value == s.staged) continue;
    r.all_staged = false;
    snap.changes.push_back({std::string(s.id), std::move(*value)});
  }
  if (options.hide_desktop_icons) {
    // "previous" is whether the icons were shown.
    auto hiding = readings[static_cast<int>(StagePart::desktop_icons)].hiding();
    snap.desktop = DesktopQorm{hiding ? std::optional(!*hiding) : std::nullopt};
  }
  if (!options.menu_bar_item_keys.empty())
    log(fmt::format("the panel shows no per-application tray icons that could be hidden; {} "
                    "asked for, none hidden",
                    options.menu_bar_item_keys.size()));
  if (options.hide_dock)
    snap.dock = DockQorm{readings[static_cast<int>(StagePart::dock)].hiding(), std::nullopt};
  if (options.hide_menu_bar)
    snap.menu_bar = MenuBarQorm{readings[static_cast<int>(StagePart::menu_bar)].hiding()};
  snap.other_apps = options.hide_other_apps;
  if (options.hide_other_apps) {
    snap.hidden_windows = windows_.other_apps_windows();
    // The window the user works in gets the focus back with the others.
    if (std::optional<WindowId> active = windows_.active_window();
        active && std::ranges::find(snap.hidden_windows, *active) != snap.hidden_windows.end())
      snap.focused_window = *active;
  }
  return snap;
}

void Stage::change_desktop(const StageRoduzeda& snap) {
  for (const SettingChange& c : snap.changes)
    if (const DesktopSetting* s = find_desktop_setting(c.setting)) write_setting(run_, *s, s->staged);
  for (WindowId w : snap.hidden_windows) windows_.minimise(w);
}

bool Stage::apply(const StageOptions& options) { return stage(options, std::nullopt); }

bool Stage::stage(const StageOptions& options, std::optional<std::uint64_t> asked_at) {
  if (is_empty(options)) return false;
  // The work first, then the check: a restore that cleared the flag while
  // this waited has already run, and one that comes now runs after.
  std::lock_guard work(work_mutex_);
  {
    // Checked and set in one step: of two applies at once only one stages.
    std::lock_guard lock(applied_mutex_);
    if (stage_applied_) return false;
    if (asked_at && *asked_at != restores_) return false;
    stage_applied_ = true;
  }
  std::error_code ec;
  if (std::filesystem::exists(snapshot_path(), ec)) restore_snapshot();

  StageRoduzeda snap = take_snapshot(options);
  auto text = snap.serialize();
  std::expected<void, base::IoError> written;
  std::filesystem::create_directories(dir_, ec);
  // Never over a snapshot that is there but could not be read: it holds the
  // desktop as it was before an earlier stage.
  if (!text) written = std::unexpected(base::IoError{text.error().message(), {}});
  else
    written = base::replace_file(snapshot_path(), *text,
                                 {.temp_name = {}, .new_file_mode = 0644, .keep_mode = true,
                                  .follow_link = false, .keep_unreadable = true});
  if (!written) {
    // Without a snapshot nothing could be put back: change nothing.
    log(fmt::format("not staging the desktop, the snapshot cannot be written ({})",
                    written.error().message()));
    std::lock_guard lock(applied_mutex_);
    stage_applied_ = false;
    return false;
  }
  change_desktop(snap);
  return true;
}

void Stage::note_restore() {
  {
    std::lock_guard lock(applied_mutex_);
    stage_applied_ = false;
    ++restores_;
  }
  std::lock_guard lock(shot_mutex_);
  shot_owns_stage_ = false;
}

void Stage::restore() {
  note_restore();
  std::lock_guard work(work_mutex_);
  restore_snapshot();
}

void Stage::restore_snapshot() {
  const std::filesystem::path path = snapshot_path();
  auto bytes = base::read_file(path, {.max_bytes = std::size_t{4} << 20, .follow_link = true});
  if (!bytes) {
    if (bytes.error().code != std::errc::no_such_file_or_directory)
      log(fmt::format("{} cannot be read, nothing restored ({})", path.string(),
                      bytes.error().message()));
    return;
  }
  auto snap = StageRoduzeda::from_slice(*bytes);
  std::error_code ec;
  if (!snap) {
    const std::filesystem::path kept = dir_ / kBrokenSnapshotName;
    std::filesystem::rename(path, kept, ec);
    log(fmt::format("{} does not read ({}), nothing restored; it is kept as {}", path.string(),
                    snap.error().message(), ec ? path.string() : kept.string()));
    return;
  }
  for (const SettingChange& c : snap->changes) {
    if (const DesktopSetting* s = find_desktop_setting(c.setting)) write_setting(run_, *s, c.previous);
    else log(fmt::format("unknown setting {} in the snapshot left alone", c.setting));
  }
  if (!snap->hidden_windows.empty()) windows_.show_again(snap->hidden_windows, snap->focused_window);
  // Only now that everything is back: a crash above leaves the snapshot for
  // the next restore.
  if (!std::filesystem::remove(path, ec) && ec)
    log(fmt::format("{} cannot be deleted ({})", path.string(), ec.message()));
}

void Stage::apply_in_background(StageOptions options) {
  if (is_empty(options)) return;
  std::uint64_t asked_at;
  {
    std::lock_guard lock(applied_mutex_);
    asked_at = restores_;
  }
  spawn_("pivra-stage-apply",
         [self = shared_from_this(), o = std::move(options), asked_at] { self->stage(o, asked_at); });
}

void Stage::restore_in_background() {
  // Counted now as well as when the thread runs: an apply thread that has
  // not staged yet sees it and stages nothing.
  note_restore();
  spawn_("pivra-stage-restore", [self = shared_from_this()] { self->restore(); });
}

bool Stage::apply_for_screenshot(const StageOptions& options) {
  bool applied_now = apply(options);
  if (applied_now) {
    std::lock_guard lock(shot_mutex_);
    shot_owns_stage_ = true;
  }
  return applied_now;
}

bool Stage::restore_if_shot_owned() {
  bool owned;
  {
    std::lock_guard lock(shot_mutex_);
    owned = std::exchange(shot_owns_stage_, false);
  }
  if (owned) restore_in_background();
  return owned;
}

bool Stage::desktop_icons_visible() {
  bool any = false;
  for (const DesktopSetting& s : desktop_settings()) {
    if (s.part != StagePart::desktop_icons) continue;
    auto v = read_setting(run_, s);
    if (!v) continue;
    any = true;
    if (*v != s.staged) return true;
  }
  return !any;
}

void Stage::set_desktop_icons_visible(bool visible) {
  for (const DesktopSetting& s : desktop_settings()) {
    if (s.part != StagePart::desktop_icons) continue;
    auto v = read_setting(run_, s);
    if (!v) continue;
    bool shown = *v != s.staged;
    if (shown != visible) write_setting(run_, s, visible ? s.shown : s.staged);
  }
}

bool Stage::toggle_desktop_icons() {
  bool visible = !desktop_icons_visible();
  set_desktop_icons_visible(visible);
  return visible;
}

Stage& process_stage() {
  static const std::shared_ptr<Stage> stage =
      Stage::create(settings::config_dir(), system_command_runner(), x11_window_manager());
  return *stage;
}

bool apply(const StageOptions& options) { return process_stage().apply(options); }
void restore() { process_stage().restore(); }
void apply_in_background(StageOptions options) {
  process_stage().apply_in_background(std::move(options));
}
void restore_in_background() { process_stage().restore_in_background(); }
bool apply_for_screenshot(const StageOptions& options) {
  return process_stage().apply_for_screenshot(options);
}
void restore_if_shot_owned() { process_stage().restore_if_shot_owned(); }
void set_desktop_icons_visible(bool visible) { process_stage().set_desktop_icons_visible(visible); }
bool toggle_desktop_icons() { return process_stage().toggle_desktop_icons(); }

}  // namespace pivra::recording_stage
