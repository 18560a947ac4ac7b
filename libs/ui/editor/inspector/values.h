#pragma once
// The small texts and readers of the inspector's fields: colour texts
// (canonical "#RRGGBB"), the seeds of numbers and seconds, the time text a
// user types ("1:02.5"), and numbers with their unit letters.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/geometry.h"
#include "model/project/edit_ranges.h"

namespace pivra::editor {

// "#" and six upper-case digits from six hex digits or three doubled, after
// blanks and any leading "#"; nothing for anything else.
std::optional<std::string> parse_hex_color(std::string_view text);
// The canonical colour when the text is one, else the trimmed text in upper
// case with a "#" in front when it has none ("red" shows as "#RED").
std::string normalize_color_text(std::string_view text);
// A colour for painting: six hex digits after blanks and leading "#", else #1C1C1E.
gui::Rgba parse_hex_rgba(std::string_view text);

// "1.5s" when within 0.005 s of a tenth, else "1.25s".
std::string seconds_label(std::uint64_t ms);
// "2" when within 0.05 of a whole number, else one decimal.
std::string number_label(double x);
// A factor slider's value at track fraction f along `range`: hundredths, kept in it.
double factor_at(const project::NumberRange& range, float f);
// "1.50x".
std::string factor_text(double factor);
// The shortest text that reads back as the same float, without exponent ("35", "12.5").
std::string plain_number(float x);

// A typed time: seconds ("65", "1.5"), or [hours:]minutes:seconds[.fraction]
// with minutes and seconds up to 59 and one or two fraction digits read.
std::optional<std::uint64_t> parse_time_text(std::string_view text);
// A typed number with its unit letters ("%", "pt", "×", "x", "s", "S") taken out.
std::optional<float> parse_field_number(std::string_view text);

// The segment drag's clamp between the neighbours (mode 0 moves, 1 the start edge, other the end edge).
std::pair<std::uint64_t, std::uint64_t> clamp_drag_range(std::uint8_t mode, std::uint64_t start, std::uint64_t end,
                                                         std::uint64_t pointer, std::uint64_t anchor,
                                                         std::uint64_t lower, std::uint64_t upper,
                                                         std::uint64_t min_len, std::uint64_t duration);

}  // namespace pivra::editor
