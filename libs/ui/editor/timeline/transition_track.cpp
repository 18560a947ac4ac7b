// The transitions at the cuts of the video row: a small chip centred on a
// cut that has one (as wide as the transition, stretched from either edge),
// a round "+" on the others while the pointer is over the row (drawn over
// the playhead, which often stands on a cut just made), and the picker of
// the 13 kinds, each its icon and name, that a "+" opens above its cut. What a chip shows
// is what the export plays: the same room rule bounds both.

#include <algorithm>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "model/project/clip_ops.h"
#include "ui/editor/overlay_layer.h"
#include "ui/editor/timeline/chip_presses.h"
#include "ui/editor/timeline/chip_strip.h"
#include "ui/editor/timeline/segment_chips.h"
#include "ui/editor/timeline/timeline.h"
#include "ui/editor/timeline/timeline_state.h"
#include "ui/toolkit/contrast.h"
#include "ui/toolkit/tooltips.h"
#include "ui/toolkit/widgets.h"

namespace pivra::editor {

using project::TransitionKind;
using toolkit::Icon;

const TransitionKindLook& transition_kind_look(TransitionKind kind) {
  // In TransitionKind's order; the code is the number the element ids carry.
  static constexpr TransitionKindLook kLooks[] = {
      {"transition-kind-crossfade", Icon::ArrowsOutLineHorizontal, 0},
      {"transition-kind-fade-in", Icon::Eye, 5},
      {"transition-kind-fade-out", Icon::EyeSlash, 6},
      {"transition-kind-fade-black", Icon::Circle, 1},
      {"transition-kind-fade-white", Icon::Circle, 2},
      {"transition-kind-fade-up", Icon::CaretUp, 7},
      {"transition-kind-fade-down", Icon::CaretDown, 8},
      {"transition-kind-fade-left", Icon::CaretLeft, 9},
      {"transition-kind-fade-right", Icon::CaretRight, 10},
      {"transition-kind-fade-zoom", Icon::CornersOut, 11},
      {"transition-kind-fade-blur", Icon::Blur, 12},
      {"transition-kind-slide-left", Icon::CaretLeft, 3},
      {"transition-kind-slide-right", Icon::CaretRight, 4},
  };
  const auto i = static_cast<std::size_t>(kind);
  return kLooks[i < std::size(kLooks) ? i : 0];
}

std::string transition_kind_label(TransitionKind kind) { return manager::t(transition_kind_look(kind).label); }

const project::ClipTransition* transition_at(const project::EditDecision& edit, std::size_t cut) {
  for (const auto& t : edit.transitions)
    if (t.boundary == cut) return &t;
  return nullptr;
}
project::ClipTransition* transition_at(project::EditDecision& edit, std::size_t cut) {
  // To change: the list is copied first where an undo step or a save shares it.
  const project::ClipTransition* t = transition_at(std::as_const(edit), cut);
  return t ? &edit.transitions.edit(static_cast<std::size_t>(t - edit.transitions.data())) : nullptr;
}

std::uint64_t transition_ceiling(const project::EditDecision& edit, std::size_t cut) {
  return std::max(project::max_transition_ms(edit.clips, cut, edit.transitions), kShortestTransitionMs);
}

std::uint64_t clamp_transition_ms(const project::EditDecision& edit, std::size_t cut, std::uint64_t wanted) {
  return std::clamp(wanted, kShortestTransitionMs, transition_ceiling(edit, cut));
}

std::optional<ChipPlace> transition_chip_place(const std::vector<ClipSpan>& spans, std::uint64_t total,
                                               const project::ClipTransition& t) {
  if (t.boundary + 1 >= spans.size()) return std::nullopt;
  const float tot = static_cast<float>(std::max<std::uint64_t>(total, 1));
  const float cut = static_cast<float>(spans[t.boundary].after) / tot;
  const float width = std::max(static_cast<float>(t.duration_ms) / tot, 0.005f);
  return ChipPlace{std::max(cut - width / 2, 0.0f), width};
}

void choose_transition_kind(EditorView& v, std::size_t cut, TransitionKind kind, Cx& cx) {
  if (!v.project) return;
  project::EditDecision& edit = v.project->edit;
  if (transition_at(edit, cut)) {
    v.set_transition_kind(cut, kind);
    v.transition_popover.reset();
    return;
  }
  v.transition_popover.reset();
  // The room the neighbours leave: the whole shorter clip, or half of it
  // when it already has a transition at its other end.
  const std::uint64_t room = project::max_transition_ms(edit.clips, cut, edit.transitions);
  if (room < kShortestTransitionMs) {
    v.show_toast(manager::t("transition-too-short"));
    return;
  }
  v.snapshot_for_undo();
  edit.transitions.push_back(project::ClipTransition{cut, kind, std::min(room, kNewTransitionMs)});
  v.selected_cut = cut;
  v.inspector_tab = InspectorTab::Transition;
  v.save_edit();
  v.transition_handles(cx);
}

void set_transition_duration(EditorView& v, std::size_t cut, std::uint64_t ms) {
  v.transition_duration_menu_open = false;
  v.snapshot_for_undo();
  if (!v.project) return;
  if (project::ClipTransition* t = transition_at(v.project->edit, cut)) {
    t->duration_ms = clamp_transition_ms(v.project->edit, cut, ms);
  }
  v.save_edit();
}

std::optional<gui::Menu> transition_menu_for(const EditorView& v, std::size_t cut, gui::WeakEntity<EditorView> self) {
  if (!v.project || !transition_at(v.project->edit, cut)) return std::nullopt;
  gui::Menu menu{"transition-menu", {}};
  menu.items.push_back(menu_entry("editor-change-transition", self, [cut](EditorView& view, Cx&) {
    view.selected_cut = cut;
    view.inspector_tab = InspectorTab::Transition;
    view.transition_panel = cut;
  }));
  menu.items.push_back(menu_entry("transition-delete", self, [cut](EditorView& view, Cx&) {
    view.delete_transition(cut);
    view.show_toast(manager::t("transition-deleted"));
  }));
  return menu;
}

namespace {

// Two columns of kinds, each its icon and name; a floating box is not
// measured from its rows: its height is theirs.
constexpr float kPickerWidth = 300, kKindRowHeight = 28;
constexpr float kPickerHeight = ((kTransitionKindCount + 1) / 2) * (kKindRowHeight + 4) - 4 + 2 * 6 + 2;

template <class F>
gui::Listener<gui::MouseDownEvent> stopping_press(Cx& cx, F act) {
  // Acting on the press itself: a press stopped here has no click after it.
  return cx.listener<gui::MouseDownEvent>([act](EditorView& v, const gui::MouseDownEvent& e, gui::Window& w, Cx& c) {
    w.stop_propagation();
    act(v, e, c);
    c.notify();
  });
}

gui::Element stretch_handle(std::size_t cut, bool left, const EditorTheme& theme, Cx& cx) {
  gui::Element handle = gui::div()
                            .id(fmt::format("tr-{}-{}", cut, left ? "l" : "r"))
                            .absolute()
                            .top(0)
                            .bottom(0)
                            .w(8)
                            .cursor(gui::CursorStyle::ResizeLeftRight)
                            .hover([c = theme.divider](gui::StyleRefinement& s) { s.bg(c); });
  if (left) handle.left(-3);
  else handle.right(-3);
  // The press cannot stop here (the drag would not start): it tells the
  // chip and the clip under it through `cut_press`.
  handle.on_mouse_down(gui::MouseButton::Left,
                     cx.listener<gui::MouseDownEvent>([cut, left](EditorView& v, const gui::MouseDownEvent& e,
                                                                  gui::Window&, Cx& c) {
                       if (v.chip_presses->cut_press) return;
                       on_transition_edge_press(v, cut, !left, e.position.x, c);
                       v.chip_presses->cut_press = Press{cut, e.position};
                     }))
      .on_drag<TransitionEdgeDrag>(TransitionEdgeDrag{}, {});
  return handle;
}

gui::Element transition_chip(std::size_t cut, const ChipPlace& place, const project::ClipTransition& t, bool selected,
                             const EditorTheme& theme, Cx& cx) {
  const TransitionKindLook& look = transition_kind_look(t.kind);
  return gui::div()
      .id(fmt::format("tr-chip-{}", cut))
      .absolute()
      .left(gui::Length::percent(place.left * 100))
      .w(gui::Length::percent(place.width * 100))
      .min_w(22)
      .top(2)
      .h(16)
      .rounded(5)
      // The selected tint laid over the panel colour: the clip under the chip never shows through.
      .bg(selected ? toolkit::contrast::over(theme.accent_active_bg, theme.panel_bg) : theme.panel_bg)
      .border(1)
      .border_color(selected ? theme.accent : theme.divider)
      .flex_row()
      .items_center()
      .justify_center()
      .cursor(gui::CursorStyle::PointingHand)
      .tooltip(toolkit::widgets::text_tip(manager::t(look.label), theme.tip_colors()))
      .child(toolkit::icon(look.icon, theme.text_secondary, 10))
      .child(stretch_handle(cut, true, theme, cx))
      .child(stretch_handle(cut, false, theme, cx))
      .on_mouse_down(gui::MouseButton::Left,
                     cx.listener<gui::MouseDownEvent>([cut](EditorView& v, const gui::MouseDownEvent&, gui::Window& w,
                                                            Cx& c) {
                       if (v.chip_presses->cut_press) return;  // a handle took it
                       w.stop_propagation();
                       on_transition_press(v, cut, c);
                     }))
      .on_mouse_down(gui::MouseButton::Right, stopping_press(cx, [cut](EditorView& v, const gui::MouseDownEvent& e, Cx& c) {
                       on_transition_right_press(v, cut, e.position, c);
                     }));
}

gui::Element add_button(std::size_t cut, float at, const EditorTheme& theme, Cx& cx) {
  return gui::div()
      .id(fmt::format("tr-add-{}", cut))
      .absolute()
      .left(gui::Length::percent(std::min(at, 1.0f) * 100))
      .ml(-9)
      .top(2)
      .size(18)
      .rounded(9999)
      .bg(theme.panel_bg)
      .border(1)
      .border_color(theme.divider)
      .flex()
      .items_center()
      .justify_center()
      .cursor(gui::CursorStyle::PointingHand)
      .hover([c = theme.control_bg](gui::StyleRefinement& s) { s.bg(c); })
      .tooltip(toolkit::widgets::message_tip("transition-add", theme.tip_colors()))
      .child(toolkit::icon(Icon::Plus, theme.text_secondary, 10))
      .on_mouse_down(gui::MouseButton::Left, stopping_press(cx, [cut](EditorView& v, const gui::MouseDownEvent&, Cx& c) {
                       on_transition_click(v, cut, c);
                     }));
}

gui::Element picker(std::size_t cut, float at, const EditorTheme& theme, Cx& cx) {
  gui::Element box = gui::div()
                         .id("ed-trans-pick")
                         .absolute()
                         .left(gui::Length::percent(std::clamp(at, 0.02f, 0.98f) * 100))
                         .ml(-kPickerWidth / 2)
                         .bottom(60)
                         .w(kPickerWidth)
                         .h(kPickerHeight)
                         .flex_col()
                         .gap(4)
                         .p(6)
                         .rounded(10)
                         .bg(theme.panel_bg)
                         .border(1)
                         .border_color(theme.divider)
                         .shadow(gui::BoxShadow{gui::rgba(0x00000059), {0, 4}, 12, 0})
                         .occlude()
                         .on_mouse_down(gui::MouseButton::Left,
                                        [](const gui::MouseDownEvent&, gui::Window& w, gui::App&) { w.stop_propagation(); });
  box.children(transition_kind_grid([&](TransitionKind kind) {
    return gui::div()
        .id(fmt::format("tr-kind-{}", transition_kind_look(kind).code))
        .rounded(8)
        .bg(theme.hover_bg)
        .hover([c = theme.control_bg](gui::StyleRefinement& s) { s.bg(c); })
        .cursor(gui::CursorStyle::PointingHand)
        .child(transition_kind_face(kind, theme.text, kKindRowHeight))
        .on_mouse_down(gui::MouseButton::Left, stopping_press(cx, [cut, kind](EditorView& v, const gui::MouseDownEvent&, Cx& c) {
          choose_transition_kind(v, cut, kind, c);
        }));
  }));
  return gui::deferred(toolkit::widgets::fade_slide_in(std::move(box), "ed-trans-pick-in"), kTransitionPickerLayer);
}

}  // namespace

void add_transition_items(gui::Element& lane, EditorView& v, const std::vector<ClipSpan>& spans, std::uint64_t total,
                          const EditorTheme& theme, Cx& cx) {
  if (!v.project || spans.size() < 2) return;
  const project::EditDecision& edit = v.project->edit;
  const LaneWindow window = lane_window(v);
  for (std::size_t b = 0; b + 1 < spans.size(); ++b) {
    const project::ClipTransition* t = transition_at(std::as_const(edit), b);
    if (!t) continue;
    const ChipPlace place = *transition_chip_place(spans, total, *t);
    // At least 22 px wide, from its left edge.
    if (!window.shows({place.left, std::max(place.width, 22 / std::max(lane_px(v), 1.0f))})) continue;
    lane.child(transition_chip(b, place, *t, v.selected_cut == b, theme, cx));
  }
}

gui::Element render_transition_adds(EditorView& v, const std::vector<ClipSpan>& spans, std::uint64_t total,
                                    const EditorTheme& theme, Cx& cx) {
  gui::Element layer = gui::div().id("tl-transition-adds").absolute().top(kRulerHeight + kLaneGap).left(0).right(0).h(56);
  if (!v.project || spans.size() < 2) return layer;
  const project::EditDecision& edit = v.project->edit;
  const float tot = static_cast<float>(std::max<std::uint64_t>(total, 1));
  // Only the "+" wholly in view: drawn over the lanes, one at the view's
  // edge would reach over the track headers.
  const LaneWindow window = lane_window(v);
  const float half_plus = 9 / std::max(lane_px(v), 1.0f);
  for (std::size_t b = 0; b + 1 < spans.size(); ++b) {
    const float cut = static_cast<float>(spans[b].after) / tot;
    if (transition_at(std::as_const(edit), b)) continue;
    if ((v.timeline_state->clips_lane_hovered || v.transition_popover == b) && cut - half_plus >= window.from &&
        cut + half_plus <= window.to)
      layer.child(add_button(b, cut, theme, cx));
  }
  if (v.transition_popover && *v.transition_popover + 1 < spans.size()) {
    const std::size_t b = *v.transition_popover;
    layer.child(picker(b, static_cast<float>(spans[b].after) / tot, theme, cx));
  }
  return layer;
}

gui::Element transition_kind_face(TransitionKind kind, gui::Rgba color, float height) {
  const TransitionKindLook& look = transition_kind_look(kind);
  return gui::div()
      .flex_row()
      .items_center()
      .gap(6)
      .h(height)
      .px(8)
      .min_w(0)
      .child(toolkit::icon(look.icon, color, 16))
      .child(gui::text(manager::t(look.label)).text_size(12).text_color(color).whitespace_nowrap().truncate());
}

std::vector<gui::Element> transition_kind_grid(const std::function<gui::Element(TransitionKind)>& tile) {
  std::vector<gui::Element> rows;
  for (std::size_t k = 0; k < kTransitionKindCount; k += 2) {
    gui::Element row = gui::div().flex_none().flex_row().gap(4);
    for (std::size_t j = k; j < k + 2; ++j) {
      gui::Element cell = j < kTransitionKindCount ? tile(static_cast<TransitionKind>(j)) : gui::div();
      row.child(std::move(cell).flex_1().flex_basis(0).min_w(0));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace pivra::editor
