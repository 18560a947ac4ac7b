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

// The end of the page rows [page_top, page_h) of `last` that reappear
// `scrolled` rows higher in `next`: the first row, from `scrolled` below the
// page's top down, that did not move with the page (`page_h` when all did).
std::uint32_t rows_moved_with_page(FrameView last, FrameView next, std::uint32_t page_top, std::uint32_t page_h,
                                   std::uint32_t scrolled) {
  for (std::uint32_t y = page_top + scrolled; y < page_h; ++y)
    if (!rows_equal(last.row(y), next.row(y - scrolled), last.width)) return y;
  return page_h;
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

}  // namespace

std::string_view StitchOutcome::name() const {
  switch (kind) {
    case Kind::Appended: return "Appended";
    case Kind::Identical: return "Identical";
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
      verify_pct_(horizontal ? 99 : 96),
      min_shift_pct_(horizontal ? 10 : 18),
      width_(width),
      frame_height_(height),
      max_height_(std::max(max_height, height)),
      height_now_(height),
      horizontal_(horizontal) {
  output_.resize(frame_bytes(width, height));
  last_.resize(frame_bytes(width, height));
}

StitchOutcome Stitcher::push(std::span<const std::uint8_t> frame) {
  using Kind = StitchOutcome::Kind;
  const std::uint32_t h = frame_height_;
  if (frame.size() != frame_bytes(width_, h)) return {Kind::Unmatched};

  // Identical: a coarse grid of every 16th pixel of every 16th row.
  std::uint64_t count = 0;
  if (mean_difference(last_, frame, width_, 0, h, 16, 16, count) < 0.5) return {Kind::Identical};

  // A header that stands still (a window's border, a title bar) and a
  // footer that does (a pager's prompt, a status bar) are left out of the
  // search; the header stays in the image once, at its top, from the first
  // frame, the footer once at its bottom: the page's new rows go in above it.
  // Blank page rows just above a footer may count with it; they are the same
  // in the image's tail, so putting them back from the new frame loses
  // nothing.
  // Columns that stand still at either side (a scrollbar, a side panel)
  // are left out of every comparison below in the same way.
  const std::size_t stride = std::size_t(width_) * 4;
  const std::span<const std::uint8_t> image_tail(output_.data() + output_.size() - h * stride,
                                                 h * stride);
  const PageColumns columns = page_columns(whole_frame(last_, width_, h), whole_frame(frame, width_, h));
  const auto page_of = [&](std::span<const std::uint8_t> f) {
    return whole_frame(f, width_, h).columns(columns.left, columns.width);
  };
  const FrameView old_page = page_of(last_), new_page = page_of(frame);
  const std::uint32_t header = still_top_rows(old_page, new_page);
  // The shift, in rows of the frame, of the page rows [header, page_end),
  // searched without their last `cut` rows.
  auto search = [&](std::uint32_t page_end, std::uint32_t cut = 0) -> std::optional<std::uint32_t> {
    const std::uint32_t end = page_end - cut;
    const auto found = find_overlap_in(old_page.rows(header, end - header), new_page.rows(header, end - header));
    if (!found) return std::nullopt;
    return header + *found + cut;
  };
  std::uint32_t footer = still_bottom_rows(old_page, new_page, page_of(image_tail));
  std::optional<std::uint32_t> found;
  if (footer > 0) {
    found = search(h - footer);
    if (!found || moved_with_page(old_page, new_page, h - footer, h - footer - *found)) {
      found.reset();
      footer = 0;
    }
  }
  if (footer == 0) found = search(h);
  // A prompt whose text changed is no still footer, and in the search it
  // spoils the match of the rows above it: searched again without a band at
  // the bottom of the page as tall as a status line or two, and then taken
  // for the changed band below (rows_moved_with_page).
  for (const std::uint32_t cut : {h / 16, h / 8})
    if (!found && h - footer > header + cut) found = search(h - footer, cut);
  const std::uint32_t page_h = h - footer;         // the end of the rows that scroll
  const std::uint32_t page_rows = page_h - header;  // how many there are

  if (!found || std::uint64_t(*found - header) * 100 < min_shift_pct_ * page_rows || *found >= page_h)
    return {Kind::Unmatched};
  const std::uint32_t shift = *found;
  const std::uint32_t scrolled = page_h - shift;

  // The page's last rows of the old frame that did not move up with it: a
  // prompt or status line whose text changed (a pager's file name, then
  // ":", then "(END)"). Kept, it would hide the page line that scrolled into
  // its place; the new frame's rows go in from there instead.
  const std::uint32_t moved_until = rows_moved_with_page(old_page, new_page, header, page_h, scrolled);
  const std::uint32_t changed = page_h - moved_until;
  const bool band_is_footer = changed <= page_rows / 4;
  // A small shift is believed only when every row it moved matches exactly:
  // otherwise a page that merely flickered passes for a scroll.
  if (std::uint64_t(shift - header) * 100 >= verify_pct_ * page_rows &&
      (!band_is_footer || moved_until - header < scrolled + page_rows / 2)) {
    last_.assign(frame.begin(), frame.end());
    return {Kind::NoMotion};
  }

  // Motion check: when the rows below the shift did not change in place, the
  // overlap came from content that stands still (a static page part). Every
  // pixel of them: lines of text that differ in a few glyphs are alike on
  // average, yet the page moved.
  std::uint32_t k = std::min(page_rows / 4, page_h - shift);
  if (k <= 8) k = 8;
  const std::uint32_t end = std::min(shift + k, page_h);  // never past the page's last row
  bool still = end > shift;
  for (std::uint32_t y = shift; y < end && still; ++y) still = rows_equal(old_page.row(y), new_page.row(y), columns.width);
  last_.assign(frame.begin(), frame.end());
  if (still) return {Kind::NoMotion};

  const std::uint32_t redone = band_is_footer ? changed : 0;  // old rows the new frame replaces
  const std::uint32_t fresh = scrolled;
  const std::uint32_t room = max_height_ - height_now_;
  const std::uint32_t taken = std::min(fresh, room);
  output_.resize(output_.size() - (footer + redone) * stride);
  output_.insert(output_.end(), frame.begin() + std::ptrdiff_t((shift - redone) * stride),
                 frame.begin() + std::ptrdiff_t((shift + taken) * stride));
  output_.insert(output_.end(), frame.begin() + std::ptrdiff_t(page_h * stride), frame.end());
  height_now_ += taken;
  if (fresh >= room) {
    full_ = true;
    return {Kind::Full};
  }
  return {Kind::Appended, fresh};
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
