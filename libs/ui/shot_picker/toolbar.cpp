// The edit stage's toolbar under the selection: continue in the annotate
// window, close, copy and save, each a button of one table.

#include <algorithm>

#include "i18n/manager.h"
#include "ui/pickers/palette.h"
#include "ui/shot_picker/palette.h"
#include "ui/shot_picker/shot_area_picker_view.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/widgets.h"

namespace pivra::shot_picker {

namespace {

using Tag = PickerAction::Tag;
using toolkit::Icon;

constexpr float kButton = 32, kGap = 4, kPadding = 8, kBorder = 1, kHeight = 44, kMargin = 8;

struct Button {
  const char* id;
  Icon icon;
  const char* tooltip;
  const char* key;  // the badge and the tooltip's key cap; none when empty
  Tag action;
  bool separator_before = false;
};

// Undo and redo join them with the in-picker annotation, when there are steps to take.
constexpr Button kButtons[] = {
    {"picker-annotate-edit", Icon::PencilSimple, "shot-picker-annotate-edit", "", Tag::ContinueInEditor},
    {"picker-annotate-close", Icon::X, "common-close", "", Tag::Close, true},
    {"picker-annotate-copy", Icon::Copy, "common-copy", "C", Tag::Copy},
    {"picker-annotate-save", Icon::DownloadSimple, "shot-save", "S", Tag::Save},
};

int separators() {
  return int(std::count_if(std::begin(kButtons), std::end(kButtons), [](const Button& b) { return b.separator_before; }));
}

gui::Element button(const Button& b, const PickerPalette& p, const toolkit::ThemeColors& tip_colors,
                    gui::Context<ShotAreaPickerView>& cx) {
  auto el = gui::div()
                .id(b.id)
                .w(kButton)
                .h(kButton)
                .flex_shrink_0()
                .rounded(8)
                .flex()
                .items_center()
                .justify_center()
                .relative()
                .child(toolkit::icon(b.icon, p.text_secondary(), 16));
  if (*b.key)
    el.child(gui::div().absolute().right(3).bottom(1).child(gui::text(b.key).text_size(8).text_color(p.text_tertiary())));
  el.tooltip(*b.key ? toolkit::widgets::chip_tip(manager::t(b.tooltip), b.key, tip_colors)
                    : toolkit::widgets::chip_tip(manager::t(b.tooltip), tip_colors));
  const PickerAction action{std::uint8_t(b.action)};
  return std::move(el.cursor(gui::CursorStyle::PointingHand)
                       .hover([bg = p.hover_fill()](gui::StyleRefinement& s) { s.bg(bg); })
                       .on_click(cx.listener<gui::ClickEvent>(
                           [action](ShotAreaPickerView& v, const gui::ClickEvent&, gui::Window& w,
                                    gui::Context<ShotAreaPickerView>& c) {
                             w.stop_propagation();
                             v.apply_picker_action(action, w, c);
                           })));
}

}  // namespace

gui::Size toolbar_size() {
  const float n = float(std::size(kButtons)), seps = float(separators());
  return {2 * (kBorder + kPadding) + n * kButton + seps + (n + seps - 1) * kGap, kHeight};
}

gui::Point toolbar_origin(gui::Bounds sel, gui::Size view) {
  const gui::Size bar = toolbar_size();
  const float max_x = std::max(view.width - bar.width - kMargin, kMargin);
  const float max_y = std::max(view.height - bar.height - kMargin, kMargin);
  float y = sel.bottom() + kMargin;
  if (y + bar.height > view.height - kMargin) {
    const float above = sel.top() - bar.height - kMargin;
    y = above >= kMargin ? above : std::max(sel.bottom() - bar.height - kMargin, sel.top() + kMargin);
  }
  const float x = sel.left() + (sel.size.width - bar.width) / 2;
  return {std::min(std::max(x, kMargin), max_x), std::min(std::max(y, kMargin), max_y)};
}

std::vector<std::pair<std::string_view, gui::Bounds>> toolbar_button_rects(gui::Bounds sel, gui::Size view) {
  const gui::Point at = toolbar_origin(sel, view);
  std::vector<std::pair<std::string_view, gui::Bounds>> out;
  float x = at.x + kBorder + kPadding;
  for (const Button& b : kButtons) {
    if (b.separator_before) x += 1 + kGap;
    out.emplace_back(b.id, gui::Bounds{{x, at.y + (kHeight - kButton) / 2}, {kButton, kButton}});
    x += kButton + kGap;
  }
  return out;
}

gui::Element edit_toolbar(const ShotAreaPickerView&, gui::Bounds sel, gui::Size size, const PickerPalette& p,
                          gui::Context<ShotAreaPickerView>& cx) {
  const gui::Point at = toolbar_origin(sel, size);
  const toolkit::ThemeColors tips = pickers::toolkit_colors(*p.p);
  auto bar = gui::div()
                 .id("shot-picker-annotate-bar")
                 .w(toolbar_size().width)
                 .h(kHeight)
                 .px(kPadding)
                 .flex()
                 .flex_row()
                 .items_center()
                 .gap(kGap)
                 .rounded(12)
                 .bg(p.panel())
                 .border(kBorder)
                 .border_color(p.panel_border())
                 .shadow({gui::Rgba{0, 0, 0, 0.35f}, {0, 8}, 24, 0});
  for (const Button& b : kButtons) {
    if (b.separator_before) bar.child(gui::div().w(1).h(20).flex_shrink_0().bg(p.separator()));
    bar.child(button(b, p, tips, cx));
  }
  return gui::div()
      .id("shot-picker-annotate-wrap")
      .absolute()
      .left(at.x)
      .top(at.y)
      .w(toolbar_size().width)
      .flex()
      .flex_col()
      .gap(6)
      .child(std::move(bar));
}

}  // namespace pivra::shot_picker
