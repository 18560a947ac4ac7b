#include "i18n/locale.h"

#include <map>

#include <gtest/gtest.h>

namespace pivra::locale {
namespace {

TEST(Negotiate, MapsEveryTagToOneOfTwoLocales) {
  struct Case {
    const char* tag;
    Locale expected;
  };
  const Case cases[] = {
      {"", en_us()},       {"z", en_us()},          {"Z", en_us()},           {"zh", zh_cn()},
      {"ZH_tw", zh_cn()},  {"zh-Hant-HK", zh_cn()}, {"zh_Hant_HK", zh_cn()},  {"zh_CN", zh_cn()},
      {"zhx", zh_cn()},    {"zh-CN", zh_cn()},      {"en_US", en_us()},       {"ja_JP", en_us()},
      {"ko", en_us()},     {"en-GB", en_us()},      {"fr-FR", en_us()},       {"xzh", en_us()},
  };
  for (const auto& c : cases) EXPECT_EQ(negotiate(c.tag), c.expected) << '"' << c.tag << '"';
}

TEST(Negotiate, LocalesHaveNoScriptOrVariants) {
  EXPECT_EQ(en_us().tag(), "en-US");
  EXPECT_EQ(zh_cn().tag(), "zh-CN");
  EXPECT_NE(en_us(), zh_cn());
  Locale hant = zh_cn();
  hant.script = "Hant";
  EXPECT_NE(hant, zh_cn());
}

TEST(PreferredLanguages, FollowsTheLocaleEnvironment) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    Env env;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"nothing_set", {}, {}},
      {"lang_only", {{"LANG", "zh_CN.UTF-8"}}, {"zh_CN"}},
      {"lc_all_wins", {{"LC_ALL", "en_US.UTF-8"}, {"LC_MESSAGES", "zh_CN"}, {"LANG", "zh_CN"}}, {"en_US"}},
      {"lc_messages_before_lang", {{"LC_MESSAGES", "zh_TW.UTF-8"}, {"LANG", "en_US.UTF-8"}}, {"zh_TW"}},
      {"empty_value_skipped", {{"LC_ALL", ""}, {"LANG", "ja_JP.eucJP"}}, {"ja_JP"}},
      {"modifier_stripped", {{"LANG", "sr_RS@latin"}}, {"sr_RS"}},
      {"language_list_first", {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "zh_CN:en_US::fr"}},
       {"zh_CN", "en_US", "fr", "en_US"}},
      {"c_locale_ignores_language", {{"LANG", "C.UTF-8"}, {"LANGUAGE", "zh_CN"}}, {}},
      {"posix_locale", {{"LC_ALL", "POSIX"}}, {}},
      {"language_without_locale_ignored", {{"LANGUAGE", "zh_CN"}}, {}},
  };
  for (const auto& c : cases) {
    auto env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(preferred_languages(env), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace pivra::locale
