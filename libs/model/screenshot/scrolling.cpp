#include "model/screenshot/scrolling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace pivra::screenshot {

namespace {

using scrolling::kNoSamples;

constexpr double kMatchLimit = 6.0;  // mean byte difference below which rows match

std::size_t frame_bytes(std::uint32_t width, std::uint32_t height) {
  return std::size_t(width) * height * 4;
}

// |ΔB| + |ΔG| + |ΔR| of one pixel.
std::uint32_t pixel_difference(const std::uint8_t* a, const std::uint8_t* b) {
  return std::uint32_t(std::abs(int(a[0]) - int(b[0]))) +
         std::uint32_t(std::abs(int(a[1]) - int(b[1]))) +
         std::uint32_t(std::abs(int(a[2]) - int(b[2])));
}

// Sum of pixel differences of two rows at every `step`th column from 0.
std::uint64_t row_difference(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t width,
                             std::uint32_t step, std::uint64_t& count) {
  std::uint64_t sum = 0;
  for (std::uint32_t x = 0; x < width; x += step) {
    sum += pixel_difference(a + std::size_t(x) * 4, b + std::size_t(x) * 4);
    count += 3;
  }
  return sum;
}

// Rows lo, lo + row_step … below hi of both frames at the same positions.
double mean_difference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                       std::uint32_t width, std::uint32_t lo, std::uint32_t hi,
                       std::uint32_t row_step, std::uint32_t column_step, std::uint64_t& count) {
  const std::size_t stride = std::size_t(width) * 4;
  std::uint64_t sum = 0;
  for (std::uint32_t y = lo; y < hi; y += row_step)
    sum += row_difference(a.data() + y * stride, b.data() + y * stride, width, column_step, count);
  return count ? double(sum) / double(count) : kNoSamples;
}

bool is_match(double score) { return score < kMatchLimit; }

// Some rows and columns of a frame: `height` rows of `width` pixels, each
// `stride` bytes after the one above.
struct FrameView {
  const std::uint8_t* data = nullptr;
  std::size_t stride = 0;
  std::uint32_t width = 0, height = 0;

  const std::uint8_t* row(std::uint32_t y) const { return data + std::size_t(y) * stride; }
  FrameView rows(std::uint32_t top, std::uint32_t count) const { return {row(top), stride, width, count}; }
  FrameView columns(std::uint32_t left, std::uint32_t count) const {
    return {data + std::size_t(left) * 4, stride, count, height};
  }
};

FrameView whole_frame(std::span<const std::uint8_t> frame, std::uint32_t width, std::uint32_t height) {
  return {frame.data(), std::size_t(width) * 4, width, height};
}

// Rows that stand still are the same pixels frame after frame; a little
// slack covers dithered gradients, nothing as large as a changed glyph.
constexpr std::uint32_t kStillPixelLimit = 6;

bool pixels_still(const std::uint8_t* a, const std::uint8_t* b) {
  return pixel_difference(a, b) <= kStillPixelLimit;
}

bool rows_equal(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t width) {
  for (std::uint32_t x = 0; x < width; ++x)
    if (!pixels_still(a + std::size_t(x) * 4, b + std::size_t(x) * 4)) return false;
  return true;
}

// The columns of the page between those that stayed in place at either
// side of the frame: a scrollbar beside the page (its trough's stipple never
// moves with the page), a side panel, the window's border, blank margins.
// Compared in place they are the same; compared a scroll apart they are
// not, and they would spoil every match of the page's rows. So they are
// left out of all comparisons, as the fixed rows at the top and bottom are,
// and go into the image with the rows they are in. A scrollbar's thumb
// moves a little with the page: a band may have changed in an eighth of the
// rows that changed. A page narrower than a quarter of the frame is taken
// for a sparse page standing in wide margins: then every column counts.
struct PageColumns {
  std::uint32_t left = 0, width = 0;
};

PageColumns page_columns(FrameView last, FrameView next) {
  const std::uint32_t w = last.width;
  std::vector<std::uint32_t> still_left, still_right;  // of each changed row: its still columns at either end
  for (std::uint32_t y = 0; y < last.height; ++y) {
    const std::uint8_t *a = last.row(y), *b = next.row(y);
    std::uint32_t left = 0;
    while (left < w && pixels_still(a + std::size_t(left) * 4, b + std::size_t(left) * 4)) ++left;
    if (left == w) continue;
    std::uint32_t right = 0;
    while (pixels_still(a + std::size_t(w - 1 - right) * 4, b + std::size_t(w - 1 - right) * 4)) ++right;
    still_left.push_back(left);
    still_right.push_back(right);
  }
  if (still_left.empty()) return {0, w};
  const std::size_t spare = still_left.size() / 8;
  std::nth_element(still_left.begin(), still_left.begin() + std::ptrdiff_t(spare), still_left.end());
  std::nth_element(still_right.begin(), still_right.begin() + std::ptrdiff_t(spare), still_right.end());
  const std::uint32_t left = still_left[spare], right = still_right[spare];
  if (std::uint64_t(left) + right + w / 4 >= w) return {0, w};
  return {left, w - left - right};
}

// Rows at the bottom of the frame that stayed in place: a status line or a
// prompt under the page, the image's own last rows as well. At most half the
// frame; the page above must leave room for a search.
std::uint32_t still_bottom_rows(FrameView last, FrameView next, FrameView image_tail) {
  const std::uint32_t h = last.height;
  std::uint32_t rows = 0;
  while (rows < h / 2) {
    const std::uint32_t y = h - 1 - rows;
    if (!rows_equal(last.row(y), next.row(y), last.width) || !rows_equal(image_tail.row(y), next.row(y), last.width))
      break;
    ++rows;
  }
  return rows == h / 2 ? 0 : rows;
}

// Rows at the top of the frame that stayed in place: a window's border, a
// title bar, padding above the page. They are in the image once, from the
// first frame; the page below them is what scrolls. Blank page rows just
// under them may count with them: nothing is appended from there. A band of
// a quarter of the frame or more is the page standing still, not a header.
std::uint32_t still_top_rows(FrameView last, FrameView next) {
  const std::uint32_t h = last.height;
  std::uint32_t rows = 0;
  while (rows < h / 4 && rows_equal(last.row(rows), next.row(rows), last.width)) ++rows;
  return rows == h / 4 ? 0 : rows;
}

// Whether the bottom rows [page_h, h) of `last` reappear `scrolled` rows
// higher in `next`: then they moved with the page and are page content that
// happens to look alike in place.
bool moved_with_page(FrameView last, FrameView next, std::uint32_t page_h, std::uint32_t scrolled) {
  if (scrolled > page_h) return false;
  for (std::uint32_t y = page_h; y < last.height; ++y)
    if (!rows_equal(last.row(y), next.row(y - scrolled), last.width)) return false;
  return true;
}

// A small object that stands still in both frames while the page moves
// under it: the pointer a desktop draws into every frame, a badge. Columns
// [left, right) of the frame rows [top, bottom). Where it is, the frames are
// not compared a scroll apart: it would stop the page's rows from matching.
struct StillBlob {
  std::uint32_t left = 0, right = 0, top = 0, bottom = 0;
  bool covers(std::uint32_t y) const { return y >= top && y < bottom; }
};

constexpr std::uint32_t kBlobSide = 64;  // the largest such object, either way
constexpr std::uint32_t kFaintDifference = 96;  // |ΔB| + |ΔG| + |ΔR| of a shadow over the page

// Whether row `old_y` of `last` is row `new_y` of `next`, the blob's columns
// left out where either row holds it.
bool rows_match(FrameView last, FrameView next, std::uint32_t old_y, std::uint32_t new_y, const StillBlob* blob) {
  const std::uint8_t *a = last.row(old_y), *b = next.row(new_y);
  if (!blob || !(blob->covers(old_y) || blob->covers(new_y))) return rows_equal(a, b, last.width);
  return rows_equal(a, b, blob->left) &&
         rows_equal(a + std::size_t(blob->right) * 4, b + std::size_t(blob->right) * 4, last.width - blob->right);
}

// The end of the page rows [page_top, page_h) of `last` that reappear
// `scrolled` rows higher in `next`: the first row, from `scrolled` below the
// page's top down, that did not move with the page (`page_h` when all did).
std::uint32_t rows_moved_with_page(FrameView last, FrameView next, std::uint32_t page_top, std::uint32_t page_h,
                                   std::uint32_t scrolled, const StillBlob* blob = nullptr) {
  for (std::uint32_t y = page_top + scrolled; y < page_h; ++y)
    if (!rows_match(last, next, y, y - scrolled, blob)) return y;
  return page_h;
}

// The still object that explains the rows of the page that did not move
// with it, from the first such row on, if one does: the rows that differ a
// scroll apart differ only in one narrow band of columns, and lie where the
// object is in the new frame or where it was in the old one (`scrolled`
// rows lower, seen from the new frame). Most differing pixels are the
// object's own: the same in place in both frames. Rows under those it
// explains are left as they are: a prompt whose text changed.
std::optional<StillBlob> still_blob(FrameView last, FrameView next, std::uint32_t page_top, std::uint32_t page_h,
                                    std::uint32_t scrolled) {
  struct Differs {
    std::uint32_t y, left, right;  // a row of the new frame, its first and one past its last differing column
    std::uint32_t span_left, span_right;  // of this row and those above it
  };
  std::vector<Differs> rows;
  for (std::uint32_t y = page_top; y + scrolled < page_h; ++y) {
    const std::uint8_t *a = last.row(y + scrolled), *b = next.row(y);
    std::uint32_t l = 0;
    while (l < last.width && pixels_still(a + std::size_t(l) * 4, b + std::size_t(l) * 4)) ++l;
    if (l == last.width) continue;
    std::uint32_t r = last.width;
    while (pixels_still(a + std::size_t(r - 1) * 4, b + std::size_t(r - 1) * 4)) --r;
    const std::uint32_t span_left = rows.empty() ? l : std::min(rows.back().span_left, l);
    const std::uint32_t span_right = rows.empty() ? r : std::max(rows.back().span_right, r);
    // No object so wide, nor so far under the first row it would explain.
    if (span_right - span_left > kBlobSide || (!rows.empty() && y > rows.front().y + scrolled + kBlobSide)) break;
    rows.push_back({y, l, r, span_left, span_right});
  }
  // The most rows from the first on that one place of the object explains:
  // the smallest place that holds them, its bottom the lowest row's (the
  // object in the new frame) or, where the new frame shows none of it in
  // the overlap, that row's a scroll lower (the object in the old frame).
  for (std::size_t count = rows.size(); count > 0; --count) {
    const std::span<const Differs> explained_rows(rows.data(), count);
    const std::uint32_t first = rows.front().y, last_row = rows[count - 1].y;
    const std::uint32_t left = rows[count - 1].span_left, right = rows[count - 1].span_right;
    const auto holds = [&](const StillBlob& place) {
      if (place.bottom - place.top > kBlobSide) return false;
      std::uint64_t differing = 0, explained = 0;
      for (const Differs& d : explained_rows) {
        const bool here = place.covers(d.y), before = place.covers(d.y + scrolled);
        if (!here && !before) return false;
        for (std::uint32_t x = d.left; x < d.right; ++x) {
          const std::size_t at = std::size_t(x) * 4;
          // A faint difference is the object's shadow or its blended edge
          // over the page, which moved under it: not counted either way.
          if (pixel_difference(last.row(d.y + scrolled) + at, next.row(d.y) + at) <= kFaintDifference) continue;
          ++differing;
          if ((here && pixels_still(last.row(d.y) + at, next.row(d.y) + at)) ||
              (before && pixels_still(last.row(d.y + scrolled) + at, next.row(d.y + scrolled) + at)))
            ++explained;
        }
      }
      return explained * 3 >= differing * 2;
    };
    for (std::uint32_t top = last_row + 1; top-- > first && last_row + 1 - top <= kBlobSide;)
      if (const StillBlob place{left, right, top, last_row + 1}; holds(place)) return place;
    if (const StillBlob place{left, right, first + scrolled, last_row + 1 + scrolled}; holds(place)) return place;
  }
  return std::nullopt;
}

// Whether rows [top, end) of the frame hold at least `wanted` rows that are
// not one colour across: blank rows match at any shift and prove nothing.
bool holds_content(FrameView frame, std::uint32_t top, std::uint32_t end, std::uint32_t wanted) {
  std::uint32_t found = 0;
  for (std::uint32_t y = top; y < end && found < wanted; ++y) {
    const std::uint8_t* row = frame.row(y);
    for (std::uint32_t x = 1; x < frame.width; ++x)
      if (!pixels_still(row, row + std::size_t(x) * 4)) {
        ++found;
        break;
      }
  }
  return found >= wanted;
}

// overlap_score, abandoned as soon as the score can only end above `bound`:
// then any value above the bound is returned. The count of compared bytes is
// known before the first row, so abandoning never changes a score at or
// below the bound.
double bounded_score(FrameView last, FrameView next, std::uint32_t skip, std::uint32_t candidate,
                     std::uint32_t first_row, std::uint32_t end_row, double bound) {
  constexpr std::uint32_t kSampleRows = 24;
  const std::uint32_t height = last.height, width = last.width;
  const std::uint32_t span =
      std::max<std::uint32_t>(end_row > first_row ? end_row - first_row : 0, 1);
  std::array<std::uint32_t, kSampleRows> rows{};
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < kSampleRows; ++i) {
    const std::uint32_t k = first_row + std::uint32_t(std::uint64_t(span) * i / kSampleRows);
    if (k < candidate && std::uint64_t(skip) + k < height) rows[n++] = k;
  }
  if (n == 0) return kNoSamples;
  const std::uint64_t total = std::uint64_t(n) * ((width + 7) / 8) * 3;
  const double limit = bound >= kNoSamples ? kNoSamples : (bound + 1e-9) * double(total);
  std::uint64_t sum = 0, count = 0;
  for (std::uint32_t r = 0; r < n; ++r) {
    const std::uint32_t k = rows[r];
    sum += row_difference(next.row(skip + k), last.row(height - candidate + k), width, 8, count);
    if (double(sum) > limit) return kNoSamples;
  }
  return double(sum) / double(count);
}

// Mean difference over every pixel of the `candidate` overlap rows (below
// `skip` in the new frame), abandoned once above `bound`. Sampled scores
// cannot tell apart lines of text that differ in a few glyphs (a listing, a
// log): this one can.
double full_overlap_score(FrameView last, FrameView next, std::uint32_t skip, std::uint32_t candidate,
                          double bound) {
  const std::uint32_t height = last.height, width = last.width;
  const std::uint32_t rows = std::min(candidate, height - std::min(skip, height));
  if (rows == 0 || width == 0) return kNoSamples;
  const double total = double(rows) * width * 3;
  const double limit = bound >= kNoSamples ? kNoSamples : (bound + 1e-9) * total;
  std::uint64_t sum = 0, count = 0;
  for (std::uint32_t k = 0; k < rows; ++k) {
    sum += row_difference(next.row(skip + k), last.row(height - candidate + k), width, 1, count);
    if (double(sum) > limit) return kNoSamples;
  }
  return double(sum) / double(count);
}

std::optional<std::uint32_t> find_overlap_in(FrameView last, FrameView next) {
  const std::uint32_t big_h = last.height;
  if (last.width == 0 || big_h < 16) return std::nullopt;

  // Bands at the top of the new frame left out of the comparison, for pages
  // whose header changes or stays in place.
  for (const std::uint32_t percent : {0u, 10u, 18u, 28u, 36u}) {
    const std::uint32_t s =
        std::min(big_h / 3, std::uint32_t(std::uint64_t(big_h) * percent / 100));
    const std::uint32_t h = big_h - s;
    if (h < 16) continue;
    const std::uint32_t start = std::max(h / 20, 1u);
    const std::uint32_t end = std::uint32_t(std::uint64_t(h) * 98 / 100);
    if (end < start) continue;
    const std::uint32_t m = 2 * h / 5, v = 4 * h / 5;
    auto upper = [&](std::uint32_t o, double bound) { return bounded_score(last, next, s, o, 0, m, bound); };
    auto lower = [&](std::uint32_t o, double bound) { return bounded_score(last, next, s, o, m, v, bound); };

    std::uint32_t best = start;
    double best_score = kNoSamples;
    auto consider = [&](std::uint32_t o) {
      const double score = upper(o, best_score);
      if (score <= best_score) best_score = score, best = o;  // ties go to the later one
    };
    for (std::uint32_t o = start; o <= end; o += 4) consider(o);
    const std::uint32_t coarse = best;
    best_score = kNoSamples;
    for (std::uint32_t o = std::max(coarse >= 4 ? coarse - 4 : 0, start);
         o <= std::min(coarse + 4, end); ++o)
      consider(o);
    if (best_score >= kMatchLimit) continue;
    const double below = lower(best, kNoSamples);
    if (below >= kMatchLimit && below != kNoSamples) continue;

    // Of all the overlaps that match as well on the samples, the one that
    // matches best on every pixel; of equals, the largest: the smallest scroll.
    const double limit = std::min(best_score + 1.25, kMatchLimit);
    std::uint32_t chosen = best;
    double chosen_full = kNoSamples;
    for (std::uint32_t o = start; o <= end; ++o) {
      const double score = upper(o, limit);
      if (score > limit || !is_match(score)) continue;
      const double low = lower(o, kNoSamples);
      if (!is_match(low) && low != kNoSamples) continue;
      const double full = full_overlap_score(last, next, s, o, chosen_full);
      if (full <= chosen_full) chosen_full = full, chosen = o;
    }
    return s + chosen;
  }
  return std::nullopt;
}

// How the page moved from one frame to the next.
struct Motion {
  enum class Kind : std::uint8_t {
    Scrolled,    // by `scrolled()` rows
    Unverified,  // a shift too small to believe yet: the same page may show it once it grows
    Still,       // the page stood; something on it changed
    Unmatched,   // the frames share no rows
  };
  Kind kind = Kind::Unmatched;
  std::uint32_t shift = 0;   // the new frame's row where what the old one did not show begins
  std::uint32_t page_h = 0;  // the end of the rows that scroll: a still footer under them
  std::uint32_t redone = 0;  // the old frame's last page rows the new frame's replace
  std::uint32_t scrolled() const { return page_h - shift; }
};

// How far rows that scroll moved from `last` to `next` (h rows of `width`);
// `image_tail` is what the image ends with, which a still footer matches
// too. Small shifts (at or above `verify_pct` of the page) and large ones
// (below `min_shift_pct`) are as the stitcher takes them.
Motion measure(std::span<const std::uint8_t> last_frame, std::span<const std::uint8_t> frame,
               std::span<const std::uint8_t> image_tail, std::uint32_t width, std::uint32_t h,
               std::uint64_t min_shift_pct, std::uint64_t verify_pct) {
  using Kind = Motion::Kind;
  // A header that stands still (a window's border, a title bar) and a
  // footer that does (a pager's prompt, a status bar) are left out of the
  // search; the header stays in the image once, at its top, from the first
  // frame, the footer once at its bottom: the page's new rows go in above it.
  // Blank page rows just above a footer may count with it; they are the same
  // in the image's tail, so putting them back from the new frame loses
  // nothing.
  // Columns that stand still at either side (a scrollbar, a side panel)
  // are left out of every comparison below in the same way.
  const PageColumns columns = page_columns(whole_frame(last_frame, width, h), whole_frame(frame, width, h));
  const auto page_of = [&](std::span<const std::uint8_t> f) {
    return whole_frame(f, width, h).columns(columns.left, columns.width);
  };
  const FrameView old_page = page_of(last_frame), new_page = page_of(frame);
  const std::uint32_t header = still_top_rows(old_page, new_page);
  // The shift, in rows of the frame, of the page rows [header, page_end),
  // searched without their last `cut` rows.
  auto search = [&](std::uint32_t page_end, std::uint32_t cut = 0) -> std::optional<std::uint32_t> {
    const std::uint32_t end = page_end - cut;
    const auto found = find_overlap_in(old_page.rows(header, end - header), new_page.rows(header, end - header));
    if (!found) return std::nullopt;
    return header + *found + cut;
  };
  // How the page moved if its rows [header, page_h) shifted up to `shift`.
  const auto judge = [&](std::uint32_t shift, std::uint32_t page_h) -> Motion {
    const std::uint32_t page_rows = page_h - header;
    if (std::uint64_t(shift - header) * 100 < min_shift_pct * page_rows || shift >= page_h) return {};
    const std::uint32_t scrolled = page_h - shift;
    // The page's last rows of the old frame that did not move up with it: a
    // prompt or status line whose text changed (a pager's file name, then
    // ":", then "(END)"). Kept, it would hide the page line that scrolled
    // into its place; the new frame's rows go in from there instead. Rows
    // that differ only where a small object stands still are rows that moved.
    const bool small_shift = std::uint64_t(shift - header) * 100 >= verify_pct * page_rows;
    std::uint32_t moved_until = rows_moved_with_page(old_page, new_page, header, page_h, scrolled);
    const auto band_is_footer = [&] {
      const std::uint32_t changed = page_h - moved_until;
      return changed <= page_rows / 4 && changed <= moved_until - header - scrolled;
    };
    const auto believed = [&] { return !small_shift || moved_until - header >= scrolled + page_rows / 2; };
    if (!band_is_footer() || !believed())
      if (const auto blob = still_blob(old_page, new_page, header, page_h, scrolled))
        moved_until = rows_moved_with_page(old_page, new_page, header, page_h, scrolled, &*blob);
    // A small shift is believed only when every row it moved matches
    // exactly: otherwise a page that merely flickered passes for a scroll.
    if (small_shift && (!band_is_footer() || !believed())) return {Kind::Unverified};
    // A large one only when the rows it moved, lines of the page and not
    // blank rows alone, are the same: frames that share no rows match on
    // average now and then, and a page stitched on that loses what was
    // between them.
    if (!band_is_footer() || !holds_content(old_page, header + scrolled, moved_until, 2)) return {};

    // Motion check: when the rows below the shift did not change in place,
    // the overlap came from content that stands still (a static page part).
    // Every pixel of them: lines of text that differ in a few glyphs are
    // alike on average, yet the page moved.
    std::uint32_t k = std::min(page_rows / 4, page_h - shift);
    if (k <= 8) k = 8;
    const std::uint32_t end = std::min(shift + k, page_h);  // never past the page's last row
    bool still = end > shift;
    for (std::uint32_t y = shift; y < end && still; ++y)
      still = rows_equal(old_page.row(y), new_page.row(y), columns.width);
    if (still) return {Kind::Still};
    return {Kind::Scrolled, shift, page_h, page_h - moved_until};
  };

  // Above a still footer first; then the whole frame; then, for a prompt
  // whose text changed (no still footer, and in the search it spoils the
  // match of the rows above it), without a band at the bottom as tall as a
  // status line or two, which the judging takes for the changed band. The
  // first shift found that holds is the page's.
  const std::uint32_t footer = still_bottom_rows(old_page, new_page, page_of(image_tail));
  if (footer > 0)
    if (const auto found = search(h - footer);
        found && !moved_with_page(old_page, new_page, h - footer, h - footer - *found))
      if (const Motion m = judge(*found, h - footer); m.kind != Kind::Unmatched) return m;
  for (const std::uint32_t cut : {0u, h / 16, h / 8})
    if (h > header + cut)
      if (const auto found = search(h, cut))
        if (const Motion m = judge(*found, h); m.kind != Kind::Unmatched) return m;
  return {};
}

}  // namespace

std::string_view StitchOutcome::name() const {
  switch (kind) {
    case Kind::Appended: return "Appended";
    case Kind::Identical: return "Identical";
    case Kind::Revisited: return "Revisited";
    case Kind::NoMotion: return "NoMotion";
    case Kind::Unmatched: return "Unmatched";
    case Kind::Full: return "Full";
  }
  return "Unmatched";
}

Stitcher::Stitcher(std::span<const std::uint8_t> first, std::uint32_t width, std::uint32_t height,
                   std::uint32_t max_height, bool horizontal)
    : output_(first.begin(), first.end()),
      last_(first.begin(), first.end()),
      end_frame_(first.begin(), first.end()),
      verify_pct_(horizontal ? 99 : 96),
      min_shift_pct_(horizontal ? 10 : 18),
      width_(width),
      frame_height_(height),
      max_height_(std::max(max_height, height)),
      height_now_(height),
      horizontal_(horizontal) {
  output_.resize(frame_bytes(width, height));
  last_.resize(frame_bytes(width, height));
  end_frame_.resize(frame_bytes(width, height));
}

StitchOutcome Stitcher::push(std::span<const std::uint8_t> frame) {
  using Kind = StitchOutcome::Kind;
  using Moved = Motion::Kind;
  const std::uint32_t h = frame_height_;
  if (frame.size() != frame_bytes(width_, h)) return {Kind::Unmatched};
  if (identical(last_, frame)) return {Kind::Identical};
  if (full_) return {Kind::Full};

  const std::int64_t end_top = std::int64_t(height_now_) - h;  // where the frame the image ends with stands
  const auto follow = [&](std::span<const std::uint8_t> from, std::span<const std::uint8_t> to,
                          std::span<const std::uint8_t> tail) {
    return measure(from, to, tail, width_, h, min_shift_pct_, verify_pct_);
  };
  const auto move_to = [&](std::int64_t top) {
    view_top_ = top;
    last_.assign(frame.begin(), frame.end());
    return StitchOutcome{Kind::Revisited};
  };
  // The page went down or back up from the last frame; nothing else was seen.
  const Motion down = follow(last_, frame, view_top_ == end_top ? image_tail() : last_);
  switch (down.kind) {
    case Moved::Scrolled:
      if (view_top_ == end_top) return append(frame, down.shift, down.page_h, down.redone);
      break;
    case Moved::Still:
      last_.assign(frame.begin(), frame.end());
      if (view_top_ == end_top) end_frame_ = last_;
      return {Kind::NoMotion};
    case Moved::Unverified: return {Kind::NoMotion};  // compared again with the next frame
    case Moved::Unmatched: {
      // Scrolled back up: the new frame is above the last one, which is the
      // new one scrolled down. Its rows are in the image already.
      const Motion up = follow(frame, last_, frame);
      switch (up.kind) {
        case Moved::Scrolled: return move_to(view_top_ - up.scrolled());
        case Moved::Unverified:
        case Moved::Still: return {Kind::NoMotion};
        case Moved::Unmatched: return {Kind::Unmatched};
      }
      return {Kind::Unmatched};
    }
  }
  // Down again over rows the image holds; past its end, what is new joins
  // the frame the image ends with.
  const std::int64_t top = view_top_ + down.scrolled();
  if (top < end_top || identical(end_frame_, frame)) return move_to(std::min(top, end_top));
  const Motion on = follow(end_frame_, frame, image_tail());
  if (on.kind == Moved::Scrolled) return append(frame, on.shift, on.page_h, on.redone);
  if (top == end_top) return move_to(top);
  return {Kind::Unmatched};  // not joined: the last frame stays, the user may scroll back to it
}

bool Stitcher::identical(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) const {
  // A coarse grid of every 16th pixel of every 16th row.
  std::uint64_t count = 0;
  return mean_difference(a, b, width_, 0, frame_height_, 16, 16, count) < 0.5;
}

std::span<const std::uint8_t> Stitcher::image_tail() const {
  const std::size_t bytes = frame_bytes(width_, frame_height_);
  return {output_.data() + output_.size() - bytes, bytes};
}

StitchOutcome Stitcher::append(std::span<const std::uint8_t> frame, std::uint32_t shift, std::uint32_t page_h,
                               std::uint32_t redone) {
  const std::uint32_t h = frame_height_;
  const std::size_t stride = std::size_t(width_) * 4;
  const std::uint32_t footer = h - page_h;
  const std::uint32_t fresh = page_h - shift;
  const std::uint32_t room = max_height_ - height_now_;
  const std::uint32_t taken = std::min(fresh, room);
  output_.resize(output_.size() - (footer + redone) * stride);
  output_.insert(output_.end(), frame.begin() + std::ptrdiff_t((shift - redone) * stride),
                 frame.begin() + std::ptrdiff_t((shift + taken) * stride));
  output_.insert(output_.end(), frame.begin() + std::ptrdiff_t(page_h * stride), frame.end());
  height_now_ += taken;
  last_.assign(frame.begin(), frame.end());
  end_frame_ = last_;
  view_top_ = std::int64_t(height_now_) - h;
  if (fresh >= room) {
    full_ = true;
    return {StitchOutcome::Kind::Full};
  }
  return {StitchOutcome::Kind::Appended, fresh};
}
void ScrollPreviewSlot::publish(ScrollPreview next) {
  std::function<void()> watcher;
  {
    std::lock_guard lock(mutex_);
    next.generation = preview_ ? preview_->generation + 1 : 1;
    preview_ = std::make_shared<const ScrollPreview>(std::move(next));
    watcher = watcher_;
  }
  if (watcher) watcher();
}

std::shared_ptr<const ScrollPreview> ScrollPreviewSlot::latest() const {
  std::lock_guard lock(mutex_);
  return preview_;
}

void ScrollPreviewSlot::watch(std::function<void()> on_publish) {
  std::lock_guard lock(mutex_);
  watcher_ = std::move(on_publish);
}

namespace scrolling {

double overlap_score(std::span<const std::uint8_t> last, std::span<const std::uint8_t> next,
                     std::uint32_t width, std::uint32_t height, std::uint32_t skip,
                     std::uint32_t candidate, std::uint32_t first_row, std::uint32_t end_row) {
  return bounded_score(whole_frame(last, width, height), whole_frame(next, width, height), skip, candidate,
                       first_row, end_row, kNoSamples);
}

std::optional<std::uint32_t> find_overlap(std::span<const std::uint8_t> last,
                                          std::span<const std::uint8_t> next, std::uint32_t width,
                                          std::uint32_t height) {
  if (last.size() < frame_bytes(width, height) || next.size() < frame_bytes(width, height)) return std::nullopt;
  return find_overlap_in(whole_frame(last, width, height), whole_frame(next, width, height));
}

std::vector<std::uint8_t> transpose_bgra(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                         std::uint32_t height) {
  std::vector<std::uint8_t> out(frame_bytes(width, height));
  if (pixels.size() < out.size()) return out;
  const auto* in = reinterpret_cast<const std::uint32_t*>(pixels.data());
  auto* to = reinterpret_cast<std::uint32_t*>(out.data());
  // Blocks keep both sides in cache for large frames.
  constexpr std::uint32_t kBlock = 32;
  for (std::uint32_t y0 = 0; y0 < height; y0 += kBlock)
    for (std::uint32_t x0 = 0; x0 < width; x0 += kBlock)
      for (std::uint32_t y = y0; y < std::min(y0 + kBlock, height); ++y)
        for (std::uint32_t x = x0; x < std::min(x0 + kBlock, width); ++x)
          std::memcpy(to + std::size_t(x) * height + y, in + std::size_t(y) * width + x, 4);
  return out;
}

ScrollPreview preview_fit(std::span<const std::uint8_t> pixels, std::uint32_t width,
                          std::uint32_t height, std::uint32_t box_width, std::uint32_t box_height,
                          std::uint64_t generation, const ScrollPreview* before, std::uint32_t stable_rows) {
  ScrollPreview preview;
  preview.generation = generation;
  if (width == 0 || height == 0 || pixels.size() < frame_bytes(width, height)) return preview;
  preview.source_width = width;
  preview.source_height = height;
  const double by_width = double(box_width) / width, by_height = double(box_height) / height;
  const double scale = std::min({by_width, by_height, 1.0});
  preview.width = std::max<std::uint32_t>(std::uint32_t(std::lround(scale * width)), 1);
  preview.height = std::max<std::uint32_t>(std::uint32_t(std::lround(scale * height)), 1);
  if (preview.width == width && preview.height == height) {
    preview.pixels.assign(pixels.begin(), pixels.begin() + std::ptrdiff_t(frame_bytes(width, height)));
    return preview;
  }
  // Fitted to the width, a row is sampled at the columns' step: row i shows
  // the same source row however tall the image has grown.
  const bool width_bound = by_width <= by_height;
  const auto source_row = [&](std::uint32_t i) -> std::size_t {
    if (width_bound) return std::min<std::uint64_t>(std::uint64_t(i) * width / preview.width, height - 1);
    return std::uint64_t(height) * i / preview.height;
  };
  const std::size_t out_stride = std::size_t(preview.width) * 4;
  preview.pixels.resize(frame_bytes(preview.width, preview.height));
  std::uint32_t reused = 0;
  if (before && width_bound && before->source_width == width && before->width == preview.width &&
      before->pixels.size() >= std::size_t(before->height) * out_stride) {
    while (reused < std::min(before->height, preview.height) && source_row(reused) < stable_rows) ++reused;
    std::memcpy(preview.pixels.data(), before->pixels.data(), std::size_t(reused) * out_stride);
  }
  for (std::uint32_t i = reused; i < preview.height; ++i) {
    const std::size_t sy = source_row(i);
    for (std::uint32_t j = 0; j < preview.width; ++j) {
      const std::size_t sx = std::uint64_t(width) * j / preview.width;
      std::memcpy(preview.pixels.data() + (std::size_t(i) * preview.width + j) * 4,
                  pixels.data() + (sy * width + sx) * 4, 4);
    }
  }
  return preview;
}

void publish_preview(const Stitcher& stitcher, ScrollPreviewSlot& slot) {
  // Fitted outside the slot's lock: the window never waits for it.
  if (stitcher.horizontal()) {
    const auto upright = transpose_bgra(stitcher.output(), stitcher.width(), stitcher.height_now());
    slot.publish(preview_fit(upright, stitcher.height_now(), stitcher.width(), 400, 160, 0));
  } else {
    const auto before = slot.latest();
    const std::uint32_t shown = before ? before->source_height : 0;
    const std::uint32_t stable = shown > stitcher.frame_height() ? shown - stitcher.frame_height() : 0;
    slot.publish(preview_fit(stitcher.output(), stitcher.width(), stitcher.height_now(), 200,
                             std::numeric_limits<std::uint32_t>::max(), 0, before.get(), stable));
  }
}

}  // namespace scrolling
}  // namespace pivra::screenshot
