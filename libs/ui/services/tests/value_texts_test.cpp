// The seed texts of the editor's inline fields.

#include <gtest/gtest.h>

#include "ui/services/value_texts.h"

namespace {

namespace vt = pivra::value_text;
using pivra::project::ClipTransition;
using pivra::project::TimelineClip;

TEST(ValueTexts, ClockTexts) {
  struct Case {
    std::uint64_t ms;
    const char* text;
  };
  for (const Case c : {Case{0, "00:00.00"}, Case{59'999, "00:59.99"}, Case{123'456, "02:03.45"},
                       Case{3'599'999, "59:59.99"}, Case{3'600'000, "1:00:00.00"},
                       Case{3'723'450, "1:02:03.45"}, Case{360'000'000, "100:00:00.00"}})
    EXPECT_EQ(vt::clock(c.ms), c.text) << c.ms;
}

TEST(ValueTexts, ClipLengthTexts) {
  struct Case {
    std::uint64_t start, end, cut_a, cut_b;
    const char* text;
  };
  for (const Case c : {Case{0, 2500, 0, 0, "2.5s"}, Case{0, 2530, 0, 0, "2.53s"}, Case{0, 2000, 0, 0, "2.0s"},
                       Case{1000, 3500, 200, 300, "2.0s"}, Case{0, 1000, 800, 800, "0.0s"},
                       Case{500, 100, 0, 0, "0.0s"}, Case{0, 1000, UINT64_MAX, UINT64_MAX, "0.0s"},
                       Case{0, 1234, 0, 0, "1.23s"}})
    EXPECT_EQ(vt::clip_length(c.start, c.end, c.cut_a, c.cut_b), c.text)
        << c.start << "-" << c.end << " cut " << c.cut_a << "+" << c.cut_b;
}

TEST(ValueTexts, SeedsOfTheSelectedItemOrTheDefaults) {
  TimelineClip clip;
  clip.end_ms = 2500;
  clip.speed = 2.0f;
  const std::vector<TimelineClip> clips{clip};
  const std::vector<ClipTransition> transitions{{.boundary = 0, .duration_ms = 650}};
  const TimelineClip* none = vt::selected(clips, std::nullopt);
  const TimelineClip* outside = vt::selected(clips, 3);
  const TimelineClip* first = vt::selected(clips, 0);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(outside, nullptr);
  EXPECT_EQ(vt::clip_speed_seed(none), "1.50");
  EXPECT_EQ(vt::clip_speed_seed(first), "2.00");
  EXPECT_EQ(vt::clip_length_seed(none, 0, 0), "0.0s");
  EXPECT_EQ(vt::clip_length_seed(first, 0, 0), "2.5s");
  EXPECT_EQ(vt::time_seed(std::nullopt), "00:00.00");
  EXPECT_EQ(vt::time_seed(first->end_ms), "00:02.50");
  EXPECT_EQ(vt::transition_seed(transitions, std::nullopt), "400");
  EXPECT_EQ(vt::transition_seed(transitions, 0), "650");
  EXPECT_EQ(vt::transition_seed(transitions, 1), "400");
  EXPECT_EQ(vt::integer(18'446'744'073'709'551'615u), "18446744073709551615");
}

}  // namespace
