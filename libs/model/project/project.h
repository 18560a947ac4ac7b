#pragma once
// A project bundle: a folder "<name>.cobrune" holding session.json, edit.json,
// history.json and name.json beside the recording's media and events. Every
// file is replaced atomically, so a crash mid-save keeps the old one.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/project/edit_decision.h"
#include "model/project/session_manifest.h"

namespace pivra::project {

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

// Writes edit.json of `bundle` as edit_json_text gives it, then the same
// text as the last good edit (edit_recovery.h): the edit to go on from when
// edit.json breaks afterwards is the newest one saved. `saved` is told the
// outcome for edit.json itself, before the copy is written.
std::expected<void, std::string> save_edit_to(
    const std::filesystem::path& bundle, const EditDecision& edit,
    const std::function<void(const std::expected<void, std::string>&)>& saved = {});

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
