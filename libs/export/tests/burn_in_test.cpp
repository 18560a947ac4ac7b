#include "export/burn_in.h"

#include <gtest/gtest.h>

#include "clips.h"

#include "base/replace_file.h"
#include "media/testing/media_probe.h"

namespace {
using namespace pivra::render_export;
using pivra::project::TimelineClip;

using pivra::render_export::testing::clip;

TEST(BurnIn, RangesMoveOntoTheOutputTimeline) {
  struct Case {
    const char* name;
    std::vector<TimelineClip> clips;
    std::uint64_t a, b;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> expected;
  };
  const std::vector<Case> cases = {
      {"no clips keeps the range", {}, 100, 900, std::pair<std::uint64_t, std::uint64_t>{100, 900}},
      {"start in cut-out footage drops it", {clip(0, 1000), clip(2000, 3000)}, 1500, 2500, std::nullopt},
      {"end in cut-out footage ends with its clip", {clip(0, 1000), clip(2000, 3000)}, 500, 1500,
       std::pair<std::uint64_t, std::uint64_t>{500, 1000}},
      {"earlier speeds shift later cues", {clip(0, 10000, 2), clip(10000, 20000)}, 12000, 13000,
       std::pair<std::uint64_t, std::uint64_t>{7000, 8000}},
      {"a start inside a gap drops it", {clip(0, 1000), clip(1000, 2000, 1, true)}, 1200, 1800, std::nullopt},
      {"past the last clip drops it", {clip(0, 1000)}, 1200, 1800, std::nullopt},
      {"a cue across a cut spans the join", {clip(0, 1000), clip(2000, 3000)}, 500, 2500,
       std::pair<std::uint64_t, std::uint64_t>{500, 1500}},
      {"an end on a later clip's end is kept", {clip(0, 1000), clip(2000, 3000)}, 500, 3000,
       std::pair<std::uint64_t, std::uint64_t>{500, 2000}},
      // A sentence moved ahead: its cues play where the clip now stands.
      {"a clip moved ahead still holds its cues", {clip(2000, 3000), clip(0, 2000)}, 500, 1500,
       std::pair<std::uint64_t, std::uint64_t>{1500, 2500}},
      {"the end never reaches into a clip moved after", {clip(0, 1000), clip(5000, 6000), clip(1000, 2000)}, 500,
       1500, std::pair<std::uint64_t, std::uint64_t>{500, 1000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(remap_range(c.clips, c.a, c.b), c.expected);
  }
  // Styles travel with their cues; a shorter style list gives no style.
  const std::vector<CaptionCue> cues{{1500, 1600, "cut"}, {100, 200, "kept"}};
  CueStyle bold;
  bold.bold = true;
  const auto [kept, styles] = remap_cues_with_styles({clip(0, 1000)}, cues, {CueStyle{}, bold});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].text, "kept");
  EXPECT_TRUE(styles[0].bold);
}

TEST(BurnIn, ScratchNamesDifferPerExportAndSidecarSitsBesideTheOutput) {
  EXPECT_NE(scratch_name(".pivra-captions-", "ass"), scratch_name(".pivra-captions-", "ass"));
  pivra::media::testing::TempDir dir;
  write_srt_sidecar(dir.path() / "Demo.mp4", {}, {{0, 1000, "Hello"}});
  auto srt = pivra::base::read_file(dir.path() / "Demo.srt");
  ASSERT_TRUE(srt);
  EXPECT_NE(srt->find("Hello"), std::string::npos);
  write_srt_sidecar(dir.path() / "Empty.mp4", {}, {});
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "Empty.srt"));
  write_srt_sidecar(dir.path() / "AllCut.mp4", {clip(0, 1000)}, {{2000, 3000, "cut"}});
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "AllCut.srt")) << "no cue kept, no file";
}

}  // namespace
