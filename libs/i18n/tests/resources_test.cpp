// Checks the compiled-in resources as shipped: both locales define the same
// messages with the same arguments, every message the interface asks for
// exists, and everything formats.

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "i18n/manager.h"
#include "i18n/resources.h"

namespace pivra::i18n {
namespace {

using locale::en_us;
using locale::zh_cn;
using manager::build_bundle;

// The one message whose Chinese text names its keys itself.
constexpr std::string_view kFixedShortcutId = "shot-history-empty";

std::map<std::string, std::set<std::string>> expected_ids() {
  std::ifstream in(std::string(PIVRA_TEST_DATA) + "/tests/message_ids.txt");
  std::map<std::string, std::set<std::string>> out;
  std::string resource, id;
  while (in >> resource) {
    if (resource.starts_with('#')) {
      std::getline(in, id);
      continue;
    }
    in >> id;
    out[resource].insert(id);
  }
  return out;
}

struct LocaleSet {
  const char* tag;
  std::span<const ResourceText> resources;
};

const LocaleSet kLocales[] = {{"en-US", en_us_resources()}, {"zh-CN", zh_cn_resources()}};

TEST(Resources, EachResourceParsesAndHoldsExactlyItsIds) {
  auto expected = expected_ids();
  ASSERT_EQ(expected.size(), kResourceNames.size());
  for (const auto& locale : kLocales) {
    ASSERT_EQ(locale.resources.size(), kResourceNames.size());
    for (std::size_t i = 0; i < kResourceNames.size(); ++i) {
      const auto& resource = locale.resources[i];
      SCOPED_TRACE(fmt::format("{} {}", locale.tag, resource.name));
      EXPECT_EQ(resource.name, kResourceNames[i]);
      EXPECT_TRUE(resource.text.starts_with(fmt::format("## {}.ftl — Pivra UI ({})", resource.name, locale.tag)));
      auto parsed = fluent::parse(resource.text);
      EXPECT_TRUE(parsed.errors.empty()) << fluent::describe(parsed.errors);
      std::set<std::string> ids;
      for (const auto& m : parsed.messages) EXPECT_TRUE(ids.insert(m.id).second) << "duplicate " << m.id;
      EXPECT_EQ(ids, expected[std::string(resource.name)]);
    }
  }
}

TEST(Resources, BothLocalesTakeTheSameArguments) {
  auto en = build_bundle(en_us()).argument_names();
  auto zh = build_bundle(zh_cn()).argument_names();
  ASSERT_EQ(en.size(), zh.size());
  for (const auto& [id, names] : en) {
    ASSERT_TRUE(zh.contains(id)) << id;
    if (id == kFixedShortcutId) {
      EXPECT_EQ(names, std::vector<std::string>{"shortcut"});
      EXPECT_TRUE(zh[id].empty());
      continue;
    }
    EXPECT_EQ(zh[id], names) << id;
  }
}

// Sample values: counts and sizes as numbers, everything else as text.
Value sample(const std::string& name, std::int64_t n) {
  static const std::set<std::string> numbers = {"count", "n",     "secs", "days",  "pct",     "percent",
                                                "width", "height", "x",    "y",     "index",   "total",
                                                "ms",    "kb",     "min",  "max",   "manual",  "updated",
                                                "kept",  "minutes"};
  if (numbers.contains(name)) return n;
  return "«" + name + "»";
}

TEST(Resources, EveryMessageFormatsWithSampleArguments) {
  for (const auto& locale : {en_us(), zh_cn()}) {
    auto bundle = build_bundle(locale);
    for (const auto& [id, names] : bundle.argument_names()) {
      for (std::int64_t n : {1, 7}) {
        Args args;
        for (const auto& name : names) args.emplace(name, sample(name, n));
        std::vector<std::string> errors;
        auto text = bundle.format(id, args, &errors);
        ASSERT_TRUE(text.has_value()) << locale.tag() << " " << id;
        EXPECT_TRUE(errors.empty()) << locale.tag() << " " << id << ": " << errors.front();
        EXPECT_NE(text->find_first_not_of(" \n"), std::string::npos) << locale.tag() << " " << id << " is empty";
        EXPECT_EQ(text->find("{$"), std::string::npos) << locale.tag() << " " << id << ": " << *text;
        for (const auto& name : names) {
          if (std::holds_alternative<std::string>(args[name])) {
            EXPECT_NE(text->find(std::get<std::string>(args[name])), std::string::npos)
                << locale.tag() << " " << id << " drops $" << name;
          }
        }
      }
    }
  }
}

// The product is Vantrel in every window, whichever locale: "Cobrune" is the
// name of its bundles and documents, which no message speaks of by name.
TEST(Resources, EveryMessageNamesTheProductVantrel) {
  for (const auto& locale : {en_us(), zh_cn()}) {
    auto bundle = build_bundle(locale);
    for (const auto& [id, names] : bundle.argument_names()) {
      Args args;
      for (const auto& name : names) args.emplace(name, sample(name, 1));
      const auto text = bundle.format(id, args, nullptr);
      ASSERT_TRUE(text) << locale.tag() << " " << id;
      EXPECT_EQ(text->find("Cobrune"), std::string::npos) << locale.tag() << " " << id << ": " << *text;
    }
  }
}

// An English count reads in the singular at one: "1 marker", not
// "1 markers". A message whose count does not choose its words (it reads
// the same at one and at two) names no plural after it.
TEST(Resources, EnglishCountsOfOneAreSingular) {
  auto bundle = build_bundle(en_us());
  const std::regex plural_after_one(R"((^|[^0-9.,])1 ([a-z-]+ )?[a-z-]*[a-z]s(\W|$))");
  for (const auto& [id, names] : bundle.argument_names()) {
    if (std::find(names.begin(), names.end(), "count") == names.end()) continue;
    std::string at[2];
    for (const std::int64_t n : {1, 2}) {
      Args args;
      for (const auto& name : names) args.emplace(name, sample(name, n));
      const auto text = bundle.format(id, args);
      ASSERT_TRUE(text.has_value()) << id;
      at[n - 1] = *text;
    }
    std::string two_as_one = at[1];
    for (std::size_t p = two_as_one.find('2'); p != std::string::npos; p = two_as_one.find('2', p + 1)) two_as_one[p] = '1';
    if (two_as_one != at[0]) continue;  // the count chooses the words
    EXPECT_FALSE(std::regex_search(at[0], plural_after_one)) << id << ": " << at[0];
  }
}

TEST(Resources, ChineseHasNoPluralSelectors) {
  for (const auto& resource : zh_cn_resources()) {
    for (const auto& message : fluent::parse(resource.text).messages) {
      ASSERT_TRUE(message.value.has_value()) << message.id;
      for (const auto& element : *message.value) {
        EXPECT_NE(element.kind, fluent::Element::Kind::Select) << message.id;
      }
    }
  }
}

TEST(Resources, MessagesWithFixedShapes) {
  auto en = build_bundle(en_us());
  auto zh = build_bundle(zh_cn());
  EXPECT_EQ(en.format("list-separator", {}), ", ");
  for (const auto* bundle : {&en, &zh}) {
    auto suffix = bundle->format("editor-manual-suffix", {});
    ASSERT_TRUE(suffix.has_value());
    EXPECT_TRUE(suffix->starts_with(' ')) << *suffix;
    EXPECT_GT(suffix->size(), 1u);
  }
  for (std::int64_t n : {1, 3}) {
    EXPECT_EQ(en.format("settings-crash-pending", {{"count", n}}), fmt::format("{} report(s) pending locally", n));
  }
  for (const char* shortcut : {"Ctrl+Shift+4", "Alt+S"}) {
    auto text = zh.format("shot-history-empty", {{"shortcut", std::string(shortcut)}});
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("Ctrl+Shift+4"), std::string::npos) << *text;
  }
  EXPECT_EQ(en.format("shot-history-empty", {{"shortcut", std::string("Alt+S")}}),
            "No screenshots yet — press Alt+S to take one");
  EXPECT_EQ(en.format("home-permissions-pending", {{"count", std::int64_t{1}}, {"list", std::string("Camera")}}),
            "1 permission needs access: Camera");
  EXPECT_EQ(en.format("home-permissions-pending", {{"count", std::int64_t{2}}, {"list", std::string("A, B")}}),
            "2 permissions need access: A, B");
}

// The editor's layer names are words of the language, not English left
// standing in a Chinese interface.
TEST(Resources, ChineseNamesTheVideoLayersInChinese) {
  const std::regex english_layer("[AB]-[Rr]oll|Library");
  for (const auto& resource : zh_cn_resources()) {
    std::istringstream lines{std::string(resource.text)};
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with('#')) continue;
      EXPECT_FALSE(std::regex_search(line, english_layer)) << resource.name << ": " << line;
    }
  }
}

}  // namespace
}  // namespace pivra::i18n
