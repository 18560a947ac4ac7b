// Choosing a tool, its letter key, and the tool memory: the style of each
// tool kind kept in the screenshot settings, put back when the tool is
// chosen again and written after every style change.

#include <algorithm>

#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/shot_annotate/tools/tool_kind.h"

namespace pivra::shot_annotate {

namespace {

using settings::ShotAnnotateToolPrefs;

constexpr std::uint8_t kNoTool = std::uint8_t(AnnotateTool::None);

bool reselects_variant(std::uint8_t t) { return (t >= 1 && t <= 4) || t == std::uint8_t(AnnotateTool::Mosaic); }

// The style every drawing tool starts from before its own start values.
void reset_style(ShotAnnotateView& v) {
  v.opacity.reset();
  v.blur_radius.reset();
  v.step_text_color.reset();
  v.text_size = 14;
  v.text_size_chosen = false;
  v.bold = v.text_bg = v.fill = v.both_ends = false;
  v.text_bg_color = "#FFFFFF";
  v.path_kind = 0;
  v.text_bg_radius = 6;
  v.spotlight_opacity = 0.36f;
  v.spotlight_blur = 12;
  v.step_size = 0.06f;
  v.shape = 2;
  v.stroke_style = 0;
  v.arrow_head = 7;
  v.mosaic_style = 0;
  v.mosaic_cell = 0;
  v.polygon_sides = 6;
  v.step_style = 0;
  v.highlight_style = 1;
  v.round = 0;
  v.stroke_px = 4;
  v.color = v.default_color;
}

bool has_step_layer(const AnnotateDoc& doc) {
  return std::ranges::any_of(doc.layers(), [](const ShotLayer& l) { return l.mode == OverlayMode::step; });
}

// Every remembered key over the start values.
void apply_prefs(ShotAnnotateView& v, const ShotAnnotateToolPrefs& p) {
  auto take = [](auto& field, const auto& value) {
    if (value) field = *value;
  };
  auto code = [](std::uint8_t& field, const auto& value) {
    if (value) field = std::uint8_t(*value);
  };
  take(v.color, p.color);
  take(v.stroke_px, p.stroke_px);
  if (p.opacity) v.opacity = p.opacity;
  take(v.text_size, p.text_size);
  if (p.text_size) v.text_size_chosen = true;
  take(v.bold, p.text_bold);
  take(v.text_bg, p.text_bg);
  take(v.text_bg_color, p.text_bg_color);
  take(v.text_bg_radius, p.text_bg_radius_px);
  take(v.font, p.font);
  code(v.highlight_style, p.highlight_style);
  code(v.mosaic_style, p.mosaic_style);
  take(v.mosaic_cell, p.mosaic_cell);
  code(v.step_style, p.step_style);
  take(v.step_size, p.step_size);
  code(v.shape, p.shape);
  take(v.fill, p.fill);
  take(v.round, p.round);
  code(v.arrow_head, p.arrow_head);
  take(v.both_ends, p.both_ends);
  code(v.path_kind, p.path_kind);
  code(v.stroke_style, p.stroke_style);
  take(v.polygon_sides, p.polygon_sides);
  take(v.spotlight_opacity, p.spotlight_opacity);
  take(v.spotlight_blur, p.spotlight_blur);
  if (p.blur_radius) v.blur_radius = p.blur_radius;
  if (p.magnify) v.magnify = std::clamp(*p.magnify, 1.5f, 8.0f);
  if (p.step_text_color) {
    const auto parsed = overlay::OverlayColor::parse(*p.step_text_color);
    // A colour that does not read is fully transparent black.
    v.step_text_color = parsed ? *p.step_text_color : std::string("#00000000");
  }
  if (p.step_format && !has_step_layer(v.doc)) v.doc.step_format = *p.step_format;
}

// The polygon tool draws polygons, the ellipse tool round shapes, the
// rectangle tool square-cornered or rounded boxes.
void keep_shape_consistent(ShotAnnotateView& v) {
  using S = overlay::OverlayShape;
  const auto shape = S(v.shape);
  switch (AnnotateTool(v.tool)) {
    case AnnotateTool::Polygon: v.shape = std::uint8_t(S::polygon); break;
    case AnnotateTool::Ellipse:
      if (shape != S::circle && shape != S::ellipse) v.shape = std::uint8_t(S::ellipse);
      break;
    case AnnotateTool::Rectangle:
      if (shape != S::rounded_rect && shape != S::rectangle && shape != S::square) {
        v.shape = std::uint8_t(S::rectangle);
        v.round = 0;
      }
      break;
    case AnnotateTool::Select:
    case AnnotateTool::Arrow:
    case AnnotateTool::Highlighter:
    case AnnotateTool::Spotlight:
    case AnnotateTool::Mosaic:
    case AnnotateTool::Blur:
    case AnnotateTool::Text:
    case AnnotateTool::Step:
    case AnnotateTool::Pen:
    case AnnotateTool::Magnifier:
    case AnnotateTool::Crop:
    case AnnotateTool::None: break;
  }
}

// The view's current style as the tool remembers it.
ShotAnnotateToolPrefs prefs_from_view(const ShotAnnotateView& v, std::uint16_t keeps) {
  ShotAnnotateToolPrefs p;
  auto has = [&](std::uint16_t group) { return (keeps & group) != 0; };
  if (has(overlay::remember_color)) p.color = v.color;
  if (has(overlay::remember_stroke_px)) p.stroke_px = v.stroke_px;
  if (has(overlay::remember_opacity)) p.opacity = v.opacity;
  if (has(overlay::remember_stroke_style)) p.stroke_style = overlay::OverlayStrokeStyle(v.stroke_style);
  if (has(overlay::remember_arrow)) {
    p.arrow_head = overlay::ArrowHead(v.arrow_head);
    p.both_ends = v.both_ends;
    p.path_kind = overlay::PathKind(v.path_kind);
  }
  if (has(overlay::remember_shape)) {
    p.shape = overlay::OverlayShape(v.shape);
    p.fill = v.fill;
    p.round = v.round;
    p.polygon_sides = v.polygon_sides;
  }
  if (has(overlay::remember_spotlight)) {
    p.spotlight_opacity = v.spotlight_opacity;
    p.spotlight_blur = v.spotlight_blur;
  }
  if (has(overlay::remember_mosaic)) {
    p.mosaic_style = overlay::MosaicStyle(v.mosaic_style);
    p.mosaic_cell = v.mosaic_cell;
  }
  if (has(overlay::remember_blur)) p.blur_radius = v.blur_radius;
  if (has(overlay::remember_text)) {
    // A size never chosen stays unremembered, so the next shot reads well too.
    if (v.text_size_chosen) p.text_size = v.text_size;
    p.text_bold = v.bold;
    p.text_bg = v.text_bg;
    p.text_bg_color = v.text_bg_color;
    p.text_bg_radius_px = v.text_bg_radius;
    p.font = v.font;
  }
  if (has(overlay::remember_step)) {
    p.step_style = overlay::StepStyle(v.step_style);
    p.step_size = v.step_size;
    p.step_format = v.doc.step_format;
    p.step_text_color = v.step_text_color;
  }
  if (has(overlay::remember_magnify)) p.magnify = v.magnify;
  return p;
}

}  // namespace

std::uint8_t tool_for_key(std::string_view key) {
  if (key.size() != 1) return kNoTool;
  char c = key[0];
  if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  for (const tools::ToolKind* t : tools::all_tools())
    if (t->key && t->key == c) return t->tool;
  return kNoTool;
}

void ShotAnnotateView::select_tool(std::uint8_t t, gui::Context<ShotAnnotateView>& cx) {
  if (text_edit) commit_text_edit(cx);
  if (crop_size_edit) commit_crop_size_field(cx);
  commit_step_label(cx);

  auto close_preset_menu = [&] {
    if (!preset_menu_open) return;
    preset_menu_open = preset_name_editing = preset_submenu_open = false;
    preset_menu_state = 0;
  };
  auto leave_crop = [&] {
    crop_pending = 0;
    crop_size_edit.reset();
  };
  if (t > kNoTool) t = 0;
  if (reselects_variant(t) && t == tool) {
    shape_tool = shape_tool == t ? kNoTool : t;
    cx.notify();
    return;
  }
  if (t == 0 || t == tool) {
    shape_tool = kNoTool;
    open_popover = 9;
    close_preset_menu();
    tool = 0;
    held_band.reset();
    hover_band.reset();
    leave_crop();
  } else {
    shape_tool = reselects_variant(t) ? t : kNoTool;
    selected_layer.reset();
    multi_selection.clear();
    selected_capture.reset();
    selected_overlay.reset();
    open_popover = 9;
    close_preset_menu();
    panel_tab = 1;
    tool = t;
    held_band.reset();
    hover_band.reset();
    if (t == std::uint8_t(AnnotateTool::Crop)) {
      if (!crop_pending) {
        crop_pending = 1;
        crop_rect = {0, 0, 1, 1};
      }
    } else {
      leave_crop();
    }
  }
  slice_band.reset();
  slice_pending = 0;
  if (watermark_editing) commit_watermark_text(cx);

  if (const tools::ToolKind* kind = tools::tool_kind(tool); kind && tool >= 1 && tool <= 12) {
    reset_style(*this);
    if (kind->start) kind->start(*this);
    const state::AppState* st = app_state.read(cx);
    if (st && st->settings.screenshot.remember_annotate_style && !kind->memory_key.empty())
      if (auto remembered = st->settings.screenshot.annotate_style_memory.get(kind->memory_key))
        apply_prefs(*this, *remembered);
    keep_shape_consistent(*this);
  }
  cx.notify();
}

std::optional<std::pair<std::string_view, settings::ShotAnnotateToolPrefs>> ShotAnnotateView::tool_prefs_to_remember()
    const {
  if (selected_layer && *selected_layer < doc.layers().size()) {
    const ShotLayer& layer = doc.layers()[*selected_layer];
    const tools::ToolKind* kind = tools::tool_for_mode(layer.mode);
    if (!kind || kind->memory_key.empty()) return std::nullopt;
    auto prefs = ShotAnnotateToolPrefs::from_layer(layer.mode, layer.layer);
    if (layer.mode == OverlayMode::step) prefs.step_format = doc.step_format;
    return std::pair{kind->memory_key, std::move(prefs)};
  }
  const tools::ToolKind* kind = tools::tool_kind(tool);
  if (!kind || kind->memory_key.empty()) return std::nullopt;
  return std::pair{kind->memory_key, prefs_from_view(*this, kind->remembered)};
}

void ShotAnnotateView::remember_tool_prefs(gui::Context<ShotAnnotateView>& cx) {
  const state::AppState* st = app_state.read(cx);
  if (!st || !st->settings.screenshot.remember_annotate_style) return;
  auto remembered = tool_prefs_to_remember();
  if (!remembered) return;
  (void)app_state.update(cx.app(), [&](state::AppState& s, gui::Context<state::AppState>& c) {
    if (!s.settings.screenshot.annotate_style_memory.set(remembered->first, remembered->second)) return;
    s.persist_settings(c);
    c.notify();
  });
}

}  // namespace pivra::shot_annotate
