#include "media/recording/codec_trials.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "media/testing/media_probe.h"

namespace {

using namespace pivra::media::recording;
using pivra::media::testing::TempDir;

const Trial kHevc{0.030, 31.0};
const Trial kH264{0.010, 39.5};

TEST(TrialAnswersTest, AnAnswerHoldsForItsMachineAndCanvasOnly) {
  TempDir dir;
  const TrialAnswers answers(dir / "cache" / "recording-codecs.json");
  EXPECT_FALSE(answers.find("m1", 1920, 1080, 60));
  ASSERT_TRUE(answers.store("m1", 1920, 1080, 60, Codec::h264, kHevc, kH264));
  ASSERT_TRUE(answers.store("m1", 1920, 1080, 10, Codec::hevc, kHevc, std::nullopt));
  EXPECT_EQ(answers.find("m1", 1920, 1080, 60), Codec::h264);
  EXPECT_EQ(answers.find("m1", 1920, 1080, 10), Codec::hevc);
  EXPECT_FALSE(answers.find("m1", 1280, 720, 60));
  EXPECT_FALSE(answers.find("m2", 1920, 1080, 60)) << "another processor or changed libraries";
  // A new answer replaces the old one; another machine's answers go.
  ASSERT_TRUE(answers.store("m1", 1920, 1080, 60, Codec::hevc, kHevc, kH264));
  EXPECT_EQ(answers.find("m1", 1920, 1080, 60), Codec::hevc);
  ASSERT_TRUE(answers.store("m2", 1920, 1080, 60, Codec::h264, kHevc, kH264));
  EXPECT_FALSE(answers.find("m1", 1920, 1080, 10));
  EXPECT_EQ(answers.find("m2", 1920, 1080, 60), Codec::h264);
}

// The trial of HEVC chosen in the settings and the automatic choice's answer
// for the same canvas are kept side by side; each replaces only its own kind.
TEST(TrialAnswersTest, HevcChosenInTheSettingsKeepsItsTrialApartFromTheAutomaticAnswer) {
  TempDir dir;
  const TrialAnswers answers(dir / "recording-codecs.json");
  EXPECT_FALSE(answers.find_hevc_chosen("m1", 1920, 1080, 60));
  ASSERT_TRUE(answers.store("m1", 1920, 1080, 60, Codec::h264, kHevc, kH264));
  EXPECT_FALSE(answers.find_hevc_chosen("m1", 1920, 1080, 60)) << "the automatic answer is not its trial";
  ASSERT_TRUE(answers.store_hevc_chosen("m1", 1920, 1080, 60, Trial{0.0382, 0}));
  EXPECT_EQ(answers.find("m1", 1920, 1080, 60), Codec::h264);
  ASSERT_TRUE(answers.find_hevc_chosen("m1", 1920, 1080, 60));
  EXPECT_DOUBLE_EQ(answers.find_hevc_chosen("m1", 1920, 1080, 60)->seconds_per_frame, 0.0382);
  ASSERT_TRUE(answers.store_hevc_chosen("m1", 1920, 1080, 60, Trial{0.008, 0}));
  EXPECT_DOUBLE_EQ(answers.find_hevc_chosen("m1", 1920, 1080, 60)->seconds_per_frame, 0.008);
  ASSERT_TRUE(answers.store("m1", 1920, 1080, 60, Codec::hevc, kHevc, kH264));
  EXPECT_EQ(answers.find("m1", 1920, 1080, 60), Codec::hevc);
  EXPECT_DOUBLE_EQ(answers.find_hevc_chosen("m1", 1920, 1080, 60)->seconds_per_frame, 0.008);
  EXPECT_FALSE(answers.find_hevc_chosen("m2", 1920, 1080, 60));
}

// Answers of the first version were found by a rule that took HEVC at the
// edge of real time: they are found again.
TEST(TrialAnswersTest, AnswersOfTheFirstVersionAreFoundAgain) {
  TempDir dir;
  const auto file = dir / "recording-codecs.json";
  const TrialAnswers answers(file);
  ASSERT_TRUE(answers.store("m1", 1920, 1080, 60, Codec::hevc, Trial{0.0124, 40.0}, kH264));
  ASSERT_EQ(answers.find("m1", 1920, 1080, 60), Codec::hevc);
  std::ifstream in(file);
  std::string text{std::istreambuf_iterator<char>(in), {}};
  in.close();
  const auto at = text.find("\"version\": 2");
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, 12, "\"version\": 1");
  std::ofstream(file) << text;
  EXPECT_FALSE(answers.find("m1", 1920, 1080, 60)) << text;
}

TEST(TrialAnswersTest, ADamagedFileIsFoundAgainAndRewritten) {
  TempDir dir;
  const auto file = dir / "recording-codecs.json";
  for (const char* text : {"{\"version\": 1, \"answers\": [{\"machine\": 3}]}", "not json", "{\"version\": 9}"}) {
    std::ofstream(file) << text;
    const TrialAnswers answers(file);
    EXPECT_FALSE(answers.find("m1", 1920, 1080, 60)) << text;
    ASSERT_TRUE(answers.store("m1", 1920, 1080, 60, Codec::h264, kHevc, kH264)) << text;
    EXPECT_EQ(answers.find("m1", 1920, 1080, 60), Codec::h264) << text;
  }
}

TEST(TrialAnswersTest, TheMachineNamesItsProcessorCoresAndCodecLibraries) {
  const std::string machine = machine_identity();
  EXPECT_NE(machine.find("cpu="), std::string::npos) << machine;
  EXPECT_NE(machine.find("cores="), std::string::npos) << machine;
  EXPECT_NE(machine.find("libavcodec.so"), std::string::npos) << machine;
  EXPECT_EQ(machine, machine_identity());
}

}  // namespace
