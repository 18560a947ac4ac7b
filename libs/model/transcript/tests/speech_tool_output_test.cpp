#include "model/transcript/speech_tool_output.h"

#include <gtest/gtest.h>

#include <string>

namespace pivra::transcribe {
namespace {

template <class T>
std::expected<T, json::Error> read(const char* text) {
  auto value = json::parse_str(text);
  if (!value) return std::unexpected(value.error());
  return json::from_value<T>(*value);
}

TEST(SpeechToolOutput, Tokens) {
  auto tokens = read<std::optional<std::vector<WToken>>>(
      R"([{"text": " Hello", "offsets": {"from": 0, "to": 320}, "id": 7, "p": 0.91},
          {"text": "x", "offsets": null}, {"text": "y"}, ["z", [5, 9]], ["w", null]])");
  ASSERT_TRUE(tokens) << tokens.error().message();
  ASSERT_TRUE(*tokens);
  EXPECT_EQ(**tokens, (std::vector<WToken>{{" Hello", WMsRange{0, 320}}, {"x", std::nullopt}, {"y", std::nullopt},
                                           {"z", WMsRange{5, 9}}, {"w", std::nullopt}}));
  auto none = read<std::optional<std::vector<WToken>>>("null");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  const std::pair<const char*, const char*> failures[] = {
      {R"([{"offsets": {"from": 0, "to": 10}}])", "missing field `text`"},
      {R"([{"text": "x", "offsets": {"from": -1, "to": 5}}])", "invalid value"},
      {R"([{"text": "x", "offsets": {"from": 1.5, "to": 5}}])", "invalid type"},
      {R"([{"text": "x", "offsets": {"from": 1}}])", "missing field `to`"},
      {R"([["x"]])", "struct WToken with 2 elements"},
      {R"([["x", null, 1]])", "invalid length"},
      {R"([7])", "struct WToken"},
      {R"({"text": "x"})", "a sequence"},
      {R"([{"text": "x", "offsets": 3}])", "struct WMsRange"},
  };
  for (const auto& [text, message] : failures) {
    auto r = read<std::optional<std::vector<WToken>>>(text);
    ASSERT_FALSE(r) << text;
    EXPECT_NE(r.error().text.find(message), std::string::npos) << text << ": " << r.error().text;
  }
}

TEST(SpeechToolOutput, Stamps) {
  auto stamps = read<std::optional<WStampRange>>(R"({"from": "1.0", "to": 1500})");
  ASSERT_TRUE(stamps);
  ASSERT_TRUE(*stamps);
  EXPECT_EQ((*stamps)->from, WTime0{std::string("1.0")});
  EXPECT_EQ((*stamps)->to, WTime0{std::uint64_t{1500}});
  auto none = read<std::optional<WStampRange>>("null");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  for (const char* text : {R"({"from": true, "to": 1})", R"({"from": -5, "to": 1})", R"({"from": 0.5, "to": 1})"}) {
    auto r = read<std::optional<WStampRange>>(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().text, "data did not match any variant of untagged enum WTime0") << text;
  }
  auto wrong = read<std::optional<WStampRange>>("7");
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().text.find("struct WStampRange"), std::string::npos);
  // A repeated key in the parsed document keeps its last value.
  auto repeated = read<WMsRange>(R"({"from": 1, "from": 2, "to": 3})");
  ASSERT_TRUE(repeated) << repeated.error().message();
  EXPECT_EQ(*repeated, (WMsRange{2, 3}));
}

}  // namespace
}  // namespace pivra::transcribe
