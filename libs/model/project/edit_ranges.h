#pragma once
// The range of each number an edit holds: what its control lets the user set,
// widened where the app itself makes more (the cursor's default scale of 4
// lies past its slider). An edit read from a file has every number brought
// into its range (fit_to_ranges), and the inspector's controls take their
// ends from here, so that what a file may hold is what the editor shows.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "model/project/clip_ops.h"
#include "model/project/edit_decision.h"
#include "model/project/timeline.h"

namespace pivra::project {

struct NumberRange {
  double min;
  double max;
  // The nearest value in range; a value that is not a number takes `fallback`.
  double fit(double v, double fallback) const {
    if (std::isnan(v)) return fallback;
    return std::clamp(v, min, max);
  }
  // 0..1 along the range, for a slider.
  double fraction(double v) const { return max > min ? (fit(v, min) - min) / (max - min) : 0.0; }
  double at_fraction(double f) const { return min + std::clamp(f, 0.0, 1.0) * (max - min); }
};

namespace edit_range {
// Media times, ms: past 30 days no recording reaches.
inline constexpr NumberRange kTimeMs{0, double(kMaxEditTimeMs)};
// Timeline clips: playback rate (the clip menu's rows run 0.5-2x, the
// typing speed-up's to 6x; slower than 0.25x plays as 0.25x everywhere),
// volume factor (the clip menu's rows).
inline constexpr NumberRange kClipSpeed{kMinClipSpeed, 6};
inline constexpr NumberRange kClipVolume{0, 1};
// Zooms: magnification (up to the 4x a zoom the automation sets may hold;
// the inspector's slider and typed field set 1-2x), centre (a fraction of
// the frame), ramps in and out.
inline constexpr NumberRange kZoomScale{kMinZoomScale, kMaxZoomScale};
inline constexpr NumberRange kZoomSliderScale{kMinZoomScale, 2};
inline constexpr NumberRange kZoomCenter{0, 1};
inline constexpr NumberRange kZoomFeatherMs{0, double(kMaxTransitionMs)};
// Transitions: length.
inline constexpr NumberRange kTransitionMs{0, double(kMaxTransitionMs)};
// The cursor: size factor (the inspector's slider and typed field, the
// settings' default for new projects and the cursor command set 0.5-3x; the
// default style's 4 lies past them), click zoom.
inline constexpr NumberRange kCursorScale{0.5, 4};
inline constexpr NumberRange kCursorSliderScale{0.5, 3};
// The drawn cursor, px of the produced video: 22 at 1x, over the whole range
// the slider and the settings give (11-66 px), so that each size set draws
// as set; a scale past them (the default style's 4) draws at the nearest end.
inline constexpr double kCursorBasePx = 22;
inline float cursor_size_px(float scale) { return float(kCursorBasePx * kCursorSliderScale.fit(scale, 1)); }
inline constexpr NumberRange kCursorClickZoom{0, 1};
// The audio mix: each source's volume slider, the fades.
inline constexpr NumberRange kMixVolume{0, 1};
inline constexpr NumberRange kFadeMs{0, double(kMaxTransitionMs)};
// The editor's view: the timeline's zoom slider, the playback rate menu,
// the lanes' height as the resize handle sets it (0: the height the window
// gives them).
inline constexpr NumberRange kTimelineZoom{0, 1};
inline constexpr NumberRange kPlaybackRate{0.5, 2};
inline constexpr NumberRange kTimelineWellHeight{0, 520};
// The background's frame sliders: blur, the video's inset (frame padding),
// its corners (px), its shadow, the margin; the canvas corners (px).
inline constexpr NumberRange kBackgroundBlur{0, 1};
inline constexpr NumberRange kBackgroundInset{0, 0.5};
inline constexpr NumberRange kBackgroundRadius{0, 48};
inline constexpr NumberRange kBackgroundShadow{0, 1};
inline constexpr NumberRange kBackgroundPadding{0, 0.4};
inline constexpr NumberRange kCanvasRadius{0, 48};
// The camera picture: its size (a fraction of the frame's width), border
// (px), corner radius (px) and shadow sliders.
inline constexpr NumberRange kCameraSize{0.12, 0.55};
inline constexpr NumberRange kCameraBorder{0.5, 16};
inline constexpr NumberRange kCameraCornerRadius{0, 48};
inline constexpr NumberRange kCameraShadow{0, 1};
// Captions: the text size chips (px at 540 lines), the background's opacity.
inline constexpr NumberRange kCaptionSize{14, 24};
inline constexpr NumberRange kCaptionBgOpacity{0, 1};
// Keystrokes: the size chips (a factor, S to L), the hold slider (ms).
inline constexpr NumberRange kKeystrokeSize{1, 1.75};
inline constexpr NumberRange kKeystrokeHoldMs{200, 2000};
// The automatic zoom's typed fields: its level, the idle time before it
// zooms (ms), how far the pointer moves to follow (a fraction of the
// frame), the delay before it zooms out (ms).
inline constexpr NumberRange kAutoZoomLevel{1, 2};
inline constexpr NumberRange kAutoZoomIdleMs{100, 3000};
inline constexpr NumberRange kAutoZoomMoveThreshold{0.01, 0.4};
inline constexpr NumberRange kAutoZoomOutDelayMs{50, 1500};
// The rate the preview plays at: the view's rate times the clip's speed.
inline constexpr NumberRange kPreviewRate{kPlaybackRate.min * kClipSpeed.min, kPlaybackRate.max * kClipSpeed.max};
}  // namespace edit_range

// The rate a clip of speed `speed` plays at (a speed that is not a number plays at 1x).
inline float clip_rate(float speed) { return static_cast<float>(edit_range::kClipSpeed.fit(speed, 1.0)); }

// Brings every number of `edit` into its range, puts a clip or a zoom whose
// start lies after its end the right way round, and drops a transition at no boundary
// of the clip list. Returns the keys it changed, as paths of edit.json
// ("cursor.scale", "zooms[3].feather_in_ms"), the first few of them.
std::vector<std::string> fit_to_ranges(EditDecision& edit);

// How many changed keys fit_to_ranges names; past them it counts on.
inline constexpr std::size_t kChangedKeysNamed = 8;

}  // namespace pivra::project
