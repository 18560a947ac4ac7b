// The cloud speech-to-text client and the key check against a local server.
#include <chrono>
#include <thread>

#include "model/transcription/tests/job_fixture.h"
#include "net/testing/local_peers.h"

namespace pivra::transcribe_job::testing {
namespace {

using namespace std::chrono_literals;
using net::testing::HttpRequest;
using net::testing::ScriptedServer;

// The form's parts as (name, file name or "", value).
std::vector<std::tuple<std::string, std::string, std::string>> form_parts(const HttpRequest& request) {
  const std::string type = request.headers.at("content-type");
  const std::string boundary = "--" + type.substr(type.find("boundary=") + 9);
  std::vector<std::tuple<std::string, std::string, std::string>> parts;
  std::size_t at = request.body.find(boundary);
  while (at != std::string::npos) {
    const std::size_t start = at + boundary.size();
    if (request.body.compare(start, 2, "--") == 0) break;
    const std::size_t next = request.body.find(boundary, start);
    const std::string part = request.body.substr(start + 2, next - start - 4);  // without the line ends
    const std::size_t head_end = part.find("\r\n\r\n");
    const std::string head = part.substr(0, head_end);
    const auto quoted = [&](std::string_view key) {
      const auto k = head.find(key);
      if (k == std::string::npos) return std::string();
      const auto begin = k + key.size();
      return head.substr(begin, head.find('"', begin) - begin);
    };
    parts.emplace_back(quoted("name=\""), quoted("filename=\""), part.substr(head_end + 4));
    at = next;
  }
  return parts;
}

class CloudClient : public ::testing::Test {
 protected:
  void SetUp() override { make_tone(audio_); }
  ServiceAddresses services() const {
    ServiceAddresses s;
    s.speech_to_text = server_.url("");
    s.allow_loopback_http_for_tests = true;
    return s;
  }
  // The next reply of the server, to any path.
  void answer(int status, std::string body, std::chrono::milliseconds delay = 0ms) {
    std::lock_guard lock(mutex_);
    status_ = status, body_ = std::move(body), delay_ = delay;
  }

  TempDir dir_;
  fs::path audio_ = dir_.path() / ".pivra-transcribe-16k.wav";
  std::mutex mutex_;
  int status_ = 200;
  std::string body_;
  std::chrono::milliseconds delay_{0};
  ScriptedServer server_{[this](const HttpRequest&, int fd) {
    int status;
    std::string body;
    std::chrono::milliseconds delay;
    {
      std::lock_guard lock(mutex_);
      status = status_, body = body_, delay = delay_;
    }
    std::this_thread::sleep_for(delay);
    ScriptedServer::reply(fd, status, body, "Content-Type: application/json\r\n");
  }};
};

TEST_F(CloudClient, UploadsTheFormAndMapsTheReply) {
  answer(200, R"({"language_code": "de", "words": [
      {"text": "Hallo", "start": 0.5, "end": 0.9, "type": "word", "speaker_id": "speaker_1", "confidence": 0.75},
      {"text": " ", "start": 0.9, "end": 1.0, "type": "spacing", "speaker_id": "speaker_1"},
      {"text": "zusammen.", "start": 1.0, "end": 1.4, "type": "word", "speaker_id": "SPEAKER_02"},
      {"text": "Ja", "start": 2.0, "end": 2.2, "speaker_id": "guest"},
      {"text": "gut", "start": 2.3, "end": 2.5, "speaker_id": 3}]})");
  for (const std::optional<std::string>& language : {std::optional<std::string>("de"), std::optional<std::string>()}) {
    SCOPED_TRACE(language.value_or("no language"));
    const std::size_t before = server_.requests().size();
    auto t = run_elevenlabs("key-123", audio_, language, 1000, nullptr, services());
    ASSERT_TRUE(t) << t.error().text;
    EXPECT_EQ(t->engine, "elevenlabs");
    EXPECT_EQ(t->language, "de");
    const std::vector<transcribe::TranscriptWord> words = {{1500, 1900, "Hallo", 1, 0.75f},
                                                           {2000, 2400, "zusammen.", 2, std::nullopt},
                                                           {3000, 3200, "Ja", std::nullopt, std::nullopt},
                                                           {3300, 3500, "gut", 3, std::nullopt}};
    EXPECT_EQ(t->words, words);

    ASSERT_EQ(server_.requests().size(), before + 1);
    const HttpRequest request = server_.requests().back();
    EXPECT_TRUE(request.line.starts_with("POST /v1/speech-to-text ")) << request.line;
    EXPECT_EQ(request.headers.at("xi-api-key"), "key-123");
    std::vector<std::tuple<std::string, std::string, std::string>> expected = {
        {"model_id", "", "scribe_v1"}, {"timestamps_granularity", "", "word"}};
    if (language) expected.emplace_back("language_code", "", *language);
    expected.emplace_back("file", ".pivra-transcribe-16k.wav", read_text(audio_));
    EXPECT_EQ(form_parts(request), expected);
    EXPECT_NE(request.body.find("Content-Type: audio/wav\r\n"), std::string::npos);
  }
}

TEST_F(CloudClient, ErrorsCarryTheServiceOrTransportText) {
  struct Case {
    int status;
    const char* body;
    std::string error;
  };
  const Case cases[] = {
      {200, R"({"detail": "quota exceeded"})", "quota exceeded"},
      {200, R"({"detail": {"status": "x", "message": "bad audio"}})", "bad audio"},
      {200, R"({"detail": 5})", "ElevenLabs error"},
      {200, R"({"text": "no words"})", "ElevenLabs response has no words[]"},
      {401, R"({"detail": "invalid key"})", "ElevenLabs request failed: HTTP status 401"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    answer(c.status, c.body);
    auto t = run_elevenlabs("k", audio_, std::nullopt, 0, nullptr, services());
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().text, c.error);
    EXPECT_FALSE(t.error().cancelled);
  }
  answer(200, "<html>");
  auto not_json = run_elevenlabs("k", audio_, std::nullopt, 0, nullptr, services());
  ASSERT_FALSE(not_json);
  EXPECT_TRUE(not_json.error().text.starts_with("ElevenLabs response parse: ")) << not_json.error().text;
  EXPECT_GT(not_json.error().text.size(), std::string_view("ElevenLabs response parse: ").size());

  answer(200, std::string(10 * 1024 * 1024 + 1, ' '));
  auto huge = run_elevenlabs("k", audio_, std::nullopt, 0, nullptr, services());
  ASSERT_FALSE(huge);
  EXPECT_TRUE(huge.error().text.starts_with("ElevenLabs read body: ")) << huge.error().text;

  auto no_file = run_elevenlabs("k", dir_.path() / "missing.wav", std::nullopt, 0, nullptr, services());
  ASSERT_FALSE(no_file);
  EXPECT_EQ(no_file.error().text, "read audio: No such file or directory");

  ServiceAddresses plain = services();
  plain.allow_loopback_http_for_tests = false;
  const std::size_t before = server_.requests().size();
  auto refused = run_elevenlabs("k", audio_, std::nullopt, 0, nullptr, plain);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text.starts_with("ElevenLabs request failed: refusing")) << refused.error().text;
  EXPECT_EQ(server_.requests().size(), before);  // the key never left
}

TEST_F(CloudClient, CancelReturnsWhileTheUploadGoesOn) {
  answer(200, R"({"words": []})", 5000ms);
  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    std::this_thread::sleep_for(200ms);
    cancel = true;
  });
  const auto started = std::chrono::steady_clock::now();
  auto t = run_elevenlabs("k", audio_, std::nullopt, 0, &cancel, services());
  const auto took = std::chrono::steady_clock::now() - started;
  canceller.join();
  ASSERT_FALSE(t);
  EXPECT_TRUE(t.error().cancelled);
  EXPECT_EQ(t.error().text, "cancelled");
  EXPECT_LT(took, 2500ms) << "the answer comes after 5 s";
  // The server still gets the upload, whose answer is dropped.
  for (int i = 0; i < 100 && server_.requests().empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(CloudClient, TheKeyCheckAsksForTheUser) {
  answer(200, R"({"subscription": {}})");
  EXPECT_TRUE(validate_elevenlabs_key("good", services()));
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_TRUE(server_.requests()[0].line.starts_with("GET /v1/user ")) << server_.requests()[0].line;
  EXPECT_EQ(server_.requests()[0].headers.at("xi-api-key"), "good");
  answer(401, R"({"detail": "invalid api key"})");
  EXPECT_FALSE(validate_elevenlabs_key("bad", services()));
  ServiceAddresses nobody = services();
  nobody.speech_to_text = "http://127.0.0.1:1";
  EXPECT_FALSE(validate_elevenlabs_key("good", nobody));
  ServiceAddresses plain = services();
  plain.allow_loopback_http_for_tests = false;
  EXPECT_FALSE(validate_elevenlabs_key("good", plain));
  EXPECT_EQ(server_.requests().size(), 2u);
}

}  // namespace
}  // namespace pivra::transcribe_job::testing
