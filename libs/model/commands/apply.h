#pragma once
// Applying a Command to an open project, and turning an AI tool call into a
// Command. The editor, the automation layer and the assistant all edit
// through apply.

#include <expected>
#include <optional>
#include <string_view>

#include "model/commands/command.h"
#include "model/library/asset.h"
#include "model/project/project.h"

namespace pivra::command {

struct ApplyOutcome {
  // Always an object whose first key is "ok".
  json::Value result;
  // The edit decision changed: refresh, take the undo snapshot and save.
  bool changed = false;
  // Only the view state changed (the playhead), or the host is asked to act.
  bool view_changed = false;
  // "timeline_split": the clip that was split (the new piece follows it).
  std::optional<std::size_t> split_clip = std::nullopt;
};

// Runs on a copy of the edit decision and stores it only when the command
// succeeds, so a command that fails part-way changes nothing. `assets` is
// needed only by "broll_add"; `store` answers the recording's length when an
// empty clip list is seeded.
std::expected<ApplyOutcome, HostError> apply(project::Project& project,
                                             const asset::AssetLibrary* assets,
                                             const Command& command,
                                             const project::RecordingStore& store);
std::expected<ApplyOutcome, HostError> apply(project::Project& project,
                                             const asset::AssetLibrary* assets,
                                             const Command& command);

// The Command of an AI tool call; none for the query tools that the caller
// answers itself. The arguments come from a remote model and are checked:
// millisecond and id values must be integers, numbers finite, colours "#"
// and 6 or 8 hex digits, file names plain names.
std::expected<std::optional<Command>, HostError> from_tool(std::string_view tool,
                                                           const json::Value& args);

}  // namespace pivra::command
