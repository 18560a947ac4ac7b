// The translation client against a local translation service: what each
// reply of the text and the image service becomes, what the requests carry,
// the upload's size, and the translated lines laid back into their boxes.

#include <gtest/gtest.h>

#include "base/testing/logged.h"
#include "media/still_image.h"
#include "model/translate/client.h"
#include "net/testing/translate_service.h"

namespace pivra::translate_client {
namespace {

using net::testing::TranslateService;
using Kind = TranslateError::Kind;
using Reply = TranslateService::Reply;

// A w × h picture whose pixel (x, y) is blue x, green y, red 200, opaque.
std::vector<std::uint8_t> gradient(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
      p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = 200, p[3] = 255;
    }
  return px;
}

std::string png_of(std::uint32_t w, std::uint32_t h) {
  auto png = media::still::encode_png_bgra(gradient(w, h), w, h);
  return {png->begin(), png->end()};
}

std::string jpeg_of(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3, 128);
  auto jpeg = media::still::encode_jpeg_rgb(rgb, w, h, 90);
  return {jpeg->begin(), jpeg->end()};
}

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) n |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) n |= std::uint8_t(bytes[i + 2]);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += i + 1 < bytes.size() ? kAlphabet[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// What a call gave, in one comparable shape: the text or the picture's size,
// or the error.
struct Outcome {
  std::optional<std::string> value;
  std::optional<TranslateError> error;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  if (o.value) return os << "value " << *o.value;
  return os << "error " << o.error->text();
}
Outcome ok(std::string v) { return {std::move(v), std::nullopt}; }
Outcome err(TranslateError e) { return {std::nullopt, std::move(e)}; }
Outcome of(const Result<std::string>& r) { return r ? ok(*r) : err(r.error()); }
Outcome of(const Result<TranslatedImage>& r) {
  return r ? ok(std::to_string(r->width) + "x" + std::to_string(r->height)) : err(r.error());
}

const TranslateError kFailed = TranslateError::failed();
const TranslateError kEmpty = TranslateError::empty();
const TranslateError kUnauthorized = TranslateError::unauthorized();
TranslateError service(std::optional<std::string> m = std::nullopt) { return TranslateError::service(std::move(m)); }

TEST(TranslateText, EachReplyBecomesItsResult) {
  TranslateService mock;
  const ServiceTranslator client(mock.base());
  struct Case {
    const char* name;
    Reply reply;
    Outcome expected;
  };
  const Case cases[] = {
      {"text before translation", {200, "application/json", R"({"ok":true,"text":"Hallo","translation":"x"})"}, ok("Hallo")},
      {"translation alone, as received", {200, "application/json", R"({"translation":"  Hallo\n"})"}, ok("  Hallo\n")},
      {"blank translation", {200, "application/json", R"({"translation":"  "})"}, err(kEmpty)},
      {"no member", {200, "application/json", R"({"ok":true,"id":7})"}, err(kEmpty)},
      {"not JSON", {200, "text/plain", "Hallo"}, err(kEmpty)},
      {"ok false with a code", {200, "application/json", R"({"ok":false,"error":{"code":"quota_exceeded"}})"},
       err(service("quota_exceeded"))},
      {"an error whose message is a number", {200, "application/json", R"({"text":"x","error":{"message":5}})"},
       err(service())},
      {"a blank message gives way to the error",
       {200, "application/json", R"({"ok":false,"message":" ","error":"bad input"})"}, err(service("bad input"))},
      {"401", {401, "application/json", R"({"message":"who are you"})"}, err(kUnauthorized)},
      {"403", {403, "", ""}, err(kUnauthorized)},
      {"429 with a message", {429, "application/json", R"({"message":"slow down"})"}, err(service("slow down"))},
      {"429 without JSON", {429, "text/plain", "Too Many Requests"}, err(service())},
      {"500", {500, "application/json", R"({"message":"boom"})"}, err(kFailed)},
      {"a redirect", {302, "text/plain", ""}, err(kFailed)},
  };
  for (const Case& c : cases) {
    mock.set_text_reply(c.reply);
    EXPECT_EQ(of(client.translate_text("Hello", TranslateLang::ja, "")), c.expected) << c.name;
  }
}

TEST(TranslateText, SendsTheTrimmedTextWithItsHeadersAndNothingForBlankText) {
  TranslateService mock;
  const ServiceTranslator client(mock.base());
  mock.translate_text_to("你好");
  EXPECT_EQ(of(client.translate_text(" \u3000\n\t", TranslateLang::en, "id")), err(kEmpty));
  EXPECT_TRUE(mock.requests().empty());

  EXPECT_EQ(of(client.translate_text("  Hello \"you\"\n", TranslateLang::zh_hant, "  install-1 ")), ok("你好"));
  EXPECT_TRUE(testing::was_logged("translate: contacting shot text translate server"));
  ASSERT_EQ(mock.requests().size(), 1u);
  const auto request = mock.requests()[0];
  EXPECT_EQ(request.line, "POST /api/v1/shot/translate/text HTTP/1.1");
  EXPECT_EQ(request.body, R"({"app":"pivra","target_lang":"zh-Hant","text":"Hello \"you\""})");
  EXPECT_EQ(request.headers.at("content-type"), "application/json");
  EXPECT_EQ(request.headers.at("accept"), "application/json");
  EXPECT_EQ(request.headers.at("x-app-id"), "Cobrune");
  EXPECT_EQ(request.headers.at("x-installation-id"), "install-1");

  // No installation id, no header.
  EXPECT_TRUE(client.translate_text("Hi", TranslateLang::en, " "));
  EXPECT_FALSE(mock.requests().back().headers.contains("x-installation-id"));
}

TEST(TranslateText, LanguagesGoByTheirTags) {
  const std::pair<TranslateLang, const char*> cases[] = {{TranslateLang::zh_hans, "zh-Hans"}, {TranslateLang::en, "en"},
                                                         {TranslateLang::ja, "ja"},           {TranslateLang::ko, "ko"},
                                                         {TranslateLang::zh_hant, "zh-Hant"}};
  for (auto [lang, tag] : cases) EXPECT_EQ(lang_tag(lang), tag);
}

TEST(TranslateText, AServiceThatIsNotThereFails) {
  std::string base;
  {
    TranslateService gone;
    base = gone.base();
  }
  const ServiceTranslator client(base);
  EXPECT_EQ(of(client.translate_text("Hello", TranslateLang::en, "")), err(kFailed));
  EXPECT_EQ(of(client.translate_pixels(gradient(4, 4), 4, 4, TranslateLang::en, "")), err(kFailed));
}

TEST(TranslatePixels, EachReplyBecomesItsResult) {
  TranslateService mock;
  const ServiceTranslator client(mock.base());
  const std::string png = png_of(5, 3), jpeg = jpeg_of(8, 6);
  struct Case {
    const char* name;
    Reply reply;
    Outcome expected;
  };
  const Case cases[] = {
      {"a PNG", {200, "image/png", png}, ok("5x3")},
      {"a JPEG labelled as JSON", {200, "application/json", jpeg}, ok("8x6")},
      {"a picture without a content type", {200, "", jpeg}, ok("8x6")},
      {"JSON without a content type, a JPEG data URL",
       {200, "", R"({"image":" data:image/jpeg;base64,)" + base64(jpeg) + R"( "})"}, ok("8x6")},
      {"plain base64 in png", {200, "application/json", R"({"ok":true,"png":")" + base64(png) + R"("})"}, ok("5x3")},
      {"image before png and data",
       {200, "application/json",
        R"({"data":")" + base64(jpeg) + R"(","image":"data:image/png;base64,)" + base64(png) + R"("})"},
       ok("5x3")},
      {"no picture member", {200, "application/json", R"({"ok":true})"}, err(kEmpty)},
      {"an empty picture member", {200, "application/json", R"({"image":""})"}, err(kEmpty)},
      {"not base64", {200, "application/json", R"({"image":"@@@@"})"}, err(kFailed)},
      {"base64 of no picture", {200, "application/json", R"({"image":")" + base64("hello") + R"("})"}, err(kFailed)},
      {"ok false", {200, "application/json", R"({"ok":false,"message":"no text found"})"}, err(service("no text found"))},
      {"bytes that are no picture", {200, "image/png", "\x89PNG but broken"}, err(kFailed)},
      {"403", {403, "application/json", R"({"message":"no"})"}, err(kUnauthorized)},
      {"429", {429, "application/json", R"({"error":"rate limited"})"}, err(service("rate limited"))},
      {"429 with broken UTF-8", {429, "application/json", "{\"message\":\"sl\xff" "ow\"}"}, err(service("sl\uFFFDow"))},
      {"500", {500, "image/png", png}, err(kFailed)},
  };
  for (const Case& c : cases) {
    mock.set_image_reply(c.reply);
    EXPECT_EQ(of(client.translate_pixels(gradient(4, 4), 4, 4, TranslateLang::ko, "")), c.expected) << c.name;
  }
}

TEST(TranslatePixels, ALargeScreenshotIsUploadedScaledToItsLongerSide) {
  TranslateService mock;  // answers with the picture it got
  const ServiceTranslator client(mock.base());
  auto translated = client.translate_pixels(gradient(4000, 1000), 4000, 1000, TranslateLang::zh_hans, "id-9");
  ASSERT_TRUE(translated) << translated.error().text();
  EXPECT_EQ(of(translated), ok("2048x512"));
  EXPECT_TRUE(testing::was_logged("translate: contacting shot image translate server"));

  const auto request = mock.requests().at(0);
  EXPECT_EQ(request.line, "POST /api/v1/shot/translate/image HTTP/1.1");
  EXPECT_EQ(request.headers.at("accept"), "image/png, application/json");
  EXPECT_EQ(request.headers.at("x-app-id"), "Cobrune");
  EXPECT_EQ(request.headers.at("x-installation-id"), "id-9");
  const auto fields = TranslateService::form_fields(request);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0].name, "file");
  EXPECT_EQ(fields[0].file_name, "shot.png");
  EXPECT_EQ(fields[0].content_type, "image/png");
  EXPECT_EQ(fields[1].name, "app");
  EXPECT_EQ(fields[1].value, "pivra");
  EXPECT_EQ(fields[2].name, "target_lang");
  EXPECT_EQ(fields[2].value, "zh-Hans");
}

TEST(TranslatePixels, ASmallScreenshotKeepsItsSizeAndColours) {
  TranslateService mock;
  const ServiceTranslator client(mock.base());
  const auto px = gradient(7, 3);
  auto back = client.translate_pixels(px, 7, 3, TranslateLang::en, "");
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->width, 7u);
  EXPECT_EQ(back->height, 3u);
  EXPECT_EQ(back->bgra, px);  // blue and red where they were, through the PNG's RGBA
}

TEST(TranslatePixels, AReplyPastTheCapIsNotDecoded) {
  TranslateService mock;
  const ServiceTranslator client(mock.base());
  mock.set_image_reply(Reply{200, "image/png", png_of(4, 4) + std::string(kMaxReplyBytes, '\0')});
  EXPECT_EQ(of(client.translate_pixels(gradient(4, 4), 4, 4, TranslateLang::en, "")), err(kFailed));
  mock.set_text_reply(Reply{200, "application/json", R"({"text":")" + std::string(kMaxReplyBytes, 'a') + R"("})"});
  EXPECT_EQ(of(client.translate_text("Hello", TranslateLang::en, "")), err(kEmpty));
}

TEST(EncodePng, RefusesAShortBufferAndCountsZeroSidesAsOne) {
  EXPECT_FALSE(encode_png(gradient(4, 4), 4, 5));
  auto one = encode_png(gradient(1, 1), 0, 0);
  ASSERT_TRUE(one);
  auto decoded = decode_image(*one);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 1u);
  EXPECT_EQ(decoded->height, 1u);
  // The longer side decides, either way round.
  auto tall = decode_image(*encode_png(gradient(30, 3001), 30, 3001));
  EXPECT_EQ(of(tall), ok("20x2048"));
}

TEST(ErrorMessage, TakesStringsAndTheMessageOrCodeOfObjects) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"("quota")", "quota"},
      {R"("  spaced ")", "  spaced "},
      {R"("  ")", std::nullopt},
      {R"({"message":"m","code":"c"})", "m"},
      {R"({"code":"c"})", "c"},
      {R"({"message":null,"code":"c"})", std::nullopt},  // a message member, though not a text
      {R"({"message":""})", std::nullopt},
      {R"({"code":42})", std::nullopt},
      {"null", std::nullopt},
      {"true", std::nullopt},
      {"3", std::nullopt},
      {R"(["x"])", std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    auto parsed = json::parse_str(value);
    ASSERT_TRUE(parsed) << value;
    EXPECT_EQ(error_message(*parsed), expected) << value;
  }
  EXPECT_EQ(error_message(std::nullopt), std::nullopt);
  EXPECT_EQ(text_error_message("{not json"), std::nullopt);
}

std::vector<OcrLine> boxes(std::initializer_list<const char*> texts) {
  std::vector<OcrLine> out;
  float y = 10;
  for (const char* t : texts) out.push_back({t, 5, y += 30, 100, 20});
  return out;
}

TEST(TextLayout, TranslatedLinesTakeTheRecognisedBoxesWhenTheyMatchInNumber) {
  const auto three = boxes({"one", "two", "three"});
  auto kept = apply_text_layout(three, " eins \r\n\n zwei\ndrei\n", 400, 300);
  ASSERT_EQ(kept.size(), 3u);
  const char* texts[] = {"eins", "zwei", "drei"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(kept[i].text, texts[i]);
    EXPECT_EQ(kept[i].y, three[i].y);
    EXPECT_EQ(kept[i].width, three[i].width);
  }
  // Two lines for three boxes: stacked from the top instead.
  auto stacked = apply_text_layout(three, "eins\nzwei", 400, 300);
  ASSERT_EQ(stacked.size(), 2u);
  EXPECT_EQ(stacked[0].y, 16);
  EXPECT_EQ(stacked[1].y, 16 + 44);  // (300 - 32) / 2 is past the largest pitch
  EXPECT_EQ(stacked[0].x, 16);
  EXPECT_EQ(stacked[0].width, 400 - 32);
  EXPECT_TRUE(apply_text_layout({}, "eins", 400, 300).size() == 1);
}

TEST(TextLayout, FlowLayoutSharesTheHeightBetweenItsBounds) {
  struct Case {
    const char* text;
    float width, height;
    std::size_t lines;
    float pitch, box_width;
  };
  const Case cases[] = {
      {"a\nb\nc\nd", 300, 100, 4, 18, 268},   // 68 / 4 = 17, raised to 18
      {"a", 300, 1000, 1, 44, 268},           // at most 44
      {"a\nb\nc", 20, 20, 3, 18, 24},         // the smallest room: 24 both ways
      {"a\nb\nc\nd", 300, 140, 4, 27, 268},   // (140 - 32) / 4
  };
  for (const Case& c : cases) {
    auto out = flow_layout(c.text, c.width, c.height);
    ASSERT_EQ(out.size(), c.lines) << c.text;
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_FLOAT_EQ(out[i].y, 16 + float(i) * c.pitch) << c.text << " line " << i;
      EXPECT_FLOAT_EQ(out[i].height, c.pitch) << c.text;
      EXPECT_FLOAT_EQ(out[i].width, c.box_width) << c.text;
      EXPECT_FLOAT_EQ(out[i].x, 16);
    }
  }
  EXPECT_TRUE(flow_layout(" \n \r\n", 100, 100).empty());
}

}  // namespace
}  // namespace pivra::translate_client
