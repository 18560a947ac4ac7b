// The stage's geometry: how large the output canvas stands in the stage
// area (fitted, or at the canvas zoom), the margin its shadow needs, and
// where the card, the screen and the camera go inside it. The placements
// are the export's own (scene::place on a frame the size of the canvas with
// its margin), so that what the stage shows is what the export writes.

#include <algorithm>
#include <cmath>

#include "ui/editor/stage/stage.h"

namespace pivra::editor::stage {

namespace {

using project::CanvasAspect;

// A box of `aspect` inside (w, h): keeps h when the box is wider than the
// aspect, else keeps w.
gui::Size reduced_to(float w, float h, float aspect) {
  if (aspect <= w / h) return {h * aspect, h};
  return {w, w / aspect};
}

bool tilted(const transform3d::Transform3dPose& p) {
  return p.persp > 0.001f || std::abs(p.yaw) > 0.001f || std::abs(p.pitch) > 0.001f;
}

bool near(float a, float b) { return std::abs(a - b) <= 2.5f; }

// Where the camera touches the screen: 0 left, 1 right, 2 above, 3 below, 4 apart.
std::uint8_t adjacency(const Rect& s, const Rect& c) {
  if (near(s.h, c.h) && near(s.y, c.y)) {
    if (near(c.x + c.w, s.x)) return 0;
    if (near(s.x + s.w, c.x)) return 1;
  }
  if (near(s.w, c.w) && near(s.x, c.x)) {
    if (near(c.y + c.h, s.y)) return 2;
    if (near(s.y + s.h, c.y)) return 3;
  }
  return 4;
}

}  // namespace

float clamp_ordered(float v, float lo, float hi) {
  if (lo > hi) std::swap(lo, hi);
  if (std::isnan(v)) return lo;
  return std::min(std::max(v, lo), hi);
}

const project::EditDecision& shown_edit(const project::EditDecision& edit, bool crop_mode,
                                        std::optional<project::EditDecision>& scratch) {
  if (!crop_mode) return edit;
  scratch = edit;
  scratch->source_crop = {};
  scratch->zooms.clear();
  scratch->auto_zoom = false;
  return *scratch;
}

const project::EditDecision& typed_edit(const project::EditDecision& edit, std::optional<std::size_t> overlay,
                                        const std::optional<std::string>& text,
                                        std::optional<project::EditDecision>& scratch) {
  if (!overlay || !text || *overlay >= edit.overlays.size()) return edit;
  if (edit.overlays[*overlay].active().view().text == *text) return edit;
  scratch = edit;
  scratch->overlays.edit(*overlay).active().content_mut().text = *text;
  return *scratch;
}

Geometry compute_geometry(const Inputs& in) {
  Geometry g;
  static const project::EditDecision kEmpty;
  const project::EditDecision& edit = in.edit ? *in.edit : kEmpty;

  // The look of the moment: the 3D pose raises shadow, padding and radius.
  const auto pose = transform3d::transform3d_pose_at(edit.transform3d, in.time_ms);
  const layout::CardStyle look = layout::cinematic_stage(layout::CardStyle::of(edit.bg), pose);
  g.shadow = clamp_ordered(look.shadow, 0, 1);
  g.radius = clamp_ordered(look.radius, 0, 48);

  // The room: the measured well unless it is far off the laid-out one.
  g.view = in.view;
  if (in.measured.width > 8 && in.measured.height > 8 && in.measured.width <= 1.45f * in.view.width &&
      in.measured.height <= 1.45f * in.view.height) {
    g.view = in.measured;
  }
  g.margin = g.shadow < 0.02f ? 0 : 16 + 52 * g.shadow;
  const float aw = std::max(g.view.width - 2 * g.margin, 80.0f);
  const float ah = std::max(g.view.height - 2 * g.margin, 80.0f);

  // The aspect of the source after the crop, and of the output.
  const project::CropWindow crop = in.crop_mode ? project::CropWindow{} : edit.source_crop.window();
  const float sw = in.source_w < 2 ? 1.0f : static_cast<float>(in.source_w);
  const float sh = in.source_h < 2 ? 1.0f : static_cast<float>(in.source_h);
  const float a_src = std::max(std::max(sw / sh, 0.05f) * std::max(crop.w, 0.08f) / std::max(crop.h, 0.08f), 0.05f);
  const float a = std::max(project::canvas_aspect_ratio(edit.bg.aspect).value_or(a_src), 0.001f);
  const bool original = edit.bg.aspect == CanvasAspect::original;

  const float natural_w = in.natural.width > 1 && in.natural.height > 1 ? in.natural.width : sw / 2;
  const float natural_h = in.natural.width > 1 && in.natural.height > 1 ? in.natural.height : sh / 2;
  const float z = clamp_ordered(std::isfinite(in.canvas_zoom) ? in.canvas_zoom : 1, 0.3f, 2);
  g.zoom_percent = static_cast<std::int32_t>(std::lround(z * 100));

  gui::Size canvas;
  if (in.fit && !original) {
    canvas = reduced_to(aw, ah, a);
  } else if (in.fit) {
    // An original canvas is never drawn larger than it was recorded.
    canvas = reduced_to(std::max(std::min(aw, std::max(natural_w, 8.0f)), 1.0f),
                        std::max(std::min(ah, std::max(natural_h, 8.0f)), 1.0f), a);
  } else {
    canvas = reduced_to(std::max(z * natural_w, 8.0f), std::max(z * natural_h, 8.0f), a);
  }
  g.canvas_w = canvas.width;
  g.canvas_h = canvas.height;
  g.overflow_x = !in.fit && g.canvas_w > g.view.width + 1;
  g.overflow_y = !in.fit && g.canvas_h > g.view.height + 1;
  g.device_scale = std::isfinite(in.device_scale) ? std::clamp(in.device_scale, 1.0f, 4.0f) : 1.0f;
  const float whole_w = std::round(g.picture_w()), whole_h = std::round(g.picture_h());
  g.picture_pixels_w = static_cast<std::uint32_t>(std::lround(whole_w * g.device_scale));
  g.picture_pixels_h = static_cast<std::uint32_t>(std::lround(whole_h * g.device_scale));
  g.device_pixel_scale = g.device_scale;
  if (in.output_w > 0) {
    g.pixel_scale = whole_w / static_cast<float>(in.output_w);
    g.device_pixel_scale = static_cast<float>(g.picture_pixels_w) / static_cast<float>(in.output_w);
  }

  // The export's placements on a frame of the canvas with its margin.
  const scene::SceneFrame frame{.capture_rect = in.capture,
                                .source_width = in.source_w,
                                .source_height = in.source_h,
                                .t_ms = in.time_ms,
                                .edit = edit,
                                .camera_available = in.camera_on,
                                .camera_enabled = in.camera_on};
  const scene::Placement at = scene::place(frame, edit, g.picture_w(), g.picture_h());
  const auto to_canvas = [m = g.margin](Rect r) { return Rect{r.x - m, r.y - m, r.w, r.h}; };
  g.zoom = at.viewport;
  g.pose = at.pose;
  g.video = to_canvas(at.frame.card);
  g.screen = to_canvas(at.screen);
  g.screen_alpha = at.screen_opacity;
  g.camera = to_canvas(at.camera);
  g.camera_alpha = at.camera_visible ? at.camera_opacity : 0;
  g.card_w = std::max(g.screen.w, 1.0f);
  g.card_h = std::max(g.screen.h, 1.0f);
  g.screen_visible = at.has_video;
  g.camera_visible = at.camera_shown && at.camera_visible;
  g.camera_full = at.camera_full;
  g.adjacent_side = g.screen_visible && g.camera_visible ? adjacency(g.screen, g.camera) : 4;
  const bool adjacent = g.adjacent_side < 4;
  g.tilted = tilted(g.pose);

  // The device frame: drawn around a flat card that stands alone.
  const project::DeviceFrame style_frame = edit.bg.frame;
  g.frame_kind = !g.tilted && g.screen_visible && !adjacent ? style_frame : project::DeviceFrame::none;
  const layout::Insets bezels = layout::frame_insets(g.tilted ? style_frame : g.frame_kind, g.card_w, g.card_h);
  g.bezel_top = bezels.top;
  g.bezel_side = bezels.left;
  g.frame_origin = g.tilted || g.frame_kind == project::DeviceFrame::none
                       ? gui::Point{g.screen.x, g.screen.y}
                       : gui::Point{g.screen.x - g.bezel_side, g.screen.y - g.bezel_top};
  g.rounded = g.radius > 0.5f && !g.tilted && g.screen_visible && !adjacent;

  // The source frame drawn so that the uv window fills the card.
  g.uv = at.frame.crop_uv;
  g.image_w = std::max(g.card_w / std::max(g.uv.w, 0.01f), 1.0f);
  g.image_h = std::max(g.card_h / std::max(g.uv.h, 0.01f), 1.0f);
  g.image_x = -g.uv.x * g.card_w / std::max(g.uv.w, 0.01f);
  g.image_y = -g.uv.y * g.card_h / std::max(g.uv.h, 0.01f);

  if (g.shadow >= 0.02f) {
    g.card_shadow = gui::BoxShadow{gui::Rgba{0, 0, 0, 0.18f + 0.45f * g.shadow}, {0, 6 + 16 * g.shadow},
                                   8 + 36 * g.shadow, 0};
  }
  return g;
}

}  // namespace pivra::editor::stage
