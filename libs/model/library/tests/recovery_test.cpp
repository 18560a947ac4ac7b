#include "model/library/recovery.h"

#include <gtest/gtest.h>

#include "media/testing/media_probe.h"
#include "model/project/project.h"
#include "store/events_db.h"
#include "store/timeline.h"
#include "fixture.h"

namespace pivra::recovery {
namespace {

namespace fs = std::filesystem;

std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string box(std::string_view type, std::string_view body) {
  return be32(static_cast<std::uint32_t>(8 + body.size())) + std::string(type) + std::string(body);
}
// A track header of the version's layout with a 16.16 width and height.
std::string tkhd(int version, std::uint32_t w, std::uint32_t h) {
  std::string body(version == 1 ? 96 : 84, '\0');
  body[0] = static_cast<char>(version);
  body.replace(body.size() - 8, 8, be32(w << 16) + be32(h << 16));
  return box("tkhd", body);
}
std::string movie(std::string_view tracks) { return box("ftyp", "qt  ") + box("moov", tracks); }

std::uint32_t le32_at(const std::string& s, std::size_t at) {
  return static_cast<std::uint8_t>(s[at]) | static_cast<std::uint8_t>(s[at + 1]) << 8 |
         static_cast<std::uint8_t>(s[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 3])) << 24;
}

TEST(MovieDimensions, Walk) {
  std::string v0 = tkhd(0, 2880, 1800);
  std::string truncated_v1 = tkhd(1, 640, 480).substr(0, 92);
  truncated_v1.replace(0, 4, be32(92));
  struct Case {
    std::string name, bytes;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> want;
  } cases[] = {
      {"version 0", movie(box("trak", v0)), std::pair(2880u, 1800u)},
      {"version 1", movie(box("trak", tkhd(1, 1280, 720))), std::pair(1280u, 720u)},
      {"audio track first", movie(box("trak", tkhd(0, 0, 0)) + box("trak", box("edts", "") + tkhd(0, 800, 600))),
       std::pair(800u, 600u)},
      // A 92-byte version-1 header holds no size; reading it would run past the box.
      {"short version 1", movie(box("trak", truncated_v1)), std::nullopt},
      {"box past the end", movie(box("trak", v0)).substr(0, 60), std::nullopt},
      {"tiny box", be32(4) + "moov", std::nullopt},
      {"no track header", movie(box("free", "xxxx")), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(movie_dimensions(c.bytes), c.want) << c.name;
}

class Recovery : public testing::TempDir {
 protected:
  fs::path bundle(std::string_view name) {
    fs::path b = dir_ / name;
    fs::create_directories(b);
    return b;
  }
  project::BundleRecordingStore store_;
};

TEST_F(Recovery, LockedAudioOnlyBundleGetsFixedHeaderAndManifest) {
  fs::path b = bundle("take.cobrune");
  ASSERT_TRUE(write_recording_lock(b));
  EXPECT_EQ(read(b / ".recording").substr(0, 24), "pivra-recording\nstarted=");
  std::string wav = "RIFF" + std::string(4, '\0') + "WAVE" + std::string(1000 - 12, '\0');
  write(b / "audio_sys.wav", wav);

  auto r = recover_recording(b, store_);
  ASSERT_TRUE(r) << r.error();
  std::string fixed = read(b / "audio_sys.wav");
  EXPECT_EQ(le32_at(fixed, 4), 992u);
  EXPECT_EQ(le32_at(fixed, 40), 956u);
  auto manifest = project::SessionManifest::deserialize_from_str(read(b / "session.json"));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->canvas, (project::CanvasSize{1920, 1080}));
  ASSERT_EQ(manifest->tracks.size(), 1u);
  EXPECT_EQ(manifest->tracks[0],
            (project::Track{project::TrackKind::system_audio, "audio_sys.wav"}));
  EXPECT_FALSE(fs::exists(b / ".recording"));
  EXPECT_FALSE(fs::exists(b / ".session.json.tmp"));
}

// The pauses written while recording survive a crash: recovery lists them,
// one still open ending where the recording ends.
TEST_F(Recovery, PausesOfACrashedTakeAreRestored) {
  fs::path b = bundle("take.cobrune");
  ASSERT_TRUE(write_recording_lock(b));
  write(b / "screen.mov", movie(box("trak", tkhd(0, 1280, 720))));
  auto events = store::EventWriter::create(b);  // still open: the recording process died with it
  ASSERT_TRUE(events);
  for (std::uint64_t i = 0; i <= 50; ++i) ASSERT_TRUE(events->append_video_sample(store::TrackKind::screen, i, i * 100'000'000));
  ASSERT_TRUE(events->flush());
  ASSERT_TRUE(events->set_pause(1000, std::nullopt));
  ASSERT_TRUE(events->set_pause(1000, 1500));
  ASSERT_TRUE(events->set_pause(3000, std::nullopt));

  ASSERT_TRUE(recover_recording(b, store_));
  auto manifest = project::SessionManifest::deserialize_from_str(read(b / "session.json"));
  ASSERT_TRUE(manifest);
  ASSERT_EQ(manifest->pauses.size(), 2u);
  EXPECT_EQ(manifest->pauses[0], (store::Pause{1000, 1500}));
  EXPECT_EQ(manifest->pauses[1].first, 3000u);
  EXPECT_GE(manifest->pauses[1].second, 5000u);
}

// The database of a crashed take lists frames and sound its files lost with
// it (592 frame rows against a 540-frame movie): recovery keeps the timeline,
// the first clip list and the duration to what the movie holds.
TEST_F(Recovery, TheTimelineEndsWithTheFramesTheMovieHolds) {
  fs::path b = bundle("take.cobrune");
  ASSERT_TRUE(write_recording_lock(b));
  // Three whole fragments of 60 frames, the fourth cut short by the crash.
  const std::string header = media::testing::fragmented_movie_bytes({});
  write(b / "screen.mov", media::testing::fragmented_movie_bytes({60, 60, 60}) +
                              media::testing::fragmented_movie_bytes({60}).substr(header.size(), 150));
  write(b / "audio_mic.wav", "RIFF" + std::string(4, '\0') + "WAVE" + std::string(28, '\0') + std::string(4, '\0') +
                                 std::string(5 * 48'000 * 2, '\0'));  // 5 s of mono
  {
    auto events = store::EventWriter::create(b);  // the recording process died with it open
    ASSERT_TRUE(events);
    ASSERT_TRUE(events->set_track_meta("screen", 60, std::nullopt, std::nullopt));
    for (std::uint64_t i = 0; i < 240; ++i) {
      ASSERT_TRUE(events->append_video_sample(store::TrackKind::screen, i, 500'000'000 + i * 16'666'667));
    }
    for (std::uint64_t i = 0; i < 250; ++i) ASSERT_TRUE(events->append_audio_sample(store::TrackKind::mic_audio, 450'000'000 + i * 20'000'000, 960, 48'000, 1));
    for (std::uint64_t t = 500; t < 4500; t += 50) ASSERT_TRUE(events->append(store::CaptureEvent::cursor_move(t, 1, 1)));
    ASSERT_TRUE(events->set_pause(1000, 1500));
    ASSERT_TRUE(events->set_pause(4000, std::nullopt));
    ASSERT_TRUE(events->flush());
  }

  ASSERT_TRUE(recover_recording(b, store_));
  const auto index = store::TimelineIndex::load(b);
  ASSERT_EQ(index.screen.size(), 180u);
  const double last_frame_ms = static_cast<double>(index.screen.back()) / 1e6;  // 3483 ms
  EXPECT_NEAR(static_cast<double>(index.duration_ns()) / 1e6, last_frame_ms + 16.7, 16.7);
  auto project = project::Project::open(b);
  ASSERT_TRUE(project) << project.error();
  ASSERT_EQ(project->manifest.pauses, (std::vector<store::Pause>{{1000, 1500}}));
  ASSERT_EQ(project->edit.clips.size(), 2u);
  EXPECT_NEAR(static_cast<double>(project->edit.clips.back().end_ms), last_frame_ms + 16.7, 16.7);
}

// Frame rows go to the database in batches: a take killed after a fragment
// reached the disk but before the rows of its last frames were written keeps
// those frames, at the times the movie gives them, on the clock of its rows.
TEST_F(Recovery, FramesTheMovieHoldsPastTheLastRowGetTheirRows) {
  fs::path b = bundle("take.cobrune");
  ASSERT_TRUE(write_recording_lock(b));
  // 60 fps in a 600-tick time scale: three whole fragments, 180 frames.
  write(b / "screen.mov", media::testing::fragmented_movie_bytes({60, 60, 60}, 600, 10));
  {
    auto events = store::EventWriter::create(b);
    ASSERT_TRUE(events);
    ASSERT_TRUE(events->set_track_meta("screen", 60, std::nullopt, std::nullopt));
    for (std::uint64_t i = 0; i < 171; ++i) {
      ASSERT_TRUE(events->append_video_sample(store::TrackKind::screen, i, 500'000'000 + i * 16'666'667));
    }
    for (std::uint64_t t = 500; t < 3400; t += 50) ASSERT_TRUE(events->append(store::CaptureEvent::cursor_move(t, 1, 1)));
    ASSERT_TRUE(events->flush());
  }

  ASSERT_TRUE(recover_recording(b, store_));
  const auto index = store::TimelineIndex::load(b);
  ASSERT_EQ(index.screen.size(), 180u);
  for (std::size_t i = 170; i < 180; ++i) {
    EXPECT_NEAR(double(index.screen[i]), 500e6 + double(i) * 1e9 / 60, 1e3) << "frame " << i;
  }
  // The timeline ends one frame after the last.
  EXPECT_NEAR(double(index.duration_ns()) / 1e6, 500 + 180 * 1000.0 / 60, 1.0);
}

// A take killed between two checkpoints keeps its newest rows in the log
// beside events.sqlite: recovery folds them in, so that its duration is the
// whole take's, not none or the last checkpoint's.
TEST_F(Recovery, RowsStillInTheLogOfAKilledTakeCount) {
  fs::path live = bundle("live.cobrune");
  auto events = store::EventWriter::create(live);
  ASSERT_TRUE(events);
  for (std::uint64_t i = 0; i < 50; ++i) ASSERT_TRUE(events->append_video_sample(store::TrackKind::screen, i, i * 100'000'000));
  ASSERT_TRUE(events->flush());
  // What the disk holds when the process dies now: the database and its log.
  fs::path b = bundle("take.cobrune");
  for (const char* f : {"events.sqlite", "events.sqlite-wal", "events.sqlite-shm"})
    if (fs::exists(live / f)) fs::copy_file(live / f, b / f);
  ASSERT_TRUE(fs::exists(b / "events.sqlite-wal"));
  ASSERT_TRUE(write_recording_lock(b));
  write(b / "screen.mov", movie(box("trak", tkhd(0, 1280, 720))));
  EXPECT_NE(project::peek_event_duration_ms(b, store_), std::optional<std::uint64_t>(4917));

  ASSERT_TRUE(recover_recording(b, store_));
  // The last frame at 4.9 s plus one frame at 60 fps.
  EXPECT_EQ(project::peek_event_duration_ms(b, store_), std::optional<std::uint64_t>(4916));
}

TEST_F(Recovery, ScreenMovieGivesTheCanvas) {
  fs::path b = bundle("take.cobrune");
  write(b / "screen.mov", movie(box("trak", tkhd(0, 2880, 1800))));
  ASSERT_TRUE(recover_recording(b, store_));
  auto manifest = project::SessionManifest::deserialize_from_str(read(b / "session.json"));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->canvas, (project::CanvasSize{2880, 1800}));
  EXPECT_EQ(manifest->capture_rect.width, 2880);
  EXPECT_EQ(manifest->tracks[0], (project::Track{project::TrackKind::screen, "screen.mov"}));
}

TEST_F(Recovery, MovieAfterAHugeMediaBoxIsFoundWithoutReadingIt) {
  fs::path b = bundle("big.cobrune");
  fs::path mov = b / "screen.mov";
  constexpr std::uint64_t kMdat = (std::uint64_t{5} << 30) + 16;
  std::string head = box("ftyp", "qt  ") + be32(1) + "mdat" + be32(kMdat >> 32) + be32(kMdat & 0xFFFFFFFF);
  write(mov, head);
  fs::resize_file(mov, head.size() - 16 + kMdat);  // sparse
  std::ofstream(mov, std::ios::binary | std::ios::app) << box("moov", box("trak", tkhd(0, 3024, 1964)));
  EXPECT_EQ(movie_file_dimensions(mov), std::pair(3024u, 1964u));
}

TEST_F(Recovery, WavHeaders) {
  fs::path b = bundle("w.cobrune");
  std::string short_riff = "RIFF" + std::string(36, 'x');
  std::string not_riff = "RIFX" + std::string(96, 'x');
  write(b / "audio_mic.wav", short_riff);
  write(b / "audio_sys.wav", not_riff);
  ASSERT_TRUE(recover_recording(b, store_));
  EXPECT_EQ(read(b / "audio_mic.wav"), short_riff);
  EXPECT_EQ(read(b / "audio_sys.wav"), not_riff);
  auto manifest = project::SessionManifest::deserialize_from_str(read(b / "session.json"));
  EXPECT_EQ(manifest->tracks.size(), 2u);
}

TEST_F(Recovery, WavBeyondThePlainHeaderBecomesRf64) {
  // A crashed writer's file: placeholder sizes, then the samples. The limit is
  // lowered so the test needs no 4 GiB file.
  fs::path wav = dir_ / "big.wav";
  std::string samples;
  for (int i = 0; i < 1000; ++i) samples += static_cast<char>(i % 251);
  write(wav, pivra::wav::wav_header(48000, 2, 36, 0) + samples);
  ASSERT_TRUE(repair_wav_header(wav, /*rf64_above=*/500));
  std::string out = read(wav);
  ASSERT_EQ(out.size(), 44u + 36u + samples.size());
  EXPECT_EQ(out.substr(0, 4), "RF64");
  EXPECT_EQ(le32_at(out, 4), 0xFFFFFFFFu);
  EXPECT_EQ(out.substr(8, 8), "WAVEds64");
  EXPECT_EQ(le32_at(out, 28), 1000u) << "64-bit data size, low half";
  EXPECT_EQ(le32_at(out, 36), 250u) << "sample frames";
  EXPECT_EQ(out.substr(72, 4), "data");
  EXPECT_EQ(le32_at(out, 76), 0xFFFFFFFFu);
  EXPECT_EQ(out.substr(80), samples);
}

TEST_F(Recovery, WavLinkIsNotWrittenThrough) {
  fs::path outside = dir_ / "outside.wav";
  std::string original = "RIFF" + std::string(96, '\0');
  write(outside, original);
  fs::path b = bundle("l.cobrune");
  fs::create_symlink(outside, b / "audio_mic.wav");
  EXPECT_FALSE(repair_wav_header(b / "audio_mic.wav"));
  EXPECT_EQ(read(outside), original);
}

TEST_F(Recovery, NothingToRecover) {
  fs::path b = bundle("empty.cobrune");
  auto r = recover_recording(b, store_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no tracks found; cannot recover");
  EXPECT_FALSE(fs::exists(b / "session.json"));
  EXPECT_EQ(recover_recording(dir_ / "missing.cobrune", store_).error(), "not a valid recording directory");
}

// The banner offering an interrupted take tells its length before recovery
// has folded the database's log in: the movie's whole fragments give it.
TEST_F(Recovery, AnInterruptedTakeIsOfferedWithTheLengthItsMovieHolds) {
  fs::path b = bundle("take.cobrune");
  ASSERT_TRUE(write_recording_lock(b));
  {
    // The last checkpoint holds two frames; the rest of the rows are lost
    // to a reader of the file alone.
    auto events = store::EventWriter::create(b);
    ASSERT_TRUE(events);
    ASSERT_TRUE(events->append_video_sample(store::TrackKind::screen, 0, 0));
    ASSERT_TRUE(events->append_video_sample(store::TrackKind::screen, 1, 16'666'667));
    ASSERT_TRUE(events->flush());
  }
  // Nine whole fragments of a second at 60 fps (90 kHz), the tenth cut short.
  const std::string header = media::testing::fragmented_movie_bytes({}, 90'000, 1500);
  write(b / "screen.mov", media::testing::fragmented_movie_bytes(std::vector<std::uint32_t>(9, 60), 90'000, 1500) +
                              media::testing::fragmented_movie_bytes({60}, 90'000, 1500).substr(header.size(), 150));
  auto found = find_incomplete_recordings_in(dir_, store_);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].duration_ms, std::optional<std::uint64_t>(9000));

  // Rows past the movie (the audio ran on) still count.
  fs::path rows = bundle("rows.cobrune");
  ASSERT_TRUE(write_recording_lock(rows));
  {
    auto events = store::EventWriter::create(rows);
    ASSERT_TRUE(events);
    ASSERT_TRUE(events->append_video_sample(store::TrackKind::screen, 0, 9'500'000'000));
    ASSERT_TRUE(events->flush());
  }
  write(rows / "screen.mov", media::testing::fragmented_movie_bytes({60}, 90'000, 1500));
  found = find_incomplete_recordings_in(dir_, store_);
  ASSERT_EQ(found.size(), 2u);
  for (const auto& f : found) {
    if (f.name == "rows.cobrune") {
      EXPECT_EQ(f.duration_ms, std::optional<std::uint64_t>(9516));
    }
  }
}

TEST_F(Recovery, FindOnlyLockedUnfinishedBundlesWithScreen) {
  fs::path finished = bundle("finished.cobrune");
  write(finished / "session.json", "{}");
  write(finished / "screen.mov", "x");
  ASSERT_TRUE(write_recording_lock(finished));
  fs::path no_screen = bundle("no-screen.cobrune");
  ASSERT_TRUE(write_recording_lock(no_screen));
  fs::path no_lock = bundle("no-lock.cobrune");
  write(no_lock / "screen.mov", "x");
  fs::path plain = bundle("plain");
  write(plain / "screen.mov", "x");
  ASSERT_TRUE(write_recording_lock(plain));
  fs::path crashed = bundle("crashed.cobrune");
  write(crashed / "screen.mov", "x");
  ASSERT_TRUE(write_recording_lock(crashed));

  auto found = find_incomplete_recordings_in(dir_, store_);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "crashed.cobrune");
  EXPECT_EQ(found[0].size_bytes, 1u + read(crashed / ".recording").size());
  EXPECT_FALSE(fs::exists(finished / ".recording"));
}

TEST_F(Recovery, Discard) {
  fs::path finished = bundle("done.cobrune");
  write(finished / "session.json", "{}");
  EXPECT_EQ(discard_incomplete(finished).error(), "finished recordings should be deleted from Recents");
  EXPECT_TRUE(fs::exists(finished));
  fs::path plain = bundle("folder");
  EXPECT_EQ(discard_incomplete(plain).error(), "can only discard Vantrel projects");
  fs::path crashed = bundle("crashed.cobrune");
  ASSERT_TRUE(discard_incomplete(crashed));
  EXPECT_FALSE(fs::exists(crashed));
}

}  // namespace
}  // namespace pivra::recovery
