#include "model/project/project.h"

#include "model/project/edit_recovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <system_error>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "model/project/bundle_file.h"
#include "model/project/clip_ops.h"
#include "model/project/edit_ranges.h"
#include "model/project/text.h"
#include "base/ascii.h"
#include "base/bundle_files.h"
#include "base/diag.h"
#include "base/replace_file.h"
#include "base/utf8.h"

namespace pivra::project {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kTrackHeaderBytes = 64;
constexpr std::streamoff kEventsTailBytes = 16384;

// The documents of a bundle are plain files: a link in their place is
// refused, and each is read up to a size no real one comes near.
constexpr base::ReadOptions kDocumentRead{.max_bytes = std::size_t{64} << 20, .follow_link = false};
constexpr base::ReadOptions kHistoryRead{.max_bytes = std::size_t{512} << 20, .follow_link = false};
// edit.json is pretty while its lean form is no larger than this (the
// pretty one then stays well within the read limit), lean past it.
constexpr std::size_t kPrettyEditFromLeanBytes = std::size_t{1} << 20;
constexpr base::ReadOptions kNameRead{.max_bytes = std::size_t{64} << 10, .follow_link = false};

SessionManifest blank_manifest() {
  SessionManifest m;
  m.format_version = kSessionFormatVersion;
  m.canvas = {1920, 1080};
  m.capture_rect = {0, 0, 1920, 1080};
  return m;
}

// Older files may hold a mode that disagrees with the enabled layer.
void repair_overlays(std::vector<overlay::OverlaySegment>& overlays) {
  using overlay::OverlayMode;
  for (auto& s : overlays) {
    if ((s.mode == OverlayMode::mask || s.mode == OverlayMode::highlight) &&
        s.mask.enabled != s.highlight.enabled)
      s.mode = s.mask.enabled ? OverlayMode::mask : OverlayMode::highlight;
    s.sync_mode();
  }
}

// The last component of a bundle path as a plain folder name in UTF-8.
std::optional<std::string> plain_folder_name(const fs::path& bundle) {
  fs::path p = bundle;
  if (p.filename().empty()) p = p.parent_path();
  std::string name = p.filename().string();
  if (name.empty() || name == "." || name == ".." || !base::is_valid_utf8(name)) return std::nullopt;
  return name;
}

std::optional<std::uint64_t> last_logged_event_ms(const fs::path& bundle, const RecordingStore& store) {
  std::ifstream in(bundle / base::bundle::kEventsLog, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  std::streamoff from = std::max<std::streamoff>(size - kEventsTailBytes, 0);
  in.seekg(from);
  std::string tail(static_cast<std::size_t>(size - from), '\0');
  if (!in.read(tail.data(), static_cast<std::streamsize>(tail.size()))) return std::nullopt;
  std::string text = to_valid_utf8(tail);
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t nl = rest.rfind('\n', rest.size() - 1);
    std::string_view line = nl == std::string_view::npos ? rest : rest.substr(nl + 1);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(0, nl);
    line = trim_white_space(line);
    if (line.empty()) continue;
    if (auto t = store.event_line_t_ms(line)) return t;
  }
  return std::nullopt;
}

// edit.json as read: a number past what its member can hold (1e39 for a
// 32-bit float, 2^64 for a 64-bit count) is taken as the nearest it holds,
// and a single value that does not read at all (a string for a number,
// 1000.5 for a count) is read as absent, so that it takes its default (an
// item of a list that then misses a field it needs goes from its list),
// every other member kept; each is named in `changed`, and `dropped` says
// whether any value went. The strict reader first, the fast one; the parsed tree only
// for a file it refuses.
std::expected<EditDecision, json::Error> read_edit_member_by_member(std::string_view text,
                                                                    std::vector<std::string>& changed, bool& dropped) {
  constexpr std::size_t kMostDropped = 256;
  auto strict = read_edit_decision(text);
  if (strict) return strict;
  auto tree = json::parse_str(text);
  if (!tree) return std::unexpected(std::move(strict.error()));
  std::vector<std::string> gone;
  for (;;) {
    json::ValueReader in(*tree, text);
    in.saturate_numbers();
    EditDecision out{};
    auto read = json::read(in, out);
    if (read) {
      for (json::Error& e : in.saturated()) changed.push_back(std::move(e.key));
      for (std::string& key : gone)
        if (std::find(changed.begin(), changed.end(), key) == changed.end()) changed.push_back(std::move(key));
      dropped = dropped || !gone.empty();
      return out;
    }
    // A value goes when it is a single value, or a record that misses a
    // member taken out before (named once, by that member); a list (one
    // past its length, say) or a record as the file wrote it stays, and the
    // edit does not read.
    const std::string& key = read.error().key;
    const json::Value* failed = in.failed_at();
    const bool holds_named = std::any_of(gone.begin(), gone.end(), [&](const std::string& g) {
      return g.size() > key.size() && g.starts_with(key) && (g[key.size()] == '.' || g[key.size()] == '[');
    });
    const bool single = failed && !failed->as_array() && !failed->as_object();
    if (gone.size() >= kMostDropped || key.empty() || !(single || (holds_named && failed->as_object())) ||
        !json::erase_value(*tree, failed, key))
      return std::unexpected(std::move(strict.error()));
    if (!holds_named) gone.push_back(key);
  }
}

// The name of a file beside edit.json that holds nothing yet, for an edit
// kept apart from it: "edit 2027-01-02 13.05.09.json".
std::string free_beside_name(const fs::path& bundle) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string stem = fmt::format("edit {:%Y-%m-%d %H.%M.%S}", local);
  std::string name = stem + ".json";
  std::error_code ec;
  for (int n = 2; fs::exists(bundle / name, ec) && n < 1000; ++n) name = fmt::format("{} ({}).json", stem, n);
  return name;
}

// read_edit_text, and whether a member that did not read went.
std::expected<EditDecision, json::Error> read_edit_text(std::string_view text, std::vector<std::string>& changed,
                                                        bool& dropped) {
  auto edit = read_edit_member_by_member(text, changed, dropped);
  if (!edit) return edit;
  for (std::string& key : fit_to_ranges(*edit))
    if (std::find(changed.begin(), changed.end(), key) == changed.end()) changed.push_back(std::move(key));
  edit->overlays.edit_all(repair_overlays);
  for (auto& b : edit->brolls.edit()) b = b.clamped();
  marker::normalize_markers(edit->markers.edit());
  return edit;
}

}  // namespace

std::expected<EditDecision, json::Error> read_edit_text(std::string_view text, std::vector<std::string>& changed) {
  bool dropped = false;
  return read_edit_text(text, changed, dropped);
}

// ---------------------------------------------------------------- edit.json as this side knows it

EditFile::EditFile(std::optional<std::string_view> text, EditDecision edit)
    : text_hash_(text ? std::optional(std::hash<std::string_view>{}(*text)) : std::nullopt), known_(std::move(edit)) {}

std::optional<EditFile::Stamp> EditFile::stamp_of(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return Stamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
               static_cast<std::uint64_t>(st.st_size),
               static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::optional<fs::path> EditFile::kept_beside() const {
  std::lock_guard guard(lock_);
  return beside_;
}

std::expected<EditFile::Saved, std::string> EditFile::save(const fs::path& bundle, const EditDecision& edit,
                                                           std::string_view text) {
  std::lock_guard guard(lock_);
  if (beside_) {
    if (auto r = write_bundle_file(bundle, beside_->filename().string(), text); !r) return std::unexpected(r.error());
    return Saved{Outcome::kept_beside, *beside_};
  }
  Outcome outcome = Outcome::written;
  auto written = write_bundle_file_with(
      bundle, base::bundle::kEdit, [&](const fs::path& target) -> std::expected<std::string, base::IoError> {
        // The file this side wrote last is still there: nothing to read.
        if (stamp_ && stamp_of(target) == stamp_) return std::string(text);
        auto now = base::read_file(target, kDocumentRead);
        // Gone since: nothing there to write over.
        if (!now && is_missing(now.error())) return std::string(text);
        if (!now) return std::unexpected(std::move(now.error()));
        if (text_hash_ && *text_hash_ == std::hash<std::string_view>{}(*now)) return std::string(text);
        // Changed since: written over only where it differs in its view record alone.
        std::vector<std::string> changed;
        if (auto theirs = read_edit_text(*now, changed); theirs && theirs->content_eq(known_)) return std::string(text);
        outcome = edit.content_eq(known_) ? Outcome::left_newer : Outcome::kept_beside;
        return std::unexpected(base::IoError{"edit.json changed since it was read",
                                             std::error_code(ECANCELED, std::generic_category())});
      });
  switch (outcome) {
    case Outcome::written:
      if (!written) return std::unexpected(written.error());
      text_hash_ = std::hash<std::string_view>{}(text);
      stamp_ = stamp_of(bundle / base::bundle::kEdit);
      known_ = edit;
      return Saved{};
    case Outcome::left_newer:
      diag::log("save_edit: edit.json changed since it was read; only this side's view differs, the file stays");
      return Saved{Outcome::left_newer, {}};
    case Outcome::kept_beside: break;
  }
  const std::string name = free_beside_name(bundle);
  if (auto r = write_bundle_file(bundle, name, text); !r) return std::unexpected(r.error());
  diag::log(fmt::format("save_edit: edit.json changed since it was read; this side's edit is kept as {}", name));
  beside_ = bundle / name;
  return Saved{Outcome::kept_beside, *beside_};
}

std::expected<Project, std::string> Project::open(const fs::path& bundle) {
  auto session_text = base::read_file(bundle / base::bundle::kSession, kDocumentRead);
  if (!session_text) {
    if (is_missing(session_text.error())) return std::unexpected("missing session.json, cannot open project");
    return std::unexpected(system_message(session_text.error()));
  }
  auto manifest = json::from_str<SessionManifest>(*session_text);
  if (!manifest) return std::unexpected("failed to parse session.json: " + manifest.error().message());
  if (manifest->format_version > kSessionFormatVersion)
    return std::unexpected("this recording was created by a newer Vantrel; please update the app");

  EditDecision edit;
  std::vector<std::string> changed;
  auto edit_text = base::read_file(bundle / base::bundle::kEdit, kDocumentRead);
  if (edit_text) {
    bool dropped = false;
    auto parsed = read_edit_text(*edit_text, changed, dropped);
    if (!parsed) return std::unexpected("failed to parse edit.json: " + parsed.error().message());
    edit = std::move(*parsed);
    // What did not read is kept as it was beside the edit, for the next save replaces it.
    if (dropped) {
      if (auto kept = write_bundle_file(bundle, std::string(kUnreadableEditCopy), *edit_text); !kept)
        diag::log(fmt::format("open: {}: edit.json as it was could not be kept: {}", bundle.string(), kept.error()));
    }
  } else if (!is_missing(edit_text.error())) {
    return std::unexpected(system_message(edit_text.error()));
  } else {
    (void)fit_to_ranges(edit);
  }

  std::uint32_t stored_version = edit.edit_schema_version;
  if (stored_version < 2) edit.edit_schema_version = kEditSchemaVersion;

  Project project{std::move(edit), std::move(*manifest), bundle};
  project.edit_file = std::make_shared<EditFile>(
      edit_text ? std::optional<std::string_view>(*edit_text) : std::nullopt, project.edit);
  if (!changed.empty())
    diag::log(fmt::format("open: {}: values out of range brought into it: {}", bundle.string(), fmt::join(changed, ", ")));
  project.changed_on_open = std::move(changed);
  // A newer version may hold members this one does not know, which a save
  // would drop.
  if (stored_version > kEditSchemaVersion)
    project.read_only = "this project was saved by a newer Vantrel; it opens read-only, please "
                        "update the app to change it";
  // The recording kept running through its pauses: the first clip list leaves
  // them out (the media stays, so the user can bring it back).
  if (project.edit.clips.empty() && !project.manifest.pauses.empty()) {
    static const BundleRecordingStore store;
    if (auto media_ms = peek_event_duration_ms(bundle, store); media_ms && *media_ms > 0) {
      project.edit.clips = first_clips(*media_ms, project.manifest.pauses);
      (void)project.save_edit();
      return project;
    }
  }
  // An unversioned file is written back once in the current form.
  if (edit_text && stored_version == 0) (void)project.save_edit();
  return project;
}

std::expected<Project, std::string> Project::create_blank(const fs::path& bundle) {
  if (auto made = base::create_private_folder(bundle); !made) return std::unexpected(made.error().code.message());
  std::error_code ec;
  if (fs::exists(bundle / base::bundle::kSession, ec)) return std::unexpected("project already exists");
  SessionManifest manifest = blank_manifest();
  auto text = json::to_string_pretty(manifest);
  if (!text) return std::unexpected(text.error().message());
  if (auto r = write_bundle_file(bundle, base::bundle::kSession, *text); !r) return std::unexpected(r.error());
  Project project{EditDecision{}, std::move(manifest), bundle};
  project.edit_file = std::make_shared<EditFile>(std::nullopt, project.edit);
  if (auto r = project.save_edit(); !r) return std::unexpected(r.error());
  return project;
}

std::expected<void, std::string> Project::save_edit() const {
  if (!bundle_dir) return {};
  if (read_only) return std::unexpected(*read_only);
  if (auto saved = save_edit_to(*bundle_dir, edit, {}, edit_file.get()); !saved) return std::unexpected(saved.error());
  return {};
}

EditSaved save_edit_to(const fs::path& bundle, const EditDecision& edit, const std::function<void(const EditSaved&)>& saved,
                       EditFile* file) {
  auto text = edit_json_text(edit);
  EditSaved written = [&]() -> EditSaved {
    if (!text) return std::unexpected(text.error());
    if (file) return file->save(bundle, edit, *text);
    if (auto r = write_bundle_file(bundle, base::bundle::kEdit, *text); !r) return std::unexpected(r.error());
    return EditFile::Saved{};
  }();
  if (saved) saved(written);
  // The last good edit is the one edit.json holds.
  if (!written || written->outcome != EditFile::Outcome::written) return written;
  // The edit itself is saved: a copy that fails only leaves the older one.
  if (auto kept = write_bundle_file(bundle, kLastGoodEditCopy, *text); !kept)
    diag::log(fmt::format("save_edit: the last good edit was not kept: {}", kept.error()));
  return written;
}

std::expected<std::string, std::string> edit_json_text(const EditDecision& edit) {
  // The lean form first: the smallest (what the reader fills in by itself
  // left out), it says whether the file fits at all and is the one kept
  // for a large edit; only a small one is written again, pretty (some four
  // times the compact size), for people to read.
  auto lean = write_edit_decision(edit, json::Layout::lean);
  if (!lean) return std::unexpected(lean.error().message());
  if (lean->size() > kDocumentRead.max_bytes)
    return std::unexpected(fmt::format("the edit takes {:.1f} MiB, more than the {} MiB a project reads back; "
                                       "edit.json was left as it was",
                                       double(lean->size()) / (1 << 20), kDocumentRead.max_bytes >> 20));
  if (lean->size() > kPrettyEditFromLeanBytes) return std::move(*lean);
  auto pretty = write_edit_decision(edit, json::Layout::pretty);
  if (!pretty || pretty->size() > kDocumentRead.max_bytes) return std::move(*lean);
  return std::move(*pretty);
}

bool Project::has_track_file(TrackKind kind, const RecordingStore& store) const {
  if (!bundle_dir) return false;
  auto file = store.resolve_track_path(*bundle_dir, manifest.tracks, kind);
  if (!file) return false;
  std::error_code ec;
  auto size = fs::file_size(*file, ec);
  return !ec && size > kTrackHeaderBytes;
}

std::expected<void, std::string> Project::save_history(const std::vector<EditDecision>& undo,
                                                       const std::vector<EditDecision>& redo) const {
  if (!bundle_dir) return {};
  if (read_only) return std::unexpected(*read_only);
  auto text = write_history(History{undo, redo});
  if (!text) return std::unexpected(text.error().message());
  return write_bundle_file(*bundle_dir, base::bundle::kHistory, *text);
}

History Project::load_history(const fs::path& bundle) {
  const fs::path path = bundle / base::bundle::kHistory;
  auto text = base::read_file(path, kHistoryRead);
  if (!text) {
    // Left as it is: save_history does not overwrite a file it cannot read.
    if (!is_missing(text.error()))
      diag::warn(fmt::format("history: {}; the undo history starts empty", text.error().message()));
    return {};
  }
  auto history = read_history(*text);
  if (!history) {
    const fs::path kept = bundle / base::bundle::kHistoryBackup;
    std::error_code ec;
    fs::rename(path, kept, ec);
    diag::warn(fmt::format("history: {} does not read ({}); the undo history starts empty, {}",
                           path.string(), history.error().message(),
                           ec ? fmt::format("and the file could not be kept aside ({})", ec.message())
                              : fmt::format("the file is kept as {}", kept.string())));
    return {};
  }
  for (auto* list : {&history->undo, &history->redo})
    for (auto& e : *list) {
      if (e.edit_schema_version == 0) e.edit_schema_version = kEditSchemaVersion;
      (void)fit_to_ranges(e);
    }
  return std::move(*history);
}

std::string Project::name() const { return bundle_dir ? project_title(*bundle_dir) : "Untitled"; }

std::optional<std::uint64_t> peek_event_duration_ms(const fs::path& bundle, const RecordingStore& store) {
  auto samples = store.peek_duration_ms(bundle);
  auto events = store.max_event_t_ms(bundle);
  if (!events) events = last_logged_event_ms(bundle, store);
  if (samples && events) return std::max(*samples, *events);
  return samples ? samples : events;
}

std::expected<std::string, TitleError> sanitize_project_title(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t begin = pos;
    char32_t c = next_char(text, pos);
    bool invalid = c == 0xFFFD && pos - begin == 1;
    if (invalid || c <= 0x1F || (c >= 0x7F && c <= 0x9F)) continue;
    kept.append(text.substr(begin, pos - begin));
  }
  std::string_view trimmed = trim_white_space(kept);
  std::string title(trimmed.substr(0, prefix_bytes(trimmed, kMaxTitleChars)));
  if (title.empty()) return std::unexpected(TitleError{TitleError::Kind::invalid_input, "name cannot be empty"});
  return title;
}

std::optional<std::string> read_project_title(const fs::path& bundle) {
  auto text = base::read_file(bundle / base::bundle::kName, kNameRead);
  if (!text) return std::nullopt;
  auto record = json::from_str<ProjectNameRecord>(*text);
  if (!record) return std::nullopt;
  auto title = sanitize_project_title(record->name);
  if (!title) return std::nullopt;
  return *title;
}

std::expected<void, TitleError> write_project_title(const fs::path& bundle, std::string_view title) {
  auto folder = plain_folder_name(bundle);
  if (!folder || !is_project_bundle_name(*folder))
    return std::unexpected(TitleError{TitleError::Kind::invalid_input, "can only name Cobrune projects"});
  auto clean = sanitize_project_title(title);
  if (!clean) return std::unexpected(clean.error());
  auto text = json::to_string_pretty(ProjectNameRecord{*clean});
  if (!text) return std::unexpected(TitleError{TitleError::Kind::io, text.error().message()});
  if (auto r = write_bundle_file(bundle, base::bundle::kName, *text); !r) return std::unexpected(TitleError{TitleError::Kind::io, r.error()});
  return {};
}

std::string project_title(const fs::path& bundle) {
  if (auto title = read_project_title(bundle)) return *title;
  if (auto folder = plain_folder_name(bundle)) return project_display_stem(*folder);
  return "Untitled";
}

bool is_project_bundle_name(std::string_view file_name) {
  std::size_t dot = file_name.rfind('.');
  return dot != std::string_view::npos && base::ascii_iequals(file_name.substr(dot + 1), kProjectExtension);
}

std::string project_display_stem(std::string_view file_name) {
  if (!is_project_bundle_name(file_name)) return std::string(file_name);
  return std::string(file_name.substr(0, file_name.rfind('.')));
}

fs::path with_project_extension(const fs::path& path) {
  std::string ext = path.extension().string();
  if (!ext.empty() && base::ascii_iequals(std::string_view(ext).substr(1), kProjectExtension)) return path;
  fs::path out = path;
  out.replace_extension(kProjectExtension);
  return out;
}

}  // namespace pivra::project
