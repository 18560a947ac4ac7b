#pragma once
// A project bundle: a folder "<name>.cobrune" holding session.json, edit.json,
// history.json and name.json beside the recording's media and events. Every
// file is replaced atomically, so a crash mid-save keeps the old one.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/project/edit_decision.h"
#include "model/project/session_manifest.h"

namespace pivra::project {

// What this side last read from or wrote to a bundle's edit.json. A save
// through it first looks at the file, under the bundle's save lock, and
// never writes over one that changed since (another window's save, another
// copy of the app's, another program's): where only this side's view
// record differs (its playhead, its switches) the newer file stays as it
// is; where this side changed the edit too, its edit goes to a file of its
// own beside edit.json, and every later save of this side goes there.
class EditFile {
 public:
  enum class Outcome : std::uint8_t { written, left_newer, kept_beside };
  struct Saved {
    Outcome outcome = Outcome::written;
    std::filesystem::path beside;  // where this side's edit went, when kept beside
  };
  // The file as it was read (`text`, none when there was none) and the edit read from it.
  EditFile(std::optional<std::string_view> text, EditDecision edit);
  // Writes `text`, the edit's own, as edit.json of `bundle` unless the file changed since.
  std::expected<Saved, std::string> save(const std::filesystem::path& bundle, const EditDecision& edit,
                                         std::string_view text);
  // Where this side's edit goes since edit.json changed under it; none while it goes to edit.json.
  std::optional<std::filesystem::path> kept_beside() const;

 private:
  // The file as written or read: by its identity (a save replaces the file,
  // so another save gives it another), else by its text.
  struct Stamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const Stamp&) const = default;
  };
  static std::optional<Stamp> stamp_of(const std::filesystem::path& file);

  mutable std::mutex lock_;
  std::optional<std::size_t> text_hash_;  // none: there was no file
  std::optional<Stamp> stamp_;
  EditDecision known_;
  std::optional<std::filesystem::path> beside_;
};

struct Project {
  EditDecision edit;
  SessionManifest manifest;
  // Absent for a project built in memory; saving then does nothing.
  std::optional<std::filesystem::path> bundle_dir;
  // Why saves are refused (the edit.json is of a newer version), for the
  // user to see; none for a project that saves.
  std::optional<std::string> read_only = {};
  // The keys of edit.json whose values were out of range and were brought
  // into it when the project opened ("cursor.scale"), for the user to be
  // told; saved as they are now at the next save.
  std::vector<std::string> changed_on_open = {};
  // edit.json as this side knows it, which its saves go through; none for a
  // project built in memory.
  std::shared_ptr<EditFile> edit_file = {};

  // Refuses a session.json of a newer version than this one; an edit.json of
  // a newer version opens read-only.
  static std::expected<Project, std::string> open(const std::filesystem::path& bundle);
  static std::expected<Project, std::string> create_blank(const std::filesystem::path& bundle);
  // Writes edit.json as edit_json_text gives it; a text that would not read
  // back fails before the file is touched.
  std::expected<void, std::string> save_edit() const;

  // A track counts only when its file holds more than a header.
  bool has_track_file(TrackKind kind, const RecordingStore& store) const;

  std::expected<void, std::string> save_history(const std::vector<EditDecision>& undo,
                                                const std::vector<EditDecision>& redo) const;
  // Never fails: anything wrong gives an empty history, and is logged. A file
  // that does not parse is kept aside as history.json.bak; one that cannot be
  // read stays, and save_history refuses to overwrite it.
  static History load_history(const std::filesystem::path& bundle);

  // The title to show.
  std::string name() const;
};

// edit.json as saved: pretty, or lean for a large edit (chosen by the lean
// form's size, the only one written of a large edit); an edit that even in
// the lean form is larger than open() reads, or that the writers refuse (a
// list longer than kEditListCap), gives the reason.
std::expected<std::string, std::string> edit_json_text(const EditDecision& edit);

// Writes edit.json of `bundle` as edit_json_text gives it (through `file`
// when given: not over a newer file), then the same text as the last good
// edit (edit_recovery.h): the edit to go on from when edit.json breaks
// afterwards is the newest one saved. `saved` is told the outcome for
// edit.json itself, before the copy is written.
using EditSaved = std::expected<EditFile::Saved, std::string>;
EditSaved save_edit_to(const std::filesystem::path& bundle, const EditDecision& edit,
                       const std::function<void(const EditSaved&)>& saved = {}, EditFile* file = nullptr);

// An edit.json's text read as a project opens it: numbers past their member
// taken as the nearest it holds and values out of range brought into range
// (their keys added to `changed`), older overlays, b-roll and markers put in
// order. The version stays as stored.
std::expected<EditDecision, json::Error> read_edit_text(std::string_view text, std::vector<std::string>& changed);

// The media length of a bundle without opening it: the larger of the sample
// tables' end and the last event.
std::optional<std::uint64_t> peek_event_duration_ms(const std::filesystem::path& bundle,
                                                    const RecordingStore& store);

// ---------------------------------------------------------------- titles

inline constexpr std::string_view kProjectExtension = "cobrune";
inline constexpr std::size_t kMaxTitleChars = 64;

struct TitleError {
  enum class Kind { invalid_input, io } kind;
  std::string text;

  const std::string& message() const { return text; }
};

struct ProjectNameRecord {
  std::string name;
};
PIVRA_RECORD(ProjectNameRecord, "ProjectNameRecord",
             field("name", &ProjectNameRecord::name, required));

std::expected<std::string, TitleError> sanitize_project_title(std::string_view text);
std::optional<std::string> read_project_title(const std::filesystem::path& bundle);
std::expected<void, TitleError> write_project_title(const std::filesystem::path& bundle,
                                                    std::string_view title);
std::string project_title(const std::filesystem::path& bundle);
bool is_project_bundle_name(std::string_view file_name);
std::string project_display_stem(std::string_view file_name);
std::filesystem::path with_project_extension(const std::filesystem::path& path);

}  // namespace pivra::project
