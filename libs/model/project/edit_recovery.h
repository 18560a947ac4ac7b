#pragma once
// A bundle whose edit.json does not read: why, and going on without it. The
// file is kept aside (never lost), and the edit the user chooses to go on
// from (the last one saved, else the newest of history.json, or none: the
// recording as it came) is written in its place. A session.json that does not
// read is kept aside the same way when the user opens the screen movie alone.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/project/edit_decision.h"
#include "model/project/session_manifest.h"

namespace pivra::project {

// Where an edit.json that does not read is kept when the user goes on.
inline constexpr std::string_view kUnreadableEditCopy = "edit.json.bad";
// A copy of edit.json as last saved (save_edit_to): the edit the user goes on
// from when edit.json no longer reads.
inline constexpr std::string_view kLastGoodEditCopy = "edit.json.good";

// The last good edit of the bundle: its copy of edit.json as last saved,
// when that reads.
std::optional<EditDecision> last_good_edit(const std::filesystem::path& bundle);

// Why the bundle's edit.json does not read; none when it reads or is not there.
std::optional<std::string> unreadable_edit(const std::filesystem::path& bundle);

// edit.json moved to edit.json.bad (an older copy there replaced) and
// `replacement` written in its place; without one the bundle opens from the
// recording, as a new take does. Nothing changes when the file cannot be moved.
std::expected<void, std::string> replace_unreadable_edit(const std::filesystem::path& bundle,
                                                         const std::optional<EditDecision>& replacement);

// Where a session.json that does not read is kept when the movie opens alone.
inline constexpr std::string_view kUnreadableSessionCopy = "session.json.bad";

// Why the bundle's session.json does not read; none when it reads or is not there.
std::optional<std::string> unreadable_session(const std::filesystem::path& bundle);

// session.json moved to session.json.bad (an older copy there replaced) and
// `replacement` written in its place. Nothing changes when the file cannot be moved.
std::expected<void, std::string> replace_unreadable_session(const std::filesystem::path& bundle,
                                                            const SessionManifest& replacement);

}  // namespace pivra::project
