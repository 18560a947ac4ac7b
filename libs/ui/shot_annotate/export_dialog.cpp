// The export dialog: a dimming scrim over the whole window and a card with
// the size (full, or scaled to 25-100 %), the format (PNG, WebP, JPEG, GIF
// when the canvas holds image overlays), the JPEG quality or GIF frame
// delay slider, the pixel size the export will write, and Cancel and Export.
// It keeps nothing of its own: every choice is a field of the view, and
// Export runs the view's export (ops/flatten_export.cpp).

#include <algorithm>
#include <cmath>
#include <tuple>

#include "i18n/manager.h"
#include "model/screenshot/image.h"
#include "render/shot/background.h"
#include "ui/shot_annotate/export_dialog.h"
#include "ui/shot_annotate/ops/ops.h"
#include "ui/shot_annotate/render/frame.h"
#include "ui/toolkit/widgets.h"

namespace pivra::shot_annotate {

namespace {

using Click = gui::ClickEvent;
using toolkit::Icon;
using Format = settings::ShotExportFormat;

constexpr std::uint8_t kPercents[] = {25, 50, 75, 100};

float fraction_on(const TrackCell& track, float x) {
  std::lock_guard lock(track->mutex);
  if (track->width <= 1) return -1;  // not laid out yet
  return std::clamp((x - track->left) / track->width, 0.0f, 1.0f);
}

// A section's name: 11 px, medium weight.
gui::Element section_label(std::string text, const ThemeColors& colors) {
  return gui::text(std::move(text)).text_size(11).font_weight(500).text_color(colors.text_secondary);
}

gui::Element label_text(std::string text, float size, gui::Rgba color) {
  return gui::text(std::move(text)).text_size(size).text_color(color);
}

// A row of equal segments, one selected; a click picks segment i.
template <class Pick>
gui::Element segmented(std::string_view control, std::span<const std::string> labels, std::size_t selected,
                       const ThemeColors& colors, AnnotateContext& cx, Pick pick) {
  auto row = gui::div().flex_row().p(2).rounded(8).bg(colors.hover_bg);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const bool on = i == selected;
    row.child(gui::div()
                  .id(control, i)
                  .h(28)
                  .px(12)
                  .rounded(6)
                  .flex_1()
                  .flex_row()
                  .items_center()
                  .justify_center()
                  .cursor_pointer()
                  .bg(on ? colors.border : gui::transparent_black())
                  .on_click(cx.listener<Click>([pick, i](ShotAnnotateView& v, const Click&, gui::Window&, AnnotateContext& c) {
                    pick(v, i);
                    c.notify();
                  }))
                  .child(label_text(labels[i], 12, on ? colors.text : colors.text_secondary)));
  }
  return row;
}

constexpr float kChipHeight = 24;

gui::Element percent_chip(std::uint8_t pct, bool on, const ThemeColors& colors, AnnotateContext& cx) {
  return gui::div()
      .id(fmt::format("chip-shot-export-pct-{}", pct))
      .h(kChipHeight)
      .px(10)
      .rounded(6)
      .flex_row()
      .items_center()
      .cursor_pointer()
      .bg(on ? colors.accent_ring : colors.hover_bg)
      .hover([hover = colors.border](gui::StyleRefinement& s) { s.bg(hover); })
      .on_click(cx.listener<Click>([pct](ShotAnnotateView& v, const Click&, gui::Window&, AnnotateContext& c) {
        v.export_scaled = true;
        v.export_scale_pct = pct;
        c.notify();
      }))
      .child(label_text(fmt::format("{}%", pct), 11, on ? colors.accent : colors.text_secondary));
}

// The track, its fill and the knob at `fraction`; a press or a held move over
// it sets the value from the pointer through `drag`.
template <class Drag>
gui::Element slider(std::string id, float fraction, const TrackCell& track, const ThemeColors& colors,
                    AnnotateContext& cx, Drag drag) {
  const gui::Length at = gui::Length::percent(std::clamp(fraction, 0.0f, 1.0f) * 100);
  auto probe = gui::canvas(nullptr,  // paints nothing
                           [track](gui::Bounds b, gui::Window&, gui::App&) {
                             std::lock_guard lock(track->mutex);
                             track->left = b.origin.x;
                             track->width = std::max(b.size.width, 1.0f);
                           })
                   .absolute()
                   .inset(0);
  return gui::div()
      .id(std::move(id))
      .w_full()
      .h(24)
      .relative()
      .flex_row()
      .items_center()
      .cursor_pointer()
      .on_mouse_down(gui::MouseButton::Left,
                     cx.listener<gui::MouseDownEvent>([drag](ShotAnnotateView& v, const gui::MouseDownEvent& e, gui::Window&,
                                                             AnnotateContext& c) { drag(v, e.position.x, c); }))
      .on_mouse_move(cx.listener<gui::MouseMoveEvent>([drag](ShotAnnotateView& v, const gui::MouseMoveEvent& e, gui::Window&,
                                                             AnnotateContext& c) {
        if (e.pressed_button == gui::MouseButton::Left) drag(v, e.position.x, c);
      }))
      .child(std::move(probe))
      .child(gui::div().w_full().h(4).rounded(9999).bg(colors.hover_bg))
      // Absolute children are not placed by the row: centred on the 24 px by hand.
      .child(gui::div().absolute().left(0).top(10).w(at).h(4).rounded(9999).bg(colors.accent))
      .child(gui::div()
                 .absolute()
                 .left(at)
                 .top(5)
                 .ml(-7)
                 .size(14)
                 .rounded(9999)
                 .bg(colors.on_accent)
                 .border(2)
                 .border_color(colors.accent));
}

gui::Element slider_header(std::string label, std::string value, const ThemeColors& colors) {
  return gui::div()
      .flex_row()
      .items_center()
      .child(section_label(std::move(label), colors))
      .child(gui::div().flex_1())
      .child(gui::text(std::move(value)).text_size(11).font_family("SF Mono").text_color(colors.text_secondary));
}

gui::Element size_section(const ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx) {
  const std::string modes[] = {manager::t("shot-export-size-canvas"), manager::t("shot-export-size-scale")};
  auto section = gui::div()
                     .flex_col()
                     .gap(8)
                     .child(section_label(manager::t("shot-export-size"), colors))
                     .child(segmented("shot-export-size-mode", modes, v.export_scaled ? 1 : 0, colors, cx,
                                      [](ShotAnnotateView& view, std::size_t i) { view.export_scaled = i == 1; }));
  // The scale's chips have their row in both modes, as the format's slider
  // has its place: choosing Scaled grows nothing, and the toggle and Export
  // stay under the pointer.
  auto chips = gui::div().id("shot-export-scales").flex_row().gap(6).min_h(kChipHeight);
  if (v.export_scaled)
    for (std::uint8_t pct : kPercents) chips.child(percent_chip(pct, pct == v.export_scale_pct, colors, cx));
  section.child(std::move(chips));
  const auto [w, h] = export_output_size(v);
  section.child(label_text(manager::t_with_width_height("shot-export-px", w, h), 12, colors.text_secondary));
  section.child(label_text(manager::t("shot-export-size-hint"), 11, colors.text_muted));
  return section;
}

gui::Element format_section(const ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx) {
  const bool gif = !v.image_overlays.empty();
  std::vector<std::string> formats{manager::t("shot-export-png"), manager::t("shot-export-webp"),
                                   manager::t("shot-export-jpeg")};
  if (gif) formats.push_back(manager::t("shot-export-gif"));
  static constexpr std::string_view kHints[] = {"shot-export-png-hint", "shot-export-webp-hint", "shot-export-jpeg-hint",
                                                "shot-export-gif-hint"};
  const std::uint8_t format = std::min<std::uint8_t>(v.export_format, 3);
  return gui::div()
      .flex_col()
      .gap(8)
      .child(section_label(manager::t("shot-export-format"), colors))
      .child(segmented("shot-export-fmt", formats, format, colors, cx,
                       [](ShotAnnotateView& view, std::size_t i) { view.export_format = export_format_for_segment(view, i); }))
      .child(label_text(manager::t(kHints[format]), 11, colors.text_muted));
}

gui::Element quality_section(const ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx) {
  const float f = (float(v.export_jpeg_quality) - 40) / 60;
  return gui::div()
      .flex_col()
      .gap(6)
      .child(slider_header(manager::t("shot-export-jpeg-quality"), std::to_string(v.export_jpeg_quality), colors))
      .child(slider("shot-export-quality", f, v.export_quality_track, colors, cx,
                    [](ShotAnnotateView& view, float x, AnnotateContext& c) { drag_jpeg_quality(view, x, c); }))
      .child(gui::div()
                 .flex_row()
                 .items_center()
                 .child(label_text(manager::t("shot-export-jpeg-smaller"), 11, colors.text_muted))
                 .child(gui::div().flex_1())
                 .child(label_text(manager::t("shot-export-jpeg-sharper"), 11, colors.text_muted)));
}

gui::Element delay_section(const ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx) {
  const float f = (float(v.export_gif_delay_ms) - 200) / 800;
  return gui::div()
      .flex_col()
      .gap(6)
      .child(slider_header(manager::t("shot-export-gif-delay"), fmt::format("{} ms", v.export_gif_delay_ms), colors))
      .child(slider("shot-export-gif-delay", f, v.export_delay_track, colors, cx,
                    [](ShotAnnotateView& view, float x, AnnotateContext& c) { drag_gif_delay(view, x, c); }));
}

// One of the two buttons sharing the dialog's last row.
gui::Element wide_button(std::string id, gui::Rgba bg, gui::Rgba hover, gui::Listener<Click> click) {
  return gui::div()
      .id(std::move(id))
      .flex_1()
      .h(36)
      .rounded(10)
      .bg(bg)
      .hover([hover](gui::StyleRefinement& s) { s.bg(hover); })
      .flex_row()
      .items_center()
      .justify_center()
      .gap(6)
      .cursor_pointer()
      .on_click(std::move(click));
}

gui::Element buttons(const ThemeColors& colors, AnnotateContext& cx) {
  auto cancel = wide_button("shot-export-cancel", colors.hover_bg, colors.border,
                            cx.listener<Click>([](ShotAnnotateView& v, const Click&, gui::Window&, AnnotateContext& c) {
                              on_export_close(v, c);
                            }))
                    .border(1)
                    .border_color(colors.active_bg)
                    .child(gui::text(manager::t("common-cancel")).text_size(13).text_color(colors.text));
  auto go = wide_button("shot-export-go", colors.accent, colors.accent_hover,
                        cx.listener<Click>([](ShotAnnotateView& v, const Click&, gui::Window&, AnnotateContext& c) {
                          v.on_export_confirm_click(c);
                        }))
                .child(toolkit::icon(Icon::DownloadSimple, colors.on_accent, 14))
                .child(gui::text(manager::t("common-export")).text_size(13).font_weight(500).text_color(colors.on_accent));
  return gui::div().flex_row().gap(8).child(std::move(cancel)).child(std::move(go));
}

gui::Element header(const ThemeColors& colors, AnnotateContext& cx) {
  const toolkit::ThemeColors tip = colors.text.r > 0.5f ? toolkit::ThemeColors::dark() : toolkit::ThemeColors::light();
  return gui::div()
      .flex_row()
      .items_center()
      .child(gui::div().flex_1().child(
          gui::text(manager::t("shot-export-dialog")).text_size(15).font_weight(600).text_color(colors.text)))
      .child(gui::div()
                 .id("shot-export-close")
                 .size(28)
                 .rounded(8)
                 .flex_row()
                 .items_center()
                 .justify_center()
                 .flex_shrink_0()
                 .cursor_pointer()
                 .hover([hover = colors.hover_bg](gui::StyleRefinement& s) { s.bg(hover); })
                 .tooltip(toolkit::widgets::chip_tip(manager::t("common-close"), tip))
                 .on_click(cx.listener<Click>([](ShotAnnotateView& v, const Click&, gui::Window&, AnnotateContext& c) {
                   on_export_close(v, c);
                 }))
                 .child(toolkit::icon(Icon::X, colors.text_muted, 14)));
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> export_output_size(const ShotAnnotateView& v) {
  // The composition's own rules: dark borders trimmed, the sides turned, the canvas around them.
  std::uint32_t w = std::max(v.shot.width, 1u), h = std::max(v.shot.height, 1u);
  if ((v.background || v.three_d) && v.shot.pixels)
    std::tie(w, h) = shot_background::trimmed_size(*v.shot.pixels, w, h);
  if (v.transform.sideways()) std::swap(w, h);
  if (v.background || v.three_d) std::tie(w, h) = shot_background::composed_canvas(w, h, v.background, v.out_size, v.three_d);
  if (v.export_scaled) {
    // As the export scales: the same factor in the same precision.
    const float factor = float(ops::snap_scale_pct(v.export_scale_pct)) / 100.0f;
    w = screenshot::scaled_side(w, factor);
    h = screenshot::scaled_side(h, factor);
  }
  return {w, h};
}

std::uint8_t export_format_for_segment(const ShotAnnotateView& v, std::size_t segment) {
  if (!v.image_overlays.empty()) return segment <= 3 ? std::uint8_t(segment) : std::uint8_t(Format::png);
  return segment == 1 || segment == 2 ? std::uint8_t(segment) : std::uint8_t(Format::png);
}

void drag_jpeg_quality(ShotAnnotateView& v, float x, AnnotateContext& cx) {
  const float f = fraction_on(v.export_quality_track, x);
  v.export_jpeg_quality = f < 0 ? 40 : std::uint8_t(std::lround(f * 60 + 40));
  cx.notify();
}

void drag_gif_delay(ShotAnnotateView& v, float x, AnnotateContext& cx) {
  const float f = fraction_on(v.export_delay_track, x);
  v.export_gif_delay_ms = f < 0 ? 200 : std::clamp<std::uint32_t>(std::uint32_t(std::lround(f * 800 + 200)), 200, 1000);
  cx.notify();
}

void on_export_close(ShotAnnotateView& v, AnnotateContext& cx) {
  v.export_dialog_open = false;
  cx.notify();
}

void on_export_size_mode(ShotAnnotateView& v, std::uint8_t option, AnnotateContext& cx) {
  v.export_scaled = option == 1;
  cx.notify();
}

void ShotAnnotateView::on_export_confirm_click(gui::Context<ShotAnnotateView>& cx) { run_export(cx); }

// The quality slider's height: its header, the 24-px track and the row of
// its ends' labels, with the gaps between them.
constexpr float kTuningHeight = 16 + 6 + 24 + 6 + 15;

gui::Element render_export_dialog(const ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx) {
  auto card = gui::div()
                  .id("shot-export-dialog")
                  .w(400)
                  .p(16)
                  .flex_col()
                  .gap(14)
                  .rounded(16)
                  .bg(colors.panel_bg)
                  .border(1)
                  .border_color(colors.active_bg)
                  .shadow(gui::BoxShadow{gui::Rgba{0, 0, 0, 0.45f}, {0, 12}, 28, 0})
                  .child(header(colors, cx))
                  .child(size_section(v, colors, cx))
                  .child(format_section(v, colors, cx));
  // The format's own slider (JPEG's quality, GIF's frame delay) has a place
  // of its own in every format, so that picking one neither grows nor
  // shrinks the card: Export stays where the pointer left it.
  auto tuning = gui::div().id("shot-export-tuning").flex_col().min_h(kTuningHeight);
  if (v.export_format == std::uint8_t(Format::jpeg)) tuning.child(quality_section(v, colors, cx));
  if (v.export_format == std::uint8_t(Format::gif)) tuning.child(delay_section(v, colors, cx));
  card.child(std::move(tuning)).child(buttons(colors, cx));
  // A press on the dimmed area closes the dialog; one on the card stays there
  // (it is not stopped: a stopped press would drop the card's clicks).
  return gui::deferred(gui::div()
                           .id("shot-export-scrim")
                           .absolute()
                           .inset(0)
                           .flex_row()
                           .items_center()
                           .justify_center()
                           .bg(gui::Rgba{0, 0, 0, 0.32f})
                           .occlude()
                           .on_mouse_down(gui::MouseButton::Left,
                                          cx.listener<gui::MouseDownEvent>([](ShotAnnotateView& view, const gui::MouseDownEvent& e,
                                                                              gui::Window& w, AnnotateContext& c) {
                                            const gui::Node* card = w.tree().find("shot-export-dialog");
                                            if (card && card->bounds.contains(e.position)) return;
                                            on_export_close(view, c);
                                          }))
                           .child(std::move(card)),
                       90);
}

}  // namespace pivra::shot_annotate
