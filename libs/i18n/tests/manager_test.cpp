#include "i18n/manager.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace pivra::manager {
namespace {

using i18n::Bundle;
using locale::en_us;
using locale::zh_cn;

const std::vector<std::string> kNoSystemLanguage;

class ManagerTest : public testing::Test {
 protected:
  void TearDown() override { init(std::nullopt, kNoSystemLanguage); }
};

TEST_F(ManagerTest, SettingOrSystemLanguageChoosesTheLocale) {
  struct Case {
    std::optional<std::string_view> setting;
    std::vector<std::string> system;
    Locale expected;
  };
  const Case cases[] = {
      {std::nullopt, {}, en_us()},
      {std::nullopt, {"zh_CN", "en_US"}, zh_cn()},
      {std::nullopt, {"de_DE", "zh_CN"}, en_us()},  // only the first preference counts
      {"fr-FR", {"zh_CN"}, en_us()},
      {"zh_TW", {}, zh_cn()},
      {"en-US", {"zh_CN"}, en_us()},
      {"zh-CN", {}, zh_cn()},
  };
  for (const auto& c : cases) {
    init(c.setting, c.system);
    EXPECT_EQ(current_locale(), c.expected) << c.setting.value_or("(absent)");
  }
}

TEST_F(ManagerTest, InterfaceLanguageFollowsInit) {
  init("fr-FR", kNoSystemLanguage);
  EXPECT_EQ(t("common-close"), "Close");
  init("zh_TW", kNoSystemLanguage);
  EXPECT_EQ(t("common-close"), "关闭");
}

TEST_F(ManagerTest, UnknownIdComesBackUnchangedInBothLocales) {
  for (auto setting : {"en-US", "zh-CN"}) {
    init(setting, kNoSystemLanguage);
    EXPECT_EQ(t("no-such-message-id"), "no-such-message-id") << setting;
    EXPECT_EQ(translate(""), "") << setting;
  }
}

TEST_F(ManagerTest, EnglishPluralsAndChineseSingleForm) {
  init("en-US", kNoSystemLanguage);
  EXPECT_EQ(t_with_u64("time-minutes-ago", "count", 1), "1 minute ago");
  EXPECT_EQ(t_with_u64("time-minutes-ago", "count", 5), "5 minutes ago");
  EXPECT_EQ(t_with_size("editor-assets-imported", "count", 1), "Imported 1 file");
  EXPECT_EQ(t_with_size("editor-assets-imported", "count", 12), "Imported 12 files");
  init("zh-CN", kNoSystemLanguage);
  auto one = t_with_u64("time-minutes-ago", "count", 1);
  auto five = t_with_u64("time-minutes-ago", "count", 5);
  five.replace(five.find('5'), 1, "1");
  EXPECT_EQ(one, five);
}

TEST_F(ManagerTest, ArgumentsCarryNoInvisibleCharacters) {
  init("en-US", kNoSystemLanguage);
  EXPECT_EQ(t_with_percent_elapsed("export-encoding", 42, "0:07"), "Encoding 42% · 0:07");
  EXPECT_EQ(t_with_version_build("about-version", "1.2.0", "345"), "Version 1.2.0 (345)");
  EXPECT_EQ(t_with_width_height("export-original-wh", 1920, 1080), "Original 1920×1080");
}

TEST_F(ManagerTest, FallsBackToEnglishThenToTheId) {
  auto zh = i18n::fluent::parse("only-zh = 中文\nboth = 两者\n");
  auto en = i18n::fluent::parse("only-en = English\nboth = Both\nno-value =\n    .title = T\n");
  Bundle primary{"zh"}, fallback{"en"};
  primary.add_resource(zh);
  fallback.add_resource(en);
  EXPECT_EQ(format_with_fallback(primary, &fallback, "both", {}), "两者");
  EXPECT_EQ(format_with_fallback(primary, &fallback, "only-en", {}), "English");
  EXPECT_EQ(format_with_fallback(primary, &fallback, "no-value", {}), "no-value");
  EXPECT_EQ(format_with_fallback(primary, &fallback, "nowhere", {}), "nowhere");
  EXPECT_EQ(format_with_fallback(primary, nullptr, "only-en", {}), "only-en");
}

TEST_F(ManagerTest, WorkerThreadSwitchesLanguageOnItsNextCall) {
  init("en-US", kNoSystemLanguage);
  std::string before, after;
  std::mutex m;
  std::condition_variable cv;
  int step = 0;
  std::jthread worker([&] {
    before = t("common-cancel");
    std::unique_lock lock(m);
    step = 1;
    cv.notify_all();
    cv.wait(lock, [&] { return step == 2; });
    lock.unlock();
    after = t("common-cancel");
  });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return step == 1; });
    init("zh-CN", kNoSystemLanguage);  // on this thread only: the worker keeps its bundles
    step = 2;
    cv.notify_all();
  }
  worker.join();
  EXPECT_EQ(before, "Cancel");
  EXPECT_EQ(after, "取消");
}

TEST_F(ManagerTest, BrokenResourcesAreReportedAndCostOnlyTheirEntries) {
  const i18n::ResourceText resources[] = {
      {"common", "## common.ftl\ngood = Good\nbad = { $x\nafter = After\n"},
      {"menu", "good = Again\nmenu-ok = Menu\n"},
      {"home", "home-ok = Home\n"},
  };
  testing::internal::CaptureStderr();
  auto bundle = build_bundle("en", resources);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "i18n parse common: line 3: expected '}'\n"
            "i18n add menu: message already defined: good\n");
  EXPECT_EQ(bundle.format("good", {}), "Good");
  EXPECT_EQ(bundle.format("after", {}), "After");
  EXPECT_EQ(bundle.format("menu-ok", {}), "Menu");
  EXPECT_EQ(bundle.format("home-ok", {}), "Home");
  EXPECT_FALSE(bundle.has_message("bad"));
}

TEST_F(ManagerTest, CompiledResourcesBuildWithoutDiagnostics) {
  for (const auto& locale : {en_us(), zh_cn()}) {
    testing::internal::CaptureStderr();
    auto bundle = build_bundle(locale);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << locale.tag();
    EXPECT_TRUE(bundle.has_message("common-close"));
  }
}

}  // namespace
}  // namespace pivra::manager
