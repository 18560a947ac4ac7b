// The chat-completions and messages protocols: request bodies, one POST, and
// the replies read back into a turn.

#include "model/ai/ai_chat_job.h"

#include <algorithm>
#include <chrono>
#include <string>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/thread_name.h"
#include "base/utf8.h"
#include "json/record.h"
#include "model/project/text.h"
#include "net/http.h"

namespace pivra::ai_chat_job {

namespace {

using settings::AiProvider;

inline constexpr std::size_t kMaxReplyBytes = 10 * 1024 * 1024;
inline constexpr std::size_t kQuotedBodyChars = 240;
inline constexpr auto kRequestLimit = std::chrono::seconds(60);

json::Value str(std::string_view s) { return json::Value(std::string(s)); }

// Builds an object from key/value pairs, keeping their order.
json::Value object(std::initializer_list<std::pair<std::string_view, json::Value>> members) {
  json::Object o;
  for (const auto& [k, v] : members) o.insert_or_assign(std::string(k), v);
  return json::Value(std::move(o));
}

std::string compact(const json::Value& v) {
  auto text = json::to_string_compact(v);
  return text ? std::move(*text) : std::string("{}");
}

const json::Value* pointer(const json::Value& root, std::initializer_list<std::string_view> path) {
  const json::Value* v = &root;
  for (std::string_view step : path) {
    if (const auto* a = v->as_array()) {
      if (step != "0" || a->empty()) return nullptr;
      v = &a->front();
    } else {
      v = v->get(step);
    }
    if (!v) return nullptr;
  }
  return v;
}

const std::string* string_at(const json::Value& root, std::initializer_list<std::string_view> path) {
  const json::Value* v = pointer(root, path);
  return v ? v->as_string() : nullptr;
}

std::string trimmed(std::string_view s) { return std::string(project::trim_white_space(s)); }

Outcome text_turn(std::string_view collected) {
  std::string text = trimmed(collected);
  if (text.empty()) return std::unexpected(std::string("The model returned an empty reply"));
  return ChatTurn{ChatTurn::Text{std::move(text)}};
}

// The error member of a reply, present even when it is null.
std::optional<std::string> reply_error(const json::Value& reply, std::string_view fallback, bool type_too) {
  const json::Object* o = reply.as_object();
  if (!o) return std::nullopt;
  const json::Value* error = o->find("error");
  if (!error) return std::nullopt;
  if (error->as_object()) {
    if (const std::string* m = string_at(*error, {"message"})) return *m;
    if (type_too)
      if (const std::string* t = string_at(*error, {"type"})) return *t;
  }
  return std::string(fallback);
}

std::string trimmed_key(const settings::AiChatSettings& s) { return trimmed(s.api_key); }

std::string quoted_start(std::string_view body) {
  return std::string(body.substr(0, project::prefix_bytes(body, kQuotedBodyChars)));
}

}  // namespace

// ------------------------------------------------------------ requests

std::string system_text(std::uint64_t duration_ms, std::uint64_t playhead_ms) {
  return fmt::format(
      "You are editing a Pivra screen recording in the open editor.\n"
      "Duration: {} ms. Playhead: {} ms.\n"
      "Use the provided tools to change this recording (trim, split, zoom, overlays, B-roll, playhead).\n"
      "Times are milliseconds on the edit timeline unless a tool says otherwise.\n"
      "Call project_get when you need the current cuts, zooms, or overlays.\n"
      "After tools succeed, reply in the user's language with one or two short sentences about what changed.\n"
      "Do not dump JSON or tool names unless the user asks.",
      duration_ms, playhead_ms);
}

json::Value openai_tools(const std::vector<ai_tools::ToolSpec>& specs) {
  json::Value::Array tools;
  for (const auto& s : specs)
    tools.push_back(object({{"type", str("function")},
                            {"function", object({{"name", str(s.name)},
                                                 {"description", str(s.description)},
                                                 {"parameters", s.parameters}})}}));
  return json::Value(std::move(tools));
}

json::Value anthropic_tools(const std::vector<ai_tools::ToolSpec>& specs) {
  json::Value::Array tools;
  for (const auto& s : specs)
    tools.push_back(object(
        {{"name", str(s.name)}, {"description", str(s.description)}, {"input_schema", s.parameters}}));
  return json::Value(std::move(tools));
}

json::Value openai_body(const settings::AiChatSettings& settings, const std::vector<ChatMsg>& conversation,
                        std::string_view system) {
  json::Value::Array messages;
  messages.push_back(object({{"role", str("system")}, {"content", str(system)}}));
  for (const ChatMsg& m : conversation) {
    if (const auto* user = std::get_if<ChatMsg::User>(&m.value)) {
      messages.push_back(object({{"role", str("user")}, {"content", str(user->text)}}));
    } else if (const auto* a = std::get_if<ChatMsg::Assistant>(&m.value)) {
      if (a->tool_calls.empty()) {
        messages.push_back(object({{"role", str("assistant")}, {"content", str(a->text)}}));
        continue;
      }
      json::Value::Array calls;
      for (const ToolCall& c : a->tool_calls)
        calls.push_back(object({{"id", str(c.id)},
                                {"type", str("function")},
                                {"function", object({{"name", str(c.name)}, {"arguments", str(compact(c.input))}})}}));
      messages.push_back(object({{"role", str("assistant")},
                                 {"content", a->text.empty() ? json::Value() : str(a->text)},
                                 {"tool_calls", json::Value(std::move(calls))}}));
    } else {
      const auto& r = std::get<ChatMsg::ToolResult>(m.value);
      messages.push_back(object({{"role", str("tool")}, {"tool_call_id", str(r.call_id)}, {"content", str(r.content)}}));
    }
  }
  return object({{"model", str(settings.resolved_model())},
                 {"messages", json::Value(std::move(messages))},
                 {"tools", openai_tools(ai_tools::tool_specs())},
                 {"tool_choice", str("auto")}});
}

void flush_tool_results(json::Value::Array& messages, json::Value::Array& pending) {
  if (pending.empty()) return;
  messages.push_back(object({{"role", str("user")}, {"content", json::Value(std::move(pending))}}));
  pending.clear();
}

json::Value anthropic_body(const settings::AiChatSettings& settings, const std::vector<ChatMsg>& conversation,
                           std::string_view system) {
  json::Value::Array messages;
  json::Value::Array pending;
  auto text_block = [](std::string_view text) { return object({{"type", str("text")}, {"text", str(text)}}); };
  for (const ChatMsg& m : conversation) {
    if (const auto* user = std::get_if<ChatMsg::User>(&m.value)) {
      flush_tool_results(messages, pending);
      messages.push_back(
          object({{"role", str("user")}, {"content", json::Value(json::Value::Array{text_block(user->text)})}}));
    } else if (const auto* a = std::get_if<ChatMsg::Assistant>(&m.value)) {
      flush_tool_results(messages, pending);
      json::Value::Array blocks;
      if (!a->text.empty()) blocks.push_back(text_block(a->text));
      for (const ToolCall& c : a->tool_calls)
        blocks.push_back(object({{"type", str("tool_use")}, {"id", str(c.id)}, {"name", str(c.name)}, {"input", c.input}}));
      if (blocks.empty()) blocks.push_back(text_block(""));
      messages.push_back(object({{"role", str("assistant")}, {"content", json::Value(std::move(blocks))}}));
    } else {
      const auto& r = std::get<ChatMsg::ToolResult>(m.value);
      pending.push_back(object(
          {{"type", str("tool_result")}, {"tool_use_id", str(r.call_id)}, {"content", str(r.content)}}));
    }
  }
  flush_tool_results(messages, pending);
  return object({{"model", str(settings.resolved_model())},
                 {"max_tokens", json::Value::unsigned_int(4096)},
                 {"system", str(system)},
                 {"tools", anthropic_tools(ai_tools::tool_specs())},
                 {"messages", json::Value(std::move(messages))}});
}

// ------------------------------------------------------------ replies

Outcome parse_openai_turn(const json::Value& reply) {
  if (auto error = reply_error(reply, "OpenAI error", false)) return std::unexpected(std::move(*error));
  const json::Value* message = pointer(reply, {"choices", "0", "message"});
  if (!message) return std::unexpected(std::string("OpenAI response is missing choices"));
  const json::Value* tool_calls = message->get("tool_calls");
  if (const json::Value::Array* calls = tool_calls ? tool_calls->as_array() : nullptr) {
    std::vector<ToolCall> kept;
    for (const json::Value& c : *calls) {
      const std::string* name = string_at(c, {"function", "name"});
      if (!name || name->empty()) continue;
      const std::string* id = string_at(c, {"id"});
      const std::string* arguments = string_at(c, {"function", "arguments"});
      auto input = json::parse_str(arguments ? *arguments : "{}");
      kept.push_back({id ? *id : "call", *name, input ? std::move(*input) : json::Value(json::Object{})});
    }
    if (!kept.empty()) return ChatTurn{ChatTurn::ToolCalls{std::move(kept)}};
  }
  const std::string* content = string_at(*message, {"content"});
  return text_turn(content ? *content : "");
}

Outcome parse_anthropic_turn(const json::Value& reply) {
  if (auto error = reply_error(reply, "Anthropic error", true)) return std::unexpected(std::move(*error));
  std::string collected;
  std::vector<ToolCall> calls;
  const json::Value* content = reply.get("content");
  if (const json::Value::Array* blocks = content ? content->as_array() : nullptr) {
    for (const json::Value& b : *blocks) {
      if (!b.as_object()) continue;
      const std::string* type = string_at(b, {"type"});
      if (!type) continue;
      if (*type == "text") {
        if (const std::string* t = string_at(b, {"text"})) {
          if (!collected.empty()) collected += '\n';
          collected += *t;
        }
      } else if (*type == "tool_use") {
        const std::string* name = string_at(b, {"name"});
        if (!name || name->empty()) continue;
        const std::string* id = string_at(b, {"id"});
        const json::Value* input = b.get("input");
        calls.push_back({id ? *id : "call", *name, input ? *input : json::Value(json::Object{})});
      }
    }
  }
  if (!calls.empty()) return ChatTurn{ChatTurn::ToolCalls{std::move(calls)}};
  return text_turn(collected);
}

// ------------------------------------------------------------ transport

bool may_carry_key(std::string_view url) {
  const std::string lower = base::ascii_lower(url.substr(0, std::min<std::size_t>(url.size(), 8)));
  if (lower.starts_with("https://")) return url.size() > 8;
  if (!lower.starts_with("http://")) return false;
  const std::string_view rest = url.substr(7);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // "http://localhost:80@elsewhere/" is a user part in front of another host.
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    port = authority.substr(close + 1);
  } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon);
  }
  if (!port.empty() && (port.front() != ':' || port.find_first_not_of("0123456789", 1) != std::string_view::npos))
    return false;
  if (base::ascii_iequals(host, "localhost") || host == "[::1]") return true;
  // 127.0.0.0/8 written as four decimal parts.
  if (!host.starts_with("127.")) return false;
  int parts = 0;
  for (std::size_t pos = 0; pos <= host.size(); ++parts) {
    const std::size_t dot = std::min(host.find('.', pos), host.size());
    const std::string_view part = host.substr(pos, dot - pos);
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string_view::npos ||
        std::stoi(std::string(part)) > 255)
      return false;
    pos = dot + 1;
  }
  return parts == 4;
}

std::expected<json::Value, std::string> post_json(const std::string& url,
                                                  const std::vector<std::pair<std::string, std::string>>& headers,
                                                  const json::Value& body) {
  http::Request request;
  request.method = "POST";
  request.url = url;
  for (const auto& [name, value] : headers) request.headers.push_back({name, value});
  request.body = compact(body);
  // The key rides in a header: a redirect must not carry it anywhere else.
  request.follow_redirects = false;

  http::CappedBody reply_body;
  auto reply = http::agent(std::chrono::milliseconds(kRequestLimit), true).stream(request, reply_body.capped(kMaxReplyBytes));
  if (reply_body.too_large)
    return std::unexpected(
        fmt::format("AI response unreadable: the reply is larger than {} bytes", kMaxReplyBytes));
  if (!reply) return std::unexpected(fmt::format("AI request failed: {}", reply.error().message()));
  const std::string& text = reply_body.body;
  if (!base::is_valid_utf8(text)) return std::unexpected(std::string("AI response unreadable: the reply is not UTF-8 text"));
  auto parsed = json::parse_str(text);
  if (!parsed)
    return std::unexpected(fmt::format("AI response is not JSON ({}): {}", parsed.error().message(), quoted_start(text)));
  return std::move(*parsed);
}

Outcome complete(const settings::AiChatSettings& settings, const std::vector<ChatMsg>& conversation,
                 std::uint64_t duration_ms, std::uint64_t playhead_ms, const Endpoints& endpoints) {
  const std::string key = trimmed_key(settings);
  if (settings.provider == AiProvider::off || key.empty())
    return std::unexpected(std::string("AI Chat provider is not configured"));
  const std::string system = system_text(duration_ms, playhead_ms);

  const bool anthropic = settings.provider == AiProvider::anthropic;
  const std::string url =
      anthropic ? endpoints.anthropic_messages : settings.resolved_base_url() + "/chat/completions";
  if (!may_carry_key(url))
    return std::unexpected(fmt::format(
        "AI request failed: the API key is sent only over https or to this computer, not to {}",
        http::redact_credentials(url)));

  std::vector<std::pair<std::string, std::string>> headers;
  json::Value body;
  if (anthropic) {
    headers = {{"x-api-key", key}, {"anthropic-version", "2023-06-01"}, {"Content-Type", "application/json"}};
    body = anthropic_body(settings, conversation, system);
  } else {
    headers = {{"Authorization", "Bearer " + key}, {"Content-Type", "application/json"}};
    body = openai_body(settings, conversation, system);
  }
  auto reply = post_json(url, headers, body);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return anthropic ? parse_anthropic_turn(*reply) : parse_openai_turn(*reply);
}

void worker(settings::AiChatSettings settings, std::vector<ChatMsg> conversation, std::uint64_t duration_ms,
            std::uint64_t playhead_ms, Endpoints endpoints, base::Sender<Outcome> reply) {
  base::set_current_thread_name("pivra-ai-chat");
  reply.send(complete(settings, conversation, duration_ms, playhead_ms, endpoints));
}

}  // namespace pivra::ai_chat_job
