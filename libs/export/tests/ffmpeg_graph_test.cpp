#include "export/ffmpeg_graph.h"
#include "export/render_export.h"

#include <gtest/gtest.h>

#include "clips.h"

namespace {
using namespace pivra::render_export;
using pivra::project::ClipTransition;
using pivra::project::TimelineClip;
using pivra::settings::ExportCompression;
using pivra::settings::ExportFormat;

using pivra::render_export::testing::clip;

TEST(AudioGraph, ReproducesTheGraphsOfTheComposition) {
  struct Case {
    const char* name;
    std::vector<AudioInput> inputs;
    bool duck;
    std::vector<TimelineClip> clips;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"one microphone, no clips", {{0, 0, 1, AudioRole::voice}}, false, {},
       "[0:a]volume=1[ain0];[ain0]anull[amix];[amix]anull[aout]"},
      {"delay of 1.5 ms is 1 ms, 0.9 ms none; volume 3 is 2",
       {{0, 1'500'000, 3, AudioRole::system}, {1, 900'000, 0.8f, AudioRole::voice}}, false, {},
       "[0:a]volume=2,adelay=1:all=1[ain0];[1:a]volume=0.8[ain1];"
       "[ain0][ain1]amix=inputs=2:duration=longest:dropout_transition=0:normalize=0[amix];[amix]anull[aout]"},
      {"ducked music without a voice is resampled but not ducked",
       {{0, 0, 1, AudioRole::music}}, true, {},
       "[0:a]volume=1,aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo[ain0];"
       "[ain0]anull[amix];[amix]anull[aout]"},
      {"voice ducks the music, system audio mixed in",
       {{0, 0, 1, AudioRole::voice}, {1, 0, 1, AudioRole::system}, {2, 0, 0.5f, AudioRole::music}}, true, {},
       "[0:a]volume=1,aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo[ain0];"
       "[1:a]volume=1,aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo[ain1];"
       "[2:a]volume=0.5,aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo[ain2];"
       "[ain0]asplit=2[voice_mix][sc];[ain2][sc]sidechaincompress=threshold=0.05:ratio=8:attack=150:"
       "release=800:level_sc=1:makeup=1:knee=2.5[ducked];"
       "[voice_mix][ducked][ain1]amix=inputs=3:duration=longest:dropout_transition=0:normalize=0[amix];"
       "[amix]anull[aout]"},
      {"a gap clip between two kept clips is silence, the mix split in two",
       {{0, 0, 1, AudioRole::voice}}, false, {clip(0, 1000), clip(1000, 3000, 1, true), clip(3000, 4000, 2)},
       "[0:a]volume=1[ain0];[ain0]anull[amix];[amix]asplit=2[asrc0][asrc1];"
       "[asrc0]atrim=start=0:end=1,asetpts=PTS-STARTPTS,volume=1[a0];"
       "anullsrc=r=48000:cl=stereo:d=2.000[a1];"
       "[asrc1]atrim=start=3:end=4,asetpts=PTS-STARTPTS,volume=1,atempo=2.0000[a2];"
       "[a0][a1][a2]concat=n=3:v=0:a=1[aout]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AudioGraph g{c.inputs, c.duck, true};
    EXPECT_EQ(audio_graph(g, c.clips, plan_clips(c.clips, {}, 10000)), c.expected);
  }
}

TEST(AudioGraph, CrossfadeExtendsBothClipsByTheirHandles) {
  const std::vector<TimelineClip> clips{clip(0, 2000), clip(4000, 6000)};
  const std::vector<ClipTransition> transitions{{0, pivra::project::TransitionKind::crossfade, 500}};
  const auto plan = plan_clips(clips, transitions, 10000);
  ASSERT_TRUE(plan.cuts[0]);
  EXPECT_EQ(plan.cuts[0]->out_ms, 250u);
  EXPECT_EQ(plan.cuts[0]->in_ms, 250u);
  const auto graph = audio_graph({{{0, 0, 1, AudioRole::voice}}, false, true}, clips, plan);
  EXPECT_NE(graph.find("[asrc0]atrim=start=0:end=2.25,"), std::string::npos) << graph;
  EXPECT_NE(graph.find("[asrc1]atrim=start=3.75:end=6,"), std::string::npos) << graph;
  EXPECT_TRUE(graph.ends_with(";[a0][a1]acrossfade=d=0.500[at0];[at0]anull[aout]")) << graph;
}

TEST(AudioGraph, TempoChainAndClipRangeEdges) {
  const std::vector<std::pair<float, std::string>> tempos = {
      {1.005f, ""}, {3, ",atempo=2.0,atempo=1.5000"}, {0.3f, ",atempo=0.5,atempo=0.6000"},
      {0.25f, ",atempo=0.5,atempo=0.5000"},
      // A typing run sped up to 6x keeps its sound with its picture (the
      // chain stopped at 4x), as fast as the preview plays (12x at most).
      {6, ",atempo=2.0,atempo=2.0,atempo=1.5000"}, {8, ",atempo=2.0,atempo=2.0,atempo=2.0000"},
      {40, ",atempo=2.0,atempo=2.0,atempo=2.0,atempo=1.5000"}, {0.1f, ",atempo=0.5,atempo=0.5,atempo=0.5000"}};
  for (const auto& [speed, chain] : tempos) EXPECT_EQ(atempo_chain(speed), chain) << speed;
  // A trimmed end that would not pass the start ends 1 ms after it.
  const auto plan = plan_clips({clip(500, 500)}, {}, 400);
  EXPECT_EQ(plan.ranges[0].end_ms, 501u);
}

TEST(VideoGraph, ReproducesTheChainsOfThePlainRendition) {
  auto base = [] {
    VideoGraph g;
    g.clips = {clip(0, 1000)};
    g.source_width = g.width = 1280;
    g.source_height = g.height = 720;
    g.fps = 30;
    g.probed_fps = 29.97f;
    g.source_ms = 1000;
    return g;
  };
  struct Case {
    const char* name;
    VideoGraph graph;
    std::string expected;
  };
  std::vector<Case> cases;
  cases.push_back({"same size and rate: straight trim", base(),
                   "[0:v]trim=start=0:end=1,setpts=PTS-STARTPTS[v0];[v0]format=yuv420p[vout]"});
  auto slow_rate = base();
  slow_rate.probed_fps = 29.3f;
  cases.push_back({"29.3 fps resampled", slow_rate,
                   "[0:v]trim=start=0:end=1,setpts=PTS-STARTPTS[vs0];[vs0]fps=30[v0];[v0]format=yuv420p[vout]"});
  auto downscale = base();
  downscale.source_width = 3840;
  downscale.source_height = 2160;
  downscale.clips = {clip(0, 1000, 0.1f), clip(1000, 2000, 1, true)};
  cases.push_back({"4K to 720p with lanczos, speed 0.25, black gap of the source size", downscale,
                   "[0:v]trim=start=0:end=1,setpts=PTS-STARTPTS,setpts=PTS/0.25[vs0];"
                   "[vs0]scale=1280:720:force_original_aspect_ratio=decrease:flags=lanczos,"
                   "pad=1280:720:(ow-iw)/2:(oh-ih)/2:black[v0];"
                   "color=c=black:s=3840x2160:rate=30:duration=1.000,setpts=PTS-STARTPTS[vs1];"
                   "[vs1]scale=1280:720:force_original_aspect_ratio=decrease:flags=lanczos,"
                   "pad=1280:720:(ow-iw)/2:(oh-ih)/2:black[v1];"
                   "[v0][v1]concat=n=2:v=1:a=0,format=yuv420p[vout]"});
  auto gif = base();
  gif.gif = true;
  gif.clips = {clip(0, 500), clip(600, 1000)};
  gif.transitions = {{0, pivra::project::TransitionKind::crossfade, 200}};
  cases.push_back({"GIF: no transitions, palette chain", gif,
                   "[0:v]trim=start=0:end=0.5,setpts=PTS-STARTPTS[v0];[0:v]trim=start=0.6:end=1,setpts=PTS-"
                   "STARTPTS[v1];[v0][v1]concat=n=2:v=1:a=0,split[va][vb];[va]palettegen=stats_mode=single[p];"
                   "[vb][p]paletteuse=dither=sierra2_4a:new=1[vout]"});
  auto fade = base();
  fade.clips = {clip(0, 2000), clip(3000, 5000)};
  fade.transitions = {{0, pivra::project::TransitionKind::fade_black, 400}};
  fade.source_ms = 5000;
  cases.push_back({"transition window: xfade from the accumulated chain", fade,
                   "[0:v]trim=start=0:end=2.2,setpts=PTS-STARTPTS[v0];[0:v]trim=start=2.8:end=5,setpts=PTS-"
                   "STARTPTS[v1];[v0][v1]xfade=transition=fadeblack:duration=0.400:offset=1.800[vt0];"
                   "[vt0]format=yuv420p[vout]"});
  auto late = base();
  late.screen_offset_ms = 96;
  late.clips = {clip(0, 500, 2), clip(600, 1000)};
  cases.push_back({"a screen movie that starts 96 ms into the recording: its first frame until then", late,
                   "[0:v]trim=start=0:end=0.404,setpts=PTS-STARTPTS,setpts=PTS/2,"
                   "tpad=start_duration=0.048:start_mode=clone[v0];"
                   "[0:v]trim=start=0.504:end=0.904,setpts=PTS-STARTPTS[v1];"
                   "[v0][v1]concat=n=2:v=1:a=0,format=yuv420p[vout]"});
  // ffmpeg counts the movie from its sound's start, 300 ms before its first frame.
  auto sound_first = base();
  sound_first.screen_offset_ms = 300;
  sound_first.screen_lead_ms = 300;
  sound_first.clips = {clip(0, 500), clip(1000, 1500)};
  cases.push_back({"a screen movie whose sound starts 300 ms before its first frame", sound_first,
                   "[0:v]trim=start=0:end=0.5,setpts=PTS-STARTPTS,tpad=start_duration=0.300:start_mode=clone[v0];"
                   "[0:v]trim=start=1:end=1.5,setpts=PTS-STARTPTS[v1];"
                   "[v0][v1]concat=n=2:v=1:a=0,format=yuv420p[vout]"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build_filter(c.graph), c.expected);
  }
}

TEST(VideoGraph, OverlayTintsAndBrollFollowClipSpeed) {
  // Clip 0..4000 at speed 2 plays in 2000 ms: a moment at 3000 source ms is 1.5 s on the output.
  const std::vector<TimelineClip> clips{clip(0, 4000, 2), clip(4000, 6000)};
  EXPECT_DOUBLE_EQ(output_ms_at(clips, 3000), 1500);
  EXPECT_DOUBLE_EQ(output_ms_at(clips, 5000), 3000);
  BrollInsert b;
  b.media = "x.png";
  b.start_ms = 2000;
  b.end_ms = 5000;
  b.size = 0.05f;
  b.center_x = 1;
  b.still = true;
  std::string graph = "[0:v]null[vbase]";
  // A 16:9 picture in the 108 x 80 box of a size raised to 0.1: 108 x 61, flush with the right edge.
  broll_overlay_chain(graph, {{1, b, {1600, 900}}}, clips, 1920, 1080, "[vout]", false);
  EXPECT_EQ(graph,
            "[0:v]null[vbase];[1:v]trim=end_frame=1,setpts=PTS-STARTPTS+1.000/TB,scale=108:61,format=rgba,colorchannelmixer=aa=1.000,"
            "scale=out_color_matrix=bt709:out_range=tv,format=yuva420p[br0];"
            "[vbase][br0]overlay=x=1812:y=510:format=yuv420:enable='between(t\\,1.000\\,3.000)'[vout]");
  // An insert wholly in cut-out footage is skipped and the chain still ends in the final label.
  b.start_ms = b.end_ms = 7000;
  graph.clear();
  broll_overlay_chain(graph, {{1, b, {1600, 900}}}, {clip(0, 1000)}, 1920, 1080, "[vout]", false);
  EXPECT_EQ(graph, ";[vbase]null[vout]");
}

// What each kind of insert adds to the graph: a movie trimmed from its
// in-point, a cover fit's part cut before it is scaled to its box, a turn about the centre with clear
// corners, a picture's (a GIF's too) first frame held, and over an RGB
// stream no conversion.
TEST(VideoGraph, BrollStatementsByKind) {
  struct Row {
    const char* name;
    BrollInsert insert;
    pivra::broll_place::Size media;
    bool rgb_main;
    std::string picture, overlay;
  };
  BrollInsert movie;
  movie.media = "m.mp4";
  movie.start_ms = 1000;
  movie.end_ms = 3000;
  movie.asset_in_ms = 1500;
  BrollInsert cover = movie;
  cover.cover = true;
  BrollInsert panorama = cover;
  panorama.media = "wide.png";
  panorama.still = true;
  BrollInsert turned = movie;
  turned.rotation = 30;
  BrollInsert gif = movie;
  gif.media = "a.GIF";
  gif.still = true;
  const std::string yuv = ",scale=out_color_matrix=bt709:out_range=tv,format=yuva420p";
  const Row rows[] = {
      {"a movie: trimmed from its in-point, contained in 594 x 444", movie, {1280, 720}, false,
       "[1:v]trim=start=1.5:duration=2.000,setpts=PTS-STARTPTS+1.000/TB,scale=594:334,format=rgba,"
       "colorchannelmixer=aa=1.000" + yuv,
       "overlay=x=663:y=373:format=yuv420"},
      {"cover: the square middle cut from the media, then scaled to the box", cover, {1280, 720}, false,
       "[1:v]trim=start=1.5:duration=2.000,setpts=PTS-STARTPTS+1.000/TB,crop=720:720:280:0:exact=1,"
       "scale=594:594,format=rgba,colorchannelmixer=aa=1.000" + yuv,
       "overlay=x=663:y=243:format=yuv420"},
      // Scaled whole first, it would be 95040 x 594.
      {"a 16000 x 100 panorama covering its box: its middle 100 x 100 scaled", panorama, {16000, 100}, false,
       "[1:v]trim=end_frame=1,setpts=PTS-STARTPTS+1.000/TB,crop=100:100:7950:0:exact=1,scale=594:594,format=rgba,"
       "colorchannelmixer=aa=1.000" + yuv,
       "overlay=x=663:y=243:format=yuv420"},
      {"turned 30 degrees: its bounds centred", turned, {1280, 720}, false,
       "[1:v]trim=start=1.5:duration=2.000,setpts=PTS-STARTPTS+1.000/TB,scale=594:334,format=rgba,"
       "rotate=30.000000*PI/180:ow=681:oh=586:c=black@0,colorchannelmixer=aa=1.000" + yuv,
       "overlay=x=619:y=247:format=yuv420"},
      {"a GIF picture over an RGB stream: its first frame held", gif, {400, 300}, true,
       "[1:v]trim=end_frame=1,setpts=PTS-STARTPTS+1.000/TB,scale=592:444,format=rgba,colorchannelmixer=aa=1.000",
       "overlay=x=664:y=318:format=rgb"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string graph;
    broll_overlay_chain(graph, {{1, r.insert, r.media}}, {clip(0, 10'000)}, 1920, 1080, "[vout]", r.rgb_main);
    EXPECT_EQ(graph, ";" + r.picture + "[br0];[vbase][br0]" + r.overlay +
                         ":enable='between(t\\,1.000\\,3.000)'[vout]");
  }
}

TEST(FinishFilter, PixelFormatSubtitlesAndPalette) {
  EXPECT_EQ(finish_filter({}, {}, 1920, 1080, std::nullopt, false, false), "[0:v]format=yuv420p[vout]");
  EXPECT_EQ(finish_filter({}, {}, 1920, 1080, std::string("subtitles=a.ass"), false, true),
            "[0:v]subtitles=a.ass,scale=out_color_matrix=bt709:out_range=tv,format=yuva444p10le[vout]");
  EXPECT_EQ(finish_filter({}, {}, 1920, 1080, std::nullopt, true, false),
            "[0:v]format=bgra[vflat];[vflat]split[va][vb];[va]palettegen=stats_mode=single[p];"
            "[vb][p]paletteuse=dither=sierra2_4a:new=1[vout]");
}

TEST(FilterValue, EscapesForTheOptionAndTheGraphParser) {
  EXPECT_EQ(escape_filter_value("/tmp/Take: two [b].ass"), "/tmp/Take\\\\: two \\[b\\].ass");
  EXPECT_EQ(escape_filter_value("a;b,c'd"), "a\\;b\\,c\\\\\\'d");
  EXPECT_EQ(escape_filter_value("k=v\\x"), "k\\\\=v\\\\\\\\x");
}

TEST(Encoder, BitRatesAndArgumentsPerFormat) {
  EXPECT_EQ(video_bitrate_kbps(1280, 720, 30, ExportCompression::studio), 3318u);
  EXPECT_EQ(video_bitrate_kbps(100, 100, 1, ExportCompression::studio), 400u);
  EXPECT_EQ(video_bitrate_kbps(7680, 4320, 120, ExportCompression::studio), 80000u);
  auto args = [](ExportFormat f) {
    std::vector<std::string> cmd;
    apply_video_encoder(cmd, f, 1280, 720, 30, ExportCompression::studio);
    return cmd;
  };
  auto has = [](const std::vector<std::string>& cmd, const std::string& key, const std::string& value) {
    for (std::size_t i = 0; i + 1 < cmd.size(); ++i) {
      if (cmd[i] == key && cmd[i + 1] == value) return true;
    }
    return false;
  };
  const auto h264 = args(ExportFormat::mp4);
  EXPECT_TRUE(has(h264, "-b:v", "3318k") && has(h264, "-maxrate", "4977k") && has(h264, "-bufsize", "6636k"));
  EXPECT_TRUE(has(h264, "-movflags", "+faststart") && has(h264, "-c:a", "aac"));
  const auto hevc = args(ExportFormat::mov_hevc);
  EXPECT_TRUE(has(hevc, "-b:v", "2156k") && has(hevc, "-tag:v", "hvc1"));
  const auto prores = args(ExportFormat::mov_pro_res);
  EXPECT_TRUE(has(prores, "-profile:v", "4444") && has(prores, "-pix_fmt", "yuva444p10le") &&
              has(prores, "-c:a", "pcm_s16le"));
  // The finishing pass encodes as the engine does: veryfast, no B-frames, a key frame a second.
  auto engine = [](ExportFormat f, std::uint32_t w = 1280, std::uint32_t h = 720,
                   ExportCompression c = ExportCompression::studio, double rate_scale = 1) {
    std::vector<std::string> cmd;
    apply_engine_encoder(cmd, f, w, h, 30, c, rate_scale);
    return cmd;
  };
  const auto h264_engine = engine(ExportFormat::mp4);
  EXPECT_TRUE(has(h264_engine, "-preset", "veryfast") && has(h264_engine, "-b:v", "3318k") &&
              has(h264_engine, "-bf", "0") && has(h264_engine, "-g", "30"));
  EXPECT_TRUE(has(engine(ExportFormat::mov_hevc), "-b:v", "2156k") && has(engine(ExportFormat::mov_hevc), "-tag:v", "hvc1"));
  EXPECT_TRUE(has(engine(ExportFormat::mov_pro_res), "-alpha_bits", "16") &&
              has(engine(ExportFormat::mov_pro_res), "-movflags", "+faststart"));
  // A small HEVC movie keeps the engine's least rate after its 65 %.
  EXPECT_TRUE(has(engine(ExportFormat::mov_hevc, 320, 180, ExportCompression::web_low), "-b:v", "400k"));
  // A size sample's pieces are given the whole timeline's budget.
  EXPECT_TRUE(has(engine(ExportFormat::mp4, 1280, 720, ExportCompression::studio, 25), "-b:v", "82950k"));
  EXPECT_EQ(std::count(h264_engine.begin(), h264_engine.end(), "-c:a"), 0) << "the sound is the caller's";
}

TEST(Encoder, SizeEstimate) {
  EstimateSettings s;
  s.fps = 30;
  s.compression = ExportCompression::studio;
  s.resolution = pivra::settings::ExportResolution::original;
  // 3318 kbit/s video + 192 kbit/s audio over 0.4 s (0.1 s counts 0.4).
  EXPECT_EQ(estimate_bytes(100, 1280, 720, s, pivra::project::CanvasAspect::original), 175500u);
  s.format = ExportFormat::fcp_xml;
  EXPECT_EQ(estimate_bytes(100000, 1280, 720, s, pivra::project::CanvasAspect::original), 16384u);
}

}  // namespace
