// Model downloads from a local server: progress with and without a length,
// cancelling between pieces, retries, the ".part" file and the address rule.
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "model/transcription/tests/job_fixture.h"
#include "net/testing/local_peers.h"

namespace pivra::transcribe_job::testing {
namespace {

using namespace std::chrono_literals;
using net::testing::HttpRequest;
using net::testing::ScriptedServer;
using net::testing::send_all;

constexpr std::size_t kBodySize = 300000;

// The ggml mark a model begins with, then bytes that are no text.
std::string model_bytes() {
  std::string body(kBodySize, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 % 251);
  body.replace(0, 4, "lmgg");
  return body;
}

// "/length/<file>" and "/no-length/<file>" send the body in ten pieces;
// "/stall/<file>" sends one piece and then waits; "/page/<file>" sends a
// 1,000-byte web page; "/breaks/<file>" drops the line halfway and sends
// the rest for a range; anything else is a 404.
class ModelServer : public ScriptedServer {
 public:
  ModelServer()
      : ScriptedServer([](const HttpRequest& request, int fd) {
          const std::string path = path_of(request);
          const std::string body = model_bytes();
          const bool length = path.starts_with("/length/");
          if (path.starts_with("/page/")) {  // a proxy's or portal's page in the model's place
            reply(fd, 200, "<html>" + std::string(988, ' ') + "</html>");
            return;
          }
          if (path.starts_with("/breaks/")) {  // half the body, then the line drops; a range is sent whole
            const auto range = request.headers.find("range");
            const std::size_t from = range == request.headers.end() ? 0 : std::stoul(range->second.substr(6));
            const std::string rest = body.substr(from);
            (void)send_all(fd, fmt::format("HTTP/1.1 {}\r\nConnection: close\r\nContent-Length: {}\r\n\r\n",
                                           from ? "206 Partial Content" : "200 OK", rest.size()));
            (void)send_all(fd, from ? std::string_view(rest) : std::string_view(rest).substr(0, rest.size() / 2));
            return;
          }
          if (!length && !path.starts_with("/no-length/") && !path.starts_with("/stall/")) {
            reply(fd, 404, "no such model");
            return;
          }
          std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
          if (length) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
          if (!send_all(fd, head + "\r\n")) return;
          const std::size_t piece = body.size() / 10;
          for (std::size_t at = 0; at < body.size(); at += piece) {
            if (!send_all(fd, std::string_view(body).substr(at, piece))) return;
            if (path.starts_with("/stall/")) {
              std::this_thread::sleep_for(3s);
              return;
            }
            std::this_thread::sleep_for(5ms);
          }
        }) {}
};

TEST(ModelDownload, ProgressStaysBelowTheEndWithOrWithoutALength) {
  ModelServer server;
  TempDir dir;
  struct Case {
    const char* path;
    std::uint64_t assumed_size;
  };
  // Without a length the assumed size is a third of the real one.
  for (const Case c : {Case{"/length/ggml-tiny.bin", 1}, Case{"/no-length/ggml-tiny.bin", kBodySize / 3}}) {
    SCOPED_TRACE(c.path);
    const fs::path destination = dir.path() / "ggml-tiny.part";
    write_text(destination, "older, longer content than the new file's first piece ...");
    std::vector<std::uint8_t> seen;
    auto done = download_model_file(server.url(c.path), destination, nullptr, c.assumed_size,
                                    [&](std::uint8_t p) { seen.push_back(p); });
    ASSERT_TRUE(done) << done.error().text;
    EXPECT_EQ(read_text(destination), model_bytes());
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());  // only changes are reported
    EXPECT_GE(seen.front(), 1);
    EXPECT_EQ(seen.back(), 99);
    if (c.assumed_size == 1) {
      EXPECT_GE(seen.size(), 5u);
    }
  }
  auto missing = download_model_file(server.url("/elsewhere/ggml-tiny.bin"), dir.path() / "x.part", nullptr, 1, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "HTTP status 404");
  EXPECT_FALSE(fs::exists(dir.path() / "x.part"));  // an error status writes nothing
}

TEST(ModelDownload, CancelEndsAfterThePieceAndWhileTheServerStalls) {
  ModelServer server;
  TempDir dir;
  std::atomic<bool> cancel{false};
  // After a piece.
  auto after_piece = download_model_file(server.url("/length/ggml-tiny.bin"), dir.path() / "a.part", &cancel, 1,
                                         [&](std::uint8_t) { cancel = true; });
  ASSERT_FALSE(after_piece);
  EXPECT_TRUE(after_piece.error().cancelled);
  EXPECT_EQ(after_piece.error().text, "cancelled");
  EXPECT_LE(fs::file_size(dir.path() / "a.part"), 65536u * 2);

  // While nothing arrives.
  cancel = false;
  std::thread canceller([&] {
    std::this_thread::sleep_for(300ms);
    cancel = true;
  });
  const auto started = std::chrono::steady_clock::now();
  auto stalled = download_model_file(server.url("/stall/ggml-tiny.bin"), dir.path() / "b.part", &cancel, 1, {});
  canceller.join();
  ASSERT_FALSE(stalled);
  EXPECT_TRUE(stalled.error().cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
}

class JobDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    make_project(project(), {store::TrackKind::mic_audio});
    ::unsetenv("WHISPER_STANDIN_MODE");
  }
  fs::path project() const { return dir_.path() / "rec.cobrune"; }
  fs::path models() const { return dir_.path() / "config/models"; }
  TranscribeRequest request(std::string_view prefix) const {
    TranscribeRequest r;
    r.project_dir = project();
    r.tool_path = standin_tool().string();
    r.model = settings::WhisperModel::tiny;
    r.models_dir = models();
    r.services.models = server_.url(prefix);
    r.services.allow_loopback_http_for_tests = true;
    return r;
  }
  ModelServer server_;
  TempDir dir_;
};

TEST_F(JobDownload, AMissingModelIsDownloadedWithProgressThenUsed) {
  Recorder recorder;
  worker(request("/length/"), recorder.reports());
  const auto seen = recorder.seen();
  ASSERT_GE(seen.size(), 7u);
  EXPECT_EQ(seen[0], running(5, "transcribing"));
  EXPECT_EQ(seen[1], running(0, "downloading"));
  // Growing percentages below 100, then 100 once the file is in place.
  std::size_t i = 2;
  for (; seen[i].state.progress < 100; ++i) {
    EXPECT_EQ(seen[i].message, "downloading");
    EXPECT_GT(seen[i].state.progress, seen[i - 1].state.progress);
  }
  EXPECT_GT(i, 3u);
  EXPECT_EQ(std::vector<Report>(seen.begin() + static_cast<std::ptrdiff_t>(i), seen.end()),
            (std::vector<Report>{running(100, "downloading"), running(15, "transcribing"),
                                 running(95, "transcribing"), done_with_cues(1)}));
  EXPECT_EQ(read_text(models() / "ggml-tiny.bin"), model_bytes());
  EXPECT_EQ(leftovers(dir_.path()), std::vector<std::string>{});
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(ScriptedServer::path_of(server_.requests()[0]), "/length/ggml-tiny.bin");

  // A model file already there: no download at all.
  Recorder again;
  worker(request("/length/"), again.reports());
  EXPECT_EQ(again.seen(), (std::vector<Report>{running(5, "transcribing"), running(15, "transcribing"),
                                               running(95, "transcribing"), done_with_cues(1)}));
  EXPECT_EQ(server_.requests().size(), 1u);
}

// A model file that is none (a web page an earlier download kept under its
// name) is not taken for the model: it is downloaded again over it.
TEST_F(JobDownload, AModelFileThatIsNoModelIsDownloadedAgain) {
  fs::create_directories(models());
  write_text(models() / "ggml-tiny.bin", "<html>" + std::string(988, ' ') + "</html>");
  Recorder recorder;
  worker(request("/length/"), recorder.reports());
  EXPECT_EQ(recorder.seen().back(), done_with_cues(1));
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(read_text(models() / "ggml-tiny.bin"), model_bytes());
}

// A failed download leaves nothing that is no model; what a cancel kept of
// the model stays as its part file, for the next download to go on from.
TEST_F(JobDownload, FailedDownloadsLeaveNoPartFileButACancelKeepsTheModelsBeginning) {
  struct Case {
    const char* name;
    std::string prefix;
    bool cancel_on_progress;
    bool allow_loopback;
    std::size_t requests;
    Report last;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"three attempts", "/missing/", false, true, 3, failed("HTTP status 404"), {}},
      {"a web page for the model", "/page/", false, true, 3,
       failed(manager::translate("transcribe-model-not-a-model", {{"got", "1.0 KB"}})), {}},
      {"a cancel ends the attempts", "/length/", true, true, 1, {job::JobState::cancelled(), "", {}}, {"ggml-tiny.part"}},
      {"plain http refused", "/length/", false, false, 0,
       failed("refusing a service address that is not https: " + server_.url("/length")), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = server_.requests().size();
    Recorder recorder;
    JobReports reports = recorder.reports();
    if (c.cancel_on_progress) {
      auto patch = reports.patch;
      reports.patch = [&recorder, patch](const job::JobState& s, const std::string& m, std::optional<json::Value> r) {
        if (m == "downloading" && s.progress > 0) recorder.cancel = true;
        patch(s, m, std::move(r));
      };
    }
    TranscribeRequest r = request(c.prefix);
    r.services.allow_loopback_http_for_tests = c.allow_loopback;
    worker(r, reports);
    const auto seen = recorder.seen();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[1], running(0, "downloading"));
    EXPECT_EQ(seen.back(), c.last);
    EXPECT_EQ(server_.requests().size() - before, c.requests);
    EXPECT_FALSE(fs::exists(models() / "ggml-tiny.bin"));
    EXPECT_EQ(leftovers(dir_.path()), c.left);
    fs::remove(models() / "ggml-tiny.part");
  }
}

// A download whose line drops halfway keeps what came and asks the server
// for the rest only; the model is whole, byte for byte.
TEST_F(JobDownload, ADroppedDownloadGoesOnFromWhereItBrokeOff) {
  Recorder recorder;
  worker(request("/breaks/"), recorder.reports());
  EXPECT_EQ(recorder.seen().back(), done_with_cues(1));
  EXPECT_EQ(read_text(models() / "ggml-tiny.bin"), model_bytes());
  EXPECT_EQ(leftovers(dir_.path()), std::vector<std::string>{});
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].headers.contains("range"));
  ASSERT_TRUE(requests[1].headers.contains("range"));
  EXPECT_EQ(requests[1].headers.at("range"), fmt::format("bytes={}-", kBodySize / 2));
}

TEST(ModelDownload, TwoDownloadsOfOneModelMakeOneRequestAndBothFindTheFile) {
  ModelServer server;
  TempDir dir;
  ServiceAddresses services;
  services.models = server.url("/length/");
  services.allow_loopback_http_for_tests = true;
  std::atomic<int> progress_calls{0};
  auto fetch = [&] {
    return ensure_model_file(settings::WhisperModel::tiny, dir.path() / "models", services, nullptr,
                             [&](std::uint8_t) { ++progress_calls; });
  };
  std::optional<Result<fs::path>> first, second;
  std::thread a([&] { first = fetch(); });
  std::thread b([&] { second = fetch(); });
  a.join();
  b.join();
  ASSERT_TRUE(*first) << first->error().text;
  ASSERT_TRUE(*second) << second->error().text;
  EXPECT_EQ(**first, dir.path() / "models/ggml-tiny.bin");
  EXPECT_EQ(read_text(**first), model_bytes());
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});

  // A cancel ends the wait for another download of the same file.
  std::atomic<bool> cancel{true};
  ServiceAddresses stalling = services;
  stalling.models = server.url("/stall/");
  std::thread c([&] { (void)ensure_model_file(settings::WhisperModel::base, dir.path() / "models", stalling, nullptr, {}); });
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (server.requests().size() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(server.requests().size(), 2u);
  auto waited = ensure_model_file(settings::WhisperModel::base, dir.path() / "models", stalling, &cancel, {});
  ASSERT_FALSE(waited);
  EXPECT_TRUE(waited.error().cancelled);
  c.join();
}

TEST(ServiceAddresses, TheEnvironmentNamesALocalServerButNoPlainHttpElsewhere) {
  struct Case {
    const char* models;  // none: unset
    std::string expected;  // the model's address, or the refusal
  };
  const Case cases[] = {
      {nullptr, "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-base.bin"},
      {"  ", "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-base.bin"},
      {"http://127.0.0.1:8123/m/", "http://127.0.0.1:8123/m/ggml-base.bin"},
      {"https://mirror.example/whisper", "https://mirror.example/whisper/ggml-base.bin"},
      {"http://mirror.example/whisper", "refusing a service address that is not https: http://mirror.example/whisper"},
  };
  for (const Case& c : cases) {
    if (c.models) ::setenv("PIVRA_MODELS_URL", c.models, 1);
    else ::unsetenv("PIVRA_MODELS_URL");
    const ServiceAddresses services = ServiceAddresses::from_environment();
    auto url = service_url(services, services.models, "ggml-base.bin");
    EXPECT_EQ(url ? *url : url.error().text, c.expected) << (c.models ? c.models : "unset");
    EXPECT_EQ(services.speech_to_text, "https://api.elevenlabs.io");
  }
  ::unsetenv("PIVRA_MODELS_URL");
}

}  // namespace
}  // namespace pivra::transcribe_job::testing
