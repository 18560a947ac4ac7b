// The custom gradient's edits: its spread, direction, centre and size, and
// its stops pressed, dragged, added and removed on the stop bar. Every edit
// first makes the gradient from the background's two colours when there is
// none yet, keeps those two colours equal to the end stops, and drops the
// built-in gradient so that the custom one is what is drawn. Nothing here
// works without a background.

#include <algorithm>
#include <cmath>

#include "ui/shot_annotate/background/background.h"

namespace pivra::shot_annotate {

namespace {

using project::CustomGradient;

// A press this close to a stop (as a fraction of the bar) picks it.
constexpr float kStopReach = 0.045f;

CustomGradient& ensure_gradient(BackgroundStyle& bg) {
  if (!bg.custom_gradient) bg.custom_gradient = CustomGradient::from_pair(bg.color, bg.color2);
  return *bg.custom_gradient;
}

// The end colours follow the stops, the custom gradient is drawn.
void sync_background(BackgroundStyle& bg) {
  std::tie(bg.color, bg.color2) = CustomGradient::sync_ends(ensure_gradient(bg).stops);
  bg.gradient_id.reset();
}

// A gradient edit made: the ends follow, the bake is drawn again.
void sync_gradient(ShotAnnotateView& v) {
  sync_background(*v.background);
  v.bg_bake.reset();
}

// The tail of a gradient edit whose undo step the drag holds.
void commit(ShotAnnotateView& v, AnnotateContext& cx) {
  sync_gradient(v);
  background::finish_look_change(v, cx);
}

}  // namespace

float ShotAnnotateView::gradient_track_position(float x) const {
  float left = 0, width = 1;
  if (gradient_track_bounds) {
    std::lock_guard lock(gradient_track_bounds->mutex);
    left = gradient_track_bounds->left;
    width = gradient_track_bounds->width;
  }
  return std::round(std::clamp((x - left) / std::max(width, 1.0f), 0.0f, 1.0f) * 100) / 100;
}

void ShotAnnotateView::drag_gradient_stop(std::size_t stop, float x, gui::Context<ShotAnnotateView>& cx) {
  if (!background) return;
  auto& stops = ensure_gradient(*background).stops;
  if (stop < stops.size()) stops[stop].at = gradient_track_position(x);
  // Shown at once; remembered when the button comes up.
  sync_background(*background);
  compose_dirty = true;
  cx.notify();
}

namespace background {

void press_gradient_bar(ShotAnnotateView& v, float x, AnnotateContext& cx) {
  // A stop put in, and the drag of the stop pressed: one undo step at the release.
  begin_look_drag(v);
  const float at = v.gradient_track_position(x);
  if (v.background && v.background->custom_gradient && !v.background->custom_gradient->stops.empty()) {
    auto& stops = v.background->custom_gradient->stops;
    std::size_t nearest = 0;
    for (std::size_t i = 1; i < stops.size(); ++i)
      if (std::fabs(stops[i].at - at) < std::fabs(stops[nearest].at - at)) nearest = i;
    if (std::fabs(stops[nearest].at - at) <= kStopReach) {
      v.selected_gradient_stop = nearest;
      cx.notify();
      return;
    }
    if (stops.size() >= 2 && stops.size() < project::kMaxGradientStops) {
      v.selected_gradient_stop = CustomGradient::insert_stop_at(stops, at);
      commit(v, cx);
      return;
    }
  }
  v.drag_gradient_stop(v.selected_gradient_stop, x, cx);
}

void release_gradient_bar(ShotAnnotateView& v) {
  end_look_drag(v);
  v.active_preset_id.reset();
  v.remember_background();
}

void add_gradient_stop(ShotAnnotateView& v, AnnotateContext& cx) {
  if (!v.background) {
    v.selected_gradient_stop = 0;
    cx.notify();
    return;
  }
  change_look(v, cx, [&] {
    v.selected_gradient_stop = CustomGradient::add_stop(ensure_gradient(*v.background).stops);
    sync_gradient(v);
  });
}

void remove_gradient_stop(ShotAnnotateView& v, std::size_t index, AnnotateContext& cx) {
  if (!v.background) return;
  change_look(v, cx, [&] {
    auto& stops = ensure_gradient(*v.background).stops;
    if (stops.size() >= 3 && index < stops.size()) stops.erase(stops.begin() + std::ptrdiff_t(index));
    v.selected_gradient_stop = std::min(v.selected_gradient_stop, stops.empty() ? 0 : stops.size() - 1);
    sync_gradient(v);
  });
}

void set_gradient_angle(ShotAnnotateView& v, float angle, AnnotateContext& cx) {
  if (!v.background) return;
  change_look(v, cx, [&] {
    ensure_gradient(*v.background).angle = angle;
    sync_gradient(v);
  });
}

void set_gradient_centre(ShotAnnotateView& v, float x, float y, AnnotateContext& cx) {
  if (!v.background) return;
  change_look(v, cx, [&] {
    CustomGradient& g = ensure_gradient(*v.background);
    g.cx = x;
    g.cy = y;
    sync_gradient(v);
  });
}

void set_gradient_size(ShotAnnotateView& v, float size, AnnotateContext& cx) {
  if (!v.background) return;
  change_look(v, cx, [&] {
    ensure_gradient(*v.background).size = size;
    sync_gradient(v);
  });
}

void toggle_gradient_editor(ShotAnnotateView& v, AnnotateContext& cx) {
  v.gradient_advanced_open = !v.gradient_advanced_open;
  if (v.gradient_advanced_open && v.background) ensure_gradient(*v.background);
  cx.notify();
}

}  // namespace background

}  // namespace pivra::shot_annotate
