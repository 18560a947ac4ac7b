#include "recognize/line_readings.h"

#include <algorithm>
#include <cctype>
#include <span>
#include <string_view>

#include "base/utf8.h"
#include "recognize/unicode_space.h"

namespace pivra::recognize {

namespace {

float mean_confidence(std::span<const ReadWord* const> words) {
  if (words.empty()) return 0;
  float sum = 0;
  for (const ReadWord* w : words) sum += w->confidence;
  return sum / float(words.size());
}

float least_confidence(std::span<const ReadWord* const> words) {
  float least = 100;
  for (const ReadWord* w : words) least = std::min(least, w->confidence);
  return words.empty() ? 0 : least;
}

bool is_cjk_char(char32_t c) {
  std::string one;
  base::append_utf8(one, c);
  return holds_cjk(one);
}

bool starts_cjk(std::string_view text) {
  std::size_t at = 0;
  return !text.empty() && is_cjk_char(base::next_utf8_char(text, at));
}

bool ends_cjk(std::string_view text) { return !text.empty() && is_cjk_char(base::last_utf8_char(text)); }

bool is_ideograph(char32_t c) {
  return (c >= 0x3400 && c <= 0x4dbf) || (c >= 0x4e00 && c <= 0x9fff) || (c >= 0xf900 && c <= 0xfaff) ||
         (c >= 0x20000 && c <= 0x3ffff);
}

bool is_letter_or_digit(char32_t c) {
  const auto ascii = [](char32_t a) { return (a >= '0' && a <= '9') || (a >= 'A' && a <= 'Z') || (a >= 'a' && a <= 'z'); };
  return ascii(c) || (c >= 0xff10 && c <= 0xff5a && ascii(c - 0xfee0));  // full-width forms too
}

bool any_letter_or_digit(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = base::next_utf8_char(text, at);
    if (is_letter_or_digit(c) || is_ideograph(c)) return true;
  }
  return false;
}

// Whether the Chinese model's words may be taken: Chinese (ideographs, at
// least as many of them as Latin letters and digits), or letters and
// digits with no CJK among them. Latin text seen by that model comes out
// as its letters with an ideograph here and there ("加5We有" for
// "(slower)"), and the gaps of a table as marks ("。", "”"): a plainly
// Latin stretch, which gets no CJK and no stray marks.
bool plausible_chinese(std::span<const ReadWord* const> words) {
  std::size_t ideographs = 0, latin = 0;
  bool cjk = false;
  for (const ReadWord* w : words) {
    cjk = cjk || holds_cjk(w->text);
    for (std::size_t at = 0; at < w->text.size();) {
      const char32_t c = base::next_utf8_char(w->text, at);
      ideographs += is_ideograph(c);
      latin += is_letter_or_digit(c);
    }
  }
  return ideographs > 0 ? ideographs >= latin : !cjk && latin > 0;
}

// The words as one text: a space where the reading had one, and where the
// words come from two readings, a space unless Chinese meets Chinese.
std::string joined(const std::vector<ReadWord>& words, const std::vector<bool>& from_chinese) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) {
      const bool switched = from_chinese[i] != from_chinese[i - 1];
      const bool cjk_meet = ends_cjk(words[i - 1].text) && starts_cjk(words[i].text);
      if (switched ? !cjk_meet : words[i].space_before) text += ' ';
    }
    text += words[i].text;
  }
  return text;
}

LineReading of_words(const LineReading& shape, std::vector<ReadWord> words, const std::vector<bool>& from_chinese) {
  LineReading r;
  r.height = shape.height;
  r.text = joined(words, from_chinese);
  std::vector<const ReadWord*> all;
  for (const auto& w : words) all.push_back(&w);
  r.mean_confidence = mean_confidence(all);
  r.least_confidence = least_confidence(all);
  r.words = std::move(words);
  return r;
}

bool any_ideograph(std::span<const ReadWord* const> words) {
  for (const ReadWord* w : words)
    for (std::size_t at = 0; at < w->text.size();)
      if (is_ideograph(base::next_utf8_char(w->text, at))) return true;
  return false;
}

// Of a word's letters and digits (marks left out), how many, and how many of
// them tall: an ideograph fills some 0.9 em of a line whose Latin descenders
// take it to about 1.05 em (and a small font's line gains a pixel of margin
// each side), and the Latin model's letters for it take its height.
struct LetterHeights {
  int letters = 0, tall = 0;
  bool wide = false;  // one ideograph wide at least (not an "l" or an "I")
};
LetterHeights letter_heights(const ReadWord& word, int line_height) {
  const float h = float(std::max(line_height, 1));
  LetterHeights r;
  r.wide = float(word.right - word.left) >= 0.6f * h;
  for (const ReadPiece& s : word.symbols) {
    if (s.text.size() == 1 && !std::isalnum(static_cast<unsigned char>(s.text[0]))) continue;
    ++r.letters;
    r.tall += float(s.bottom - s.top) >= 0.75f * h;
  }
  return r;
}

}  // namespace

bool ideograph_shaped(const ReadWord& word, int line_height) {
  // A Latin word holds small letters, or letters whose boxes the engine
  // draws loosely around their neighbours' ink now and then (the "e" of
  // "Keep" as tall as the "K", both letters of an "in"), but not three and
  // more nearly all tall. A word of capitals on a line of capitals is shaped
  // so too: the Chinese model reads it again, and its reading is taken only
  // where it holds ideographs.
  const LetterHeights l = letter_heights(word, line_height);
  return l.wide && l.letters >= 3 && float(l.tall) >= 0.75f * float(l.letters);
}

bool latin_shaped(const ReadWord& word, int line_height) {
  // A small letter (no ascender, no descender) about half the line's height
  // tall: an ideograph read as one fills the line.
  const float h = float(std::max(line_height, 1));
  return std::ranges::any_of(word.symbols, [&](const ReadPiece& s) {
    const float tall = float(s.bottom - s.top);
    return s.text.size() == 1 && std::string_view("acemnorsuvwxz").contains(s.text[0]) && tall >= 0.3f * h &&
           tall <= 0.66f * h;
  });
}

namespace {

// A word of the Latin reading that may well be ideographs read as letters:
// shaped so, or unsure with two letters or more, all tall ("帧率" as "tt";
// not "fill," whose letters stand at the height of ascenders).
bool read_as_letters(const ReadWord& word, int line_height) {
  if (ideograph_shaped(word, line_height)) return true;
  const LetterHeights l = letter_heights(word, line_height);
  return word.confidence < kSureConfidence && l.wide && l.letters >= 2 && l.tall == l.letters;
}

bool any_read_as_letters(std::span<const ReadWord* const> words, int line_height) {
  return std::ranges::any_of(words, [&](const ReadWord* w) { return read_as_letters(*w, line_height); });
}

}  // namespace

bool reads_as_ideographs(const LineReading& latin) {
  // A sure word with a small letter of Latin shape in it is Latin, however
  // loosely the engine drew its other letters' boxes ("click" with its
  // second "c" as tall as the "k"): ideographs read surely as letters fill
  // the line's height in every one of them ("Wee").
  auto sure_latin = [&](const ReadWord& w) {
    return w.confidence >= kSureConfidence && latin_shaped(w, latin.height);
  };
  return std::ranges::any_of(
      latin.words, [&](const ReadWord& w) { return read_as_letters(w, latin.height) && !sure_latin(w); });
}

bool needs_latin_reading(const LineReading& chinese) {
  if (is_blank(chinese.text)) return true;
  return std::ranges::any_of(chinese.words, [](const ReadWord& w) {
    if (w.confidence >= kSureConfidence) return false;
    for (std::size_t at = 0; at < w.text.size();)
      if (is_letter_or_digit(base::next_utf8_char(w.text, at))) return true;
    return false;
  });
}

bool calls_for_chinese(const LineReading& latin) {
  if (latin.words.empty()) return true;  // ink the Latin model made nothing of
  // An unsure word that starts with a mark: a box or an icon glued to the
  // text, which the other model may read without it; not one that is left
  // out of the line anyway (a mark of its own, or one with a gap before a
  // capitalised word).
  LineReading kept = latin;
  drop_leading_mark(kept);
  auto starts_with_mark = [](const ReadWord& w) {
    if (w.symbols.empty()) return false;
    const std::string& first = w.symbols[0].text;
    return !(first.size() == 1 && std::isalnum(static_cast<unsigned char>(first[0])));
  };
  // A first word of marks alone that is left out ("¢" or "*" of a tick).
  const bool mark_left_out = kept.words.size() < latin.words.size() && !any_letter_or_digit(latin.words.front().text);
  return reads_as_ideographs(latin) ||
         std::ranges::any_of(std::span(latin.words).subspan(mark_left_out ? 1 : 0),
                             [&](const ReadWord& w) {
                               return w.confidence < kSureConfidence && !latin_shaped(w, latin.height);
                             }) ||
         std::ranges::any_of(kept.words, [&](const ReadWord& w) {
           return w.confidence < kSureConfidence && starts_with_mark(w);
         });
}

LineReading choose_reading(const LineReading& latin, const LineReading& chinese) {
  if (!holds_cjk(chinese.text)) return chinese.mean_confidence > latin.mean_confidence ? chinese : latin;
  // Stretches of the line where the words of the two readings overlap.
  struct Placed {
    const ReadWord* word;
    bool chinese;
  };
  std::vector<Placed> placed;
  for (const auto& w : latin.words) placed.push_back({&w, false});
  for (const auto& w : chinese.words) placed.push_back({&w, true});
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Placed& a, const Placed& b) { return a.word->left < b.word->left; });
  struct Stretch {
    std::vector<const ReadWord*> latin, chinese;
  };
  std::vector<Stretch> stretches;
  int reach = 0;
  for (const Placed& p : placed) {
    if (stretches.empty() || p.word->left >= reach) {
      stretches.emplace_back();
      reach = p.word->right;
    }
    (p.chinese ? stretches.back().chinese : stretches.back().latin).push_back(p.word);
    reach = std::max(reach, p.word->right);
  }
  std::vector<ReadWord> words;
  std::vector<bool> from_chinese;
  bool any_latin = false, any_chinese = false;
  for (const Stretch& s : stretches) {
    const bool latin_sure = !s.latin.empty() && least_confidence(s.latin) >= kSureConfidence;
    // The Latin model reads ideographs as letters, surely at times: its
    // words in the shape of ideographs, or unsure and of no Latin shape,
    // give way to a Chinese reading of them.
    const bool ideographs_as_letters = any_ideograph(s.chinese) && any_read_as_letters(s.latin, latin.height);
    const bool take_chinese =
        !s.chinese.empty() && plausible_chinese(s.chinese) &&
        (s.latin.empty() || ideographs_as_letters ||
         (!latin_sure && mean_confidence(s.chinese) > mean_confidence(s.latin)));
    for (const ReadWord* w : take_chinese ? s.chinese : s.latin) {
      words.push_back(*w);
      from_chinese.push_back(take_chinese);
    }
    (take_chinese ? any_chinese : any_latin) = true;
  }
  // One reading throughout: its own text, spaces as it read them.
  if (!any_latin) return chinese;
  if (!any_chinese) return latin;
  return of_words(latin, std::move(words), from_chinese);
}

std::optional<MarkBounds> box_mark(const LineReading& reading) {
  if (reading.words.empty()) return std::nullopt;
  const auto& words = reading.words;
  const auto& symbols = words.front().symbols;
  auto letter = [&](std::size_t k) {
    return k < symbols.size() && symbols[k].text.size() == 1 ? symbols[k].text[0] : '\0';
  };
  for (std::size_t run = 1; run <= 2; ++run)
    if (letter(run) >= 'A' && letter(run) <= 'Z' && letter(run + 1) >= 'a' && letter(run + 1) <= 'z')
      return MarkBounds{symbols[run - 1].right, symbols[run].left};
  // A short word of its own before Latin words, that the recogniser is
  // unsure of ("own" read surely is a word).
  if (words.size() < 2 || symbols.empty() || symbols.size() > 3 || words[0].confidence >= kSureConfidence)
    return std::nullopt;
  for (std::size_t i = 1; i < words.size(); ++i)
    if (holds_cjk(words[i].text)) return std::nullopt;
  return MarkBounds{words[0].right, words[1].left};
}

std::optional<int> mark_after_box(const LineReading& reading, int box_end, int line_height) {
  LineReading kept = reading;
  drop_leading_mark(kept);
  if (kept.words.empty() || kept.words.front().symbols.empty()) return std::nullopt;
  const ReadWord& first = kept.words.front();
  auto letter_or_digit = [](const ReadPiece& s) {
    return s.text.size() == 1 && std::isalnum(static_cast<unsigned char>(s.text[0]));
  };
  if (letter_or_digit(first.symbols.front()) || first.symbols.front().left > box_end + line_height / 2)
    return std::nullopt;
  for (const ReadPiece& s : first.symbols)
    if (letter_or_digit(s)) return s.left;
  if (kept.words.size() < 2) return std::nullopt;
  return kept.words[1].left;
}

std::optional<int> box_outline_end(std::span<const std::uint8_t> grey, std::uint32_t width,
                                   std::uint32_t height, int left, int right, int line_height) {
  if (grey.size() < std::size_t(width) * height || width == 0 || height == 0) return std::nullopt;
  const int w = int(width), h = int(height);
  // Ink is what stands out from the line's own background (its lightest
  // grey: the line's image maps its background colour to white and every
  // difference from it darker) by an eighth of the text's contrast (down to
  // its darkest grey): a themed box's light outline (grey 188 on a window of
  // 239, some 55 levels under the white) counts, the box's white fill (a
  // little lighter than the window, some 20 levels under) does not.
  const auto [darkest, background] = std::minmax_element(grey.begin(), grey.begin() + std::ptrdiff_t(width) * height);
  const int contrast = int(*background) - int(*darkest);
  if (contrast < 24) return std::nullopt;  // no ink on the line, only noise
  const int ink_below = int(*background) - contrast / 8;
  auto ink = [&](int x, int y) { return grey[std::size_t(y) * width + std::size_t(x)] < ink_below; };
  // Of the cells from a to b (inclusive) along a row or a column, the share inked.
  auto row_share = [&](int y, int x0, int x1) {
    int n = 0;
    for (int x = x0; x <= x1; ++x) n += ink(x, y);
    return float(n) / float(x1 - x0 + 1);
  };
  auto column_share = [&](int x, int y0, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y) n += ink(x, y);
    return float(n) / float(y1 - y0 + 1);
  };
  constexpr float kEdge = 0.8f;  // an edge is inked over this share of its length
  const int least_side = std::max(5, (line_height > 0 ? line_height : h) / 2);
  for (int l = std::max(left, 0); l < std::min(right, w); ++l) {
    // The left edge: the column's longest run of ink.
    int y0 = -1, y1 = -1;
    for (int y = 0, start = -1; y <= h; ++y) {
      if (y < h && ink(l, y)) {
        if (start < 0) start = y;
        continue;
      }
      if (start >= 0 && y - start > y1 - y0 + 1) y0 = start, y1 = y - 1;
      start = -1;
    }
    if (y0 < 0 || y1 - y0 + 1 < least_side) continue;
    const int side = y1 - y0 + 1;
    // The right edge: the first column that closes the frame with the top
    // and bottom rows (a thick line's inner rows count as well).
    for (int r = l + side * 3 / 5; r <= std::min(w - 1, l + side * 3 / 2); ++r) {
      if (column_share(r, y0, y1) < kEdge) continue;
      const bool top = row_share(y0, l, r) >= kEdge || row_share(std::min(y0 + 1, y1), l, r) >= kEdge;
      const bool bottom = row_share(y1, l, r) >= kEdge || row_share(std::max(y1 - 1, y0), l, r) >= kEdge;
      if (top && bottom) {
        int end = r + 1;
        while (end < w && column_share(end, y0, y1) >= kEdge) ++end;  // a thick right edge
        return end;
      }
    }
    return std::nullopt;  // the first tall stroke is no box's edge
  }
  return std::nullopt;
}

void drop_leading_mark(LineReading& reading) {
  if (reading.words.empty()) return;
  ReadWord& first = reading.words.front();
  const auto& symbols = first.symbols;
  const float h = float(std::max(reading.height, 1));
  // A gap inside the first word that no word has between its letters.
  std::size_t run = symbols.size();
  bool glued = false;
  for (std::size_t k = 1; k < symbols.size(); ++k) {
    if (float(symbols[k].left - symbols[k - 1].right) >= std::max(2.0f, 0.2f * h)) {
      run = k;
      glued = true;
      break;
    }
  }
  if (run == 0 || run > 2) return;
  if (glued) {
    // Glued before a capitalised word ("Include", not "CR" of "OCR" read
    // with a gap after its round "O").
    auto letter = [&](std::size_t k) {
      return k < symbols.size() && symbols[k].text.size() == 1 ? symbols[k].text[0] : '\0';
    };
    const bool capitalised = letter(run) >= 'A' && letter(run) <= 'Z' && letter(run + 1) >= 'a' && letter(run + 1) <= 'z';
    if (!capitalised) return;
    std::string rest;
    for (std::size_t k = run; k < symbols.size(); ++k) rest += symbols[k].text;
    first.text = std::move(rest);
    first.left = symbols[run].left;
    first.symbols.erase(first.symbols.begin(), first.symbols.begin() + std::ptrdiff_t(run));
  } else {
    // A word of its own: dropped when the recogniser is unsure of it, or
    // when it is one Chinese character before a line of Latin text (a box
    // read as "回"), which no Chinese text looks like.
    if (reading.words.size() < 2) return;
    bool latin_after = true;
    for (std::size_t i = 1; i < reading.words.size(); ++i) latin_after = latin_after && !holds_cjk(reading.words[i].text);
    const bool lone_character = symbols.size() == 1 && holds_cjk(first.text) && latin_after;
    if (first.confidence >= kSureConfidence && !lone_character) return;
    reading.words.erase(reading.words.begin());
  }
  // The text again from its words, the spaces between them as read.
  std::string text;
  for (std::size_t i = 0; i < reading.words.size(); ++i) {
    if (i > 0 && reading.words[i].space_before) text += ' ';
    text += reading.words[i].text;
  }
  reading.text = std::move(text);
}

}  // namespace pivra::recognize
