#include "render/scene.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "model/project/edit_ranges.h"
#include "model/project/overlay_geometry.h"
#include "model/project/overlay_mode.h"
#include "base/ascii.h"
#include "render/layout.h"
#include "render/overlay_marks.h"

namespace pivra::scene {
namespace {

using layout::Rect;
using overlay::OverlayLayer;
using overlay::OverlayMode;
using overlay::OverlayShape;
using project::BackgroundFill;
using project::CameraPipStyle;
using project::CursorKind;
using project::CursorStyle;
using project::PipAnchor;
using project::PipCorner;
using project::PipPlacement;
using transform3d::Transform3dPose;

// How long a click ripples, and the frame step the motion blur looks back.
constexpr std::uint64_t kRippleMs = 550;
constexpr std::uint64_t kMotionStepMs = 16;
constexpr float kJoinTolerance = 2.5f;
constexpr float kCameraKeyThreshold = 0.32f;

float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

bool listed(const std::vector<std::string>* enabled, std::string_view id) {
  if (!enabled) return true;
  return std::find(enabled->begin(), enabled->end(), id) != enabled->end();
}

Vec4 vec(const Rect& r) { return {r.x, r.y, r.w, r.h}; }

bool visible_rect(const Rect& r, float visibility) {
  return visibility > 0.02f && r.w > 2 && r.h > 2;
}

std::int32_t cursor_kind_number(CursorKind kind) {
  static constexpr std::array<std::int32_t, 11> kNumbers = {0, 1, 0, 2, 3, 3, 5, 4, 6, 7, 0};
  const auto i = static_cast<std::size_t>(kind);
  return i < kNumbers.size() ? kNumbers[i] : 0;
}

std::int32_t shape_number(const OverlayLayer& layer) {
  switch (layer.shape) {
    case OverlayShape::circle:
    case OverlayShape::ellipse: return 0;
    case OverlayShape::rounded_rect: return 1;
    case OverlayShape::rectangle:
    case OverlayShape::square: return layer.round > 0.005f ? 1 : 2;
    case OverlayShape::polygon: return 2;
  }
  return 2;
}

// One overlay placed on a card_w x card_h card of `px` pixels per pixel of
// the produced video (strokes and blocks are pixels of the video); none
// when it draws nothing.
std::optional<Overlay> pack_overlay(const OverlayLayer& raw, OverlayMode mode, std::int32_t shader, float card_w,
                                    float card_h, float px) {
  const OverlayLayer layer = raw.clamped();
  Overlay o;
  if (mode == OverlayMode::arrow) {
    const auto [from, to] = layer.arrow_points();
    o.geo = {from[0] * card_w, from[1] * card_h, to[0] * card_w, to[1] * card_h};
  } else if (shader == compositor::kOverlayMark) {
    // Whole pixels of the card, which the marks picture fills.
    const auto box = mark_box(raw, mode, card_w, card_h, px);
    if (!box) return std::nullopt;
    o.geo = {box->x + box->w / 2, box->y + box->h / 2, box->w, box->h};
  } else {
    const overlay::Rect box = overlay::layer_bounds(layer, card_w, card_h);
    o.geo = {box.x + box.w / 2, box.y + box.h / 2, box.w, box.h};
  }
  o.look.x = clampf(layer.opacity, 0, 1);
  o.look.y = mode == OverlayMode::mosaic ? clampf(layer.stroke_px, 4, 64) * px : clampf(layer.feather, 0, 1);
  o.look.z = clampf(layer.round, 0, 0.5f);
  o.look.w = clampf(layer.stroke_px, 1, 64) * px;
  const std::uint32_t rgb = layer.color.value < (1u << 24) ? layer.color.value : 0;
  o.color = {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
             static_cast<float>((rgb >> 8) & 0xFF) / 255.0f, static_cast<float>(rgb & 0xFF) / 255.0f,
             layer.stroke_style != overlay::OverlayStrokeStyle::solid
                 ? static_cast<float>(layer.stroke_style)
                 : layer.dashed ? 1.0f : 0.0f};
  o.shape = shape_number(layer);
  o.mode = shader;
  o.p0 = static_cast<std::int32_t>(layer.arrow_head);
  o.p1 = 0;
  if (shader == compositor::kOverlayLens) {
    o.p0 = static_cast<std::int32_t>(std::lround(clampf(layer.view().magnify.value_or(2.0f), 1.5f, 8.0f) * 1000));
    o.p1 = layer.color.is_transparent() ? 0 : 1;
  } else if (shader == compositor::kOverlayMark) {
    o.p0 = 0;  // the marks picture's rows, given by OverlayMarks
  }
  return o;
}

// Up to eight overlays visible at t, in z order, placed on the card.
std::int32_t pack_overlays(const EditDecision& edit, const overlay::OverlayIndex* index, std::uint64_t t,
                           float card_w, float card_h, float px, Overlay (&out)[kMaxOverlays]) {
  const DrawnOverlays drawn = drawn_overlays(edit, index, t);
  std::int32_t n = 0;
  for (std::size_t i = 0; i < drawn.count; ++i) {
    const overlay::OverlaySegment& seg = *drawn.at[i];
    // A mark that touches no pixel still holds its place: the marks follow the list's order.
    auto packed = pack_overlay(seg.active(), seg.mode, *overlay::mode_info(seg.mode).shader, card_w, card_h, px);
    if (!packed) {
      packed = Overlay{};
      packed->mode = compositor::kOverlayMark;  // p1 stays 0: nothing drawn
    }
    out[n++] = *packed;
  }
  return n;
}

bool near(float a, float b) { return std::abs(a - b) <= kJoinTolerance; }

// Screen and camera side by side as one card, the way the shader joins them.
bool joined_pair(const Rect& s, const Rect& c) {
  const bool rows = near(s.h, c.h) && near(s.y, c.y) && (near(c.x + c.w, s.x) || near(s.x + s.w, c.x));
  const bool cols = near(s.w, c.w) && near(s.x, c.x) && (near(c.y + c.h, s.y) || near(s.y + s.h, c.y));
  return rows || cols;
}

}  // namespace

// The cursor at t by the recorded path: none before the first sample or
// after an idle stretch longer than the style's.
std::optional<CursorPoint> cursor_at(std::span<const NormalizedSample> path, std::uint64_t t,
                               const CursorStyle& style) {
  auto it = std::upper_bound(path.begin(), path.end(), t,
                             [](std::uint64_t v, const NormalizedSample& s) { return v < s.t_ms; });
  if (it == path.begin()) return std::nullopt;
  const NormalizedSample& a = *(it - 1);
  if (style.hide_idle_ms != 0 && t - a.t_ms > style.hide_idle_ms) return std::nullopt;
  if (style.smooth && it != path.end() && it->t_ms > a.t_ms) {
    const float f = std::min(static_cast<float>(t - a.t_ms) / static_cast<float>(it->t_ms - a.t_ms), 1.0f);
    return CursorPoint{a.u + (it->u - a.u) * f, a.v + (it->v - a.v) * f};
  }
  return CursorPoint{a.u, a.v};
}

// The newest click at or before t that still ripples.
std::optional<ClickPulse> click_at(std::span<const NormalizedSample> clicks, std::uint64_t t,
                              const CursorStyle& style) {
  const float z = clampf(style.click_zoom, 0, 1);
  if (clicks.empty() || !(z > 0.005f)) return std::nullopt;
  auto it = std::upper_bound(clicks.begin(), clicks.end(), t,
                             [](std::uint64_t v, const NormalizedSample& s) { return v < s.t_ms; });
  if (it == clicks.begin()) return std::nullopt;
  const NormalizedSample& c = *(it - 1);
  if (t - c.t_ms > kRippleMs) return std::nullopt;
  const float p = static_cast<float>(t - c.t_ms) / static_cast<float>(kRippleMs);
  ClickPulse out;
  out.at = {c.u, c.v};
  out.progress = std::min(p, 1.0f);
  out.pulse = p > 0 ? 1 + z * (1 - out.progress) * 0.85f : 1;
  return out;
}

Placement place(const SceneFrame& f, const EditDecision& edit, float out_w, float out_h) {
  const auto& style = edit.auto_zoom_style;
  const bool loupe = style.effect == project::ZoomEffect::glass_loupe;
  Placement p;
  p.viewport = viewport_at(edit.zooms, f.t_ms, edit.auto_zoom, style.motion);
  p.pose = loupe ? Transform3dPose{} : transform3d::transform3d_pose_at(edit.transform3d, f.t_ms);
  p.pose_on = layout::pose_active(p.pose);
  p.stage = layout::cinematic_stage(layout::CardStyle::of(edit.bg), p.pose);
  p.frame = layout::layout_frame(out_w, out_h, f.source_width, f.source_height, f.capture_rect, p.stage,
                                 p.viewport, edit.source_crop);

  p.camera_shown = f.camera_available && f.camera_enabled;
  Rect pip;
  if (p.camera_shown) {
    pip = layout::pip_rect(out_w, out_h, edit.camera_pip, layout::camera_placement_at(edit.clips, edit.camera_pip, f.t_ms));
  }
  camera_layout::CameraLayoutPose lp = camera_layout::layout_pose_at(
      edit.camera_layouts, f.t_ms, edit.camera_stage, edit.camera_split, p.frame.card, pip, out_w, out_h);
  if (!p.camera_shown) {
    lp.camera = {};
    lp.camera_opacity = 0;
    if (!visible_rect(lp.screen, lp.screen_opacity)) {
      lp.screen = p.frame.card;
      lp.screen_opacity = 1;
    }
  }
  p.screen = lp.screen;
  p.screen_opacity = lp.screen_opacity;
  p.has_video = visible_rect(p.screen, p.screen_opacity);
  if (p.pose_on && p.has_video) p.screen = layout::cinematic_place_card(p.screen, p.pose, out_w, out_h);
  p.camera = lp.camera;
  p.camera_opacity = lp.camera_opacity;
  p.camera_visible = visible_rect(p.camera, p.camera_opacity);
  p.camera_full = p.camera.w > 0.82f * out_w && p.camera.h > 0.82f * out_h && p.camera_opacity > 0.55f;
  p.joined = p.has_video && p.camera_visible && joined_pair(p.screen, p.camera);
  return p;
}

namespace {

Uniforms pack(const SceneFrame& f, const EditDecision& edit) {
  const auto& style = edit.auto_zoom_style;
  const bool loupe = style.effect == project::ZoomEffect::glass_loupe;
  const float out_w = static_cast<float>(f.output_width);
  const float out_h = static_cast<float>(f.output_height);
  Uniforms u;

  const Placement at = place(f, edit, out_w, out_h);
  const ZoomViewport& v = at.viewport;
  const Transform3dPose& pose = at.pose;
  const layout::CardStyle& stage = at.stage;
  const layout::FrameLayout& l = at.frame;
  const CameraPipStyle& pip_style = edit.camera_pip;
  const Rect& screen = at.screen;
  const bool has_video = at.has_video;
  const Rect& camera = at.camera;
  const bool camera_visible = at.camera_visible;
  const bool has_camera = at.camera_shown && camera_visible;
  const bool camera_full = at.camera_full;
  const bool joined = at.joined;
  const bool circular = pip_style.round || pip_style.appearance == project::PipAppearance::circle;
  const bool border_shown = pip_style.border_enabled && !camera_full;

  // Cursor and click ripple. The recorded input keeps the session's clock;
  // an edit moved to the media epoch counts its times from the first frame.
  const CursorStyle& cs = edit.cursor;
  const std::uint64_t input_ms = f.t_ms + edit.view.media_epoch_ms;
  std::optional<CursorPoint> cursor;
  std::optional<ClickPulse> click;
  if (cs.visible) {
    if (!f.cursor_path.empty()) cursor = cursor_at(f.cursor_path, input_ms, cs);
    click = click_at(f.clicks, input_ms, cs);
  }

  u.out_size[0] = out_w;
  u.out_size[1] = out_h;
  u.pad0[0] = pip_style.remove_bg ? kCameraKeyThreshold : 0;
  u.pad0[1] = joined ? 0 : static_cast<float>(edit.bg.frame);
  u.bg0 = edit.bg.fill == BackgroundFill::transparent ? Vec4{} : parse_rgb(edit.bg.color);
  u.bg1 = parse_rgb(edit.bg.color2);
  u.video_rect = vec(screen);
  u.crop_uv = vec(l.crop_uv);
  u.pip_rect = vec(camera);
  if (border_shown) u.pip_border = parse_rgb(pip_style.border);
  u.cursor_color = parse_rgb(cs.color);
  const float pulse = click ? click->pulse : 1;
  // Corner radii and the cursor are pixels of the produced video. A cursor
  // is never drawn under 8 pixels (sizes under 8 scale a still's shadow);
  // a click's pulse grows it to 96 at most.
  const float px = std::isfinite(f.pixel_scale) ? clampf(f.pixel_scale, 0.01f, 100) : 1;
  const float cursor_px = project::edit_range::cursor_size_px(cs.scale);
  u.extra = {l.radius * px, clampf(stage.shadow, 0, 1),
             std::max(clampf(cursor_px * pulse, cursor_px, 96) * px, 8.0f),
             click ? click->progress : 0};
  if (cursor) u.cursor.x = cursor->u, u.cursor.y = cursor->v;
  if (click) u.cursor.z = click->at.u, u.cursor.w = click->at.v;

  const int flags = (style.blur_cursor ? 1 : 0) + (style.blur_screen ? 2 : 0) + (style.blur_zoom ? 4 : 0);
  if (!loupe && flags != 0) {
    const std::uint64_t before = f.t_ms >= kMotionStepMs ? f.t_ms - kMotionStepMs : 0;
    const std::uint64_t input_before = input_ms >= kMotionStepMs ? input_ms - kMotionStepMs : 0;
    const ZoomViewport vb = viewport_at(edit.zooms, before, edit.auto_zoom, style.motion);
    const float size = clampf(static_cast<float>(1 / vb.scale), 0.05f, 1);
    const float ox = clampf(static_cast<float>(vb.cx) - size / 2, 0, 1 - size);
    const float oy = clampf(static_cast<float>(vb.cy) - size / 2, 0, 1 - size);
    std::optional<CursorPoint> earlier;
    if (cs.visible && !f.cursor_path.empty()) earlier = cursor_at(f.cursor_path, input_before, cs);
    if (!earlier) earlier = cursor;
    if (earlier) u.motion.x = earlier->u, u.motion.y = earlier->v;
    u.motion.z = l.crop_uv.x - ox;
    u.motion.w = l.crop_uv.y - oy;
    u.motion_extra.x = static_cast<float>(v.scale - vb.scale);
    u.motion_extra.y = static_cast<float>(flags);
  }
  u.motion_extra.z = border_shown ? clampf(pip_style.border_width, 0.5f, 16) : 0;
  u.motion_extra.w = static_cast<float>(pip_style.border_style);

  switch (edit.bg.fill) {
    case BackgroundFill::gradient: u.bg_fill = f.background_texture_available ? 2 : 1; break;
    case BackgroundFill::wallpaper:
    case BackgroundFill::image: u.bg_fill = f.background_texture_available ? 2 : 0; break;
    case BackgroundFill::solid:
    case BackgroundFill::transparent:
    case BackgroundFill::blur: u.bg_fill = 0;
  }
  u.has_video = has_video ? 1 : 0;
  u.has_camera = has_camera ? 1 : 0;
  u.pip_round = circular && !camera_full && !joined ? 1 : 0;
  u.pip_mirror = pip_style.mirror ? 1 : 0;
  u.has_cursor = cursor ? 1 : 0;
  u.cursor_kind = cursor_kind_number(cs.kind);
  // A gated copy keeps the overlays as they are or drops them all: the index
  // of the edit still fits it.
  u.overlay_count = pack_overlays(edit, f.overlay_index, f.t_ms, screen.w, screen.h, px, u.overlays);
  u.pixel_scale = px == 1 ? 0 : std::bit_cast<std::int32_t>(px);
  u.tail0 = loupe ? 1 : 0;
  if (!camera_full) {
    const float half = std::min(camera.w, camera.h) / 2;
    const float radius = circular ? half : clampf(pip_style.corner_radius * px, 0, half);
    u.tail1 = std::bit_cast<std::int32_t>(radius);
    u.tail2 = std::bit_cast<std::int32_t>(clampf(pip_style.shadow, 0, 1));
  }
  if (std::max({std::abs(pose.yaw), pose.persp, std::abs(pose.pitch)}) > 0.001f) {
    u.cinematic = {pose.yaw, pose.pitch, clampf(pose.persp, 0, 1), 1};
  }
  return u;
}

// Four colours are parsed per frame: a table keeps it to a load per digit.
constexpr std::array<std::int8_t, 256> kHexDigits = [] {
  std::array<std::int8_t, 256> t{};
  t.fill(-1);
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<std::int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<std::int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<std::int8_t>(c - 'A' + 10);
  return t;
}();

int hex_digit(char c) { return kHexDigits[static_cast<unsigned char>(c)]; }

}  // namespace

std::optional<std::uint32_t> parse_rgb_value(std::string_view text) {
  // Stored colours are nearly always plain "#RRGGBB": skip the trimming.
  if (!(text.size() == 7 && text[0] == '#' && text[1] != '#' && text[1] != '+')) {
    text = base::trim_space(text);
  }
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  std::string_view digits = text[0] == '+' ? text.substr(1) : text;
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    const int d = hex_digit(c);
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(d);
  }
  return value;
}

Vec4 parse_rgb(std::string_view text) {
  const auto value = parse_rgb_value(text);
  if (!value) return {0, 0, 0, 1};
  return {static_cast<float>((*value >> 16) & 0xFF) / 255.0f, static_cast<float>((*value >> 8) & 0xFF) / 255.0f,
          static_cast<float>(*value & 0xFF) / 255.0f, 1};
}

ZoomViewport viewport_at(const std::vector<ZoomSegment>& zooms, std::uint64_t t, bool include_automatic,
                         ZoomMotion motion) {
  if (include_automatic) return zoom::zoom_at_with(zooms, t, motion);
  // The last manual zoom starting at or before t, found without a copy.
  auto it = std::upper_bound(zooms.begin(), zooms.end(), t,
                             [](std::uint64_t v, const ZoomSegment& s) { return v < s.start_ms; });
  while (it != zooms.begin()) {
    --it;
    if (it->manual) return zoom::zoom_at_with(&*it, 1, t, motion);
  }
  return {};
}

EditDecision gate_edit_decision(const EditDecision& edit, const std::vector<std::string>& enabled) {
  EditDecision out = edit;
  if (!listed(&enabled, kEffectBackground)) {
    project::BackgroundStyle black;
    black.fill = BackgroundFill::solid;
    black.color = "#000000";
    black.color2 = "#000000";
    black.align = project::BackgroundAlign::center;
    black.frame = project::DeviceFrame::none;
    black.aspect = project::CanvasAspect::original;
    black.radius = black.canvas_radius = black.shadow = black.padding = black.inset = black.blur = 0;
    out.bg = black;
  } else if (!listed(&enabled, kEffectDeviceFrame)) {
    out.bg.frame = project::DeviceFrame::none;
  }
  if (!listed(&enabled, kEffectZoom)) {
    out.auto_zoom = false;
    out.zooms.clear();
  }
  if (!listed(&enabled, kEffectCursor)) out.cursor.visible = false;
  if (!listed(&enabled, kEffectOverlay)) out.overlays.clear();
  if (!listed(&enabled, kEffectSubtitle)) out.captions.visible = false;
  return out;
}

std::vector<EffectNode> effect_nodes_for(const EditDecision& edit,
                                         const std::vector<std::string>* enabled) {
  std::vector<EffectNode> nodes;
  auto add = [&](std::string_view name, std::string_view id, bool gated) {
    if (!gated || listed(enabled, id)) nodes.push_back({std::string(name), id, {}, {}});
  };
  add("background", kEffectBackground, true);
  add("device_frame", kEffectDeviceFrame, true);
  add("zoom", kEffectZoom, true);
  add("screen", kEffectScreen, false);
  add("cursor", kEffectCursor, true);
  add("pip", kEffectPip, false);
  if (listed(enabled, kEffectOverlay)) {
    for (const auto& seg : edit.overlays) {
      nodes.push_back({fmt::format("overlay-{}", seg.id), kEffectOverlay, seg.start_ms, seg.end_ms});
    }
  }
  if (edit.captions.visible) add("subtitle", kEffectSubtitle, true);
  return nodes;
}

Uniforms evaluate(const SceneFrame& frame) {
  if (frame.enabled_effects) return pack(frame, gate_edit_decision(frame.edit, *frame.enabled_effects));
  return pack(frame, frame.edit);
}

}  // namespace pivra::scene
