#include "render/fcpxml.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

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
    <asset id="r2" name="screen" src="file:///home/ann/Cobrune-1.cobrune/screen.mov" start="0s" duration="20000/1000s" hasVideo="1" hasAudio="1" format="r1"/>
  </resources>
  <library>
    <event name="Cobrune Export">
      <project name="Demo &amp; &lt;draft&gt;">
        <sequence format="r1" duration="8000/1000s" tcStart="0s" tcFormat="NDF" audioLayout="stereo" audioRate="48k">
          <spine>
            <asset-clip ref="r2" offset="0/1000s" start="0/1000s" duration="5000/1000s" name="Clip 1" format="r1" tcFormat="NDF"/>
            <asset-clip ref="r2" offset="5000/1000s" start="10000/1000s" duration="3000/1000s" name="Clip 2 (2x)" format="r1" tcFormat="NDF"/>
          </spine>
        </sequence>
      </project>
    </event>
  </library>
</fcpxml>
)x";

std::string two_clips() {
  return format_fcpxml("/home/ann/Cobrune-1.cobrune/screen.mov",
                       {clip(0, 5000), clip(10000, 16000, 2)}, 1920, 1080, 60, 20000,
                       "Demo & <draft>");
}

TEST(Fcpxml, TwoClipsByteForByte) { EXPECT_EQ(two_clips(), kTwoClips); }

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

TEST(Fcpxml, IsWellFormedXml) {
  EXPECT_EQ(xmllint(two_clips()), 0);
  EXPECT_EQ(xmllint(format_fcpxml("/tmp/a b/\"q\" <&>'.mov", {clip(0, 100, 0.1f, 0.5f)}, 1280,
                                  720, 0, 100, "it's <&> \"x\"")),
            0);
  EXPECT_EQ(xmllint(format_fcpxml("", {}, 0, 0, 0, 0, "")), 0);
  EXPECT_NE(xmllint("<fcpxml>&</fcpxml>\n"), 0);  // the check itself can fail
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
  const Case cases[] = {
      {1.5f, 1,
       R"x(<asset-clip ref="r2" offset="0/1000s" start="1000/1000s" duration="4000/1000s" name="Clip 1 (1.50x)" format="r1" tcFormat="NDF"/>)x"},
      {0.1f, 1,
       R"x(<asset-clip ref="r2" offset="0/1000s" start="1000/1000s" duration="24000/1000s" name="Clip 1 (0.25x)" format="r1" tcFormat="NDF"/>)x"},
      {1.005f, 1,
       R"x(<asset-clip ref="r2" offset="0/1000s" start="1000/1000s" duration="5970/1000s" name="Clip 1" format="r1" tcFormat="NDF"/>)x"},
      {3, 0.5f,
       R"x(<asset-clip ref="r2" offset="0/1000s" start="1000/1000s" duration="2000/1000s" name="Clip 1 (3x)" format="r1" tcFormat="NDF" volume="-6.0dB"/>)x"},
      {1, 10,
       R"x(<asset-clip ref="r2" offset="0/1000s" start="1000/1000s" duration="6000/1000s" name="Clip 1" format="r1" tcFormat="NDF" volume="12.0dB"/>)x"},
      {1, 0,
       R"x(<asset-clip ref="r2" offset="0/1000s" start="1000/1000s" duration="6000/1000s" name="Clip 1" format="r1" tcFormat="NDF" volume="-60.0dB"/>)x"},
      {1, 1.0005f,
       R"x(<asset-clip ref="r2" offset="0/1000s" start="1000/1000s" duration="6000/1000s" name="Clip 1" format="r1" tcFormat="NDF"/>)x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.speed << " " << c.volume);
    auto doc = format_fcpxml("/m.mov", {clip(1000, 7000, c.speed, c.volume)}, 1920, 1080, 30,
                             7000, "p");
    EXPECT_EQ(first_clip_line(doc), c.want);
  }
}

TEST(Fcpxml, FormatLine) {
  auto doc = format_fcpxml("/m.mov", {}, 1920, 1080, 0, 0, "p");
  EXPECT_NE(doc.find(R"(name="FFVideoFormat1920x1080p1" frameDuration="1/1s")"), std::string::npos);
  EXPECT_NE(doc.find(R"(<sequence format="r1" duration="0/1000s")"), std::string::npos);
  EXPECT_NE(doc.find("          <spine>\n          </spine>\n"), std::string::npos);
}

// The asset line's name and src.
std::pair<std::string, std::string> asset_of(const std::string& doc) {
  auto field = [&doc](const std::string& key) {
    auto line = doc.find("<asset id=");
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
    auto [name, url] = asset_of(format_fcpxml(c.path, {}, 10, 10, 30, 0, "p"));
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
