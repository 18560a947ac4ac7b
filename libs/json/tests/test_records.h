#pragma once
// Small records shared by the JSON engine's tests, shaped like real ones.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace pivra::json::testing {

struct CanvasSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const CanvasSize&) const = default;
};
PIVRA_RECORD(CanvasSize, "CanvasSize",
             field("width", &CanvasSize::width, required),
             field("height", &CanvasSize::height, required));

enum class TransitionKind { crossfade, fade_in, fade_out };
PIVRA_ENUM(TransitionKind, "TransitionKind",
           variant(TransitionKind::crossfade, "crossfade"),
           variant(TransitionKind::fade_in, "fade_in").alias("fadeIn"),
           variant(TransitionKind::fade_out, "fade_out"));

struct T {
  std::uint64_t boundary = 0;
  TransitionKind kind = TransitionKind::crossfade;
  std::optional<std::string> name;
  bool operator==(const T&) const = default;
};
PIVRA_RECORD(T, "T",
             field("boundary", &T::boundary, required),
             field("kind", &T::kind, defaulted),
             field("name", &T::name, defaulted));

enum class Mode { camera, screen };
PIVRA_ENUM(Mode, "Mode", variant(Mode::camera, "camera"), variant(Mode::screen, "screen"));

// Every kind of value, nested: the round-trip and benchmark record.
struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};
PIVRA_RECORD(Point, "Point", field("x", &Point::x, defaulted), field("y", &Point::y, defaulted));

struct Segment {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  float scale = 1.0f;
  std::optional<std::uint32_t> step;
  std::optional<std::pair<float, float>> offset;
  Mode mode = Mode::screen;
  std::string label;
  std::vector<Point> path;
  bool enabled = true;
  std::int32_t layer = 0;
  bool operator==(const Segment&) const = default;
};
PIVRA_RECORD(Segment, "Segment",
             field("start_ms", &Segment::start_ms, required),
             field("end_ms", &Segment::end_ms, required),
             field("scale", &Segment::scale, defaulted),
             field("step", &Segment::step, optional).skip_if_none(),
             field("offset", &Segment::offset, defaulted),
             field("mode", &Segment::mode, defaulted),
             field("label", &Segment::label, defaulted).alias("title"),
             field("path", &Segment::path, defaulted).skip_if_empty(),
             field("enabled", &Segment::enabled, defaulted),
             field("layer", &Segment::layer, defaulted));

struct Document {
  std::uint32_t version = 1;
  CanvasSize canvas;
  std::vector<Segment> segments;
  std::map<std::string, std::string> metadata;
  std::vector<std::string> tags;
  double duration = 0;
  bool operator==(const Document&) const = default;
};
PIVRA_RECORD(Document, "Document",
             field("version", &Document::version, defaulted),
             field("canvas", &Document::canvas, defaulted),
             field("segments", &Document::segments, defaulted),
             field("metadata", &Document::metadata, defaulted),
             field("tags", &Document::tags, defaulted),
             field("duration", &Document::duration, defaulted));

// The text an error shows, or "ok".
template <class R>
std::string read_text(std::string_view text) {
  auto r = from_str<R>(text);
  return r ? "ok" : r.error().message();
}
template <class R>
std::string read_bytes(std::string_view bytes) {
  auto r = from_slice<R>(bytes);
  return r ? "ok" : r.error().message();
}
template <class R>
std::string read_value(std::string_view text) {
  auto v = parse_str(text);
  if (!v) return "parse: " + v.error().message();
  auto r = from_value<R>(*v);
  return r ? "ok" : r.error().message();
}

}  // namespace pivra::json::testing
