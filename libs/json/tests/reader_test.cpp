// Reading records from JSON text and bytes: messages and positions.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/tests/test_records.h"

namespace pivra::json::testing {
namespace {

std::string nested(int depth, std::string_view inner = "") {
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(inner) +
         std::string(static_cast<std::size_t>(depth), ']');
}

struct Case {
  std::string input;
  std::string result;
};

TEST(Reader, CanvasSizeErrorsHaveExactTextsAndPositions) {
  const Case cases[] = {
      {R"({"width": 1})", "missing field `height` at line 1 column 12"},
      {"{\"width\": 1,\n \"height\": \"2\"}",
       "invalid type: string \"2\", expected u32 at line 2 column 14"},
      {"[1]", "invalid length 1, expected struct CanvasSize with 2 elements at line 1 column 3"},
      {"[]", "invalid length 0, expected struct CanvasSize with 2 elements at line 1 column 2"},
      {"[1, 2, ]", "trailing comma at line 1 column 8"},
      {"[1, 2, 3]", "trailing characters at line 1 column 8"},
      {R"({"width": 1, "height": 2,})", "trailing comma at line 1 column 26"},
      {R"({"width": 1, "height": 2} x)", "trailing characters at line 1 column 27"},
      {R"({"width": 1, "height": 2} {})", "trailing characters at line 1 column 27"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {R"({"width": 1)", "EOF while parsing an object at line 1 column 11"},
      {"[1, 2", "EOF while parsing a list at line 1 column 5"},
      {"{1: 2}", "key must be a string at line 1 column 2"},
      {"{\"wi\xC3\xA9" "dth\xE4\xB8\xAD\": [[[1]]], \"width\": -1, \"height\": 2}",
       "invalid value: integer `-1`, expected u32 at line 1 column 35"},
      {R"({"width": 1e400, "height": 2})", "number out of range at line 1 column 15"},
      {R"({"width": true, "height": 2})",
       "invalid type: boolean `true`, expected u32 at line 1 column 14"},
      {R"({"width": null, "height": 2})", "invalid type: null, expected u32 at line 1 column 14"},
      {R"({"width": [1], "height": 2})",
       "invalid type: sequence, expected u32 at line 1 column 10"},
      {R"({"width": {}, "height": 2})", "invalid type: map, expected u32 at line 1 column 10"},
      {R"({"width": 2.5, "height": 2})",
       "invalid type: floating point `2.5`, expected u32 at line 1 column 13"},
      {R"({"width": 5.0, "height": 2})",
       "invalid type: floating point `5.0`, expected u32 at line 1 column 13"},
      {R"({"width": 1e3, "height": 2})",
       "invalid type: floating point `1000.0`, expected u32 at line 1 column 13"},
      // A whole float is plain digits however large: shortest round-trip digits, then zeros.
      {R"({"width": 18446744073709551616, "height": 2})",
       "invalid type: floating point `18446744073709552000.0`, expected u32 at line 1 column 30"},
      {R"({"width": -9223372036854775809, "height": 2})",
       "invalid type: floating point `-9223372036854776000.0`, expected u32 at line 1 column 30"},
      {R"({"width": 1e300, "height": 2})",
       "invalid type: floating point `1" + std::string(300, '0') +
           ".0`, expected u32 at line 1 column 15"},
      {R"({"width": -1.7976931348623157e308, "height": 2})",
       "invalid type: floating point `-17976931348623157" + std::string(292, '0') +
           ".0`, expected u32 at line 1 column 33"},
      {R"({"width": 1e16, "height": 2})",
       "invalid type: floating point `10000000000000000.0`, expected u32 at line 1 column 14"},
      // Other floats keep their short form.
      {R"({"width": 1234567890123456.5, "height": 2})",
       "invalid type: floating point `1234567890123456.5`, expected u32 at line 1 column 28"},
      {R"({"width": 1e-7, "height": 2})",
       "invalid type: floating point `1e-7`, expected u32 at line 1 column 14"},
      {R"({"width": "a\"b", "height": 2})",
       "invalid type: string \"a\\\"b\", expected u32 at line 1 column 16"},
      {R"({"width": 1, "width": 1, "height": 2})",
       "duplicate field `width` at line 1 column 20"},
      {R"({"width": 4294967296, "height": 2})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 20"},
      {R"({"width": 4294967295, "height": 0})", "ok"},
      {"null", "invalid type: null, expected struct CanvasSize at line 1 column 4"},
      {R"("size")", "invalid type: string \"size\", expected struct CanvasSize at line 1 column 6"},
      {R"({"width": tru, "height": 2})", "expected ident at line 1 column 14"},
      {R"({"width": 01, "height": 2})", "invalid number at line 1 column 12"},
      {"{\"width\": 1\n, \"height\": 2\n}\n\n", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text<CanvasSize>(c.input), c.result) << c.input;
}

TEST(Reader, EnumerationsAndDefaults) {
  const Case cases[] = {
      {R"({"boundary": 1, "kind": "fade"})",
       "unknown variant `fade`, expected one of `crossfade`, `fade_in`, `fade_out` at line 1 "
       "column 30"},
      {R"({"boundary": 1, "kind": {"fade_in": null}})", "ok"},
      {R"({"boundary": 1, "kind": {"fade_in": 1}})",
       "invalid type: integer `1`, expected unit at line 1 column 37"},
      {R"({"boundary": 1, "kind": {"fade_in": null)", "EOF while parsing an object at line 1 column 40"},
      {R"({"boundary": 1, "kind": {"fade_in": null, "x": 1}})",
       "expected value at line 1 column 40"},
      {R"({"boundary": 1, "kind": 3})", "expected value at line 1 column 25"},
      {R"({"boundary": 1, "kind": null})", "expected value at line 1 column 25"},
      {R"({"boundary": 1, "kind": "fadeIn"})", "ok"},
      {R"({"boundary": 1, "kind": "fade\u005fin"})", "ok"},
      {"[1]", "ok"},
      {"[]", "invalid length 0, expected struct T with 3 elements at line 1 column 2"},
      {R"([1, "fade_out", "x", 4])", "trailing characters at line 1 column 22"},
      {R"({"kind": "fade_in"})", "missing field `boundary` at line 1 column 19"},
      {R"({"boundary": 1, "name": null})", "ok"},
      {R"({"boundary": 1, "name": 2})",
       "invalid type: integer `2`, expected a string at line 1 column 25"},
      {R"({"boundary": -0})",
       "invalid type: floating point `-0.0`, expected u64 at line 1 column 15"},
      {R"({"boundary": -1})", "invalid value: integer `-1`, expected u64 at line 1 column 15"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text<T>(c.input), c.result) << c.input;

  auto t = from_str<T>(R"({"boundary": 7, "kind": {"fade_in": null}})");
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, (T{7, TransitionKind::fade_in, std::nullopt}));
  auto short_form = from_str<T>("[1]");
  ASSERT_TRUE(short_form);
  EXPECT_EQ(*short_form, (T{1, TransitionKind::crossfade, std::nullopt}));
}

TEST(Reader, EnumerationListTexts) {
  EXPECT_EQ(read_text<Mode>(R"("x")"),
            "unknown variant `x`, expected `camera` or `screen` at line 1 column 3");
  EXPECT_EQ(read_text<Mode>(R"({"camera": null})"), "ok");
  EXPECT_EQ(read_text<Mode>(R"({"camera": 1})"),
            "invalid type: integer `1`, expected unit at line 1 column 12");
  EXPECT_EQ(read_text<Mode>(R"({"x": null})"),
            "unknown variant `x`, expected `camera` or `screen` at line 1 column 4");
  EXPECT_EQ(read_text<Mode>(R"({1: null})"),
            "invalid type: integer `1`, expected variant identifier at line 1 column 2");
}

TEST(Reader, UnknownKeysAreSkippedWithoutCountingTheirDepth) {
  std::string deep = R"({"x": )" + nested(128) + R"(, "width": 1, "height": 2})";
  EXPECT_EQ(read_text<CanvasSize>(deep), "ok");
  std::string deeper = R"({"x": )" + nested(100000, R"({"a": [1, "b", null, true, -2.5e3]})") +
                       R"(, "width": 1, "height": 2})";
  EXPECT_EQ(read_text<CanvasSize>(deeper), "ok");
  EXPECT_EQ(read_text<CanvasSize>(R"({"x": [1, 2 3], "width": 1, "height": 2})"),
            "expected `,` or `]` at line 1 column 13");
  EXPECT_EQ(read_text<CanvasSize>(R"({"x": {"a" 1}, "width": 1})"),
            "expected `:` at line 1 column 12");
  EXPECT_EQ(read_text<CanvasSize>(R"({"x": [[[)"), "EOF while parsing a list at line 1 column 9");
  EXPECT_EQ(read_text<CanvasSize>(R"({"x": 1e400, "width": 1, "height": 2})"), "ok");
}

TEST(Reader, NestingLimitIs127Levels) {
  using Deep = std::vector<std::vector<std::vector<std::uint8_t>>>;
  EXPECT_EQ(read_text<Deep>("[[[1]]]"), "ok");
  EXPECT_EQ(read_text<Value>(nested(127)), "ok");
  EXPECT_EQ(read_text<Value>(nested(128)), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(read_text<Value>(nested(10000)), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(read_text<Value>("{\"a\":" + nested(127) + "}"),
            "recursion limit exceeded at line 1 column 132");
}

TEST(Reader, NumbersSortIntoThreeKinds) {
  struct NumberCase {
    std::string input;
    Number::Kind kind;
    std::string described;
  } cases[] = {
      {"0", Number::Kind::unsigned_int, "integer `0`"},
      {"18446744073709551615", Number::Kind::unsigned_int, "integer `18446744073709551615`"},
      {"18446744073709551616", Number::Kind::floating, "floating point `18446744073709552000.0`"},
      {"-9223372036854775808", Number::Kind::negative_int, "integer `-9223372036854775808`"},
      {"-9223372036854775809", Number::Kind::floating, "floating point `-9223372036854776000.0`"},
      {"-0", Number::Kind::floating, "floating point `-0.0`"},
      {"2.0", Number::Kind::floating, "floating point `2.0`"},
      {"1E2", Number::Kind::floating, "floating point `100.0`"},
      {"1e-400", Number::Kind::floating, "floating point `0.0`"},
      {"4.9e-324", Number::Kind::floating, "floating point `5e-324`"},
      {"0.1", Number::Kind::floating, "floating point `0.1`"},
  };
  for (const auto& c : cases) {
    auto v = parse_str(c.input);
    ASSERT_TRUE(v) << c.input << ": " << v.error().message();
    ASSERT_TRUE(v->as_number()) << c.input;
    EXPECT_EQ(v->as_number()->kind, c.kind) << c.input;
    EXPECT_EQ(v->describe(), c.described) << c.input;
  }
}

TEST(Reader, FloatFieldsTakeAnyNumber) {
  EXPECT_EQ(from_str<float>("5").value(), 5.0f);
  EXPECT_EQ(from_str<float>("-3").value(), -3.0f);
  EXPECT_EQ(from_str<float>("0.1").value(), 0.1f);
  // The largest float, and a literal that rounds to it, read; past it an f32
  // is out of range as an f64 is past its own.
  EXPECT_EQ(from_str<float>("3.4028235e38").value(), std::numeric_limits<float>::max());
  EXPECT_EQ(from_str<float>("-3.40282356e38").value(), -std::numeric_limits<float>::max());
  EXPECT_EQ(read_text<float>("3.4028236e38"), "number out of range at line 1 column 12");
  EXPECT_EQ(read_text<float>("-1e300"), "number out of range at line 1 column 6");
  EXPECT_EQ(read_bytes<float>("1e39"), "number out of range at line 1 column 4");
  EXPECT_EQ(read_value<float>("1e39"), "number out of range");
  EXPECT_EQ(from_str<double>("18446744073709551615").value(), 18446744073709551615.0);
  EXPECT_EQ(read_text<double>("\"5\""), "invalid type: string \"5\", expected f64 at line 1 column 3");
  EXPECT_EQ(read_text<double>("1e400"), "number out of range at line 1 column 5");
}

TEST(Reader, ScalarsListsAndPairs) {
  using Pair = std::pair<float, float>;
  EXPECT_EQ(read_text<bool>("1"), "invalid type: integer `1`, expected a boolean at line 1 column 1");
  EXPECT_EQ(read_text<std::string>("null"), "invalid type: null, expected a string at line 1 column 4");
  EXPECT_EQ(read_text<std::optional<std::string>>("null"), "ok");
  EXPECT_EQ(read_text<std::vector<int>>("{}"), "invalid type: map, expected a sequence at line 1 column 0");
  EXPECT_EQ(read_text<std::vector<int>>("[1,]"), "trailing comma at line 1 column 4");
  EXPECT_EQ(read_text<std::vector<int>>("[1 2]"), "expected `,` or `]` at line 1 column 4");
  EXPECT_EQ(read_text<Pair>("[1]"), "invalid length 1, expected a tuple of size 2 at line 1 column 3");
  EXPECT_EQ(read_text<Pair>("[1, 2, 3]"), "trailing characters at line 1 column 8");
  EXPECT_EQ(read_text<Pair>("[1, 2]"), "ok");
  EXPECT_EQ((read_text<std::array<float, 4>>("[1, 2]")),
            "invalid length 2, expected a tuple of size 4 at line 1 column 6");
  EXPECT_EQ(read_text<std::filesystem::path>("3"),
            "invalid type: integer `3`, expected path string at line 1 column 1");
}

TEST(Reader, StringsDecodeEscapesAndCheckUtf8ByInputForm) {
  EXPECT_EQ(from_str<std::string>(R"("a\"b\\c\/d\b\f\n\r\t\u00e9\u4e2d\ud83d\ude00")").value(),
            "a\"b\\c/d\b\f\n\r\t\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
  EXPECT_EQ(read_text<std::string>("\"a\nb\""),
            "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0");
  EXPECT_EQ(read_text<std::string>(R"("\x")"), "invalid escape at line 1 column 3");
  EXPECT_EQ(read_text<std::string>(R"("\ud800")"),
            "lone leading surrogate in hex escape at line 1 column 7");
  EXPECT_EQ(read_text<std::string>("\"abc"), "EOF while parsing a string at line 1 column 4");
  // Text is checked whole before reading; bytes check the strings they decode
  // and leave skipped ones alone.
  std::string bad_key = "{\"x\": \"\xFF\", \"width\": 1, \"height\": 2}";
  EXPECT_EQ(read_text<CanvasSize>(bad_key), "invalid UTF-8 in JSON text at line 1 column 8");
  EXPECT_EQ(read_bytes<CanvasSize>(bad_key), "ok");
  EXPECT_EQ(read_bytes<std::string>("\"\xC3\x28\""), "invalid unicode code point at line 1 column 4");
}

TEST(Reader, TextAndBytesReadTheSameDocumentsWithTheSameErrors) {
  const std::string inputs[] = {
      R"({"width": 1})", "[1, 2, ]", R"({"width": 1, "width": 1, "height": 2})",
      R"({"width": 7, "height": 9, "extra": {"deep": [1, 2, {"x": null}]}})", "[3, 4]",
  };
  for (const auto& in : inputs) EXPECT_EQ(read_text<CanvasSize>(in), read_bytes<CanvasSize>(in));
}

// Inputs the fuzz target found: each is refused with its message, or reads
// and then writes in both layouts to a text that reads back the same.
TEST(Reader, FuzzFoundDocumentsAreRefusedOrReadBack) {
  struct Case {
    std::string input;
    std::string result;
  } cases[] = {
      {R"({"segments": [{"start_ms": 0, "end_ms": 0, "scale": 1e46.5}]})",
       "number out of range at line 1 column 56"},
      {R"({"segments": [{"start_ms": 0, "end_ms": 0, "offset": [1, -1e39]}]})",
       "number out of range at line 1 column 62"},
      {R"({"segments": [{"start_ms": 0, "end_ms": 0, "scale": 3.4028235e38}]})", "ok"},
      {R"({"duration": 1e308, "segments": [{"start_ms": 0, "end_ms": 0, "scale": -1e-46}]})", "ok"},
  };
  for (const auto& c : cases) {
    auto read = from_str<Document>(c.input);
    ASSERT_EQ(read ? "ok" : read.error().message(), c.result) << c.input;
    if (!read) continue;
    for (Layout layout : {Layout::pretty, Layout::compact}) {
      auto written = to_string(*read, layout);
      ASSERT_TRUE(written) << c.input;
      auto again = from_str<Document>(*written);
      ASSERT_TRUE(again) << *written << ": " << again.error().message();
      EXPECT_EQ(*again, *read) << *written;
    }
  }
}

}  // namespace
}  // namespace pivra::json::testing
