// The parsed-value tree and the rules of reading records from it.

#include <gtest/gtest.h>

#include <string>

#include "json/tests/test_records.h"

namespace pivra::json::testing {
namespace {

TEST(Value, RepeatedKeyKeepsItsLastValueInFirstPlace) {
  auto v = parse_str(R"({"theme": "dark", "fps": 30, "theme": "light"})");
  ASSERT_TRUE(v);
  const Object& o = *v->as_object();
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o.begin()->key, "theme");
  EXPECT_EQ(*o.begin()->value.as_string(), "light");
  EXPECT_EQ(to_string_compact(*v).value(), R"({"theme":"light","fps":30})");
  // The record readers of a tree see the last value; one-pass readers refuse.
  EXPECT_EQ(read_value<CanvasSize>(R"({"width": 1, "width": 5, "height": 2})"), "ok");
  auto v2 = parse_str(R"({"width": 1, "width": 5, "height": 2})");
  EXPECT_EQ(from_value<CanvasSize>(*v2).value().width, 5u);
}

// An object of `n` keys "k0".."k{n-1}" with values 0..n-1, then "k0" again
// with the value -1.
std::string object_text(std::size_t n) {
  std::string text = "{";
  for (std::size_t i = 0; i < n; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  return text + "\"k0\": -1}";
}

TEST(Value, ObjectsOfAnySizeFindEveryKeyAndKeepTheirOrder) {
  // Around the size where lookups change from a scan to a table, and large.
  for (std::size_t n : {1u, 8u, 9u, 17u, 1000u, 100000u}) {
    SCOPED_TRACE(n);
    auto v = parse_str(object_text(n));
    ASSERT_TRUE(v);
    Object o = std::move(*v->as_object());
    ASSERT_EQ(o.size(), n);
    std::size_t i = 0;
    for (const Member& m : o) {
      ASSERT_EQ(m.key, "k" + std::to_string(i));
      const Number& num = *m.value.as_number();
      if (i == 0) EXPECT_EQ(num.i, -1);
      else EXPECT_EQ(num.u, i);
      ++i;
    }
    for (std::size_t k = 1; k < n; ++k) ASSERT_EQ(o.find("k" + std::to_string(k))->as_number()->u, k);
    EXPECT_EQ(o.find("k" + std::to_string(n)), nullptr);
    EXPECT_EQ(o.find("k"), nullptr);

    // Erasing, adding and copying keep every lookup right.
    EXPECT_TRUE(o.erase("k0"));
    EXPECT_FALSE(o.erase("k0"));
    EXPECT_EQ(o.find("k0"), nullptr);
    o.insert_or_assign("k0", Value(std::string("back")));
    Object copy = o;
    EXPECT_EQ(copy, o);
    EXPECT_EQ(*copy.find("k0")->as_string(), "back");
    EXPECT_EQ((copy.end() - 1)->key, "k0");
    for (std::size_t k = 1; k < n; ++k) ASSERT_EQ(copy.find("k" + std::to_string(k))->as_number()->u, k);
    if (n > 1) {
      copy.insert_or_assign("k1", Value(true));
      EXPECT_EQ(copy.size(), n);
      EXPECT_TRUE(*copy.find("k1")->as_bool());
      EXPECT_EQ(copy.begin()->key, "k1");
    }
  }
}

TEST(Value, WalkingNamesTheMemberAndHasItsOwnArrayAndEnumTexts) {
  struct Case {
    std::string input;
    std::string result;
  } canvas_cases[] = {
      {R"({"width": 1})", "missing field `height`"},
      {"[1]", "invalid length 1, expected struct CanvasSize with 2 elements"},
      {"[1, 2, 3]", "invalid length 3, expected fewer elements in array"},
      {R"({"width": 5.0, "height": 2})", "`width`: invalid type: floating point `5.0`, expected u32"},
      {R"({"width": 2e20, "height": 2})",
       "`width`: invalid type: floating point `200000000000000000000.0`, expected u32"},
      {R"({"width": -1, "height": 2})", "`width`: invalid value: integer `-1`, expected u32"},
      {R"({"width": "a\"b", "height": 2})", "`width`: invalid type: string \"a\\\"b\", expected u32"},
      {"null", "invalid type: null, expected struct CanvasSize"},
      {R"({"x": [[[]]], "width": 1, "height": 2})", "ok"},
  };
  for (const auto& c : canvas_cases) EXPECT_EQ(read_value<CanvasSize>(c.input), c.result) << c.input;

  Case enum_cases[] = {
      {R"("camera")", "ok"},
      {R"({"camera": null})", "ok"},
      {R"({"camera": 1})", "invalid type: integer `1`, expected unit"},
      {"3", "invalid type: integer `3`, expected string or map"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"camera": null, "screen": null})", "invalid value: map, expected map with a single key"},
      {R"("x")", "unknown variant `x`, expected `camera` or `screen`"},
  };
  for (const auto& c : enum_cases) EXPECT_EQ(read_value<Mode>(c.input), c.result) << c.input;

  EXPECT_EQ((read_value<std::pair<int, int>>("[1, 2, 3]")),
            "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(read_value<T>("[1]"), "ok");
}

// Read with the text it was parsed from, an error also says where, at the
// very line and column a reader of the text gives: a member's error where its
// value ends, an error about a container's members (a missing field, a
// length) past its closing bracket.
TEST(Value, WalkingWithTheTextPlacesItsErrorsWhereTheTextReaderDoes) {
  enum class As { canvas, canvases, t };
  struct Case {
    As as;
    const char* input;
    const char* result;
  } cases[] = {
      {As::canvas, "{\"width\": 1,\n \"height\": \"2\"}", "`height`: invalid type: string \"2\", expected u32 at line 2 column 14"},
      {As::canvas, R"({"width": 2.5, "height": 2})", "`width`: invalid type: floating point `2.5`, expected u32 at line 1 column 13"},
      {As::canvas, R"({"width": [1], "height": 2})", "`width`: invalid type: sequence, expected u32 at line 1 column 10"},
      {As::canvas, R"({"width": 1})", "missing field `height` at line 1 column 12"},
      {As::canvas, "{\n  \"width\": 1\n  }  ", "missing field `height` at line 3 column 3"},
      {As::canvas, "[1]", "invalid length 1, expected struct CanvasSize with 2 elements at line 1 column 3"},
      {As::canvas, R"({})", "missing field `width` at line 1 column 2"},
      {As::t, "[]", "invalid length 0, expected struct T with 3 elements at line 1 column 2"},
      {As::t, R"({"boundary": 1, "kind": "fade"})",
       "`kind`: unknown variant `fade`, expected one of `crossfade`, `fade_in`, `fade_out` at line 1 column 30"},
      {As::canvases, "[\n  [1, 2],\n  [3, -4]\n]", "`[1][1]`: invalid value: integer `-4`, expected u32 at line 3 column 8"},
      {As::canvases, "[{\"width\": 1, \"height\": 2}, {\"x\": [[1], {\"y\": 2}], \"height\": 2}]",
       "`[1]`: missing field `width` at line 1 column 63"},
      {As::canvases, "[[1, 2], [3]]", "`[1]`: invalid length 1, expected struct CanvasSize with 2 elements at line 1 column 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto v = parse_str(c.input);
    ASSERT_TRUE(v);
    Error from_tree, from_text;
    switch (c.as) {
      case As::canvas:
        from_tree = from_value<CanvasSize>(*v, c.input).error();
        from_text = from_str<CanvasSize>(c.input).error();
        break;
      case As::canvases:
        from_tree = from_value<std::vector<CanvasSize>>(*v, c.input).error();
        from_text = from_str<std::vector<CanvasSize>>(c.input).error();
        break;
      case As::t:
        from_tree = from_value<T>(*v, c.input).error();
        from_text = from_str<T>(c.input).error();
        break;
    }
    EXPECT_EQ(from_tree.message(), c.result);
    EXPECT_EQ(from_tree.text, from_text.text);
    EXPECT_EQ(std::pair(from_tree.line, from_tree.column), std::pair(from_text.line, from_text.column));
  }
  // A float past the 32-bit range, nested as settings.json nests its sections.
  const std::string text = "{\n  \"editing\": {\n    \"zoom\": {\"start_ms\": 1, \"end_ms\": 2, \"scale\": 1e39}\n  }\n}";
  auto v = parse_str(text);
  ASSERT_TRUE(v);
  auto read = from_value<std::map<std::string, std::map<std::string, Segment>>>(*v, text);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "`editing.zoom.scale`: number out of range at line 3 column 54");
  EXPECT_EQ((from_str<std::map<std::string, std::map<std::string, Segment>>>(text).error().message()),
            "number out of range at line 3 column 54")
      << "where a reader of the text stops";
}

TEST(Value, ParseErrorsArePositioned) {
  EXPECT_EQ(parse_str("{\"a\": }").error().message(), "expected value at line 1 column 7");
  EXPECT_EQ(parse_str("[1] [2]").error().message(), "trailing characters at line 1 column 5");
  EXPECT_EQ(parse_str("").error().message(), "EOF while parsing a value at line 1 column 0");
}

}  // namespace
}  // namespace pivra::json::testing
