// The writers: number and string forms and the two layouts, byte for byte.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/number_format.h"
#include "json/tests/test_records.h"

namespace pivra::json::testing {
namespace {

std::string f64_text(double v) {
  Writer w(Layout::compact);
  w.f64(v);
  return *w.take();
}
std::string f32_text(float v) {
  Writer w(Layout::compact);
  w.f32(v);
  return *w.take();
}

TEST(Writer, FloatsUseTheShortestFormAtTheirOwnWidth) {
  struct Case {
    double value;
    const char* text;
  } f64_cases[] = {
      {0.0, "0.0"},           {-0.0, "-0.0"},          {3, "3.0"},
      {1500, "1500.0"},       {12.75, "12.75"},        {0.25, "0.25"},
      {1.5, "1.5"},           {-2.5, "-2.5"},          {0.1, "0.1"},
      {1e15, "1000000000000000.0"},                    {1e16, "1e+16"},
      {1.5e20, "1.5e+20"},    {0.00001, "0.00001"},    {0.000001, "1e-6"},
      {1e-7, "1e-7"},         {2.5e-8, "2.5e-8"},      {123456.789, "123456.789"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},     {0.30000000000000004, "0.30000000000000004"},
  };
  for (const auto& c : f64_cases) EXPECT_EQ(f64_text(c.value), c.text) << c.text;

  struct FCase {
    float value;
    const char* text;
  } f32_cases[] = {
      {0.1f, "0.1"},          {1e12f, "1000000000000.0"}, {1e13f, "1e+13"},
      {0.000001f, "0.000001"}, {0.0000001f, "1e-7"},      {16777216.0f, "16777216.0"},
      {3.4028235e38f, "3.4028235e+38"},                  {-0.0f, "-0.0"},
      {0.3f, "0.3"},
  };
  for (const auto& c : f32_cases) EXPECT_EQ(f32_text(c.value), c.text) << c.text;
}

TEST(Writer, NonFiniteFloatsFailTheDocument) {
  // A null in their place would not read back (and would lose the file it
  // replaced): the writer refuses them, in every layout and nesting.
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    const char* message;
  } cases[] = {{nan, "cannot write NaN as a JSON number"},
               {inf, "cannot write infinity as a JSON number"},
               {-inf, "cannot write -infinity as a JSON number"}};
  for (const auto& c : cases) {
    Writer w64(Layout::compact);
    w64.f64(c.value);
    ASSERT_FALSE(w64.take()) << c.message;
    Writer w32(Layout::pretty);
    w32.f32(static_cast<float>(c.value));
    auto taken = w32.take();
    ASSERT_FALSE(taken) << c.message;
    EXPECT_EQ(taken.error().message(), c.message);
  }
  Segment scale;
  scale.scale = std::numeric_limits<float>::quiet_NaN();
  Segment offset;
  offset.offset = std::pair{static_cast<float>(inf), 1.0f};
  Segment path;
  path.path = {{1, -inf}};
  for (const Segment* s : {&scale, &offset, &path}) {
    for (Layout layout : {Layout::pretty, Layout::compact}) {
      Document d;
      d.segments = {Segment{}, *s};
      EXPECT_FALSE(to_string(d, layout));
    }
  }
  // Where the float is optional, null is its absence and reads back as such.
  EXPECT_EQ(to_string_compact(std::optional<float>(static_cast<float>(nan))).value(), "null");
  EXPECT_EQ(to_string_compact(std::vector<std::optional<double>>{inf, 2.5}).value(), "[null,2.5]");
  EXPECT_FALSE(from_str<std::optional<double>>("null").value());
}

TEST(Writer, IntegersAtEveryWidth) {
  EXPECT_EQ(to_string_compact(std::uint64_t{18446744073709551615ULL}).value(),
            "18446744073709551615");
  EXPECT_EQ(to_string_compact(std::int32_t{-2147483647 - 1}).value(), "-2147483648");
  EXPECT_EQ(to_string_compact(std::uint8_t{0}).value(), "0");
  EXPECT_EQ(to_string_compact(std::int64_t{42}).value(), "42");
}

TEST(Writer, StringsEscapeOnlyWhatJsonNeeds) {
  std::string s = "tab\there\nline \"quoted\" back\\slash \x01 \x1f / \x7f \xC3\xA9\xE4\xB8\xAD";
  EXPECT_EQ(to_string_compact(s).value(),
            "\"tab\\there\\nline \\\"quoted\\\" back\\\\slash \\u0001 \\u001f / \x7f "
            "\xC3\xA9\xE4\xB8\xAD\"");
  EXPECT_EQ(to_string_compact(std::string("\b\f\r")).value(), R"("\b\f\r")");
}

TEST(Writer, PrettyLayout) {
  Document d;
  d.canvas = {1920, 1080};
  Segment seg;
  seg.start_ms = 100;
  seg.end_ms = 2500;
  seg.step = 3;
  seg.offset = std::pair{0.5f, -0.25f};
  seg.label = "Intro";
  seg.path = {{1, 2}};
  d.segments = {seg, Segment{}};
  d.metadata = {{"zeta", "1"}, {"alpha", "2"}};
  d.duration = 2.5;
  const char* expected = R"({
  "version": 1,
  "canvas": {
    "width": 1920,
    "height": 1080
  },
  "segments": [
    {
      "start_ms": 100,
      "end_ms": 2500,
      "scale": 1.0,
      "step": 3,
      "offset": [
        0.5,
        -0.25
      ],
      "mode": "screen",
      "label": "Intro",
      "path": [
        {
          "x": 1.0,
          "y": 2.0
        }
      ],
      "enabled": true,
      "layer": 0
    },
    {
      "start_ms": 0,
      "end_ms": 0,
      "scale": 1.0,
      "offset": null,
      "mode": "screen",
      "label": "",
      "enabled": true,
      "layer": 0
    }
  ],
  "metadata": {
    "alpha": "2",
    "zeta": "1"
  },
  "tags": [],
  "duration": 2.5
})";
  EXPECT_EQ(to_string_pretty(d).value(), expected);
}

TEST(Writer, EmptyAndSingleContainers) {
  struct Case {
    Value value;
    const char* pretty;
    const char* compact;
  };
  Value::Object one;
  one.insert_or_assign("a", Value(Value::Array{Value::unsigned_int(1)}));
  one.insert_or_assign("b", Value(Value::Object{}));
  one.insert_or_assign("c", Value(Value::Array{}));
  const Case cases[] = {
      {Value(Value::Object{}), "{}", "{}"},
      {Value(Value::Array{}), "[]", "[]"},
      {Value(one), "{\n  \"a\": [\n    1\n  ],\n  \"b\": {},\n  \"c\": []\n}",
       R"({"a":[1],"b":{},"c":[]})"},
      {Value(Value::Array{Value(Value::Array{})}), "[\n  []\n]", "[[]]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_string_pretty(c.value).value(), c.pretty);
    EXPECT_EQ(to_string_compact(c.value).value(), c.compact);
  }
}

TEST(Writer, PathThatIsNotUtf8FailsTheWholeDocument) {
  struct WithPath {
    std::string name = "x";
    std::filesystem::path file;
  };
  std::vector<std::filesystem::path> paths = {"/tmp/ok\xC3\xA9.png", "/tmp/bad\xFF.png"};
  EXPECT_EQ(to_string_compact(paths[0]).value(), "\"/tmp/ok\xC3\xA9.png\"");
  auto r = to_string_pretty(paths);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace pivra::json::testing
