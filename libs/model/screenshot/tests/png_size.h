#pragma once
// The pixel size in a PNG file's header.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <utility>

namespace pivra::screenshot::testing {

inline std::pair<std::uint32_t, std::uint32_t> png_size(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char h[24] = {};
  in.read(reinterpret_cast<char*>(h), sizeof h);
  auto be = [&](int at) {
    return std::uint32_t(h[at]) << 24 | std::uint32_t(h[at + 1]) << 16 |
           std::uint32_t(h[at + 2]) << 8 | h[at + 3];
  };
  return {be(16), be(20)};
}

}  // namespace pivra::screenshot::testing
