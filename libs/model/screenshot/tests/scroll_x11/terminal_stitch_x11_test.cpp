// The stitcher on real frames of a terminal: xterm running less over a known
// text, stepped 15 and 14 lines and last a single line, each frame grabbed
// from the screen. Above the text the terminal keeps its inner border (in
// the paper's colour) and the window manager its title bar, below it the
// prompt, which reads the file name, then ":", at the end "(END)", and the
// border again. Beside the text the terminal may keep its scrollbar, at the
// right or at the left: its stipple stays where it is while the page moves.
// However the area is cut (with the border, without it, with the title bar,
// with a wide padding), the stitched image is the terminal's rows above the
// text once, every line of the text once, as the terminal drew it, and the
// last prompt under them.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "capture/x11/sources.h"
#include "capture/x11/still_capture.h"
#include "model/screenshot/scrolling.h"

extern char** environ;

namespace pivra::screenshot {
namespace {

using namespace std::chrono_literals;

constexpr const char* kText = "/usr/share/common-licenses/GPL-3";
constexpr std::uint32_t kColumns = 80, kRows = 24, kPageLines = kRows - 1;  // the last row is the prompt
constexpr std::uint32_t kAbove = 30;  // rows grabbed above the window: its title bar

std::uint32_t text_lines() {
  std::ifstream in(kText);
  std::uint32_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

// A terminal running the pager, killed with its end.
class Terminal {
 public:
  Terminal(std::uint32_t border, std::vector<std::string> options) {
    ::setenv("LESSHISTFILE", "-", 1);
    ::unsetenv("LESS");
    std::vector<std::string> argv = {"xterm", "-geometry", fmt::format("{}x{}+60+60", kColumns, kRows),
                                     "-fa", "Monospace", "-b", std::to_string(border),
                                     "-xrm", "XTerm*allowSendEvents: true", "-xrm", "XTerm*cursorBlink: false"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-e", "less", kText});
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    if (::posix_spawnp(&pid_, a[0], nullptr, nullptr, a.data(), environ) != 0) pid_ = -1;
  }
  ~Terminal() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Its window once it is mapped.
  std::optional<std::uint32_t> window() const {
    for (const auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
      for (const auto& row : capture::sources::on_screen_windows())
        if (row.owner_pid == pid_) return row.number;
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
};

struct Frame {
  std::vector<std::uint8_t> pixels;
  bool operator==(const Frame&) const = default;
};

class TerminalGrabber {
 public:
  TerminalGrabber(capture::CaptureRect window) : window_(window) {}
  std::uint32_t width() const { return std::uint32_t(window_.width); }
  std::uint32_t height() const { return std::uint32_t(window_.height) + kAbove; }

  std::optional<Frame> grab() {
    const capture::AreaSource area{std::int32_t(window_.x), std::int32_t(window_.y) - std::int32_t(kAbove),
                                   width(), height()};
    auto still = capturer_.capture_still(area, {.include_menu_bar = true, .exclude_own_windows = false});
    if (!still || still->width != width() || still->height != height()) return std::nullopt;
    return Frame{std::move(still->pixels)};
  }
  // The first frame that differs from `before` (none: any) and is drawn
  // whole: the same on two grabs in a row.
  std::optional<Frame> next_settled(const std::optional<Frame>& before) {
    std::optional<Frame> previous;
    for (const auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
      auto now = grab();
      if (now && (!before || *now != *before) && previous && *now == *previous) return now;
      previous = std::move(now);
      std::this_thread::sleep_for(15ms);
    }
    return std::nullopt;
  }

 private:
  capture::CaptureRect window_;
  capture::roduzeda::X11StillCapturer capturer_;
};

// Rows [top, top + rows) of a grabbed frame.
std::vector<std::uint8_t> rows_of(const Frame& f, std::uint32_t width, std::uint32_t top, std::uint32_t rows) {
  const std::size_t stride = std::size_t(width) * 4;
  return {f.pixels.begin() + std::ptrdiff_t(top * stride), f.pixels.begin() + std::ptrdiff_t((top + rows) * stride)};
}

// A pager on screen: its terminal's window grabbed with the title bar above
// it, the height of a text line, and the first page drawn.
struct PagerScreen {
  std::uint32_t window = 0;
  std::optional<TerminalGrabber> grabber;
  std::uint32_t line_h = 0, text_top = 0;  // text_top: line 0's first row in a grabbed frame
  Frame first;
};

// Whether the rows of one terminal line hold ink: some pixel unlike the
// paper, in the middle of the text's columns (clear of the scrollbar).
bool inked(const Frame& f, std::uint32_t w, std::uint32_t top, std::uint32_t line_h) {
  const std::size_t stride = std::size_t(w) * 4;
  const std::uint8_t* paper = f.pixels.data() + std::size_t(kAbove) * stride + 4 * std::size_t(w / 2);
  for (std::uint32_t y = top; y < top + line_h; ++y)
    for (std::uint32_t x = w / 8; x < w * 7 / 8; ++x)
      if (std::memcmp(f.pixels.data() + y * stride + std::size_t(x) * 4, paper, 3) != 0) return true;
  return false;
}

void open_pager(const Terminal& term, std::uint32_t border, PagerScreen& out) {
  const auto window = term.window();
  ASSERT_TRUE(window);
  out.window = *window;
  // Mapped at its size.
  std::optional<capture::CaptureRect> bounds;
  for (const auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
    bounds = capture::sources::window_bounds(*window);
    if (bounds && bounds->width > 200 && bounds->height > 200 && bounds->y >= kAbove) break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(bounds && bounds->height > 200);
  out.grabber.emplace(*bounds);
  const std::uint32_t client_h = std::uint32_t(bounds->height), w = out.grabber->width();
  ASSERT_EQ((client_h - 2 * border) % kRows, 0u) << client_h;
  out.line_h = (client_h - 2 * border) / kRows;
  out.text_top = kAbove + border;
  // The pager's first page drawn, its prompt under it.
  std::optional<Frame> frame;
  const auto drawn = [&] {
    return frame && inked(*frame, w, out.text_top, out.line_h) &&
           inked(*frame, w, out.text_top + kPageLines * out.line_h, out.line_h);
  };
  for (const auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end && !drawn();)
    frame = out.grabber->next_settled(frame);
  ASSERT_TRUE(drawn());
  out.first = *frame;
}

// The pager moved `lines` down (up where negative) and its screen once drawn.
std::optional<Frame> move_pager(PagerScreen& pager, int lines, const Frame& before) {
  const std::string keys = fmt::format("{}{}", std::abs(lines), lines > 0 ? 'j' : 'k');
  if (std::system(fmt::format("xdotool type --window {} {}", pager.window, keys).c_str()) != 0) return std::nullopt;
  return pager.grabber->next_settled(before);
}

TEST(TerminalStitchX11Test, APagerIsStitchedWholeHoweverItsAreaIsCut) {
  const std::uint32_t lines = text_lines();
  ASSERT_GT(lines, 600u);
  const std::uint32_t last_top = lines - kPageLines;
  // 15 and 14 lines a step, then what is left but one, then that one.
  std::vector<std::uint32_t> steps;
  for (std::uint32_t top = 0, k = 0; top + 1 < last_top; ++k) {
    const std::uint32_t step = std::min(k % 2 ? 14u : 15u, last_top - 1 - top);
    steps.push_back(step);
    top += step;
  }
  steps.push_back(1);

  // The scrollbar's stipple is checks of one pixel: a page scrolled by an
  // odd number of rows (17-pixel lines, an odd number of them) no longer
  // matches it, a page scrolled by an even number does.
  struct Setup {
    const char* name;
    std::uint32_t border;
    std::vector<std::string> options;  // xterm's
  };
  const Setup setups[] = {
      {"an inner border of 2 px", 2, {}},
      {"an inner border of 12 px", 12, {}},
      {"a scrollbar at the right", 2, {"-fs", "10", "-sb", "-rightbar"}},
      {"a scrollbar at the left", 2, {"-fs", "10", "-sb"}},
  };
  for (const Setup& setup : setups) {
    SCOPED_TRACE(setup.name);
    const std::uint32_t border = setup.border;
    Terminal term(border, setup.options);
    PagerScreen pager;
    open_pager(term, border, pager);
    if (HasFatalFailure()) return;
    TerminalGrabber* grabber = &*pager.grabber;
    const std::uint32_t w = grabber->width(), h = grabber->height();
    const std::uint32_t line_h = pager.line_h, text_top = pager.text_top;
    std::optional<Frame> frame = pager.first;
    std::vector<Frame> frames{*frame};
    std::vector<std::uint32_t> tops{0};
    for (const std::uint32_t step : steps) {
      frame = move_pager(pager, int(step), frames.back());
      ASSERT_TRUE(frame) << "the pager did not move at line " << tops.back();
      frames.push_back(*frame);
      tops.push_back(tops.back() + step);
    }

    // Cuts of the grabbed rows: [first, end) of every frame.
    struct Cut {
      const char* name;
      std::uint32_t first, end;
    };
    const Cut cuts[] = {
        {"the window, its border in", kAbove, h},
        {"the border cut off", kAbove + border, h - border},
        {"the title bar above", 0, h},
    };
    // The columns at either side that every frame holds alike (the
    // scrollbar, the border): a blank row of the page may go into the
    // image from another frame than the one the expected page takes it
    // from, with the stipple of other screen rows beside it. Between them
    // the page must be as the terminal drew it; each row of the image must
    // be, whole, a row of some frame.
    const std::size_t stride = std::size_t(w) * 4;
    auto column_fixed = [&](std::uint32_t x) {
      for (const Frame& f : frames)
        for (std::uint32_t y = 0; y < h; ++y)
          if (std::memcmp(f.pixels.data() + y * stride + x * 4, frames[0].pixels.data() + y * stride + x * 4, 4) != 0)
            return false;
      return true;
    };
    std::uint32_t fixed_left = 0, fixed_right = 0;
    while (fixed_left < w && column_fixed(fixed_left)) ++fixed_left;
    while (fixed_left + fixed_right < w && column_fixed(w - 1 - fixed_right)) ++fixed_right;
    ASSERT_LT(fixed_left + fixed_right, w / 2);
    std::set<std::vector<std::uint8_t>> frame_rows;
    for (const Frame& f : frames)
      for (std::uint32_t y = 0; y < h; ++y) frame_rows.insert(rows_of(f, w, y, 1));
    for (const Cut& cut : cuts) {
      SCOPED_TRACE(cut.name);
      const std::uint32_t cut_h = cut.end - cut.first;
      Stitcher stitcher(rows_of(frames[0], w, cut.first, cut_h), w, cut_h, 32768, false);
      for (std::size_t i = 1; i < frames.size(); ++i) {
        const auto outcome = stitcher.push(rows_of(frames[i], w, cut.first, cut_h));
        ASSERT_EQ(outcome, (StitchOutcome{StitchOutcome::Kind::Appended, steps[i - 1] * line_h}))
            << outcome.name() << " at line " << tops[i];
      }
      // What the terminal drew: its rows above the text, each line from a
      // frame that shows it, the last prompt and what is under it.
      auto page = rows_of(frames[0], w, cut.first, text_top - cut.first);
      for (std::uint32_t line = 0, f = 0; line < lines; ++line) {
        while (line >= tops[f] + kPageLines) ++f;
        const auto rows = rows_of(frames[f], w, text_top + (line - tops[f]) * line_h, line_h);
        page.insert(page.end(), rows.begin(), rows.end());
      }
      const std::uint32_t prompt_top = text_top + kPageLines * line_h;
      const auto tail = rows_of(frames.back(), w, prompt_top, cut.end - prompt_top);
      page.insert(page.end(), tail.begin(), tail.end());
      ASSERT_EQ(stitcher.height_now() * std::size_t(w) * 4, page.size());
      for (std::uint32_t y = 0; y < stitcher.height_now(); ++y) {
        const auto row = stitcher.output().begin() + std::ptrdiff_t(y * stride);
        ASSERT_TRUE(std::equal(page.begin() + std::ptrdiff_t(y * stride + fixed_left * 4),
                               page.begin() + std::ptrdiff_t((y + 1) * stride - fixed_right * 4), row + fixed_left * 4))
            << "row " << y << " of " << stitcher.height_now() << ", line " << (y + cut.first - text_top) / line_h;
        ASSERT_TRUE(frame_rows.contains(std::vector<std::uint8_t>(row, row + std::ptrdiff_t(stride))))
            << "row " << y << " is in no frame";
      }
    }
  }
}

// A pointer as a desktop draws it into every frame it grabs: an arrow 12
// wide and 19 high, black edged and white inside, its left top at (x, y).
constexpr std::uint32_t kPointerW = 12, kPointerH = 19;
void draw_pointer(std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  for (std::uint32_t r = 0; r < kPointerH; ++r)
    for (std::uint32_t c = 0; c <= std::min(r, kPointerW - 1); ++c) {
      const bool edge = c == 0 || c == std::min(r, kPointerW - 1) || r == kPointerH - 1;
      const std::uint8_t v = edge ? 0x00 : 0xFF;
      std::uint8_t* p = &pixels[(std::size_t(y + r) * width + x + c) * 4];
      p[0] = p[1] = p[2] = v;
      p[3] = 0xFF;
    }
}

TEST(TerminalStitchX11Test, APagerScrolledBothWaysIsStitchedWithEachLineOnce) {
  // The pager moved down, back up and down again, in steps of a line to a
  // few lines, and once by more than its screen. Where a step shows rows
  // the image holds, the stitcher follows the page without adding them;
  // past the image's end it appends what is new. A flick past the screen
  // is not joined: the image waits until the page is back where it
  // overlaps the last frame taken. With a pointer drawn into every frame
  // over the text (as a desktop that draws it into every frame does), no
  // step is lost either.
  const std::uint32_t lines = text_lines();
  ASSERT_GT(lines, 600u);
  const std::uint32_t last_top = lines - kPageLines;
  struct Leg {
    int step;            // lines a move, up where negative
    std::uint32_t until;  // the top line the leg ends at
  };
  struct Case {
    const char* name;
    std::vector<Leg> legs;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> pointer;  // its left top in the frame
  };
  const Case cases[] = {
      {"down, back up 20 notches of three lines, down to the end", {{7, 140}, {-3, 80}, {7, last_top}}, {}},
      {"a flick past the screen, then back", {{5, 40}, {40, 80}, {-30, 50}, {9, 140}}, {}},
      {"60 one-line steps under a resting pointer", {{1, 60}}, std::pair{200u, 180u}},
      {"five-line steps under a resting pointer", {{5, 200}}, std::pair{320u, 120u}},
      {"back and forth under a resting pointer", {{5, 60}, {-2, 40}, {4, 100}}, std::pair{260u, 250u}},
  };
  constexpr std::uint32_t kBorder = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal term(kBorder, {});
    PagerScreen pager;
    open_pager(term, kBorder, pager);
    if (HasFatalFailure()) return;
    const std::uint32_t w = pager.grabber->width(), h = pager.grabber->height();
    const std::uint32_t line_h = pager.line_h, text_top = pager.text_top;
    std::vector<Frame> frames{pager.first};
    std::vector<std::uint32_t> tops{0};
    for (const Leg& leg : c.legs)
      while (tops.back() != leg.until) {
        const int step = leg.step > 0 ? std::min<int>(leg.step, int(leg.until - tops.back()))
                                       : -std::min<int>(-leg.step, int(tops.back() - leg.until));
        const auto frame = move_pager(pager, step, frames.back());
        ASSERT_TRUE(frame) << "the pager did not move at line " << tops.back();
        frames.push_back(*frame);
        tops.push_back(std::uint32_t(int(tops.back()) + step));
      }

    // The frames as stitched, from the window's top with its border, the
    // pointer in them where there is one.
    const std::uint32_t cut_h = h - kAbove;
    const auto cut = [&](const Frame& f) {
      auto rows = rows_of(f, w, kAbove, cut_h);
      if (c.pointer) draw_pointer(rows, w, c.pointer->first, c.pointer->second);
      return rows;
    };
    Stitcher stitcher(cut(frames[0]), w, cut_h, 32768, false);
    std::uint32_t furthest = 0, end_frame = 0;  // the top line reached, the frame the image ends with
    std::uint32_t taken = 0;                   // the top line of the last frame joined
    for (std::size_t i = 1; i < frames.size(); ++i) {
      const bool overlaps = tops[i] + kPageLines > taken && taken + kPageLines > tops[i];
      StitchOutcome want{StitchOutcome::Kind::Unmatched};
      if (overlaps && tops[i] > furthest)
        want = {StitchOutcome::Kind::Appended, (tops[i] - furthest) * line_h};
      else if (overlaps)
        want = {StitchOutcome::Kind::Revisited};
      const auto outcome = stitcher.push(cut(frames[i]));
      ASSERT_EQ(outcome, want) << outcome.name() << " at line " << tops[i] << " from line " << tops[i - 1];
      if (!overlaps) continue;
      taken = tops[i];
      if (tops[i] > furthest) furthest = tops[i], end_frame = std::uint32_t(i);
    }

    // The terminal's rows above the text, each line once from a frame that
    // shows it, the prompt of the frame the image ends with; where the
    // pointer was drawn, only its columns may differ.
    auto page = rows_of(frames[0], w, kAbove, text_top - kAbove);
    for (std::uint32_t line = 0; line < furthest + kPageLines; ++line) {
      std::size_t f = 0;
      while (!(tops[f] <= line && line < tops[f] + kPageLines)) ++f;
      const auto rows = rows_of(frames[f], w, text_top + (line - tops[f]) * line_h, line_h);
      page.insert(page.end(), rows.begin(), rows.end());
    }
    const std::uint32_t prompt_top = text_top + kPageLines * line_h;
    const auto tail = rows_of(frames[end_frame], w, prompt_top, h - prompt_top);
    page.insert(page.end(), tail.begin(), tail.end());
    const std::size_t stride = std::size_t(w) * 4;
    ASSERT_EQ(stitcher.height_now() * stride, page.size());
    const std::uint32_t skip_from = c.pointer ? c.pointer->first : w, skip_to = c.pointer ? skip_from + kPointerW : w;
    for (std::uint32_t y = 0; y < stitcher.height_now(); ++y) {
      const auto* got = stitcher.output().data() + y * stride;
      const auto* want = page.data() + y * stride;
      ASSERT_EQ(std::memcmp(got, want, skip_from * 4), 0) << "row " << y << ", line " << (y + kAbove - text_top) / line_h;
      ASSERT_EQ(std::memcmp(got + skip_to * 4, want + skip_to * 4, (w - skip_to) * 4), 0) << "row " << y;
    }
  }
}

}  // namespace
}  // namespace pivra::screenshot
