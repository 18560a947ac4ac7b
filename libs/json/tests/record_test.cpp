// Field tables: absent keys, aliases, write conditions, hooks and round trips.

#include <gtest/gtest.h>

#include <cmath>

#include "json/tests/test_records.h"

namespace pivra::json::testing {

// A record with a hook that sanitises after every read, and a field with its
// own default that differs from the record's.
struct Zoom {
  float scale = 2.0f;
  std::uint32_t steps = 4;
  std::optional<float> limit;
};
inline void pivra_json_after_read(Zoom& z) {
  if (!(z.scale >= 1.0f)) z.scale = 2.0f;
}
PIVRA_RECORD(Zoom, "Zoom",
             field("scale", &Zoom::scale, defaulted),
             field("steps", &Zoom::steps, defaulted).default_to([](std::uint32_t& s) { s = 0; }),
             field("limit", &Zoom::limit, optional));

// A custom codec: a colour stored as "#rrggbb".
struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
struct RgbCodec {
  template <class In>
  static Status read(In& in, Rgb& out) {
    auto s = in.string("a colour");
    if (!s) return std::unexpected(s.error());
    unsigned v = 0;
    if (s->size() != 7 || (*s)[0] != '#' || std::sscanf(s->data() + 1, "%6x", &v) != 1)
      return std::unexpected(in.fix(Error{message::invalid_value(found::string(*s), "a colour")}));
    out = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
           static_cast<std::uint8_t>(v)};
    return {};
  }
  static void write(Writer& w, const Rgb& c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
    w.string(buf);
  }
};
RgbCodec pivra_json_codec(std::type_identity<Rgb>);

struct Swatch {
  Rgb color;
  std::string label;
};
PIVRA_RECORD(Swatch, "Swatch", field("color", &Swatch::color, required),
             field("label", &Swatch::label, defaulted));

struct Single {
  std::uint8_t only = 0;
};
PIVRA_RECORD(Single, "Single", field("only", &Single::only, required));

// A record that has no field at all.
struct Marker {
  bool operator==(const Marker&) const = default;
};
PIVRA_RECORD(Marker, "Marker");

namespace {

TEST(Record, RecordWithoutFields) {
  EXPECT_EQ(read_text<Marker>("{}"), "ok");
  EXPECT_EQ(read_text<Marker>(R"({"x": [1, {"y": null}]})"), "ok");
  EXPECT_EQ(read_text<Marker>("[]"), "ok");
  EXPECT_EQ(read_text<Marker>("[1]"), "trailing characters at line 1 column 2");
  EXPECT_EQ(read_value<Marker>("[1]"), "invalid length 1, expected fewer elements in array");
  EXPECT_EQ(to_string_pretty(Marker{}).value(), "{}");
  EXPECT_EQ(to_string_compact(std::vector<Marker>(2)).value(), "[{},{}]");
}

TEST(Record, AbsentKeysFollowTheirRule) {
  auto z = from_str<Zoom>("{}");
  ASSERT_TRUE(z);
  EXPECT_EQ(z->scale, 2.0f);
  EXPECT_EQ(z->steps, 0u) << "the field's own default, not the record's";
  EXPECT_FALSE(z->limit);

  auto arr = from_str<Zoom>("[3]");
  EXPECT_EQ(arr.error().message(),
            "invalid length 2, expected struct Zoom with 3 elements at line 1 column 3")
      << "an optional field has no default in the array form";
  EXPECT_EQ(from_str<Zoom>("[3, 5, null]").value().steps, 5u);
  EXPECT_EQ(read_text<Single>("[]"),
            "invalid length 0, expected struct Single with 1 element at line 1 column 2");
}

TEST(Record, AfterReadHookRunsForEveryInputForm) {
  // A scale below 1 is one the hook replaces.
  EXPECT_EQ(from_str<Zoom>(R"({"scale": 0.5})").value().scale, 2.0f);
  EXPECT_EQ(from_slice<Zoom>(R"({"scale": 0.5})").value().scale, 2.0f);
  EXPECT_EQ(from_value<Zoom>(parse_str(R"([0.5, 1, null])").value()).value().scale, 2.0f);
  EXPECT_EQ(from_str<Zoom>(R"({"scale": 3})").value().scale, 3.0f);
}

TEST(Record, AliasesReadAndMainKeysWrite) {
  auto s = from_str<Segment>(R"({"start_ms": 1, "end_ms": 2, "title": "Old name"})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->label, "Old name");
  EXPECT_EQ(read_text<Segment>(R"({"start_ms": 1, "end_ms": 2, "title": "a", "label": "b"})"),
            "duplicate field `label` at line 1 column 50");
  auto t = from_str<T>(R"({"boundary": 1, "kind": "fadeIn"})");
  EXPECT_EQ(to_string_compact(*t).value(), R"({"boundary":1,"kind":"fade_in","name":null})");
}

TEST(Record, CustomCodecsFixTheirErrorPositions) {
  EXPECT_EQ(from_str<Swatch>(R"({"color": "#ff8000"})").value().color, (Rgb{255, 128, 0}));
  EXPECT_EQ(read_text<Swatch>(R"({"color": "orange"})"),
            "invalid value: string \"orange\", expected a colour at line 1 column 18");
  EXPECT_EQ(to_string_compact(Swatch{{1, 2, 3}, "x"}).value(), R"({"color":"#010203","label":"x"})");
}

TEST(Record, DuplicateKeysFailEvenWithEqualValues) {
  EXPECT_EQ(read_text<CanvasSize>(R"({"width": 2, "height": 2, "height": 2})"),
            "duplicate field `height` at line 1 column 34");
  // White space after the repeated key is read before the error is placed.
  EXPECT_EQ(read_text<CanvasSize>("{\"width\": 2, \"width\"  : 2}"),
            "duplicate field `width` at line 1 column 22");
}

TEST(Record, RoundTripInBothLayoutsAndAllInputForms) {
  Document d;
  d.version = 3;
  d.canvas = {3840, 2160};
  for (int i = 0; i < 5; ++i) {
    Segment s;
    s.start_ms = static_cast<std::uint64_t>(i) * 1000;
    s.end_ms = s.start_ms + 999;
    s.scale = 1.0f + static_cast<float>(i) * 0.1f;
    if (i % 2) s.step = static_cast<std::uint32_t>(i);
    if (i % 3) s.offset = std::pair{0.1f * static_cast<float>(i), -1e-7f};
    s.mode = i % 2 ? Mode::camera : Mode::screen;
    s.label = "segment \"" + std::to_string(i) + "\"\t\xE4\xB8\xAD";
    s.path = {{0.1, 1e300}, {-2.5e-8, 3}};
    s.enabled = i != 2;
    s.layer = -i;
    d.segments.push_back(s);
  }
  d.metadata = {{"k\n", "v\x01"}};
  d.tags = {"a", "", "c"};
  d.duration = 1.0 / 3.0;
  for (Layout layout : {Layout::pretty, Layout::compact, Layout::lean}) {
    auto text = to_string(d, layout);
    ASSERT_TRUE(text);
    EXPECT_EQ(from_str<Document>(*text).value(), d);
    EXPECT_EQ(from_slice<Document>(*text).value(), d);
    EXPECT_EQ(from_value<Document>(parse_str(*text).value()).value(), d);
    // Writing what was read gives the same bytes.
    EXPECT_EQ(to_string(from_str<Document>(*text).value(), layout).value(), *text);
  }
}

// The lean layout leaves out what the reader fills in by itself, measured
// against what the reader starts from: a record-valued field is read into its
// enclosing default's member, which need not be the record's own default.
struct Look {
  float radius = 8;
  std::string font = "Inter";
  bool operator==(const Look&) const = default;
};
PIVRA_RECORD(Look, "Look", field("radius", &Look::radius, defaulted), field("font", &Look::font, defaulted));

struct Card {
  std::uint32_t version = 3;  // an absent version reads as 0, the oldest files
  Look look{20, "Mono"};
  std::optional<std::string> title;
  std::vector<Look> looks;
  std::uint64_t id = 0;
  bool operator==(const Card&) const = default;
};
PIVRA_RECORD(Card, "Card",
             field("version", &Card::version, defaulted).default_to([](std::uint32_t& v) { v = 0; }),
             field("look", &Card::look, defaulted), field("title", &Card::title, optional),
             field("looks", &Card::looks, defaulted), field("id", &Card::id, required));

Card card_with(void (*change)(Card&)) {
  Card c;
  change(c);
  return c;
}

TEST(Record, LeanLeavesOutWhatTheReaderFillsIn) {
  struct Case {
    const char* what;
    Card card;
    std::string lean;
  } cases[] = {
      {"all defaults: the version that absence would change and the required id stay", Card{},
       R"({"version":3,"id":0})"},
      {"the record's own default where the enclosing one differs is written",
       card_with([](Card& c) { c.look = Look{}, c.id = 7; }),
       R"({"version":3,"look":{"radius":8.0,"font":"Inter"},"id":7})"},
      {"one member of a nested record changed", card_with([](Card& c) { c.look.font = "Inter"; }),
       R"({"version":3,"look":{"font":"Inter"},"id":0})"},
      {"list elements against a fresh record, a title that is there",
       card_with([](Card& c) { c.title = "", c.looks = {Look{}, Look{.radius = 1, .font = "Inter"}}; }),
       R"({"version":3,"title":"","looks":[{},{"radius":1.0}],"id":0})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto text = to_string(c.card, Layout::lean);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, c.lean);
    EXPECT_EQ(from_str<Card>(*text).value(), c.card);
  }
}

}  // namespace
}  // namespace pivra::json::testing
