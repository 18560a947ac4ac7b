#include "recognize/reading_order.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "recognize/unicode_space.h"

namespace pivra::recognize {

namespace {

// A gutter is at least this many text heights wide...
constexpr float kGutterHeights = 1.8f;
// ...and has text columns on both sides whose pieces are, at the median, this
// many text heights wide: the columns of a table or a file listing hold short
// pieces and stay one block, read row by row.
constexpr float kColumnHeights = 8.0f;
// Rows of text further apart than this many text heights are separate blocks,
// so that a heading across the columns does not hide the gutter below it.
constexpr float kBlockGapHeights = 1.2f;

float median(std::vector<float> values) {
  if (values.empty()) {
    return 0;
  }
  const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  return *mid;
}

float median_height(std::span<const OcrLine> pieces) {
  std::vector<float> heights;
  for (const auto& p : pieces) {
    heights.push_back(p.height);
  }
  return std::max(median(std::move(heights)), 1.0f);
}

// The gaps of the pieces' projection on one axis, widest first: (start, end).
template <class Start, class End>
std::vector<std::pair<float, float>> gaps(std::span<const OcrLine> pieces, Start start, End end) {
  std::vector<std::pair<float, float>> spans;
  for (const auto& p : pieces) {
    spans.emplace_back(start(p), end(p));
  }
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<float, float>> out;
  float reach = spans.empty() ? 0 : spans.front().second;
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].first > reach) {
      out.emplace_back(reach, spans[i].first);
    }
    reach = std::max(reach, spans[i].second);
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.second - a.first > b.second - b.first;
  });
  return out;
}

// Where the pieces split into a left and a right text column, if they do.
std::optional<float> gutter(std::span<const OcrLine> pieces, float height) {
  for (const auto& [from, to] : gaps(
           pieces, [](const OcrLine& p) { return p.x; },
           [](const OcrLine& p) { return p.x + p.width; })) {
    if (to - from < kGutterHeights * height) {
      break;
    }
    const float cut = (from + to) / 2;
    std::vector<float> left, right;
    for (const auto& p : pieces) {
      (p.x < cut ? left : right).push_back(p.width);
    }
    if (median(std::move(left)) >= kColumnHeights * height &&
        median(std::move(right)) >= kColumnHeights * height) {
      return cut;
    }
  }
  return std::nullopt;
}

// Splits the pieces into blocks in reading order: at the widest row gap that
// separates blocks, or else at a gutter between two columns.
void split_blocks(std::vector<OcrLine> pieces, std::vector<std::vector<OcrLine>>& blocks,
                  int depth = 0) {
  const float height = median_height(pieces);
  constexpr int kMaxDepth = 24;
  if (pieces.size() > 1 && depth < kMaxDepth) {
    // A gutter must run down the whole block. Failing one, the block is cut at
    // a wide row gap where one of the parts then has one (a heading above two
    // columns); other row gaps change nothing in the reading order.
    if (const auto cut = gutter(pieces, height)) {
      std::vector<OcrLine> left, right;
      for (auto& p : pieces) {
        (p.x < *cut ? left : right).push_back(std::move(p));
      }
      split_blocks(std::move(left), blocks, depth + 1);
      split_blocks(std::move(right), blocks, depth + 1);
      return;
    }
    for (const auto& [from, to] : gaps(
             pieces, [](const OcrLine& p) { return p.y; },
             [](const OcrLine& p) { return p.y + p.height; })) {
      if (to - from < kBlockGapHeights * height) {
        break;
      }
      const float cut = (from + to) / 2;
      std::vector<OcrLine> above, below;
      for (const auto& p : pieces) {
        (p.y < cut ? above : below).push_back(p);
      }
      if (gutter(above, median_height(above)) || gutter(below, median_height(below))) {
        split_blocks(std::move(above), blocks, depth + 1);
        split_blocks(std::move(below), blocks, depth + 1);
        return;
      }
    }
  }
  blocks.push_back(std::move(pieces));
}

// Whether a's rows of pixels lie within b's (a pixel either way).
bool within_rows(const OcrLine& a, const OcrLine& b) {
  return a.y >= b.y - 1 && a.y + a.height <= b.y + b.height + 1;
}

// Whether the row spanning `above` is a cut-off part of the row spanning
// `row`: within its rows of pixels, or a thin band reaching into it over
// the same stretch of the line. Lines set tightly touch by a pixel and
// have their own heights, so they stay apart.
bool part_of(const OcrLine& above, const OcrLine& row) {
  if (within_rows(above, row)) {
    return true;
  }
  const float reach = above.y + above.height - row.y;
  const float shared = std::min(above.x + above.width, row.x + row.width) - std::max(above.x, row.x);
  return above.height <= 0.5f * row.height && reach >= 2 &&
         shared >= 0.5f * std::min(above.width, row.width);
}

// Rows of one block: a piece joins the row when its bottom edge lies within
// half a text height of the row's first piece's, or when it and the rows the
// row spans so far lie one within the other (a thin stroke the layout found
// on its own, such as the top bar of a Chinese character, is part of its
// line, not a line). A row that grows over the rows of pixels of the row
// before takes that row in: the layout may cut a line of Chinese across its
// strokes into a top and a bottom part, and the part found first is then a
// row of its own until the rest of its characters come.
void group_rows(std::vector<OcrLine> pieces, std::vector<OcrLine>& lines) {
  std::stable_sort(pieces.begin(), pieces.end(), [](const OcrLine& a, const OcrLine& b) {
    return a.y + a.height < b.y + b.height;
  });
  std::vector<std::vector<OcrLine>> rows;
  std::vector<OcrLine> spans;  // the rows of pixels each row spans so far
  const auto widen = [](OcrLine& span, const OcrLine& p) {
    const float bottom = std::max(span.y + span.height, p.y + p.height);
    const float right = std::max(span.x + span.width, p.x + p.width);
    span.y = std::min(span.y, p.y);
    span.x = std::min(span.x, p.x);
    span.height = bottom - span.y;
    span.width = right - span.x;
  };
  for (auto& p : pieces) {
    if (!rows.empty()) {
      const OcrLine& first = rows.back().front();
      OcrLine& span = spans.back();
      if (std::abs((p.y + p.height) - (first.y + first.height)) <=
              0.5f * std::max(first.height, p.height) ||
          within_rows(p, span) || within_rows(span, p)) {
        widen(span, p);
        rows.back().push_back(std::move(p));
        while (rows.size() > 1 && part_of(spans[spans.size() - 2], spans.back())) {
          auto& before = rows[rows.size() - 2];
          for (auto& q : rows.back()) before.push_back(std::move(q));
          widen(spans[spans.size() - 2], spans.back());
          rows.pop_back();
          spans.pop_back();
        }
        continue;
      }
    }
    spans.push_back(p);
    rows.push_back({std::move(p)});
  }
  for (auto& row : rows) {
    std::stable_sort(row.begin(), row.end(),
                     [](const OcrLine& a, const OcrLine& b) { return a.x < b.x; });
    OcrLine line;
    float right = 0, bottom = 0;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const OcrLine& p = row[i];
      if (i == 0) {
        line.x = p.x;
        line.y = p.y;
        right = p.x + p.width;
        bottom = p.y + p.height;
      } else {
        line.text += ' ';
        line.x = std::min(line.x, p.x);
        line.y = std::min(line.y, p.y);
        right = std::max(right, p.x + p.width);
        bottom = std::max(bottom, p.y + p.height);
      }
      line.text += p.text;
    }
    if (is_blank(line.text)) {
      continue;
    }
    line.width = std::max(right - line.x, 1.0f);
    line.height = std::max(bottom - line.y, 1.0f);
    lines.push_back(std::move(line));
  }
}

}  // namespace

std::vector<OcrLine> group_into_lines(std::vector<OcrLine> pieces) {
  std::vector<std::vector<OcrLine>> blocks;
  split_blocks(std::move(pieces), blocks);
  std::vector<OcrLine> lines;
  for (auto& block : blocks) {
    group_rows(std::move(block), lines);
  }
  return lines;
}

}  // namespace pivra::recognize
