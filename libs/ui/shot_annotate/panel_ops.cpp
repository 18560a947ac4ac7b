// The operations the side panels rely on: colour texts and swatch ids, the
// font choice, the background's colours and gradient stops, and the name a
// new background preset is offered: a description of the current look.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "i18n/manager.h"
#include "model/annotation/text_layer.h"
#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

namespace {

using project::BackgroundFill;
using project::CustomGradient;

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
           auto low = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return low(x) == low(y);
         });
}

std::string hex_of(overlay::OverlayColor c) { return c.is_transparent() ? "#00000000" : fmt::format("#{:06X}", c.value & 0xFFFFFF); }

std::string_view fill_label(BackgroundFill fill) {
  switch (fill) {
    case BackgroundFill::solid: return "shot-bg-solid";
    case BackgroundFill::gradient: return "editor-gradient";
    case BackgroundFill::wallpaper: return "editor-wallpaper";
    case BackgroundFill::image: return "editor-image";
    case BackgroundFill::transparent: return "shot-bg-transparent";
    case BackgroundFill::blur: return "shot-bg-blurred";
  }
  return "shot-bg-solid";
}

// The named output sizes, either way up.
std::string size_label(screenshot::OutSize size) {
  static constexpr struct {
    std::uint32_t w, h;
    std::string_view id;
  } kNamed[] = {{1920, 1080, "shot-bg-size-1080"}, {2560, 1440, "shot-bg-size-2k"}, {3840, 2160, "shot-bg-size-4k"},
                {7680, 4320, "shot-bg-size-8k"}, {1320, 2868, "shot-bg-size-iphone-max"},
                {1206, 2622, "shot-bg-size-iphone-pro"}, {1179, 2556, "shot-bg-size-iphone"},
                {2064, 2752, "shot-bg-size-ipad-13"}, {1668, 2420, "shot-bg-size-ipad-11"},
                {1488, 2266, "shot-bg-size-ipad-mini"}, {1080, 2400, "shot-bg-size-android"},
                {1600, 2560, "shot-bg-size-android-tab"}, {1964, 3024, "shot-bg-size-macbook"},
                {1920, 2880, "shot-bg-size-surface"}};
  for (const auto& n : kNamed)
    if ((size.first == n.w && size.second == n.h) || (size.first == n.h && size.second == n.w))
      return manager::t(std::string(n.id));
  return fmt::format("{}×{}", size.first, size.second);
}

}  // namespace

std::string element_id(std::uint8_t kind, std::size_t index, std::size_t stop) {
  static constexpr std::string_view kPrefixes[] = {"shot-color-", "shot-text-bg-", "shot-text-color-", "shot-wm-color-",
                                                   "shot-bg-sc-", "shot-bg-c1-",   "shot-bg-c2-"};
  if (kind < std::size(kPrefixes)) return fmt::format("{}{}", kPrefixes[kind], index);
  return fmt::format("shot-bg-st{}-{}", stop, index);
}

std::optional<std::uint32_t> parse_hex_rgb(std::string_view text) {
  text = trim(text);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() > 6) {
    // The seventh byte inside a character: no colour.
    if ((static_cast<unsigned char>(text[6]) & 0xC0) == 0x80) return std::nullopt;
    text = text.substr(0, 6);
  }
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return std::nullopt;
    value = value * 16 + std::uint32_t(d);
  }
  return value;
}

void default_background_fill(BackgroundStyle& bg, std::uint8_t pack) {
  static constexpr struct {
    std::string_view color, color2;
    bool key, random;
  } kPacks[] = {{"#0B1026", "#6C5CE7", true, false}, {"#1B3A4B", "#F4A261", false, true},
                {"#C6FFDD", "#FBD786", true, false}, {"#FF6B6B", "#556270", true, false},
                {"#FF6B6B", "#556270", true, false}, {"#0F2027", "#2C5364", false, false}};
  const auto& p = kPacks[std::min<std::size_t>(pack, std::size(kPacks) - 1)];
  bg.fill = BackgroundFill::wallpaper;
  bg.wallpaper_pack = project::WallpaperPack(std::min<std::uint8_t>(pack, 5));
  bg.color = p.color;
  bg.color2 = p.color2;
  bg.wallpaper_key = p.key ? std::optional<std::string>("0") : std::nullopt;
  bg.wallpaper_random = p.random;
}

void ShotAnnotateView::apply_font(const std::string& family, gui::Context<ShotAnnotateView>& cx) {
  if (panel_tab == std::uint8_t(PanelTab::Watermark)) {
    if (!watermark) ensure_watermark(cx);
    else push_undo();
    watermark->font = family;
    finish_watermark_change(true, cx);
    return;
  }
  font = family;
  if (selected_layer && *selected_layer < doc.layers().size()) {
    push_undo();
    doc.layers_mut()[*selected_layer].layer.content_mut().font = family;
    compose_dirty = true;
    refit_text_layer(*selected_layer, cx);
  }
  cx.notify();
  remember_tool_prefs(cx);
}

void ShotAnnotateView::set_background_color(std::uint8_t slot, const std::string& hex, gui::Context<ShotAnnotateView>& cx) {
  if (!background) return;
  std::string& target = slot == 0 ? background->color : background->color2;
  if (same_ignoring_case(target, hex)) return;
  push_undo();
  target = hex;
  background->gradient_id.reset();
  compose_dirty = true;
  cx.notify();
}

void ShotAnnotateView::set_gradient_stop_color(std::size_t stop, const std::string& hex, gui::Context<ShotAnnotateView>& cx) {
  selected_gradient_stop = stop;
  if (!background) return;
  push_undo();
  if (!background->custom_gradient) background->custom_gradient = CustomGradient::from_pair(background->color, background->color2);
  auto& stops = background->custom_gradient->stops;
  if (stop < stops.size()) stops[stop].color = hex;
  std::tie(background->color, background->color2) = CustomGradient::sync_ends(stops);
  background->gradient_id.reset();
  compose_dirty = true;
  bg_bake.reset();
  remember_background();
  cx.notify();
}

std::string ShotAnnotateView::text_bg_color_hex() const {
  if (selected_layer && *selected_layer < doc.layers().size()) {
    const ShotLayer& l = doc.layers()[*selected_layer];
    if (l.mode == OverlayMode::text && l.layer.view().text_bg_color) return hex_of(*l.layer.view().text_bg_color);
  }
  return text_bg_color;
}

std::string ShotAnnotateView::step_text_color_hex() const {
  if (selected_layer && *selected_layer < doc.layers().size()) {
    const ShotLayer& l = doc.layers()[*selected_layer];
    if (l.mode == OverlayMode::step) return hex_of(l.layer.view().text_color.value_or(overlay::OverlayColor::rgb(0xFFFFFF)));
  }
  if (step_text_color) return *step_text_color;
  return "#FFFFFF";
}

std::string ShotAnnotateView::background_label() const {
  const auto with_size = [&](std::string label) {
    if (out_size) label += " " + size_label(*out_size);
    return label;
  };
  if (background) return with_size(manager::t(std::string(fill_label(background->fill))));
  if (watermark) return manager::t("shot-props-tab-watermark");
  if (three_d) return manager::t("shot-props-tab-3d");
  if (transform.changes_image()) return manager::t("shot-props-tab-transform");
  return with_size(manager::t("shot-bg-none"));
}

void ShotAnnotateView::begin_preset_name_edit(gui::Context<ShotAnnotateView>& cx) {
  if (preset_name_editing) {
    input_caret_placed = false;
    return;
  }
  if (text_edit) commit_text_edit(cx);
  if (crop_size_edit) commit_crop_size_field(cx);
  commit_step_label(cx);
  preset_submenu_open = false;
  std::string base(trim(background_label()));
  if (base.empty()) base = "Preset";
  const auto taken = [&](std::string_view name) {
    return std::ranges::any_of(bg_presets, [&](const ShotBgPreset& p) { return same_ignoring_case(p.name, name); });
  };
  std::string name = base;
  if (taken(name)) {
    name.clear();
    for (int k = 2; k <= 999 && name.empty(); ++k)
      if (auto candidate = fmt::format("{} {}", base, k); !taken(candidate)) name = std::move(candidate);
    if (name.empty()) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
      name = fmt::format("{} {}", base, ms.count());
    }
  }
  preset_name_input = name;
  preset_name_editing = true;
  const std::size_t chars =
      std::size_t(std::ranges::count_if(name, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  field_selection = input_caret_placed ? FieldSelection{chars, chars} : FieldSelection{0, chars};
  preset_name_marked.reset();
  cx.notify();
}

}  // namespace pivra::shot_annotate
