#include "record/region/region_frame.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace pivra::region_record {
namespace {

struct TileBox {
  std::uint32_t x, y, w, h;
};

std::vector<TileBox> tile_grid(std::uint32_t width, std::uint32_t height) {
  std::vector<TileBox> grid;
  for (std::uint32_t y = 0; y < height; y += kRegionTile)
    for (std::uint32_t x = 0; x < width; x += kRegionTile)
      grid.push_back({x, y, std::min(kRegionTile, width - x), std::min(kRegionTile, height - y)});
  return grid;
}

bool fits(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height) {
  return width != 0 && height != 0 && bgra.size() == std::size_t{width} * height * 4;
}

bool same_tile(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::uint32_t width,
               const TileBox& t) {
  for (std::uint32_t y = t.y; y < t.y + t.h; ++y) {
    const std::size_t at = (std::size_t{y} * width + t.x) * 4;
    // Alpha is not kept, so a change of alpha alone is no change.
    for (std::size_t i = at; i < at + std::size_t{t.w} * 4; i += 4)
      if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) return false;
  }
  return true;
}

std::expected<RegionFrame::Tile, std::string> deflate_tile(std::span<const std::uint8_t> bgra,
                                                           std::uint32_t width, const TileBox& t) {
  std::vector<std::uint8_t> raw;
  raw.reserve(std::size_t{t.w} * t.h * 3);
  for (std::uint32_t y = t.y; y < t.y + t.h; ++y) {
    const std::uint8_t* p = &bgra[(std::size_t{y} * width + t.x) * 4];
    for (std::uint32_t x = 0; x < t.w; ++x, p += 4) raw.insert(raw.end(), p, p + 3);
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(size);
  // The fastest level: frames arrive 30 times a second, and screen pixels
  // pack well even so.
  if (compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK) {
    return std::unexpected(std::string("could not compress a frame tile"));
  }
  packed.resize(size);
  packed.shrink_to_fit();
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(packed));
}

// Stores the frame, taking from `previous` the tiles where `bgra` equals
// `previous_bgra`.
std::expected<RegionFrame, std::string> store_frame(std::uint64_t time_ms, std::span<const std::uint8_t> bgra,
                                                    std::uint32_t width, std::uint32_t height,
                                                    const RegionFrame* previous,
                                                    std::span<const std::uint8_t> previous_bgra) {
  if (!fits(bgra, width, height)) return std::unexpected(std::string("frame buffer does not match its size"));
  const bool can_share = previous && previous->width == width && previous->height == height &&
                         previous_bgra.size() == bgra.size();
  RegionFrame frame;
  frame.time_ms = time_ms;
  frame.width = width;
  frame.height = height;
  const auto grid = tile_grid(width, height);
  frame.tiles.reserve(grid.size());
  for (std::size_t i = 0; i < grid.size(); ++i) {
    if (can_share && same_tile(bgra, previous_bgra, width, grid[i])) {
      frame.tiles.push_back(previous->tiles[i]);
      continue;
    }
    auto tile = deflate_tile(bgra, width, grid[i]);
    if (!tile) return std::unexpected(tile.error());
    frame.tiles.push_back(std::move(*tile));
  }
  return frame;
}

}  // namespace

std::expected<RegionFrame, std::string> RegionFrame::from_bgra(std::uint64_t time_ms,
                                                               std::span<const std::uint8_t> bgra,
                                                               std::uint32_t width, std::uint32_t height) {
  return store_frame(time_ms, bgra, width, height, nullptr, {});
}

std::expected<std::vector<std::uint8_t>, std::string> RegionFrame::decode_bgra() const {
  RegionFrameDecoder decoder;
  auto pixels = decoder.decode(*this);
  if (!pixels) return std::unexpected(pixels.error());
  return std::vector<std::uint8_t>(pixels->begin(), pixels->end());
}

std::expected<std::span<const std::uint8_t>, std::string> RegionFrameDecoder::decode(const RegionFrame& frame) {
  const auto grid = tile_grid(frame.width, frame.height);
  if (grid.empty() || frame.tiles.size() != grid.size()) {
    return std::unexpected(std::string("stored frame does not match its size"));
  }
  // Tiles shared with the frame decoded last are already in place.
  const bool same_size = frame.width == width_ && frame.height == height_ && tiles_.size() == grid.size();
  if (!same_size) {
    pixels_.assign(std::size_t{frame.width} * frame.height * 4, 0);
    tiles_.assign(grid.size(), nullptr);
    width_ = frame.width;
    height_ = frame.height;
  }
  for (std::size_t i = 0; i < grid.size(); ++i) {
    if (frame.tiles[i] && frame.tiles[i] == tiles_[i]) continue;
    const TileBox& t = grid[i];
    raw_.resize(std::size_t{t.w} * t.h * 3);
    uLongf size = static_cast<uLongf>(raw_.size());
    if (!frame.tiles[i] ||
        uncompress(raw_.data(), &size, frame.tiles[i]->data(), static_cast<uLong>(frame.tiles[i]->size())) != Z_OK ||
        size != raw_.size()) {
      tiles_[i] = nullptr;  // what the buffer holds there is no tile's any more
      return std::unexpected(std::string("stored frame is damaged"));
    }
    const std::uint8_t* src = raw_.data();
    for (std::uint32_t y = t.y; y < t.y + t.h; ++y) {
      std::uint8_t* p = &pixels_[(std::size_t{y} * frame.width + t.x) * 4];
      for (std::uint32_t x = 0; x < t.w; ++x, p += 4, src += 3) p[0] = src[0], p[1] = src[1], p[2] = src[2], p[3] = 255;
    }
    tiles_[i] = frame.tiles[i];
  }
  return std::span<const std::uint8_t>(pixels_);
}

std::expected<void, std::string> RegionTake::add(std::uint64_t time_ms, std::span<const std::uint8_t> bgra,
                                                 std::uint32_t width, std::uint32_t height) {
  const RegionFrame* previous = frames_.empty() ? nullptr : &frames_.back();
  auto frame = store_frame(time_ms, bgra, width, height, previous, last_);
  if (!frame) return std::unexpected(frame.error());
  for (std::size_t i = 0; i < frame->tiles.size(); ++i)
    if (!previous || i >= previous->tiles.size() || previous->tiles[i] != frame->tiles[i])
      stored_bytes_ += frame->tiles[i]->size();
  frames_.push_back(std::move(*frame));
  last_.assign(bgra.begin(), bgra.end());
  return {};
}

void swap_red_blue(std::span<std::uint8_t> pixels) {
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
}

}  // namespace pivra::region_record
