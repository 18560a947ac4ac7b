#include "media/recording/fragments.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "media/recording/vt_mov_encoder.h"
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

// Packet times of the video stream in seconds, as ffprobe reads them, in decode order.
std::vector<double> packet_times(const std::filesystem::path& file) {
  auto out = pivra::media::testing::run_capture({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                                 "-show_entries", "packet=pts_time", "-of", "csv=p=0", file.string()});
  std::vector<double> times;
  std::istringstream lines(out.value_or(""));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) times.push_back(std::stod(line));
  }
  return times;
}

// The length of an interrupted take is read from its movie: the fragments'
// decode times and sample durations, so a take with gaps (frames dropped,
// a pause) reads as long as it plays, and a fragment cut short adds nothing.
TEST(FragmentsTest, TheLengthOfTheWholeFragmentsIsWhereTheirLastFramePlaysTo) {
  TempDir dir;
  const auto path = dir / "screen.mov";
  {
    pivra::capture::VtMovEncoder encoder(path, 30, {PIVRA_VT_CODEC_H264, 1024});
    std::uint64_t t = 0;
    for (int i = 0; i < 95; ++i) {
      // A second's gap after frame 40, as a busy encoder or a pause leaves.
      t += i == 41 ? 1'000'000'000ull : 33'333'333ull;
      pivra::capture::CapturedFrame frame;
      frame.bgra = pivra::media::testing::moving_square_frame(96, 64, i % 20);
      frame.width = 96;
      frame.height = 64;
      frame.t_ns = t;
      ASSERT_TRUE(encoder.write_frame(std::move(frame)));
    }
    ASSERT_TRUE(encoder.finish());
  }
  const auto whole = complete_fragments(path);
  ASSERT_TRUE(whole && whole->duration_ms);
  const auto probe = pivra::media::testing::probe_video(path);
  ASSERT_TRUE(probe);
  EXPECT_EQ(whole->frames, static_cast<std::uint64_t>(probe->frames));
  auto times = packet_times(path);
  ASSERT_EQ(times.size(), 95u);
  std::sort(times.begin(), times.end());
  // The last frame starts at about 4.1 s (94 frames and the gap) and plays one frame on.
  EXPECT_NEAR(double(*whole->duration_ms), (times.back() - times.front()) * 1000 + 33.3, 40.0);
  EXPECT_GT(*whole->duration_ms, 4000u);
  // Where each frame from the 40th on starts, the gap included, as a player reads them.
  const auto tail = complete_fragments(path, 40);
  ASSERT_TRUE(tail && tail->first_start_ns);
  ASSERT_EQ(tail->starts_ns.size(), 55u);
  for (std::size_t i = 0; i < tail->starts_ns.size(); ++i) {
    EXPECT_NEAR(double(tail->starts_ns[i] - *tail->first_start_ns) / 1e9, times[40 + i] - times.front(), 1e-3) << i;
  }

  // Cut inside the last fragment: the take ends where the fragments before it end.
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto last_moof = bytes.rfind("moof");
  ASSERT_NE(last_moof, std::string::npos);
  std::error_code ec;
  std::filesystem::resize_file(path, last_moof + 200, ec);
  ASSERT_FALSE(ec);
  const auto cut = complete_fragments(path);
  ASSERT_TRUE(cut && cut->duration_ms);
  ASSERT_LT(cut->frames, whole->frames);
  ASSERT_GT(cut->frames, 0u);
  EXPECT_LT(*cut->duration_ms, *whole->duration_ms);
  // The first frame of the cut fragment is where the whole ones end.
  EXPECT_NEAR(double(*cut->duration_ms), (times[cut->frames] - times.front()) * 1000, 2.0);
}

}  // namespace
