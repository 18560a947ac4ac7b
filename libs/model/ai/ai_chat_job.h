#pragma once
// The assistant's network client: the conversation, a system text and the
// tool catalogue go to the chat service the user configured (an
// OpenAI-style chat-completions API at a configurable base address, or the
// Anthropic messages API), and the reply comes back as a final text or as
// tool calls. Stateless: every request carries the whole conversation. It
// never runs tools; the caller does (ai_tools::call_tool).
//
// The API key goes only in its request header, only to https addresses or
// to plain http on this computer (local model servers), and into no log line
// or error text.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "json/value.h"
#include "model/ai/ai_tools.h"
#include "model/settings/settings.h"

namespace pivra::ai_chat_job {

struct ToolCall {
  std::string id;    // the provider's call id, "call" when the reply had none
  std::string name;  // never empty
  json::Value input{json::Object{}};
  bool operator==(const ToolCall&) const = default;
};

// One message of the conversation, kept by the editor.
struct ChatMsg {
  struct User {
    std::string text;
    bool operator==(const User&) const = default;
  };
  // A final answer has text and no calls; a tool-call turn empty text and calls.
  struct Assistant {
    std::string text;
    std::vector<ToolCall> tool_calls;
    bool operator==(const Assistant&) const = default;
  };
  // `name` is kept for the editor and never sent.
  struct ToolResult {
    std::string call_id;
    std::string name;
    std::string content;
    bool operator==(const ToolResult&) const = default;
  };
  std::variant<User, Assistant, ToolResult> value;
  bool operator==(const ChatMsg&) const = default;
};

// The outcome of one request that succeeded.
struct ChatTurn {
  struct Text {
    std::string text;  // trimmed, never empty
    bool operator==(const Text&) const = default;
  };
  struct ToolCalls {
    std::vector<ToolCall> calls;  // never empty, in reply order
    bool operator==(const ToolCalls&) const = default;
  };
  std::variant<Text, ToolCalls> value;
  bool operator==(const ChatTurn&) const = default;
};

using Outcome = std::expected<ChatTurn, std::string>;

inline constexpr std::string_view kAnthropicMessagesUrl = "https://api.anthropic.com/v1/messages";

// Where the messages protocol goes; tests point it at a local server.
struct Endpoints {
  std::string anthropic_messages{kAnthropicMessagesUrl};
};

// One blocking request (at most 60 seconds): off the UI thread only.
Outcome complete(const settings::AiChatSettings& settings, const std::vector<ChatMsg>& conversation,
                 std::uint64_t duration_ms, std::uint64_t playhead_ms, const Endpoints& endpoints = {});

// The body of a "pivra-ai-chat" thread: one request, one outcome sent.
void worker(settings::AiChatSettings settings, std::vector<ChatMsg> conversation, std::uint64_t duration_ms,
            std::uint64_t playhead_ms, Endpoints endpoints, base::Sender<Outcome> reply);

// The system text with the recording's duration and playhead.
std::string system_text(std::uint64_t duration_ms, std::uint64_t playhead_ms);

// The "tools" array of each protocol.
json::Value openai_tools(const std::vector<ai_tools::ToolSpec>& specs);
json::Value anthropic_tools(const std::vector<ai_tools::ToolSpec>& specs);

// The request bodies of each protocol.
json::Value openai_body(const settings::AiChatSettings& settings, const std::vector<ChatMsg>& conversation,
                        std::string_view system);
json::Value anthropic_body(const settings::AiChatSettings& settings, const std::vector<ChatMsg>& conversation,
                           std::string_view system);

// Messages protocol: pending tool results go out together as one user message.
void flush_tool_results(json::Value::Array& messages, json::Value::Array& pending);

// A parsed reply of each protocol read into a turn, or its error text.
Outcome parse_openai_turn(const json::Value& reply);
Outcome parse_anthropic_turn(const json::Value& reply);

// One POST of a JSON body; the reply parsed as JSON, or the error text.
std::expected<json::Value, std::string> post_json(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                                                  const json::Value& body);

// An https address, or plain http to this computer (localhost, 127.0.0.0/8,
// [::1]): the only places a key is sent to.
bool may_carry_key(std::string_view url);

}  // namespace pivra::ai_chat_job
