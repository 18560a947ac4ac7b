// Colours, the eyedropper, the property sliders and the font list: where a
// chosen colour goes and what is remembered for new layers, how a pointer
// on a slider track becomes a value and whether it goes to the selected
// layer or to the tool's default, reading a pixel of the capture, and the
// installed font families the menu lists.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/ascii.h"
#include "gui/clipboard.h"
#include "gui/fonts.h"
#include "gui/task.h"
#include "model/annotation/text_layer.h"
#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

namespace {

using overlay::MosaicStyle;
using overlay::OverlayShape;

constexpr std::string_view kHighlighterColor = "#F5E642";
constexpr std::string_view kSpotlightColor = "#243044";

bool blur_mosaic(const OverlayLayer& l) {
  const auto s = l.view().mosaic_style;
  return s == MosaicStyle::blur_smooth || s == MosaicStyle::blur_secure;
}

// Whether a slider kind changes a layer of this kind (otherwise it sets the tool's default).
bool slider_applies(PropSliderKind kind, const ShotLayer& l) {
  using M = OverlayMode;
  const M m = l.mode;
  auto any = [&](std::initializer_list<M> modes) { return std::ranges::find(modes, m) != modes.end(); };
  switch (kind) {
    case PropSliderKind::Stroke: return any({M::arrow, M::box, M::outline, M::circle, M::highlighter, M::pen, M::magnifier});
    case PropSliderKind::Opacity:
      return any({M::highlight, M::arrow, M::box, M::outline, M::circle, M::text, M::highlighter, M::step, M::pen});
    case PropSliderKind::Corner:
      return m == M::highlight || ((m == M::box || m == M::outline) &&
                                   (l.layer.shape == OverlayShape::rounded_rect || l.layer.shape == OverlayShape::rectangle ||
                                    l.layer.shape == OverlayShape::square));
    case PropSliderKind::TextSize: return any({M::text, M::step});
    case PropSliderKind::BlockSize: return m == M::mosaic && !blur_mosaic(l.layer);
    case PropSliderKind::BlurStrength: return m == M::highlight || m == M::blur || (m == M::mosaic && blur_mosaic(l.layer));
    case PropSliderKind::TextBgRadius: return m == M::text;
    case PropSliderKind::Magnify: return m == M::magnifier;
    case PropSliderKind::None: return false;
  }
  return false;
}

// Rounded in double so that halves go away from zero as written (0.525 is 52.5 %, not 52.4999).
float halves(double v) { return float(std::round(2 * v) / 2); }
float hundredths(double v) { return float(std::round(100 * v) / 100); }

}  // namespace

float prop_slider_value(PropSliderKind kind, float position) {
  const double t = std::clamp(double(position), 0.0, 1.0);
  switch (kind) {
    case PropSliderKind::Stroke: return halves(1 + 19 * t);
    case PropSliderKind::Opacity: return std::max(hundredths(0.05 + 0.95 * t), 0.05f);
    case PropSliderKind::Corner: return hundredths(0.5 * t);
    case PropSliderKind::TextSize: {
      const double v = 12 + 52 * t;
      // The usual sizes catch the thumb; the first within reach wins.
      for (double snap : {12.0, 14.0, 18.0, 24.0, 32.0, 48.0})
        if (std::fabs(v - snap) < 1.5) return float(snap);
      return halves(v);
    }
    case PropSliderKind::BlockSize: return halves(4 + 28 * t);
    case PropSliderKind::BlurStrength: return halves(2 + 22 * t);
    case PropSliderKind::TextBgRadius: return float(std::round(24 * t));
    case PropSliderKind::Magnify: return float(std::round(10 * (1.5 + 6.5 * t)) / 10);
    case PropSliderKind::None: break;
  }
  return 0;
}

std::uint32_t parse_hex_rgb_or_grey(std::string_view text) {
  // Exactly six digits after the number signs; anything else paints grey.
  std::string_view t = base::trim_space(text);
  while (!t.empty() && t.front() == '#') t.remove_prefix(1);
  if (t.size() != 6) return 0x888888;
  return parse_hex_rgb(t).value_or(0x888888);
}

std::string default_color_for_mode(overlay::OverlayMode mode, const std::string& color) {
  if (mode == OverlayMode::highlight) return std::string(kSpotlightColor);
  if (mode == OverlayMode::highlighter) return highlighter_color_or_default(color);
  return color;
}

std::string highlighter_color_or_default(const std::string& color) {
  return color.empty() ? std::string(kHighlighterColor) : color;
}

void ShotAnnotateView::set_color(const std::string& hex, gui::Context<ShotAnnotateView>& cx) {
  if (panel_tab == std::uint8_t(PanelTab::Watermark)) {
    set_watermark_color(hex, cx);
    return;
  }
  if (selected_layer) {
    push_undo();
    if (*selected_layer < doc.layers().size()) {
      doc.checkpoint();
      doc.layers_mut()[*selected_layer].layer.color = overlay::OverlayColor::from(hex);
      compose_dirty = true;
    }
  }
  color = hex;
  cx.notify();
  remember_tool_prefs(cx);
}

void ShotAnnotateView::apply_palette_color(ShotColorTarget target, std::size_t stop, const std::string& hex,
                                           gui::Context<ShotAnnotateView>& cx) {
  const auto selected = [&]() -> ShotLayer* {
    return selected_layer && *selected_layer < doc.layers().size() ? &doc.layers_mut()[*selected_layer] : nullptr;
  };
  switch (target) {
    case ShotColorTarget::Color: set_color(hex, cx); return;
    case ShotColorTarget::TextBackground: {
      if (selected_layer && (!selected() || selected()->mode != OverlayMode::text)) return;
      if (selected_layer) {
        // The undo snapshot first: the layer list it shares is copied by the
        // next layers_mut, so a layer taken before it would write into the
        // snapshot as well and undo would give the new look back.
        push_undo();
        doc.checkpoint();
        auto& c = selected()->layer.content_mut();
        c.text_bg_color = overlay::OverlayColor::from(hex);
        if (!c.text_bg_radius_px) c.text_bg_radius_px = text_bg_radius;
        refit_text_layer(*selected_layer, cx);
      }
      text_bg = true;
      text_bg_color = hex;
      text_bg_color_edit.reset();
      if (text_edit) relayout_text_editor(cx);
      cx.notify();
      remember_tool_prefs(cx);
      return;
    }
    case ShotColorTarget::StepText: {
      const overlay::OverlayColor c = overlay::OverlayColor::from(hex);
      step_text_color = c.to_hex();
      if (const ShotLayer* l = selected(); l && l->mode == OverlayMode::step) {
        push_undo();
        doc.checkpoint();
        selected()->layer.content_mut().text_color = c;
        compose_dirty = true;
      }
      text_color_edit.reset();
      cx.notify();
      remember_tool_prefs(cx);
      return;
    }
    case ShotColorTarget::Watermark: set_watermark_color(hex, cx); return;
    case ShotColorTarget::SolidColor:
    case ShotColorTarget::GradientFrom: set_background_color(0, hex, cx); return;
    case ShotColorTarget::GradientTo: set_background_color(1, hex, cx); return;
    case ShotColorTarget::GradientStop: set_gradient_stop_color(stop, hex, cx); return;
  }
}

void ShotAnnotateView::pick_color_at(gui::Point at) {
  const overlay::Point p = view_to_image(at);
  std::optional<std::string> reading;
  const std::uint32_t W = canvas_image ? canvas_image->width : 0, H = canvas_image ? canvas_image->height : 0;
  if (W && H && p[0] >= 0 && p[0] <= 1 && p[1] >= 0 && p[1] <= 1) {
    const std::size_t x = std::min<std::size_t>(std::size_t(std::max(std::floor(p[0] * float(W)), 0.0f)), W - 1);
    const std::size_t y = std::min<std::size_t>(std::size_t(std::max(std::floor(p[1] * float(H)), 0.0f)), H - 1);
    const std::size_t i = (y * W + x) * 4;
    // Stored blue, green, red; read red, green, blue.
    if (i + 2 < canvas_image->pixels.size()) {
      const auto& px = canvas_image->pixels;
      reading = fmt::format("#{:02X}{:02X}{:02X}", px[i + 2], px[i + 1], px[i]);
    }
  }
  if (reading == picked_color) return;
  picked_color = std::move(reading);
  color_copied_at.reset();
}

bool ShotAnnotateView::copy_picked_color(gui::Context<ShotAnnotateView>& cx) {
  if (!picked_color) return false;
  gui::write_clipboard_text(*picked_color);
  color_copied_at = std::chrono::steady_clock::now();
  // One more redraw once the copied state is over.
  cx.spawn([](gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async) -> gui::Task<void> {
      auto wait = gui::sleep_for(std::chrono::milliseconds(1250));
      co_await wait;
      (void)async.update(self, [](ShotAnnotateView&, gui::Context<ShotAnnotateView>& cx) { cx.notify(); });
    }).detach();
  cx.notify();
  return true;
}

float ShotAnnotateView::slider_value_at(PropSliderKind kind, float x, gui::Context<ShotAnnotateView>& cx) {
  float left = 0, width = 1;
  const std::size_t k = std::size_t(kind);
  if (k < prop_slider_tracks.size() && prop_slider_tracks[k]) {
    std::lock_guard lock(prop_slider_tracks[k]->mutex);
    left = prop_slider_tracks[k]->left;
    width = prop_slider_tracks[k]->width;
  }
  const float value = prop_slider_value(kind, (x - left) / std::max(width, 1.0f));
  const bool spotlight = tool == std::uint8_t(AnnotateTool::Spotlight);
  if (selected_layer && *selected_layer < doc.layers().size() && slider_applies(kind, doc.layers()[*selected_layer])) {
    auto& live = live_slider_edit;
    if (live && live->layer == *selected_layer && live->kind == kind && live->value == value) return value;
    if (live && live->layer == *selected_layer && live->kind == kind) live->value = value;
    else live = LiveSlider{*selected_layer, kind, value, doc.layers()[*selected_layer]};
    compose_dirty = true;
    if ((kind == PropSliderKind::TextSize || kind == PropSliderKind::TextBgRadius) && text_edit) relayout_text_editor(cx);
  } else {
    switch (kind) {
      case PropSliderKind::Stroke: stroke_px = std::max(value, 1.0f); break;
      case PropSliderKind::Opacity: (spotlight ? spotlight_opacity : opacity.emplace()) = value; break;
      case PropSliderKind::Corner: round = value; break;
      case PropSliderKind::TextSize:
        text_size = value;
        text_size_chosen = true;
        break;
      case PropSliderKind::BlockSize: mosaic_cell = value; break;
      case PropSliderKind::BlurStrength:
        if (spotlight) spotlight_blur = std::max(value, 2.0f);
        else blur_radius = std::max(value, 0.0f);
        break;
      case PropSliderKind::TextBgRadius: text_bg_radius = value; break;
      case PropSliderKind::Magnify: magnify = std::clamp(value, 1.5f, 8.0f); break;
      case PropSliderKind::None: break;
    }
  }
  cx.notify();
  return value;
}

void ShotAnnotateView::font_names(gui::Context<ShotAnnotateView>&) {
  if (!font_list.empty()) return;
  std::vector<std::string> names;
  for (std::string& name : gui::system_font_families()) {
    const std::string_view t = base::trim_space(name);
    if (t.empty() || t.front() == '.' || base::ascii_iequals(t, "lastresort")) continue;
    names.push_back(std::move(name));
  }
  std::ranges::stable_sort(names, {}, [](const std::string& n) { return base::ascii_lower(n); });
  // Names equal but for the case of their letters are listed once.
  auto same = std::ranges::unique(names, [](const std::string& a, const std::string& b) { return base::ascii_iequals(a, b); });
  names.erase(same.begin(), same.end());
  font_list = std::move(names);
}

}  // namespace pivra::shot_annotate
