// The assistant's panel against a loopback chat service: its list of lines
// follows the replies, the tool lines and the working line as they come in,
// and stays where the user scrolled to read.

#include <gtest/gtest.h>

#include <string>

#include "i18n/manager.h"
#include "model/ai/tests/chat_server.h"
#include "ui/editor/tests/harness.h"
#include "ui/editor/tests/window_harness.h"

namespace pivra::editor::testing {
namespace {

// A reply long enough to wrap over several lines of the panel.
std::string long_reply(int n) {
  std::string text = std::to_string(n) + ":";
  for (int i = 0; i < 30; ++i) text += " words";
  return R"({"choices":[{"message":{"content":")" + text + R"("}}]})";
}

struct AiChatPanelTest : EditorWindowTest {
  std::optional<ai_chat_testing::ChatServer> server;

  void SetUp() override {
    manager::init("en-US", {});
    // A split first: a tool line, then the replies.
    std::vector<std::string> replies = {
        R"({"choices":[{"message":{"tool_calls":[{"id":"a","type":"function","function":{"name":"timeline_split","arguments":"{\"at_ms\":4000}"}}]}}]})"};
    for (int i = 1; i < 20; ++i) replies.push_back(long_reply(i));
    server.emplace(std::move(replies));
    show({1440, 1000}, {clip(0, 10'000)}, 10'000);
    state::wait_for_credentials(state, app);
    update([&](state::AppState& s, auto&) {
      s.settings.ai_chat.provider = settings::AiProvider::open_ai;
      s.settings.ai_chat.api_key = "sk-local";
      s.settings.ai_chat.base_url = server->url("/v1");
    });
    change([](EditorView& v, Cx&) { v.toggle_ai_panel(); });
    draw();
  }
  // The id of the newest line the panel shows.
  std::string newest() { return fmt::format("ai-line-{}", read().ai_chat.lines().size() - 1); }
  bool newest_shown() { return inside(at(newest()), at("ai-lines")); }
  // Sends `text`; true when the working line showed in the list and the reply came.
  bool ask(const std::string& text, bool working_shown) {
    change([&](EditorView& v, Cx& cx) {
      v.ai_input = text;
      v.send_ai_request(cx);
    });
    draw();
    EXPECT_TRUE(read().ai_chat.busy());
    EXPECT_EQ(inside(at("ai-working"), at("ai-lines")), working_shown) << text;
    const bool replied = wait([](const EditorView& v) { return !v.ai_chat.busy(); });
    draw();
    return replied;
  }
  float offset() { return read().ai_lines_scroll.offset().y; }
  void wheel(float dy) {
    w->dispatch_scroll({at("ai-lines").center(), {0, dy}, {}});
    draw();
  }
};

TEST_F(AiChatPanelTest, NewLinesScrollIntoViewUnlessTheUserScrolledUp) {
  ASSERT_TRUE(ask("split at four", true));
  EXPECT_EQ(read().ai_chat.lines().size(), 3u) << "the question, the tool's line, the reply";
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(ask(fmt::format("question {}", i), true));
    EXPECT_TRUE(newest_shown()) << "reply " << i;
  }
  ASSERT_GT(offset(), 0) << "the lines overflow the list";

  // Scrolled up to read: neither the working line nor the reply moves the list.
  wheel(120);
  const float reading = offset();
  ASSERT_GT(reading, 0);
  ASSERT_TRUE(ask("while reading", false));
  EXPECT_EQ(offset(), reading);
  EXPECT_FALSE(newest_shown());

  // Back at the bottom: it follows again.
  wheel(-100'000);
  ASSERT_TRUE(ask("back at the bottom", true));
  EXPECT_TRUE(newest_shown());

  // Closed while scrolled up, it opens on the newest lines.
  wheel(200);
  change([](EditorView& v, Cx&) {
    v.toggle_ai_panel();
    v.toggle_ai_panel();
  });
  draw();
  EXPECT_TRUE(newest_shown());
}

}  // namespace
}  // namespace pivra::editor::testing
