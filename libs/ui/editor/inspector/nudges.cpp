// The arrow keys on a focused numeric field or slider: each press moves the
// value by one twentieth of the control's range, through the value's
// position 0..1 on the control and back, so that repeated presses stop at
// the ends whatever value was stored (a typed one above the arrows' range,
// one from an older file, or no number at all). Also the 3D move's type.

#include <algorithm>
#include <cmath>

#include "analysis/zoom_edit.h"
#include "model/project/camera_layout.h"
#include "model/project/clip_ops.h"
#include "model/project/edit_ranges.h"
#include "ui/editor/inspector/selected_item.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/inspector/annotation.h"
#include "ui/editor/inspector/camera.h"
#include "ui/editor/inspector/motion.h"
#include "ui/editor/inspector/media.h"

namespace pivra::editor {

namespace {

constexpr double kStep = 0.05;

// A stored value's position on its control, 0..1; anything that is not a
// number sits at the start.
double position(double p) { return std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0; }
double stepped(double p, int direction) { return std::clamp(position(p) + kStep * direction, 0.0, 1.0); }
// Whole numbers with halves away from zero.
std::uint64_t whole(double v) { return v <= 0 ? 0 : static_cast<std::uint64_t>(std::round(v)); }


// The length of the clips, for the fades: 1..5000 ms.
std::uint64_t fade_range(const project::EditDecision& edit) {
  std::uint64_t total = 0;
  for (const auto& c : edit.clips) total += c.end_ms > c.start_ms ? c.end_ms - c.start_ms : 0;
  return std::clamp<std::uint64_t>(total, 1, 5000);
}

}  // namespace

void EditorView::nudge_field(FieldId field, int direction) {
  if (!project) return;
  project::EditDecision& e = project->edit;
  using F = FieldId;
  switch (field) {
    case F::CursorSize:
      e.cursor.scale = cursor_values::scale_at(float(stepped(cursor_values::size_fraction(e.cursor.scale), direction)));
      break;
    case F::ClickZoom:
      e.cursor.click_zoom = cursor_values::click_zoom_at(float(stepped(e.cursor.click_zoom, direction)));
      e.cursor.click_ripple = e.cursor.click_zoom > 0.005f;
      break;
    case F::ZoomScale:
      if (auto* z = pick_to_change(e.zooms, selected_zoom)) {
        z->scale = zoom_values::scale_at(float(stepped(project::edit_range::kZoomSliderScale.fraction(z->scale), direction)));
        const auto [cx, cy] = zoom::clamp_center(z->center[0], z->center[1], z->scale);
        z->center = {cx, cy};
        z->manual = true;
      }
      break;
    case F::ZoomHold:
      if (auto* z = pick_to_change(e.zooms, selected_zoom)) {
        const zoom_values::Hold h = zoom_values::hold_of(e.zooms, *selected_zoom, duration_ms);
        const double p = stepped(zoom_values::hold_fraction(h), direction);
        z->end_ms = zoom_values::end_for_hold(*z, h, whole(p * double(h.longest_ms)));
        z->manual = true;
      }
      break;
    case F::AutoZoomLevel: {
      auto& s = e.auto_zoom_style;
      s.zoom = std::clamp(std::round((stepped(s.zoom - 1, direction) + 1) * 10) / 10, 1.0, 2.0);
      break;
    }
    case F::AutoZoomIdle: {
      auto& s = e.auto_zoom_style;
      s.idle_ms = whole(stepped((double(s.idle_ms) - 100) / 1900, direction) * 1900 + 100);
      break;
    }
    case F::AutoZoomMoveThreshold: {
      auto& s = e.auto_zoom_style;
      s.move_threshold = stepped((s.move_threshold - 0.01) / 0.39, direction) * 0.39 + 0.01;
      break;
    }
    case F::AutoZoomOutDelay: {
      auto& s = e.auto_zoom_style;
      s.zoom_out_delay_ms = whole(stepped((double(s.zoom_out_delay_ms) - 50) / 1450, direction) * 1450 + 50);
      break;
    }
    case F::BackgroundInset: e.bg.inset = float(stepped(e.bg.inset * 2.0, direction) * 0.5); break;
    case F::BackgroundRadius: e.bg.radius = float(stepped(e.bg.radius / 48.0, direction) * 48); break;
    case F::BackgroundShadow: e.bg.shadow = float(stepped(e.bg.shadow, direction)); break;
    case F::BackgroundPadding: e.bg.padding = float(stepped(e.bg.padding / 0.4, direction) * 0.4); break;
    case F::BackgroundBlur: e.bg.blur = float(stepped(e.bg.blur, direction)); break;
    case F::TransitionDuration: {
      if (!selected_cut) break;
      auto& transitions = e.transitions.edit();
      auto at = std::find_if(transitions.begin(), transitions.end(),
                             [cut = *selected_cut](const auto& t) { return t.boundary == cut; });
      if (at == transitions.end()) break;
      const double p = (double(at->duration_ms) - 120) / 1880;
      const std::uint64_t limit = std::max<std::uint64_t>(project::max_transition_ms(e.clips, *selected_cut, e.transitions), 120);
      at->duration_ms = std::clamp<std::uint64_t>(whole(stepped(p, direction) * 1880 + 120), 120, limit);
      break;
    }
    case F::KeystrokeHold: {
      auto& k = e.keystroke;
      k.hold_ms = std::uint32_t(whole(stepped((double(k.hold_ms) - 200) / 1800, direction) * 1800 + 200));
      break;
    }
    case F::ZoomStart:
    case F::ZoomEnd:
    case F::OverlayStart:
    case F::OverlayEnd:
    case F::CueStart:
    case F::CueEnd:
    case F::KeystrokeStart:
    case F::KeystrokeEnd: return;  // the times step by milliseconds (nudge_time_field); nothing to save
  }
  save_edit();
}

void EditorView::nudge_slider(std::uint8_t slider, int direction) {
  const std::optional<float> p = slider_value(slider);
  if (!p || !project) return;
  const double t = stepped(*p, direction);
  project::EditDecision& e = project->edit;
  auto& audio = e.audio;
  const std::uint64_t range = fade_range(e);
  switch (slider) {
    case 0:
      audio.fade_in_ms = std::min(range, whole(t * double(range)));
      audio.fade_out_ms = std::min(range, audio.fade_out_ms);
      break;
    case 1:
      audio.fade_in_ms = std::min(range, audio.fade_in_ms);
      audio.fade_out_ms = std::min(range, whole(t * double(range)));
      break;
    case 2: audio.sys_volume = float(t); break;
    case 3: audio.mic_volume = float(t); break;
    case 4: audio.music_volume = float(t); break;
    case 5:
    case 6:
    case 7:
    case 8: camera::set_slider(*this, slider, float(t)); break;
    case 9: motion::set_layout_span_fraction(*this, float(t)); break;
    case 10: motion::set_layout_transition_fraction(*this, float(t)); break;
    case 11: motion::set_span_fraction(*this, float(t)); break;
    case 12: motion::set_strength_fraction(*this, float(t)); break;
    default:
      // The annotation's value rows, mapped as the inspector's rows map them.
      if (const OverlaySlider* row = overlay_slider(slider); row && selected_overlay)
        set_overlay_slider(*this, *selected_overlay, *row, float(t));
      break;
  }
  save_edit();
}

void EditorView::apply_transform3d_action(transform3d::Transform3dAction action) {
  if (!project) return;
  auto& moves = project->edit.transform3d;
  const auto* shown = pick(moves, selected_transform3d);
  if (!shown || shown->action == action) return;
  const transform3d::Transform3dPose base = transform3d::idle_pose_at(moves, shown->start_ms).clamped();
  snapshot_for_undo();
  auto* m = pick_to_change(moves, selected_transform3d);  // after the undo step, which shares the list
  m->action = action;
  m->ease = transform3d::action_ease(action);
  m->apply_action(base);
  save_edit();
}

}  // namespace pivra::editor
