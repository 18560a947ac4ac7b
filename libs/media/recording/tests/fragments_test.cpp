#include "media/recording/fragments.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "media/testing/media_probe.h"

namespace {

using namespace pivra::media::recording;
using pivra::media::testing::TempDir;

using pivra::media::testing::fragmented_movie_bytes;

std::string box(std::string_view type, std::string_view body) {
  const auto n = static_cast<std::uint32_t>(8 + body.size());
  return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                     static_cast<char>(n)} +
         std::string(type) + std::string(body);
}

TEST(FragmentsTest, OnlyWholeFragmentsCountAndACutOneIsCutAway) {
  const std::string three = fragmented_movie_bytes({60, 60, 42});
  const std::string header = fragmented_movie_bytes({});
  const std::string fourth = fragmented_movie_bytes({60}).substr(header.size());
  const std::string cut_mdat = three + fourth.substr(0, 150);  // moof whole, its data cut short
  const std::string cut_moof = three + fourth.substr(0, 30);
  const std::string plain = box("ftyp", "qt  ") + box("moov", box("mvhd", std::string(100, '\0')));
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::uint64_t> frames;
    std::size_t kept_bytes;
  };
  const Case cases[] = {
      {"whole fragments", three, 162, three.size()},
      {"the last media data cut short", cut_mdat, 162, three.size()},
      {"the last fragment header cut short", cut_moof, 162, three.size()},
      {"an index after the fragments stays", three + box("mfra", std::string(16, '\0')), 162, three.size() + 24},
      {"the first fragment cut short", header + fourth.substr(0, 150), 0, header.size()},
      {"a movie that is not fragmented", plain, std::nullopt, plain.size()},
      {"no movie at all", "hello", std::nullopt, 5},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto path = dir / "screen.mov";
    std::ofstream(path, std::ios::binary) << c.bytes;
    EXPECT_EQ(cut_to_complete_fragments(path), c.frames) << c.name;
    EXPECT_EQ(std::filesystem::file_size(path), c.kept_bytes) << c.name;
  }
}

}  // namespace
