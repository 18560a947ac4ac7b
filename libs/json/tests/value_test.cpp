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

TEST(Value, WalkingHasNoPositionsAndItsOwnArrayAndEnumTexts) {
  struct Case {
    std::string input;
    std::string result;
  } canvas_cases[] = {
      {R"({"width": 1})", "missing field `height`"},
      {"[1]", "invalid length 1, expected struct CanvasSize with 2 elements"},
      {"[1, 2, 3]", "invalid length 3, expected fewer elements in array"},
      {R"({"width": 5.0, "height": 2})", "invalid type: floating point `5.0`, expected u32"},
      {R"({"width": 2e20, "height": 2})",
       "invalid type: floating point `200000000000000000000.0`, expected u32"},
      {R"({"width": -1, "height": 2})", "invalid value: integer `-1`, expected u32"},
      {R"({"width": "a\"b", "height": 2})", "invalid type: string \"a\\\"b\", expected u32"},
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

TEST(Value, ParseErrorsArePositioned) {
  EXPECT_EQ(parse_str("{\"a\": }").error().message(), "expected value at line 1 column 7");
  EXPECT_EQ(parse_str("[1] [2]").error().message(), "trailing characters at line 1 column 5");
  EXPECT_EQ(parse_str("").error().message(), "EOF while parsing a value at line 1 column 0");
}

}  // namespace
}  // namespace pivra::json::testing
