#include "model/transcript/captions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "media/testing/media_probe.h"
#include "base/testing/logged.h"
#include "base/testing/temp_dir.h"
#include "model/transcript/tests/words.h"

namespace pivra::captions {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;
using transcribe::TranscriptWord;

using pivra::testing::word;

// Words 100 ms apart, 80 ms long.
std::vector<TranscriptWord> run(const std::vector<std::string>& texts, std::uint64_t from = 0) {
  std::vector<TranscriptWord> words;
  for (std::size_t i = 0; i < texts.size(); ++i) words.push_back(word(from + i * 100, from + i * 100 + 80, texts[i]));
  return words;
}

// ------------------------------------------------------------ words to cues

TEST(WordsToCues, GroupsByWordsCharactersMarksAndPauses) {
  auto cues = words_to_cues(run({"one", "two", "three", "four", "five", "six", "seven"}));
  ASSERT_EQ(cues.size(), 2u);
  EXPECT_EQ(cues[0], (CaptionCue{0, 580, "one two three four five six"}));
  EXPECT_EQ(cues[1], (CaptionCue{600, 1000, "seven"}));  // at least 400 ms

  // A comma closes a cue only once it holds two words.
  cues = words_to_cues(run({"Well,", "I", "think,", "yes"}));
  ASSERT_EQ(cues.size(), 2u);
  EXPECT_EQ(cues[0].text, "Well, I think,");
  EXPECT_EQ(cues[1].text, "yes");
  for (const char* mark : {".", "!", "?", ";", "\u3002", "\uFF0C", "\uFF01", "\uFF1F", "\uFF1B"})
    EXPECT_EQ(words_to_cues(run({"a", std::string("b") + mark, "c"})).size(), 2u) << mark;
  EXPECT_EQ(words_to_cues(run({"a", "b:", "c"})).size(), 1u);

  // A pause longer than 600 ms starts a new cue; exactly 600 does not.
  EXPECT_EQ(words_to_cues(std::vector{word(0, 100, "a"), word(700, 800, "b")}).size(), 1u);
  EXPECT_EQ(words_to_cues(std::vector{word(0, 100, "a"), word(701, 800, "b")}).size(), 2u);

  // Chinese words: a new cue once the group holds more than 11 characters.
  cues = words_to_cues(run({"\u6211\u4EEC\u4ECA\u5929", "\u6765\u8BB2\u4E00\u4E0B", "\u8FD9\u4E2A\u529F",
                            "\u80FD\u7684", "\u7528\u6CD5"}));
  ASSERT_EQ(cues.size(), 2u);
  EXPECT_EQ(cues[0].text, "\u6211\u4EEC\u4ECA\u5929\u6765\u8BB2\u4E00\u4E0B\u8FD9\u4E2A\u529F\u80FD\u7684");
  EXPECT_EQ(cues[1].text, "\u7528\u6CD5");
}

TEST(WordsToCues, OverlappingCuesEndAtTheNextStart) {
  // 1000-2000 then a cue from 1900: the first ends at 1900.
  auto cues = words_to_cues(std::vector{word(1000, 2000, "a."), word(1000, 2000, "b."), word(1900, 2500, "c")});
  ASSERT_EQ(cues.size(), 2u);
  EXPECT_EQ(cues[0].end_ms, 1900u);
  // Started at 1800 it keeps 200 ms: ends at 2000.
  cues = words_to_cues(std::vector{word(1800, 2000, "a."), word(1800, 2000, "b."), word(1900, 2500, "c")});
  ASSERT_EQ(cues.size(), 2u);
  EXPECT_EQ(cues[0].end_ms, 2000u);
  EXPECT_TRUE(words_to_cues({}).empty());
}

// ------------------------------------------------------------ writers and readers

TEST(CaptionFiles, FormatsTimes) {
  std::vector<CaptionCue> cues = {{3'723'004, 3'725'000, "Hi"}, {0, 1500, "two\nlines"}};
  EXPECT_EQ(format_srt(cues), "1\n01:02:03,004 --> 01:02:05,000\nHi\n\n2\n00:00:00,000 --> 00:00:01,500\ntwo\nlines\n\n");
  EXPECT_EQ(format_vtt(cues),
            "WEBVTT\n\n1\n01:02:03.004 --> 01:02:05.000\nHi\n\n2\n00:00:00.000 --> 00:00:01.500\ntwo\nlines\n\n");
  EXPECT_EQ(format_srt(std::vector{CaptionCue{360'000'000, 360'000'001, "x"}}),
            "1\n100:00:00,000 --> 100:00:00,001\nx\n\n");
  EXPECT_EQ(format_srt({}), "");
  EXPECT_EQ(parse_srt(format_srt(cues)), cues);
  EXPECT_EQ(parse_vtt(format_vtt(cues)), cues);
}

TEST(CaptionFiles, Timestamps) {
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"00:00:01,000", 1000},   {"01:02:03.004", 3'723'004}, {" 00:01.500 ", 1500},
      {"00:00:01,5", 1005},     {"00:00:01, 5", 1005},          {"123:00:00,000", 442'800'000},
      {"00:00:01", std::nullopt}, {"1,000", std::nullopt},   {"a:00:01,000", std::nullopt},
      {"00:00:00:01,000", std::nullopt}, {"00::01,000", std::nullopt}, {"00:00:01,x", std::nullopt},
      {"-1:00:01,000", std::nullopt},
  };
  for (const auto& [text, ms] : cases) EXPECT_EQ(parse_timestamp(text), ms) << text;
  EXPECT_EQ(parse_timing_line("00:00:01,000 --> 00:00:02,000"), (std::pair<std::uint64_t, std::uint64_t>{1000, 2000}));
  EXPECT_FALSE(parse_timing_line("00:00:01.000 --> 00:00:02.000 align:start position:10%"));
  EXPECT_FALSE(parse_timing_line("00:00:01.000 00:00:02.000"));
}

TEST(CaptionFiles, ReadsSrt) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<CaptionCue> cues;
  };
  const Case cases[] = {
      {"plain", "1\n00:00:01,000 --> 00:00:02,000\nHello\nthere\n\n2\n00:00:03,000 --> 00:00:04,000\nBye\n",
       {{1000, 2000, "Hello\nthere"}, {3000, 4000, "Bye"}}},
      {"windows line ends", "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\nthere\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,000\r\nBye\r\n",
       {{1000, 2000, "Hello\nthere"}, {3000, 4000, "Bye"}}},
      {"blank cue dropped", "1\n00:00:01,000 --> 00:00:02,000\n   \n2\n00:00:03,000 --> 00:00:04,000\nx",
       {{3000, 4000, "x"}}},
      {"timing line without blank line", "00:00:01,000 --> 00:00:02,000\na\n00:00:03,000 --> 00:00:04,000\nb",
       {{1000, 2000, "a"}, {3000, 4000, "b"}}},
      {"text lines untrimmed inside", "00:00:01,000 --> 00:00:02,000\n  a  \n  b  \n", {{1000, 2000, "a  \n  b"}}},
      {"text before any timing ignored", "junk\n\n00:00:01,000 --> 00:00:02,000\na", {{1000, 2000, "a"}}},
      {"a cue ending before its start dropped",
       "1\n00:00:05,000 --> 00:00:04,999\nback\n\n2\n00:00:06,000 --> 00:00:06,000\nat once\n",
       {{6000, 6000, "at once"}}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_srt(c.text), c.cues) << c.name;
}

TEST(CaptionFiles, ReadsVtt) {
  std::string vtt =
      "WEBVTT - a title\n\n"
      "NOTE written by hand\n\n"
      "STYLE\n::cue { color: red }\n\n"
      "intro\n00:00:01.000 --> 00:00:02.000\nHello\n\n"
      "00:00:03.000 --> 00:00:04.000 align:start\nsettings make no timing line\n\n"
      "00:01.500 --> 00:02.000\nshort\nNOTE inside\nmore\n";
  EXPECT_EQ(parse_vtt(vtt), (std::vector<CaptionCue>{{1000, 2000, "Hello"}, {1500, 2000, "short\nmore"}}));
  EXPECT_EQ(parse_vtt("webvtt\n00:00:01.000 --> 00:00:02.000\nx"), (std::vector<CaptionCue>{{1000, 2000, "x"}}));
  EXPECT_EQ(parse_vtt("00:00:01.000 --> 00:00:02.000\nx\nWebVtt\ny"), (std::vector<CaptionCue>{{1000, 2000, "x\ny"}}));
  EXPECT_EQ(parse_vtt("WEBVTT\n\n00:00:03.000 --> 00:00:01.000\nback\n\n00:00:03.000 --> 00:00:04.000\nok"),
            (std::vector<CaptionCue>{{3000, 4000, "ok"}}));
  EXPECT_TRUE(pivra::testing::was_logged("captions: cues that end before they start, dropped: 1"));
}

// ffmpeg reads both written forms back with the cue count and times intact.
TEST(CaptionFiles, FfmpegReadsWrittenFiles) {
  TempDir dir;
  std::vector<CaptionCue> cues = {{0, 1200, "First line"}, {1500, 3723, "Second\nline"}, {3'723'004, 3'725'000, "Hi"}};
  write_text(dir.path() / "x.srt", format_srt(cues));
  write_text(dir.path() / "x.vtt", format_vtt(cues));
  for (const char* name : {"x.srt", "x.vtt"}) {
    auto srt = media::testing::run_capture(
        {"ffmpeg", "-v", "error", "-i", (dir.path() / name).string(), "-f", "srt", "pipe:1"});
    ASSERT_TRUE(srt) << name;
    EXPECT_EQ(parse_srt(*srt), cues) << name;
  }
}

// ------------------------------------------------------------ project files

TEST(ProjectCaptions, SaveLoadAndImport) {
  TempDir dir;
  EXPECT_TRUE(load_srt(dir.path()).empty());
  std::vector<CaptionCue> cues = {{0, 1000, "a"}, {1000, 2000, "b"}};
  ASSERT_TRUE(save_srt(dir.path(), cues));
  EXPECT_EQ(load_srt(dir.path()), cues);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".captions.srt.tmp"));

  // An upper-case VTT extension reads as WebVTT (an SRT reading would keep the header).
  write_text(dir.path() / "in.VTT", "WEBVTT\n\nNOTE x\n\n00:01.000 --> 00:02.000\nimported\n");
  auto imported = import_captions(dir.path(), dir.path() / "in.VTT");
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(*imported, (std::vector<CaptionCue>{{1000, 2000, "imported"}}));
  EXPECT_EQ(load_srt(dir.path()), *imported);

  write_text(dir.path() / "none.srt", "no cues here\n");
  auto none = import_captions(dir.path(), dir.path() / "none.srt");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no cues found in caption file");
  auto missing = import_captions(dir.path(), dir.path() / "missing.srt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "failed to read captions: No such file or directory");
  EXPECT_EQ(load_srt(dir.path()), *imported) << "a failed import keeps the captions";
}

TEST(ProjectCaptions, SplitsCues) {
  std::vector<CaptionCue> cues = {{0, 1000, "Hello world"}};
  EXPECT_FALSE(split_cue(cues, 1, 500));
  EXPECT_FALSE(split_cue(cues, 0, 100));
  EXPECT_FALSE(split_cue(cues, 0, 120));
  EXPECT_FALSE(split_cue(cues, 0, 880));
  EXPECT_EQ(cues.size(), 1u);
  ASSERT_TRUE(split_cue(cues, 0, 500));
  EXPECT_EQ(cues, (std::vector<CaptionCue>{{0, 500, "Hello"}, {500, 1000, "world"}}));

  std::vector<CaptionCue> one = {{0, 1000, "x"}, {1000, 2000, "next"}};
  ASSERT_TRUE(split_cue(one, 0, 600));
  EXPECT_EQ(one, (std::vector<CaptionCue>{{0, 600, "x"}, {600, 1000, "x"}, {1000, 2000, "next"}}));

  std::vector<CaptionCue> chinese = {{0, 1000, "\u4F60\u597D\u4E16\u754C\u554A"}};
  ASSERT_TRUE(split_cue(chinese, 0, 300));
  EXPECT_EQ(chinese[0].text, "\u4F60\u597D");
  EXPECT_EQ(chinese[1].text, "\u4E16\u754C\u554A");

  std::vector<CaptionCue> tiny = {{0, 200, "ab"}};
  EXPECT_FALSE(split_cue(tiny, 0, 100)) << "no time lies 120 ms from both ends";
}

TEST(ProjectCaptions, CueStyles) {
  TempDir dir;
  EXPECT_EQ(load_cue_styles(dir.path(), 2), std::vector<CueStyle>(2));
  ASSERT_TRUE(save_cue_styles(dir.path(), {}));
  EXPECT_EQ(read_text(dir.path() / "caption_styles.json"), "[]");

  std::vector<CueStyle> styles = {{"#FF0000", std::nullopt, true, 20.0f}, {}};
  ASSERT_TRUE(save_cue_styles(dir.path(), styles));
  EXPECT_EQ(read_text(dir.path() / "caption_styles.json"),
            "[\n  {\n    \"color\": \"#FF0000\",\n    \"highlight\": null,\n    \"bold\": true,\n    \"size\": 20.0\n  },\n"
            "  {\n    \"color\": null,\n    \"highlight\": null,\n    \"bold\": false,\n    \"size\": null\n  }\n]");
  EXPECT_EQ(load_cue_styles(dir.path(), 5),
            (std::vector<CueStyle>{styles[0], {}, {}, {}, {}}));

  write_text(dir.path() / "caption_styles.json",
             R"([{"bold": true}, {"size": 12, "x": 1}, {}, {}, {}, {}, {"color": "#000000"}])");
  auto loaded = load_cue_styles(dir.path(), 5);
  ASSERT_EQ(loaded.size(), 5u);
  EXPECT_TRUE(loaded[0].bold);
  EXPECT_EQ(loaded[1].size, 12.0f);
  write_text(dir.path() / "caption_styles.json", R"([{"bold": "yes"}])");
  EXPECT_EQ(load_cue_styles(dir.path(), 1), std::vector<CueStyle>(1));
}

}  // namespace
}  // namespace pivra::captions
