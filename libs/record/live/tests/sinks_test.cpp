#include "record/live/sinks.h"

#include <gtest/gtest.h>

#include <fstream>

#include "record/live/live_session.h"
#include "base/testing/temp_dir.h"

namespace {

using namespace pivra;
using namespace pivra::live;
using pivra::store::CaptureEvent;
using pivra::store::MouseButton;

TEST(LiveSinksTest, CameraPreviewFitsIntoThreeHundredTwentyPixels) {
  struct Case {
    std::uint32_t w, h;
    std::size_t bytes;  // handed over
    std::uint32_t pw, ph;
    std::size_t preview_bytes;
  };
  const Case cases[] = {
      {1920, 1080, 1920u * 1080 * 4, 320, 180, 320u * 180 * 4},
      {300, 200, 300u * 200 * 4, 300, 200, 300u * 200 * 4},  // small enough already
      {2000, 4, 2000u * 4 * 4, 320, 2, 320u * 2 * 4},        // height raised to 2
      {1000, 1000, 10, 1000, 1000, 10},                      // short buffer kept as it came
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> px(c.bytes);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t(i / 4);
    auto p = make_preview(px, c.w, c.h);
    EXPECT_EQ(p.width, c.pw) << c.w << "x" << c.h;
    EXPECT_EQ(p.height, c.ph) << c.w << "x" << c.h;
    EXPECT_EQ(p.bgra.size(), c.preview_bytes) << c.w << "x" << c.h;
  }
  // Nearest pixel: preview (1, 0) of a 640-wide row is source pixel (2, 0).
  std::vector<std::uint8_t> row(640u * 2 * 4);
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = std::uint8_t(i / 4);
  auto p = make_preview(row, 640, 2);
  EXPECT_EQ(p.bgra[4], 2);
}

TEST(LiveSinksTest, KeyPressesReachTheQueueOnlyWhenKept) {
  for (bool keep : {true, false}) {
    auto events = std::make_shared<capture::Channel<CaptureEvent>>();
    auto sink = event_sink(events, keep);
    sink(capture::CursorMove{10, 1, 2});
    sink(capture::KeyPress{20, "a"});
    sink(capture::Click{30, capture::MouseButton::right, 3, 4});
    std::vector<CaptureEvent> got;
    while (auto e = events->try_recv()) got.push_back(*e);
    std::vector<CaptureEvent> want{CaptureEvent::cursor_move(10, 1, 2)};
    if (keep) want.push_back(CaptureEvent::key_press(20, "a"));
    want.push_back(CaptureEvent::click(30, 3, 4, MouseButton::right));
    EXPECT_EQ(got, want) << keep;
  }
}

TEST(LiveSinksTest, DisabledCameraSendsNothingAndFillsNoPreview) {
  auto samples = std::make_shared<capture::Channel<SampleNotice>>();
  auto enabled = std::make_shared<std::atomic<bool>>(false);
  auto preview = std::make_shared<PreviewSlot>();
  auto slot = std::make_shared<EncoderSlot>();
  auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto sink = camera_frame_sink(samples, enabled, preview, slot, counter);
  capture::CapturedFrame frame;
  frame.bgra.assign(8 * 8 * 4, 0);
  frame.width = frame.height = 8;
  sink(std::move(frame));
  EXPECT_FALSE(preview->preview);
  EXPECT_FALSE(samples->try_recv());

  enabled->store(true);
  capture::CapturedFrame next;
  next.bgra.assign(8 * 8 * 4, 0);
  next.width = next.height = 8;
  sink(std::move(next));
  EXPECT_TRUE(preview->preview);  // no encoder in the slot: nothing appended
  EXPECT_FALSE(samples->try_recv());
  EXPECT_EQ(counter->load(), 0u);
}

TEST(LiveSinksTest, EncoderStillHeldCannotBeTaken) {
  auto slot = std::make_shared<EncoderSlot>();
  auto held = slot;
  auto r = take_encoder(std::move(slot));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kEncoderBusy);

  auto free_slot = std::make_shared<EncoderSlot>();
  EXPECT_TRUE(take_encoder(std::move(free_slot)));
}

TEST(LiveSinksTest, FirstErrorStays) {
  SharedStatus status;
  set_error_once(status, "first");
  set_error_once(status, "second");
  EXPECT_EQ(status.value.error, "first");
}

TEST(LiveSinksTest, BundleSizeCountsLinksAsThemselvesAndEntersLinkedFolders) {
  pivra::testing::TempDir dir;
  const auto root = dir.path() / "bundle";
  std::filesystem::create_directories(root / "sub");
  std::filesystem::create_directories(dir.path() / "elsewhere");
  std::ofstream(root / "a.bin") << std::string(100, 'x');
  std::ofstream(root / "sub" / "b.bin") << std::string(50, 'x');
  std::ofstream(dir.path() / "big.bin") << std::string(10000, 'x');
  std::ofstream(dir.path() / "elsewhere" / "c.bin") << std::string(7, 'x');
  std::filesystem::create_symlink(dir.path() / "big.bin", root / "link");
  std::filesystem::create_directory_symlink(dir.path() / "elsewhere", root / "linked_dir");
  std::uint64_t total = 0;
  bundle_size(root, total);
  const auto link_size = (dir.path() / "big.bin").string().size();
  EXPECT_EQ(total, 100 + 50 + link_size + 7);

  std::uint64_t none = 0;
  bundle_size(dir.path() / "missing", none);
  EXPECT_EQ(none, 0u);
}

// The events database and its log come and go in size: the take's size is its media.
TEST(LiveSinksTest, MediaSizeCountsOnlyTheMediaWritten) {
  pivra::testing::TempDir dir;
  const auto bundle = dir.path();
  std::ofstream(bundle / "screen.mov") << std::string(1000, 'x');
  std::ofstream(bundle / "audio_mic.wav") << std::string(200, 'x');
  std::ofstream(bundle / "events.sqlite") << std::string(4096, 'x');
  std::ofstream(bundle / "events.sqlite-wal") << std::string(90000, 'x');
  EXPECT_EQ(media_size(bundle), 1200u);
  std::filesystem::resize_file(bundle / "events.sqlite-wal", 0);  // a checkpoint
  EXPECT_EQ(media_size(bundle), 1200u);
  std::filesystem::create_symlink(dir.path() / "events.sqlite", bundle / "camera.mov");
  EXPECT_EQ(media_size(bundle), 1200u);  // a link is no movie written
}

TEST(LiveSinksTest, DrainsWriteEventsAndSamplesIntoTheDatabase) {
  pivra::testing::TempDir dir;
  auto writer = store::EventWriter::create(dir.path());
  ASSERT_TRUE(writer);
  capture::Channel<CaptureEvent> events;
  capture::Channel<SampleNotice> samples;
  events.send(CaptureEvent::cursor_move(5, 1, 1));
  events.send(CaptureEvent::cursor_move(2, 1, 1));  // older: refused, the next still goes in
  events.send(CaptureEvent::cursor_move(9, 2, 2));
  samples.send(VideoNotice{store::TrackKind::screen, 0, 1000});
  samples.send(capture::audio::AudioSampleNotice{capture::audio::AudioTrack::microphone, 1, 480, 48000, 2000});
  drain_events(events, *writer);
  drain_samples(samples, *writer);
  EXPECT_EQ(writer->event_count(), 2u);
  ASSERT_TRUE(writer->flush());
  EXPECT_FALSE(events.try_recv());
  EXPECT_FALSE(samples.try_recv());
}

}  // namespace
