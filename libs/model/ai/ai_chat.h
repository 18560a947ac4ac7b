#pragma once
// The chat panel's conversation with the assistant, without its window: what
// Enter in the chat box does (a quick command runs at once; a question goes
// to the model on a "pivra-ai-chat" thread), and what the editor's tick does
// with the reply (tool calls run against the project, their results go back
// to the model, at most 8 requests per user message). Lives on the UI thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.h"
#include "model/ai/ai_chat_job.h"
#include "model/ai/ai_tools.h"

namespace pivra::ai_chat {

inline constexpr unsigned kMaxRequestsPerMessage = 8;

// One line the chat panel shows.
struct ChatLine {
  enum class Who : std::uint8_t { user, assistant, tool };
  Who who = Who::assistant;
  std::string text;
  bool operator==(const ChatLine&) const = default;
};

// The open project the tools work on.
struct Workspace {
  project::Project& project;
  asset::AssetLibrary& assets;
  const project::RecordingStore& store;
};

class ChatSession {
 public:
  explicit ChatSession(ai_chat_job::Endpoints endpoints = {}) : endpoints_(std::move(endpoints)) {}

  // Enter in the chat box; ignored for blank text and while a request runs.
  void submit(std::string_view text, const settings::AiChatSettings& settings, Workspace workspace);
  // The editor's tick: takes a finished request's outcome, if any, runs its
  // tool calls and starts the next request. True when a line was added.
  bool poll(Workspace workspace);

  bool busy() const { return reply_.has_value(); }
  const std::vector<ai_chat_job::ChatMsg>& conversation() const { return conversation_; }
  const std::vector<ChatLine>& lines() const { return lines_; }

 private:
  void start_request(Workspace workspace);
  void take(ai_chat_job::Outcome outcome, Workspace workspace);
  void show(ChatLine::Who who, std::string text) { lines_.push_back({who, std::move(text)}); }

  ai_chat_job::Endpoints endpoints_;
  settings::AiChatSettings settings_;
  std::vector<ai_chat_job::ChatMsg> conversation_;
  std::vector<ChatLine> lines_;
  unsigned requests_ = 0;  // since the last user message
  std::optional<base::Receiver<ai_chat_job::Outcome>> reply_;
};

// A tool's answer as the chat shows it and the model reads it: compact JSON,
// or the error text.
std::string answer_text(const std::expected<json::Value, std::string>& answer);

}  // namespace pivra::ai_chat
