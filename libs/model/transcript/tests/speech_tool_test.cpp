// The engines' output read into transcripts, the tool's stamps, finding the
// tool, and ffmpeg's 16 kHz conversion. Running the tool itself is tested
// with its stand-in beside the transcription job.
#include "model/transcript/speech_tool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "base/child_process.h"
#include "base/testing/temp_dir.h"

namespace pivra::transcribe {
namespace {

namespace fs = std::filesystem;

json::Value parse(const char* text) {
  auto v = json::parse_str(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

TranscriptWord w(std::uint64_t start, std::uint64_t end, std::string text, std::optional<std::uint32_t> speaker = {},
                 std::optional<float> confidence = {}) {
  return {start, end, std::move(text), speaker, confidence};
}

TEST(WhisperTime, ConvertsNumbersAndClockTexts) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  const std::pair<WTime0, std::optional<std::uint64_t>> cases[] = {
      {{std::uint64_t{750}}, 750},
      {{std::string("00:00:01,230")}, 1230},
      {{std::string("00:00:02,5")}, 2500},
      {{std::string("00:00:02.05")}, 2050},
      {{std::string("01:02.050")}, 62050},
      {{std::string("1:00:00.0009")}, 3600000},  // digits past the third are ignored
      {{std::string("0:01.2x3")}, 1230},         // other characters are skipped
      {{std::string(" 1500 ")}, 1500},
      {{std::string("+1500")}, 1500},
      {{std::string("00:03")}, 3000},
      {{std::string("1:2:3:4")}, std::nullopt},
      {{std::string("1:2:.5")}, std::nullopt},
      {{std::string("a:00:01")}, std::nullopt},
      {{std::string("-1:00:01")}, std::nullopt},
      {{std::string("00:+1")}, std::nullopt},
      {{std::string("1.5")}, std::nullopt},
      {{std::string("")}, std::nullopt},
      // Hours and minutes that overflow the range stop at its end.
      {{std::string("18446744073709551615:00:00")}, kMax},
      {{std::string("5124095576030432:00:00")}, kMax},
      {{std::string("0:307445734561825861:00")}, kMax},
      {{std::string("99999999999999999999:00:00")}, std::nullopt},  // not a 64-bit number
  };
  for (const auto& [time, ms] : cases) {
    SCOPED_TRACE(std::holds_alternative<std::string>(time.value) ? std::get<std::string>(time.value) : "number");
    EXPECT_EQ(parse_whisper_time(time), ms);
  }
}

TEST(WhisperOutput, TokensAndSegmentsBecomeWords) {
  struct Case {
    const char* name;
    const char* document;
    std::uint64_t offset;
    std::vector<TranscriptWord> words;
  };
  const Case cases[] = {
      {"tokens, special and bracketed ones left out", R"({"transcription": [{"text": "ignored", "tokens": [
          {"text": "[_BEG_]", "offsets": {"from": 0, "to": 0}},
          {"text": " Hello", "offsets": {"from": 0, "to": 480}},
          {"text": "  ", "offsets": {"from": 480, "to": 490}},
          {"text": " untimed"},
          {"text": " [BLANK_AUDIO]", "offsets": {"from": 500, "to": 900}},
          ["world", [480, 900]]]}]})",
       1500, {w(1500, 1980, "Hello"), w(1980, 2400, "world")}},
      {"segments without tokens", R"({"transcription": [
          {"timestamps": {"from": "00:00:01,230", "to": "00:00:02,5"}, "text": " Hi "},
          {"timestamps": ["01:02.050", 62100], "text": "there"},
          {"timestamps": {"from": "1:2:3:4", "to": 5}, "text": "skipped"},
          {"timestamps": {"from": 1, "to": 2}, "text": "  "},
          {"timestamps": {"from": 1, "to": 2}},
          {"text": "no stamps"},
          [null, null, "array form, no stamps"],
          {"offsets": {"from": 0, "to": 1}, "text": "segment offsets are not stamps"}]})",
       0, {w(1230, 2500, "Hi"), w(62050, 62100, "there")}},
      {"a token list wins over the segment's text", R"([[[{"from": 0, "to": 1}, [], "text"]]])", 0, {}},
      {"no segments", R"({"transcription": []})", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = parse_whisper_json(parse(c.document), c.offset);
    ASSERT_TRUE(t) << t.error().text;
    EXPECT_EQ(t->engine, "whisper");
    EXPECT_EQ(t->language, std::nullopt);
    EXPECT_EQ(t->words, c.words);
    EXPECT_EQ(t->segments, group_segments(c.words));
  }
}

TEST(WhisperOutput, StructuralErrorsFailTheWholeDocument) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"segments": []})", "whisper output: missing field `transcription`"},
      {R"({"transcription": {}})", "a sequence"},
      {R"([])", "struct WOutput with 1 element"},
      {R"([[], []])", "fewer elements in array"},
      {R"(7)", "struct WOutput"},
      {R"({"transcription": [[null, null]]})", "struct WTranscription with 3 elements"},
      {R"({"transcription": [[null, null, null, null]]})", "fewer elements in array"},
      {R"({"transcription": [true]})", "struct WTranscription"},
      {R"({"transcription": [{"text": 5}]})", "a string"},
      {R"({"transcription": [{"timestamps": {"from": 1.5, "to": 2}}]})",
       "data did not match any variant of untagged enum WTime0"},
      {R"({"transcription": [{"timestamps": {"from": -3, "to": 2}}]})",
       "data did not match any variant of untagged enum WTime0"},
      {R"({"transcription": [{"tokens": [{"offsets": null}]}]})", "missing field `text`"},
  };
  for (const auto& [document, message] : cases) {
    auto t = parse_whisper_json(parse(document), 0);
    ASSERT_FALSE(t) << document;
    EXPECT_TRUE(t.error().text.starts_with("whisper output: ")) << t.error().text;
    EXPECT_NE(t.error().text.find(message), std::string::npos) << document << ": " << t.error().text;
    EXPECT_FALSE(t.error().cancelled);
  }
}

TEST(CloudReply, WordsSpeakersAndConfidences) {
  auto t = parse_elevenlabs(parse(R"J({"language_code": "en", "words": [
      {"text": "Hello", "start": 1.2345, "end": 1.5, "type": "word", "speaker_id": "speaker_1", "confidence": 0.5},
      {"text": " ", "start": 1.5, "end": 1.6, "type": "spacing"},
      {"text": "(laughs)", "start": 1.6, "end": 1.7, "type": "audio_event"},
      {"text": "there", "start": 2, "speaker_id": "SPEAKER_02"},
      {"text": "guest", "start": 3, "end": 3.5, "speaker_id": "guest"},
      {"text": "three", "start": 4, "end": 4.5, "speaker_id": 3},
      {"text": "fallback", "start": 5, "end": 5.5, "speaker": " 7 "},
      {"text": "nulled", "start": 6, "end": 6.5, "speaker_id": null, "speaker": 8},
      {"text": "negative", "start": -1, "end": "x", "speaker_id": -1},
      {"text": "big", "start": 7, "end": 7, "speaker_id": 4294967296},
      {"text": "  ", "start": 8},
      {"text": 5, "start": 8},
      {"start": 8},
      "not an object",
      {"text": "typed", "type": 5, "start": 9, "end": 9.25}]})J"),
                           1000);
  ASSERT_TRUE(t) << t.error().text;
  EXPECT_EQ(t->engine, "elevenlabs");
  EXPECT_EQ(t->language, "en");
  const std::vector<TranscriptWord> words = {
      w(2234, 2500, "Hello", 1, 0.5f), w(3000, 3000, "there", 2), w(4000, 4500, "guest"),
      w(5000, 5500, "three", 3),       w(6000, 6500, "fallback", 7), w(7000, 7500, "nulled"),
      w(1000, 1000, "negative"),       w(8000, 8000, "big"),         w(10000, 10250, "typed")};
  EXPECT_EQ(t->words, words);
  EXPECT_EQ(t->segments, group_segments(words));

  auto empty = parse_elevenlabs(parse(R"({"words": [], "language_code": 3})"), 0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->words.empty());
  EXPECT_EQ(empty->language, std::nullopt);
  for (const char* reply : {R"({"text": "x"})", R"({"words": {}})", R"([])"}) {
    auto bad = parse_elevenlabs(parse(reply), 0);
    ASSERT_FALSE(bad) << reply;
    EXPECT_EQ(bad.error().text, "ElevenLabs response has no words[]");
  }
}

TEST(WhisperTool, FoundInTheSettingThenWellKnownPathsThenPath) {
  testing::TempDir dir;
  const auto make_tool = [](const fs::path& p) {
    fs::create_directories(p.parent_path());
    testing::write_text(p, "#!/bin/sh\n");
    fs::permissions(p, fs::perms::owner_all);
  };
  const fs::path custom = dir.path() / "custom/whisper-cli", known = dir.path() / "known/whisper-cpp",
                 on_path = dir.path() / "bin/whisper-cli";
  make_tool(custom);
  make_tool(known);
  make_tool(on_path);
  const std::string known_text = known.string(), missing = (dir.path() / "missing").string();
  const std::string_view well_known[] = {missing, known_text};
  const std::string path_list = (dir.path() / "bin").string();
  EXPECT_EQ(find_whisper_cli_in(custom.string(), well_known, path_list), custom.string());
  EXPECT_EQ(find_whisper_cli_in(missing, well_known, path_list), known_text);
  EXPECT_EQ(find_whisper_cli_in(missing, std::span(well_known, 1), path_list), on_path.string());
  EXPECT_EQ(find_whisper_cli_in(std::nullopt, {}, path_list), on_path.string());
  EXPECT_EQ(find_whisper_cli_in(std::nullopt, {}, missing), std::nullopt);
  EXPECT_EQ(whisper_output_base("/p/.pivra-transcribe-16k.wav"), fs::path("/p/.pivra-transcribe-16k.transcript"));
}

TEST(AudioConversion, MakesSixteenKilohertzMonoWithRealFfmpeg) {
  testing::TempDir dir;
  const fs::path input = dir.path() / "audio_mic.wav";
  auto made = base::run_to_end({"ffmpeg", "-hide_banner", "-nostdin", "-y", "-f", "lavfi", "-i",
                                "sine=frequency=440:duration=0.5:sample_rate=48000", "-ac", "2", input.string()},
                               {});
  ASSERT_TRUE(made && made->status.success());
  auto out = prepare_audio_16k("ffmpeg", input, dir.path());
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_EQ(*out, dir.path() / ".pivra-transcribe-16k.wav");
  auto probe = base::run_to_end({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels",
                                 "-of", "csv=p=0", out->string()},
                                {base::Stdio::null, base::Stdio::pipe, base::Stdio::null});
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->out, "pcm_s16le,16000,1\n");

  // A file ffmpeg cannot read: its last line of standard error.
  testing::write_text(dir.path() / "broken.wav", "not audio");
  auto broken = prepare_audio_16k("ffmpeg", dir.path() / "broken.wav", dir.path());
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().text.starts_with("audio convert failed: ")) << broken.error().text;
  EXPECT_GT(broken.error().text.size(), std::string_view("audio convert failed: ").size());
  EXPECT_NE(broken.error().text, "audio convert failed: ffmpeg error");

  auto missing = prepare_audio_16k((dir.path() / "no-ffmpeg").string(), input, dir.path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "failed to run ffmpeg: No such file or directory");
  // A converter that fails without a word.
  auto quiet = run_media_converter("false", {}, dir.path() / "x.wav", "audio mix");
  ASSERT_FALSE(quiet);
  EXPECT_EQ(quiet.error().text, "audio mix failed: ffmpeg error");
}

}  // namespace
}  // namespace pivra::transcribe
