#pragma once
// Stitching a scrolling screenshot: every new frame of the same screen area is
// compared with the last one, the shift of the page is found by searching for
// the rows both share, and only the newly revealed rows are appended. A
// horizontal page is stitched as its transpose, so the work always runs top
// to bottom. Rows that stay in place above the page (a window's border, a
// title bar) are kept once at the top of the image, a footer that stays in
// place under it (a prompt, a status bar) once at the bottom, and a prompt
// whose text changes is replaced by the page line that scrolls into its
// place. Columns that stay in place at either side (a scrollbar, a side
// panel) are left out of the comparisons and go along with the rows they
// are in, and a small object standing still over the page (the pointer a
// desktop draws into every frame) does not stop its rows from matching.
// The page may scroll back up: the stitcher follows it over rows it holds
// and appends again only past the image's end. Frames that share no rows
// are never joined. Pure pixel work on BGRA frames; only B, G and R are
// compared.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pivra::screenshot {

struct StitchOutcome {
  // Revisited: the page moved over rows the image holds already (scrolled
  // back up, or down again short of the image's end). Unmatched: the frame
  // shares no rows with the last one (scrolled more than a screen at once);
  // the last frame stays, so the page scrolled back to it is followed again.
  enum class Kind : std::uint8_t { Appended, Identical, NoMotion, Revisited, Unmatched, Full };
  Kind kind = Kind::Identical;
  std::uint32_t rows = 0;  // appended rows, for Appended

  // "Appended", "Identical", "NoMotion", "Revisited", "Unmatched", "Full".
  std::string_view name() const;
  bool operator==(const StitchOutcome&) const = default;
};

class Stitcher {
 public:
  // The first frame (width × height × 4 bytes) starts the image. The image
  // never grows past max(max_height, height) rows. A horizontal stitcher
  // takes transposed frames and accepts smaller shifts.
  Stitcher(std::span<const std::uint8_t> first, std::uint32_t width, std::uint32_t height,
           std::uint32_t max_height, bool horizontal);

  // Frames of another size are the caller's to discard; they give Unmatched.
  StitchOutcome push(std::span<const std::uint8_t> frame);

  const std::vector<std::uint8_t>& output() const { return output_; }
  std::vector<std::uint8_t> take_output() { return std::move(output_); }
  std::uint32_t width() const { return width_; }
  std::uint32_t frame_height() const { return frame_height_; }
  std::uint32_t height_now() const { return height_now_; }
  std::uint32_t max_height() const { return max_height_; }
  bool full() const { return full_; }
  bool horizontal() const { return horizontal_; }

 private:
  bool identical(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) const;
  // The last frame_height rows of the image.
  std::span<const std::uint8_t> image_tail() const;
  // The new frame's rows from `shift` to the end of the page at `page_h`
  // (the footer under it put back), over the image's last `redone` rows.
  StitchOutcome append(std::span<const std::uint8_t> frame, std::uint32_t shift, std::uint32_t page_h,
                       std::uint32_t redone);

  std::vector<std::uint8_t> output_;
  std::vector<std::uint8_t> last_;       // the last frame taken
  std::vector<std::uint8_t> end_frame_;  // the frame the image ends with
  std::int64_t view_top_ = 0;            // the image row the last frame's first row stands on
  std::uint64_t verify_pct_;     // a shift at or above this percent of H must match exactly on every moved row
  std::uint64_t min_shift_pct_;  // a shift below this percent of H is rejected
  std::uint32_t width_;
  std::uint32_t frame_height_;
  std::uint32_t max_height_;
  std::uint32_t height_now_;
  bool full_ = false;
  bool horizontal_;
};

// The small picture of the growing image that the scrolling window shows.
struct ScrollPreview {
  std::vector<std::uint8_t> pixels;  // BGRA
  std::uint32_t width = 0, height = 0;
  std::uint64_t generation = 0;  // 1 for the first preview of a slot
  std::uint32_t source_width = 0, source_height = 0;  // of the image it was fitted from
};

// Shared with the scrolling window; the session only replaces the content.
// A published picture is never changed afterwards, so the window keeps the
// one it took without copying it, and a watcher set before the session
// starts wakes the window instead of it looking on a timer.
class ScrollPreviewSlot {
 public:
  // Stores the picture (its generation one past the last one's) and then
  // calls the watcher on this thread, outside the lock.
  void publish(ScrollPreview next);
  std::shared_ptr<const ScrollPreview> latest() const;
  // Replaces the watcher; it must be cheap and may run on any thread.
  void watch(std::function<void()> on_publish);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const ScrollPreview> preview_;
  std::function<void()> watcher_;
};

namespace scrolling {

inline constexpr double kNoSamples = std::numeric_limits<double>::max();

// The row of `next` at which content not yet in `last` begins (height − the
// scrolled rows), or nothing when the frames share no rows.
std::optional<std::uint32_t> find_overlap(std::span<const std::uint8_t> last,
                                          std::span<const std::uint8_t> next, std::uint32_t width,
                                          std::uint32_t height);

// Mean absolute difference of sampled bytes for `candidate` overlap rows with
// the sample rows taken from first_row up to end_row below `skip`;
// kNoSamples when nothing was compared.
double overlap_score(std::span<const std::uint8_t> last, std::span<const std::uint8_t> next,
                     std::uint32_t width, std::uint32_t height, std::uint32_t skip,
                     std::uint32_t candidate, std::uint32_t first_row, std::uint32_t end_row);

// `height` wide and `width` high: output (row x, column y) = input (row y, column x).
std::vector<std::uint8_t> transpose_bgra(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                         std::uint32_t height);

// The whole image fitted into the box (never enlarged), nearest neighbour.
// With `before`, the fit of the same image when it was shorter, whose
// source rows above `stable_rows` have not changed since, those rows are
// taken from it and only the rest is scaled (a fit to the box's width
// samples rows as it samples columns, whatever the height).
ScrollPreview preview_fit(std::span<const std::uint8_t> pixels, std::uint32_t width,
                          std::uint32_t height, std::uint32_t box_width, std::uint32_t box_height,
                          std::uint64_t generation, const ScrollPreview* before = nullptr,
                          std::uint32_t stable_rows = 0);

// The stitched image so far into the slot: 200 wide for a vertical stitcher
// (scaling only the rows the last picture does not hold: the stitcher only
// redoes rows within a frame of the end), within 400 × 160 for a horizontal
// one (shown the right way round).
void publish_preview(const Stitcher& stitcher, ScrollPreviewSlot& slot);

}  // namespace scrolling
}  // namespace pivra::screenshot
