// The export's size measured from a sample: the timeline cut to the
// sample's stretch, and sampled sizes against the files whole exports write.
#include "export/size_estimate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "export/export_job.h"
#include "export/ffmpeg_graph.h"
#include "export/testing/zoomed_card.h"
#include "media/testing/media_probe.h"
#include "model/project/overlay_segment.h"
#include "model/transcript/captions.h"
#include "render/output_timeline.h"
#include "store/events_db.h"

namespace {
using namespace pivra::render_export;
using pivra::job::JobManager;
using pivra::media::testing::TempDir;
using pivra::project::TimelineClip;
using pivra::settings::ExportFormat;
namespace fs = std::filesystem;

TimelineClip clip(std::uint64_t id, std::uint64_t start, std::uint64_t end, float speed = 1) {
  TimelineClip c;
  c.id = id;
  c.start_ms = start;
  c.end_ms = end;
  c.speed = speed;
  return c;
}

TEST(SizeSample, TheClipsAreCutToTheOutputWindow) {
  struct Pair {
    std::uint64_t start, end;
    bool operator==(const Pair&) const = default;
  };
  const struct {
    const char* name;
    std::vector<TimelineClip> clips;
    std::uint64_t from, length;
    std::vector<Pair> want;
  } cases[] = {
      {"inside one clip", {clip(1, 0, 10'000)}, 4000, 2000, {{4000, 6000}}},
      {"across a cut", {clip(1, 0, 3000), clip(2, 5000, 9000)}, 2000, 2000, {{2000, 3000}, {5000, 6000}}},
      {"a clip at twice the speed spans twice the recording", {clip(1, 1000, 9000, 2)}, 1000, 2000, {{3000, 7000}}},
      {"the window past the end keeps what there is", {clip(1, 0, 3000)}, 2500, 2000, {{2500, 3000}}},
      {"a window after everything is empty", {clip(1, 0, 3000)}, 5000, 2000, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Pair> got;
    for (const TimelineClip& piece : clips_in_output_window(c.clips, c.from, c.length))
      got.push_back({piece.start_ms, piece.end_ms});
    EXPECT_EQ(got, c.want);
  }
}

// The pieces lie inside the timeline in order, none overlapping another,
// together standing for the whole timeline; the spread ones are a few
// percent of its frames (at least a few frames each, at most a second),
// and each transition is sampled whole with its length of clip around the cut.
TEST(SizeSample, ThePiecesAreAFewPercentSpreadOverTheTimelineAndEachTransitionWhole) {
  using pivra::project::ClipTransition;
  using pivra::project::TransitionKind;
  const struct {
    const char* name;
    std::vector<TimelineClip> clips;
    std::vector<ClipTransition> transitions;
    std::uint32_t fps;
    std::uint64_t piece_ms;  // each spread piece
    PieceLengths lengths = {};
  } cases[] = {
      {"5 s at 30 fps: the least frames", {clip(1, 0, 5000)}, {}, 30, 100},
      {"a GIF's 22 s at 15 fps: its least frames, two, in its four pieces",
       {clip(1, 0, 22'000)}, {}, 15, 134, {kSizeShare, kSizeLeastChainedFrames, kSizeChainedPieces}},
      {"30 s at 60 fps", {clip(1, 0, 30'000)}, {}, 60, 100},
      {"60 s at 60 fps, an H.264 sample's share", {clip(1, 0, 60'000)}, {}, 60, 150, {kSizeKeyedShare, kSizeLeastFrames}},
      {"10 min at 10 fps: a second", {clip(1, 0, 600'000)}, {}, 10, 1000},
      {"a cut with a transition", {clip(1, 0, 4000), clip(2, 6000, 10'000)}, {{0, TransitionKind::slide_left, 400}}, 30, 100},
      {"two transitions",
       {clip(1, 0, 10'000), clip(2, 12'000, 20'000), clip(3, 20'000, 30'000)},
       {{0, TransitionKind::crossfade, 1000}, {1, TransitionKind::fade_zoom, 600}},
       60,
       100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t total = pivra::scene::output_duration_ms(c.clips, 1);
    const auto pieces = size_sample_pieces(c.clips, c.transitions, c.fps, {}, {}, c.lengths);
    ASSERT_FALSE(pieces.empty());
    double stands_for = 0;
    std::uint64_t end = 0;
    std::size_t spread = 0, whole = 0;
    for (const SamplePiece& p : pieces) {
      EXPECT_GE(p.from_ms, end) << "in order, none overlapping";
      end = p.from_ms + p.length_ms;
      EXPECT_LE(end, total);
      stands_for += p.stands_for_ms;
      if (p.transition) {
        ++whole;
        EXPECT_DOUBLE_EQ(p.stands_for_ms, double(p.length_ms)) << "a transition's piece stands for itself";
      } else {
        ++spread;
        EXPECT_EQ(p.length_ms, c.piece_ms);
      }
    }
    EXPECT_NEAR(stands_for, double(total), 1.0);
    EXPECT_EQ(whole, c.transitions.size());
    EXPECT_GE(spread, c.lengths.pieces - c.transitions.size());
  }
  // The transition's piece: 400 ms of clip either side of the cut at 4 s.
  const auto cut = size_sample_pieces({clip(1, 0, 4000), clip(2, 6000, 10'000)},
                                      {{0, pivra::project::TransitionKind::slide_left, 400}}, 30);
  const auto t = std::find_if(cut.begin(), cut.end(), [](const SamplePiece& p) { return p.transition; });
  ASSERT_NE(t, cut.end());
  EXPECT_EQ(t->from_ms, 3600u);
  EXPECT_EQ(t->length_ms, 800u);
}

// Given the recording's key frames, each spread piece starts on the one
// nearest its place that keeps it inside its share of the timeline (through
// the clips: a cut, twice the speed), and stays where none is. It starts
// while that frame is shown, each piece a further sixth into that time: in
// a 60-fps recording a few ms, in a 10-fps one (each of its frames three of
// a 30-fps export's, the third followed by a change) tens of ms.
TEST(SizeSample, ThePiecesStartOnTheRecordingsKeyFramesWithinTheirShares) {
  const auto every = [](std::uint64_t step, std::uint64_t to, double shown_ms) {
    std::vector<RecordedKeyFrame> keys;
    for (std::uint64_t k = 0; k < to; k += step) keys.push_back({k, shown_ms});
    return keys;
  };
  const double at_60_fps = 1000.0 / 60, at_10_fps = 100;
  const struct {
    const char* name;
    std::vector<TimelineClip> clips;
    std::vector<RecordedKeyFrame> keys;
    std::vector<std::uint64_t> want;  // each spread piece's start
  } cases[] = {
      {"a key frame a second at 60 fps",
       {clip(1, 0, 60'000)},
       every(1000, 60'000, at_60_fps),
       {5001, 15'004, 25'006, 35'009, 45'012, 55'015}},
      {"only the first key frame: the first piece starts on it, the others in the middles of their shares",
       {clip(1, 0, 60'000)},
       {{0, at_60_fps}},
       {1, 14'900, 24'900, 34'900, 44'900, 54'900}},
      {"every 3 s at 10 fps, then a cut to a clip at twice the speed, its frames shown half as long",
       {clip(1, 0, 30'000), clip(2, 40'000, 100'000, 2)},
       every(3000, 100'000, at_10_fps),
       {6008, 15'025, 24'041, 35'529, 44'537, 55'045}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint64_t> got;
    for (const SamplePiece& p : size_sample_pieces(c.clips, {}, 60, c.keys)) got.push_back(p.from_ms);
    EXPECT_EQ(got, c.want);
  }
}

// The framing moves while a zoom eases in or out, from the frame after its
// start to the one it is reached on, in output time through the clips: in
// the first clip at the export's speed, in the second at twice the speed
// (its eases half as long, from where the clip puts them).
TEST(SizeSample, TheFramingMovesWhileAZoomEases) {
  pivra::project::EditDecision edit;
  edit.auto_zoom = false;
  edit.zooms = {{1, 6000, 8000, 600, 600, {0.3, 0.4}, 2.0, true, true},
                {2, 24'000, 30'000, 600, 600, {0.7, 0.6}, 1.6, true, true}};
  const std::vector<FramingMove> want = {{6033, 600}, {7433, 600}, {12'033, 300}, {14'733, 300}};
  EXPECT_EQ(framing_moves({clip(1, 0, 10'000), clip(2, 20'000, 40'000, 2)}, edit, 30), want);
  edit.zooms = {};
  EXPECT_TRUE(framing_moves({clip(1, 0, 10'000)}, edit, 30).empty()) << "no zoom, no move";
}

// Each of up to kSizePieces moves (spread over them where there are more)
// holds a piece of its own, a third of a spread piece long (those pieces a
// third of the spread ones' frames at most), and together they
// stand for all the moves' time; no spread piece lies in a move (the one
// centred on the last ease of the four goes just past it), and the spread
// ones stand for the rest.
TEST(SizeSample, TheFramingsMovesAreSampledApartFromTheStillTime) {
  std::vector<FramingMove> many;
  for (std::uint64_t t = 2000; t < 60'000; t += 6000) many.push_back({t, 600});
  const struct {
    const char* name;
    std::vector<FramingMove> moves;
    std::vector<std::uint64_t> in_moves;  // the moves holding a piece, by start
    std::uint64_t spread_after_last;      // the fifth spread piece's start
  } cases[] = {
      {"two zooms' four eases", {{10'000, 600}, {19'400, 600}, {30'000, 600}, {44'400, 600}},
       {10'000, 19'400, 30'000, 44'400}, 45'000},
      {"ten eases, six of them sampled", many, {2000, 14'000, 26'000, 32'000, 44'000, 56'000}, 44'900},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pieces = size_sample_pieces({clip(1, 0, 60'000)}, {}, 60, {}, c.moves);
    double moves_ms = 0, stands_for = 0;
    for (const FramingMove& m : c.moves) moves_ms += double(m.length_ms);
    std::vector<std::uint64_t> in_moves, spread;
    std::uint64_t end = 0;
    for (const SamplePiece& p : pieces) {
      EXPECT_GE(p.from_ms, end) << "in order, none overlapping";
      end = p.from_ms + p.length_ms;
      stands_for += p.stands_for_ms;
      const auto move = std::find_if(c.moves.begin(), c.moves.end(), [&](const FramingMove& m) {
        return p.from_ms < m.from_ms + m.length_ms && m.from_ms < p.from_ms + p.length_ms;
      });
      if (p.moving) {
        ASSERT_NE(move, c.moves.end());
        EXPECT_GE(p.from_ms, move->from_ms);
        EXPECT_LE(p.from_ms + p.length_ms, move->from_ms + move->length_ms) << "inside its move";
        EXPECT_EQ(p.length_ms, 66u);
        EXPECT_DOUBLE_EQ(p.stands_for_ms, moves_ms / double(c.in_moves.size()));
        in_moves.push_back(move->from_ms);
      } else {
        EXPECT_EQ(move, c.moves.end()) << "a spread piece at " << p.from_ms << " lies in a move";
        EXPECT_DOUBLE_EQ(p.stands_for_ms, (60'000 - moves_ms) / double(kSizePieces));
        spread.push_back(p.from_ms);
      }
    }
    EXPECT_EQ(in_moves, c.in_moves);
    ASSERT_EQ(spread.size(), kSizePieces);
    EXPECT_EQ(spread[4], c.spread_after_last);
    EXPECT_NEAR(stands_for, 60'000, 1.0);
  }
  // At 15 fps over 22 s every spread piece is the least frames, and the
  // moves' pieces take a third of their frames: two of the four eases.
  const auto short_take = size_sample_pieces({clip(1, 0, 22'000)}, {}, 15, {},
                                             std::vector<FramingMove>{{3667, 600}, {6733, 600}, {11'000, 600}, {15'900, 600}});
  EXPECT_EQ(std::count_if(short_take.begin(), short_take.end(), [](const SamplePiece& p) { return p.moving; }), 2);
  // A GIF's the same, each piece two frames long.
  const auto gif = size_sample_pieces({clip(1, 0, 22'000)}, {}, 15, {},
                                      std::vector<FramingMove>{{3667, 600}, {6733, 600}, {11'000, 600}, {15'900, 600}},
                                      {kSizeShare, kSizeLeastChainedFrames});
  EXPECT_EQ(std::count_if(gif.begin(), gif.end(), [](const SamplePiece& p) { return p.moving; }), 2);
  for (const SamplePiece& p : gif) EXPECT_EQ(p.length_ms, 134u);
}

// What a screen recording shows, phase by phase over the take's length: a
// terminal typing for the first quarter, the still desktop, a window dragged
// across, then a page scrolled to the end. Or a test pattern moving
// everywhere in every frame.
// With `key_every` frames, a key frame every so many, as the recorder
// writes them; else where the encoder puts them.
// Or a desktop as the recorder keeps it, a frame only when the screen
// changed: a terminal redrawn ten times a second over a still picture, and a
// window dragged across for two seconds half-way.
enum class Screen { desktop, pattern, changes_only, wallpaper };

void make_screen(const fs::path& movie, std::uint32_t w, std::uint32_t h, std::uint32_t fps,
                 std::uint32_t seconds, Screen content, std::uint32_t key_every = 0) {
  const std::string d = std::to_string(seconds);
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   fmt::format("testsrc2=size={}x{}:rate={}:duration={}", w, h, fps, d)};
  if (content == Screen::desktop) {
    // Inputs: the desktop's picture, the terminal, the window, the page.
    const std::string graph = fmt::format(
        "[0:v]loop=loop=-1:size=1,fps={2},trim=duration={3}[still];[1:v]fps={2}[term];"
        "[still][term]overlay={4}:{5}:enable='lt(t,{3}*0.25)'[typing];"
        "[typing][2:v]overlay=x='if(between(t,{3}*0.6,{3}*0.7),(t-{3}*0.6)/({3}*0.1)*{0}/2,-{0})':y={1}/2[dragged];"
        "[3:v]loop=loop=-1:size=1,fps={2},trim=duration={3},crop={0}:{1}:0:'mod(t*{1}/4,2*{1})'[page];"
        "[dragged][page]overlay=0:0:enable='gte(t,{3}*0.7)'[screen]",
        w, h, fps, d, w / 8, h / 8);
    args.back() = fmt::format("testsrc2=size={}x{}:rate=1:duration=1", w, h);
    args.insert(args.end(), {"-f", "lavfi", "-i", fmt::format("testsrc=size={}x{}:rate=10:duration={}", w / 2, h / 2, d),
            "-f", "lavfi", "-i", fmt::format("smptebars=size={}x{}:rate={}:duration={}", w / 3, h / 3, fps, d),
            "-f", "lavfi", "-i", fmt::format("testsrc2=size={}x{}:rate=1:duration=1", w, 3 * h),
            "-filter_complex", graph, "-map", "[screen]"});
  }
  if (content == Screen::wallpaper) {
    // A photograph's grain on a still desktop and a terminal opened on it
    // a third of the way in: the key frames hold most of the file.
    const std::string graph = fmt::format(
        "[0:v]noise=alls=70:allf=u,gblur=sigma=2,loop=loop=-1:size=1,fps={2},trim=duration={3}[still];"
        "[1:v]fps={2}[term];[still][term]overlay={0}:{1}:enable='gte(t,{3}*0.3)'[screen]",
        w / 8, h / 8, fps, d);
    args.back() = fmt::format("color=c=0x8a5a3a:size={}x{}:rate=1:duration=1", w, h);
    args.insert(args.end(), {"-f", "lavfi", "-i", fmt::format("testsrc=size={}x{}:rate=10:duration={}", w / 2, h / 2, d),
                             "-filter_complex", graph, "-map", "[screen]"});
  }
  if (content == Screen::changes_only) {
    const std::string graph = fmt::format(
        "[0:v]trim=end_frame=1,loop=loop=-1:size=1,setpts=N/{0}/TB,trim=duration={1}[still];[1:v]fps={0}[terminal];"
        "[still][terminal]overlay={2}:{3}[typing];"
        "[typing][2:v]overlay=x='if(between(t,{1}/2,{1}/2+2),{2}+(t-{1}/2)*{4},-{5})':y={6},"
        "mpdecimate=hi=0:lo=0:frac=0[screen]",
        fps, d, w / 10, h / 7, w / 5, w, h * 5 / 9);
    args.insert(args.end(), {"-f", "lavfi", "-i", fmt::format("testsrc=size={}x{}:rate=10:duration={}", w / 3, h / 3, d),
                             "-f", "lavfi", "-i", fmt::format("smptebars=size={}x{}:rate={}:duration={}", w / 4, h * 8 / 27, fps, d),
                             "-filter_complex", graph, "-map", "[screen]", "-fps_mode", "vfr"});
  }
  if (key_every > 0) args.insert(args.end(), {"-g", std::to_string(key_every)});
  args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", movie.string()});
  ASSERT_TRUE(pivra::media::testing::run_capture(args));
}

// The microphone's track: a tone, a silent room, or music (a chord over a
// beat and a little noise). The sound's encoder spends its whole rate on
// music and a tone, next to nothing on silence.
enum class Sound { tone, silence, music };

void make_sound(const fs::path& file, std::uint32_t seconds, Sound sound) {
  std::string source;
  switch (sound) {
    case Sound::tone: source = fmt::format("sine=frequency=440:duration={}", seconds); break;
    case Sound::silence: source = fmt::format("anullsrc=r=48000:cl=mono,atrim=duration={}", seconds); break;
    case Sound::music:
      source = fmt::format(
          "aevalsrc='0.2*sin(2*PI*220*t)+0.15*sin(2*PI*277*t)+0.1*sin(2*PI*330*t)*lt(mod(t,0.5),0.25)"
          "+0.02*(random(0)-0.5)':s=48000:d={}",
          seconds);
      break;
  }
  ASSERT_TRUE(pivra::media::testing::run_capture(
      {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-c:a", "pcm_s16le", file.string()}));
}

// What an edited project adds over the screen: the recorded pointer gliding
// between places and clicking (drawn with its click rings), captions burned
// in all along, a text overlay over the second half, and a moving b-roll
// insert over the second quarter. All of it is read from the project folder
// or the edit, as the editor's export has it. Or zoomed twice, on a wallpaper
// card or on a new project's plain background (the screen filling the
// picture, as the editor opens a take).
enum class Project { plain, edited, cut, zoomed, zoomed_bare };

// Cut in two at 40 %, with a zoomed fade between the clips: a transition's
// frames are whole pictures, heavier than anything else of a screen take.
void cut_with_transition(ExportRequest& r, std::uint32_t seconds) {
  const std::uint64_t ms = std::uint64_t{seconds} * 1000, cut = ms * 2 / 5;
  pivra::project::TimelineClip a, b;
  a.id = 1, a.start_ms = 0, a.end_ms = cut;
  b.id = 2, b.start_ms = cut, b.end_ms = ms;
  r.edit.clips = {a, b};
  r.edit.transitions = {pivra::project::ClipTransition{0, pivra::project::TransitionKind::fade_zoom, 400}};
}

void dress(ExportRequest& r, const fs::path& folder, std::uint32_t seconds) {
  const std::uint64_t ms = std::uint64_t{seconds} * 1000;
  {
    auto events = pivra::store::EventWriter::create(folder);
    ASSERT_TRUE(events);
    const double w = r.recorded_width, h = r.recorded_height;
    const double places[][2] = {{0.2, 0.2}, {0.8, 0.3}, {0.6, 0.8}, {0.25, 0.7}};
    for (std::uint64_t t = 0; t < ms; t += 16) {
      // Legs of 3 s: a second gliding, then at rest, with a click on arrival.
      const std::uint64_t k = t / 3000;
      const double* from = places[k % 4];
      const double* to = places[(k + 1) % 4];
      const double f = std::min(double(t % 3000) / 1000.0, 1.0);
      ASSERT_TRUE(events->append(pivra::store::CaptureEvent::cursor_move(
          t, (from[0] + (to[0] - from[0]) * f) * w, (from[1] + (to[1] - from[1]) * f) * h)));
      if (t % 3000 == 1008) {
        ASSERT_TRUE(events->append(
            pivra::store::CaptureEvent::click(t, to[0] * w, to[1] * h, pivra::store::MouseButton::left)));
      }
    }
    ASSERT_TRUE(events->checkpoint());
  }
  std::vector<pivra::captions::CaptionCue> cues;
  for (std::uint64_t t = 0; t + 2000 <= ms; t += 2500)
    cues.push_back({t, t + 2000, fmt::format("Caption number {} reads along the bottom", t / 2500 + 1)});
  ASSERT_TRUE(pivra::captions::save_srt(folder, cues));
  r.project_folder = folder;
  r.captions = true;
  r.edit.captions.visible = true;
  auto text = pivra::overlay::OverlaySegment::new_with_mode(1, ms / 2, ms, pivra::overlay::OverlayMode::text);
  auto& layer = text.active();
  layer.center = {0.5f, 0.2f};
  layer.opacity = 1;
  layer.content_mut().text = "Step two: open the settings";
  layer.content_mut().text_size = 40;
  r.edit.overlays.push_back(text);
  const fs::path broll = folder / "broll.mp4";
  ASSERT_TRUE(pivra::media::testing::run_capture(
      {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
       fmt::format("testsrc2=size=320x180:rate=30:duration={}", std::max<std::uint32_t>(seconds / 4, 1)), "-c:v",
       "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", broll.string()}));
  BrollInsert insert;
  insert.media = broll;
  insert.start_ms = ms / 4;
  insert.end_ms = ms / 2;
  insert.center_x = 0.3f;
  insert.center_y = 0.35f;
  insert.size = 0.4f;
  r.brolls = {insert};
}

// The estimate against the file the whole export writes, for every format,
// over sizes, rates, compressions and lengths from 9 s to 10 min; FCPXML's
// is its document's size. The long
// takes are small, and the 10-minute one runs at 10 frames a second, so that
// their real exports stay quick: what a second weighs follows what moves in
// it, and every encoder keeps one key frame a second at any rate. ProRes and
// GIF carry no rate control across a take (a ProRes frame is coded on its
// own, a GIF frame from the one before), so their long takes are shorter.
// Then a recording slower than the export, each of its frames in three of
// the export's, with a key frame a second for the pieces to start on. Last,
// a minute of a desktop kept by its changes, with the encoder's own key
// frames (some 25 s apart), on a card zoomed twice: a spread piece that fell
// into an ease stood for ten seconds of still screen (1.76x the file), and
// one that missed them all would miss half of it. The same at 1080p in HEVC
// over 22 s, and in H.264 at the quick-export defaults without the card (the
// social rate, two thirds of the studio one): after seconds of still screen
// the rate control spent what they left on the key frames and eases, two to
// three times the weight a sample given the rate for its own length saw
// (0.64x of the file). And the card's minute with a key frame every 60
// frames written, as the recorder keeps them: they crowd where the screen
// is busiest, and the pieces moved onto them came out at 1.47x of the file.
// A fresh take of a still desktop on a grainy wallpaper, a terminal opened
// on it: its key frames hold most of its file and the frame after each is
// heavier than the rest; a sample of three-frame pieces counted that frame
// as a third of every second (1.25x here, 1.35x on a real take).
// Last, small desktops beside a silent microphone and beside music, where
// the sound weighs as much as the picture: its encoder spends the whole rate
// on music and next to nothing on silence: a sound reckoned by its rate and
// length put the silent ones at 1.8x and 2.5x of their files, and one left
// out would miss half of the music's.
TEST(SizeSample, TheEstimateIsWithinAQuarterOfTheWrittenFile) {
  using enum ExportFormat;
  using C = pivra::settings::ExportCompression;
  const struct {
    ExportFormat format;
    std::uint32_t width, height, fps, seconds;
    Screen content;
    C compression = C::social;
    Project project = Project::plain;
    // Where the recording's rate is not the export's: recorded at it, with
    // a key frame a second; at the export's rate, a key frame every so many
    // frames written.
    std::uint32_t recorded_fps = 0;
    Sound sound = Sound::tone;
  } cases[] = {
      {mp4, 640, 360, 30, 20, Screen::pattern},
      {gif, 640, 360, 10, 20, Screen::pattern},
      {mp4, 1280, 720, 30, 10, Screen::desktop, C::studio},
      {mp4, 320, 180, 10, 600, Screen::desktop},
      {mov_hevc, 640, 360, 30, 20, Screen::desktop, C::web},
      {mov_hevc, 320, 180, 30, 120, Screen::desktop},
      {mov_pro_res, 640, 360, 30, 10, Screen::desktop},
      {mov_pro_res, 320, 180, 30, 120, Screen::desktop},
      {gif, 640, 360, 15, 10, Screen::desktop},
      {gif, 320, 180, 10, 120, Screen::desktop},
      {mp4, 640, 360, 30, 30, Screen::desktop, C::social, Project::edited},
      {mov_hevc, 640, 360, 30, 30, Screen::desktop, C::social, Project::edited},
      {mov_pro_res, 640, 360, 30, 10, Screen::desktop, C::social, Project::edited},
      {gif, 640, 360, 15, 10, Screen::desktop, C::social, Project::edited},
      {mp4, 1280, 720, 60, 9, Screen::desktop, C::social, Project::cut},
      {mp4, 1920, 1080, 60, 9, Screen::wallpaper},
      {mov_pro_res, 640, 360, 30, 9, Screen::desktop, C::social, Project::cut},
      {gif, 640, 360, 15, 9, Screen::desktop, C::social, Project::cut},
      {fcp_xml, 640, 360, 30, 9, Screen::desktop, C::social, Project::cut},
      {mp4, 640, 360, 30, 10, Screen::pattern, C::social, Project::plain, 10},
      {mov_hevc, 640, 360, 30, 10, Screen::pattern, C::social, Project::plain, 10},
      {mp4, 1920, 1080, 60, 60, Screen::changes_only, C::studio, Project::zoomed},
      {mov_hevc, 1280, 720, 60, 60, Screen::changes_only, C::studio, Project::zoomed},
      {mov_hevc, 1920, 1080, 60, 22, Screen::changes_only, C::studio, Project::zoomed},
      {mp4, 1920, 1080, 60, 60, Screen::changes_only, C::social, Project::zoomed_bare},
      {mp4, 1920, 1080, 60, 60, Screen::changes_only, C::studio, Project::zoomed, 60},
      {mp4, 320, 180, 30, 20, Screen::desktop, C::social, Project::plain, 0, Sound::silence},
      {mp4, 320, 180, 30, 20, Screen::desktop, C::social, Project::plain, 0, Sound::music},
      {mov_hevc, 320, 180, 30, 20, Screen::desktop, C::social, Project::plain, 0, Sound::silence},
      {mov_pro_res, 320, 180, 30, 10, Screen::desktop, C::social, Project::cut, 0, Sound::music},
  };
  for (const auto& c : cases) {
    const std::string name =
        fmt::format("{} {}x{} at {} fps, {} s of a {}{}{}{}", format_extension(c.format), c.width, c.height, c.fps,
                    c.seconds, c.content == Screen::desktop ? "desktop" : c.content == Screen::pattern ? "pattern" : c.content == Screen::wallpaper ? "wallpaper and a terminal" : "desktop kept by its changes",
                    c.project == Project::edited   ? ", edited"
                    : c.project == Project::cut    ? ", cut with a transition"
                    : c.project == Project::zoomed ? ", zoomed twice on a card"
                    : c.project == Project::zoomed_bare ? ", zoomed twice"
                                                   : "",
                    c.recorded_fps == c.fps ? fmt::format(", a key frame every {} frames written", c.recorded_fps)
                    : c.recorded_fps > 0    ? fmt::format(", recorded at {} fps", c.recorded_fps)
                                            : "",
                    c.sound == Sound::silence ? ", a silent microphone" : c.sound == Sound::music ? ", music" : "");
    SCOPED_TRACE(name);
    TempDir dir;
    const fs::path screen = dir / "screen.mp4", microphone = dir / "audio_mic.wav";
    make_screen(screen, c.width, c.height, c.recorded_fps > 0 ? c.recorded_fps : c.fps, c.seconds, c.content,
                c.recorded_fps);
    make_sound(microphone, c.seconds, c.sound);
    ExportRequest request;
    request.screen_movie = screen;
    request.audio = {{microphone, 0, 1, false, AudioRole::voice}};
    request.recorded_width = c.width;
    request.recorded_height = c.height;
    request.capture_rect = {0, 0, double(c.width), double(c.height)};
    request.source_duration_ms = std::uint64_t{c.seconds} * 1000;
    request.fps = c.fps;
    request.format = c.format;
    request.compression = c.compression;
    request.output_folder = dir / "out";
    request.file_stem = "Whole";
    request.edit.auto_zoom = false;
    if (c.project == Project::edited) {
      fs::create_directories(dir / "project");
      dress(request, dir / "project", c.seconds);
    }
    if (c.project == Project::cut) cut_with_transition(request, c.seconds);
    if (c.project == Project::zoomed) {
      pivra::render_export::testing::zoom_twice_on_a_card(request.edit, std::uint64_t{c.seconds} * 1000);
    }
    if (c.project == Project::zoomed_bare) pivra::render_export::testing::zoom_twice(request.edit, std::uint64_t{c.seconds} * 1000);
    JobManager jobs;
    auto job = jobs.start(pivra::command::JobKind{"export"});
    run_export_job(request, *job);
    const fs::path whole = request.output_folder / fmt::format("Whole.{}", format_extension(c.format));
    ASSERT_TRUE(fs::exists(whole));
    const double written = double(fs::file_size(whole));

    auto sampled = sampled_export_bytes(request);
    ASSERT_TRUE(sampled) << sampled.error();
    const double reach = c.format == fcp_xml ? 0 : 0.25;
    EXPECT_NEAR(double(*sampled) / written, 1.0, reach) << *sampled << " for " << written;
    std::printf("%s: the estimate %.2fx of its file\n", name.c_str(), double(*sampled) / written);
    // The export, and its captions file where it has captions.
    for (const auto& e : fs::directory_iterator(request.output_folder))
      EXPECT_EQ(e.path().stem(), "Whole") << "the sample left nothing beside the export";
  }
}

}  // namespace
