#pragma once
// Stand-ins for the records that the automatic zoom reads from the recording
// store and the edit decision, with their field names. They carry no file
// form: once the model and the recording store land, this header includes
// theirs instead and the definitions below go.

#include <cstdint>
#include <string>

namespace pivra {

struct CaptureRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const CaptureRect&) const = default;
};

enum class MouseButton : std::uint8_t { left, right, middle };

struct CaptureEvent {
  enum class Kind : std::uint8_t { CursorMove, Click, KeyPress };

  Kind kind = Kind::CursorMove;
  std::uint64_t t_ms = 0;
  double x = 0;
  double y = 0;
  MouseButton button = MouseButton::left;
  std::string key;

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
  bool operator==(const CaptureEvent&) const = default;
};

struct CursorPoint {
  std::uint64_t t_ms = 0;
  double x = 0;
  double y = 0;
  bool operator==(const CursorPoint&) const = default;
};

}  // namespace pivra

namespace pivra::project {

enum class ZoomMotion : std::uint8_t { focused, smooth, snippy };
enum class ZoomEffect : std::uint8_t { camera, glass_loupe };
enum class Cinematic3d : std::uint8_t {
  none, auto_, rotate_left, rotate_right, tilt_up, tilt_down, perspective
};

struct ZoomCenter {
  double x = 0.5;
  double y = 0.5;
  bool operator==(const ZoomCenter&) const = default;
};

struct ZoomSegment {
  std::uint64_t id = 0;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  std::uint32_t feather_in_ms = 0;
  std::uint32_t feather_out_ms = 0;
  ZoomCenter center;
  double scale = 1.0;
  bool manual = false;
  bool enabled = true;
  bool operator==(const ZoomSegment&) const = default;
};

struct AutoZoomStyle {
  double zoom = 2.0;
  std::uint64_t idle_ms = 1000;
  std::uint64_t min_interval_ms = 30000;
  double move_threshold = 0.05;
  std::uint64_t zoom_out_delay_ms = 200;
  ZoomMotion motion = ZoomMotion::smooth;
  ZoomEffect effect = ZoomEffect::camera;
  Cinematic3d cinematic = Cinematic3d::none;
  bool blur_cursor = false;
  bool blur_screen = false;
  bool blur_zoom = false;
  bool operator==(const AutoZoomStyle&) const = default;
};

}  // namespace pivra::project
