#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/testing/temp_dir.h"
#include "json/record.h"
#include "i18n/manager.h"
#include "model/ai/ai_chat.h"
#include "model/ai/tests/chat_server.h"

namespace pivra::ai_chat {
namespace {

using ai_chat_testing::ChatServer;
using settings::AiChatSettings;
using settings::AiProvider;
using Who = ChatLine::Who;

class ChatSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = project::Project::create_blank(dir_.path() / "take.cobrune");
    ASSERT_TRUE(created.has_value());
    project_ = std::move(*created);
    project::TimelineClip c;
    c.id = 1, c.start_ms = 0, c.end_ms = 10000;
    project_.edit.clips = {c};
  }
  Workspace workspace() { return {project_, assets_, store_}; }
  AiChatSettings settings(AiProvider provider, std::string base) const {
    AiChatSettings s;
    s.provider = provider;
    s.api_key = "sk-local";
    s.base_url = std::move(base);
    return s;
  }
  // Ticks like the editor until the conversation rests.
  void settle(ChatSession& chat) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (chat.busy() && std::chrono::steady_clock::now() < until) {
      chat.poll(workspace());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(chat.busy());
  }
  std::string compact(const json::Value& v) { return *json::to_string_compact(v); }

  pivra::testing::TempDir dir_;
  project::Project project_;
  asset::AssetLibrary assets_;
  project::BundleRecordingStore store_;
};

TEST_F(ChatSessionTest, OpenAiToolCallsEditTheProjectAndGoBack) {
  ChatServer server({R"({"choices":[{"message":{"tool_calls":[)"
                     R"({"id":"a","type":"function","function":{"name":"timeline_split","arguments":"{\"at_ms\":4000}"}},)"
                     R"({"id":"b","type":"function","function":{"name":"seek","arguments":"{\"ms\":\"soon\"}"}},)"
                     R"({"id":"c","type":"function","function":{"name":"rm_rf","arguments":"{}"}}]}}]})",
                     R"({"choices":[{"message":{"content":"Split at 4 s."}}]})"});
  ChatSession chat;
  chat.submit("  split at four seconds ", settings(AiProvider::open_ai, server.url("/v1")), workspace());
  EXPECT_TRUE(chat.busy());
  chat.submit("ignored while busy", settings(AiProvider::open_ai, server.url("/v1")), workspace());
  settle(chat);

  ASSERT_EQ(project_.edit.clips.size(), 2u);
  EXPECT_EQ(project::Project::open(*project_.bundle_dir)->edit.clips.size(), 2u);  // saved
  EXPECT_EQ(chat.lines().back(), (ChatLine{Who::assistant, "Split at 4 s."}));

  const auto bodies = server.bodies();
  ASSERT_EQ(bodies.size(), 2u);
  const auto& messages = *bodies[1].get("messages")->as_array();
  ASSERT_EQ(messages.size(), 6u);  // system, user, assistant, three tool results
  EXPECT_EQ(compact(messages[1]), R"({"role":"user","content":"split at four seconds"})");
  EXPECT_EQ(compact(*messages[2].get("content")), "null");
  EXPECT_EQ(compact(messages[4]),
            R"({"role":"tool","tool_call_id":"b","content":"invalid argument: missing or invalid argument: ms"})");
  EXPECT_EQ(compact(messages[5]),
            R"({"role":"tool","tool_call_id":"c","content":"invalid argument: unknown tool: rm_rf"})");
  const std::string first = *messages[3].get("content")->as_string();
  EXPECT_TRUE(first.starts_with(R"({"ok":true,"clips":[{"index":0,"id":1,"start_ms":0,"end_ms":4000)")) << first;
}

TEST_F(ChatSessionTest, AnthropicResultsOfOneTurnGoAsOneUserMessage) {
  ChatServer server({R"({"content":[{"type":"tool_use","id":"t1","name":"seek","input":{"ms":100}},)"
                     R"({"type":"tool_use","id":"t2","name":"zoom_set","input":{"start_ms":0,"end_ms":500}},)"
                     R"({"type":"tool_use","id":"t3","name":"zoom_list","input":{}}]})",
                     R"({"content":[{"type":"text","text":"Zoomed."}]})"});
  ChatSession chat(ai_chat_job::Endpoints{server.url("/v1/messages")});
  chat.submit("zoom the start", settings(AiProvider::anthropic, ""), workspace());
  settle(chat);

  EXPECT_EQ(project_.edit.view.playhead_ms, 100u);
  ASSERT_EQ(project_.edit.zooms.size(), 1u);
  const auto bodies = server.bodies();
  ASSERT_EQ(bodies.size(), 2u);
  const auto& messages = *bodies[1].get("messages")->as_array();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(compact(*messages[2].get("role")), R"("user")");
  const auto& blocks = *messages[2].get("content")->as_array();
  ASSERT_EQ(blocks.size(), 3u);
  const char* ids[] = {"t1", "t2", "t3"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(compact(*blocks[i].get("type")), R"("tool_result")");
    EXPECT_EQ(*blocks[i].get("tool_use_id")->as_string(), ids[i]);
  }
  EXPECT_EQ(*blocks[0].get("content")->as_string(), R"({"ok":true,"playhead_ms":100})");
  EXPECT_EQ(chat.conversation().size(), 6u);  // user, assistant, three results, answer
}

TEST_F(ChatSessionTest, StopsAfterEightRequestsForOneMessage) {
  ChatServer server({R"({"choices":[{"message":{"tool_calls":[)"
                     R"({"id":"a","function":{"name":"zoom_list","arguments":"{}"}}]}}]})"});
  ChatSession chat;
  chat.submit("loop forever", settings(AiProvider::open_ai, server.url("/v1")), workspace());
  settle(chat);
  EXPECT_EQ(server.bodies().size(), kMaxRequestsPerMessage);
  EXPECT_EQ(chat.lines().back().text, manager::t("editor-ai-too-many-tools"));

  // A new message starts a new count.
  chat.submit("again", settings(AiProvider::open_ai, server.url("/v1")), workspace());
  settle(chat);
  EXPECT_EQ(server.bodies().size(), 2 * kMaxRequestsPerMessage);
}

TEST_F(ChatSessionTest, QuickCommandsNeedNoProvider) {
  ChatSession chat;
  chat.submit("/trim clip 0 from 100 to 900", AiChatSettings{}, workspace());
  EXPECT_FALSE(chat.busy());
  EXPECT_EQ(project_.edit.clips[0].start_ms, 100u);
  EXPECT_EQ(project_.edit.clips[0].end_ms, 900u);
  ASSERT_EQ(chat.lines().size(), 2u);
  EXPECT_EQ(chat.lines()[1],
            (ChatLine{Who::tool, R"({"ok":true,"clip":{"id":1,"start_ms":100,"end_ms":900,"speed":1.0,"volume":1.0}})"}));
  EXPECT_TRUE(chat.conversation().empty());

  chat.submit("make it shorter please", AiChatSettings{}, workspace());  // no phrase: a question
  EXPECT_EQ(chat.lines().back(), (ChatLine{Who::assistant, manager::t("editor-ai-need-provider")}));
  EXPECT_FALSE(chat.busy());
  EXPECT_TRUE(chat.conversation().empty());
}

TEST_F(ChatSessionTest, ErrorsShowAsTheAssistantsLine) {
  ChatServer server({R"({"error":null,"choices":[{"message":{"content":"fine"}}]})"});
  ChatSession chat;
  chat.submit("hello", settings(AiProvider::open_ai, server.url("/v1")), workspace());
  settle(chat);
  EXPECT_EQ(chat.lines().back(), (ChatLine{Who::assistant, "OpenAI error"}));
  EXPECT_EQ(chat.conversation().size(), 1u);
}


TEST_F(ChatSessionTest, CallsReachingOutsideWaitForTheUsersAnswer) {
  // Each reply: an export, then a split; the user declines the first time
  // and allows the second.
  const std::string reply = R"({"choices":[{"message":{"tool_calls":[)"
                            R"({"id":"e","function":{"name":"export_start","arguments":"{}"}},)"
                            R"({"id":"s","function":{"name":"timeline_split","arguments":"{\"at_ms\":4000}"}}]}}]})";
  ChatServer server({reply, R"({"choices":[{"message":{"content":"ok"}}]})", reply,
                     R"({"choices":[{"message":{"content":"ok"}}]})"});
  ChatSession chat;
  std::vector<std::string> asked, ran;
  chat.set_tool_host({[&](const std::string& name, const json::Value&) {
                        ran.push_back(name);
                        return std::string("done");
                      },
                      &tool_needs_consent, [&](const ai_chat_job::ToolCall& call) { asked.push_back(call.name); }});
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    ran.clear();
    chat.submit("export it", settings(AiProvider::open_ai, server.url("/v1")), workspace());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!chat.awaiting_consent() && std::chrono::steady_clock::now() < until) {
      chat.poll(workspace());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(chat.awaiting_consent());
    EXPECT_TRUE(chat.busy()) << "Enter waits too";
    EXPECT_TRUE(ran.empty()) << "nothing runs before the answer, not even the calls after it";
    chat.answer_consent(yes, workspace());
    settle(chat);
    EXPECT_EQ(ran, yes ? (std::vector<std::string>{"export_start", "timeline_split"})
                       : (std::vector<std::string>{"timeline_split"}));
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"export_start", "export_start"}));
  const auto bodies = server.bodies();
  ASSERT_EQ(bodies.size(), 4u);
  const auto& messages = *bodies[1].get("messages")->as_array();
  EXPECT_EQ(*messages[3].get("content")->as_string(), kDeclined);
  EXPECT_TRUE(tool_needs_consent("asset_import"));
  EXPECT_FALSE(tool_needs_consent("timeline_split"));
}

}  // namespace
}  // namespace pivra::ai_chat
