#pragma once
// The frames of an area recording, kept in memory while the recording runs
// and decoded one at a time for the preview and the export.
//
// A frame is a grid of tiles, each its pixels deflated without loss. A take
// (`RegionTake`) lets a tile that did not change since the frame before
// share that frame's bytes, so a desktop where only a few lines move costs
// little more than the lines that moved, and every frame still decodes on
// its own to exactly the pixels captured.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace pivra::region_record {

// Side of the square tiles a frame is cut into; tiles at the right and
// bottom edges are cut to the frame.
inline constexpr std::uint32_t kRegionTile = 64;

struct RegionFrame {
  // Deflated blue, green, red rows of one tile; shared between the frames of
  // a take while the tile stays unchanged.
  using Tile = std::shared_ptr<const std::vector<std::uint8_t>>;

  std::vector<Tile> tiles;    // row by row across the frame
  std::uint64_t time_ms = 0;  // on the region recording's clock
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  // A frame of its own, every tile stored. Alpha is dropped (it decodes as
  // 255). The buffer must hold exactly width * height * 4 bytes.
  static std::expected<RegionFrame, std::string> from_bgra(std::uint64_t time_ms,
                                                           std::span<const std::uint8_t> bgra,
                                                           std::uint32_t width, std::uint32_t height);
  std::expected<std::vector<std::uint8_t>, std::string> decode_bgra() const;
};

// Decodes frames one after another into one buffer, inflating only the
// tiles that are not the ones of the frame decoded before: the frames of a
// take share their unchanged tiles, so a desktop where a few lines move
// costs the lines that moved. The pixels stay valid until the next call.
class RegionFrameDecoder {
 public:
  std::expected<std::span<const std::uint8_t>, std::string> decode(const RegionFrame& frame);

 private:
  std::vector<std::uint8_t> pixels_;
  std::vector<RegionFrame::Tile> tiles_;  // the tile each part of `pixels_` holds
  std::uint32_t width_ = 0, height_ = 0;
  std::vector<std::uint8_t> raw_;
};

// The frames of one recording in capture order. Each added frame shares the
// tiles that are unchanged since the frame added before it.
class RegionTake {
 public:
  // Fails, keeping the take as it was, when the buffer does not match the
  // size or a tile cannot be stored.
  std::expected<void, std::string> add(std::uint64_t time_ms, std::span<const std::uint8_t> bgra,
                                       std::uint32_t width, std::uint32_t height);
  const std::vector<RegionFrame>& frames() const { return frames_; }
  // Bytes the take's tiles hold, each shared tile counted once.
  std::size_t stored_bytes() const { return stored_bytes_; }

 private:
  std::vector<RegionFrame> frames_;
  std::vector<std::uint8_t> last_;  // pixels of the last frame added, to find unchanged tiles
  std::size_t stored_bytes_ = 0;
};

// b0 b1 b2 b3 -> b2 b1 b0 b3 for every 4-byte pixel; its own inverse.
void swap_red_blue(std::span<std::uint8_t> pixels);

}  // namespace pivra::region_record
