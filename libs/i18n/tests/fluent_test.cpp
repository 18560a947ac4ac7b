#include "i18n/fluent.h"

#include <gtest/gtest.h>

#include <limits>

namespace pivra::i18n {
namespace {

Bundle bundle_of(std::string_view language, std::string_view source) {
  auto resource = fluent::parse(source);
  EXPECT_TRUE(resource.errors.empty()) << fluent::describe(resource.errors);
  Bundle bundle{std::string(language)};
  EXPECT_TRUE(bundle.add_resource(resource).empty());
  return bundle;
}

struct FormatCase {
  const char* name;
  const char* source;
  Args args;
  const char* expected;
};

class FormatTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, FormatsMessageM) {
  const auto& c = GetParam();
  auto bundle = bundle_of("en", c.source);
  auto text = bundle.format("m", c.args);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, c.expected);
}

const std::string kTimeAgo =
    "m =\n"
    "    { $count ->\n"
    "        [one] { $count } minute ago\n"
    "       *[other] { $count } minutes ago\n"
    "    }\n";

INSTANTIATE_TEST_SUITE_P(
    Patterns, FormatTest,
    testing::Values(
        FormatCase{"plain", "m = Close\n", {}, "Close"},
        FormatCase{"plain_keeps_inner_spaces_and_trims_edges", "m =   Save  as…   \n", {}, "Save  as…"},
        FormatCase{"no_trailing_newline", "m = Last", {}, "Last"},
        FormatCase{"crlf", "m = One\r\n  two\r\n", {}, "One\ntwo"},
        FormatCase{"variable_with_spaces", "m = Exported { $name }\n", {{"name", std::string("a.mp4")}},
                   "Exported a.mp4"},
        FormatCase{"variable_without_spaces", "m = {$width} × {$height}\n",
                   {{"width", std::int64_t{1920}}, {"height", std::int64_t{1080}}}, "1920 × 1080"},
        FormatCase{"integer_printed_plain", "m = {$n}\n", {{"n", std::int64_t{1234567}}}, "1234567"},
        FormatCase{"negative_integer", "m = {$n}\n", {{"n", std::int64_t{-3}}}, "-3"},
        FormatCase{"missing_argument_placeholder", "m = Hello { $who }!\n", {}, "Hello {$who}!"},
        FormatCase{"string_literal_keeps_edge_spaces", "m = { \" · Manual\" }\n", {}, " · Manual"},
        FormatCase{"string_literal_separator", "m = {\", \"}\n", {}, ", "},
        FormatCase{"string_literal_escapes", R"(m = { "a\"b\\c\u00e9\U01F600" })"
                                             "\n",
                   {}, "a\"b\\c\xC3\xA9\xF0\x9F\x98\x80"},
        FormatCase{"number_literal", "m = { 42 } items\n", {}, "42 items"},
        FormatCase{"multiline_value_dedented", "m =\n    First line\n      indented\n    last\n", {},
                   "First line\n  indented\nlast"},
        FormatCase{"inline_start_then_continuation", "m = First\n  second\n", {}, "First\nsecond"},
        FormatCase{"blank_line_inside_value_kept", "m = a\n\n  b\n", {}, "a\n\nb"},
        FormatCase{"plural_one", kTimeAgo.c_str(), {{"count", std::int64_t{1}}}, "1 minute ago"},
        FormatCase{"plural_other", kTimeAgo.c_str(), {{"count", std::int64_t{5}}}, "5 minutes ago"},
        FormatCase{"plural_zero_is_other_in_english", kTimeAgo.c_str(), {{"count", std::int64_t{0}}},
                   "0 minutes ago"},
        // A negative number takes the category of its absolute value.
        FormatCase{"plural_minus_one_is_one", kTimeAgo.c_str(), {{"count", std::int64_t{-1}}},
                   "-1 minute ago"},
        FormatCase{"plural_minus_two_is_other", kTimeAgo.c_str(), {{"count", std::int64_t{-2}}},
                   "-2 minutes ago"},
        FormatCase{"selector_missing_argument_takes_default", kTimeAgo.c_str(), {}, "{$count} minutes ago"},
        FormatCase{"text_selector_matches_key", "m = { $k ->\n  [dark] Dark\n *[light] Light\n}\n",
                   {{"k", std::string("dark")}}, "Dark"},
        FormatCase{"text_selector_unknown_takes_default", "m = { $k ->\n  [dark] Dark\n *[light] Light\n}\n",
                   {{"k", std::string("blue")}}, "Light"},
        FormatCase{"exact_number_key_first_in_order",
                   "m = { $n ->\n  [0] none\n  [one] one\n *[other] many\n}\n", {{"n", std::int64_t{0}}},
                   "none"},
        FormatCase{"text_after_select", "m = Got { $n ->\n  [one] one file\n *[other] files\n} today\n",
                   {{"n", std::int64_t{1}}}, "Got one file today"},
        FormatCase{"default_variant_not_last", "m = { $n ->\n *[other] many\n  [one] one\n}\n",
                   {{"n", std::int64_t{1}}}, "one"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FluentPlural, ChineseHasOneForm) {
  auto source = "m = { $count ->\n  [one] single\n *[other] plural\n}\n";
  auto zh = bundle_of("zh", source);
  for (std::int64_t n : {0, 1, 2, 100}) EXPECT_EQ(zh.format("m", {{"count", n}}), "plural") << n;
}

TEST(FluentPlural, CategoriesOfIntegers) {
  struct Case {
    const char* language;
    std::int64_t n;
    PluralCategory want;
  } cases[] = {
      {"en", 1, PluralCategory::One},
      {"en", -1, PluralCategory::One},
      {"en", 21, PluralCategory::Other},
      {"en", -21, PluralCategory::Other},
      {"en", 0, PluralCategory::Other},
      {"en", std::numeric_limits<std::int64_t>::min(), PluralCategory::Other},
      {"zh", 1, PluralCategory::Other},
      {"zh", -1, PluralCategory::Other},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plural_category(c.language, c.n), c.want) << c.language << " " << c.n;
}

TEST(FluentFormat, ArgumentsAreInsertedBare) {
  auto bundle = bundle_of("en", "m = Encoding { $percent }% · { $elapsed }\n");
  auto text = bundle.format("m", {{"percent", std::int64_t{42}}, {"elapsed", std::string("00:12")}});
  EXPECT_EQ(text, "Encoding 42% · 00:12");
  // No directional isolates (U+2068/U+2069 are E2 81 A8/A9 in UTF-8).
  EXPECT_EQ(text->find("\xE2\x81\xA8"), std::string::npos);
  EXPECT_EQ(text->find("\xE2\x81\xA9"), std::string::npos);
}

TEST(FluentFormat, ReportsResolutionErrors) {
  auto bundle = bundle_of("en", "m = { $a } and { $b }\n");
  std::vector<std::string> errors;
  EXPECT_EQ(bundle.format("m", {{"a", std::string("x")}}, &errors), "x and {$b}");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("$b"), std::string::npos);
}

TEST(FluentFormat, UnknownIdAndAttributeOnlyMessageGiveNothing) {
  auto bundle = bundle_of("en", "## heading\n# note\nm = text\nonly-attr =\n    .title = Title\n");
  EXPECT_FALSE(bundle.format("missing", {}).has_value());
  EXPECT_TRUE(bundle.has_message("only-attr"));
  EXPECT_FALSE(bundle.format("only-attr", {}).has_value());
  EXPECT_EQ(bundle.format("m", {}), "text");
}

TEST(FluentBundle, DuplicateIdKeepsFirstAndReportsIt) {
  Bundle bundle{"en"};
  EXPECT_TRUE(bundle.add_resource(fluent::parse("a = first\n")).empty());
  auto errors = bundle.add_resource(fluent::parse("a = second\nb = other\n"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("a"), std::string::npos);
  EXPECT_EQ(bundle.format("a", {}), "first");
  EXPECT_EQ(bundle.format("b", {}), "other");
}

TEST(FluentBundle, ListsArgumentNames) {
  auto bundle = bundle_of("en", "a = { $n ->\n  [one] { $x }\n *[other] { $y }\n}\nb = plain\n");
  auto names = bundle.argument_names();
  EXPECT_EQ(names["a"], (std::vector<std::string>{"n", "x", "y"}));
  EXPECT_TRUE(names["b"].empty());
}

struct SyntaxCase {
  const char* name;
  const char* source;
};

class SyntaxErrorTest : public testing::TestWithParam<SyntaxCase> {};

// Each source holds one broken entry on line 2 between two good ones: the
// error names that line and both neighbours still load.
TEST_P(SyntaxErrorTest, CostsOnlyTheBrokenEntry) {
  const auto& c = GetParam();
  auto resource = fluent::parse(c.source);
  ASSERT_EQ(resource.errors.size(), 1u) << fluent::describe(resource.errors);
  EXPECT_EQ(resource.errors[0].line, 2u) << resource.errors[0].message();
  Bundle bundle{"en"};
  bundle.add_resource(resource);
  EXPECT_EQ(bundle.format("before", {}), "ok");
  EXPECT_EQ(bundle.format("after", {}), "ok");
}

INSTANTIATE_TEST_SUITE_P(
    Errors, SyntaxErrorTest,
    testing::Values(SyntaxCase{"unclosed_placeable", "before = ok\nbad = { $x\nafter = ok\n"},
                    SyntaxCase{"stray_closing_brace", "before = ok\nbad = a } b\nafter = ok\n"},
                    SyntaxCase{"missing_equals", "before = ok\nbad value\nafter = ok\n"},
                    SyntaxCase{"empty_value", "before = ok\nbad =\nafter = ok\n"},
                    SyntaxCase{"no_default_variant",
                               "before = ok\nbad = { $n ->\n  [one] a\n  [other] b\n}\nafter = ok\n"},
                    SyntaxCase{"two_default_variants",
                               "before = ok\nbad = { $n ->\n *[one] a\n *[other] b\n}\nafter = ok\n"},
                    SyntaxCase{"unterminated_string", "before = ok\nbad = { \"abc }\nafter = ok\n"},
                    SyntaxCase{"bad_escape", "before = ok\nbad = { \"\\q\" }\nafter = ok\n"},
                    SyntaxCase{"surrogate_escape", "before = ok\nbad = { \"\\uD800\" }\nafter = ok\n"},
                    SyntaxCase{"term", "before = ok\n-brand = Vantrel\nafter = ok\n"},
                    SyntaxCase{"message_reference", "before = ok\nbad = { other }\nafter = ok\n"},
                    SyntaxCase{"function_call", "before = ok\nbad = { NUMBER($n) }\nafter = ok\n"},
                    SyntaxCase{"comment_without_space", "before = ok\n#bad\nafter = ok\n"},
                    SyntaxCase{"indented_junk_is_skipped", "before = ok\nbad = { $x\n  more junk\nafter = ok\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pivra::i18n
