// The caption row: a bar per caption cue in the cue's own colours, its text
// clipped at the bar's end. A press selects the cue, opens the captions tab
// and shows the cue's first frame; a right press also opens its menu.

#include <algorithm>

#include <fmt/format.h>

#include "ui/editor/inspector/values.h"
#include "ui/editor/timeline/chip_presses.h"
#include "ui/editor/timeline/chip_strip.h"
#include "ui/editor/timeline/segment_chips.h"
#include "ui/services/value_texts.h"

namespace pivra::editor {

CueLook cue_look(const captions::CueStyle* style) {
  CueLook look{gui::rgb(0x636366), gui::rgb(0xF5F5F7), false};
  if (!style) return look;
  if (style->highlight) look.fill = parse_hex_rgba(*style->highlight);
  if (style->color) look.text = parse_hex_rgba(*style->color);
  look.bold = style->bold;
  return look;
}

std::string caption_chip_tip(const captions::CaptionCue& cue) {
  return fmt::format("{}–{} · {}", value_text::clock(cue.start_ms), value_text::clock(cue.end_ms), cue.text);
}

namespace {

std::string one_line(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

void select_cue(EditorView& v, std::size_t index, Cx& cx) {
  if (index >= v.caption_cues.size()) return;
  v.selected_cue = index;
  v.selected_zoom.reset();
  v.selected_overlay.reset();
  v.selected_overlays.clear();
  v.selected_broll.reset();
  v.selected_clip.reset();
  v.selected_cut.reset();
  v.inspector_tab = InspectorTab::Captions;
  v.playing = false;
  v.playhead_ms = std::min(v.caption_cues[index].start_ms, v.duration_ms);
  v.play_started_at.reset();
  v.start_preview(false, cx);
}

}  // namespace

void on_caption_chip_press(EditorView& v, std::size_t index, DragEdge, float, Cx& cx) {
  v.clear_interaction();
  select_cue(v, index, cx);
}

void on_caption_chip_right_press(EditorView& v, std::size_t index, gui::Point at, Cx& cx) {
  v.clear_interaction();
  select_cue(v, index, cx);
  // Set even for a cue that went meanwhile: the window shows the menu only for one that is there.
  v.caption_menu = MenuAt{index, at};
}

namespace {

// The cue gone from the list (and its style); the selection follows the cues after it.
void delete_cue(EditorView& v, std::size_t index) {
  if (index >= v.caption_cues.size()) return;
  v.caption_cues.erase(v.caption_cues.begin() + static_cast<std::ptrdiff_t>(index));
  if (index < v.cue_styles.size()) v.cue_styles.erase(v.cue_styles.begin() + static_cast<std::ptrdiff_t>(index));
  if (v.selected_cue == index) {
    v.selected_cue.reset();
    v.cue_text_input.reset();
  } else if (v.selected_cue && *v.selected_cue > index) {
    --*v.selected_cue;
  }
  if (v.project && v.project->bundle_dir) {
    if (auto saved = captions::save_srt(*v.project->bundle_dir, v.caption_cues); !saved) {
      v.show_toast_text(saved.error(), true);
      return;
    }
    v.save_cue_styles();
  }
  v.show_toast(manager::t("editor-caption-deleted"));
}

}  // namespace

std::optional<gui::Menu> caption_menu_for(const EditorView& v, std::size_t index, gui::WeakEntity<EditorView> self) {
  if (index >= v.caption_cues.size()) return std::nullopt;
  gui::Menu menu{"caption-menu", {}};
  menu.items.push_back(menu_entry("editor-jump-to-start", self, [index](EditorView& view, Cx& cx) {
    select_cue(view, index, cx);
  }));
  menu.items.push_back(menu_entry("common-edit", self, [index](EditorView& view, Cx& cx) {
    select_cue(view, index, cx);
    // The cue's text in the captions panel's field, to be typed over.
    if (index < view.caption_cues.size()) view.cue_text_input = CueTextInput{index, view.caption_cues[index].text};
  }));
  menu.items.push_back(menu_entry("editor-delete-caption", self, [index](EditorView& view, Cx&) { delete_cue(view, index); }));
  return menu;
}

namespace {
constexpr ChipHandlers kCaptionHandlers{&on_caption_chip_press, &on_caption_chip_right_press, &ChipPresses::cue_press};
// A cue's bar: 4 px from the lane's top, 20 high, without handles (a press selects it).
constexpr ChipShape kCueChip{5, 6, 0, 10, 400, false, gui::CursorStyle::PointingHand};
constexpr ChipRow kCueChipRow{4, 20};
}  // namespace

gui::Element with_caption_chips(gui::Element lane, EditorView& v, const EditorTheme& theme, Cx& cx) {
  static const project::EditItems<project::TimelineClip> none;
  const project::EditItems<project::TimelineClip>& clips = v.project ? v.project->edit.clips : none;
  // A transcript of hours holds hundreds of thousands of cues: their places
  // are kept while the cues and the clips are unchanged, those the lane's
  // window does not show are left out by a search, and of those sharing a
  // pixel only the one on top is built.
  std::vector<RowChip> chips;
  for (const PlacedChip& c : chip_places(v, "cchip").in_view(v.caption_cues, clips, kCueChipMin,
                                                              ChipsInView{lane_window(v), lane_px(v), v.selected_cue})) {
    const std::size_t i = c.index;
    const CueLook look = cue_look(i < v.cue_styles.size() ? &v.cue_styles[i] : nullptr);
    // A style's text colour where it reads on its highlight, else white or black.
    chips.push_back({i, c.place, kCueChipRow, look.fill, v.selected_cue == i ? theme.accent : gui::rgb(0x8E8E93),
                     chip_ink(look.fill, look.text)});
  }
  const ChipTip tip = [](const EditorView& view, std::size_t i) -> std::optional<std::string> {
    if (i >= view.caption_cues.size()) return std::nullopt;
    return caption_chip_tip(view.on_timeline(view.caption_cues[i]));
  };
  add_row_chips<CaptionChipDrag>(lane, chips, kCueChip, "cchip", kCaptionHandlers, tip, v, theme, cx,
                                 [&](const RowChip& c) {
                                   ChipShape shape = kCueChip;
                                   if (cue_look(c.index < v.cue_styles.size() ? &v.cue_styles[c.index] : nullptr).bold)
                                     shape.title_weight = 600;
                                   return SegmentChip{fmt::format("cchip-{}", c.index), c.place, c.row, c.fill,
                                                      c.border, c.ink, std::nullopt,
                                                      one_line(v.caption_cues[c.index].text), std::nullopt,
                                                      caption_chip_tip(v.on_timeline(v.caption_cues[c.index])), shape, lane_px(v)};
                                 });
  return lane;
}

}  // namespace pivra::editor
