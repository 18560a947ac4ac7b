// The service replies and the photo credit file as their readers take them.
#include <gtest/gtest.h>

#include "model/url_scheme/service_replies.h"

namespace pivra::service_reply {
namespace {

std::string error_text(const json::Error& e) { return e.message(); }

TEST(ServiceReplies, ReadWithAbsentNullAndWholeErrorValues) {
  auto empty = json::from_slice<TextBody>("{}");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, TextBody{});

  auto text = json::from_str<TextBody>(
      R"({"ok":false,"text":null,"translation":"Hallo","error":{"code":7,"message":"quota"},"extra":[1,{"a":2}]})");
  ASSERT_TRUE(text.has_value()) << text.error().message();
  EXPECT_EQ(text->ok, false);
  EXPECT_FALSE(text->text.has_value());
  EXPECT_EQ(text->translation, "Hallo");
  ASSERT_TRUE(text->error.has_value());
  EXPECT_EQ(*json::to_string_compact(*text->error), R"({"code":7,"message":"quota"})");
  EXPECT_FALSE(json::from_str<TextBody>(R"({"error":null})")->error.has_value());

  // The array form stops early; the missing keys are none.
  auto image = json::from_slice<ImageJsonBody>(R"([true, null, "iVBOR"])");
  ASSERT_TRUE(image.has_value()) << image.error().message();
  EXPECT_EQ(image->ok, true);
  EXPECT_FALSE(image->image.has_value());
  EXPECT_EQ(image->png, "iVBOR");
  EXPECT_FALSE(image->data || image->error || image->message);

  auto removal = json::from_slice<JsonBody>(R"({"model":"v2","mask":"AAAA"})");
  ASSERT_TRUE(removal.has_value());
  EXPECT_EQ(removal->mask, "AAAA");

  auto credit = json::from_str<MetaFile>(R"({"id":"abc"})");
  ASSERT_TRUE(credit.has_value());
  EXPECT_EQ(credit->credit(), "Unsplash");
  EXPECT_EQ(credit->link(), "");
  auto named = json::from_str<MetaFile>(R"({"author":"Ann","author_url":"https://example.com/ann","id":1})");
  EXPECT_EQ(named->credit(), "Ann");
  EXPECT_EQ(named->link(), "https://example.com/ann");
}

TEST(ServiceReplies, Refusals) {
  struct Case {
    std::string_view name;
    std::expected<void, json::Error> result;
    std::string_view message;
  };
  auto status = [](auto r) -> std::expected<void, json::Error> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  const Case cases[] = {
      {"seven elements", status(json::from_slice<ImageJsonBody>(R"([true,null,"a",null,null,null,7])")),
       "trailing characters at line 1 column 31"},
      {"mask twice", status(json::from_slice<JsonBody>(R"({"mask":"a","mask":"b"})")),
       "duplicate field `mask` at line 1 column 18"},
      {"ok as text", status(json::from_str<TextBody>(R"({"ok":"yes"})")),
       "invalid type: string \"yes\", expected a boolean at line 1 column 11"},
      {"not an object", status(json::from_str<MetaFile>("5")),
       "invalid type: integer `5`, expected struct MetaFile at line 1 column 1"},
      {"trailing value", status(json::from_str<TextBody>("{} {}")), "trailing characters at line 1 column 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.result.has_value());
    EXPECT_EQ(error_text(c.result.error()), c.message);
  }
}

}  // namespace
}  // namespace pivra::service_reply
