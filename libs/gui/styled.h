#pragma once
// The style builder: one set of methods shared by elements and by the style
// patches of hover, active and drag-over states. Every method exists for
// lvalues (returns D&) and for temporaries (returns D&&) so that chains on a
// freshly built element move instead of copying.

#include <utility>

#include "gui/style.h"

namespace pivra::gui {

#define PIVRA_STYLE(name, params, ...)                         \
  D& name params& {                                            \
    [[maybe_unused]] Style& s = self().style_mut();            \
    __VA_ARGS__;                                               \
    return self();                                             \
  }                                                            \
  D&& name params&& {                                          \
    [[maybe_unused]] Style& s = self().style_mut();            \
    __VA_ARGS__;                                               \
    return std::move(self());                                  \
  }

template <class D>
class Styled {
 public:
  // Flex container
  PIVRA_STYLE(flex, (), s.display = Display::Flex)
  PIVRA_STYLE(flex_row, (), s.display = Display::Flex; s.direction = FlexDirection::Row)
  PIVRA_STYLE(flex_col, (), s.display = Display::Flex; s.direction = FlexDirection::Column)
  PIVRA_STYLE(flex_wrap, (), s.wrap = FlexWrap::Wrap)
  PIVRA_STYLE(flex_nowrap, (), s.wrap = FlexWrap::NoWrap)
  PIVRA_STYLE(gap, (float v), s.gap = {v, v})
  PIVRA_STYLE(gap_x, (float v), s.gap.width = v)
  PIVRA_STYLE(gap_y, (float v), s.gap.height = v)
  // Flex item
  PIVRA_STYLE(flex_grow, (float v = 1), s.grow = v)
  PIVRA_STYLE(flex_shrink, (float v = 1), s.shrink = v)
  PIVRA_STYLE(flex_shrink_0, (), s.shrink = 0)
  PIVRA_STYLE(flex_basis, (Length v), s.basis = v)
  PIVRA_STYLE(flex_basis, (float v), s.basis = Length::px(v))
  PIVRA_STYLE(flex_1, (), s.grow = 1; s.shrink = 1; s.basis = Length::percent(0))
  PIVRA_STYLE(flex_none, (), s.grow = 0; s.shrink = 0)
  // Alignment
  PIVRA_STYLE(items_start, (), s.align_items = Align::Start)
  PIVRA_STYLE(items_end, (), s.align_items = Align::End)
  PIVRA_STYLE(items_center, (), s.align_items = Align::Center)
  PIVRA_STYLE(items_stretch, (), s.align_items = Align::Stretch)
  PIVRA_STYLE(items_baseline, (), s.align_items = Align::Baseline)
  PIVRA_STYLE(self_start, (), s.align_self = Align::Start)
  PIVRA_STYLE(self_end, (), s.align_self = Align::End)
  PIVRA_STYLE(self_center, (), s.align_self = Align::Center)
  PIVRA_STYLE(self_stretch, (), s.align_self = Align::Stretch)
  PIVRA_STYLE(content_start, (), s.align_content = Align::Start)
  PIVRA_STYLE(content_center, (), s.align_content = Align::Center)
  PIVRA_STYLE(content_end, (), s.align_content = Align::End)
  PIVRA_STYLE(content_stretch, (), s.align_content = Align::Stretch)
  PIVRA_STYLE(justify_start, (), s.justify = Justify::Start)
  PIVRA_STYLE(justify_end, (), s.justify = Justify::End)
  PIVRA_STYLE(justify_center, (), s.justify = Justify::Center)
  PIVRA_STYLE(justify_between, (), s.justify = Justify::SpaceBetween)
  PIVRA_STYLE(justify_around, (), s.justify = Justify::SpaceAround)
  PIVRA_STYLE(justify_evenly, (), s.justify = Justify::SpaceEvenly)
  // Sizes: plain numbers are logical pixels; Length gives % and auto.
  PIVRA_STYLE(w, (Length v), s.width = v)
  PIVRA_STYLE(w, (float v), s.width = Length::px(v))
  PIVRA_STYLE(h, (Length v), s.height = v)
  PIVRA_STYLE(h, (float v), s.height = Length::px(v))
  PIVRA_STYLE(size, (float v), s.width = s.height = Length::px(v))
  PIVRA_STYLE(w_full, (), s.width = Length::full())
  PIVRA_STYLE(h_full, (), s.height = Length::full())
  PIVRA_STYLE(size_full, (), s.width = s.height = Length::full())
  PIVRA_STYLE(min_w, (Length v), s.min_width = v)
  PIVRA_STYLE(min_w, (float v), s.min_width = Length::px(v))
  PIVRA_STYLE(min_h, (Length v), s.min_height = v)
  PIVRA_STYLE(min_h, (float v), s.min_height = Length::px(v))
  PIVRA_STYLE(max_w, (Length v), s.max_width = v)
  PIVRA_STYLE(max_w, (float v), s.max_width = Length::px(v))
  PIVRA_STYLE(max_h, (Length v), s.max_height = v)
  PIVRA_STYLE(max_h, (float v), s.max_height = Length::px(v))
  // Padding and margin (margins may be negative)
  PIVRA_STYLE(p, (float v), s.padding = {Length::px(v), Length::px(v), Length::px(v), Length::px(v)})
  PIVRA_STYLE(px, (float v), s.padding.left = s.padding.right = Length::px(v))
  PIVRA_STYLE(py, (float v), s.padding.top = s.padding.bottom = Length::px(v))
  PIVRA_STYLE(pt, (float v), s.padding.top = Length::px(v))
  PIVRA_STYLE(pr, (float v), s.padding.right = Length::px(v))
  PIVRA_STYLE(pb, (float v), s.padding.bottom = Length::px(v))
  PIVRA_STYLE(pl, (float v), s.padding.left = Length::px(v))
  PIVRA_STYLE(m, (float v), s.margin = {Length::px(v), Length::px(v), Length::px(v), Length::px(v)})
  PIVRA_STYLE(mx, (float v), s.margin.left = s.margin.right = Length::px(v))
  PIVRA_STYLE(my, (float v), s.margin.top = s.margin.bottom = Length::px(v))
  PIVRA_STYLE(mt, (float v), s.margin.top = Length::px(v))
  PIVRA_STYLE(mr, (float v), s.margin.right = Length::px(v))
  PIVRA_STYLE(mb, (float v), s.margin.bottom = Length::px(v))
  PIVRA_STYLE(ml, (float v), s.margin.left = Length::px(v))
  PIVRA_STYLE(mx_auto, (), s.margin.left = s.margin.right = Length::auto_())
  // Position
  PIVRA_STYLE(relative, (), s.position = Position::Relative)
  PIVRA_STYLE(absolute, (), s.position = Position::Absolute)
  PIVRA_STYLE(top, (float v), s.inset.top = Length::px(v))
  PIVRA_STYLE(right, (float v), s.inset.right = Length::px(v))
  PIVRA_STYLE(bottom, (float v), s.inset.bottom = Length::px(v))
  PIVRA_STYLE(left, (float v), s.inset.left = Length::px(v))
  PIVRA_STYLE(top, (Length v), s.inset.top = v)
  PIVRA_STYLE(right, (Length v), s.inset.right = v)
  PIVRA_STYLE(bottom, (Length v), s.inset.bottom = v)
  PIVRA_STYLE(left, (Length v), s.inset.left = v)
  PIVRA_STYLE(inset, (float v), s.inset = {Length::px(v), Length::px(v), Length::px(v), Length::px(v)})
  // Overflow
  PIVRA_STYLE(overflow_hidden, (), s.overflow_x = s.overflow_y = Overflow::Hidden)
  PIVRA_STYLE(overflow_x_hidden, (), s.overflow_x = Overflow::Hidden)
  PIVRA_STYLE(overflow_y_hidden, (), s.overflow_y = Overflow::Hidden)
  PIVRA_STYLE(overflow_scroll, (), s.overflow_x = s.overflow_y = Overflow::Scroll)
  PIVRA_STYLE(overflow_x_scroll, (), s.overflow_x = Overflow::Scroll)
  PIVRA_STYLE(overflow_y_scroll, (), s.overflow_y = Overflow::Scroll)
  // Paint
  PIVRA_STYLE(bg, (Rgba c), s.background = c)
  PIVRA_STYLE(bg, (Hsla c), s.background = to_rgba(c))
  PIVRA_STYLE(opacity, (float v), s.opacity = v)
  PIVRA_STYLE(rounded, (float v), s.radius = {v, v, v, v})
  PIVRA_STYLE(rounded_full, (), s.radius = {9999, 9999, 9999, 9999})
  PIVRA_STYLE(rounded_tl, (float v), s.radius.top_left = v)
  PIVRA_STYLE(rounded_tr, (float v), s.radius.top_right = v)
  PIVRA_STYLE(rounded_br, (float v), s.radius.bottom_right = v)
  PIVRA_STYLE(rounded_bl, (float v), s.radius.bottom_left = v)
  PIVRA_STYLE(rounded_t, (float v), s.radius.top_left = s.radius.top_right = v)
  PIVRA_STYLE(rounded_b, (float v), s.radius.bottom_left = s.radius.bottom_right = v)
  PIVRA_STYLE(rounded_l, (float v), s.radius.top_left = s.radius.bottom_left = v)
  PIVRA_STYLE(rounded_r, (float v), s.radius.top_right = s.radius.bottom_right = v)
  PIVRA_STYLE(border, (float v = 1), s.border_widths = {v, v, v, v})
  PIVRA_STYLE(border_t, (float v = 1), s.border_widths.top = v)
  PIVRA_STYLE(border_r, (float v = 1), s.border_widths.right = v)
  PIVRA_STYLE(border_b, (float v = 1), s.border_widths.bottom = v)
  PIVRA_STYLE(border_l, (float v = 1), s.border_widths.left = v)
  PIVRA_STYLE(border_color, (Rgba c), s.border_color = c)
  PIVRA_STYLE(border_color, (Hsla c), s.border_color = to_rgba(c))
  PIVRA_STYLE(shadow, (BoxShadow v), s.shadows.push_back(v))
  PIVRA_STYLE(shadow_none, (), s.shadows.clear())
  PIVRA_STYLE(cursor, (CursorStyle c), s.cursor = c)
  PIVRA_STYLE(cursor_pointer, (), s.cursor = CursorStyle::PointingHand)
  PIVRA_STYLE(invisible, (), s.visible = false)
  PIVRA_STYLE(hidden, (), s.display = Display::None)
  // Text (inherited by descendants)
  PIVRA_STYLE(text_color, (Rgba c), s.text.color = c)
  PIVRA_STYLE(text_color, (Hsla c), s.text.color = to_rgba(c))
  PIVRA_STYLE(text_size, (float v), s.text.size = v)
  PIVRA_STYLE(font_family, (std::string v), s.text.family = std::move(v))
  PIVRA_STYLE(font_weight, (int v), s.text.weight = v)
  PIVRA_STYLE(line_height, (float v), s.text.line_height = v)
  PIVRA_STYLE(italic, (), s.text.italic = true)
  PIVRA_STYLE(whitespace_nowrap, (), s.text.white_space = WhiteSpace::NoWrap)
  PIVRA_STYLE(whitespace_normal, (), s.text.white_space = WhiteSpace::Normal)
  PIVRA_STYLE(text_ellipsis, (), s.text.overflow = TextOverflow::Ellipsis)
  PIVRA_STYLE(line_clamp, (int lines), s.text.max_lines = lines)
  PIVRA_STYLE(truncate, (), s.text.white_space = WhiteSpace::NoWrap; s.text.overflow = TextOverflow::Ellipsis;
              s.overflow_x = Overflow::Hidden)
  PIVRA_STYLE(text_left, (), s.text.align = TextAlign::Left)
  PIVRA_STYLE(text_center, (), s.text.align = TextAlign::Center)
  PIVRA_STYLE(text_right, (), s.text.align = TextAlign::Right)

 private:
  D& self() { return static_cast<D&>(*this); }
};

#undef PIVRA_STYLE

// The target of hover(), active() and drag_over() patches.
class StyleRefinement : public Styled<StyleRefinement> {
 public:
  explicit StyleRefinement(Style& s) : style_(s) {}
  Style& style_mut() { return style_; }

 private:
  Style& style_;
};

}  // namespace pivra::gui
