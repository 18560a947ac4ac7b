#pragma once
// The editor's command palette: a query line over a list of the editor's
// commands, each with its label, search words and chord. Typing narrows
// the list (the best matches first), the arrows move the highlight, Return
// or a click runs the command, Escape closes the palette.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/settings/settings.h"
#include "ui/editor/overlay_layer.h"

namespace pivra::editor {

// What a command does; the values are stable, the palette's order is its own.
enum class PaletteCommand : std::uint8_t {
  PlayPause, PrevFrame, NextFrame, Undo, Redo, SplitBefore, SplitAtPlayhead, SplitAfter, DeleteSelection, CanvasFit,
  Canvas100, Canvas50, Canvas150, Canvas200, Export, Scissors, SmartClip, TypingSpeed, Scrubber, SelectTool,
  ZoomTrack, Transform3dTrack, MaskTrack, MarkerTrack, BrollTrack, AddZoom, CoverSensitive, AddMarker, AddMusic,
  Add3dRange, Loop, Qorm, Ripple, ShowCaptions, PasteClipboard, GotoBackground, GotoZoom, GotoTransform3d,
  GotoCamera, GotoCursor, GotoCaptions, GotoMarker, GotoTransition, GotoTranscription
};

struct PaletteEntry {
  std::string label;        // translated
  std::string shortcut;     // the chord's label ("Ctrl+2"), empty without one
  std::string_view keywords;  // English search words
  PaletteCommand code{};
};

// The palette's rows, in its order, labels in the current language.
std::vector<PaletteEntry> palette_commands(const settings::EditingShortcuts& shortcuts);

// Whether every character of `query` occurs in `text` in order (A–Z
// compared without case, everything else exactly).
bool fuzzy_contains(std::string_view query, std::string_view text);

// The indices of the entries whose label, or else whose search words, hold
// the query's characters in order (the query trimmed), in the list's order.
// An empty query keeps every entry.
std::vector<std::size_t> palette_filter(const std::vector<PaletteEntry>& entries, std::string_view query);

// How a selected zoom segment goes: at once (the palette's command) or
// through the typed confirmation its inspector asks for (the keys).
enum class ZoomDelete { at_once, confirmed };

// Deletes the selected timeline item, the first there is of: a marker (not
// while its dialog is open), a camera layout range, a 3D range, a b-roll
// clip, the selected overlays, a zoom segment (as `zoom` says), the
// selected clip; false when nothing is selected.
bool delete_selected_segment(EditorView& v, ZoomDelete zoom);

// Opening empties the query and ends every other interaction; closing keeps it.
void toggle_palette(EditorView& v);
// Runs one command; the palette closes first.
void run_palette_command(EditorView& v, PaletteCommand code, Cx& cx);
// Runs the highlighted match; nothing (the palette stays) without matches.
void run_palette_selection(EditorView& v, Cx& cx);
// The highlight one row up or down, kept within the matches.
void move_palette_selection(EditorView& v, int delta);

}  // namespace pivra::editor
