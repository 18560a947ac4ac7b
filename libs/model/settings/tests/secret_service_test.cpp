// The Secret Service store against a real keyring daemon on a private
// session bus (the test command starts both).

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "model/settings/credentials.h"
#include "model/settings/settings.h"
#include "base/replace_file.h"

namespace pivra::settings {
namespace {

TEST(SecretService, StoresReadsAndRemovesOneItemPerCredential) {
  auto store = make_secret_service_store();
  for (Credential c : kCredentials) ASSERT_TRUE(store->remove(c).has_value());
  auto none = store->read(Credential::ai_chat_api_key);
  ASSERT_TRUE(none.has_value()) << none.error().message();
  EXPECT_FALSE(none->has_value());

  ASSERT_TRUE(store->write(Credential::ai_chat_api_key, "sk-1").has_value());
  ASSERT_TRUE(store->write(Credential::proxy_password, "p@ss wörd").has_value());
  ASSERT_TRUE(store->write(Credential::ai_chat_api_key, "sk-2").has_value());  // replaces
  EXPECT_EQ(store->read(Credential::ai_chat_api_key).value(), "sk-2");
  EXPECT_EQ(store->read(Credential::proxy_password).value(), "p@ss wörd");
  EXPECT_FALSE(store->read(Credential::elevenlabs_api_key).value().has_value());

  ASSERT_TRUE(store->remove(Credential::ai_chat_api_key).has_value());
  EXPECT_FALSE(store->read(Credential::ai_chat_api_key).value().has_value());
  EXPECT_EQ(store->read(Credential::proxy_password).value(), "p@ss wörd");
  ASSERT_TRUE(store->remove(Credential::proxy_password).has_value());
}

TEST(SecretService, LegacyKeyMovesIntoTheKeyring) {
  char tmpl[] = "/tmp/pivra-keyring-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = tmpl;
  ASSERT_TRUE(base::replace_file(dir / "settings.json", R"({"ai_chat": {"api_key": "sk-old"}})"));

  auto store = make_secret_service_store();
  EXPECT_EQ(Settings::load_from(dir, *store).ai_chat.api_key, "sk-old");
  EXPECT_EQ(base::read_file(dir / "settings.json")->find("sk-old"), std::string::npos);
  // A new process: only the keyring knows the key now.
  auto fresh = make_secret_service_store();
  EXPECT_EQ(Settings::load_from(dir, *fresh).ai_chat.api_key, "sk-old");
  ASSERT_TRUE(fresh->remove(Credential::ai_chat_api_key).has_value());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pivra::settings
