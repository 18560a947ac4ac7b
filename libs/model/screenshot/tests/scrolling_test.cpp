#include "model/screenshot/scrolling.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstring>
#include <optional>
#include <set>
#include <tuple>

#include "model/screenshot/tests/synthetic_page.h"

namespace pivra::screenshot {
namespace {

using Kind = StitchOutcome::Kind;
using testing::page_frame;

constexpr std::uint32_t kW = 64, kH = 1000;

std::vector<std::uint8_t> frame_at(std::uint32_t top, std::uint32_t height = kH) {
  return page_frame(0, top, kW, height);
}

// Row y of a BGRA image of width kW.
std::vector<std::uint8_t> row_of(const std::vector<std::uint8_t>& image, std::uint32_t y,
                                 std::uint32_t width = kW) {
  const auto begin = image.begin() + std::ptrdiff_t(std::size_t(y) * width * 4);
  return {begin, begin + std::ptrdiff_t(width * 4)};
}

struct ScrollCase {
  const char* name;
  std::uint32_t height;  // of the frame
  std::uint32_t scrolled;
  bool horizontal;
  Kind expected;
  std::uint32_t appended;
};

TEST(StitcherTest, ScrollsAreAppendedOrRejectedByTheirSize) {
  const ScrollCase cases[] = {
      {"300 rows", 1000, 300, false, Kind::Appended, 300},
      // 30 of 1000 rows: under 4 %, every moved row matches, so it is a scroll (a pager's last line).
      {"a small scroll", 1000, 30, false, Kind::Appended, 30},
      // Shift 152 of 1040 rows (14.6 %): below the vertical 18 %, above the sideways 10 %.
      {"888 rows are too far for a vertical page", 1040, 888, false, Kind::Unmatched, 0},
      {"888 columns of a sideways page", 1040, 888, true, Kind::Appended, 888},
      {"a whole frame shares nothing", 1000, 1000, false, Kind::Unmatched, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Stitcher stitcher(frame_at(0, c.height), kW, c.height, 32768, c.horizontal);
    const auto outcome = stitcher.push(frame_at(c.scrolled, c.height));
    EXPECT_EQ(outcome, (StitchOutcome{c.expected, c.appended}));
    EXPECT_EQ(stitcher.height_now(), c.height + c.appended);
    EXPECT_EQ(stitcher.output().size(), std::size_t(kW) * (c.height + c.appended) * 4);
    if (c.appended) {
      EXPECT_EQ(stitcher.output(), frame_at(0, c.height + c.appended));
    }
  }
}

TEST(StitcherTest, IdenticalFramesAndChangesBetweenTheSampleGrid) {
  Stitcher stitcher(frame_at(0), kW, kH, 32768, false);
  EXPECT_EQ(stitcher.push(frame_at(0)).kind, Kind::Identical);
  auto touched = frame_at(0);
  touched[(std::size_t(5) * kW + 7) * 4] ^= 0xFF;  // row 5, column 7: off the 16-pixel grid
  EXPECT_EQ(stitcher.push(touched).kind, Kind::Identical);
  EXPECT_EQ(stitcher.height_now(), kH);
  EXPECT_EQ(stitcher.push(frame_at(0, 999)).kind, Kind::Unmatched);  // another size
}

TEST(StitcherTest, SuccessiveScrollsBuildThePage) {
  Stitcher stitcher(frame_at(0), kW, kH, 32768, false);
  for (std::uint32_t step = 1; step <= 4; ++step)
    ASSERT_EQ(stitcher.push(frame_at(step * 250)), (StitchOutcome{Kind::Appended, 250}));
  EXPECT_EQ(stitcher.output(), frame_at(0, kH + 1000));
  // At the bottom of the page the frame comes again: nothing more.
  EXPECT_EQ(stitcher.push(frame_at(1000)).kind, Kind::Identical);
}

TEST(StitcherTest, TheHeightCapCutsTheImage) {
  Stitcher stitcher(frame_at(0), kW, kH, 32768, false);
  std::uint32_t pushes = 0;
  StitchOutcome outcome;
  do {
    outcome = stitcher.push(frame_at(++pushes * 300));
  } while (outcome.kind == Kind::Appended && pushes < 200);
  EXPECT_EQ(outcome.kind, Kind::Full);
  EXPECT_EQ(pushes, 106u);  // 1000 + 106 × 300 first passes 32768
  EXPECT_TRUE(stitcher.full());
  EXPECT_EQ(stitcher.height_now(), 32768u);
  EXPECT_EQ(stitcher.output().size(), std::size_t(kW) * 32768 * 4);
  EXPECT_EQ(row_of(stitcher.output(), 32767), row_of(frame_at(32767, 1), 0));
  EXPECT_EQ(stitcher.push(frame_at(++pushes * 300)).kind, Kind::Full);
  EXPECT_EQ(stitcher.height_now(), 32768u);
}

TEST(StitcherTest, StaticContentBelowTheShiftIsNoMotion) {
  // A 100-row frame scrolled by 6 rows whose last rows stand still: the
  // motion check covers rows 94 … 99 and nothing past the frame. The frame
  // lies in a longer buffer whose tail differs; reading it would count motion.
  constexpr std::uint32_t kShort = 100;
  const auto last = frame_at(0, kShort);
  std::vector<std::uint8_t> buffer = frame_at(6, kShort + 20);
  std::memcpy(buffer.data() + std::size_t(94) * kW * 4, last.data() + std::size_t(94) * kW * 4,
              std::size_t(6) * kW * 4);
  for (std::size_t i = std::size_t(kShort) * kW * 4; i < buffer.size(); ++i) buffer[i] = 0xFF;
  const std::span<const std::uint8_t> next(buffer.data(), std::size_t(kShort) * kW * 4);
  ASSERT_EQ(scrolling::find_overlap(last, next, kW, kShort), 94u);
  // A vertical stitcher would call shift 94 of 100 no motion anyway; a
  // horizontal one (99 %) reaches the motion check.
  Stitcher stitcher(last, kW, kShort, 32768, true);
  EXPECT_EQ(stitcher.push(next).kind, Kind::NoMotion);
  EXPECT_EQ(stitcher.height_now(), kShort);
}

// A pager's screen: 14-pixel text lines (10 rows of glyphs, 4 blank; every
// seventh line empty) of line-unique glyphs, and under them a prompt line
// that never moves.
constexpr std::uint32_t kLine = 14, kTextW = 200;

std::uint32_t text_pixel(std::uint32_t x, std::uint32_t y, std::uint32_t line) {
  constexpr std::uint32_t kPaper = 0xFF202020u;
  const std::uint32_t r = y % kLine;
  if (r >= 10 || line % 7 == 3 || x < 4) return kPaper;
  // Strokes the glyphs' height, so the coarse overlap search (every 4th row)
  // lands near; their shading changes row by row, so only the true overlap
  // matches exactly.
  const std::uint32_t ink = 0xFFF0F0E0u - r * 0x101010u;
  return testing::page_pixel(x / 3, line) % 3 == 0 ? ink : kPaper;
}

// Rows [top, top + rows) of the text.
std::vector<std::uint8_t> text_rows(std::uint32_t top, std::uint32_t rows) {
  std::vector<std::uint8_t> out(std::size_t(kTextW) * rows * 4);
  for (std::uint32_t y = 0; y < rows; ++y)
    for (std::uint32_t x = 0; x < kTextW; ++x) {
      const std::uint32_t v = top + y, p = text_pixel(x, v, v / kLine);
      std::memcpy(&out[(std::size_t(y) * kTextW + x) * 4], &p, 4);
    }
  return out;
}

// The prompt: a line of its own glyphs (`text` tells prompts apart) between blank rows.
std::vector<std::uint8_t> prompt_rows(std::uint32_t rows, std::uint32_t text = 100001) {
  std::vector<std::uint8_t> out(std::size_t(kTextW) * rows * 4);
  for (std::uint32_t y = 0; y < rows; ++y)
    for (std::uint32_t x = 0; x < kTextW; ++x) {
      const std::uint32_t p = y < 3 || y >= 3 + 10 ? 0xFF202020u : text_pixel(x, y - 3, text);
      std::memcpy(&out[(std::size_t(y) * kTextW + x) * 4], &p, 4);
    }
  return out;
}

// A listing: every line the same sentence, only its number (columns 1 to 7,
// between the columns a sampled search looks at) tells the lines apart.
std::vector<std::uint8_t> listing_rows(std::uint32_t top, std::uint32_t rows) {
  constexpr std::uint32_t kListW = 160, kListLine = 17;  // a terminal's 17-row lines
  std::vector<std::uint8_t> out(std::size_t(kListW) * rows * 4);
  for (std::uint32_t y = 0; y < rows; ++y)
    for (std::uint32_t x = 0; x < kListW; ++x) {
      const std::uint32_t v = top + y, line = v / kListLine, r = v % kListLine;
      bool ink = r >= 3 && r < 13 && (x * 7 + r * 3) % 5 < 2;  // the sentence
      if (x >= 1 && x < 8) ink = r >= 3 && r < 13 && ((line >> ((x - 1 + r) % 7)) & 1);  // the number
      if (x >= 100) ink = r >= 3 && r < 13 && x < 100 + (line % 30) * 2;                 // a tail of marks
      const std::uint32_t p = ink ? 0xFF202020u : 0xFFF8F8F8u;
      std::memcpy(&out[(std::size_t(y) * kListW + x) * 4], &p, 4);
    }
  return out;
}

TEST(StitcherTest, ALineListingIsStitchedWithoutLosingLines) {
  constexpr std::uint32_t kListW = 160, kFrame = 204;
  Stitcher stitcher(listing_rows(0, kFrame), kListW, kFrame, 32768, false);
  // Three lines a step: lines that look alike on the samples must not pass for a smaller scroll.
  for (std::uint32_t top = 51; top <= 510; top += 51)
    ASSERT_EQ(stitcher.push(listing_rows(top, kFrame)), (StitchOutcome{Kind::Appended, 51})) << top;
  EXPECT_EQ(stitcher.output(), listing_rows(0, 510 + kFrame));
}

TEST(StitcherTest, AFixedFooterIsKeptOnceUnderThePageLines) {
  struct Case {
    const char* name;
    std::uint32_t footer;  // rows of the prompt under the text
    std::uint32_t scroll;  // rows a push
  };
  constexpr std::uint32_t kFrame = 420, kPage = 1400;
  const Case cases[] = {
      {"no footer", 0, 5 * kLine},
      {"no footer 101", 0, 101},
      {"a prompt line, whole lines a scroll", 16, 5 * kLine},
      {"a prompt line, scrolls across lines", 16, 101},
      {"a taller status bar", 40, 9 * kLine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t text_h = kFrame - c.footer;
    const auto footer = prompt_rows(c.footer);
    auto frame = [&](std::uint32_t top) {
      auto f = text_rows(top, text_h);
      f.insert(f.end(), footer.begin(), footer.end());
      return f;
    };
    Stitcher stitcher(frame(0), kTextW, kFrame, 32768, false);
    std::uint32_t top = 0;
    while (top + c.scroll + text_h <= kPage) {
      top += c.scroll;
      ASSERT_EQ(stitcher.push(frame(top)), (StitchOutcome{Kind::Appended, c.scroll})) << top;
    }
    auto page = text_rows(0, top + text_h);
    page.insert(page.end(), footer.begin(), footer.end());
    ASSERT_EQ(stitcher.height_now(), top + kFrame);
    for (std::uint32_t y = 0; y < stitcher.height_now(); ++y)
      ASSERT_EQ(row_of(stitcher.output(), y, kTextW), row_of(page, y, kTextW)) << "row " << y;
  }
}

// `rows` rows of one colour.
std::vector<std::uint8_t> plain_rows(std::uint32_t rows, std::uint32_t colour) {
  std::vector<std::uint8_t> out(std::size_t(kTextW) * rows * 4);
  for (std::size_t i = 0; i < out.size(); i += 4) std::memcpy(&out[i], &colour, 4);
  return out;
}

// A window's title bar: a dark band with its title in it and a light rule under it.
std::vector<std::uint8_t> title_bar_rows(std::uint32_t rows) {
  auto out = plain_rows(rows, 0xFF3A3F4Au);
  for (std::uint32_t y = 0; y < rows; ++y)
    for (std::uint32_t x = 0; x < kTextW; ++x) {
      std::uint32_t p = 0;
      if (y == rows - 1) p = 0xFFC0C4CCu;
      else if (y >= 6 && y < rows - 6 && x >= 60 && x < 140 && testing::page_pixel(x / 2, y) % 2) p = 0xFFE8E8E8u;
      if (p) std::memcpy(&out[(std::size_t(y) * kTextW + x) * 4], &p, 4);
    }
  return out;
}

// What stands beside the page at its left or right, all the way down the
// frame: `width` columns, their pixel `x` columns out from the page in row
// `y` of the frame, after `step` scrolls.
struct Side {
  std::uint32_t width = 0;
  std::uint32_t (*pixel)(std::uint32_t x, std::uint32_t y, std::uint32_t step) = nullptr;
};

// A terminal's scrollbar: a black rule beside the text, the thumb's stipple
// of one-pixel checks beyond it, over the whole trough (a pager's screen
// has nothing to scroll back to).
std::uint32_t stippled_bar(std::uint32_t x, std::uint32_t y, std::uint32_t) {
  return x == 0 || (x + y) % 2 ? 0xFF000000u : 0xFFFFFFFFu;
}

// A scrollbar whose plain thumb moves down the stippled trough as the page scrolls.
std::uint32_t moving_thumb_bar(std::uint32_t x, std::uint32_t y, std::uint32_t step) {
  if (x == 0) return 0xFF000000u;
  const std::uint32_t top = 40 + step * 6;
  return y >= top && y < top + 120 ? 0xFFB8B8B8u : stippled_bar(x, y, step);
}

// A side panel: a column of icons on grey.
std::uint32_t side_panel(std::uint32_t x, std::uint32_t y, std::uint32_t) {
  return x >= 8 && x < 32 && y % 30 < 24 ? testing::page_pixel(x, y) : 0xFFD6D9DEu;
}

// Rows of width kTextW with the sides' columns put at their left and right.
std::vector<std::uint8_t> with_sides(const std::vector<std::uint8_t>& middle, const Side& left, const Side& right,
                                     std::uint32_t step) {
  const std::uint32_t rows = std::uint32_t(middle.size() / (std::size_t(kTextW) * 4));
  const std::uint32_t width = left.width + kTextW + right.width;
  std::vector<std::uint8_t> out(std::size_t(width) * rows * 4);
  for (std::uint32_t y = 0; y < rows; ++y) {
    std::uint8_t* row = &out[std::size_t(y) * width * 4];
    for (std::uint32_t x = 0; x < left.width; ++x) {
      const std::uint32_t p = left.pixel(left.width - 1 - x, y, step);
      std::memcpy(row + std::size_t(x) * 4, &p, 4);
    }
    std::memcpy(row + std::size_t(left.width) * 4, &middle[std::size_t(y) * kTextW * 4], std::size_t(kTextW) * 4);
    for (std::uint32_t x = 0; x < right.width; ++x) {
      const std::uint32_t p = right.pixel(x, y, step);
      std::memcpy(row + std::size_t(left.width + kTextW + x) * 4, &p, 4);
    }
  }
  return out;
}

TEST(StitcherTest, FixedRowsAndColumnsAroundThePageAreKeptOnce) {
  // A pager in a terminal: above the text what the window keeps in place
  // (nothing, the terminal's border in the paper's colour, a title bar,
  // padding), below it the prompt, which reads the file name, then ":", at
  // the end "(END)", and under it the border again; beside it, at either
  // side, what stays in place while the page moves (a scrollbar, a side
  // panel). Steps of 15 and 14 lines, the last one a single line. Every line
  // of the text is in the image once, the fixed rows above it once, the last
  // prompt under it, each with the side columns a frame showed beside it.
  constexpr std::uint32_t kFrame = 420, kPrompt = 16, kPaper = 0xFF202020u;
  const Side none, bar{15, stippled_bar}, moving_bar{15, moving_thumb_bar}, panel{40, side_panel};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> above;
    std::uint32_t below;  // rows of paper under the prompt
    bool prompt_changes;
    Side left, right;
  };
  const auto title_over_border = [] {
    auto rows = title_bar_rows(24);
    const auto border = plain_rows(2, kPaper);
    rows.insert(rows.end(), border.begin(), border.end());
    return rows;
  }();
  const Case cases[] = {
      {"no border", {}, 0, true, none, none},
      {"a 2-px border", plain_rows(2, kPaper), 2, true, none, none},
      {"a 2-px border, the prompt stays", plain_rows(2, kPaper), 2, false, none, none},
      {"a title bar", title_bar_rows(24), 0, true, none, none},
      {"a title bar over a 2-px border", title_over_border, 2, true, none, none},
      {"padding", plain_rows(12, kPaper), 12, true, none, none},
      {"a scrollbar at the right", plain_rows(2, kPaper), 2, true, none, bar},
      {"a scrollbar at the left", plain_rows(2, kPaper), 2, true, bar, none},
      {"a scrollbar at the right, the prompt stays", plain_rows(2, kPaper), 2, false, none, bar},
      {"a title bar and a scrollbar at the right", title_over_border, 2, true, none, bar},
      {"a scrollbar whose thumb moves", plain_rows(2, kPaper), 2, true, none, moving_bar},
      {"a side panel and a scrollbar", {}, 0, true, panel, bar},
      {"a side panel, the prompt stays", plain_rows(2, kPaper), 2, false, panel, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t above = std::uint32_t(c.above.size() / (std::size_t(kTextW) * 4));
    const std::uint32_t text = kFrame - above - kPrompt - c.below;
    const std::uint32_t width = c.left.width + kTextW + c.right.width;
    const auto below = plain_rows(c.below, kPaper);
    auto frame = [&](std::uint32_t top, std::uint32_t prompt, std::uint32_t step) {
      auto f = c.above;
      const auto t = text_rows(top, text), p = prompt_rows(kPrompt, c.prompt_changes ? prompt : 1);
      f.insert(f.end(), t.begin(), t.end());
      f.insert(f.end(), p.begin(), p.end());
      f.insert(f.end(), below.begin(), below.end());
      return with_sides(f, c.left, c.right, step);
    };
    struct Step {
      std::uint32_t lines, prompt;
    };
    const Step steps[] = {{15, 2}, {14, 2}, {15, 2}, {14, 2}, {1, 3}};
    std::vector<std::vector<std::uint8_t>> frames{frame(0, 1, 0)};
    std::vector<std::uint32_t> tops{0};
    Stitcher stitcher(frames[0], width, kFrame, 32768, false);
    for (const Step& s : steps) {
      tops.push_back(tops.back() + s.lines * kLine);
      frames.push_back(frame(tops.back(), s.prompt, std::uint32_t(frames.size())));
      ASSERT_EQ(stitcher.push(frames.back()), (StitchOutcome{Kind::Appended, s.lines * kLine})) << tops.back();
    }
    // Between the side columns, the page: the rows above the text once,
    // the whole text, the last prompt and what is under it. Each row of the
    // image whole, side columns too, as one of the frames has it.
    auto page = c.above;
    const auto t = text_rows(0, tops.back() + text), p = prompt_rows(kPrompt, c.prompt_changes ? 3 : 1);
    page.insert(page.end(), t.begin(), t.end());
    page.insert(page.end(), p.begin(), p.end());
    page.insert(page.end(), below.begin(), below.end());
    std::set<std::vector<std::uint8_t>> frame_rows;
    for (const auto& f : frames)
      for (std::uint32_t y = 0; y < kFrame; ++y) frame_rows.insert(row_of(f, y, width));
    ASSERT_EQ(stitcher.height_now(), tops.back() + kFrame);
    for (std::uint32_t y = 0; y < stitcher.height_now(); ++y) {
      const auto row = row_of(stitcher.output(), y, width);
      const std::vector<std::uint8_t> middle(row.begin() + std::ptrdiff_t(c.left.width) * 4,
                                             row.begin() + std::ptrdiff_t(c.left.width + kTextW) * 4);
      ASSERT_EQ(middle, row_of(page, y, kTextW)) << "row " << y;
      ASSERT_TRUE(frame_rows.contains(row)) << "row " << y << " is in no frame";
    }
  }
}

// A pointer as a desktop draws it into every frame: an arrow 12 wide and
// 19 high, black edged, white inside, its left top at (x, y) of the frame.
void draw_pointer(std::vector<std::uint8_t>& frame, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  for (std::uint32_t r = 0; r < 19; ++r)
    for (std::uint32_t c = 0; c <= std::min(r, 11u); ++c) {
      const bool edge = c == 0 || c == std::min(r, 11u) || r == 18;
      const std::uint32_t p = edge ? 0xFF000000u : 0xFFFFFFFFu;
      std::memcpy(&frame[(std::size_t(y + r) * width + x + c) * 4], &p, 4);
    }
}

TEST(StitcherTest, APageScrolledBackAndForthHoldsEachLineOnce) {
  // The pager's screen of above, its prompt under the text; moves in lines,
  // up where negative. Frames inside the image are followed (Revisited),
  // only rows past its end are appended. A pointer may rest over the text:
  // in the image it stays where the first frame had it, and moves nothing.
  constexpr std::uint32_t kFrame = 420, kPrompt = 16, kText = kFrame - kPrompt;
  struct Case {
    const char* name;
    std::vector<int> moves;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> pointer;  // its left top in the frame
  };
  const Case cases[] = {
      {"down, back up, down past the end", {5, 5, 5, 5, -3, -3, -3, -3, 4, 4, 4, 4, 4}, {}},
      {"back up to the top and down again", {7, 7, -7, -7, 3, 3, 3, 3, 3, 3}, {}},
      {"back up a line at a time", {6, -1, -1, -1, -1, 1, 1, 1, 1, 1, 1}, {}},
      {"one-line steps under a resting pointer", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, std::pair{90u, 200u}},
      {"five-line steps under a resting pointer", {5, 5, 5, 5, 5, 5}, std::pair{30u, 140u}},
      {"back and forth under a pointer", {5, 5, -2, -2, 1, 1, 1, 1, 5}, std::pair{150u, 250u}},
  };
  const auto footer = prompt_rows(kPrompt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto frame = [&](std::uint32_t top) {
      auto f = text_rows(top, kText);
      f.insert(f.end(), footer.begin(), footer.end());
      if (c.pointer) draw_pointer(f, kTextW, c.pointer->first, c.pointer->second);
      return f;
    };
    Stitcher stitcher(frame(0), kTextW, kFrame, 32768, false);
    std::int64_t top = 0, furthest = 0;
    for (const int lines : c.moves) {
      top += std::int64_t(lines) * kLine;
      ASSERT_GE(top, 0);
      const auto outcome = stitcher.push(frame(std::uint32_t(top)));
      const StitchOutcome want = top > furthest ? StitchOutcome{Kind::Appended, std::uint32_t(top - furthest)}
                                                : StitchOutcome{Kind::Revisited};
      ASSERT_EQ(outcome, want) << outcome.name() << " at line " << top / kLine;
      furthest = std::max(furthest, top);
    }
    // Every line once, the prompt under them; the pointer only where the
    // first frame showed it.
    auto page = text_rows(0, std::uint32_t(furthest) + kText);
    page.insert(page.end(), footer.begin(), footer.end());
    if (c.pointer) draw_pointer(page, kTextW, c.pointer->first, c.pointer->second);
    ASSERT_EQ(stitcher.height_now(), furthest + kFrame);
    for (std::uint32_t y = 0; y < stitcher.height_now(); ++y)
      ASSERT_EQ(row_of(stitcher.output(), y, kTextW), row_of(page, y, kTextW)) << "row " << y;
  }
}

TEST(StitcherTest, FramesThatShareNoRowsAreNotJoined) {
  // A flick of more than a screen: the next frame shows none of the last
  // one's rows. It is not stitched on whatever matches best; the image
  // stays as it was, and once the page is back where the frames overlap it
  // grows from there. Pages of lines alike (a listing) and of text.
  struct Case {
    const char* name;
    std::uint32_t width;
    std::vector<std::uint8_t> (*rows)(std::uint32_t top, std::uint32_t rows);
    std::uint32_t line;
  };
  const Case cases[] = {
      {"a listing", 160, listing_rows, 17},
      {"text", kTextW, text_rows, kLine},
  };
  constexpr std::uint32_t kFrame = 204;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stitcher stitcher(c.rows(0, kFrame), c.width, kFrame, 32768, false);
    for (const std::uint32_t lines : {13u, 17u, 25u, 40u}) {
      SCOPED_TRACE(lines);
      const auto outcome = stitcher.push(c.rows(lines * c.line, kFrame));
      EXPECT_EQ(outcome.kind, Kind::Unmatched) << outcome.name();
      EXPECT_EQ(stitcher.height_now(), kFrame);
    }
    // Back to three lines past the last frame taken.
    ASSERT_EQ(stitcher.push(c.rows(3 * c.line, kFrame)), (StitchOutcome{Kind::Appended, 3 * c.line}));
    EXPECT_EQ(stitcher.output(), c.rows(0, 3 * c.line + kFrame));
  }
}

TEST(StitcherTest, ASmallShiftThatDoesNotMatchEveryMovedRowIsNoMotion) {
  // 30 rows of 1000, but a few rows in the middle of the page changed too
  // (alike on the search's samples): no exact scroll, nothing appended.
  auto next = frame_at(30);
  const auto noise = page_frame(7000, 0, kW, 8);
  std::copy(noise.begin(), noise.end(), next.begin() + std::ptrdiff_t(std::size_t(500) * kW * 4));
  Stitcher stitcher(frame_at(0), kW, kH, 32768, false);
  EXPECT_EQ(stitcher.push(next).kind, Kind::NoMotion);
  EXPECT_EQ(stitcher.height_now(), kH);
}

TEST(FindOverlapTest, SkipBandsAndEdges) {
  // The top 100 rows of the new frame changed (an animated header): only the
  // 10 % band finds the match, at overlap 600.
  auto next = frame_at(300);
  const auto noise = page_frame(5000, 0, kW, 100);
  std::copy(noise.begin(), noise.end(), next.begin());
  EXPECT_EQ(scrolling::find_overlap(frame_at(0), next, kW, kH), 700u);
  EXPECT_EQ(scrolling::overlap_score(frame_at(0), next, kW, kH, 100, 600, 0, 360), 0.0);

  EXPECT_EQ(scrolling::find_overlap(frame_at(0, 15), frame_at(3, 15), kW, 15), std::nullopt);
  EXPECT_EQ(scrolling::find_overlap(frame_at(0), frame_at(0, 999), kW, kH), std::nullopt);
  EXPECT_EQ(scrolling::find_overlap(frame_at(0), frame_at(0), 0, kH), std::nullopt);
}

TEST(FindOverlapTest, RepeatingRowsGiveTheSmallestScroll) {
  // Every row alike: every overlap scores 0, the largest one wins.
  const auto row = frame_at(0, 1);
  std::vector<std::uint8_t> uniform;
  for (std::uint32_t y = 0; y < kH; ++y) uniform.insert(uniform.end(), row.begin(), row.end());
  EXPECT_EQ(scrolling::find_overlap(uniform, uniform, kW, kH), 980u);  // 98 % of the height
}

TEST(OverlapScoreTest, SamplesOnlyRowsInsideTheOverlap) {
  const auto last = frame_at(0), next = frame_at(300);
  EXPECT_EQ(scrolling::overlap_score(last, next, kW, kH, 0, 700, 0, 400), 0.0);
  EXPECT_GT(scrolling::overlap_score(last, next, kW, kH, 0, 690, 0, 400), 50.0);
  // The lower window starts below a small overlap: nothing to compare.
  EXPECT_EQ(scrolling::overlap_score(last, next, kW, kH, 0, 100, 400, 800),
            scrolling::kNoSamples);
}

TEST(TransposeTest, SwapsRowsAndColumnsAndBack) {
  const auto image = page_frame(0, 0, 3, 2);
  const auto turned = scrolling::transpose_bgra(image, 3, 2);
  ASSERT_EQ(turned.size(), image.size());
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 0; x < 3; ++x)
      EXPECT_EQ(std::memcmp(&turned[(std::size_t(x) * 2 + y) * 4], &image[(std::size_t(y) * 3 + x) * 4], 4), 0);
  const auto large = page_frame(0, 0, 70, 45);  // across the copy blocks
  EXPECT_EQ(scrolling::transpose_bgra(scrolling::transpose_bgra(large, 70, 45), 45, 70), large);
}

TEST(PreviewTest, FitsTheBoxAndCountsGenerations) {
  struct Case {
    std::uint32_t w, h, box_w, box_h, out_w, out_h;
  };
  for (const auto& c : {Case{400, 1000, 200, ~0u, 200, 500}, Case{100, 50, 200, ~0u, 100, 50},
                        Case{3, 3000, 200, 10, 1, 10}}) {
    const auto image = page_frame(0, 0, c.w, c.h);
    const auto p = scrolling::preview_fit(image, c.w, c.h, c.box_w, c.box_h, 7);
    EXPECT_EQ(std::make_pair(p.width, p.height), std::make_pair(c.out_w, c.out_h));
    EXPECT_EQ(p.pixels.size(), std::size_t(c.out_w) * c.out_h * 4);
    EXPECT_EQ(p.generation, 7u);
    if (c.out_w == c.w && c.out_h == c.h) {
      EXPECT_EQ(p.pixels, image);
    }
  }
  // Nearest neighbour: output (1, 1) of a halved image is input (2, 2).
  const auto image = page_frame(0, 0, 400, 8);
  const auto half = scrolling::preview_fit(image, 400, 8, 200, ~0u, 1);
  EXPECT_EQ(std::memcmp(&half.pixels[(200 + 1) * 4], &image[(2 * 400 + 2) * 4], 4), 0);

  // A fit that takes the stable rows of the last one equals a whole fit:
  // rows added, the last rows redone (a footer put back), or a last picture
  // of another width (not used).
  struct Grown {
    const char* name;
    std::uint32_t w, before_h, h, redone_from, stable;
  };
  for (const auto& g : {Grown{"rows added", 400, 301, 620, 301, 301 - 64},
                        Grown{"its last rows redone", 400, 300, 455, 280, 300 - 64},
                        Grown{"odd width", 333, 97, 240, 97, 97 - 64},
                        Grown{"another width before", 500, 300, 400, 300, 300}}) {
    SCOPED_TRACE(g.name);
    auto image = page_frame(0, 0, g.w, g.h);
    for (std::size_t i = std::size_t(g.redone_from) * g.w * 4; i < image.size(); ++i) image[i] ^= 0x5A;
    const auto shorter = page_frame(0, 0, g.name == std::string("another width before") ? 400 : g.w, g.before_h);
    const auto last = scrolling::preview_fit(shorter, g.name == std::string("another width before") ? 400 : g.w,
                                             g.before_h, 200, ~0u, 1);
    const auto grown = scrolling::preview_fit(image, g.w, g.h, 200, ~0u, 2, &last, g.stable);
    const auto whole = scrolling::preview_fit(image, g.w, g.h, 200, ~0u, 2);
    EXPECT_EQ(std::make_pair(grown.width, grown.height), std::make_pair(whole.width, whole.height));
    EXPECT_EQ(grown.pixels, whole.pixels);
    EXPECT_EQ(grown.source_height, g.h);
  }

  // Each publish is a new shared picture one generation on; the watcher
  // hears of it after the picture is in place.
  ScrollPreviewSlot slot;
  std::vector<std::uint64_t> heard;
  slot.watch([&] { heard.push_back(slot.latest()->generation); });
  Stitcher vertical(frame_at(0), kW, kH, 32768, false);
  scrolling::publish_preview(vertical, slot);
  const auto first = slot.latest();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->generation, 1u);
  EXPECT_EQ(std::make_pair(first->width, first->height), std::make_pair(kW, kH));
  scrolling::publish_preview(vertical, slot);
  EXPECT_EQ(slot.latest()->generation, 2u);
  EXPECT_EQ(first->generation, 1u);  // a reader's picture stays as it took it
  EXPECT_EQ(heard, (std::vector<std::uint64_t>{1, 2}));

  // A sideways stitcher shows its image upright, within 400 × 160.
  Stitcher sideways(frame_at(0), kW, kH, 32768, true);  // a 1000 × 64 area, transposed
  ScrollPreviewSlot wide;
  scrolling::publish_preview(sideways, wide);
  EXPECT_EQ(std::make_pair(wide.latest()->width, wide.latest()->height),
            std::make_pair(400u, 26u));  // 0.4 × (1000 × 64)
}

// Two frames of a pager in a terminal on a Wayland desktop that draws its
// pointer into the screen (a software cursor), grabbed through its portal
// while the pointer rested over the text: the wheel moved the page three
// lines (54 rows). The pointer, its shadow blended with the page under it,
// stands still in both; the scroll is stitched whole, the pointer kept
// where the first frame had it.
TEST(StitcherTest, ARealPagerScrolledUnderARestingPointer) {
  const auto load = [](const char* name) {
    QImage image(QStringLiteral(PIVRA_SCREENSHOT_TEST_DATA "/") + QString::fromUtf8(name));
    image = image.convertToFormat(QImage::Format_ARGB32);
    std::vector<std::uint8_t> bgra(std::size_t(image.width()) * image.height() * 4);
    for (int y = 0; y < image.height(); ++y)
      std::memcpy(&bgra[std::size_t(y) * image.width() * 4], image.constScanLine(y), std::size_t(image.width()) * 4);
    return std::make_tuple(bgra, std::uint32_t(image.width()), std::uint32_t(image.height()));
  };
  const auto [first, w, h] = load("wayland_pager_pointer_0.png");
  const auto [next, next_w, next_h] = load("wayland_pager_pointer_1.png");
  ASSERT_EQ(std::make_pair(w, h), std::make_pair(280u, 420u));
  ASSERT_EQ(std::make_pair(next_w, next_h), std::make_pair(w, h));
  Stitcher stitcher(first, w, h, 32768, false);
  ASSERT_EQ(stitcher.push(next), (StitchOutcome{Kind::Appended, 54}));
  auto page = first;
  page.insert(page.end(), next.end() - std::ptrdiff_t(std::size_t(54) * w * 4), next.end());
  EXPECT_EQ(stitcher.output(), page);
}

}  // namespace
}  // namespace pivra::screenshot
