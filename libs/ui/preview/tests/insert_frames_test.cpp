// The b-roll inserts' pictures: a movie's frame of each moment asked for
// (the last one starting at or before it), read on while it plays and
// sought when the moment jumps back or past its end; a picture file's one
// frame; sizes changed without decoding again; a part cut out before it is
// scaled; a file that cannot be read gives none and nothing else.
#include "ui/preview/insert_frames.h"
#include "ui/preview/closer.h"
#include "ui/preview/tests/held_closer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "base/child_process.h"
#include "base/testing/temp_dir.h"
#include "media/testing/media_probe.h"

namespace pivra::preview {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-v", "error", "-y"});
  auto run = base::run_to_end(args, {});
  return run && run->status.success();
}

// The ask's picture once it stands for the ask (waited for as `ready` rings), or the last one held.
struct Asker {
  std::mutex mutex;
  std::condition_variable rung;
  int rings = 0;
  InsertFrames frames{[this] {
    std::lock_guard lock(mutex);
    ++rings;
    rung.notify_all();
  }};
  // What `asks` show once nothing is left to decode for them.
  std::vector<std::shared_ptr<const InsertPicture>> settled(const std::vector<InsertAsk>& asks) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      int seen = 0;
      {
        std::lock_guard lock(mutex);
        seen = rings;
      }
      auto shown = frames.shown(asks);
      if (frames.settled() || std::chrono::steady_clock::now() > deadline) return shown;
      std::unique_lock lock(mutex);
      rung.wait_until(lock, deadline, [&] { return rings != seen; });
    }
  }
  std::shared_ptr<const InsertPicture> settled(const InsertAsk& ask) { return settled(std::vector{ask}).front(); }
};

// The colour in the middle of a picture, as 0xRRGGBB.
std::uint32_t middle(const InsertPicture& p) {
  const std::size_t i = (std::size_t{p.height / 2} * p.width + p.width / 2) * 4;
  return std::uint32_t{p.pixels[i + 2]} << 16 | std::uint32_t{p.pixels[i + 1]} << 8 | p.pixels[i];
}

bool reddish(std::uint32_t c) { return (c >> 16) > 0xC0 && ((c >> 8) & 0xFF) < 0x40 && (c & 0xFF) < 0x40; }
bool bluish(std::uint32_t c) { return (c & 0xFF) > 0xC0 && (c >> 16) < 0x40 && ((c >> 8) & 0xFF) < 0x40; }

TEST(InsertFrames, MovieMomentsPicturesSizesAndFailures) {
  const pivra::testing::TempDir dir;
  const fs::path movie = dir.path() / "red-blue.mp4", picture = dir.path() / "green.png", broken = dir.path() / "broken.mp4";
  // Red for a second, then blue for a second, at 25 fps.
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=160x90:r=25:d=1", "-f", "lavfi", "-i",
                      "color=c=blue:s=160x90:r=25:d=1", "-filter_complex", "[0:v][1:v]concat=n=2:v=1[v]", "-map",
                      "[v]", "-pix_fmt", "yuv420p", movie.string()}));
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=0x00FF00:s=40x30", "-frames:v", "1", picture.string()}));
  std::ofstream(broken) << "not a movie";

  Asker a;
  InsertAsk ask{1, movie, false, 400, 0, 0, false, std::nullopt};
  // First without a size: decoded within 640, its media's own size told.
  auto p = a.settled(ask);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->media_width, 160u);
  EXPECT_EQ(p->media_height, 90u);
  EXPECT_EQ(p->width, 640u);
  EXPECT_EQ(p->height, 360u);
  // At its drawn size, the same frame scaled again.
  ask.width = 80;
  ask.height = 45;
  p = a.settled(ask);
  ASSERT_TRUE(p && p->width == 80 && p->height == 45);
  EXPECT_TRUE(reddish(middle(*p)));
  // Played on into its second second, then sought back into its first, then past its end.
  struct Moment {
    std::uint64_t ms;
    bool playing;
    bool (*colour)(std::uint32_t);
  };
  for (const Moment m : {Moment{900, true, reddish}, Moment{1100, true, bluish}, Moment{1500, true, bluish},
                         Moment{200, false, reddish}, Moment{9000, false, bluish}}) {
    SCOPED_TRACE(m.ms);
    ask.time_ms = m.ms;
    ask.playing = m.playing;
    p = a.settled(ask);
    ASSERT_TRUE(p);
    EXPECT_TRUE(m.colour(middle(*p))) << std::hex << middle(*p);
  }
  // A picture's one frame, beside the movie; a file that is no movie shows nothing.
  const InsertAsk still{2, picture, true, 0, 20, 15, false, std::nullopt};
  const InsertAsk none{3, broken, false, 0, 20, 15, false, std::nullopt};
  const auto shown = a.settled({ask, still, none});
  ASSERT_TRUE(shown[0] && shown[1]);
  EXPECT_TRUE(bluish(middle(*shown[0])));
  EXPECT_EQ(middle(*shown[1]) & 0xF0F0F0, 0x00F000u);
  EXPECT_FALSE(shown[2]);
  // Inserts no longer asked for are let go.
  EXPECT_TRUE(a.frames.shown({}).empty());
  EXPECT_EQ(a.frames.open_media(), 0u);
}

// A phone's portrait movie stored landscape with a quarter turn in its
// display matrix: its frames come upright, at the size they are shown
// (once read sideways at the stored size).
TEST(InsertFrames, AMovieStoredTurnedComesUpright) {
  const pivra::testing::TempDir dir;
  const fs::path stored = dir.path() / "stored.mp4", movie = dir.path() / "phone.mp4";
  // Shown 90 x 160, red above blue; stored turned clockwise, 160 x 90.
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=90x80:r=25:d=1", "-f", "lavfi", "-i",
                      "color=c=blue:s=90x80:r=25:d=1", "-filter_complex", "[0:v][1:v]vstack,transpose=clock[v]",
                      "-map", "[v]", "-pix_fmt", "yuv420p", stored.string()}));
  ASSERT_TRUE(ffmpeg({"-i", stored.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", movie.string()}));
  Asker a;
  const auto p = a.settled(InsertAsk{1, movie, false, 400, 90, 160, false, std::nullopt});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->media_width, 90u);
  EXPECT_EQ(p->media_height, 160u);
  EXPECT_EQ(p->fitted, (media::FittedRect{0, 0, 90, 160}));
  const auto at = [&](std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * p->width + x) * 4;
    return std::uint32_t{p->pixels[i + 2]} << 16 | std::uint32_t{p->pixels[i + 1]} << 8 | p->pixels[i];
  };
  EXPECT_TRUE(reddish(at(45, 30))) << std::hex << at(45, 30);
  EXPECT_TRUE(bluish(at(45, 130))) << std::hex << at(45, 130);
}

// A front camera's take stored mirrored, its display matrix flipping it
// back: its frames come as it is shown (once shown as stored, left for
// right), mirrored and turned alike.
TEST(InsertFrames, AMovieStoredMirroredComesAsShown) {
  const pivra::testing::TempDir dir;
  // Stored 160 x 90: red on the left, blue on the right.
  const fs::path mirrored = dir.path() / "mirrored.mov", turned = dir.path() / "turned.mov";
  for (const fs::path& movie : {mirrored, turned}) {
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=80x90:r=25:d=1", "-f", "lavfi", "-i",
                        "color=c=blue:s=80x90:r=25:d=1", "-filter_complex", "[0:v][1:v]hstack[v]", "-map", "[v]",
                        "-pix_fmt", "yuv420p", movie.string()}));
  }
  ASSERT_TRUE(media::testing::set_display_matrix(mirrored, media::testing::mirror_matrix(160)));
  // Mirrored, then turned clockwise: shown 90 x 160, blue above red.
  ASSERT_TRUE(media::testing::set_display_matrix(turned, {0, -65536, 0, -65536, 0, 0, 0, 0, 1 << 30}));
  const struct {
    const char* name;
    fs::path movie;
    std::uint32_t width, height;
    std::pair<std::uint32_t, std::uint32_t> red_at, blue_at;
  } rows[] = {
      {"mirrored", mirrored, 160, 90, {120, 45}, {40, 45}},
      {"mirrored and turned", turned, 90, 160, {45, 120}, {45, 40}},
  };
  Asker a;
  std::uint64_t key = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto p = a.settled(InsertAsk{++key, r.movie, false, 400, r.width, r.height, false, std::nullopt});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->media_width, r.width);
    EXPECT_EQ(p->media_height, r.height);
    const auto at = [&](std::pair<std::uint32_t, std::uint32_t> xy) {
      const std::size_t i = (std::size_t{xy.second} * p->width + xy.first) * 4;
      return std::uint32_t{p->pixels[i + 2]} << 16 | std::uint32_t{p->pixels[i + 1]} << 8 | p->pixels[i];
    };
    EXPECT_TRUE(reddish(at(r.red_at))) << std::hex << at(r.red_at);
    EXPECT_TRUE(bluish(at(r.blue_at))) << std::hex << at(r.blue_at);
  }
}

// The colour at (x, y) of a picture, as 0xRRGGBB.
std::uint32_t pixel(const InsertPicture& p, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * p.width + x) * 4;
  return std::uint32_t{p.pixels[i + 2]} << 16 | std::uint32_t{p.pixels[i + 1]} << 8 | p.pixels[i];
}

bool greenish(std::uint32_t c) { return ((c >> 8) & 0xFF) > 0xC0 && (c >> 16) < 0x40 && (c & 0xFF) < 0x40; }
bool whitish(std::uint32_t c) { return (c >> 16) > 0xC0 && ((c >> 8) & 0xFF) > 0xC0 && (c & 0xFF) > 0xC0; }

// A part of the media asked for is cut out before it is scaled, filling the
// size asked: a cover fit's middle of a 16000 x 100 panorama is never
// scaled whole (at a 60 x 60 box, 9600 x 60), and a turned movie's part is
// cut from its upright picture. A part outside the media gives nothing.
TEST(InsertFrames, APartIsCutBeforeItIsScaled) {
  const pivra::testing::TempDir dir;
  const fs::path panorama = dir.path() / "panorama.png", stored = dir.path() / "stored.mp4",
                 phone = dir.path() / "phone.mp4";
  // Red, then its green middle 100 pixels, then blue.
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=7950x100", "-f", "lavfi", "-i",
                      "color=c=0x00FF00:s=100x100", "-f", "lavfi", "-i", "color=c=blue:s=7950x100",
                      "-filter_complex", "[0:v][1:v][2:v]hstack=3", "-frames:v", "1", panorama.string()}));
  // Shown 90 x 160: red and green above, blue and white below; stored turned clockwise.
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=46x80:r=25:d=1", "-f", "lavfi", "-i",
                      "color=c=0x00FF00:s=44x80:r=25:d=1", "-f", "lavfi", "-i", "color=c=blue:s=46x80:r=25:d=1",
                      "-f", "lavfi", "-i", "color=c=white:s=44x80:r=25:d=1", "-filter_complex",
                      "[0:v][1:v]hstack[top];[2:v][3:v]hstack[bottom];[top][bottom]vstack,transpose=clock[v]", "-map",
                      "[v]", "-pix_fmt", "yuv420p", stored.string()}));
  ASSERT_TRUE(ffmpeg({"-i", stored.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", phone.string()}));
  struct Row {
    const char* name;
    fs::path media;
    bool still;
    media::PicturePart part;
    bool (*colour)(std::uint32_t);
  };
  const Row rows[] = {
      {"the panorama's middle", panorama, true, {7950, 0, 100, 100}, greenish},
      {"the turned movie's top left", phone, false, {0, 0, 46, 80}, reddish},
      {"the turned movie's top right", phone, false, {46, 0, 44, 80}, greenish},
      {"the turned movie's bottom left", phone, false, {0, 80, 46, 80}, bluish},
      {"the turned movie's bottom right", phone, false, {46, 80, 44, 80}, whitish},
  };
  Asker a;
  std::uint64_t key = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const InsertAsk ask{++key, r.media, r.still, 400, 60, 60, false, r.part};
    const auto p = a.settled(ask);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->part, r.part);
    EXPECT_EQ(p->fitted, (media::FittedRect{0, 0, 60, 60}));
    ASSERT_EQ(p->pixels.size(), 60u * 60 * 4);
    // Nothing but the part: its colour up to the corners.
    for (const auto& [x, y] : {std::pair{4u, 4u}, {55u, 4u}, {4u, 55u}, {55u, 55u}, {30u, 30u}}) {
      EXPECT_TRUE(r.colour(pixel(*p, x, y))) << x << "," << y << ": " << std::hex << pixel(*p, x, y);
    }
  }
  const InsertAsk outside{++key, panorama, true, 0, 60, 60, false, media::PicturePart{15950, 0, 100, 100}};
  EXPECT_FALSE(a.settled(outside));
}


// An insert let go is closed by the closer: the caller's frame never waits
// for a decoder's threads to end (they once were joined in shown(), under
// the lock). While the closer is held up the dropped decoder's threads stay;
// let go, they end; the inserts' own end hands the rest to it too.
TEST(InsertFrames, AnInsertLetGoIsClosedOffTheCallersThread) {
  const pivra::testing::TempDir dir;
  const fs::path movie = dir.path() / "red.mp4", picture = dir.path() / "green.png";
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=160x90:r=25:d=2", "-pix_fmt", "yuv420p", movie.string()}));
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=0x00FF00:s=40x30", "-frames:v", "1", picture.string()}));
  using testing::threads_now;
  testing::HeldCloser held;
  const auto closer = std::make_shared<Closer>();
  std::optional<InsertFrames> frames(std::in_place, [] {}, closer);
  const InsertAsk played{1, movie, false, 400, 80, 45, false, std::nullopt};
  const InsertAsk still{2, picture, true, 0, 20, 15, false, std::nullopt};
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  const std::size_t before = threads_now();
  while (!frames->settled() || frames->open_media() != 2) {
    (void)frames->shown({played, still});
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(held.hold(*closer, deadline));
  const std::size_t with_movie = threads_now();
  ASSERT_GT(with_movie, before + 1) << "the movie's decoder runs threads of its own";
  // The movie let go while the closer is held up: its decoder still runs.
  (void)frames->shown({still});
  EXPECT_GE(threads_now(), with_movie) << "the movie's decoder was closed on the caller's thread";
  held.release();
  while (threads_now() >= with_movie) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the movie's decoder never closed";
    std::this_thread::sleep_for(2ms);
  }
  frames.reset();
  closer->wait_closed();
  EXPECT_LE(threads_now(), before) << "the inserts' last media left open";
}

}  // namespace
}  // namespace pivra::preview
