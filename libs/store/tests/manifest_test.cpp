// session.json: the exact written text and the reading rules.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "store/manifest.h"

namespace pivra::store {
namespace {

SessionManifest sample() {
  SessionManifest m;
  m.canvas = {2880, 1800};
  m.capture_rect = {0, 25, 1440, 900.5};
  m.tracks = {{TrackKind::screen, "screen.mov"}, {TrackKind::mic_audio, "audio_mic.wav"}};
  m.pauses = {{1200, 3400}, {9000, 9500}};
  return m;
}

constexpr std::string_view kSampleText = R"({
  "format_version": 4,
  "canvas": {
    "width": 2880,
    "height": 1800
  },
  "capture_rect": {
    "x": 0.0,
    "y": 25.0,
    "width": 1440.0,
    "height": 900.5
  },
  "tracks": [
    {
      "kind": "screen",
      "file": "screen.mov"
    },
    {
      "kind": "mic_audio",
      "file": "audio_mic.wav"
    }
  ],
  "pauses": [
    [
      1200,
      3400
    ],
    [
      9000,
      9500
    ]
  ]
})";

TEST(ManifestWrite, PrettyTextIsExactAndRoundTrips) {
  auto text = sample().serialize();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, kSampleText);
  auto back = SessionManifest::deserialize_from_str(*text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, sample());
}

TEST(ManifestWrite, EmptyListsAndSource) {
  SessionManifest m;
  m.canvas = {1920, 1080};
  m.capture_rect = {0, 0, 1920, 1080};
  auto mac = m.serialize();
  ASSERT_TRUE(mac);
  EXPECT_NE(mac->find("\"tracks\": [],\n  \"pauses\": []\n}"), std::string::npos) << *mac;
  EXPECT_EQ(mac->find("source"), std::string::npos);
  m.source = SessionSource::ios_device;
  auto ios = m.serialize();
  ASSERT_TRUE(ios);
  EXPECT_TRUE(ios->ends_with("\"pauses\": [],\n  \"source\": \"ios_device\"\n}")) << *ios;
}

// A null in its place would not read back: the manifest is not written.
TEST(ManifestWrite, NonFiniteCoordinateIsNotWritten) {
  SessionManifest m;
  m.capture_rect.x = std::numeric_limits<double>::infinity();
  auto text = m.serialize();
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message(), "cannot write infinity as a JSON number");
}

constexpr std::string_view kHead =
    R"("format_version": 4, "canvas": {"width": 1, "height": 2}, "capture_rect": {"x": 0, "y": 0, "width": 100, "height": 50})";

struct ReadCase {
  std::string name;
  std::string text;
  std::string error;  // empty: reads
};

class ManifestRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ManifestRead, FollowsTheRules) {
  const ReadCase& c = GetParam();
  auto m = SessionManifest::deserialize_from_str(c.text);
  if (c.error.empty()) {
    ASSERT_TRUE(m) << m.error().message();
  } else {
    ASSERT_FALSE(m);
    EXPECT_NE(m.error().message().find(c.error), std::string::npos) << m.error().message();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestRead,
    ::testing::Values(
        ReadCase{"NoPausesNoSource", fmt::format("{{{}, \"tracks\": []}}", kHead), ""},
        ReadCase{"MacSource", fmt::format("{{{}, \"tracks\": [], \"source\": \"mac\"}}", kHead), ""},
        ReadCase{"UnknownKeysSkipped", fmt::format("{{{}, \"tracks\": [], \"extra\": [1]}}", kHead), ""},
        ReadCase{"MissingTracks", fmt::format("{{{}}}", kHead), "missing field `tracks`"},
        ReadCase{"MissingVersion",
                 R"({"canvas": {"width": 1, "height": 2}, "capture_rect": [0, 0, 1, 1], "tracks": []})",
                 "missing field `format_version`"},
        ReadCase{"MissingCanvasHeight",
                 R"({"format_version": 4, "canvas": {"width": 1}, "capture_rect": [0, 0, 1, 1], "tracks": []})",
                 "missing field `height`"},
        ReadCase{"MissingRectHeight",
                 R"({"format_version": 4, "canvas": [1, 2], "capture_rect": {"x": 0, "y": 0, "width": 1}, "tracks": []})",
                 "missing field `height`"},
        ReadCase{"MissingTrackFile", fmt::format("{{{}, \"tracks\": [{{\"kind\": \"screen\"}}]}}", kHead),
                 "missing field `file`"},
        ReadCase{"UnknownKind",
                 fmt::format("{{{}, \"tracks\": [{{\"kind\": \"webcam\", \"file\": \"a\"}}]}}", kHead),
                 "unknown variant `webcam`, expected one of `screen`, `camera`, `mic_audio`, "
                 "`system_audio`"},
        ReadCase{"NegativeVersion",
                 R"({"format_version": -1, "canvas": [1, 2], "capture_rect": [0, 0, 1, 1], "tracks": []})",
                 "invalid value: integer `-1`, expected u32"},
        ReadCase{"FloatCanvas",
                 R"({"format_version": 4, "canvas": {"width": 1920.0, "height": 1080}, "capture_rect": [0, 0, 1, 1], "tracks": []})",
                 "invalid type: floating point `1920.0`, expected u32"},
        ReadCase{"PausePairOfThree",
                 fmt::format("{{{}, \"tracks\": [], \"pauses\": [[1, 2, 3]]}}", kHead), "trailing"},
        ReadCase{"ArrayForm", "[4, [1920, 1080], [0, 0, 1920, 1080], []]", ""},
        ReadCase{"ShortArrayForm", "[4, [1920, 1080]]",
                 "invalid length 2, expected struct SessionManifest with 6 elements"}),
    [](const auto& info) { return info.param.name; });

TEST(ManifestRead, DefaultsOfAbsentKeys) {
  auto m = SessionManifest::deserialize_from_str("[4, [1920, 1080], [0, 0, 1920, 1080], []]");
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->pauses.empty());
  EXPECT_EQ(m->source, SessionSource::mac);
  EXPECT_EQ(m->capture_rect.width, 1920.0);
}

TEST(TrackKinds, KeysAndDefaultFiles) {
  EXPECT_EQ(track_db_key(TrackKind::mic_audio), "mic");
  EXPECT_EQ(track_db_key(TrackKind::system_audio), "sys");
  EXPECT_EQ(track_default_files(TrackKind::camera),
            (std::vector<std::string_view>{"camera.mov", "camera.mp4", "camera.mkv"}));
}

}  // namespace
}  // namespace pivra::store
