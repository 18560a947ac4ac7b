#pragma once
// One output frame of an area recording: the captured frame with the
// annotations of that moment, the pointer, click and scroll ripples, the
// keystroke HUD and a progress bar. The preview and the export both compose
// through here, so what is previewed is what is saved.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/annotation/shot_layer.h"
#include "model/settings/settings.h"

namespace pivra::region_record {

using shot_annotate::ShotLayer;

struct TimedShotLayer {
  ShotLayer layer;
  std::uint64_t visible_from_ms = 0;
};

struct LayerKeyframe {
  std::vector<ShotLayer> layers;
  std::uint64_t time_ms = 0;
};

struct RegionCursorSample {
  std::uint64_t time_ms = 0;
  float x = 0;  // 0..1 across the recorded area
  float y = 0;
};

enum class ClickKind : std::uint8_t { left = 0, right = 1, scroll = 2 };

struct RegionClick {
  std::uint64_t time_ms = 0;
  float x = 0;
  float y = 0;
  ClickKind kind = ClickKind::left;
};

struct RegionKeyPress {
  std::string key;
  std::uint64_t time_ms = 0;
};

using settings::KeyFilter;

struct RegionComposeOptions {
  std::uint64_t trim_start_ms = 0;
  std::uint64_t trim_end_ms = 0;
  KeyFilter key_filter = KeyFilter::all;
  bool show_cursor = true;
  bool show_left_clicks = true;
  bool show_right_clicks = true;
  bool show_scrolls = true;
  bool show_keys = true;
  bool show_progress = true;
  // Device pixels a point of the recorded area (2 for a take on a 200 %
  // desktop): the drawing, the pointer, the click rings, the keystroke HUD
  // and the progress bar are sized in the area's points and drawn at this
  // scale.
  float pixels_per_point = 1;

  // The switches as the region-recording settings keep them, over a trim range.
  static RegionComposeOptions from_prefs(const settings::RegionRecordPrefs& prefs, std::uint64_t trim_start_ms,
                                         std::uint64_t trim_end_ms);
};

// A take's device pixels a point: the pixel width of its frames over the
// width of its area in points; 1 when either is not known.
float take_pixels_per_point(std::uint32_t frame_width, std::uint32_t area_width);

// What a recording logged beside its frames.
struct RegionLogs {
  std::span<const TimedShotLayer> timed_layers;
  std::span<const LayerKeyframe> keyframes;  // in time order
  std::span<const RegionCursorSample> cursor;
  std::span<const RegionClick> clicks;
  std::span<const RegionKeyPress> keys;
};

// The layers visible at t, in list order.
std::vector<ShotLayer> layers_at(std::span<const TimedShotLayer> layers, std::uint64_t t_ms);

// Appends a snapshot unless it draws the same as the last one.
void push_layer_keyframe(std::vector<LayerKeyframe>& keyframes, std::uint64_t t_ms,
                         std::vector<ShotLayer> layers);

// The composed frame, same size as the input: the annotation layers of t
// (drawn by the annotation renderer on a canvas of the frame's own size, as
// the picker draws them over the take on the screen), then the pointer,
// ripples, keys and progress at the options' pixels a point. Never fails:
// drawing is clipped.
std::vector<std::uint8_t> compose_frame(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                        std::uint32_t height, std::uint64_t t_ms, const RegionLogs& logs,
                                        const RegionComposeOptions& options);

// A 1-px line of (20, 20, 20, 255), clipped to the buffer.
void draw_line(std::span<std::uint8_t> bgra, std::uint32_t width, std::uint32_t height, int x0, int y0,
               int x1, int y1);

}  // namespace pivra::region_record
