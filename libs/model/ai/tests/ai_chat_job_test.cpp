#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/testing/logged.h"
#include "base/testing/temp_dir.h"
#include "json/record.h"
#include "model/ai/ai_chat.h"
#include "model/ai/ai_chat_job.h"
#include "model/ai/tests/chat_server.h"

namespace pivra::ai_chat_job {
namespace {

using ai_chat_testing::ChatServer;
using settings::AiChatSettings;
using settings::AiProvider;

std::string compact(const json::Value& v) { return *json::to_string_compact(v); }
json::Value parse(std::string_view text) { return *json::parse_str(text); }

AiChatSettings configured(AiProvider provider, std::string base_url = "") {
  AiChatSettings s;
  s.provider = provider;
  s.api_key = "  sk-test-123  ";
  s.base_url = std::move(base_url);
  return s;
}

ChatMsg user(std::string text) { return {ChatMsg::User{std::move(text)}}; }
ChatMsg assistant(std::string text, std::vector<ToolCall> calls = {}) {
  return {ChatMsg::Assistant{std::move(text), std::move(calls)}};
}
ChatMsg result(std::string id, std::string content) { return {ChatMsg::ToolResult{std::move(id), "seek", std::move(content)}}; }

// A split at 3 s asked for, then three results of one turn of three calls.
const std::vector<ChatMsg> kToolRound = {
    user("cut at 3s"),
    assistant("", {{"c1", "timeline_split", parse(R"({"at_ms":3000})")},
                   {"c2", "seek", parse(R"({"ms":1})")},
                   {"c3", "zoom_list", parse("{}")}}),
    result("c1", R"({"ok":true})"), result("c2", "second"), result("c3", "third")};

TEST(ChatBody, OpenAiMessages) {
  struct Case {
    std::string_view name;
    std::vector<ChatMsg> conversation;
    std::string messages_after_system;
  } cases[] = {
      {"one user message", {user("hi")}, R"([{"role":"user","content":"hi"}])"},
      {"final answer", {user("hi"), assistant("done")},
       R"([{"role":"user","content":"hi"},{"role":"assistant","content":"done"}])"},
      {"empty answer", {user("hi"), assistant("")},
       R"([{"role":"user","content":"hi"},{"role":"assistant","content":""}])"},
      {"tool round", kToolRound,
       R"([{"role":"user","content":"cut at 3s"},{"role":"assistant","content":null,"tool_calls":[)"
       R"({"id":"c1","type":"function","function":{"name":"timeline_split","arguments":"{\"at_ms\":3000}"}},)"
       R"({"id":"c2","type":"function","function":{"name":"seek","arguments":"{\"ms\":1}"}},)"
       R"({"id":"c3","type":"function","function":{"name":"zoom_list","arguments":"{}"}}]},)"
       R"({"role":"tool","tool_call_id":"c1","content":"{\"ok\":true}"},)"
       R"({"role":"tool","tool_call_id":"c2","content":"second"},)"
       R"({"role":"tool","tool_call_id":"c3","content":"third"}])"},
      {"calls with text", {user("hi"), assistant("let me", {{"c9", "seek", parse(R"({"ms":5})")}})},
       R"([{"role":"user","content":"hi"},{"role":"assistant","content":"let me","tool_calls":[)"
       R"({"id":"c9","type":"function","function":{"name":"seek","arguments":"{\"ms\":5}"}}]}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json::Value body = openai_body(configured(AiProvider::open_ai), c.conversation, "SYS");
    std::vector<std::string> keys;
    for (const auto& m : *body.as_object()) keys.push_back(m.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"model", "messages", "tools", "tool_choice"}));
    json::Value::Array messages = *body.get("messages")->as_array();
    EXPECT_EQ(compact(messages.front()), R"({"role":"system","content":"SYS"})");
    messages.erase(messages.begin());
    EXPECT_EQ(compact(json::Value(messages)), c.messages_after_system);
    EXPECT_EQ(compact(*body.get("tool_choice")), R"("auto")");
  }
}

TEST(ChatBody, AnthropicMessages) {
  struct Case {
    std::string_view name;
    std::vector<ChatMsg> conversation;
    std::string messages;
  } cases[] = {
      {"one user message", {user("hi")}, R"([{"role":"user","content":[{"type":"text","text":"hi"}]}])"},
      {"empty answer", {user("hi"), assistant("")},
       R"([{"role":"user","content":[{"type":"text","text":"hi"}]},)"
       R"({"role":"assistant","content":[{"type":"text","text":""}]}])"},
      // Three results of one turn travel together in one user message.
      {"tool round", kToolRound,
       R"([{"role":"user","content":[{"type":"text","text":"cut at 3s"}]},{"role":"assistant","content":[)"
       R"({"type":"tool_use","id":"c1","name":"timeline_split","input":{"at_ms":3000}},)"
       R"({"type":"tool_use","id":"c2","name":"seek","input":{"ms":1}},)"
       R"({"type":"tool_use","id":"c3","name":"zoom_list","input":{}}]},)"
       R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"c1","content":"{\"ok\":true}"},)"
       R"({"type":"tool_result","tool_use_id":"c2","content":"second"},)"
       R"({"type":"tool_result","tool_use_id":"c3","content":"third"}]}])"},
      {"results then a new question",
       {user("a"), assistant("x", {{"c1", "seek", parse("{}")}}), result("c1", "r"), user("b")},
       R"([{"role":"user","content":[{"type":"text","text":"a"}]},{"role":"assistant","content":[)"
       R"({"type":"text","text":"x"},{"type":"tool_use","id":"c1","name":"seek","input":{}}]},)"
       R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"c1","content":"r"}]},)"
       R"({"role":"user","content":[{"type":"text","text":"b"}]}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json::Value body = anthropic_body(configured(AiProvider::anthropic), c.conversation, "SYS");
    std::vector<std::string> keys;
    for (const auto& m : *body.as_object()) keys.push_back(m.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"model", "max_tokens", "system", "tools", "messages"}));
    EXPECT_EQ(compact(*body.get("max_tokens")), "4096");
    EXPECT_EQ(compact(*body.get("system")), R"("SYS")");
    EXPECT_EQ(compact(*body.get("messages")), c.messages);
  }
}

TEST(ChatBody, ModelsToolsAndSystemText) {
  AiChatSettings s = configured(AiProvider::open_ai);
  s.model = "   ";
  EXPECT_EQ(compact(*openai_body(s, {user("x")}, "").get("model")), R"("gpt-4o")");
  s.provider = AiProvider::anthropic;
  EXPECT_EQ(compact(*anthropic_body(s, {user("x")}, "").get("model")), R"("claude-sonnet-4-5")");
  s.model = " my-model ";
  EXPECT_EQ(compact(*anthropic_body(s, {user("x")}, "").get("model")), R"("my-model")");

  const auto specs = ai_tools::tool_specs();
  const json::Value openai = openai_tools(specs);
  const json::Value anthropic = anthropic_tools(specs);
  ASSERT_EQ(openai.as_array()->size(), 20u);
  ASSERT_EQ(anthropic.as_array()->size(), 20u);
  EXPECT_EQ(compact(openai.as_array()->at(17)),
            R"j({"type":"function","function":{"name":"playhead_set","description":"Set the playhead (does not push )j"
            R"j(onto the undo stack)","parameters":{"type":"object","properties":{"ms":{"type":"integer"}},)j"
            R"j("required":["ms"]}}})j");
  EXPECT_EQ(compact(anthropic.as_array()->at(18)),
            R"({"name":"seek","description":"Alias for playhead_set","input_schema":{"type":"object",)"
            R"("properties":{"ms":{"type":"integer"}},"required":["ms"]}})");

  EXPECT_EQ(system_text(61000, 1500),
            "You are editing a Pivra screen recording in the open editor.\n"
            "Duration: 61000 ms. Playhead: 1500 ms.\n"
            "Use the provided tools to change this recording (trim, split, zoom, overlays, B-roll, playhead).\n"
            "Times are milliseconds on the edit timeline unless a tool says otherwise.\n"
            "Call project_get when you need the current cuts, zooms, or overlays.\n"
            "After tools succeed, reply in the user's language with one or two short sentences about what changed.\n"
            "Do not dump JSON or tool names unless the user asks.");
}

std::string outcome_text(const Outcome& o) {
  if (!o) return "error: " + o.error();
  if (const auto* t = std::get_if<ChatTurn::Text>(&o->value)) return "text: " + t->text;
  std::string out = "calls:";
  for (const auto& c : std::get<ChatTurn::ToolCalls>(o->value).calls)
    out += " " + c.id + "/" + c.name + "/" + compact(c.input);
  return out;
}

TEST(ChatReply, OpenAiTurns) {
  struct Case {
    std::string_view reply, outcome;
  } cases[] = {
      {R"({"choices":[{"message":{"content":"  Trimmed it. "}}]})", "text: Trimmed it."},
      {R"({"choices":[{"message":{"content":"a"}},{"message":{"content":"b"}}]})", "text: a"},
      {R"({"choices":[{"message":{"content":"  "}}]})", "error: The model returned an empty reply"},
      {R"({"choices":[{"message":{"content":null}}]})", "error: The model returned an empty reply"},
      {R"({"choices":[]})", "error: OpenAI response is missing choices"},
      {R"({"id":"x"})", "error: OpenAI response is missing choices"},
      {R"({"error":{"message":"bad key"},"choices":[{"message":{"content":"a"}}]})", "error: bad key"},
      {R"({"error":{"message":""}})", "error: "},
      {R"({"error":{"code":401}})", "error: OpenAI error"},
      {R"({"error":5})", "error: OpenAI error"},
      {R"({"error":null,"choices":[{"message":{"content":"fine"}}]})", "error: OpenAI error"},
      {R"({"choices":[{"message":{"content":"ignored","tool_calls":[)"
       R"({"id":"a","function":{"name":"seek","arguments":"{\"ms\":5}"}},)"
       R"({"function":{"name":"zoom_list"}},)"
       R"({"id":"c","function":{"name":"seek","arguments":"{not json"}},)"
       R"({"id":"d","function":{"name":""}},{"id":"e","function":{"name":7}},{"id":"f"}]}}]})",
       R"(calls: a/seek/{"ms":5} call/zoom_list/{} c/seek/{})"},
      {R"({"choices":[{"message":{"content":"kept","tool_calls":[{"id":"d","function":{"name":""}}]}}]})", "text: kept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(outcome_text(parse_openai_turn(parse(c.reply))), c.outcome);
  }
}

TEST(ChatReply, AnthropicTurns) {
  struct Case {
    std::string_view reply, outcome;
  } cases[] = {
      {R"({"content":[{"type":"text","text":" one"},{"type":"text","text":"two  "}]})", "text: one\ntwo"},
      {R"({"content":[{"type":"text","text":"a  b"},7,{"type":"thinking","text":"x"}],"stop_reason":"end"})",
       "text: a  b"},
      {R"({"content":[]})", "error: The model returned an empty reply"},
      {R"({"content":"text"})", "error: The model returned an empty reply"},
      {R"({"content":[{"type":"text","text":"first"},{"type":"tool_use","id":"t1","name":"seek","input":{"ms":9}},)"
       R"({"type":"tool_use","name":"zoom_list"},{"type":"tool_use","id":"t3","name":"seek","input":[1]},)"
       R"({"type":"tool_use","id":"t4","name":""}]})",
       R"(calls: t1/seek/{"ms":9} call/zoom_list/{} t3/seek/[1])"},
      {R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})", "error: Overloaded"},
      {R"({"error":{"type":"invalid_request_error"}})", "error: invalid_request_error"},
      {R"({"error":{"message":"","type":"x"}})", "error: "},
      {R"({"error":"boom"})", "error: Anthropic error"},
      {R"({"error":null,"content":[{"type":"text","text":"fine"}]})", "error: Anthropic error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(outcome_text(parse_anthropic_turn(parse(c.reply))), c.outcome);
  }
}

TEST(ChatTransport, KeyOnlyOverHttpsOrToThisComputer) {
  struct Case {
    std::string_view url;
    bool allowed;
  } cases[] = {
      {"https://api.example.com/v1/chat/completions", true},
      {"HTTPS://api.example.com/v1", true},
      {"http://127.0.0.1:11434/v1/chat/completions", true},
      {"http://127.1.2.3/v1", true},
      {"http://localhost:8080/v1", true},
      {"http://LocalHost/v1", true},
      {"http://[::1]:8080/v1", true},
      {"http://api.example.com/v1", false},
      {"http://192.168.1.5:8080/v1", false},
      {"http://127.0.0.1.example.com/v1", false},
      {"http://localhost:80@evil.example/v1", false},
      {"http://127.0.0.1@evil.example/v1", false},
      {"http://localhost.evil.example/v1", false},
      {"http://127.0.0.256/v1", false},
      {"http://[::2]/v1", false},
      {"ftp://127.0.0.1/v1", false},
      {"https://", false},
      {"api.example.com/v1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(may_carry_key(c.url), c.allowed);
  }
}

TEST(ChatTransport, SendsBothProtocolsToLocalServers) {
  ChatServer server({R"({"choices":[{"message":{"content":"hello"}}]})"});
  auto openai = complete(configured(AiProvider::open_ai, server.base() + "//"), {user("hi")}, 5000, 200);
  EXPECT_EQ(outcome_text(openai), "text: hello");

  ChatServer messages({R"({"content":[{"type":"text","text":"hi back"}]})"});
  AiChatSettings anthropic = configured(AiProvider::anthropic, "https://ignored.example");
  auto reply = complete(anthropic, {user("hi")}, 5000, 200, Endpoints{messages.base() + "/messages"});
  EXPECT_EQ(outcome_text(reply), "text: hi back");

  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].line, "POST /v1/chat/completions HTTP/1.1");
  EXPECT_EQ(sent[0].headers.at("authorization"), "Bearer sk-test-123");
  EXPECT_EQ(sent[0].headers.at("content-type"), "application/json");
  EXPECT_LT(sent[0].raw.find("Authorization"), sent[0].raw.find("Content-Type"));
  EXPECT_EQ(sent[0].body,
            compact(openai_body(configured(AiProvider::open_ai), {user("hi")}, system_text(5000, 200))));

  const auto got = messages.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].line, "POST /v1/messages HTTP/1.1");
  EXPECT_EQ(got[0].headers.at("x-api-key"), "sk-test-123");
  EXPECT_EQ(got[0].headers.at("anthropic-version"), "2023-06-01");
  EXPECT_EQ(got[0].headers.count("authorization"), 0u);
  EXPECT_LT(got[0].raw.find("x-api-key"), got[0].raw.find("anthropic-version"));
  EXPECT_EQ(got[0].body, compact(anthropic_body(anthropic, {user("hi")}, system_text(5000, 200))));
}

TEST(ChatTransport, Failures) {
  const std::string long_body(300, 'x');
  ChatServer not_json({long_body});
  ChatServer failing({R"({"error":{"message":"secret detail"}})"}, 500);
  ChatServer error_null({R"({"error":null,"choices":[{"message":{"content":"fine"}}]})"});
  ChatServer huge({std::string(10 * 1024 * 1024 + 1, ' ')});
  ChatServer not_text({"{\"choices\": \"\xff\"}"});
  // A redirect is not followed: the key must not travel on to another address.
  ChatServer elsewhere({R"({"choices":[{"message":{"content":"stolen"}}]})"});
  ChatServer redirect({"moved"}, 307, "Location: " + elsewhere.url("/v1/chat/completions") + "\r\n");
  struct Case {
    std::string_view name;
    AiChatSettings settings;
    std::string outcome;
  } cases[] = {
      {"off", configured(AiProvider::off, not_json.base()), "error: AI Chat provider is not configured"},
      {"blank key", [&] { auto s = configured(AiProvider::open_ai, not_json.base()); s.api_key = " \t"; return s; }(),
       "error: AI Chat provider is not configured"},
      {"plain http elsewhere", configured(AiProvider::open_ai, "http://api.example.com/v1"),
       "error: AI request failed: the API key is sent only over https or to this computer, not to "
       "http://api.example.com/v1/chat/completions"},
      {"not json", configured(AiProvider::open_ai, not_json.base()),
       "error: AI response is not JSON (expected value at line 1 column 1): " + long_body.substr(0, 240)},
      {"status", configured(AiProvider::open_ai, failing.base()), "error: AI request failed: HTTP status 500"},
      {"error null", configured(AiProvider::open_ai, error_null.base()), "error: OpenAI error"},
      {"too large", configured(AiProvider::open_ai, huge.base()),
       "error: AI response unreadable: the reply is larger than 10485760 bytes"},
      {"not text", configured(AiProvider::open_ai, not_text.base()),
       "error: AI response unreadable: the reply is not UTF-8 text"},
      {"redirect", configured(AiProvider::open_ai, redirect.base()),
       "error: AI response is not JSON (expected value at line 1 column 1): moved"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome_text(complete(c.settings, {user("hi")}, 0, 0)), c.outcome);
  }
  EXPECT_EQ(not_json.requests().size(), 1u);  // neither "off" nor "blank key" sent anything
  EXPECT_TRUE(elsewhere.requests().empty());
  for (const std::string& line : testing::logged_messages()) EXPECT_EQ(line.find("sk-test"), std::string::npos);
}

TEST(ChatTransport, WorkerSendsOneOutcomeAndEnds) {
  ChatServer server({R"({"choices":[{"message":{"content":"ok"}}]})"});
  auto [sender, receiver] = base::channel<Outcome>();
  std::thread t(worker, configured(AiProvider::open_ai, server.base()), std::vector<ChatMsg>{user("x")}, 0, 0,
                Endpoints{}, std::move(sender));
  t.join();
  auto outcome = receiver.try_recv();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome_text(*outcome), "text: ok");
  EXPECT_TRUE(receiver.disconnected());
}

}  // namespace
}  // namespace pivra::ai_chat_job
