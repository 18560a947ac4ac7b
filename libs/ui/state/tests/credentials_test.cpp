// The keyring's keys: not asked for when the state is made, asked once when
// a service first needs one (off the UI thread), merged without losing a
// key typed meanwhile, and taken at once by an action that sends one.

#include <gtest/gtest.h>

#include "model/settings/credentials.h"
#include "ui/state/tests/fakes.h"

namespace pivra::state {
namespace {

using namespace fakes;
using namespace std::chrono_literals;
using settings::Credential;

constexpr std::uint8_t kAllUnread = 0xF;  // as a start that read settings.json alone leaves it

struct CredentialsTest : ::testing::Test {
  Harness h;
  void SetUp() override {
    h.desktop->stored.credentials_unread = kAllUnread;
    ASSERT_TRUE(h.desktop->keyring.write(Credential::ai_chat_api_key, "sk-chat"));
    ASSERT_TRUE(h.desktop->keyring.write(Credential::elevenlabs_api_key, "xi-key"));
    h.build();
  }
};

TEST_F(CredentialsTest, TheKeyringIsAskedOnceWhenAServiceFirstNeedsAKey) {
  h.app.run_until([] { return false; }, 50ms);
  EXPECT_EQ(h.desktop->keyring_reads, 0) << "the state's making asks nothing";
  EXPECT_FALSE(h.read().credentials_asked());
  EXPECT_TRUE(h.read().settings.ai_chat.api_key.empty());

  h.desktop->hold_keyring = true;
  h.update([](AppState& s, gui::Context<AppState>& cx) { s.need_credentials(cx); });
  EXPECT_TRUE(h.read().credentials_asked()) << "the UI thread does not wait for the answer";
  EXPECT_TRUE(h.read().settings.ai_chat.api_key.empty());
  h.desktop->hold_keyring = false;
  ASSERT_TRUE(h.wait([](const AppState& s) { return !s.settings.ai_chat.api_key.empty(); }, 10s));
  const settings::Settings& s = h.read().settings;
  EXPECT_EQ(s.ai_chat.api_key, "sk-chat");
  EXPECT_EQ(s.transcription.elevenlabs_api_key, "xi-key");
  EXPECT_TRUE(s.advanced.unsplash_access_key.empty()) << "no item: none";
  EXPECT_EQ(s.credentials_unread, 0) << "all read: a save may now remove a cleared key's item";

  // Asked again (another window, another action): no second question.
  h.update([](AppState& st, gui::Context<AppState>& cx) {
    st.need_credentials(cx);
    st.wait_for_credentials(cx);
  });
  EXPECT_EQ(h.desktop->keyring_reads, 1);
}

TEST_F(CredentialsTest, AKeyTypedBeforeTheAnswerStays) {
  h.desktop->hold_keyring = true;
  h.update([](AppState& s, gui::Context<AppState>& cx) {
    s.need_credentials(cx);
    s.settings.ai_chat.api_key = "sk-typed";
  });
  h.desktop->hold_keyring = false;
  ASSERT_TRUE(h.wait([](const AppState& s) { return !s.settings.transcription.elevenlabs_api_key.empty(); }, 10s));
  EXPECT_EQ(h.read().settings.ai_chat.api_key, "sk-typed");
  EXPECT_EQ(h.read().settings.transcription.elevenlabs_api_key, "xi-key");
}

TEST_F(CredentialsTest, AnActionThatSendsAKeyTakesTheAnswerAtOnce) {
  // Nothing asked yet: the action asks and waits.
  h.update([](AppState& s, gui::Context<AppState>& cx) {
    s.wait_for_credentials(cx);
    EXPECT_EQ(s.settings.ai_chat.api_key, "sk-chat");
  });
  EXPECT_EQ(h.desktop->keyring_reads, 1);
  // The task that waited for the answer in the background merges nothing twice.
  h.app.run_until([] { return false; }, 50ms);
  EXPECT_EQ(h.read().settings.ai_chat.api_key, "sk-chat");
}

TEST(Credentials, ARecordThatReadItsKeysAtTheStartAsksNothing) {
  Harness h;
  h.desktop->stored.credentials_unread = 0;  // a proxy that signs in had them read at the start
  h.build();
  h.update([](AppState& s, gui::Context<AppState>& cx) { s.wait_for_credentials(cx); });
  EXPECT_EQ(h.desktop->keyring_reads, 0);
}

}  // namespace
}  // namespace pivra::state
