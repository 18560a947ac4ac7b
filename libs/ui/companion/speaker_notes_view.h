#pragma once
// The speaker notes: a small floating prompter beside the record bar with
// the user's private talking points, never recorded or exported. The text
// is the recording setting `speaker_notes`, saved on every change; Escape or
// the close button turns `show_speaker_notes` off and closes the window.
//
// Editing: typed text and input-method compositions arrive through the
// window's input handler (UTF-16 positions, converted here to byte offsets
// of the UTF-8 text); the window's own keys are Escape, Enter, Backspace and
// Ctrl with A, C, X and V; the mouse places the caret and selects. There is
// no keyboard caret movement.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "gui/element.h"
#include "gui/input_handler.h"
#include "gui/window.h"
#include "ui/app/windows.h"
#include "ui/toolkit/ime.h"

namespace pivra::companion {

namespace speaker_notes {

using ByteRange = ime::ByteRange;

// Each end: the first character boundary at which the UTF-16 count reaches
// it (inside a pair: after the character); past the text, its length.
ByteRange range_from_utf16(std::string_view text, gui::Utf16Range range);
// Each end: the UTF-16 count of the characters that start before it.
gui::Utf16Range range_to_utf16(std::string_view text, ByteRange range);

inline constexpr gui::Size kWindowSize{280, 360};
// The window's top-left in the virtual desktop beside the bar: `bar`, the
// frame of the bar that is up, else a 300 px record bar centred 28 px above
// the bottom of the primary display; to its right, or to its left when the
// right side lacks room, its bottom on the bar's, at least 12 px inside the
// display. None without a display (the window is centred then).
std::optional<gui::Point> window_origin(std::optional<gui::Bounds> primary, std::optional<gui::Bounds> bar = std::nullopt);

}  // namespace speaker_notes

class SpeakerNotesView {
 public:
  SpeakerNotesView(windows::StateHandle app, gui::Context<SpeakerNotesView>& cx);

  // Beside `bar`, the frame of the bar that is up (the capture control bar
  // is wider than the record bar the placement assumes without one).
  static gui::WindowOptions window_options(gui::App& app, std::optional<gui::Bounds> bar = std::nullopt);
  // Where the notes go beside `bar` on the primary display, in global points.
  static std::optional<gui::Point> origin_beside(std::optional<gui::Bounds> bar);

  gui::Element render(gui::Window& window, gui::Context<SpeakerNotesView>& cx);

  // Turns the notes off in the settings, saves them and closes the window.
  void close_notes(gui::Window& window, gui::Context<SpeakerNotesView>& cx);
  // The text into the settings, saved (a failure is told here once; editing goes on).
  void persist_notes(gui::App& app);
  // Replaces the composition, else the selection, with `inserted`; the caret after it.
  void insert_text(std::string_view inserted, gui::Context<SpeakerNotesView>& cx);
  // The selection as character indices, each limited to the text.
  std::pair<std::size_t, std::size_t> selection_chars() const;
  // Selects characters min(a, b)..max(a, b).
  void set_input_sel(std::size_t a, std::size_t b);

  // ---- the input method (UTF-16 positions)
  std::optional<std::string> text_for_range(gui::Utf16Range range, std::optional<gui::Utf16Range>& adjusted) const;
  gui::Utf16Range selection_in_utf16() const;
  std::optional<gui::Utf16Range> marked_in_utf16() const;
  void clear_marked() { marked_range.reset(); }
  void replace_text_in_range(std::optional<gui::Utf16Range> range, std::string_view inserted,
                             gui::Context<SpeakerNotesView>& cx);
  void replace_and_mark_text_in_range(std::optional<gui::Utf16Range> range, std::string_view inserted,
                                      std::optional<gui::Utf16Range> selected, gui::Context<SpeakerNotesView>& cx);
  // The candidate window goes over the body, wherever the range is.
  gui::Bounds bounds_of_range(gui::Utf16Range, gui::Bounds body) const { return body; }
  std::size_t index_at_point(gui::Point) const { return selection_in_utf16().end; }

  // ---- keys and the mouse over the text (character indices)
  // True when the key was the window's (its propagation stops).
  bool key_down(const gui::KeyDownEvent& e, gui::Window& window, gui::Context<SpeakerNotesView>& cx);
  void press_text(std::size_t index, int click_count);
  // True when the selection changed.
  bool drag_text(std::size_t index);
  void release_text() { selecting = false; }

  std::optional<speaker_notes::ByteRange> marked_range;
  std::string text;
  gui::FocusHandle focus_handle;
  windows::StateHandle app;
  speaker_notes::ByteRange selected_range;
  bool selecting = false;

 private:
  // The target replaced, clamped to the text; the caret after the new text.
  std::size_t replace_bytes(speaker_notes::ByteRange target, std::string_view inserted);
  gui::Subscription observing_;
  gui::WindowId window_;  // where it draws: a failed save of the notes is told there
};

}  // namespace pivra::companion
