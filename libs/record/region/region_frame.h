#pragma once
// The frames of an area recording, kept in memory as JPEG while the recording
// runs and decoded one at a time for the preview and the export.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace pivra::region_record {

struct RegionFrame {
  std::vector<std::uint8_t> jpeg;
  std::uint64_t time_ms = 0;  // on the region recording's clock
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  // Baseline quality-80 JPEG without chroma subsampling; alpha is dropped.
  // The buffer must hold exactly width * height * 4 bytes.
  static std::expected<RegionFrame, std::string> from_bgra(std::uint64_t time_ms,
                                                           std::span<const std::uint8_t> bgra,
                                                           std::uint32_t width, std::uint32_t height);
  std::expected<std::vector<std::uint8_t>, std::string> decode_bgra() const;
};

// b0 b1 b2 b3 -> b2 b1 b0 b3 for every 4-byte pixel; its own inverse.
void swap_red_blue(std::span<std::uint8_t> pixels);

}  // namespace pivra::region_record
