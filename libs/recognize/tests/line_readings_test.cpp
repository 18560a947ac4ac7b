// The marks at a line's start that are no text, judged on a line's grey
// image and on what the recogniser read.
#include "recognize/line_readings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace pivra::recognize {
namespace {

// A reading of words, each "text@left-right:confidence" and a space
// before it.
LineReading reading(std::vector<std::tuple<std::string, int, int, float>> words) {
  LineReading r;
  for (auto& [text, left, right, confidence] : words) {
    ReadWord w;
    w.text = text;
    w.left = left, w.right = right;
    w.confidence = confidence;
    r.text += (r.text.empty() ? "" : " ") + text;
    r.words.push_back(std::move(w));
  }
  float sum = 0;
  for (const auto& w : r.words) sum += w.confidence;
  r.mean_confidence = r.words.empty() ? 0 : sum / float(r.words.size());
  return r;
}

// Where the two models read the same stretch of a line, or one of them
// reads something the other does not: a plainly Latin stretch gets no CJK
// characters, however surely the Chinese model read them, and Chinese words
// beside Latin ones are still taken.
TEST(ChooseReadingTest, APlainlyLatinStretchGetsNoChinese) {
  struct Case {
    const char* name;
    LineReading latin, chinese;
    std::string text;
  } const cases[] = {
      {"a word read as ideographs among its letters (a dark dialog)",
       reading({{"High", 0, 40, 95}, {"(slower)", 48, 110, 62}}),
       reading({{"High", 0, 40, 90}, {"加5We有", 48, 110, 84}}), "High (slower)"},
      {"a table's gap read as a full stop and a quote",
       reading({{"Name", 0, 40, 93}, {"Size", 200, 240, 91}}),
       reading({{"Name", 0, 40, 90}, {"。", 100, 108, 70}, {"”", 150, 156, 66}, {"Size", 200, 240, 88}}),
       "Name Size"},
      {"digits the Latin model missed, a gap read as a full stop", reading({{"Total", 0, 50, 92}}),
       reading({{"Total", 0, 50, 90}, {"2024", 80, 120, 85}, {"。", 160, 168, 60}}), "Total 2024"},
      {"a Chinese word beside an English one", reading({{"Open", 0, 40, 94}, {"iAE", 60, 90, 30}}),
       reading({{"Open", 0, 40, 80}, {"打开", 60, 90, 91}}), "Open 打开"},
      {"a Chinese line", reading({{"TWA", 0, 60, 20}, {"fE", 70, 100, 25}}),
       reading({{"设置", 0, 60, 90}, {"选项", 70, 100, 88}}), "设置 选项"},
  };
  for (const Case& c : cases) EXPECT_EQ(choose_reading(c.latin, c.chinese).text, c.text) << c.name;
}

// A word the Latin model read, its letters side by side across it with
// these heights (in pixels).
ReadWord letters(const std::string& text, int left, int right, float confidence, std::vector<int> heights) {
  ReadWord w;
  w.text = text;
  w.left = left, w.right = right;
  w.confidence = confidence;
  const int n = int(heights.size());
  for (int k = 0; k < n; ++k) {
    ReadPiece p;
    p.text = k < int(text.size()) ? text.substr(std::size_t(k), 1) : "?";
    p.left = left + (right - left) * k / n, p.right = left + (right - left) * (k + 1) / n;
    p.bottom = heights[std::size_t(k)];
    p.confidence = confidence;
    w.symbols.push_back(std::move(p));
  }
  return w;
}

LineReading line_of(int height, std::vector<ReadWord> words) {
  LineReading r;
  r.height = height;
  float sum = 0, least = 100;
  for (const ReadWord& w : words) {
    r.text += (r.text.empty() ? "" : " ") + w.text;
    sum += w.confidence;
    least = std::min(least, w.confidence);
  }
  r.mean_confidence = words.empty() ? 0 : sum / float(words.size());
  r.least_confidence = words.empty() ? 0 : least;
  r.words = std::move(words);
  return r;
}

// Which lines the Chinese model reads again, judged by the shape of what the
// Latin model read (letter boxes as the engine gives them for UI fonts of
// 11-16 px): ideographs read surely as letters do, and so does an unsure
// word of no Latin shape or with a mark glued before it; an unsure word of
// small Latin letters does not, nor a sure one with a small Latin letter.
TEST(CallsForChineseTest, TheShapeOfTheWordsDecides) {
  struct Case {
    const char* name;
    LineReading latin;
    bool chinese;
    bool ideographs = false;  // the line after it goes to the Chinese model first
  } const cases[] = {
      {"a heading of ideographs read surely as letters (项目设置 as Wee)",
       line_of(14, {letters("Wee", 0, 62, 93, {13, 13, 13})}), true, true},
      {"two ideographs read unsurely as letters among sure English words (帧率 as tt)",
       line_of(16, {letters("Encoder", 0, 52, 93, {10, 8, 8, 8, 11, 11, 8}), letters("tt", 58, 84, 35, {13, 13}),
                    letters("60", 89, 104, 91, {10, 10})}),
       true, true},
      {"an unsure word of capitals (确定 as WN)",
       line_of(15, {letters("WN", 32, 53, 44, {10, 11}), letters("Apply", 57, 86, 93, {8, 11, 8, 11, 9})}), true},
      {"ink the Latin model read nothing in", line_of(14, {}), true},
      {"an unsure word with a box glued before it ([Include)",
       line_of(15, {letters("[Include", 0, 51, 55, {12, 9, 7, 7, 10, 7, 10, 7}),
                    letters("audio", 56, 89, 97, {7, 7, 10, 7, 7})}),
       true},
      {"sure English words", line_of(14, {letters("Save", 0, 25, 96, {9, 9, 7, 7}), letters("to", 30, 40, 97, {8, 7})}),
       false},
      {"an unsure English word with small letters",
       line_of(14, {letters("office", 0, 36, 62, {12, 12, 12, 5, 7, 7}),
                    letters("files", 41, 70, 95, {12, 5, 12, 7, 7})}),
       false},
      {"sure English words whose letter boxes the engine drew loosely (Keep, in)",
       line_of(19, {letters("Keep", 0, 27, 96, {12, 9, 7, 10}), letters("in", 32, 48, 96, {16, 16})}), false},
      {"a sure English word whose letter boxes the engine drew tall but one small letter (click)",
       line_of(14, {letters("click", 0, 30, 97, {7, 12, 11, 12, 12}), letters("track", 35, 64, 96, {12, 7, 7, 7, 12})}),
       false},
      {"a tick read as a mark of its own before its label (* Show)",
       line_of(17, {letters("*", 18, 23, 26, {6}), letters("Show", 28, 51, 95, {12, 12, 8, 8}),
                    letters("the", 56, 73, 97, {11, 12, 8})}),
       false},
      {"a box read as a mark with a gap before a capitalised label ([ Include)",
       line_of(15, {[] {
                      ReadWord w = letters("[Include", 0, 51, 55, {12, 9, 7, 7, 10, 7, 10, 7});
                      w.symbols[0].right = w.symbols[0].left + 2;
                      return w;
                    }(),
                    letters("audio", 56, 89, 97, {7, 7, 10, 7, 7})}),
       false},
      {"a tall narrow letter on its own",
       line_of(16, {letters("l", 0, 3, 95, {13}), letters("once", 8, 36, 95, {8, 8, 8, 8})}),
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(calls_for_chinese(c.latin), c.chinese) << c.name;
    EXPECT_EQ(reads_as_ideographs(c.latin), c.ideographs) << c.name;
  }
}

// A line the Chinese model read first is its own where that reading holds
// ideographs and Latin words read surely; Latin text it is unsure of, or
// nothing read, calls for the English model as well.
TEST(CallsForChineseTest, AChineseReadingWithLatinTextCallsForTheEnglishOne) {
  struct Case {
    const char* name;
    LineReading chinese;
    bool latin;
  } const cases[] = {
      {"a line of ideographs and Chinese punctuation", reading({{"文字识别已完成，共找到十二行", 0, 300, 92}}), false},
      {"ideographs beside an English name read surely", reading({{"项目名称:", 0, 80, 90}, {"Cobrune", 90, 160, 91}}),
       false},
      {"ideographs beside a path read unsurely", reading({{"无法写入", 0, 80, 90}, {"/home/user", 90, 180, 62}}),
       true},
      {"ideographs beside digits read unsurely", reading({{"导出", 0, 40, 90}, {"1920x1080", 50, 140, 58}}), true},
      {"full-width digits read unsurely", reading({{"第\uff12页", 0, 60, 45}}), true},
      {"nothing read", reading({}), true},
  };
  for (const Case& c : cases) EXPECT_EQ(needs_latin_reading(c.chinese), c.latin) << c.name;
}

// Ideographs the Latin model read as letters give way to the Chinese
// reading of them, surely read or not; sure English words beside them stay.
TEST(ChooseReadingTest, IdeographsReadAsLettersTakeTheChineseReading) {
  const LineReading latin =
      line_of(16, {letters("Encoder", 0, 52, 93, {10, 8, 8, 8, 11, 11, 8}), letters("tt", 58, 84, 35, {13, 13}),
                   letters("60", 89, 104, 91, {10, 10})});
  const LineReading chinese = reading({{"Encoder", 0, 52, 85}, {"帧率", 58, 84, 88}, {"60", 89, 104, 80}});
  EXPECT_EQ(choose_reading(latin, chinese).text, "Encoder 帧率 60");
  const LineReading heading = line_of(14, {letters("Wee", 0, 62, 93, {13, 13, 13})});
  EXPECT_EQ(choose_reading(heading, reading({{"项目设置", 0, 62, 89}})).text, "项目设置");
  // The same sure English word read by the Chinese model with an ideograph
  // in it stays Latin.
  const LineReading english = line_of(16, {letters("Encoder", 0, 52, 93, {10, 8, 8, 8, 11, 11, 8})});
  EXPECT_EQ(choose_reading(english, reading({{"En有oder", 0, 52, 95}})).text, "Encoder");
}

// A line's grey image drawn from rows of '#' (ink), '.' (paper), and for a
// themed box 'o' (its light outline, grey 188 on a window of 239, as the
// stretched line has it) and ':' (its white fill, a little lighter than the
// window).
struct Grey {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0, height = 0;
  explicit Grey(const std::vector<std::string>& rows) : width(std::uint32_t(rows[0].size())), height(std::uint32_t(rows.size())) {
    for (const std::string& r : rows)
      for (char c : r) pixels.push_back(c == '#' ? 0 : c == 'o' ? 201 : c == ':' ? 238 : 255);
  }
};

// A box's outline at the line's start, its tick inside or not, is told from
// the capitals a label starts with: an E has no right edge, an O no
// corners, an H no top or bottom, and a box far smaller than the line is
// no box beside its label.
TEST(BoxOutlineTest, ABoxAtTheLinesStartIsToldFromLetters) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    std::optional<int> end;
  } const cases[] = {
      {"a ticked box a pixel from an I", {"..........#..",
                                         "#########.#..",
                                         "#......##.#..",
                                         "#.....#.#.#..",
                                         "##...#..#.#..",
                                         "#.#.#...#.#..",
                                         "#..#....#.#..",
                                         "#.......#.#..",
                                         "#########.#..",
                                         "..........#.."},
       9},
      {"an empty box a pixel from the I", {"#######.#",
                                      "#.....#.#",
                                      "#.....#.#",
                                      "#.....#.#",
                                      "#.....#.#",
                                      "#######.#"},
       7},
      {"an E", {"######..",
               "#.......",
               "#####...",
               "#.......",
               "#.......",
               "######.."},
       std::nullopt},
      {"an O", {".####.",
               "#....#",
               "#....#",
               "#....#",
               "#....#",
               ".####."},
       std::nullopt},
      {"an H", {"#....#",
               "#....#",
               "######",
               "#....#",
               "#....#",
               "#....#"},
       std::nullopt},
      {"a dot of a box on a tall line", {"...", "###", "#.#", "###", "...", "...", "...", "...", "...", "...", "...",
                                         "..."},
       std::nullopt},
      {"a themed box's light outline a pixel from the I, its tick dark", {".............#............",
                                                                          ".ooooooooooo.#............",
                                                                          ".o:::::::::o.#............",
                                                                          ".o::::::##:o.#............",
                                                                          ".o:::::##::o.#............",
                                                                          ".o:##:##:::o.#............",
                                                                          ".o::###::::o.#............",
                                                                          ".o:::#:::::o.#............",
                                                                          ".o:::::::::o.#............",
                                                                          ".ooooooooooo.#............",
                                                                          ".............#............"},
       12},
      {"an unticked themed box", {"..........#.#..........",
                                  "ooooooooo.#.#..........",
                                  "o:::::::o.#.#..........",
                                  "o:::::::o.###..........",
                                  "o:::::::o.#.#..........",
                                  "o:::::::o.#.#..........",
                                  "o:::::::o.#.#..........",
                                  "ooooooooo.#.#.........."},
       9},
      {"the fill's grey alone is no outline", {"..........#............",
                                               ":::::::::.#............",
                                               ":.......:.#............",
                                               ":.......:.#............",
                                               ":.......:.#............",
                                               ":.......:.#............",
                                               ":::::::::.#............"},
       std::nullopt},
  };
  for (const Case& c : cases) {
    const Grey g(c.rows);
    EXPECT_EQ(box_outline_end(g.pixels, g.width, g.height, 0, 2), c.end) << c.name;
  }
}

// Words of single-letter symbols 5 pixels wide a pixel apart, the words 4
// pixels apart, the first read as surely as `first_confidence`.
LineReading reading_of(std::vector<std::vector<std::string>> words, float first_confidence) {
  LineReading r;
  int x = 0;
  for (auto& symbols : words) {
    ReadWord w;
    w.confidence = r.words.empty() ? first_confidence : 95;
    w.left = x;
    for (auto& s : symbols) {
      w.text += s;
      w.symbols.push_back({std::move(s), 90, x, x + 5});
      x += 6;
    }
    w.right = x - 1;
    r.words.push_back(std::move(w));
    x += 4;
  }
  return r;
}

TEST(BoxOutlineTest, MarksBeforeLatinTextAreJudged) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> words;
    float first_confidence;
    std::optional<MarkBounds> bounds;
  } const cases[] = {
      {"two symbols glued to a capital", {{"V", "I", "I", "n", "d"}, {"m", "i", "c"}}, 90, MarkBounds{11, 12}},
      {"one symbol glued to a capital", {{"1", "I", "n"}}, 90, MarkBounds{5, 6}},
      {"a short word of its own, read unsurely", {{"w", "v", ")"}, {"S", "h", "o", "w"}}, 40, MarkBounds{17, 22}},
      {"a short word read surely", {{"o", "w", "n"}, {"s", "e", "n"}}, 90, std::nullopt},
      {"the label alone", {{"I", "n", "c"}}, 40, std::nullopt},
      {"a capital word", {{"O", "C", "R"}}, 40, std::nullopt},
      {"a long first word", {{"I", "n", "c", "l"}, {"t", "h", "e"}}, 40, std::nullopt},
      {"Chinese after it", {{"w", "v"}, {"录", "屏"}}, 40, std::nullopt},
      {"nothing read", {}, 40, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(box_mark(reading_of(c.words, c.first_confidence)), c.bounds) << c.name;
}

// What is left of a tick breaking out of a box found at the line's start
// (the box blanked up to column `box_end` of a 12-px line): a mark read
// right after it that would stay in the line, and where the text after it
// starts.
TEST(BoxOutlineTest, ATicksStrokePastTheBoxIsJudged) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> words;
    float first_confidence;
    int box_end;
    std::optional<int> text_left;
  } const cases[] = {
      {"a stroke glued to the label (\u201cshow)", {{"\u201c", "s", "h", "o", "w"}, {"t", "h", "e"}}, 80, 0, 6},
      {"a stroke read surely as a word of its own", {{"*"}, {"S", "h", "o", "w"}}, 90, 0, 10},
      {"a stroke read unsurely as a word of its own, left out anyway", {{"*"}, {"S", "h", "o", "w"}}, 30, 0,
       std::nullopt},
      {"the label's letter first", {{"S", "h", "o", "w"}}, 90, 0, std::nullopt},
      {"a mark well past the box", {{"(", "s", "e", "e"}}, 90, -20, std::nullopt},
      {"nothing read", {}, 90, 0, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mark_after_box(reading_of(c.words, c.first_confidence), c.box_end, 12), c.text_left) << c.name;
}

}  // namespace
}  // namespace pivra::recognize
