#include "model/commands/records.h"

#include <cmath>

namespace pivra::command {

namespace {
json::Value u64(std::uint64_t v) { return json::Value::unsigned_int(v); }
}  // namespace

json::Value finite_or_null(double v) { return std::isfinite(v) ? json::Value::floating(v) : json::Value(); }

json::Object segment_head(std::uint64_t id, std::uint64_t start_ms, std::uint64_t end_ms) {
  json::Object o;
  o.insert_or_assign("id", u64(id));
  o.insert_or_assign("start_ms", u64(start_ms));
  o.insert_or_assign("end_ms", u64(end_ms));
  return o;
}

json::Value clip_record(const project::TimelineClip& c) {
  json::Object o = segment_head(c.id, c.start_ms, c.end_ms);
  o.insert_or_assign("speed", finite_or_null(c.speed));
  o.insert_or_assign("volume", finite_or_null(c.volume));
  return json::Value(std::move(o));
}

json::Value clip_records(const std::vector<project::TimelineClip>& clips) {
  json::Value::Array list;
  list.reserve(clips.size());
  for (std::size_t i = 0; i < clips.size(); ++i) {
    json::Object o;
    o.insert_or_assign("index", u64(i));
    json::Value clip = clip_record(clips[i]);
    for (auto& m : *clip.as_object()) o.insert_or_assign(m.key, std::move(m.value));
    list.push_back(json::Value(std::move(o)));
  }
  return json::Value(std::move(list));
}

json::Value zoom_records(const std::vector<project::ZoomSegment>& zooms) {
  json::Value::Array list;
  list.reserve(zooms.size());
  for (const auto& z : zooms) {
    json::Object o = segment_head(z.id, z.start_ms, z.end_ms);
    o.insert_or_assign("scale", finite_or_null(z.scale));
    o.insert_or_assign("center",
                       json::Value(json::Value::Array{finite_or_null(z.center[0]), finite_or_null(z.center[1])}));
    list.push_back(json::Value(std::move(o)));
  }
  return json::Value(std::move(list));
}

}  // namespace pivra::command
