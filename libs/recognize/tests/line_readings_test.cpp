// The marks at a line's start that are no text, judged on a line's grey
// image and on what the recogniser read.
#include "recognize/line_readings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pivra::recognize {
namespace {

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

TEST(BoxOutlineTest, MarksBeforeLatinTextAreJudged) {
  // Words of single-letter symbols, 4 pixels apart, the first read as
  // surely as `first_confidence`.
  auto reading_of = [](std::vector<std::vector<std::string>> words, float first_confidence) {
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
  };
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

}  // namespace
}  // namespace pivra::recognize
