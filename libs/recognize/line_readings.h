#pragma once
// What a recogniser read on one line, and choosing between the readings of
// the Latin and the Chinese models: word by word where they differ, so that a
// confident English word is never swapped for a Chinese character the other
// model guessed at, while the Chinese words of a mixed line are still taken.
// Also the marks at a line's start that are no text (a check box or a tick
// read as one or two characters).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pivra::recognize {

// One piece of a reading, a word or a character, with its edges in the
// line's own image (in pixels, margins left out).
struct ReadPiece {
  std::string text;
  float confidence = 0;  // 0..100
  int left = 0, right = 0;
  int top = 0, bottom = 0;
};

struct ReadWord : ReadPiece {
  std::vector<ReadPiece> symbols;
  bool space_before = true;  // the reading put a space before it (not the first)
};

struct LineReading {
  std::string text;
  float mean_confidence = 0;   // 0..100
  float least_confidence = 0;  // of its words; 0 without words
  std::vector<ReadWord> words;  // left to right
  int height = 0;               // of the line's image, margins left out
};

// A word the Latin model reads with this confidence is kept whatever the
// Chinese model makes of it.
inline constexpr float kSureConfidence = 80;

// Whether the Latin model's reading of a line shows Chinese script in it, so
// that the line is worth reading with the Chinese model: a word whose
// letters are nearly all as tall as the line itself (an ideograph fills the
// line's height, where a Latin word's small letters stand at half of it), a
// word the Latin model is unsure of with no small letter of Latin shape in
// it (an "e" or an "n" half the line's height tall) or starting with a mark
// (a box glued to its label), or a line of ink the
// Latin model read no word in. The Latin model reads ideographs as letters,
// often surely ("项目设置" as "Wee" at 90 and more), so its confidence
// alone cannot tell; and Latin text the Chinese model reads comes back with
// ideographs among its letters, so a plainly Latin line is better left to
// the Latin model alone.
bool ideograph_shaped(const ReadWord& word, int line_height);
bool latin_shaped(const ReadWord& word, int line_height);
bool calls_for_chinese(const LineReading& latin);
// The part of that judgement that tells a line of ideographs: a word of the
// Latin reading shaped as ideographs read as letters (not a mark or an
// unsure word). The line after such a line is likely Chinese as well.
bool reads_as_ideographs(const LineReading& latin);
// Whether a line the Chinese model read first needs the Latin model's
// reading as well: its reading holds Latin letters or digits in a word it is
// unsure of, or nothing. A reading of ideographs, and of Latin words read
// surely, is the line's.
bool needs_latin_reading(const LineReading& chinese);

// The line as the two models read it together: where the Chinese reading
// holds no Chinese text, the surer of the two whole; else, for each stretch
// of the line where words of the two overlap, the Latin words when they are
// sure or surer, the Chinese ones otherwise, and the Chinese ones where
// they read as Chinese over Latin words shaped as ideographs, however sure
// the Latin model was of those. The Chinese model's words are taken only
// where they read as Chinese, or as letters and digits with no CJK among
// them: a plainly Latin stretch gets no CJK characters.
LineReading choose_reading(const LineReading& latin, const LineReading& chinese);

// Leaves out a mark at the start of the line: one or two characters of a
// word of their own that the recogniser is unsure of ("[1", "_", "区" for a
// box or a tick), one Chinese character before a line of Latin text ("回"),
// or one or two characters glued before a capitalised word with a gap
// between them that no word has inside it ("VIInclude", "1Include"). Marks
// read surely ("$", "1", "A") and longer words are kept.
void drop_leading_mark(LineReading& reading);

// Where a check box may have been read as text at the start of a line: one
// or two symbols before a capitalised word with no gap between them
// ("VIInclude" of a box glued to "Include", too close for the gap rule of
// drop_leading_mark to tell them apart), or a word of up to three symbols
// of its own before Latin words that the recogniser is unsure of ("wv) Show
// the pointer"). Whether a box
// stands there is for box_outline_end to judge.
struct MarkBounds {
  int mark_right = 0;  // the right edge of what was read of the mark
  int text_left = 0;   // the left edge of the text after it
  bool operator==(const MarkBounds&) const = default;
};
std::optional<MarkBounds> box_mark(const LineReading& reading);

// Where a mark read at the start of a line whose box ended at column
// `box_end` is what is left of its tick: a first symbol that is no letter
// or digit, starting within half the line's height of the box's end (a tick
// breaking out of the box's right edge), and not one that drop_leading_mark
// leaves out anyway. The column where the text after it starts: its
// word's first letter or digit, else the next word.
std::optional<int> mark_after_box(const LineReading& reading, int box_end, int line_height);

// Whether a box's outline (a check box, with or without its tick) stands at
// the start of a line's grey image (`width` × `height`, ink dark on a light
// background), its left edge within the columns [left, right): the column
// just past it. A box is a square-ish frame: left and right columns and top
// and bottom rows of ink, its side at least half the line's height
// (`line_height`, when the image reaches above and below the line; else the
// image's). Ink is judged against the line's own background and the
// contrast of its text, so that a theme's light outline counts.
std::optional<int> box_outline_end(std::span<const std::uint8_t> grey, std::uint32_t width,
                                   std::uint32_t height, int left, int right, int line_height = 0);

}  // namespace pivra::recognize
