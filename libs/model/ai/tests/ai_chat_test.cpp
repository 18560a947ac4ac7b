#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/testing/temp_dir.h"
#include "json/record.h"
#include "i18n/manager.h"
#include "model/ai/ai_chat.h"
#include "model/ai/ai_tools.h"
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
  EXPECT_TRUE(first.starts_with("{\n  \"ok\": true,\n  \"clips\": [")) << first;
  EXPECT_TRUE(json::parse_str(first)) << "indented JSON the model reads: " << first;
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
  EXPECT_EQ(compact(*json::parse_str(*blocks[0].get("content")->as_string())), R"({"ok":true,"playhead_ms":100})");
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

// Typed quick commands run without a provider and answer in words; a "/"
// line that is no command gets the commands' forms. With a provider or
// without, none of them reaches the model, and each line first shows as the
// user's.
TEST_F(ChatSessionTest, QuickCommandsAnswerInWordsWithoutTheModel) {
  auto forms = [](const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& f : list) out += "\n" + f;
    return out;
  };
  struct Case {
    std::string_view typed;
    std::string answer;
  };
  const Case cases[] = {
      {"/split 4000", "Split at 0:04.0: 2 clips"},
      {"/split 4000", "No clip to split at 0:04.0"},  // a cut there already
      {"/trim clip 1 from 4100 to 9900", "Clip 1 now runs 0:04.1\u20130:09.9"},
      {"/seek 6100", "Playhead at 0:06.1"},
      {"/seek 61500", "invalid argument: at 61500 ms lies past the end of the recording (9900 ms)"},  // said why
      {"/zooms", "Zooms:\n#3 0:01.0\u20130:03.0 \u00D72.0"},
      {"/zoom_disable 3", "Zoom 3 removed"},
      {"/zooms", "No zooms"},
      {"/broll_delete 7", "Nothing has the id 7"},
      {"/trim 1 2", "Commands:\n/trim <clip_index> <start_ms> <end_ms>"},
      {"/sp", "Commands:\n/split <at_ms>"},
      {"/", "Commands:" + forms(ai_tools::slash_command_forms())},
      {"/frobnicate", "There is no command \u201C/frobnicate\u201D. Commands:" + forms(ai_tools::slash_command_forms())},
  };
  ChatServer server({});
  for (const bool provider : {false, true}) {
    SCOPED_TRACE(provider ? "with a provider" : "without one");
    project::TimelineClip whole;
    whole.id = 1, whole.start_ms = 0, whole.end_ms = 10000;
    project_.edit.clips = {whole};
    project::ZoomSegment zoom;
    zoom.id = 3, zoom.start_ms = 1000, zoom.end_ms = 3000, zoom.scale = 2;
    project_.edit.zooms = {zoom};
    ChatSession chat;
    const AiChatSettings with = provider ? settings(AiProvider::open_ai, server.url("/v1")) : AiChatSettings{};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.typed);
      const std::size_t before = chat.lines().size();
      chat.submit(c.typed, with, workspace());
      EXPECT_FALSE(chat.busy());
      ASSERT_EQ(chat.lines().size(), before + 2);
      EXPECT_EQ(chat.lines()[before], (ChatLine{Who::user, std::string(c.typed)}));
      EXPECT_EQ(chat.lines()[before + 1], (ChatLine{Who::assistant, c.answer}));
    }
    EXPECT_EQ(project_.edit.clips.size(), 2u);
    EXPECT_EQ(project_.edit.clips[1].start_ms, 4100u);
    EXPECT_TRUE(chat.conversation().empty());
  }
  EXPECT_TRUE(server.bodies().empty());
}

// Without a provider a question still shows as the user's line, then the
// note that a provider is needed.
TEST_F(ChatSessionTest, AQuestionWithoutAProviderShowsThenGetsTheNote) {
  ChatSession chat;
  chat.submit("  make it shorter please ", AiChatSettings{}, workspace());  // no phrase: a question
  const std::vector<ChatLine> expected{{Who::user, "make it shorter please"},
                                       {Who::assistant, manager::t("editor-ai-need-provider")}};
  EXPECT_EQ(chat.lines(), expected);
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
  chat.set_tool_host({[&](const std::string& name, const json::Value&) -> std::expected<json::Value, std::string> {
                        ran.push_back(name);
                        return json::Value(std::string("done"));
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
