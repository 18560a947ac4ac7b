// The dwell panel's elements: its pages as tables of rows, the chips at the
// rows' right ends, the key caps and the OCR flyout. Built on every frame
// from the view's state; every click goes back to the view.

#include <fmt/format.h>

#include "i18n/manager.h"
#include "ui/pickers/palette.h"
#include "ui/pickers/picker_common.h"
#include "ui/shot_picker/palette.h"
#include "ui/shot_picker/shot_area_picker_view.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/widgets.h"

namespace pivra::shot_picker {

namespace {

using shot_dwell::action;
using toolkit::Icon;
using Cx = gui::Context<ShotAreaPickerView>;
using C = DwellCode;

// What a row shows between its label and its key cap.
enum class Trail : std::uint8_t { None, Annotate, DelaySecs, FixedSize, ScrollAxis, OcrCaret };

struct Row {
  std::string id;
  Icon icon;
  std::string label;
  DwellAction action;
  Trail trail = Trail::None;
};

// What the rows' chips show.
struct Inputs {
  std::uint32_t delay_secs = 3;
  bool scroll_horizontal = false;
  std::string fixed_label;
  std::vector<std::string> presets;  // short labels, in the stored order
};

// Presses on the panel never reach the selection: the picker's root leaves
// them alone (kOwnPressIds), and a stopped press would make no click here.
// A click that does only this element's own thing.
template <class F>
gui::Listener<gui::ClickEvent> on_click_do(Cx& cx, F fn) {
  return cx.listener<gui::ClickEvent>([fn](ShotAreaPickerView& v, const gui::ClickEvent&, gui::Window& w, Cx& c) {
    w.stop_propagation();
    fn(v, w, c);
  });
}

gui::Listener<gui::ClickEvent> apply_on_click(Cx& cx, DwellAction a) {
  return on_click_do(cx, [a](ShotAreaPickerView& v, gui::Window& w, Cx& c) { v.apply_dwell(a, w, c); });
}

gui::Element chip(std::string id, const PickerPalette& p) {
  return std::move(gui::div()
                       .id(std::move(id))
                       .h(20)
                       .rounded(4)
                       .bg(p.hover_fill())
                       .flex()
                       .flex_row()
                       .items_center()
                       .flex_shrink_0()
                       .cursor(gui::CursorStyle::PointingHand)
                       .hover([bg = p.row_hover()](gui::StyleRefinement& s) { s.bg(bg); }));
}

gui::Element caret(const PickerPalette& p) { return toolkit::icon(Icon::CaretDown, p.text_tertiary(), 10); }

gui::Element chip_text(std::string text, const PickerPalette& p) {
  return gui::text(std::move(text)).text_size(11).font_weight(500).text_color(p.text_secondary());
}

gui::Element trail_element(Trail t, const Inputs& in, const PickerPalette& p, const toolkit::ThemeColors& tips,
                           Cx& cx) {
  switch (t) {
    case Trail::None: return gui::div();
    case Trail::Annotate:
      return std::move(chip("dwell-annotate", p)
                           .px(6)
                           .gap(4)
                           .child(toolkit::icon(Icon::PencilSimple, p.text_secondary(), 12))
                           .tooltip(toolkit::widgets::chip_tip(manager::t("shot-dwell-annotate-tip"), tips))
                           .on_click(apply_on_click(cx, action(C::Annotate))));
    case Trail::DelaySecs:
      return std::move(chip("dwell-delay-secs", p)
                           .px(6)
                           .gap(2)
                           .child(chip_text(fmt::format("{}s", in.delay_secs), p))
                           .child(caret(p))
                           .on_click(on_click_do(cx, [](ShotAreaPickerView& v, gui::Window&, Cx& c) {
                             if (v.dwell) v.dwell->page = DwellPage::DelayList;
                             c.notify();
                           })));
    case Trail::FixedSize:
      // The size editor's button, then the preset chip.
      return gui::div()
          .flex()
          .flex_row()
          .items_center()
          .gap(4)
          .child(chip("dwell-fixed-edit", p)
                     .px(6)
                     .child(toolkit::icon(Icon::PencilSimple, p.text_secondary(), 12))
                     .tooltip(toolkit::widgets::chip_tip(manager::t("shot-fixed-edit-tip"), tips))
                     .on_click(apply_on_click(cx, action(C::EditFixedSize))))
          .child(chip("dwell-fixed-preset", p)
                     .px(6)
                     .gap(2)
                     .child(chip_text(in.fixed_label, p))
                     .child(caret(p))
                     .on_click(apply_on_click(cx, action(C::OpenPresetList))));
    case Trail::ScrollAxis:
      return std::move(chip("dwell-scroll-axis", p)
                           .w(20)
                           .justify_center()
                           .child(toolkit::icon(in.scroll_horizontal ? Icon::ArrowsOutLineHorizontal
                                                                     : Icon::ArrowsOutLineVertical,
                                                p.text_secondary(), 12))
                           .tooltip(toolkit::widgets::chip_tip(
                               manager::t(in.scroll_horizontal ? "shot-dwell-scroll-horizontal"
                                                               : "shot-dwell-scroll-vertical"),
                               tips))
                           .on_click(apply_on_click(cx, action(C::ToggleScrollAxis))));
    case Trail::OcrCaret:
      return gui::div().w(20).h(20).flex_shrink_0().flex().items_center().justify_center().child(
          toolkit::icon(Icon::CaretRight, p.text_secondary(), 12));
  }
  return gui::div();
}

gui::Element key_cap(char letter, const PickerPalette& p) {
  return gui::div()
      .w(20)
      .h(20)
      .rounded(4)
      .bg(p.hover_fill())
      .flex_shrink_0()
      .flex()
      .items_center()
      .justify_center()
      .child(gui::text(std::string(1, letter))
                 .font_family(pickers::kMonoFamily)
                 .text_size(11)
                 .font_weight(500)
                 .text_color(p.text_secondary()));
}

// The OCR row's hover opens the flyout; leaving both it and the flyout
// (and the corridor between them) closes it.
std::function<void(bool, gui::Window&, gui::App&)> ocr_hover(Cx& cx) {
  return [self = cx.weak_entity()](bool over, gui::Window& w, gui::App& app) {
    (void)self.update(app, [&](ShotAreaPickerView& v, Cx& c) {
      if (!v.dwell) return;
      if (over && !v.dwell->ocr_flyout_open) {
        v.dwell->ocr_flyout_open = true;
        c.notify();
      } else if (!over && v.dwell->ocr_flyout_open &&
                 !shot_dwell::panel_contains_point(*v.dwell, w.mouse_position(), w.viewport_size())) {
        v.dwell->ocr_flyout_open = false;
        c.notify();
      }
    });
  };
}

gui::Element menu_row(const Row& r, const Inputs& in, bool highlighted, const PickerPalette& p,
                      const toolkit::ThemeColors& tips, Cx& cx) {
  auto row = gui::div()
                 .id(r.id)
                 .h(shot_dwell::kRowHeight)
                 .w_full()
                 .flex_shrink_0()
                 .px(8)
                 .rounded(8)
                 .flex()
                 .flex_row()
                 .items_center()
                 .gap(8)
                 .cursor(gui::CursorStyle::PointingHand)
                 .hover([bg = p.row_hover()](gui::StyleRefinement& s) { s.bg(bg); })
                 .child(toolkit::icon(r.icon, p.text_secondary(), 16))
                 .child(gui::div().flex_grow().flex_shrink().flex_basis(0).min_w(0).overflow_hidden().child(
                     gui::text(r.label).text_size(12).font_weight(500).text_color(p.text()).truncate()));
  if (highlighted) row.bg(p.row_hover());
  if (r.trail != Trail::None) row.child(trail_element(r.trail, in, p, tips, cx));
  // The OCR row opens its flyout instead: the flyout's row carries the T.
  if (const char letter = shot_dwell::key_cap_letter(r.action.code); letter && r.trail != Trail::OcrCaret)
    row.child(key_cap(letter, p));
  row.on_click(apply_on_click(cx, r.action));
  if (r.trail == Trail::OcrCaret) row.on_hover(ocr_hover(cx));
  return row;
}

std::vector<Row> page_rows(DwellPage page, const Inputs& in) {
  const auto delay_label = [](std::uint32_t secs) { return manager::t_with_u32("shot-dwell-delay", "secs", secs); };
  switch (page) {
    case DwellPage::Main:
      return {{"dwell-now", Icon::Stack, manager::t("shot-dwell-overlay"), action(C::SendToOverlay), Trail::Annotate},
              {"dwell-delay", Icon::Clock, delay_label(in.delay_secs), action(C::CaptureDelayed), Trail::DelaySecs},
              {"dwell-fixed", Icon::CornersOut, manager::t("shot-dwell-fixed"), action(C::ApplyDefaultPreset),
               Trail::FixedSize},
              {"dwell-scroll", Icon::ArrowDown, manager::t("shot-dwell-scroll"), action(C::ScrollCapture),
               Trail::ScrollAxis},
              {"dwell-ocr", Icon::TextT, manager::t("shot-dwell-ocr"), action(C::RecognizeText), Trail::OcrCaret},
              {"dwell-qr", Icon::Scan, manager::t("shot-dwell-qr"), action(C::ScanQr)}};
    case DwellPage::LanguageList: {
      std::vector<Row> rows{{"dwell-tr-back", Icon::ArrowLeft, manager::t("shot-dwell-translate-into"), action(C::Back)}};
      static constexpr const char* kIds[] = {"zh-Hans", "en", "ja", "ko", "zh-Hant"};
      for (std::uint8_t i = 0; i < 5; ++i)
        rows.push_back({kIds[i], Icon::Globe, shot_dwell::translate_lang_label(i), {C::TranslateInto, i}});
      return rows;
    }
    case DwellPage::DelayList: {
      std::vector<Row> rows{{"dwell-delay-back", Icon::ArrowLeft, manager::t("shot-dwell-delay-for"), action(C::Back)}};
      for (std::uint32_t secs : {3u, 5u, 10u}) {
        DwellAction set{C::SetDelay};
        set.seconds = secs;
        rows.push_back({fmt::format("dwell-delay-{}", secs), Icon::Clock, delay_label(secs), set});
      }
      return rows;
    }
    case DwellPage::PresetList: {
      // The list ends with "Manage presets…", the way to the preset manager.
      std::vector<Row> rows{{"dwell-fixed-back", Icon::ArrowLeft, manager::t("shot-dwell-fixed"), action(C::Back)},
                            {"dwell-fixed-none", Icon::CornersOut, manager::t("shot-fixed-none"),
                             action(C::ClearDefaultPreset)}};
      for (std::size_t i = 0; i < in.presets.size(); ++i) {
        DwellAction apply{C::ApplyPreset};
        apply.preset = std::uint16_t(i);
        rows.push_back({fmt::format("dwell-fixed-{}", i), Icon::CornersOut, in.presets[i], apply});
      }
      rows.push_back({"dwell-fixed-manage", Icon::SlidersHorizontal, manager::t("shot-fixed-manage"),
                      action(C::ManagePresets)});
      return rows;
    }
  }
  return {};
}

gui::Element menu_box(std::string id, float w, float h, const PickerPalette& p) {
  return std::move(gui::div()
                       .id(std::move(id))
                       .absolute()
                       .w(w)
                       .h(h)
                       .p(shot_dwell::kPanelPadding)
                       .rounded(12)
                       .bg(p.panel())
                       .border(1)
                       .border_color(p.panel_border())
                       .shadow({gui::Rgba{0, 0, 0, 0.35f}, {0, 8}, 24, 0})
                       .flex()
                       .flex_col()
                       .occlude());
}

Inputs panel_inputs(const ShotAreaPickerView& v, gui::App& app) {
  Inputs in;
  const state::AppState* st = v.app_state.read(app);
  if (!st) return in;
  const auto& shot = st->settings.screenshot;
  in.delay_secs = std::clamp(shot.timed_delay_secs, 1u, 60u);
  in.scroll_horizontal = shot.scroll_horizontal;
  in.fixed_label = manager::t("shot-fixed-none");
  for (const auto& preset : shot.fixed_size_presets) {
    in.presets.push_back(shot_dwell::short_chip_label(preset.name));
    if (shot.default_fixed_size_preset_id == preset.id) in.fixed_label = in.presets.back();
  }
  return in;
}

}  // namespace

gui::Element dwell_panel(const ShotAreaPickerView& v, gui::Size size, const PickerPalette& p, Cx& cx) {
  const DwellPanelState& s = *v.dwell;
  const Inputs in = panel_inputs(v, cx);
  const toolkit::ThemeColors tips = pickers::toolkit_colors(*p.p);
  const gui::Bounds panel = shot_dwell::panel_rect(s, in.presets.size(), size);

  auto column = gui::div().flex().flex_col().w_full();
  for (const Row& r : page_rows(s.page, in))
    column.child(menu_row(r, in, r.trail == Trail::OcrCaret && s.ocr_flyout_open, p, tips, cx));
  auto shell = gui::div()
                   .id("shot-dwell-shell")
                   .absolute()
                   .left(panel.left())
                   .top(panel.top())
                   .child(menu_box("shot-dwell-menu", panel.size.width, panel.size.height, p).left(0).top(0).child(
                       std::move(column)));
  if (s.page == DwellPage::Main && s.ocr_flyout_open) {
    const gui::Bounds fly = shot_dwell::flyout_rect(s, size);
    const Row text{"dwell-ocr-text", Icon::TextT, manager::t("shot-dwell-ocr-text"), action(C::RecognizeText)};
    shell.child(menu_box("dwell-ocr-flyout", fly.size.width, fly.size.height, p)
                    .left(fly.left() - panel.left())
                    .top(fly.top() - panel.top())
                    .on_hover(ocr_hover(cx))
                    .child(menu_row(text, in, false, p, tips, cx)));
  }
  return shell;
}

}  // namespace pivra::shot_picker
