// The canvas aspect presets: the fifteen rows of the aspect menu (six
// common ratios, nine platform presets), the glyph that draws an aspect as
// a small rounded rectangle, the tiles and the menu. A pick stores the
// aspect with the preset's label, so that two presets of one ratio (TikTok
// and App Store iPhone) stay apart and the menu highlights the one picked.

#include <cstring>

#include <fmt/format.h>

#include "base/diag.h"
#include "i18n/manager.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/stage/stage.h"
#include "ui/toolkit/tooltips.h"

namespace pivra::editor::stage {

using project::CanvasAspect;
using G = AspectGlyph;

const std::array<AspectPreset, 15> kAspectPresets{{
    {"canvas-aspect-original-hint", "aspect-original", "canvas-aspect-original", G::original, CanvasAspect::original},
    {"canvas-aspect-widescreen-hint", "aspect-16-9", "canvas-aspect-widescreen", G::widescreen, CanvasAspect::widescreen},
    {"canvas-aspect-portrait-hint", "aspect-9-16", "canvas-aspect-portrait", G::portrait, CanvasAspect::portrait},
    {"canvas-aspect-square-hint", "aspect-1-1", "canvas-aspect-square", G::square, CanvasAspect::square},
    {"canvas-aspect-classic-hint", "aspect-4-3", "canvas-aspect-classic", G::classic, CanvasAspect::classic},
    {"canvas-aspect-tall-hint", "aspect-3-4", "canvas-aspect-tall", G::tall, CanvasAspect::tall},
    {nullptr, "aspect-plat-portrait", "canvas-aspect-preset-portrait", G::portrait, CanvasAspect::portrait},
    {nullptr, "aspect-plat-iphone", "canvas-aspect-preset-iphone", G::phone, CanvasAspect::portrait},
    {nullptr, "aspect-plat-ipad", "canvas-aspect-preset-ipad", G::tablet, CanvasAspect::tall},
    {nullptr, "aspect-plat-tv", "canvas-aspect-preset-tv", G::tv, CanvasAspect::widescreen},
    {nullptr, "aspect-plat-ig-story", "canvas-aspect-preset-ig-story", G::portrait, CanvasAspect::portrait},
    {nullptr, "aspect-plat-ig-post", "canvas-aspect-preset-ig-post", G::square, CanvasAspect::square},
    {nullptr, "aspect-plat-tiktok", "canvas-aspect-preset-tiktok", G::phone, CanvasAspect::portrait},
    {nullptr, "aspect-plat-youtube", "canvas-aspect-preset-youtube", G::tv, CanvasAspect::widescreen},
    {nullptr, "aspect-plat-yt-shorts", "canvas-aspect-preset-yt-shorts", G::portrait, CanvasAspect::portrait},
}};

namespace {

constexpr std::size_t kCommonRows = 6, kPerLine = 6;
// Fixed heights: the menu floats (absolutely placed), and such a box is not
// measured from its texts. A tile holds two lines of label at most.
constexpr float kTileHeight = 90, kHeadingHeight = 14, kPadding = 12, kSectionGap = 14;

float section_height(std::size_t rows) {
  const std::size_t lines = (rows + kPerLine - 1) / kPerLine;
  return kHeadingHeight + 8 + static_cast<float>(lines) * kTileHeight + static_cast<float>(lines - 1) * 6;
}

// The label and glyph of an aspect when no usable preset key names it.
struct AspectDefault {
  const char* label_key;
  AspectGlyph glyph;
};
AspectDefault default_of(CanvasAspect a) {
  switch (a) {
    case CanvasAspect::original: return {"canvas-aspect-original", G::original};
    case CanvasAspect::widescreen: return {"canvas-aspect-widescreen", G::widescreen};
    case CanvasAspect::portrait: return {"canvas-aspect-portrait", G::portrait};
    case CanvasAspect::square: return {"canvas-aspect-square", G::square};
    case CanvasAspect::classic: return {"canvas-aspect-classic", G::classic};
    case CanvasAspect::tall: return {"canvas-aspect-tall", G::tall};
    case CanvasAspect::four_five: return {"canvas-aspect-four-five", G::tall};
  }
  return {"canvas-aspect-original", G::original};
}

const AspectPreset* current_preset(const project::BackgroundStyle& bg) {
  return bg.aspect_label_key ? aspect_preset_for_key(*bg.aspect_label_key) : nullptr;
}

gui::Element tile(EditorView& v, const AspectPreset& row, bool selected, bool platform, const EditorTheme& theme,
                  Cx& cx) {
  const gui::Rgba ink = selected ? theme.text : theme.text_secondary;
  gui::Element t = gui::div()
                       .id(row.element_id)
                       .flex_col()
                       .items_center()
                       .w(84)
                       .h(kTileHeight)
                       .flex_none()
                       .py(8)
                       .px(6)
                       .gap(6)
                       .rounded(10)
                       .cursor(gui::CursorStyle::PointingHand)
                       .hover([c = theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); })
                       .child(aspect_glyph(row.glyph, ink, 36, 28))
                       .child(gui::text(manager::t(row.label_key)).w(72).h(34).text_center().text_size(13).text_color(ink))
                       .on_click(cx.listener<gui::ClickEvent>(
                           [&row](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
                             pick_aspect(view, row);
                             c.notify();
                           }));
  if (selected) t.bg(platform ? theme.accent_active_bg : theme.accent_tint);
  else if (platform) t.bg(theme.control_bg);
  if (row.hint_key) t.tooltip(toolkit::widgets::text_tip(manager::t(row.hint_key), theme.tip_colors()));
  (void)v;
  return t;
}

gui::Element section(EditorView& v, const char* title, std::span<const AspectPreset> rows, const char* current,
                     bool platform, const EditorTheme& theme, Cx& cx) {
  // The platform presets wrap onto lines of six.
  gui::Element lines = gui::div().flex_col().gap(6);
  if (platform) lines.id("aspect-platform-row").w_full();
  for (std::size_t first = 0; first < rows.size(); first += kPerLine) {
    gui::Element line = gui::div().flex_row().flex_none().h(kTileHeight).gap(6);
    for (const AspectPreset& row : rows.subspan(first, std::min(kPerLine, rows.size() - first))) {
      line.child(tile(v, row, std::strcmp(row.label_key, current) == 0, platform, theme, cx));
    }
    lines.child(std::move(line));
  }
  return gui::div()
      .flex_col()
      .flex_none()
      .h(section_height(rows.size()))
      .gap(8)
      .child(gui::text(manager::t(title)).h(kHeadingHeight).text_size(11).text_color(theme.text_tertiary))
      .child(std::move(lines));
}

}  // namespace

const AspectPreset* aspect_preset_for_key(std::string_view label_key) {
  for (const AspectPreset& p : kAspectPresets)
    if (label_key == p.label_key) return &p;
  return nullptr;
}

const char* current_aspect_key(const project::BackgroundStyle& bg) {
  if (const AspectPreset* p = current_preset(bg)) return p->label_key;
  return default_of(bg.aspect).label_key;
}

AspectGlyph current_aspect_glyph(const project::BackgroundStyle& bg) {
  if (const AspectPreset* p = current_preset(bg)) return p->glyph;
  return default_of(bg.aspect).glyph;
}

std::array<float, 3> aspect_glyph_shape(AspectGlyph glyph, float a, float b) {
  a = std::max(a, 6.0f);
  b = std::max(b, 6.0f);
  switch (glyph) {
    case G::original: return {0.78f * a, 0.58f * b, 5};
    case G::widescreen: return {0.92f * a, 0.92f * a * 9 / 16, 4};
    case G::portrait: return {0.92f * b * 9 / 16, 0.92f * b, 4};
    case G::square: return {0.68f * std::min(a, b), 0.68f * std::min(a, b), 4};
    case G::classic: return {0.82f * a, 0.82f * a * 3 / 4, 4};
    case G::tall: return {0.82f * b * 3 / 4, 0.82f * b, 4};
    case G::phone: return {0.38f * b, 0.92f * b, 5.5f};
    case G::tablet: return {0.58f * b, 0.86f * b, 4.5f};
    case G::tv: break;
  }
  return {0.92f * a, 0.92f * a * 9 / 16, 3};
}

void pick_aspect(EditorView& v, const AspectPreset& preset) {
  if (v.project) {
    v.project->edit.bg.aspect = preset.aspect;
    v.project->edit.bg.aspect_label_key = preset.label_key;
    diag::log(fmt::format("op: canvas aspect {}", preset.label_key));
  }
  v.aspect_menu_open() = false;
  v.save_edit();
}

gui::Element aspect_glyph(AspectGlyph glyph, gui::Rgba color, float w, float h) {
  const auto [gw, gh, r] = aspect_glyph_shape(glyph, w, h);
  return gui::div().flex_none().w(w).h(h).flex().items_center().justify_center().child(
      gui::div().w(gw).h(gh).rounded(r).bg(color));
}

gui::Element aspect_menu(EditorView& v, const EditorTheme& theme, Cx& cx) {
  const char* current = v.project ? current_aspect_key(v.project->edit.bg) : "";
  const std::span<const AspectPreset> rows(kAspectPresets);
  return gui::div()
      .id("aspect-menu")
      .flex_col()
      .flex_none()
      .gap(kSectionGap)
      .p(kPadding)
      .w(560)
      .h(2 * kPadding + kSectionGap + section_height(kCommonRows) + section_height(rows.size() - kCommonRows))
      .rounded(12)
      .bg(theme.panel_bg)
      .border(1)
      .border_color(theme.border)
      .shadow(gui::BoxShadow{gui::Rgba{0, 0, 0, 0.35f}, {0, 8}, 24, 0})
      .child(section(v, "canvas-aspect-common", rows.first(kCommonRows), current, false, theme, cx))
      .child(section(v, "canvas-aspect-platforms", rows.subspan(kCommonRows), current, true, theme, cx));
}

}  // namespace pivra::editor::stage
