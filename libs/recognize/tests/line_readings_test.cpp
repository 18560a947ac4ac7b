// The marks at a line's start that are no text, judged on a line's grey
// image and on what the recogniser read.
#include "recognize/line_readings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pivra::recognize {
namespace {

// A line's grey image drawn from rows of '#' (ink) and '.' (paper).
struct Grey {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0, height = 0;
  explicit Grey(const std::vector<std::string>& rows) : width(std::uint32_t(rows[0].size())), height(std::uint32_t(rows.size())) {
    for (const std::string& r : rows)
      for (char c : r) pixels.push_back(c == '#' ? 0 : 255);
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
  };
  for (const Case& c : cases) {
    const Grey g(c.rows);
    EXPECT_EQ(box_outline_end(g.pixels, g.width, g.height, 0, 2), c.end) << c.name;
  }
}

TEST(BoxOutlineTest, OnlyMarksGluedToACapitalAreJudged) {
  auto reading_of = [](std::vector<std::string> symbols) {
    LineReading r;
    r.words.emplace_back();
    for (auto& s : symbols) r.words.back().symbols.push_back({std::move(s), 90, 0, 0});
    return r;
  };
  EXPECT_EQ(glued_mark_symbols(reading_of({"V", "I", "I", "n", "d"})), 2u);
  EXPECT_EQ(glued_mark_symbols(reading_of({"1", "I", "n"})), 1u);
  EXPECT_EQ(glued_mark_symbols(reading_of({"I", "n", "c"})), 0u);  // the word itself
  EXPECT_EQ(glued_mark_symbols(reading_of({"O", "C", "R"})), 0u);
  EXPECT_EQ(glued_mark_symbols(LineReading{}), 0u);
}

}  // namespace
}  // namespace pivra::recognize
