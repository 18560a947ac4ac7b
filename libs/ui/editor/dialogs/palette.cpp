// The command palette: its command table, the filter, what each
// command does, and the dialog (title with its close button, the query line,
// the rows of the matches with their chords) hosted over the editor.

#include "ui/editor/dialogs/palette.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/diag.h"
#include "base/utf8.h"
#include "i18n/manager.h"
#include "ui/editor/dialogs/marker_state.h"
#include "ui/editor/markers.h"
#include "ui/editor/scroll_reveal.h"
#include "ui/editor/timeline/clip_menu.h"
#include "ui/editor/timeline/toolbar.h"
#include "ui/state/app_state.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/tooltips.h"
#include "ui/toolkit/widgets.h"

namespace pivra::editor {

namespace {

using C = PaletteCommand;
using Shortcut = std::string settings::EditingShortcuts::*;

constexpr float kRowHeight = 34;
constexpr float kListHeight = kRowHeight * 9;
constexpr std::size_t kPaletteOffset = 4;  // its slot in the dialogs' drag offsets

struct Row {
  C code;
  const char* label;
  std::string_view keywords;
  Shortcut chord = nullptr;
  const char* fixed_chord = nullptr;
};
// The palette's rows in the order it lists them.
const Row kRows[] = {
    {C::PlayPause, "common-play-pause", "play pause", &settings::EditingShortcuts::play},
    {C::PrevFrame, "settings-prev-frame", "previous frame step back", &settings::EditingShortcuts::prev_frame},
    {C::NextFrame, "settings-next-frame", "next frame step forward", &settings::EditingShortcuts::next_frame},
    {C::Undo, "common-undo", "undo", &settings::EditingShortcuts::undo},
    {C::Redo, "common-redo", "redo", &settings::EditingShortcuts::redo},
    {C::SplitBefore, "common-split-before", "split trim before drop start playhead", &settings::EditingShortcuts::split_before},
    {C::SplitAtPlayhead, "common-split-at-playhead", "split cut keep both", &settings::EditingShortcuts::split},
    {C::SplitAfter, "common-split-after", "split trim after drop end playhead", &settings::EditingShortcuts::split_after},
    {C::DeleteSelection, "palette-cmd-delete-sel", "delete remove selection", nullptr, "backspace"},
    {C::CanvasFit, "settings-canvas-fit", "canvas fit window", &settings::EditingShortcuts::fit},
    {C::Canvas100, "settings-canvas-100", "canvas 100% actual size", &settings::EditingShortcuts::actual_size},
    {C::Canvas50, "palette-cmd-canvas-50", "canvas 50% scale zoom"},
    {C::Canvas150, "palette-cmd-canvas-150", "canvas 150% scale zoom"},
    {C::Canvas200, "palette-cmd-canvas-200", "canvas 200% scale zoom"},
    {C::Export, "common-export", "export render", &settings::EditingShortcuts::export_},
    {C::SelectTool, "palette-cmd-select-tool", "select pointer tool"},
    {C::Scissors, "palette-cmd-scissors", "scissors blade"},
    {C::SmartClip, "editor-smart-clip", "smart clipping silence pauses dead air"},
    {C::TypingSpeed, "editor-typing-speed", "typing speed accelerate keyboard keystrokes speed up"},
    {C::Scrubber, "palette-cmd-scrubber", "scrub audio preview"},
    {C::ZoomTrack, "editor-show-zoom-track", "toggle zoom track lane"},
    {C::Transform3dTrack, "editor-show-transform3d-track", "toggle 3d transform motion track lane"},
    {C::MaskTrack, "editor-toggle-mask-track", "toggle mask track lane"},
    {C::MarkerTrack, "editor-show-marker-track", "toggle marker track lane"},
    {C::BrollTrack, "editor-toggle-broll-track", "toggle broll b-roll track lane"},
    {C::AddZoom, "editor-add-zoom", "add zoom"},
    {C::Add3dRange, "editor-xform3d-add", "add 3d transform motion range"},
    {C::CoverSensitive, "editor-mask-sensitive", "add mask blur mosaic conceal hide sensitive privacy redaction"},
    {C::AddMarker, "marker-add", "add marker tag note"},
    {C::AddMusic, "editor-add-music", "add music background soundtrack audio"},
    {C::Loop, "editor-loop", "loop playback"},
    {C::Qorm, "editor-qorm", "qorm magnetic"},
    {C::Ripple, "editor-ripple-edit", "ripple edit delete shift clips"},
    {C::ShowCaptions, "editor-show-captions", "toggle captions subtitles"},
    {C::PasteClipboard, "menu-paste-clipboard", "paste clipboard screenshot image", nullptr, "cmd-v"},
    {C::GotoBackground, "palette-cmd-goto-background", "inspector background panel"},
    {C::GotoZoom, "palette-cmd-goto-zoom", "inspector auto zoom panel"},
    {C::GotoTransform3d, "palette-cmd-goto-xform3d", "inspector 3d motion transform panel"},
    {C::GotoCamera, "palette-cmd-goto-camera", "inspector camera pip panel"},
    {C::GotoCursor, "palette-cmd-goto-cursor", "inspector cursor panel"},
    {C::GotoCaptions, "palette-cmd-goto-captions", "inspector captions subtitles panel"},
    {C::GotoMarker, "palette-cmd-goto-marker", "inspector marker panel"},
    {C::GotoTransition, "palette-cmd-goto-transition", "inspector transition panel"},
    {C::GotoTranscription, "palette-cmd-goto-transcription", "inspector transcription transcript panel"},
};
static_assert(std::size(kRows) == std::size_t(C::GotoTranscription) + 1, "every command has its row");

char32_t fold(char32_t c) { return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c; }

std::u32string folded(std::string_view s) {
  std::u32string out;
  for (std::size_t pos = 0; pos < s.size();) out.push_back(fold(base::next_utf8_char(s, pos)));
  return out;
}

// Whether every character of `query` occurs in `text` in the same order,
// not necessarily side by side (both folded).
bool in_order(const std::u32string& query, const std::u32string& text) {
  std::size_t i = 0;
  for (char32_t c : text)
    if (i < query.size() && c == query[i]) ++i;
  return i == query.size();
}

std::vector<std::size_t> current_matches(const EditorView& v, std::vector<PaletteEntry>& entries, gui::App* app) {
  settings::EditingShortcuts chords;
  if (app)
    if (const state::AppState* st = v.app_state.read(*app)) chords = st->settings.shortcuts.editing;
  entries = palette_commands(chords);
  return palette_filter(entries, v.palette_query);
}

void flip(bool& flag) { flag = !flag; }

}  // namespace

bool delete_selected_segment(EditorView& v, ZoomDelete zoom) {
  if (!v.project) return false;
  auto& e = v.project->edit;
  if (v.selected_marker && !v.marker_ui->marker_dialog) {
    delete_marker(v, *v.selected_marker);
  } else if (v.selected_camera_layout) {
    v.delete_camera_layout(*v.selected_camera_layout);
    v.show_toast_text(manager::t("editor-camera-layout-deleted"), false);
  } else if (v.selected_transform3d) {
    v.delete_transform3d(*v.selected_transform3d);
    v.show_toast_text(manager::t("editor-xform3d-deleted"), false);
  } else if (v.selected_broll) {
    v.remove_broll(*v.selected_broll);
    v.show_toast_text(manager::t("editor-broll-deleted"), false);
  } else if ((v.selected_overlay && *v.selected_overlay < e.overlays.size()) || !v.selected_overlays.empty()) {
    if (v.selected_overlay) v.selected_overlays.insert(*v.selected_overlay);
    v.delete_selected_mask();
  } else if (v.selected_zoom && *v.selected_zoom < e.zooms.size()) {
    if (zoom == ZoomDelete::confirmed) {
      v.begin_delete_confirm(*v.selected_zoom, false);
      return true;
    }
    v.snapshot_for_undo();
    e.zooms.erase(e.zooms.begin() + static_cast<std::ptrdiff_t>(*v.selected_zoom));
    v.selected_zoom.reset();
    v.save_edit();
  } else if (v.selected_clip && *v.selected_clip < e.clips.size()) {
    delete_clip(v, *v.selected_clip);
  } else {
    return false;
  }
  return true;
}

std::vector<PaletteEntry> palette_commands(const settings::EditingShortcuts& shortcuts) {
  std::vector<PaletteEntry> out;
  out.reserve(std::size(kRows));
  for (const Row& r : kRows) {
    const std::string chord = r.chord ? shortcuts.*r.chord : (r.fixed_chord ? r.fixed_chord : "");
    out.push_back({manager::t(r.label), toolkit::widgets::shortcut_label(chord), r.keywords, r.code});
  }
  return out;
}

bool fuzzy_contains(std::string_view query, std::string_view text) {
  return in_order(folded(query), folded(text));
}

std::vector<std::size_t> palette_filter(const std::vector<PaletteEntry>& entries, std::string_view query) {
  // The matches keep the palette's order, so that a row stays where the
  // user has seen it as the query grows.
  const std::u32string q = folded(base::trim_unicode_space(query));
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (q.empty() || in_order(q, folded(entries[i].label)) || in_order(q, folded(entries[i].keywords))) out.push_back(i);
  }
  return out;
}

void toggle_palette(EditorView& v) {
  if (v.palette_open) {
    v.palette_open = false;
    return;
  }
  v.clear_interaction();
  v.palette_query.clear();
  v.text_selection = {0, 0};
  v.palette_selected = 0;
  v.palette_scroll.set_offset({0, 0});
  v.palette_open = true;
}

void move_palette_selection(EditorView& v, int delta) {
  std::vector<PaletteEntry> entries;
  const std::size_t n = current_matches(v, entries, v.app).size();
  const std::size_t last = n == 0 ? 0 : n - 1;
  std::size_t at = std::min(v.palette_selected, last);
  if (delta < 0) at = at == 0 ? 0 : at - 1;
  else at = std::min(at + 1, last);
  v.palette_selected = at;
  // Keep the highlighted row in view.
  const float top = float(at) * kRowHeight, bottom = top + kRowHeight;
  gui::Point offset = v.palette_scroll.offset();
  offset.y += reveal_shift(top, bottom, offset.y, offset.y + kListHeight);
  v.palette_scroll.set_offset(offset);
}

void run_palette_selection(EditorView& v, Cx& cx) {
  std::vector<PaletteEntry> entries;
  const std::vector<std::size_t> matches = current_matches(v, entries, &cx.app());
  if (matches.empty()) return;
  run_palette_command(v, entries[matches[std::min(v.palette_selected, matches.size() - 1)]].code, cx);
}

void run_palette_command(EditorView& v, PaletteCommand code, Cx& cx) {
  v.palette_open = false;
  diag::log(fmt::format("op: palette command {}", static_cast<int>(code)));
  switch (code) {
    case C::PlayPause: v.toggle_play(cx); break;
    case C::PrevFrame:
    case C::NextFrame: v.step_frame(code == C::PrevFrame ? -1 : 1, cx); break;
    case C::Undo: v.undo(); break;
    case C::Redo: v.redo(); break;
    case C::SplitBefore: click_split(v, SplitButton::DropBefore, cx); break;
    case C::SplitAtPlayhead: click_split(v, SplitButton::Keep, cx); break;
    case C::SplitAfter: click_split(v, SplitButton::DropAfter, cx); break;
    case C::DeleteSelection: (void)delete_selected_segment(v, ZoomDelete::at_once); break;
    case C::CanvasFit: v.fit_canvas() = true; break;
    case C::Canvas100:
    case C::Canvas50:
    case C::Canvas150:
    case C::Canvas200:
      v.fit_canvas() = false;
      v.canvas_zoom() = code == C::Canvas100 ? 1.0f : code == C::Canvas50 ? 0.5f : code == C::Canvas150 ? 1.5f : 2.0f;
      break;
    case C::Export: v.toggle_export_dialog(); break;
    case C::SelectTool: click_tool(v, TimelineTool::Select); break;
    case C::Scissors: click_tool(v, TimelineTool::Blade); break;
    case C::Scrubber: click_tool(v, TimelineTool::Scrub); break;
    case C::SmartClip: toggle_smart_clip(v, cx); break;
    case C::TypingSpeed: v.analyze_typing_speed(); break;
    case C::ZoomTrack: flip(v.show_zoom_track); break;
    case C::Transform3dTrack: flip(v.show_transform3d_track); break;
    case C::MaskTrack: flip(v.show_overlays); break;
    case C::MarkerTrack: flip(v.show_markers); break;
    case C::BrollTrack: flip(v.show_brolls); break;
    case C::AddZoom: v.add_zoom_at(v.playhead_ms); break;
    case C::Add3dRange: v.add_transform3d_at(v.playhead_ms, cx); break;
    case C::CoverSensitive:
      v.overlay_tool = overlay::OverlayMode::blur;
      v.select_overlay_at_playhead();
      v.add_overlay_at(v.playhead_ms, overlay::OverlayMode::blur, std::nullopt, cx);
      break;
    case C::AddMarker: add_marker_at_playhead(v, cx); break;
    case C::AddMusic:
      select_inspector_tab(v, InspectorTab::Audio);
      v.pick_bg_music(cx);
      break;
    case C::Loop: flip(v.loop_enabled); break;
    case C::Qorm: flip(v.qorm_enabled); break;
    case C::Ripple:
    case C::ShowCaptions:
      if (!v.project) break;
      flip(code == C::Ripple ? v.project->edit.ripple : v.project->edit.captions.visible);
      v.save_edit();
      break;
    case C::PasteClipboard: v.paste_clipboard_image(cx); break;
    case C::GotoBackground: select_inspector_tab(v, InspectorTab::Background); break;
    case C::GotoZoom: select_inspector_tab(v, InspectorTab::AutoZoom); break;
    case C::GotoTransform3d:
      select_inspector_tab(v, InspectorTab::Transform3d);
      v.show_transform3d_track = true;
      break;
    case C::GotoCamera: select_inspector_tab(v, InspectorTab::CameraLayout); break;
    case C::GotoCursor: select_inspector_tab(v, InspectorTab::Cursor); break;
    case C::GotoCaptions: select_inspector_tab(v, InspectorTab::Captions); break;
    case C::GotoMarker:
      select_inspector_tab(v, InspectorTab::Marker);
      v.show_markers = true;
      break;
    case C::GotoTransition: select_inspector_tab(v, InspectorTab::Transition); break;
    case C::GotoTranscription: select_inspector_tab(v, InspectorTab::Transcription); break;
  }
  cx.notify();
}

// ---------------------------------------------------------------- the dialog

std::optional<HostedDialog> palette_dialog(EditorView& v, const FrameInputs& in, Cx& cx) {
  if (!v.palette_open) return std::nullopt;
  const EditorTheme& theme = in.theme;
  std::vector<PaletteEntry> entries;
  const std::vector<std::size_t> matches = current_matches(v, entries, &cx.app());
  const std::size_t selected = matches.empty() ? 0 : std::min(v.palette_selected, matches.size() - 1);
  const gui::Point offset = v.dialog_offsets[kPaletteOffset];

  gui::Element title =
      gui::div()
          .id("palette-dlg-title")
          .flex_row()
          .items_center()
          .justify_between()
          .px(14)
          .h(40)
          .child(gui::text(manager::t("palette-title")).text_size(13).font_weight(600).text_color(theme.text))
          .child(dialog_close_button("dlg-close-palette", 24, [](EditorView& view) { view.palette_open = false; }, theme, cx));

  gui::Element query = dialog_text_field("palette-query", v.palette_query, v.text_selection, theme, cx).mx(12);
  if (v.palette_query.empty()) {
    query.child(gui::text(manager::t("palette-hint")).absolute().left(14).top(9).text_size(13).text_color(theme.text_tertiary));
  }

  gui::Element list = gui::div().id("palette-list").flex_col().max_h(kListHeight).overflow_y_scroll().track_scroll(v.palette_scroll).p(6);
  for (std::size_t pos = 0; pos < matches.size(); ++pos) {
    const PaletteEntry& e = entries[matches[pos]];
    const PaletteCommand code = e.code;
    list.child(gui::div()
                   .id("palette-item", matches[pos])
                   .flex_none()
                   .h(kRowHeight)
                   .px(14)
                   .rounded(8)
                   .flex_row()
                   .items_center()
                   .justify_between()
                   .cursor(gui::CursorStyle::PointingHand)
                   .bg(pos == selected ? theme.accent_active_bg : gui::Rgba{0, 0, 0, 0})
                   .hover([c = theme.accent_active_bg](gui::StyleRefinement& s) { s.bg(c); })
                   .on_mouse_move(cx.listener<gui::MouseMoveEvent>([pos](EditorView& view, const gui::MouseMoveEvent&,
                                                                         gui::Window&, Cx& c) {
                     if (view.palette_selected == pos) return;
                     view.palette_selected = pos;
                     c.notify();
                   }))
                   .on_click(cx.listener<gui::ClickEvent>([code](EditorView& view, const gui::ClickEvent&, gui::Window&,
                                                                 Cx& c) { run_palette_command(view, code, c); }))
                   .child(gui::text(e.label).text_size(13).whitespace_nowrap().text_color(theme.text))
                   .child(gui::text(e.shortcut).font_family("SF Mono").text_size(11).text_color(theme.text_secondary)));
  }
  if (matches.empty()) {
    list.child(gui::text(manager::t("palette-empty")).id("palette-empty").p(12).text_size(13).text_color(theme.text_secondary));
  }

  gui::Element card = gui::div()
                          .id("palette-card")
                          .w(520)
                          .ml(offset.x)
                          .mt(offset.y)
                          .rounded(12)
                          .bg(theme.panel_bg)
                          .border(1)
                          .border_color(theme.divider)
                          .shadow(gui::BoxShadow{gui::Rgba{0, 0, 0, 0.45f}, {0, 12}, 32, 0})
                          .flex_col()
                          .gap(6)
                          .pb(6)
                          .occlude()
                          .child(std::move(title))
                          .child(std::move(query))
                          .child(std::move(list));
  HostedDialog dialog;
  dialog.view = gui::div()
                    .id("palette")
                    .absolute()
                    .left(0)
                    .right(0)
                    .top(64)
                    .flex_row()
                    .justify_center()
                    .child(std::move(card));
  dialog.dismiss = [](EditorView& view) { view.palette_open = false; };
  return dialog;
}

}  // namespace pivra::editor
