#pragma once
// The assistant's tools: the catalogue the chat model is offered, the calls it
// makes against the open project, and the quick commands typed into the chat
// box. Editing tools go through the edit commands (command::from_tool and
// command::apply), so a model's arguments meet the same checks as any edit.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "model/library/asset.h"
#include "model/project/project.h"

namespace pivra::ai_tools {

struct ToolSpec {
  std::string name;
  std::string description;
  json::Value parameters;  // JSON Schema: "type", "properties", then "required" when any
};

// The 20 tools, in a fixed order; a fresh list on every call.
std::vector<ToolSpec> tool_specs();

// Whether the catalogue offers a tool of this name (exact, case-sensitive).
bool in_catalogue(std::string_view name);

// The list records of the reading tools, in the project's own order.
json::Value zooms_json(const std::vector<project::ZoomSegment>& zooms);
json::Value overlays_json(const overlay::OverlayList& overlays);
json::Value brolls_json(const std::vector<broll::BrollSegment>& brolls);
json::Value assets_json(const std::vector<asset::Asset>& assets);

// The summary's duration: the clips' lengths added up, or the recording's
// length from its event store when that is longer.
std::uint64_t project_duration_ms(const project::Project& project, const project::RecordingStore& store);

// The answer to "export_start" without a window to carry it out.
inline constexpr std::string_view kExportNeedsEditor = "exports are started from the editor window";

// Runs one tool call on the open project (UI thread). Only the catalogue's
// tools run: the command layer's other operations (transcription, style
// changes) are refused as unknown tools; "export_start" only answers the
// request, which the window carries out after the user's yes. Editing tools change
// `project` and save edit.json and the asset index; the answer is a JSON
// value, a failure its error text. An edit stays applied when a later save
// fails.
std::expected<json::Value, std::string> call_tool(project::Project& project, asset::AssetLibrary& assets,
                                                  std::string_view name, const json::Value& args,
                                                  const project::RecordingStore& store);
std::expected<json::Value, std::string> call_tool(project::Project& project, asset::AssetLibrary& assets,
                                                  std::string_view name, const json::Value& args);

// A quick command of the chat box: a tool of the catalogue and its arguments.
struct ChatCommand {
  std::string tool;
  json::Object args;
  bool operator==(const ChatCommand&) const = default;
};

// "/seek 1500", "/trim 0 100 900", "list zooms", "项目摘要"...; none when the
// text is a question for the model.
std::optional<ChatCommand> parse_chat_command(std::string_view text);

// Each slash command's form, in the order the chat lists them: the first
// word with its arguments, then the other words ("/seek <ms> · /playhead");
// only the commands with a word that starts with `prefix` (the word typed
// after "/"), all of them for an empty one.
std::vector<std::string> slash_command_forms(std::string_view prefix = {});

}  // namespace pivra::ai_tools
