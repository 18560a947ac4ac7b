// The WAV writer: header fields, sizes, replacement of an old file, failures,
// and RF64 for data beyond the 32-bit sizes (checked with ffprobe).

#include <gtest/gtest.h>
#include <stdlib.h>


#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "capture/wav/wav_writer.h"
#include "base/testing/file_size_limit.h"

namespace pivra::wav {
namespace {

namespace fs = std::filesystem;

class WavTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "pivra-wav-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes the blocks through a writer and returns finish()'s result.
  std::expected<std::uint64_t, WavError> write(const fs::path& path, std::uint32_t rate, std::uint16_t ch,
                                               const std::vector<SampleBlock>& blocks,
                                               std::uint64_t rf64_above = kMaxPlainDataBytes) {
    auto [tx, rx] = channel<SampleBlock>();
    auto w = WavWriter::spawn(path, rate, ch, std::move(rx), rf64_above);
    EXPECT_TRUE(w);
    for (const auto& b : blocks) tx.send(b);
    tx.reset();
    return std::move(*w).finish();
  }
  static std::string bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static std::uint32_t u32_at(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
  }
  static std::uint16_t u16_at(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
  }
  fs::path dir_;
};

struct SizeCase {
  std::string name;
  std::uint32_t rate;
  std::uint16_t channels;
  std::vector<std::size_t> block_samples;
  std::uint32_t data_size;
  std::uint32_t byte_rate;
};

class WavSizes : public WavTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(WavSizes, HeaderDescribesTheData) {
  const SizeCase& c = GetParam();
  std::vector<SampleBlock> blocks;
  std::int16_t next = -3;
  for (std::size_t n : c.block_samples) {
    SampleBlock b(n);
    for (auto& s : b) s = next++;
    blocks.push_back(std::move(b));
  }
  auto path = dir_ / "audio.wav";
  auto written = write(path, c.rate, c.channels, blocks);
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(*written, c.data_size);
  std::string b = bytes(path);
  ASSERT_EQ(b.size(), 44u + c.data_size);
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(u32_at(b, 4), 36 + c.data_size);
  EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32_at(b, 16), 16u);
  EXPECT_EQ(u16_at(b, 20), 1u);
  EXPECT_EQ(u16_at(b, 22), c.channels);
  EXPECT_EQ(u32_at(b, 24), c.rate);
  EXPECT_EQ(u32_at(b, 28), c.byte_rate);
  EXPECT_EQ(u16_at(b, 32), c.channels * 2);
  EXPECT_EQ(u16_at(b, 34), 16u);
  EXPECT_EQ(b.substr(36, 4), "data");
  EXPECT_EQ(u32_at(b, 40), c.data_size);
  // Samples in arrival order, little-endian, with no gaps between blocks.
  if (c.data_size >= 4) {
    EXPECT_EQ(static_cast<std::int16_t>(u16_at(b, 44)), -3);
    EXPECT_EQ(static_cast<std::int16_t>(u16_at(b, 44 + c.data_size - 2)),
              static_cast<std::int16_t>(-3 + static_cast<int>(c.data_size / 2) - 1));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WavSizes,
                         ::testing::Values(SizeCase{"NoBlocks", 48000, 2, {}, 0, 192000},
                                           SizeCase{"FourStereoFrames", 48000, 2, {8}, 16, 192000},
                                           SizeCase{"OneSecondStereo", 48000, 2, {96000}, 192000, 192000},
                                           SizeCase{"MonoByteRate", 44100, 1, {10}, 20, 88200},
                                           SizeCase{"UnevenBlocks", 16000, 1, {1, 4095, 4097, 3}, 16392, 32000}),
                         [](const auto& info) { return info.param.name; });

TEST_F(WavTest, ReplacesAnExistingFile) {
  auto path = dir_ / "audio.wav";
  std::ofstream(path) << std::string(1000, 'x');
  ASSERT_TRUE(write(path, 48000, 2, {{1, 2, 3, 4}}));
  EXPECT_EQ(fs::file_size(path), 52u);
}

using pivra::testing::FileSizeLimit;

// A write refused halfway ends the file with sizes that describe what it
// holds, whole frames only, so it plays up to there.
TEST_F(WavTest, ARefusedWriteLeavesAFileWithTrueSizes) {
  const auto path = dir_ / "full.wav";
  std::expected<std::uint64_t, WavError> r;
  {
    FileSizeLimit limit(65'537);
    r = write(path, 48'000, 2, std::vector<SampleBlock>(10, SampleBlock(48'000, 7)));
  }
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, WavError::Kind::Io);
  const std::string b = bytes(path);
  ASSERT_GE(b.size(), kHeaderBytes);
  EXPECT_EQ((b.size() - kHeaderBytes) % 4, 0u);
  EXPECT_LE(b.size(), 65'537u);
  EXPECT_EQ(u32_at(b, 40), b.size() - kHeaderBytes);
  EXPECT_EQ(u32_at(b, 4), b.size() - 8);
}

TEST_F(WavTest, UncreatableFileIsAnIoError) {
  auto [tx, rx] = channel<SampleBlock>();
  auto w = WavWriter::spawn(dir_ / "missing" / "audio.wav", 48000, 2, std::move(rx));
  ASSERT_TRUE(w);
  tx.reset();
  auto r = std::move(*w).finish();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, WavError::Kind::Io);
  EXPECT_NE(r.error().message().find("No such file or directory"), std::string::npos);
  EXPECT_FALSE(tx.send({1}));  // the writer is gone: the block is dropped
}

TEST(Channel, EndsWhenEverySenderIsGone) {
  auto [tx, rx] = channel<int>();
  Sender<int> second = tx;
  EXPECT_FALSE(rx.try_recv());
  EXPECT_TRUE(tx.send(1));
  EXPECT_TRUE(second.send(2));
  tx.reset();
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv(), 2);
  std::thread late([s = std::move(second)]() mutable {
    s.send(3);
    s.reset();
  });
  EXPECT_EQ(rx.recv(), 3);  // waits for the late sender
  EXPECT_EQ(rx.recv(), std::nullopt);
  late.join();
  Receiver<int> none;
  EXPECT_EQ(none.recv(), std::nullopt);
}

std::string run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  char buf[256];
  while (pipe && std::fgets(buf, sizeof buf, pipe.get())) out += buf;
  return out;
}

TEST_F(WavTest, LongStreamsAreFinishedAsRf64) {
  auto path = dir_ / "long.wav";
  // 48,000 stereo frames with the RF64 limit lowered below their size.
  SampleBlock second(96000);
  for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<std::int16_t>(i);
  auto written = write(path, 48000, 2, {second}, 1000);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, 192000u);
  std::string b = bytes(path);
  ASSERT_EQ(b.size(), 80u + 192000);
  EXPECT_EQ(b.substr(0, 4), "RF64");
  EXPECT_EQ(u32_at(b, 4), 0xFFFFFFFFu);
  EXPECT_EQ(b.substr(8, 8), "WAVEds64");
  EXPECT_EQ(u32_at(b, 16), 28u);
  EXPECT_EQ(u32_at(b, 20), 80u + 192000 - 8);  // 64-bit RIFF size, low half
  EXPECT_EQ(u32_at(b, 28), 192000u);           // 64-bit data size, low half
  EXPECT_EQ(u32_at(b, 36), 48000u);            // sample frames
  EXPECT_EQ(b.substr(48, 4), "fmt ");
  EXPECT_EQ(b.substr(72, 4), "data");
  EXPECT_EQ(u32_at(b, 76), 0xFFFFFFFFu);
  EXPECT_EQ(static_cast<std::int16_t>(u16_at(b, 80 + 2 * 1234)), 1234);
  // A real reader takes the 64-bit sizes.
  std::string probe = run("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration_ts "
                          "-of default=nw=1 '" + path.string() + "'");
  EXPECT_NE(probe.find("codec_name=pcm_s16le"), std::string::npos) << probe;
  EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
  EXPECT_NE(probe.find("duration_ts=48000"), std::string::npos) << probe;
}

}  // namespace
}  // namespace pivra::wav
