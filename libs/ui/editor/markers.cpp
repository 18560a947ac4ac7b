// Markers: adding one at the playhead, selecting, the pending label or note
// and its commit, the kind, deleting, the marker's menu, and its flags along
// the ruler.

#include "ui/editor/markers.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/diag.h"
#include "base/saturating.h"
#include "base/utf8.h"
#include "i18n/manager.h"
#include "ui/editor/dialogs/marker_state.h"
#include "ui/editor/panels.h"
#include "ui/editor/timeline/chip_strip.h"
#include "ui/editor/timeline/segment_chips.h"
#include "ui/editor/timeline/timeline.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/textinput.h"
#include "ui/toolkit/tooltips.h"
#include "ui/toolkit/widgets.h"

namespace pivra::editor {

namespace {

namespace ti = toolkit::textinput;

struct KindLook {
  const char* label;
  const char* name;
  std::uint32_t color;
};
constexpr std::array<KindLook, kMarkerKinds> kKinds{{
    {"marker-kind-a-roll", "a_roll", 0x2547D1},
    {"marker-kind-b-roll", "b_roll", 0x0EA5E9},
    {"marker-kind-overlay", "overlay", 0xF59E0B},
    {"marker-kind-text", "text", 0xA78BFA},
    {"marker-kind-zoom", "zoom", 0x6A5ACD},
    {"marker-kind-layout", "layout", 0x34D399},
    {"marker-kind-cut", "cut", 0xE23D7A},
    {"marker-kind-note", "note", 0xEAB308},
}};
const KindLook& look(MarkerKind kind) { return kKinds[std::min<std::size_t>(std::size_t(kind), kMarkerKinds - 1)]; }

constexpr std::uint64_t kMarkerLengthMs = 1000, kMarkerMinMs = 200;

project::EditItems<marker::Marker>* markers_of(EditorView& v) { return v.project ? &v.project->edit.markers : nullptr; }

ti::InputSel to_input(TextSelection s) { return {std::size_t(s.start), std::size_t(s.end)}; }
TextSelection from_input(ti::InputSel s) { return {s.anchor, s.caret}; }

}  // namespace

std::string marker_kind_label(MarkerKind kind) { return manager::t(look(kind).label); }
gui::Rgba marker_kind_color(MarkerKind kind) { return gui::rgb(look(kind).color); }
std::string_view marker_kind_name(MarkerKind kind) { return look(kind).name; }

std::string marker_time_text(std::uint64_t ms) {
  const std::uint64_t cs = ms / 10 % 100, s = ms / 1000 % 60, m = ms / 60000 % 60;
  if (ms < 3'600'000) return fmt::format("{:02}:{:02}.{:02}", m, s, cs);
  return fmt::format("{}:{:02}:{:02}.{:02}", ms / 3'600'000, m, s, cs);
}

void EditorView::select_marker(std::size_t index, Cx& cx) {
  commit_marker_text(*this);
  if (marker_ui->marker_dialog && *marker_ui->marker_dialog != index) {
    marker_ui->marker_dialog.reset();
    marker_ui->marker_kind_menu_open = false;
  }
  clear_item_selections();
  selected_marker = index;
  inspector_tab = InspectorTab::Marker;
  show_markers = true;
  playing = false;
  if (project && index < project->edit.markers.size()) {
    const marker::Marker& m = project->edit.markers[index];
    marker_ui->last_marker_kind = static_cast<std::uint8_t>(m.kind);
    playhead_ms = std::min(m.start_ms, duration_ms);
    play_started_at.reset();
    start_preview(false, cx);
  }
}

void add_marker_at_playhead(EditorView& v, Cx& cx) {
  project::EditItems<marker::Marker>* markers = markers_of(v);
  if (!markers) return;
  const std::uint64_t d = std::max<std::uint64_t>(v.duration_ms, 1);
  const auto too_short = [&] { v.show_toast_text(manager::t("marker-clip-too-short"), false); };
  if (d < kMarkerMinMs) return too_short();
  std::uint64_t start = std::min(v.playhead_ms, d - 1);
  const std::uint64_t length = std::min(d, kMarkerLengthMs);
  std::uint64_t end = std::min(d, start + length);
  if (end - start < kMarkerMinMs) {
    // Near the end: the marker moves back so that it keeps its length.
    end = std::min(start + kMarkerMinMs, d);
    start = end > length ? end - length : 0;
    if (end - start < kMarkerMinMs) return too_short();
  }
  v.snapshot_for_undo();
  std::uint64_t id = 1;
  for (const auto& m : *markers) id = std::max(id, base::add_sat(m.id, 1));
  const MarkerKind kind =
      static_cast<MarkerKind>(std::min<std::size_t>(v.marker_ui->last_marker_kind, kMarkerKinds - 1));
  marker::Marker m = marker::Marker::make(id, kind, start, std::max(end, start + 1));
  const auto same_kind = std::count_if(markers->begin(), markers->end(), [&](const auto& o) { return o.kind == kind; });
  m.label = fmt::format("{} {}", marker_kind_label(kind), same_kind + 1);
  // In its place by start (its id is the highest): the list made once at
  // its new length, where an append to the copy the undo step shares and a
  // sort of the whole list copied it three times (10^5 markers: tens of ms).
  const auto at = static_cast<std::size_t>(
      std::upper_bound(markers->begin(), markers->end(), m.start_ms,
                       [](std::uint64_t t, const marker::Marker& o) { return t < o.start_ms; }) -
      markers->begin());
  std::vector<marker::Marker> next;
  next.reserve(markers->size() + 1);
  next.insert(next.end(), markers->begin(), markers->begin() + static_cast<std::ptrdiff_t>(at));
  next.push_back(m);
  next.insert(next.end(), markers->begin() + static_cast<std::ptrdiff_t>(at), markers->end());
  *markers = std::move(next);
  marker::sort_markers(*markers);  // only a list out of order before is sorted (and copied) again
  if ((*markers)[at].id == id) v.selected_marker = at;
  else
    for (std::size_t i = 0; i < markers->size(); ++i)
      if ((*markers)[i].id == id) v.selected_marker = i;
  v.inspector_tab = InspectorTab::Marker;
  v.show_markers = true;
  v.playing = false;
  diag::log(fmt::format("op: add marker {} at {}", id, start));
  v.save_edit();
  v.playhead_ms = std::min(m.start_ms, v.duration_ms);
  v.play_started_at.reset();
  v.start_preview(false, cx);
}

void delete_marker(EditorView& v, std::size_t index) {
  commit_marker_text(v);
  project::EditItems<marker::Marker>* markers = markers_of(v);
  if (!markers || index >= markers->size()) return;
  v.snapshot_for_undo();
  markers->erase(markers->begin() + static_cast<std::ptrdiff_t>(index));
  v.selected_marker.reset();
  if (v.marker_ui->marker_dialog == index) {
    v.marker_ui->marker_dialog.reset();
    v.marker_text_input.reset();
    v.marker_ui->marker_kind_menu_open = false;
  } else if (v.marker_ui->marker_dialog && *v.marker_ui->marker_dialog > index) {
    --*v.marker_ui->marker_dialog;
  }
  v.marker_menu.reset();
  v.save_edit();
  v.show_toast_text(manager::t("marker-deleted"), false);
}

void commit_marker_text(EditorView& v) {
  std::optional<MarkerTextInput> pending = std::exchange(v.marker_text_input, std::nullopt);
  if (!pending || !v.selected_marker) return;
  const std::string value(base::trim_unicode_space(pending->text));
  project::EditItems<marker::Marker>* markers = markers_of(v);
  // The text goes to the marker it was typed for, which is the selected one.
  const std::size_t index = pending->marker;
  if (markers && index < markers->size()) {
    const std::string& stored = pending->which == 0 ? (*markers)[index].label : (*markers)[index].note;
    if (stored == value) return;
  }
  v.snapshot_for_undo();
  if (markers && index < markers->size()) {
    marker::Marker& m = markers->edit(index);
    (pending->which == 0 ? m.label : m.note) = value;
  }
  v.save_edit();
}

void marker_text_key(EditorView& v, const std::string& key, bool shift) {
  if (key == "enter" || key == "return") return commit_marker_text(v);
  if (key == "escape") {
    v.marker_text_input.reset();
    return;
  }
  if (!v.marker_text_input) return;
  std::string& text = v.marker_text_input->text;
  ti::InputSel sel = to_input(v.text_selection).clamped(text);
  if (key == "backspace") ti::delete_backward(text, sel);
  else if (key == "delete") ti::delete_forward(text, sel);
  else if (key == "left" || key == "right") toolkit::widgets::input_move_caret(text, sel, key == "left", shift);
  else return;
  v.text_selection = from_input(sel);
}

void click_marker_text_field(EditorView& v, std::size_t index, std::uint8_t which, int click_count) {
  const bool typing_here = v.marker_text_input && v.marker_text_input->which == which &&
                           v.marker_text_input->marker == index && v.selected_marker == index;
  if (!typing_here) {
    commit_marker_text(v);
    project::EditItems<marker::Marker>* markers = markers_of(v);
    if (markers && index < markers->size()) {
      std::string text = which == 0 ? (*markers)[index].label : (*markers)[index].note;
      const std::uint64_t chars = base::utf8_char_count(text);
      v.end_pending_text_edits();
      v.selected_marker = index;
      v.marker_ui->marker_kind_menu_open = false;
      v.marker_text_input = MarkerTextInput{index, which, std::move(text)};
      v.text_selection = {chars, chars};
      v.marked_range.reset();
    }
  }
  if (click_count >= 2) v.select_all_text();
}

void toggle_marker_kind_menu(EditorView& v) {
  commit_marker_text(v);
  v.marker_ui->marker_kind_menu_open = !v.marker_ui->marker_kind_menu_open;
}

void set_marker_kind(EditorView& v, std::size_t index, MarkerKind kind) {
  commit_marker_text(v);
  project::EditItems<marker::Marker>* markers = markers_of(v);
  if (markers && index < markers->size() && (*markers)[index].kind != kind) {
    v.snapshot_for_undo();
    markers->edit(index).kind = kind;
    v.marker_ui->last_marker_kind = static_cast<std::uint8_t>(kind);
    v.save_edit();
  }
  v.marker_ui->marker_kind_menu_open = false;
}

void open_marker_dialog(EditorView& v, std::size_t index, Cx& cx) {
  v.clear_interaction();
  v.select_marker(index, cx);
  v.marker_ui->marker_dialog = index;
  v.marker_ui->marker_kind_menu_open = false;
  v.marker_text_input.reset();
}

void close_marker_dialog(EditorView& v) {
  commit_marker_text(v);
  v.marker_ui->marker_dialog.reset();
  v.marker_ui->marker_kind_menu_open = false;
  v.marker_text_input.reset();
}

std::optional<gui::Menu> marker_menu_for(const EditorView& v, std::size_t index, gui::WeakEntity<EditorView> self) {
  if (!v.project || index >= v.project->edit.markers.size()) return std::nullopt;
  gui::Menu menu{"marker-menu", {}};
  menu.items.push_back(menu_entry("editor-jump-to-start", self, [index](EditorView& view, Cx& cx) {
    if (!view.project || index >= view.project->edit.markers.size()) return;
    view.playing = false;
    view.playhead_ms = std::min(view.project->edit.markers[index].start_ms, view.duration_ms);
    view.play_started_at.reset();
    view.start_preview(false, cx);
  }));
  menu.items.push_back(menu_entry("common-edit", self, [index](EditorView& view, Cx& cx) {
    open_marker_dialog(view, index, cx);
  }));
  menu.items.push_back(menu_entry("common-remove", self, [index](EditorView& view, Cx&) { delete_marker(view, index); }));
  return menu;
}

namespace {

// A flag is at most this wide; one with less room before the next flag
// than its icon and a few letters shows only its colour.
constexpr float kFlagMaxPx = 160, kFlagPad = 6;
constexpr ChipRow kFlagRow{1, kRulerHeight - 2};

std::string flag_label(const marker::Marker& m) { return m.label.empty() ? marker_kind_label(m.kind) : m.label; }
std::string flag_tip(const marker::Marker& m) {
  return fmt::format("{} · {}–{}", flag_label(m), marker_time_text(m.start_ms), marker_time_text(m.end_ms));
}

// A press on a flag, its own element's or a painted one's: the marker's, not the ruler's seek.
void flag_press(EditorView& view, std::size_t i, const gui::MouseDownEvent& e, gui::Window& w, Cx& c) {
  w.stop_propagation();
  if (e.button == gui::MouseButton::Right) {
    view.clear_interaction();
    view.select_marker(i, c);
    view.marker_menu = MenuAt{i, e.position};
  } else if (e.button == gui::MouseButton::Left) {
    if (e.click_count >= 2) open_marker_dialog(view, i, c);
    else view.select_marker(i, c);
  }
  c.notify();
}

// `shown_times`: the marker with its times on the edited timeline, for its tip.
gui::Element flag_element(const marker::Marker& m, const marker::Marker& shown_times, std::size_t i, float left,
                          bool selected, const EditorTheme& theme, Cx& cx) {
  const gui::Rgba color = marker_kind_color(m.kind);
  const gui::Rgba ink = chip_ink(color, theme.on_accent);
  return gui::div()
      .id("mk-flag", i)
      .absolute()
      .top(kFlagRow.top)
      .left(gui::Length::percent(left * 100))
      .h(kFlagRow.height)
      .max_w(kFlagMaxPx)
      .px(kFlagPad)
      .rounded(5)
      .bg(color.with_alpha(selected ? 1.0f : 0.85f))
      .border(1)
      .border_color(selected ? theme.text : color)
      .flex_row()
      .items_center()
      .gap(4)
      .overflow_hidden()
      .cursor(gui::CursorStyle::PointingHand)
      .tooltip(toolkit::widgets::text_tip(flag_tip(shown_times), theme.tip_colors()))
      .child(toolkit::icon(toolkit::Icon::Flag, ink, 10))
      .child(gui::text(flag_label(m)).text_size(10).font_weight(600).whitespace_nowrap().text_color(ink))
      .on_any_mouse_down(cx.listener<gui::MouseDownEvent>(
          [i](EditorView& view, const gui::MouseDownEvent& e, gui::Window& w, Cx& c) { flag_press(view, i, e, w, c); }));
}

}  // namespace

gui::Element with_marker_flags(gui::Element ruler, EditorView& v, const EditorTheme& theme, Cx& cx) {
  if (!v.project || !v.show_markers) return ruler;
  const auto& markers = v.project->edit.markers;
  const float px = lane_px(v);
  // A flag covers up to its widest from its start: what the later flags
  // leave of the earlier ones decides which have room for their labels.
  const float flag_w = px > 1 ? kFlagMaxPx / px : 0;
  const LaneWindow window = lane_window(v);
  std::vector<std::size_t> shown_index;
  std::vector<ChipCover> covers;
  // From the places kept while the markers and clips are unchanged; a flag
  // reaches as far as its widest label from its start, whatever its length.
  for (const PlacedChip& c :
       chip_places(v, "mk-flag").in_view(markers, v.project->edit.clips, kWideChipMin, LaneWindow{window.from - flag_w, window.to})) {
    if (!window.shows({c.place.left, flag_w})) continue;
    shown_index.push_back(c.index);
    covers.push_back({c.place.left, c.place.left + flag_w, 0, true, px > 1 ? 5 / px : 0});
  }
  const std::vector<Uncovered> shown = uncovered(covers);
  auto actions = std::make_shared<StripActions>();
  actions->left = [](EditorView& view, const PaintedChip& c, DragEdge, const gui::MouseDownEvent& e, gui::Window& w,
                     Cx& ctx) { flag_press(view, c.index, e, w, ctx); };
  actions->right = [](EditorView& view, const PaintedChip& c, const gui::MouseDownEvent& e, gui::Window& w, Cx& ctx) {
    flag_press(view, c.index, e, w, ctx);
  };
  actions->tip = [](const EditorView& view, std::size_t i) -> std::optional<std::string> {
    if (!view.project || i >= view.project->edit.markers.size()) return std::nullopt;
    return flag_tip(view.on_timeline(view.project->edit.markers[i]));
  };
  LaneChips out(ruler, "mk-flag-strip", StripLook{5, 0, gui::CursorStyle::PointingHand}, std::move(actions), theme, cx,
                0, px);
  for (std::size_t k = 0; k < shown_index.size(); ++k) {
    const std::size_t i = shown_index[k];
    const marker::Marker& m = markers[i];
    const float left = covers[k].left;
    if (px > 1 && shown[k].hidden) continue;
    const bool selected = v.selected_marker == i;
    if (chip_has_room(shown[k].prefix, px, kFlagPad)) {
      out.element(flag_element(m, v.on_timeline(m), i, left, selected, theme, cx));
      continue;
    }
    // Only its colour shows, as far as the next flag.
    const gui::Rgba color = marker_kind_color(m.kind);
    out.paint({i, {left, std::max(shown[k].prefix, px > 1 ? 2 / px : 0.0f)}, kFlagRow,
               color.with_alpha(selected ? 1.0f : 0.85f), selected ? theme.text : color, std::nullopt, {}});
  }
  return ruler;
}

gui::Element render_add_marker_button(const EditorTheme& theme, Cx& cx) {
  return gui::div()
      .id("tl-add-marker")
      .flex_none()
      .h(kRulerHeight)
      .px(6)
      .rounded(6)
      .flex_row()
      .items_center()
      .gap(4)
      .cursor(gui::CursorStyle::PointingHand)
      .hover([c = theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); })
      .tooltip(toolkit::widgets::chip_tip(manager::t("marker-add"), "M", theme.tip_colors()))
      .child(toolkit::icon(toolkit::Icon::Flag, theme.text_secondary, 12))
      .child(toolkit::icon(toolkit::Icon::Plus, theme.text_secondary, 10))
      .on_click(cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
        view.clear_interaction();
        add_marker_at_playhead(view, c);
        c.notify();
      }));
}

}  // namespace pivra::editor
