#pragma once
// What the chat box shows the user for the quick commands typed into it: a
// line in the interface's language made from a tool's answer (the model
// reads the JSON itself), and the commands' list for a "/" line that is
// none of them.

#include <expected>
#include <string>
#include <string_view>

#include "json/value.h"

namespace pivra::ai_tools {

// "Split at 0:04.0: 3 clips", "Zooms:\n#1 0:01.0–0:03.0 ×1.6", or the error
// text, for `tool` asked with the arguments `asked`. A tool without a line
// of its own shows its answer as indented JSON.
std::string quick_answer_text(std::string_view tool, const json::Value& asked,
                              const std::expected<json::Value, std::string>& answer);

// The chat's answer to `text`, a line that starts with "/" but is no
// command: the forms of the commands its word starts (of all of them for a
// word none starts), under a line saying whether the word is unknown.
std::string slash_help(std::string_view text);

}  // namespace pivra::ai_tools
