#pragma once
// The arithmetic between the application's single-line text fields and the
// input method. The platform speaks in UTF-16 code units (gui::InputHandler);
// a field keeps UTF-8 text, its anchor and caret as character positions
// (Unicode scalar values) and its marked (composing) text as a byte range.
// Positions beyond the end of the text count as the end.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "gui/input_handler.h"

namespace pivra::ime {

using gui::Utf16Range;
using gui::Utf16Selection;

struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(ByteRange, ByteRange) = default;
};

// A position inside a character moves forward to its end, one past the text
// to its length; the two ends are converted independently (not reordered).
ByteRange utf16_range_to_bytes(std::string_view text, Utf16Range range);
Utf16Range bytes_to_utf16_range(std::string_view text, ByteRange range);

// The selection as the platform asks for it; reversed when the caret lies
// before the anchor.
Utf16Selection selection(std::string_view text, std::size_t anchor, std::size_t caret);

struct Replaced {
  std::size_t anchor = 0;  // equal to the caret: just after the inserted text
  std::size_t caret = 0;
  std::optional<ByteRange> marked;
  friend bool operator==(const Replaced&, const Replaced&) = default;
};

// Replaces the platform's range (else the selection, else the marked text,
// else nothing at the caret) with as much of `inserted` as `max_chars` leaves
// room for. With `mark` on, the inserted text becomes the marked text.
Replaced apply_replace(std::string& text, std::optional<Utf16Range> range,
                       std::optional<ByteRange> marked, std::size_t anchor, std::size_t caret,
                       std::string_view inserted, bool mark, std::size_t max_chars);

// Keys that a field handles itself instead of the input method: any chord
// with Ctrl or Super, the arrows, home/end, page keys, tab, enter/return,
// escape, backspace and delete.
bool is_text_control_key(std::string_view key, bool ctrl, bool super);

}  // namespace pivra::ime
