#pragma once
// Test movies with known frames, written at chosen times (ms) through the
// region MP4 writer: each frame a flat grey level, or its index drawn as a
// row of black and white stripes (most significant bit on the left) that
// survives scaling and lossy encoding.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "media/region_writers.h"

namespace pivra::media::testing {

struct TimedLevel {
  std::int64_t time_ms;
  std::uint8_t level;
};

inline std::string write_level_movie(const std::filesystem::path& path, int width, int height,
                                     const std::vector<TimedLevel>& frames) {
  char err[512] = {};
  PivraRegionMp4* mp4 = pivra_region_mp4_open(path.c_str(), 30, err, sizeof err);
  if (mp4 == nullptr) return err;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  for (const TimedLevel& f : frames) {
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      pixels[i] = pixels[i + 1] = pixels[i + 2] = f.level;
      pixels[i + 3] = 255;
    }
    if (!pivra_region_mp4_append_bgra(mp4, pixels.data(), width, height, f.time_ms, 0, err, sizeof err)) {
      pivra_region_mp4_free(mp4);
      return err;
    }
  }
  const bool ok = pivra_region_mp4_finish(mp4, err, sizeof err);
  pivra_region_mp4_free(mp4);
  return ok ? "" : err;
}

inline constexpr int kIndexBits = 8;

// Frame i at i * 1000 / fps ms, for `count` frames (at most 256).
inline std::string write_indexed_movie(const std::filesystem::path& path, int width, int height,
                                       int count, int fps) {
  char err[512] = {};
  PivraRegionMp4* mp4 = pivra_region_mp4_open(path.c_str(), fps, err, sizeof err);
  if (mp4 == nullptr) return err;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  for (int index = 0; index < count; ++index) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int bit = kIndexBits - 1 - x * kIndexBits / width;
        const std::uint8_t level = ((index >> bit) & 1) != 0 ? 255 : 0;
        std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
        p[0] = p[1] = p[2] = level;
        p[3] = 255;
      }
    }
    if (!pivra_region_mp4_append_bgra(mp4, pixels.data(), width, height,
                                      std::int64_t{index} * 1000 / fps, 0, err, sizeof err)) {
      pivra_region_mp4_free(mp4);
      return err;
    }
  }
  const bool ok = pivra_region_mp4_finish(mp4, err, sizeof err);
  pivra_region_mp4_free(mp4);
  return ok ? "" : err;
}

// The index a frame of write_indexed_movie shows, read from the middle row of
// `width` samples `step` bytes apart (the green byte of BGRA, or grey bytes).
inline int read_frame_index(const std::uint8_t* row, int width, int step) {
  int index = 0;
  for (int bit = 0; bit < kIndexBits; ++bit) {
    const int x = (2 * bit + 1) * width / (2 * kIndexBits);
    index = index * 2 + (row[static_cast<std::size_t>(x) * step] >= 128 ? 1 : 0);
  }
  return index;
}

}  // namespace pivra::media::testing
