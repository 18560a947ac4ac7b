#pragma once
// The chat panel's conversation with the assistant, without its window: what
// Enter in the chat box does (a quick command runs at once; a question goes
// to the model on a "pivra-ai-chat" thread), and what the editor's tick does
// with the reply (tool calls run against the project, their results go back
// to the model, at most 8 requests per user message). Lives on the UI thread.

#include <cstdint>
#include <expected>
#include <functional>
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

// How a window runs the assistant's tools instead of calling them on the
// project directly (its undo, saving and the view following the edit), and
// which calls wait for the user's yes: the session asks and holds the rest
// of the reply until answer_consent.
struct ToolHost {
  std::function<std::expected<json::Value, std::string>(const std::string& name, const json::Value& args)> run;
  std::function<bool(std::string_view name)> needs_consent;
  std::function<void(const ai_chat_job::ToolCall& call)> ask;
};

// Whether a model's call reaches outside the project and waits for the
// user: importing a file, starting an export.
bool tool_needs_consent(std::string_view name);

// The answer a declined call gives the model.
inline constexpr std::string_view kDeclined = "the user declined this action";

class ChatSession {
 public:
  explicit ChatSession(ai_chat_job::Endpoints endpoints = {}) : endpoints_(std::move(endpoints)) {}

  // Enter in the chat box; ignored for blank text and while a request runs.
  // The line shows as the user's, then: a quick command's answer; the
  // commands' list for another line that starts with "/" (never sent to the
  // model); the note that a provider is needed; or the model's reply.
  void submit(std::string_view text, const settings::AiChatSettings& settings, Workspace workspace);
  // The editor's tick: takes a finished request's outcome, if any, runs its
  // tool calls and starts the next request. True when a line was added.
  bool poll(Workspace workspace);

  // The user's answer to the call the host was asked about: it runs (or
  // answers kDeclined), then the reply's other calls, then the next request.
  void answer_consent(bool yes, Workspace workspace);

  void set_tool_host(ToolHost host) { host_ = std::move(host); }
  // A request runs or a call waits for the user.
  bool busy() const { return reply_.has_value() || !held_.empty(); }
  bool awaiting_consent() const { return !held_.empty(); }
  const std::vector<ai_chat_job::ChatMsg>& conversation() const { return conversation_; }
  const std::vector<ChatLine>& lines() const { return lines_; }

 private:
  void start_request(Workspace workspace);
  void take(ai_chat_job::Outcome outcome, Workspace workspace);
  // Runs the held calls until one waits for the user; then the next request.
  void run_held(Workspace workspace);
  std::expected<json::Value, std::string> run_tool(const std::string& name, const json::Value& args,
                                                   Workspace workspace);
  void show(ChatLine::Who who, std::string text) { lines_.push_back({who, std::move(text)}); }

  ai_chat_job::Endpoints endpoints_;
  settings::AiChatSettings settings_;
  std::vector<ai_chat_job::ChatMsg> conversation_;
  std::vector<ChatLine> lines_;
  unsigned requests_ = 0;  // since the last user message
  std::optional<base::Receiver<ai_chat_job::Outcome>> reply_;
  ToolHost host_;
  std::vector<ai_chat_job::ToolCall> held_;  // the reply's calls not run yet
  bool asked_ = false;                        // held_.front() waits for the user
};

// A tool's answer as the model reads it (and the chat shows a call of the
// model's): JSON indented by two spaces, or the error text.
std::string answer_text(const std::expected<json::Value, std::string>& answer);

}  // namespace pivra::ai_chat
