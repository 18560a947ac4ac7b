// The save dialog of an area recording (format, frame rate, picture, then
// Save on to the file dialog) and the progress card while it is written.

#include <algorithm>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "record/region/recording_export.h"
#include "ui/pickers/picker_common.h"
#include "ui/shot_picker/region/record_bar.h"

namespace pivra::shot_picker {

namespace {

using Format = settings::RegionRecordFormat;
constexpr std::uint32_t kGifRates[] = {8, 10, 12, 15};
constexpr std::uint32_t kRates[] = {8, 10, 12, 15, 24};
constexpr std::uint32_t kQualities[] = {50, 75, 100};

gui::Element chip(std::string id, std::string label, bool selected, RegionPlayAction a, const PickerPalette& p,
                  gui::Context<ShotAreaPickerView>& cx) {
  return acting(gui::div()
                    .id(std::move(id))
                    .h(28)
                    .px(10)
                    .rounded(8)
                    .flex()
                    .items_center()
                    .cursor(gui::CursorStyle::PointingHand)
                    .bg(selected ? p.accent_fill() : p.hover_fill())
                    .child(gui::text(std::move(label)).text_size(12).text_color(p.text())),
                play_act(a), false, cx);
}

gui::Element section(const char* label_id, gui::Element chips, const PickerPalette& p) {
  return gui::div()
      .flex()
      .flex_col()
      .gap(6)
      .child(gui::text(manager::t(label_id)).text_size(11).text_color(p.text_secondary()))
      .child(std::move(chips));
}

gui::Element button(std::string id, const char* label, bool primary, RegionPlayAction a, const PickerPalette& p,
                    gui::Context<ShotAreaPickerView>& cx) {
  return acting(dialog_button(std::move(id), label, primary, p), play_act(a), false, cx);
}

// A card's buttons, at its right.
gui::Element button_row() { return gui::div().flex().flex_row().justify_end().gap(8); }

// The cards over the picker: the dialog and the progress.
gui::Element card(std::string id, float width, float gap, const PickerPalette& p) {
  return gui::div()
      .id(std::move(id))
      .w(width)
      .rounded(16)
      .bg(p.surface())
      .border(1)
      .border_color(p.separator())
      .shadow({gui::Rgba{0, 0, 0, 0.45f}, {0, 12}, 28, 0})
      .p(16)
      .flex()
      .flex_col()
      .gap(gap);
}

// The picker dimmed under a card, which it centres.
gui::Element scrim(std::string id) {
  return gui::div().id(std::move(id)).absolute().inset(0).flex().items_center().justify_center().bg(gui::Rgba{0, 0, 0, 0.32f});
}

gui::Element title(const char* id, const PickerPalette& p) {
  return gui::text(manager::t(id)).text_size(15).font_weight(600).text_color(p.text());
}

}  // namespace

gui::Element region_export_dialog(const RegionRecordState& s, const PickerPalette& p,
                                  gui::Context<ShotAreaPickerView>& cx) {
  const settings::RegionRecordPrefs& o = s.prefs;
  auto formats = gui::div().flex().flex_row().gap(6);
  static constexpr const char* kIds[] = {"gif", "webp", "mp4"};
  for (std::uint32_t f = 0; f < 3; ++f)
    formats.child(chip(fmt::format("export-fmt-{}", kIds[f]), std::string(format_label(Format(f))),
                       std::uint32_t(o.format) == f, {15, 0, f}, p, cx));
  auto rates = gui::div().flex().flex_row().gap(6);
  const std::uint32_t rate = settings::clamp_region_record_fps_for(o.fps, o.format);
  for (std::uint32_t n : o.format == Format::gif ? std::span<const std::uint32_t>(kGifRates) : std::span<const std::uint32_t>(kRates))
    rates.child(chip(fmt::format("export-fps-{}", n), fmt::format("{}", n), rate == n, {16, 0, n}, p, cx));
  auto pictures = gui::div().flex().flex_row().gap(6);
  static constexpr const char* kQualityLabels[] = {"shot-region-quality-small", "shot-region-quality-ok",
                                                   "shot-region-quality-sharp"};
  const std::uint8_t quality = region_record::snap_quality(o.quality);
  for (std::size_t i = 0; i < 3; ++i)
    pictures.child(chip(fmt::format("export-q-{}", kQualities[i]), manager::t(kQualityLabels[i]), quality == kQualities[i],
                        {17, 0, kQualities[i]}, p, cx));
  auto dialog = card("shot-region-export-dialog", 380, 14, p)
                  .child(title("shot-region-export-title", p))
                  .child(gui::text(manager::t("shot-region-export-hint")).text_size(12).text_color(p.text_secondary()))
                  .child(section("shot-region-format", std::move(formats), p))
                  .child(section("shot-region-record-fps", std::move(rates), p))
                  .child(section("shot-region-quality", std::move(pictures), p))
                  .child(button_row()
                             .child(button("region-export-cancel", "common-cancel", false, {18}, p, cx))
                             .child(button("region-export-go", "shot-region-save", true, {19}, p, cx)));
  return scrim("shot-region-export-scrim")
      .on_mouse_down(gui::MouseButton::Left,
                     cx.listener<gui::MouseDownEvent>([](ShotAreaPickerView& v, const gui::MouseDownEvent& e,
                                                         gui::Window& w, gui::Context<ShotAreaPickerView>& c) {
                       // Only a press beside the card closes it; the card's own go to its chips.
                       if (pickers::pressed_on(w, e.position, "shot-region-export-dialog")) return;
                       w.stop_propagation();
                       v.apply_region_play_action({18}, w, c);
                     }))
      .child(std::move(dialog));
}

gui::Element region_export_progress(const RegionRecordState& s, const PickerPalette& p,
                                    gui::Context<ShotAreaPickerView>& cx) {
  const std::uint32_t pct = std::min<std::uint32_t>(s.export_percent, 100);
  auto progress = card("shot-region-export-progress", 320, 12, p)
                  .child(title("shot-region-exporting", p))
                  .child(gui::text(manager::t_with_u32("shot-region-export-pct", "percent", pct))
                             .text_size(12)
                             .text_color(p.text_secondary()))
                  .child(gui::div().w_full().h(8).rounded(99).bg(p.hover_fill()).overflow_hidden().child(
                      gui::div().h_full().w(gui::Length::percent(std::clamp(float(pct) / 100, 0.02f, 1.0f) * 100)).rounded(99).bg(p.accent())))
                  .child(button_row()
                             .child(button("region-export-minimize", "shot-region-play-min", false, {22}, p, cx))
                             .child(button("region-export-abort", "common-cancel", false, {20}, p, cx)));
  // The picker below takes no press meanwhile (an own-press id), and the card's Cancel its click.
  return scrim("shot-region-export-progress-scrim").child(std::move(progress));
}

}  // namespace pivra::shot_picker
