// The output size of the background tab: the preset groups and their
// chips (a size matches in either orientation), the width and height chips
// that are typed into in place, the swap button, and the commit of a typed
// size. Every change is a change of the look: no preset's any more,
// remembered as the next window's opening background, recomposed.

#include <algorithm>
#include <array>
#include <charconv>

#include <fmt/format.h>

#include "base/ascii.h"
#include "i18n/manager.h"
#include "render/shot/background.h"
#include "ui/shot_annotate/panels/panels.h"
#include "ui/toolkit/handlers.h"

namespace pivra::shot_annotate {

namespace {

constexpr std::uint32_t kMaxOutWidth = 16384, kMaxOutHeight = 32768;

constexpr OutputSizePreset kDisplay[] = {{"shot-bg-size-auto", std::nullopt},
                                         {"shot-bg-size-1080", OutSize{1920, 1080}},
                                         {"shot-bg-size-2k", OutSize{2560, 1440}},
                                         {"shot-bg-size-4k", OutSize{3840, 2160}},
                                         {"shot-bg-size-8k", OutSize{7680, 4320}}};
constexpr OutputSizePreset kPhones[] = {{"shot-bg-size-iphone-max", OutSize{1320, 2868}},
                                        {"shot-bg-size-iphone-pro", OutSize{1206, 2622}},
                                        {"shot-bg-size-iphone", OutSize{1179, 2556}}};
constexpr OutputSizePreset kTablets[] = {{"shot-bg-size-ipad-13", OutSize{2064, 2752}},
                                         {"shot-bg-size-ipad-11", OutSize{1668, 2420}},
                                         {"shot-bg-size-ipad-mini", OutSize{1488, 2266}}};
constexpr OutputSizePreset kAndroid[] = {{"shot-bg-size-android", OutSize{1080, 2400}},
                                         {"shot-bg-size-android-tab", OutSize{1600, 2560}}};
constexpr OutputSizePreset kComputers[] = {{"shot-bg-size-macbook", OutSize{3024, 1964}},
                                           {"shot-bg-size-surface", OutSize{2880, 1920}}};
constexpr const char* kGroupLabels[] = {"shot-bg-size-group-display", "shot-bg-size-group-iphone",
                                        "shot-bg-size-group-ipad", "shot-bg-size-group-android",
                                        "shot-bg-size-group-computer"};

// The class of a size as the tabs know it (a size of no group shows the displays).
std::uint8_t group_of(std::optional<OutSize> size) {
  const std::uint8_t g = shot_background::out_size_class(size);
  return g == 5 ? 0 : g;
}

// The tail of a choice of the output size: one undo step back to the size
// it had (`before`), when it changed.
void look_changed(ShotAnnotateView& v, std::optional<OutSize> before, AnnotateContext& cx) {
  if (v.out_size != before) {
    AnnotateSnapshot step = v.snapshot();
    step.out_size = before;
    v.push_undo(std::move(step));
  }
  v.active_preset_id.reset();
  v.remember_background();
  v.compose_dirty = true;
  cx.notify();
}

template <class Handler>
gui::Element clickable(gui::Element e, AnnotateContext& cx, Handler handler) {
  return toolkit::widgets::on_click_update(std::move(e), cx.weak_entity(), std::move(handler));
}

// A typed number: digits with an optional leading "+", else 0.
std::uint32_t typed_number(std::string_view text) {
  text = base::trim_space(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::uint32_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
  return n;
}

std::uint32_t axis_of(const std::optional<OutSize>& size, std::uint8_t axis) {
  return size ? (axis ? size->second : size->first) : 0;
}

}  // namespace

std::span<const OutputSizePreset> output_size_presets(std::uint8_t group) {
  switch (group) {
    case 1: return kPhones;
    case 2: return kTablets;
    case 3: return kAndroid;
    case 4: return kComputers;
    default: return kDisplay;
  }
}

bool output_size_chip_selected(const OutputSizePreset& preset, const std::optional<OutSize>& out_size) {
  if (!preset.size) return !out_size;
  if (!out_size) return false;
  const OutSize s = *preset.size;
  return *out_size == s || *out_size == OutSize{s.second, s.first};
}

void pick_output_size(ShotAnnotateView& v, std::optional<OutSize> size, AnnotateContext& cx) {
  const std::optional<OutSize> before = std::exchange(v.out_size, size);
  v.number_field.reset();
  v.out_size_class = group_of(size);
  look_changed(v, before, cx);
}

void swap_output_size(ShotAnnotateView& v, AnnotateContext& cx) {
  if (!v.out_size) return;
  const std::optional<OutSize> before = std::exchange(v.out_size, OutSize{v.out_size->second, v.out_size->first});
  v.number_field.reset();
  v.out_size_class = group_of(v.out_size);
  look_changed(v, before, cx);
}

void ShotAnnotateView::commit_number_field(gui::Context<ShotAnnotateView>& cx) {
  const auto text = std::exchange(number_field, std::nullopt);
  if (!text) return;
  const std::uint32_t n = typed_number(*text);
  std::uint32_t w = axis_of(out_size, 0), h = axis_of(out_size, 1);
  if (out_size_axis == 0) w = std::min(n, kMaxOutWidth);
  else h = std::min(n, kMaxOutHeight);
  const std::optional<OutSize> before =
      std::exchange(out_size, w || h ? std::optional<OutSize>(OutSize{w, h}) : std::nullopt);
  if (const std::uint8_t g = shot_background::out_size_class(out_size); g != 5) out_size_class = g;
  look_changed(*this, before, cx);
}

void begin_output_size_edit(ShotAnnotateView& v, std::uint8_t axis, AnnotateContext& cx) {
  if (v.number_field && v.out_size_axis == axis) return;  // the caret stays where the press put it
  if (v.text_edit) v.commit_text_edit(cx);
  if (v.crop_size_edit) v.commit_crop_size_field(cx);
  v.commit_step_label(cx);
  if (v.number_field) v.commit_number_field(cx);
  v.preset_menu_open = v.preset_name_editing = v.preset_submenu_open = false;
  v.preset_menu_state = 0;
  const std::uint32_t value = axis_of(v.out_size, axis);
  v.number_field = value ? fmt::format("{}", value) : std::string{};
  v.out_size_axis = axis;
  const std::size_t count = v.number_field->size();
  if (v.input_caret_placed)
    v.field_selection = {std::min(v.field_selection.anchor, count), std::min(v.field_selection.caret, count)};
  else
    v.field_selection = {count, count};
  v.input_caret_placed = false;
  v.preset_name_marked.reset();
  v.watermark_marked.reset();
  cx.notify();
}

gui::Element out_size_field(ShotAnnotateView& v, std::uint8_t axis, const ShotPanelColors& colors, AnnotateContext& cx) {
  const ThemeColors& t = colors.theme;
  const bool editing = v.number_field && v.out_size_axis == axis;
  const std::uint32_t value = axis_of(v.out_size, axis);
  const std::string text = editing ? *v.number_field : value ? fmt::format("{}", value) : manager::t("shot-value-auto");
  auto chip = gui::div()
                  .id(axis ? "shot-out-h" : "shot-out-w")
                  .w(64)
                  .h(26)
                  .rounded(6)
                  .bg(t.hover_bg)
                  .border(1)
                  .border_color(editing ? t.accent : t.active_bg)
                  .flex_row()
                  .items_center()
                  .justify_center()
                  .cursor(gui::CursorStyle::IBeam)
                  .font_family("SF Mono")
                  .text_size(11)
                  .text_color(t.text)
                  .child(input_text_box(text, editing, v.field_selection.anchor, v.field_selection.caret, colors));
  return clickable(std::move(chip), cx, [axis](ShotAnnotateView& view, AnnotateContext& c) { begin_output_size_edit(view, axis, c); });
}

gui::Element output_size_section(ShotAnnotateView& v, const ShotPanelColors& colors, AnnotateContext& cx) {
  if (!v.background) return gui::div();
  auto tabs = gui::div().flex_row().flex_wrap().gap(4);
  for (std::uint8_t g = 0; g < std::size(kGroupLabels); ++g)
    tabs.child(clickable(text_chip(fmt::format("shot-out-tab-{}", g), manager::t(kGroupLabels[g]), g == v.out_size_class,
                                   colors, 24)
                             .rounded(8),
                         cx, [g](ShotAnnotateView& view, AnnotateContext& c) {
                           view.out_size_class = g;
                           c.notify();
                         }));
  auto chips = gui::div().flex_row().flex_wrap().gap(6);
  for (const OutputSizePreset& p : output_size_presets(v.out_size_class)) {
    const bool on = output_size_chip_selected(p, v.out_size);
    auto chip = text_chip(fmt::format("chip-{}", p.label_id), manager::t(p.label_id), on, colors, 24).rounded(8).gap(6);
    if (p.size)
      chip.child(gui::text(fmt::format("{} × {}", p.size->first, p.size->second))
                     .font_family("SF Mono")
                     .text_color(on ? colors.text_on_accent : colors.text_muted));
    chips.child(clickable(std::move(chip), cx, [size = p.size](ShotAnnotateView& view, AnnotateContext& c) {
      pick_output_size(view, size, c);
    }));
  }
  auto swap = gui::div()
                  .id("shot-out-swap")
                  .size(26)
                  .rounded(6)
                  .flex_row()
                  .items_center()
                  .justify_center()
                  .cursor_pointer()
                  .opacity(v.out_size ? 1.0f : 0.4f)
                  .bg(colors.chip_bg)
                  .tooltip(shot_tip(manager::t("shot-bg-size-swap"), colors))
                  .child(toolkit::icon(toolkit::Icon::ArrowsClockwise, colors.text_muted, 14));
  return gui::div()
      .id("shot-out-size")
      .flex_col()
      .gap(6)
      .child(hint_label(manager::t("shot-bg-output-size"), colors))
      .child(std::move(tabs))
      .child(std::move(chips))
      .child(gui::div()
                 .flex_row()
                 .items_center()
                 .gap(6)
                 .child(out_size_field(v, 0, colors, cx))
                 .child(gui::text("×").text_size(11).text_color(colors.text_muted))
                 .child(out_size_field(v, 1, colors, cx))
                 .child(clickable(std::move(swap), cx, [](ShotAnnotateView& view, AnnotateContext& c) { swap_output_size(view, c); })))
      .child(hint_label(manager::t("shot-bg-output-auto"), colors));
}

}  // namespace pivra::shot_annotate
