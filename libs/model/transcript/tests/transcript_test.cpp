#include "model/transcript/transcript.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/testing/temp_dir.h"
#include "model/transcript/tests/words.h"

namespace pivra::transcribe {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

using testing::word;

// ------------------------------------------------------------ the file

TEST(TranscriptFile, SavesPrettyAndLoadsBack) {
  TempDir dir;
  Transcript t{"elevenlabs", "en", {word(0, 320, "Hello"), word(400, 700, "world.")}, {}};
  t.words[1].speaker = 1;
  t.words[1].confidence = 0.5f;
  t.segments = group_segments(t.words);
  ASSERT_TRUE(save_transcript(dir.path(), t));
  EXPECT_EQ(read_text(dir.path() / "transcript.json"),
            "{\n"
            "  \"engine\": \"elevenlabs\",\n"
            "  \"language\": \"en\",\n"
            "  \"words\": [\n"
            "    {\n"
            "      \"start_ms\": 0,\n"
            "      \"end_ms\": 320,\n"
            "      \"text\": \"Hello\"\n"
            "    },\n"
            "    {\n"
            "      \"start_ms\": 400,\n"
            "      \"end_ms\": 700,\n"
            "      \"text\": \"world.\",\n"
            "      \"speaker\": 1,\n"
            "      \"confidence\": 0.5\n"
            "    }\n"
            "  ],\n"
            "  \"segments\": [\n"
            "    {\n"
            "      \"start_ms\": 0,\n"
            "      \"end_ms\": 700,\n"
            "      \"text\": \"Hello world.\"\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".transcript.json.tmp"));
  auto back = load_transcript(dir.path());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, t);
}

TEST(TranscriptFile, AbsentLanguageIsNullAndNonFiniteConfidenceNull) {
  TempDir dir;
  Transcript t{"whisper", std::nullopt, {word(0, 10, "x")}, {}};
  t.words[0].confidence = std::numeric_limits<float>::quiet_NaN();
  ASSERT_TRUE(save_transcript(dir.path(), t));
  std::string text = read_text(dir.path() / "transcript.json");
  EXPECT_NE(text.find("\"language\": null"), std::string::npos);
  EXPECT_NE(text.find("\"confidence\": null"), std::string::npos);
  // null reads back as no confidence.
  auto back = load_transcript(dir.path());
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->words[0].confidence);
  EXPECT_FALSE(back->language);
}

TEST(TranscriptFile, LoadingCases) {
  struct Case {
    const char* name;
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"empty object", "{}", true},
      {"trailing white space", "{} \n\t", true},
      {"unknown keys skipped", R"({"engine": "whisper", "x": [1, {"y": 2}], "words": []})", true},
      {"array word", R"({"words": [[0, 320, "Hi"]]})", true},
      {"null speaker", R"({"words": [{"start_ms": 0, "end_ms": 320, "text": "Hi", "speaker": null, "confidence": 0.87}]})", true},
      {"duplicate top key", R"({"engine": "a", "engine": "b"})", false},
      {"duplicate word key", R"({"words": [{"start_ms": 0, "start_ms": 1, "end_ms": 2, "text": "x"}]})", false},
      {"word without text", R"({"words": [{"start_ms": 0, "end_ms": 320}]})", false},
      {"segment without text", R"({"segments": [{"start_ms": 0, "end_ms": 320}]})", false},
      {"fractional time", R"({"words": [{"start_ms": 1.5, "end_ms": 2, "text": "x"}]})", false},
      {"negative time", R"({"words": [{"start_ms": -1, "end_ms": 2, "text": "x"}]})", false},
      {"short array word", R"({"words": [[0, 320]]})", false},
      {"long array word", R"({"words": [[0, 320, "x", 1, 0.5, 9]]})", false},
      {"speaker beyond 32 bits", R"({"words": [{"start_ms": 0, "end_ms": 1, "text": "x", "speaker": 4294967296}]})", false},
      {"words not a list", R"({"words": {}})", false},
      {"text after the object", "{} x", false},
      {"not JSON", "transcript", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_text(dir.path() / "transcript.json", c.text);
    EXPECT_EQ(load_transcript(dir.path()).has_value(), c.valid) << c.name;
  }
  TempDir empty;
  EXPECT_FALSE(load_transcript(empty.path())) << "missing file";
}

TEST(TranscriptFile, ReadsWordsAsWritten) {
  TempDir dir;
  write_text(dir.path() / "transcript.json",
             R"({"words": [{"start_ms": 0, "end_ms": 320, "text": "Hello"},
                          {"start_ms": 0, "end_ms": 320, "text": "Hi", "speaker": null, "confidence": 0.87},
                          [5, 6, "Yo"]]})");
  auto t = load_transcript(dir.path());
  ASSERT_TRUE(t);
  EXPECT_EQ(t->engine, "");
  ASSERT_EQ(t->words.size(), 3u);
  EXPECT_EQ(t->words[0], word(0, 320, "Hello"));
  EXPECT_FALSE(t->words[1].speaker);
  EXPECT_FLOAT_EQ(t->words[1].confidence.value_or(0), 0.87f);
  EXPECT_EQ(t->words[2], word(5, 6, "Yo"));
  // A word without speaker and confidence is written back without the keys.
  ASSERT_TRUE(save_transcript(dir.path(), *t));
  std::string text = read_text(dir.path() / "transcript.json");
  EXPECT_EQ(text.find("\"speaker\""), std::string::npos);
}

TEST(TranscriptFile, FailedWriteKeepsTheOldFile) {
  TempDir dir;
  ASSERT_TRUE(save_transcript(dir.path(), Transcript{"whisper", {}, {}, {}}));
  std::string before = read_text(dir.path() / "transcript.json");
  std::filesystem::create_directory(dir.path() / ".transcript.json.tmp");  // the temporary name is taken
  auto r = save_transcript(dir.path(), Transcript{"elevenlabs", {}, {}, {}});
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  EXPECT_EQ(read_text(dir.path() / "transcript.json"), before);
  EXPECT_FALSE(save_transcript(dir.path() / "missing", Transcript{}));
}

// ------------------------------------------------------------ segments

TEST(GroupSegments, SentenceMarksPausesAndLength) {
  EXPECT_TRUE(group_segments({}).empty());

  std::vector<TranscriptWord> three = {word(0, 100, "Hello,"), word(150, 300, "world."), word(400, 500, "Next")};
  auto s = group_segments(three);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], (TranscriptSegment{0, 300, "Hello, world."}));
  EXPECT_EQ(s[1], (TranscriptSegment{400, 500, "Next"}));

  std::vector<TranscriptWord> thirty;
  for (std::uint64_t i = 0; i < 30; ++i) thirty.push_back(word(i * 100, i * 100 + 90, "w"));
  s = group_segments(thirty);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].text.size(), 24u * 2 - 1);  // 24 words
  EXPECT_EQ(s[0].end_ms, 2390u);
  EXPECT_EQ(s[1].text.size(), 6u * 2 - 1);
  EXPECT_EQ(s[1].start_ms, 2400u);

  // The gap is measured from the last grouped word's end; exactly 900 ms stays.
  EXPECT_EQ(group_segments(std::vector{word(0, 100, "a"), word(1000, 1100, "b")}).size(), 1u);
  EXPECT_EQ(group_segments(std::vector{word(0, 100, "a"), word(1001, 1100, "b")}).size(), 2u);
  // A word starting before the previous ended counts as no gap.
  EXPECT_EQ(group_segments(std::vector{word(500, 2000, "a"), word(100, 200, "b")}).size(), 1u);

  const std::vector<std::pair<std::string, std::size_t>> marks = {
      {"a!", 2}, {"a?", 2}, {"a\n", 2}, {"\u597D\u3002", 2}, {"\u597D\uFF1F", 2}, {"\u597D\uFF01", 2},
      {"a,", 1}, {"a;", 1}, {"\u597D\uFF0C", 1}};
  for (const auto& [text, count] : marks)
    EXPECT_EQ(group_segments(std::vector{word(0, 10, text), word(20, 30, "b")}).size(), count) << text;
}

TEST(GroupSegments, JoinsWordsBySpacingRule) {
  struct Case {
    std::vector<std::string> words;
    std::string text;
  };
  const Case cases[] = {
      {{"Hello,", "world"}, "Hello, world"},
      {{"\u4F60\u597D", "world"}, "\u4F60\u597Dworld"},  // no space after a Chinese word
      {{"\u4F60", "\u597D"}, "\u4F60\u597D"},
      {{"don", "'t"}, "don't"},
      {{"a", "\u4F60"}, "a\u4F60"},
      {{"x", "7"}, "x 7"},
      {{"(", "x"}, "( x"},  // any ASCII before an ASCII letter
      {{"", "x"}, "x"},
  };
  for (const Case& c : cases) {
    std::vector<TranscriptWord> words;
    for (const auto& w : c.words) words.push_back(word(0, 1, w));
    auto s = group_segments(words);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].text, c.text);
  }
}

// ------------------------------------------------------------ speakers

TEST(AssignSpeakers, ByPause) {
  std::vector<TranscriptWord> none;
  EXPECT_EQ(assign_speakers_by_pause(none, 1500), 1u);

  std::vector<TranscriptWord> words = {word(0, 500, "a"), word(600, 900, "b"), word(3000, 3500, "c")};
  EXPECT_EQ(assign_speakers_by_pause(words, 1500), 2u);
  EXPECT_EQ(words[0].speaker, 0u);
  EXPECT_EQ(words[1].speaker, 0u);
  EXPECT_EQ(words[2].speaker, 1u);

  std::vector<TranscriptWord> known = {word(0, 1, "a"), word(5000, 5001, "b")};
  known[0].speaker = known[1].speaker = 3;
  auto copy = known;
  EXPECT_EQ(assign_speakers_by_pause(known, 1500), 1u);
  EXPECT_EQ(known, copy);

  // A known speaker stays; the label goes on flipping by gaps alone.
  std::vector<TranscriptWord> mixed = {word(0, 10, "a"), word(2000, 2010, "b"), word(4000, 4010, "c"),
                                       word(6000, 6010, "d")};
  mixed[1].speaker = 7;
  EXPECT_EQ(assign_speakers_by_pause(mixed, 1500), 3u);
  EXPECT_EQ(mixed[0].speaker, 0u);
  EXPECT_EQ(mixed[1].speaker, 7u);
  EXPECT_EQ(mixed[2].speaker, 0u);
  EXPECT_EQ(mixed[3].speaker, 1u);
}

// ------------------------------------------------------------ filler words

TEST(FillerWords, Classifies) {
  const std::pair<const char*, bool> cases[] = {
      {"um", true}, {"Um,", true}, {"UH.", true}, {"er", true}, {"ah", true}, {"mm", true},
      {"uhh", true}, {"uhm", true}, {"ahh", true}, {"Hmm...", true}, {"mhm", true}, {"uh-huh", true},
      {"\u55EF", true}, {"\u55EF\u3002", true}, {"\u554A\uFF01", true}, {"\u5443", true},
      {"\u989D", true}, {"\u90A3\u4E2A", true}, {"\u5C31\u662F\uFF0C", true},
      {"umm", false}, {"hmmm", false}, {"um-hmm", false}, {"um2", false}, {"", false},
      {"the", false}, {"\u90A3", false}, {"\u00FCm", false},
  };
  for (const auto& [text, filler] : cases) EXPECT_EQ(is_filler_word(text), filler) << text;
}

}  // namespace
}  // namespace pivra::transcribe
