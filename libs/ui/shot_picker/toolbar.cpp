// The edit stage's toolbar under the selection: continue in the annotate
// window, the annotation colour, the drawing tools, undo and redo, close,
// copy and save, each a button of one table; the property flyout beside it.

#include <algorithm>
#include <cctype>

#include "i18n/manager.h"
#include "ui/pickers/palette.h"
#include "ui/shot_picker/annotate/annotate.h"
#include "ui/shot_picker/annotate/panels.h"
#include "ui/shot_picker/palette.h"
#include "ui/shot_picker/region/record_bar.h"
#include "ui/shot_picker/shot_area_picker_view.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/widgets.h"

namespace pivra::shot_picker {

namespace {

using Tag = PickerAction::Tag;
using toolkit::Icon;
namespace ann = shot_picker_annotate;

constexpr float kButton = 32, kGap = 4, kPadding = 8, kBorder = 1, kHeight = 44, kMargin = 8;
// The property flyout's row and its gap to the toolbar.
constexpr float kFlyoutRow = 40 + 6;

enum class Kind : std::uint8_t { Plain, Tool, Colour, Undo, Redo };

struct Button {
  std::string id;
  Icon icon;
  std::string tooltip;
  std::string key;  // the badge and the tooltip's key cap; none when empty
  Tag action;
  bool separator_before = false;
  Kind kind = Kind::Plain;
  std::uint8_t tool = ann::kNoTool;
};

// Continue in editor and the colour; the tools group by group; undo and
// redo; close, copy and save; the record button records the area.
const std::vector<Button>& buttons() {
  static const std::vector<Button> list = [] {
    std::vector<Button> b;
    b.push_back({"picker-annotate-edit", Icon::PencilSimple, "shot-picker-annotate-edit", "", Tag::ContinueInEditor});
    b.push_back({"picker-annotate-color", Icon::Plus, "shot-props-color", "", Tag::ToggleColorFlyout, false, Kind::Colour});
    std::uint8_t group = 0;
    for (std::uint8_t t = 0; t < ann::kToolCount; ++t) {
      const ann::ToolEntry& e = *ann::tool_entry(t);
      b.push_back({"picker-tool-" + std::string(e.name), e.icon, std::string(e.tooltip_id), std::string(1, e.key),
                   Tag::SelectTool, e.group != group, Kind::Tool, t});
      group = e.group;
    }
    b.push_back({"picker-annotate-record", Icon::VideoCamera, "shot-region-record", "N", Tag::RecordRegion, true});
    b.push_back({"picker-annotate-undo", Icon::ArrowUUpLeft, "common-undo", "Z", Tag::Undo, false, Kind::Undo});
    b.push_back({"picker-annotate-redo", Icon::ArrowUUpRight, "common-redo", "X", Tag::Redo, false, Kind::Redo});
    b.push_back({"picker-annotate-close", Icon::X, "common-close", "", Tag::Close, true});
    b.push_back({"picker-annotate-copy", Icon::Copy, "common-copy", "C", Tag::Copy});
    b.push_back({"picker-annotate-save", Icon::DownloadSimple, "shot-save", "S", Tag::Save});
    return b;
  }();
  return list;
}

int separators() {
  return int(std::count_if(buttons().begin(), buttons().end(), [](const Button& b) { return b.separator_before; }));
}

// Each button's left edge inside the bar.
std::vector<float> button_offsets() {
  std::vector<float> out;
  float x = kBorder + kPadding;
  for (const Button& b : buttons()) {
    if (b.separator_before) x += 1 + kGap;
    out.push_back(x);
    x += kButton + kGap;
  }
  return out;
}

// The flyout pill's left offset inside the toolbar: under the button that opened it, kept inside.
float flyout_offset(std::uint8_t flyout) {
  const std::vector<float> xs = button_offsets();
  float anchor = 0;
  for (std::size_t i = 0; i < buttons().size(); ++i) {
    const Button& b = buttons()[i];
    const bool opener = (b.kind == Kind::Colour && flyout == ann::kFlyoutColour) ||
                        (b.kind == Kind::Tool && (b.tool == flyout || (b.tool == ann::kText && flyout == ann::kFlyoutText)));
    if (opener) anchor = xs[i];
  }
  return std::min(anchor, std::max(toolbar_size().width - ann::flyout_width(flyout), 0.0f));
}

// The buttons are the region bars' own kind; the colour is the bar's chip.
gui::Element button(const Button& b, const ShotAreaPickerView& v, const PickerPalette& p,
                    const toolkit::ThemeColors& tip_colors, gui::Context<ShotAreaPickerView>& cx) {
  const ann::PickerAnnotateState& s = v.annotate;
  if (b.kind == Kind::Colour) return annotation_colour_chip(s, p, tip_colors, cx);
  const bool enabled = (b.kind != Kind::Undo || !s.doc.undo_stack().empty()) &&
                       (b.kind != Kind::Redo || !s.doc.redo_stack().empty());
  PickerAction action{std::uint8_t(b.action)};
  if (b.kind == Kind::Tool) action.byte = b.tool;
  // While the pause menu is up it takes its letters first: the bar then
  // shows no badge that names one of them, so a key shown does what it says.
  std::string key = b.key;
  if (v.dwell && key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0]))) {
    const int letter = std::tolower(static_cast<unsigned char>(key[0])) - 'a';
    if (letter < 32 && (shot_dwell::dwell_letter_mask(*v.dwell) >> letter & 1u)) key.clear();
  }
  // Without an area recording the bar's action is the picker's own.
  return bar_button({b.id, kButton, BarLook::Icon, b.icon, b.tooltip, std::move(key), enabled,
                     b.kind == Kind::Tool && s.tool == b.tool, false, record_act(action)},
                    p, tip_colors, cx);
}

}  // namespace

gui::Size toolbar_size() {
  const float n = float(buttons().size()), seps = float(separators());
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
  const std::vector<float> xs = button_offsets();
  for (std::size_t i = 0; i < buttons().size(); ++i)
    out.emplace_back(buttons()[i].id, gui::Bounds{{at.x + xs[i], at.y + (kHeight - kButton) / 2}, {kButton, kButton}});
  return out;
}

gui::Element edit_toolbar(const ShotAreaPickerView& view, gui::Bounds sel, gui::Size size, const PickerPalette& p,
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
  for (const Button& b : buttons()) {
    if (b.separator_before) bar.child(gui::div().w(1).h(20).flex_shrink_0().bg(p.separator()));
    bar.child(button(b, view, p, tips, cx));
  }
  auto wrap = gui::div()
                  .id("shot-picker-annotate-wrap")
                  .absolute()
                  .left(at.x)
                  .w(toolbar_size().width)
                  .flex()
                  .flex_col()
                  .gap(6);
  const std::uint8_t flyout = view.annotate.flyout;
  if (flyout == ann::kFlyoutNone) return std::move(wrap.top(at.y).child(std::move(bar)));
  // Under the selection the flyout goes above the toolbar, else below it.
  auto row = props_flyout(view, flyout_offset(flyout), p, cx);
  if (at.y + 1 >= sel.bottom()) return std::move(wrap.top(at.y - kFlyoutRow).child(std::move(row)).child(std::move(bar)));
  return std::move(wrap.top(at.y).child(std::move(bar)).child(std::move(row)));
}

}  // namespace pivra::shot_picker
