#include "store/capture_event.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <vector>

namespace pivra::store {

namespace {

constexpr std::string_view kExpected = "internally tagged enum CaptureEvent";
constexpr std::array<std::string_view, 3> kTypeNames = {"cursor_move", "click", "key_press"};

struct VariantShape {
  std::string_view length_expected;
  std::array<std::string_view, 4> fields;
  std::size_t count;
};
constexpr std::array<VariantShape, 3> kShapes = {{
    {"struct variant CaptureEvent::CursorMove with 3 elements", {"t_ms", "x", "y"}, 3},
    {"struct variant CaptureEvent::Click with 4 elements", {"t_ms", "x", "y", "button"}, 4},
    {"struct variant CaptureEvent::KeyPress with 2 elements", {"t_ms", "key"}, 2},
}};

// The variant name under "type" (or first in the array form).
template <class In>
std::expected<CaptureEvent::Kind, json::Error> read_type(In& in) {
  auto s = in.string("variant identifier");
  if (!s) return std::unexpected(std::move(s.error()));
  for (std::size_t i = 0; i < kTypeNames.size(); ++i)
    if (*s == kTypeNames[i]) return static_cast<CaptureEvent::Kind>(i);
  return std::unexpected(in.fix(json::Error{
      json::message::unknown_variant(*s, kTypeNames.data(), kTypeNames.size())}));
}

// A held-back "button": a name, or a one-key object whose value is null or {}.
json::Status read_button(const json::Value& v, MouseButton& out) {
  const auto& table = pivra_json_enum(std::type_identity<MouseButton>{});
  std::string_view name;
  if (const std::string* s = v.as_string()) {
    name = *s;
  } else if (const json::Object* o = v.as_object()) {
    if (o->size() != 1)
      return json::fail(json::message::invalid_value(json::found::map(), "map with a single key"));
    const json::Member& m = *o->begin();
    const json::Object* inner = m.value.as_object();
    if (!m.value.is_null() && !(inner && inner->empty()))
      return json::fail(json::message::invalid_type(m.value.describe(), "unit"));
    name = m.key;
  } else {
    return json::fail(json::message::invalid_type(v.describe(), "string or map"));
  }
  const auto* variant = table.find(name);
  if (!variant)
    return json::fail(
        json::message::unknown_variant(name, table.names.data(), table.names.size()));
  out = variant->value;
  return {};
}

json::Status read_field(std::string_view key, const json::Value& v, CaptureEvent& out) {
  if (key == "button") return read_button(v, out.button);
  json::ValueReader r(v);
  if (key == "t_ms") return json::read(r, out.t_ms);
  if (key == "x") return json::read(r, out.x);
  if (key == "y") return json::read(r, out.y);
  return json::read(r, out.key);
}

std::string elements_in_sequence(std::size_t n) {
  return fmt::format("{} element{} in sequence", n, n == 1 ? "" : "s");
}

struct Held {
  std::string key;
  json::Value value;
};

// Builds the chosen variant from the held-back members (object form).
json::Status settle_object(CaptureEvent::Kind kind, const std::vector<Held>& held,
                           CaptureEvent& out) {
  const VariantShape& shape = kShapes[static_cast<std::size_t>(kind)];
  std::array<bool, 4> seen{};
  out.kind = kind;
  for (const Held& h : held) {
    std::size_t f = 0;
    while (f < shape.count && shape.fields[f] != h.key) ++f;
    if (f == shape.count) continue;
    if (seen[f]) return json::fail(json::message::duplicate_field(h.key));
    seen[f] = true;
    if (auto s = read_field(h.key, h.value, out); !s) return s;
  }
  for (std::size_t f = 0; f < shape.count; ++f)
    if (!seen[f]) return json::fail(json::message::missing_field(shape.fields[f]));
  return {};
}

}  // namespace

std::string_view mouse_button_name(MouseButton b) {
  return pivra_json_enum(std::type_identity<MouseButton>{}).name_of(b);
}

std::string_view CaptureEvent::type_name() const {
  return kTypeNames[static_cast<std::size_t>(kind)];
}

template <class In>
json::Status CaptureEventCodec::read(In& in, CaptureEvent& out) {
  auto form = in.begin_record(kExpected);
  if (!form) return std::unexpected(std::move(form.error()));
  if (*form == json::Shape::object) {
    std::optional<CaptureEvent::Kind> kind;
    std::vector<Held> held;
    for (;;) {
      std::string_view key;
      auto more = in.next_key(key);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      if (key == "type") {
        if (kind) return std::unexpected(in.map_failed(json::Error{json::message::duplicate_field("type")}));
        if (auto s = in.value_start(); !s) return s;
        auto k = read_type(in);
        if (!k) return std::unexpected(in.map_failed(std::move(k.error())));
        kind = *k;
        continue;
      }
      Held h{std::string(key), {}};
      if (auto s = in.value_start(); !s) return s;
      if (auto s = in.parse_value(h.value); !s) return std::unexpected(in.map_failed(std::move(s.error())));
      held.push_back(std::move(h));
    }
    if (!kind) return std::unexpected(in.map_failed(json::Error{json::message::missing_field("type")}));
    if (auto s = settle_object(*kind, held, out); !s)
      return std::unexpected(in.map_failed(std::move(s.error())));
    return in.end_map();
  }
  // Array form: the name, then the fields by position.
  auto more = in.next_element();
  if (!more) return std::unexpected(std::move(more.error()));
  if (!*more) return std::unexpected(in.seq_failed(json::Error{json::message::missing_field("type")}));
  auto kind = read_type(in);
  if (!kind) return std::unexpected(in.seq_failed(std::move(kind.error())));
  const VariantShape& shape = kShapes[static_cast<std::size_t>(*kind)];
  out.kind = *kind;
  for (std::size_t f = 0;; ++f) {
    more = in.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) {
      if (f < shape.count)
        return std::unexpected(
            in.seq_failed(json::Error{json::message::invalid_length(f, shape.length_expected)}));
      break;
    }
    if (f >= shape.count) {
      // Count what is left so the message names the whole length.
      std::size_t n = f;
      for (;;) {
        if (auto s = in.skip_value(); !s) return s;
        ++n;
        auto again = in.next_element();
        if (!again) return std::unexpected(std::move(again.error()));
        if (!*again) break;
      }
      return std::unexpected(in.seq_failed(json::Error{json::message::invalid_length(
          n, elements_in_sequence(shape.count))}));
    }
    json::Value v;
    if (auto s = in.parse_value(v); !s) return std::unexpected(in.seq_failed(std::move(s.error())));
    if (auto s = read_field(shape.fields[f], v, out); !s)
      return std::unexpected(in.seq_failed(std::move(s.error())));
  }
  return in.end_seq();
}

template json::Status CaptureEventCodec::read(json::SliceReader&, CaptureEvent&);
template json::Status CaptureEventCodec::read(json::ValueReader&, CaptureEvent&);

void CaptureEventCodec::write(json::Writer& w, const CaptureEvent& e) {
  w.begin_object();
  w.key("type");
  w.string(e.type_name());
  w.key("t_ms");
  w.u64(e.t_ms);
  if (e.kind == CaptureEvent::Kind::KeyPress) {
    w.key("key");
    w.string(e.key);
  } else {
    w.key("x");
    w.f64(e.x);
    w.key("y");
    w.f64(e.y);
    if (e.kind == CaptureEvent::Kind::Click) {
      w.key("button");
      w.string(mouse_button_name(e.button));
    }
  }
  w.end_object();
}

std::expected<CaptureEvent, json::Error> CaptureEvent::deserialize(std::string_view text) {
  return json::from_str<CaptureEvent>(text);
}

}  // namespace pivra::store
