#include "render/fcpxml.h"
#include "render/output_timeline.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

extern char** environ;

namespace pivra::fcpxml {
namespace {

using project::TimelineClip;

TimelineClip clip(std::uint64_t start, std::uint64_t end, float speed = 1, float volume = 1) {
  TimelineClip c;
  c.start_ms = start;
  c.end_ms = end;
  c.speed = speed;
  c.volume = volume;
  return c;
}

const char* const kTwoClips =
    R"x(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE fcpxml>
<fcpxml version="1.11">
  <resources>
    <format id="r1" name="FFVideoFormat1920x1080p60" frameDuration="1/60s" width="1920" height="1080"/>
    <asset id="r2" name="screen" start="0s" duration="1200/60s" hasVideo="1" hasAudio="0" format="r1">
      <media-rep kind="original-media" src="file:///home/ann/Cobrune-1.cobrune/screen.mov"/>
    </asset>
    <asset id="r3" name="Microphone" start="0s" duration="1200/60s" hasAudio="1" audioSources="1" audioChannels="1" audioRate="48000">
      <media-rep kind="original-media" src="file:///home/ann/Cobrune-1.cobrune/audio_mic.wav"/>
    </asset>
    <asset id="r4" name="System &amp; apps" start="0s" duration="180/60s" hasAudio="1" audioSources="1" audioChannels="2" audioRate="44100">
      <media-rep kind="original-media" src="file:///home/ann/Cobrune-1.cobrune/audio_sys.wav"/>
    </asset>
  </resources>
  <library>
    <event name="Cobrune Export">
      <project name="Demo &amp; &lt;draft&gt;">
        <sequence format="r1" duration="540/60s" tcStart="0s" tcFormat="NDF" audioLayout="stereo" audioRate="48k">
          <spine>
            <asset-clip ref="r2" offset="0s" start="0s" duration="300/60s" name="Clip 1" format="r1" tcFormat="NDF">
              <asset-clip ref="r3" lane="-1" offset="15/60s" start="0s" duration="285/60s" name="Microphone" audioRole="dialogue" volume="-6.0dB"/>
              <asset-clip ref="r4" lane="-2" offset="0s" start="0s" duration="180/60s" name="System &amp; apps" audioRole="effects"/>
            </asset-clip>
            <gap name="Gap" offset="300/60s" start="0s" duration="60/60s"/>
            <asset-clip ref="r2" offset="360/60s" start="600/60s" duration="180/60s" name="Clip 3 (2x)" format="r1" tcFormat="NDF">
              <timeMap>
                <timept time="600/60s" value="10s" interp="linear"/>
                <timept time="780/60s" value="16s" interp="linear"/>
              </timeMap>
              <asset-clip ref="r3" lane="-1" offset="600/60s" start="600/60s" duration="180/60s" name="Microphone" audioRole="dialogue" volume="-6.0dB">
                <timeMap>
                  <timept time="600/60s" value="39/4s" interp="linear"/>
                  <timept time="780/60s" value="63/4s" interp="linear"/>
                </timeMap>
              </asset-clip>
            </asset-clip>
          </spine>
        </sequence>
      </project>
    </event>
  </library>
</fcpxml>
)x";

// Clips 0-5 s, a 1-s gap and 10-16 s at twice the speed, over a 20-s take
// whose microphone starts 250 ms in and whose system audio lasts 3 s.
Timeline two_clips() {
  Timeline t;
  t.movie_path = "/home/ann/Cobrune-1.cobrune/screen.mov";
  t.clips = {clip(0, 5000), clip(5000, 6000), clip(10000, 16000, 2)};
  t.clips[1].gap = true;
  t.width = 1920;
  t.height = 1080;
  t.fps = 60;
  t.duration_ms = 20000;
  t.project_name = "Demo & <draft>";
  t.audio = {{"/home/ann/Cobrune-1.cobrune/audio_mic.wav", "Microphone", "dialogue", 250, 20000, 1, 48000, 0.5f},
             {"/home/ann/Cobrune-1.cobrune/audio_sys.wav", "System & apps", "effects", 0, 3000, 2, 44100, 1}};
  return t;
}

Timeline movie(std::string path, std::vector<TimelineClip> clips, std::uint32_t fps, std::uint64_t duration_ms,
               std::string name = "p") {
  Timeline t;
  t.movie_path = std::move(path);
  t.clips = std::move(clips);
  t.width = 1920;
  t.height = 1080;
  t.fps = fps;
  t.duration_ms = duration_ms;
  t.project_name = std::move(name);
  return t;
}

TEST(Fcpxml, TwoClipsAGapAndTheirSoundByteForByte) { EXPECT_EQ(format_fcpxml(two_clips()), kTwoClips); }

// Runs xmllint --noout on the text; its exit status.
int xmllint(const std::string& text) {
  auto dir = std::filesystem::temp_directory_path() /
             ("pivra-fcpxml-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto file = dir / "timeline.fcpxml";
  std::ofstream(file) << text;
  std::string path = file.string();
  char prog[] = "xmllint";
  char flag[] = "--noout";
  char* argv[] = {prog, flag, path.data(), nullptr};
  // Its complaints about the broken sample would only clutter the log.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "xmllint", &quiet, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&quiet);
  int status = -1;
  if (rc == 0) waitpid(pid, &status, 0);
  std::filesystem::remove_all(dir);
  if (rc != 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A sound file that began before the timeline (half a second of system
// sound before the screen's first frame) starts each clip that far into
// the file, and is shorter on the timeline by as much.
TEST(Fcpxml, ASoundBegunBeforeTheTimelineStartsPastItsHead) {
  Timeline t = two_clips();
  t.audio = {{"/home/ann/Cobrune-1.cobrune/audio_sys.wav", "System", "effects", 0, 3000, 2, 48000, 1, 500}};
  const std::string text = format_fcpxml(t);
  EXPECT_NE(text.find(R"(<asset-clip ref="r3" lane="-1" offset="0s" start="30/60s" duration="150/60s" name="System")"),
            std::string::npos)
      << text;
}

TEST(Fcpxml, IsWellFormedXml) {
  EXPECT_EQ(xmllint(format_fcpxml(two_clips())), 0);
  EXPECT_EQ(xmllint(format_fcpxml(movie("/tmp/a b/\"q\" <&>'.mov", {clip(0, 100, 0.1f, 0.5f)}, 0, 100,
                                        "it's <&> \"x\""))),
            0);
  EXPECT_EQ(xmllint(format_fcpxml(Timeline{})), 0);
  EXPECT_NE(xmllint("<fcpxml>&</fcpxml>\n"), 0);  // the check itself can fail
}

// What xmllint reads at `expression` (an XPath giving a string) in `text`.
std::string xpath(const std::string& text, const std::string& expression) {
  const auto file = std::filesystem::temp_directory_path() / fmt::format("pivra-fcpxml-{}.fcpxml", ::getpid());
  std::ofstream(file) << text;
  const std::string command = fmt::format("xmllint --xpath '{}' '{}' 2>/dev/null", expression, file.string());
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    ::pclose(p);
  }
  std::filesystem::remove(file);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// "7/4s", "10s", "0s" in seconds; NaN for anything else.
double seconds(const std::string& time) {
  std::smatch m;
  if (!std::regex_match(time, m, std::regex(R"((\d+)(?:/(\d+))?s)"))) return std::nan("");
  return std::stod(m[1]) / (m[2].matched ? std::stod(m[2]) : 1.0);
}

// A typing run of 4.7 s played at 6x between two clips at 1x, with the
// microphone under them, read back from the file: each clip covers the
// source it plays (the run all of it, at 6x, not 0.78 s of it at 1x), its
// sound runs at its speed beside it, and the clips fill the sequence.
TEST(Fcpxml, ARetimedClipPlaysItsSourceAtItsSpeedInAReader) {
  Timeline t = movie("/m.mov", {clip(0, 2000), clip(2000, 6700, 6), clip(6700, 9000)}, 60, 9000);
  t.audio = {{"/mic.wav", "Microphone", "dialogue", 250, 9000, 1, 48000, 1}};
  const std::string doc = format_fcpxml(t);
  ASSERT_EQ(xmllint(doc), 0) << doc;
  const auto read = [&](const std::string& path) { return seconds(xpath(doc, "string(" + path + ")")); };
  const double frame = 1.0 / 60;
  double sum = 0;
  for (int k = 1; k <= 3; ++k) sum += read(fmt::format("//spine/asset-clip[{}]/@duration", k));
  EXPECT_NEAR(sum, read("//sequence/@duration"), 1e-9);
  EXPECT_NEAR(sum, 2.0 + 4.7 / 6 + 2.3, frame);

  const std::string run = "//spine/asset-clip[2]";
  EXPECT_EQ(xpath(doc, "count(" + run + "/timeMap/timept)"), "2");
  const double start = read(run + "/@start"), duration = read(run + "/@duration");
  EXPECT_NEAR(read(run + "/timeMap/timept[1]/@time"), start, 1e-9);
  EXPECT_NEAR(read(run + "/timeMap/timept[2]/@time"), start + duration, 1e-9);
  const double from = read(run + "/timeMap/timept[1]/@value"), to = read(run + "/timeMap/timept[2]/@value");
  EXPECT_NEAR(from, 2.0, 1e-9);
  EXPECT_NEAR(to - from, 4.7, 6 * frame) << "the whole run, not " << duration << " s of it";
  EXPECT_NEAR((to - from) / duration, 6.0, 1e-9);

  // The sound under the run: the same local time, 0.25 s earlier in its file, at 6x.
  const std::string mic = run + "/asset-clip";
  EXPECT_NEAR(read(mic + "/@offset"), start, 1e-9);
  EXPECT_NEAR(read(mic + "/@duration"), duration, 1e-9);
  EXPECT_NEAR(read(mic + "/timeMap/timept[1]/@value"), from - 0.25, 1e-9);
  EXPECT_NEAR(read(mic + "/timeMap/timept[2]/@value"), to - 0.25, 1e-9);
  // The clips at 1x carry no time map.
  EXPECT_EQ(xpath(doc, "count(//spine/asset-clip[1]/timeMap | //spine/asset-clip[3]/timeMap)"), "0");
}

// The line of the first clip.
std::string first_clip_line(const std::string& doc) {
  auto at = doc.find("<asset-clip");
  return doc.substr(at, doc.find('\n', at) - at);
}

TEST(Fcpxml, ClipNamesDurationsAndVolumes) {
  struct Case {
    float speed, volume;
    const char* want;
  };
  // 1000-7000 ms at 30 fps: the start is frame 30, the duration whole frames.
  const Case cases[] = {
      {1.5f, 1,
       R"x(<asset-clip ref="r2" offset="0s" start="30/30s" duration="120/30s" name="Clip 1 (1.50x)" format="r1" tcFormat="NDF">)x"},
      {0.1f, 1,
       R"x(<asset-clip ref="r2" offset="0s" start="30/30s" duration="720/30s" name="Clip 1 (0.25x)" format="r1" tcFormat="NDF">)x"},
      {1.005f, 1,
       R"x(<asset-clip ref="r2" offset="0s" start="30/30s" duration="180/30s" name="Clip 1" format="r1" tcFormat="NDF"/>)x"},
      {3, 0.5f,
       R"x(<asset-clip ref="r2" offset="0s" start="30/30s" duration="60/30s" name="Clip 1 (3x)" format="r1" tcFormat="NDF" volume="-6.0dB">)x"},
      {1, 10,
       R"x(<asset-clip ref="r2" offset="0s" start="30/30s" duration="180/30s" name="Clip 1" format="r1" tcFormat="NDF" volume="12.0dB"/>)x"},
      {1, 0,
       R"x(<asset-clip ref="r2" offset="0s" start="30/30s" duration="180/30s" name="Clip 1" format="r1" tcFormat="NDF" volume="-60.0dB"/>)x"},
      {1, 1.0005f,
       R"x(<asset-clip ref="r2" offset="0s" start="30/30s" duration="180/30s" name="Clip 1" format="r1" tcFormat="NDF"/>)x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.speed << " " << c.volume);
    auto doc = format_fcpxml(movie("/m.mov", {clip(1000, 7000, c.speed, c.volume)}, 30, 7000));
    EXPECT_EQ(first_clip_line(doc), c.want);
  }
}

// Clips whose times in milliseconds fall between frames: every time is
// whole frames, each clip starts where the one before ends, and the sequence
// holds exactly the frames the movie export of the same clips writes (the
// output time at the rate, rounded up), however many clips there are.
TEST(Fcpxml, EveryTimeIsWholeFramesAndTheSequenceIsTheMoviesFrames) {
  const auto many = [](std::size_t n, std::uint64_t step, std::uint64_t length, bool varied) {
    std::vector<TimelineClip> clips;
    for (std::uint64_t i = 0; i < n; ++i) clips.push_back(clip(i * step, i * step + length, varied && i % 3 == 0 ? 1.3f : 1.0f));
    return clips;
  };
  const struct {
    const char* what;
    std::vector<TimelineClip> clips;
    std::uint32_t fps;
    std::uint64_t movie_frames;  // what the movie export of these clips holds
    std::size_t spine_clips;
  } cases[] = {
      {"100 clips of 1008 ms at 60 fps", many(100, 2000, 1008, false), 60, 6048, 100},
      {"100 clips of 1008 ms at 30 fps", many(100, 2000, 1008, false), 30, 3024, 100},
      {"1001 clips of 517 ms, some at 1.3x, at 60 fps", many(1001, 600, 517, true), 60, 0, 1001},
      // 17 ms at 1.3x is 13 ms: some of them fall between two frames and
      // show in no frame of the movie.
      {"1001 clips of 17 ms, some at 1.3x, at 60 fps", many(1001, 37, 17, true), 60, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string doc = format_fcpxml(movie("/m.mov", c.clips, c.fps, 2'000'000));
    const std::regex time_attr(R"x((offset|start|duration)="([^"]*)")x");
    const std::regex whole(fmt::format(R"x((\d+)/{}s|0s)x", c.fps));
    std::uint64_t next_offset = 0, sum = 0, sequence = 0;
    std::size_t spine_clips = 0;
    std::istringstream lines(doc);
    for (std::string l; std::getline(lines, l);) {
      std::uint64_t offset = 0, duration = 0;
      for (std::sregex_iterator m(l.begin(), l.end(), time_attr), end; m != end; ++m) {
        std::smatch frames;
        const std::string value = (*m)[2];
        ASSERT_TRUE(std::regex_match(value, frames, whole)) << l;
        const std::uint64_t n = frames[1].matched ? std::stoull(frames[1]) : 0;
        if ((*m)[1] == "offset") offset = n;
        if ((*m)[1] == "duration") duration = n;
      }
      if (l.find("<sequence") != std::string::npos) sequence = duration;
      if (l.find("<asset-clip ref=\"r2\"") != std::string::npos) {
        ++spine_clips;
        EXPECT_EQ(offset, next_offset) << l;
        EXPECT_GE(duration, 1u) << l;
        next_offset = offset + duration;
        sum += duration;
      }
    }
    std::uint64_t output_ms = 0;
    for (const auto& k : c.clips) output_ms += scene::clip_output_ms(k);
    const std::uint64_t movie_frames = (output_ms * c.fps + 999) / 1000;
    if (c.movie_frames) {
      EXPECT_EQ(movie_frames, c.movie_frames);
    }
    EXPECT_EQ(sequence, movie_frames);
    EXPECT_EQ(sum, sequence);
    if (c.spine_clips) {
      EXPECT_EQ(spine_clips, c.spine_clips);
    } else {
      EXPECT_LT(spine_clips, c.clips.size());
    }
  }
}

TEST(Fcpxml, FormatLine) {
  const struct {
    std::uint32_t fps;
    const char* want;
  } cases[] = {{60, R"(name="FFVideoFormat1920x1080p60" frameDuration="1/60s")"},
               {30, R"(name="FFVideoFormat1920x1080p30" frameDuration="1/30s")"},
               {0, R"(name="FFVideoFormat1920x1080p1" frameDuration="1/1s")"}};
  for (const auto& c : cases) {
    auto doc = format_fcpxml(movie("/m.mov", {}, c.fps, 0));
    EXPECT_NE(doc.find(c.want), std::string::npos) << doc;
    EXPECT_NE(doc.find(R"(<sequence format="r1" duration="0s")"), std::string::npos);
    EXPECT_NE(doc.find("          <spine>\n          </spine>\n"), std::string::npos);
  }
}

// The asset line's name and src.
std::pair<std::string, std::string> asset_of(const std::string& doc) {
  auto field = [&doc](const std::string& key) {
    auto line = doc.find("<asset id=\"r2\"");
    auto at = doc.find(key + "=\"", line) + key.size() + 2;
    return doc.substr(at, doc.find('"', at) - at);
  };
  return {field("name"), field("src")};
}

TEST(Fcpxml, AssetNameAndUrl) {
  struct Case {
    std::string path, name, url;
  };
  const Case cases[] = {
      {"/Users/a b/Café & Co/screen.mov", "screen",
       "file:///Users/a%20b/Caf%C3%A9%20%26%20Co/screen.mov"},
      {"/r/my.take.mov", "my.take", "file:///r/my.take.mov"},
      {"/r/.hidden", ".hidden", "file:///r/.hidden"},
      {"/r/a&b<c>.mov", "a&amp;b&lt;c&gt;", "file:///r/a%26b%3Cc%3E.mov"},
      {"/r/clip/", "clip", "file:///r/clip/"},
      {"/r/..", "screen", "file:///r/.."},
      {"/", "screen", "file:///"},
      {"", "screen", "file://"},
      {"/r/~x_y-z.mov", "~x_y-z", "file:///r/~x_y-z.mov"},
      {"/r/bad\xff.mov", "screen", "file:///r/bad%EF%BF%BD.mov"},
      {"/r/cut\xe2\x82.mov", "screen", "file:///r/cut%EF%BF%BD.mov"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto [name, url] = asset_of(format_fcpxml(movie(c.path, {}, 30, 0)));
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(url, c.url);
  }
}

TEST(Fcpxml, Escape) {
  EXPECT_EQ(xml_escape(R"(a<b>&"c"'d')"), "a&lt;b&gt;&amp;&quot;c&quot;'d'");
  EXPECT_EQ(xml_escape(""), "");
}

}  // namespace
}  // namespace pivra::fcpxml
