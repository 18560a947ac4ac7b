#pragma once
// One recorded input event: a cursor move, a click or a key press, stamped
// with milliseconds of the session clock. Positions are global screen points.
// The JSON form (the legacy events.jsonl lines) carries the kind under "type".

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "json/record.h"

namespace pivra::store {

enum class MouseButton : std::uint8_t { left, right, middle };
PIVRA_ENUM(MouseButton, "MouseButton",
           variant(MouseButton::left, "left"),
           variant(MouseButton::right, "right"),
           variant(MouseButton::middle, "middle"));

std::string_view mouse_button_name(MouseButton b);

struct CaptureEvent {
  enum class Kind : std::uint8_t { CursorMove, Click, KeyPress };

  Kind kind = Kind::CursorMove;
  std::uint64_t t_ms = 0;
  double x = 0;  // cursor move, click
  double y = 0;
  MouseButton button = MouseButton::left;  // click
  std::string key;                         // key press

  static CaptureEvent cursor_move(std::uint64_t t, double x, double y) {
    return {Kind::CursorMove, t, x, y, MouseButton::left, {}};
  }
  static CaptureEvent click(std::uint64_t t, double x, double y, MouseButton b) {
    return {Kind::Click, t, x, y, b, {}};
  }
  static CaptureEvent key_press(std::uint64_t t, std::string key) {
    return {Kind::KeyPress, t, 0, 0, MouseButton::left, std::move(key)};
  }

  bool is_key_press() const { return kind == Kind::KeyPress; }
  // "cursor_move", "click", "key_press": the tag in JSON and in the database.
  std::string_view type_name() const;

  bool operator==(const CaptureEvent&) const = default;

  // One events.jsonl line (already trimmed); only white space may follow.
  static std::expected<CaptureEvent, json::Error> deserialize(std::string_view text);
};

// The internally tagged form: {"type": "click", "t_ms": ..., ...} or
// ["click", t_ms, x, y, button].
struct CaptureEventCodec {
  template <class In>
  static json::Status read(In& in, CaptureEvent& out);
  static void write(json::Writer& w, const CaptureEvent& e);
};
CaptureEventCodec pivra_json_codec(std::type_identity<CaptureEvent>);

}  // namespace pivra::store
