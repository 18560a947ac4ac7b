#pragma once
// Test movies with known frames: each frame a flat grey level, written at
// chosen times (ms) through the region MP4 writer.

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
    if (!pivra_region_mp4_append_bgra(mp4, pixels.data(), width, height, f.time_ms, err, sizeof err)) {
      pivra_region_mp4_free(mp4);
      return err;
    }
  }
  const bool ok = pivra_region_mp4_finish(mp4, err, sizeof err);
  pivra_region_mp4_free(mp4);
  return ok ? "" : err;
}

}  // namespace pivra::media::testing
