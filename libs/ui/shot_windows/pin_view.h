#pragma once
// A pinned screenshot: a borderless window that keeps one shot floating
// above the other windows. Dragging anywhere moves it, dragging within 8
// points of an edge resizes it with the shot's proportions kept; while the
// pointer is over it a bar offers a drag handle (the shot as a PNG file),
// zoom buttons and an opacity track; close and edit buttons sit in its
// corners; a right click opens its menu (copy and save, also the original
// of an edited shot). Any number of pins can be open, each its own view.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gui/element.h"
#include "gui/paint.h"
#include "gui/window.h"
#include "model/screenshot/records.h"
#include "ui/app/windows.h"
#include "ui/pickers/palette.h"
#include "ui/state/shot_record.h"

namespace pivra::shot_windows {

using StateHandle = gui::Entity<state::AppState>;

// The edge or corner an edge drag moves.
enum class PinEdge : std::uint8_t { top, bottom, right, left, top_right, top_left, bottom_right, bottom_left };

struct PinRect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PinRect&) const = default;
};

// The shot before it was edited, for "Copy Original" and "Save Original As…".
struct PinOriginal {
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
  std::uint32_t width = 0, height = 0;
  capture::CaptureRect rect;
};

// What a copy or save works on: the shot, or the original before its edits.
struct PinPicture {
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
  std::uint32_t width = 0, height = 0;
  double points_width = 0;  // the capture's width in points
};

inline constexpr std::uint32_t kPinImageCap = 2048;
inline constexpr float kPinMinWidth = 80, kPinMinHeight = 60, kPinMaxSide = 2400;
inline constexpr float kPinEdgeBand = 8, kPinButtonZone = 34;
inline constexpr float kPinZoomMin = 0.35f, kPinZoomMax = 4, kPinZoomIn = 1.25f, kPinZoomOut = 0.8f;
inline constexpr float kPinTrackLeft = 104, kPinTrackWidth = 96, kPinKnobTravel = 84;
inline constexpr float kPinMenuWidth = 200, kPinMenuHeight = 148;
inline constexpr std::chrono::milliseconds kPinEdgeDragTick{16};
inline constexpr std::chrono::milliseconds kPinReopenDelay{32};
inline constexpr std::uint32_t kPinAnnotateMaxHeight = 16384;

// ---- the arithmetic of a pin, on its own for the tests

// The first window size: the shot's pixel size as points, fitted into 0.4 of
// the primary display's shorter side (480 without a display), never
// enlarged, at least 80 × 60.
gui::Size pin_first_size(std::uint32_t pixel_width, std::uint32_t pixel_height, std::optional<gui::Size> primary);
// The window size at a zoom: the image fitted into 1920 × 1920 without
// enlarging, times the zoom, at least 80 × 60.
gui::Size pin_zoom_size(float zoom, std::uint32_t image_width, std::uint32_t image_height);
// The edge band under a point (window points), or none: the button zones in
// the right-hand corners belong to their buttons, points up to 8 outside the
// window count.
std::optional<PinEdge> pin_edge_at(gui::Point p, float width, float height);
bool in_pin_button_zone(gui::Point p, float width, float height);
// The window frame an edge drag gives: from the frame when the drag began,
// the pointer (global points) and the shot's aspect (width / height), kept
// within 80 × 60 and 2400 points a side; the opposite edge stays.
PinRect pin_edge_resize(PinEdge edge, const PinRect& start, gui::Point pointer, float aspect);
// The opacity the track gives at x (window points): 0.2 at its left edge,
// 1.0 at its right.
float pin_opacity_at(float x);
// The menu's top-left corner, kept 8 points inside the window.
gui::Point pin_menu_origin(gui::Point at, float width, float height);
// The cursor over the pin: the dragged edge, else the zone under the pointer.
gui::CursorStyle pin_cursor(std::optional<PinEdge> dragging, std::optional<gui::Point> pointer, float width,
                            float height);

// Whether one of these elements lies under a point of the window. Presses
// on buttons are left to them this way: a press whose propagation stops
// makes no click.
bool pressed_on(const gui::Window& window, gui::Point p, std::initializer_list<std::string_view> ids);

// The opacity every pin opened from now on starts at (0.8 until one is set).
float last_pin_opacity();
void set_last_pin_opacity(float opacity);

class ShotPinView {
 public:
  // None for a buffer shorter than width × height × 4 (no pin then).
  static std::optional<ShotPinView> make(StateHandle app, state::ShotRecord shot,
                                         std::optional<std::function<void(gui::App&)>> reopen_session);

  // A movable pop-up without decorations, not focused when it opens, sized
  // to the shot (pin_first_size on the primary display).
  static gui::WindowOptions window_options(std::uint32_t pixel_width, std::uint32_t pixel_height);

  gui::Element render(gui::Window& window, gui::Context<ShotPinView>& cx);

  // The menu's items: the shot (or its original) to the clipboard, or
  // through the save panel to a PNG file.
  void copy_image(bool original, gui::Context<ShotPinView>& cx);
  void save_image_as(bool original, gui::Context<ShotPinView>& cx);
  // Edit: the annotate window with this shot (or the document it came
  // from); the pin closes.
  void open_in_annotate(gui::Window& window, gui::Context<ShotPinView>& cx);
  // The drag handle: the full shot as a PNG file in a private folder, dragged out.
  void drag_out_file(gui::Window& window, gui::Context<ShotPinView>& cx);
  void close(gui::Window& window, gui::Context<ShotPinView>& cx);
  void zoom_by(float factor, gui::Window& window, gui::Context<ShotPinView>& cx);
  void set_opacity_from_track(float x, gui::Context<ShotPinView>& cx);
  void begin_edge_resize(PinEdge edge, gui::Window& window, gui::Context<ShotPinView>& cx);
  // One step of an edge drag from the global pointer; false when none runs.
  bool apply_edge_resize(gui::Window& window);

  static constexpr const char* kTitle = "Pivra Shot";

  capture::CaptureRect shot_rect;
  StateHandle app;
  std::optional<PinOriginal> original;
  // The annotate document the pin came from, reopened whole by Edit once.
  std::optional<std::function<void(gui::App&)>> reopen_session;
  std::shared_ptr<const gui::RenderImage> image;
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
  std::uint32_t image_width = 0, image_height = 0;
  std::uint32_t pixel_width = 0, pixel_height = 0;
  float opacity = 0.8f;
  // Whether the window can show through (a Wayland compositor, or a
  // compositing manager on X11); else the image is drawn at full opacity.
  bool translucent = true;
  float zoom = 1;
  float view_width = 0, view_height = 0;
  PinRect resize_start;
  std::optional<PinEdge> resize_edge;
  std::optional<gui::Point> pointer;
  std::optional<gui::Point> menu_at;
  screenshot::ShotCaptureMode mode = screenshot::ShotCaptureMode::area;
  bool hovered = false;
  bool bar_hovered = false;
  bool configured = false;
  bool drag_armed = false;

 private:
  ShotPinView() = default;
  gui::Element context_menu(float width, float height, const pickers::ThemePalette& p, gui::Context<ShotPinView>& cx);
  std::optional<PinPicture> take_menu_picture(bool original, gui::Context<ShotPinView>& cx);
  // Sets the window's frame: top-left corner in global points and size.
  void place(gui::Window& window, gui::Point origin, gui::Size size);
};

}  // namespace pivra::shot_windows
