// The transcription job end to end with real ffmpeg and the stand-in speech
// tool: its reports, the files it leaves, the tool's arguments, cancelling.
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "base/testing/tools_on_path.h"
#include "i18n/manager.h"
#include "model/transcript/captions.h"
#include "model/transcription/tests/job_fixture.h"

namespace pivra::transcribe_job::testing {
namespace {

using namespace std::chrono_literals;
using settings::TranscriptAudioTrack;
using settings::TranscriptionProvider;
using store::TrackKind;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

class TranscribeJob : public ::testing::Test {
 protected:
  void SetUp() override {
    manager::init("en-US", {});
    ::setenv("WHISPER_STANDIN_ARGS", args_file().c_str(), 1);
    fs::create_directories(models());
    write_text(models() / "ggml-base.bin", "lmgg model");  // the ggml mark, then anything
  }
  void TearDown() override {
    ::unsetenv("WHISPER_STANDIN_ARGS");
    ::unsetenv("WHISPER_STANDIN_MODE");
  }
  fs::path project() const { return dir_.path() / "rec.cobrune"; }
  fs::path models() const { return dir_.path() / "models"; }
  fs::path args_file() const { return dir_.path() / "args.txt"; }
  TranscribeRequest request() const {
    TranscribeRequest r;
    r.project_dir = project();
    r.provider = TranscriptionProvider::whisper;
    r.tool_path = standin_tool().string();
    r.models_dir = models();
    r.offset_ms = 1500;
    return r;
  }
  // The value after an argument, or none when the tool did not get it.
  std::optional<std::string> argument(std::string_view name) const {
    const auto lines = lines_of(read_text(args_file()));
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
      if (lines[i] == name) return lines[i + 1];
    return std::nullopt;
  }

  TempDir dir_;
};

TEST_F(TranscribeJob, ReportsEachStageAndSavesTranscriptAndCaptions) {
  make_project(project(), {TrackKind::mic_audio});
  Recorder recorder;
  worker(request(), recorder.reports());
  EXPECT_EQ(recorder.seen(), (std::vector<Report>{running(5, "transcribing"), running(15, "transcribing"),
                                                  running(95, "transcribing"), done_with_cues(1)}));
  auto transcript = transcribe::load_transcript(project());
  ASSERT_TRUE(transcript);
  EXPECT_EQ(transcript->engine, "whisper");
  ASSERT_EQ(transcript->words.size(), 2u);
  EXPECT_EQ(transcript->words[0].text, "Hello");
  EXPECT_EQ(transcript->words[0].start_ms, 1500u);  // the offset puts it on the recording's timeline
  EXPECT_EQ(transcript->words[1].end_ms, 2400u);
  const auto cues = captions::load_srt(project());
  ASSERT_EQ(cues.size(), 1u);
  EXPECT_EQ(cues[0].text, "Hello world.");
  EXPECT_EQ(leftovers(project()), std::vector<std::string>{});

  // The tool got the model, the JSON output switches, one-word segments and
  // the converted audio; "auto" sends no language.
  EXPECT_EQ(argument("-m"), (models() / "ggml-base.bin").string());
  EXPECT_EQ(argument("-ml"), "1");
  EXPECT_EQ(argument("-f"), (project() / ".pivra-transcribe-16k.wav").string());
  EXPECT_EQ(argument("-of"), (project() / ".pivra-transcribe-16k.transcript").string());
  EXPECT_EQ(argument("-l"), std::nullopt);
  EXPECT_NE(read_text(args_file()).find("-oj\n"), std::string::npos);
}

TEST_F(TranscribeJob, ChoosesTheAudioTrackAndTheLanguage) {
  struct Case {
    const char* name;
    std::vector<TrackKind> tracks;
    TranscriptAudioTrack track;
    std::optional<std::string> language;
    std::optional<std::string> audio;     // the file the tool got, when it ran
    std::optional<std::string> language_arg;
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {"mic", {TrackKind::mic_audio}, TranscriptAudioTrack::mic, "de", ".pivra-transcribe-16k.wav", "de", {}},
      {"system", {TrackKind::system_audio}, TranscriptAudioTrack::system, "auto", ".pivra-transcribe-16k.wav", {}, {}},
      {"both mixed", {TrackKind::mic_audio, TrackKind::system_audio}, TranscriptAudioTrack::mix, std::nullopt,
       ".pivra-transcribe-mix-16k.wav", {}, {}},
      {"mix of the microphone alone", {TrackKind::mic_audio}, TranscriptAudioTrack::mix, {}, ".pivra-transcribe-16k.wav",
       {}, {}},
      {"mix of system audio alone", {TrackKind::system_audio}, TranscriptAudioTrack::mix, {},
       ".pivra-transcribe-16k.wav", {}, {}},
      {"no microphone", {TrackKind::system_audio}, TranscriptAudioTrack::mic, {}, {}, {}, "no mic track in this recording"},
      {"no system audio", {TrackKind::mic_audio}, TranscriptAudioTrack::system, {}, {}, {},
       "no system audio in this recording"},
      {"no audio at all", {}, TranscriptAudioTrack::mix, {}, {}, {}, "no audio track in this recording"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(project());
    fs::remove(args_file());
    make_project(project(), c.tracks);
    TranscribeRequest r = request();
    r.audio_track = c.track;
    r.language = c.language;
    Recorder recorder;
    worker(r, recorder.reports());
    const auto seen = recorder.seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), running(5, "transcribing"));
    if (c.failure) {
      EXPECT_EQ(seen, (std::vector<Report>{running(5, "transcribing"), failed(*c.failure)}));
      EXPECT_FALSE(fs::exists(args_file()));
    } else {
      EXPECT_EQ(seen.back(), done_with_cues(1));
      EXPECT_EQ(argument("-f"), (project() / *c.audio).string());
      EXPECT_EQ(argument("-l"), c.language_arg);
    }
    EXPECT_EQ(leftovers(project()), std::vector<std::string>{});
  }
}

TEST_F(TranscribeJob, FailuresEndTheJobWithTheirText) {
  make_project(project(), {TrackKind::mic_audio});
  struct Case {
    const char* name;
    const char* mode;
    std::function<void(TranscribeRequest&)> change;
    std::vector<Report> reports;
    bool transcript_saved;
  };
  const std::string no_speech = manager::t("editor-captions-no-speech");
  const Case cases[] = {
      {"the tool fails", "fail", [](TranscribeRequest&) {},
       {running(5, "transcribing"), running(15, "transcribing"), failed("whisper-cli exited with exit status: 1")},
       false},
      {"no speech", "silent", [](TranscribeRequest&) {},
       {running(5, "transcribing"), running(15, "transcribing"), running(95, "transcribing"), failed(no_speech)},
       true},
      {"no tool", "tokens",
       [&](TranscribeRequest& r) { r.tool_path = (dir_.path() / "nowhere/whisper-cli").string(); },
       {running(5, "transcribing"), failed("whisper-cli not found (install whisper.cpp and put whisper-cli on PATH)")},
       false},
      {"a cloud key of spaces", "tokens",
       [](TranscribeRequest& r) {
         r.provider = TranscriptionProvider::elevenlabs;
         r.api_key = "   ";
       },
       {running(5, "transcribing"), failed("ElevenLabs API key is not configured")}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(project() / "transcript.json");
    ::setenv("WHISPER_STANDIN_MODE", c.mode, 1);
    TranscribeRequest r = request();
    c.change(r);
    Recorder recorder;
    worker(r, recorder.reports());
    EXPECT_EQ(recorder.seen(), c.reports);
    EXPECT_EQ(fs::exists(project() / "transcript.json"), c.transcript_saved);
    EXPECT_FALSE(fs::exists(project() / "captions.srt"));
    EXPECT_EQ(leftovers(project()), std::vector<std::string>{});
  }
  // Found on PATH when the setting names no tool.
  ::setenv("WHISPER_STANDIN_MODE", "tokens", 1);
  const auto on_path =
      pivra::testing::tools_on_path.put("whisper-cli", fmt::format("exec '{}' \"$@\"\n", standin_tool().string()));
  TranscribeRequest r = request();
  r.tool_path.reset();
  Recorder recorder;
  worker(r, recorder.reports());
  EXPECT_EQ(recorder.seen().back(), done_with_cues(1));
}

TEST_F(TranscribeJob, CancelStopsTheToolWithinAPollAndLeavesNothing) {
  make_project(project(), {TrackKind::mic_audio});
  ::setenv("WHISPER_STANDIN_MODE", "slow", 1);
  Recorder recorder;
  std::thread job([&] { worker(request(), recorder.reports()); });
  // Wait until the tool has written its output and sleeps.
  const fs::path output = project() / ".pivra-transcribe-16k.transcript.json";
  for (int i = 0; i < 500 && !fs::exists(output); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::exists(output));
  const auto asked = std::chrono::steady_clock::now();
  recorder.cancel = true;
  job.join();
  const auto took = std::chrono::steady_clock::now() - asked;
  // One 120-ms poll and the kill, where the tool would run on for 30 s (the
  // bound leaves room for a loaded machine).
  EXPECT_LT(took, 5s);
  EXPECT_EQ(recorder.seen(), (std::vector<Report>{running(5, "transcribing"), running(15, "transcribing"),
                                                  {job::JobState::cancelled(), "", {}}}));
  EXPECT_EQ(leftovers(project()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(project() / "transcript.json"));
}

TEST(TranscribeJobTable, StartRunsTheBodyOnItsThreadAndReportsToTheTable) {
  TempDir dir;
  const fs::path project = dir.path() / "rec.cobrune";
  make_project(project, {TrackKind::mic_audio});
  fs::create_directories(dir.path() / "models");
  write_text(dir.path() / "models/ggml-tiny.bin", "lmgg model");
  settings::TranscriptionSettings s;
  s.provider = TranscriptionProvider::whisper;
  s.whisper_model = settings::WhisperModel::tiny;
  s.whisper_bin = standin_tool().string();
  s.language = "auto";
  TranscribeRequest r = TranscribeRequest::from_settings(s, project, 0);
  r.models_dir = dir.path() / "models";
  job::JobManager jobs;
  auto id = start(jobs, r);
  ASSERT_TRUE(id) << id.error();
  std::optional<job::JobRow> last;
  for (int i = 0; i < 1000 && !(last && !last->state.active()); ++i) {
    for (auto& row : jobs.take_updates()) last = row;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(last);
  EXPECT_EQ(last->id, *id);
  EXPECT_EQ(last->kind, "transcribe");
  EXPECT_EQ(last->state, job::JobState::done());
  EXPECT_EQ(last->message, "transcribing");
  EXPECT_EQ(last->detail, done_with_cues(1).result);
}

// A thread that cannot be started never leaves its row running: the row
// ends failed with the reason, which the caller gets back too.
TEST(TranscribeStart, AThreadThatCannotStartEndsItsRowFailed) {
  job::JobManager jobs;
  auto handle = jobs.start(std::string(kJobKind));
  ASSERT_TRUE(handle);
  bool body_ran = false;
  auto run = run_on_thread(*handle, TranscribeRequest{}, [&](std::function<void()>) {
    body_ran = false;
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  ASSERT_FALSE(run);
  EXPECT_NE(run.error().find("could not start the transcription thread"), std::string::npos) << run.error();
  EXPECT_FALSE(body_ran);
  std::optional<job::JobRow> last;
  for (auto& row : jobs.take_updates()) last = row;
  ASSERT_TRUE(last);
  EXPECT_EQ(last->state.kind, job::JobState::Kind::failed);
  EXPECT_EQ(last->state.error, run.error());
}

}  // namespace
}  // namespace pivra::transcribe_job::testing
