// Crash reporting: records written by a real fault and by an uncaught
// exception in a child process, their keys and order, scrubbed breadcrumbs;
// the pending list; uploads to a local server (2xx moves, 500 and redirects
// keep; planted links, large files, FIFOs and foreign files are set aside
// unsent; a few per start); which endpoints may be used.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/diag.h"
#include "base/diag_repeat.h"
#include "base/replace_file.h"
#include "base/testing/fault_exit.h"
#include "base/testing/logged.h"
#include "base/testing/temp_dir.h"
#include "json/value.h"
#include "net/http.h"
#include "net/testing/local_peers.h"
#include "ui/services/crash.h"
#include "ui/services/crash_symbols.h"

namespace {

namespace fs = std::filesystem;
namespace crash = pivra::crash;
using pivra::testing::was_logged;

const std::vector<std::string> kRecordKeys{
    "event_id", "session_id",  "timestamp", "crash_type",   "app_version",    "git_sha",
    "os_version", "arch",      "cpu",       "gpu",          "memory_bytes",   "locale",
    "screen_size", "panic_message", "panic_location", "backtrace", "breadcrumbs"};

// A crash root of its own: XDG_STATE_HOME points into a temporary folder.
class CrashRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_STATE_HOME", state_.c_str(), 1);
    root_ = crash::crashes_root();
    // The death tests fork this process as it is, so the child shares the folder.
    GTEST_FLAG_SET(death_test_style, "fast");
  }
  void TearDown() override { ::unsetenv("XDG_STATE_HOME"); }
  std::vector<fs::path> files_in(const std::string& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root_ / folder, ec)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }
  void write_record(const std::string& name, const std::string& content = "{}") {
    fs::create_directories(root_ / "pending");
    ASSERT_TRUE(pivra::base::replace_file(root_ / "pending" / name, content));
  }
  pivra::testing::TempDir temp_;
  const fs::path state_ = temp_.path();
  fs::path root_;
};

// A record as the handler writes it.
std::string record_text(const std::string& id, const std::string& message = "fatal signal SIGSEGV") {
  return fmt::format(
      R"({{"event_id": "{}", "session_id": "s-1", "timestamp": "1", "crash_type": "native_panic",)"
      R"( "app_version": "0.1.0", "git_sha": "abc1234", "os_version": "Linux 6.1", "arch": "x86_64",)"
      R"( "cpu": "cpu", "gpu": "unknown", "memory_bytes": 1024, "locale": "en-US", "screen_size": [0, 0],)"
      R"( "panic_message": "{}", "panic_location": null, "backtrace": "#0 0x1", "breadcrumbs": []}})",
      id, message);
}

// The only record in "pending", parsed; its keys in document order.
struct Record {
  std::string text;
  pivra::json::Value value;
  std::vector<std::string> keys;
  std::string str(std::string_view key) const {
    const auto* v = value.get(key);
    return v && v->as_string() ? *v->as_string() : std::string("<not a string>");
  }
};
Record only_pending_record(const std::vector<fs::path>& pending) {
  Record r;
  EXPECT_EQ(pending.size(), 1u);
  if (pending.size() != 1) return r;
  EXPECT_TRUE(pending[0].filename().string().starts_with("panic-")) << pending[0];
  EXPECT_EQ(pending[0].extension(), ".json");
  r.text = pivra::base::read_file(pending[0]).value_or("");
  auto parsed = pivra::json::parse_str(r.text);
  EXPECT_TRUE(parsed) << r.text;
  if (!parsed) return r;
  r.value = *parsed;
  for (const auto& member : *r.value.as_object()) r.keys.push_back(member.key);
  EXPECT_EQ(pending[0].filename().string(), "panic-" + r.str("event_id") + ".json");
  return r;
}

std::uint64_t u64(const pivra::json::Value* v) { return v && v->as_number() ? v->as_number()->u : 0; }

// Not checked by UndefinedBehaviorSanitizer, which would end the process at
// the store itself, before the fault that the handler under test answers.
[[gnu::noinline, gnu::no_sanitize("null")]] void force_segfault() {
  volatile int* volatile nowhere = nullptr;  // a store the compiler must make, to an address it cannot know
  *nowhere = 1;
}

using pivra::testing::ended_by_fault;
bool ended_by_the_fault(int status) { return ended_by_fault(status, SIGSEGV); }

TEST_F(CrashRoot, AFaultWritesTheRecordWithItsKeysInOrderAndScrubbedBreadcrumbs) {
  pivra::settings::AdvancedSettings advanced;
  EXPECT_EXIT(
      {
        crash::init(advanced);
        crash::note_screen_size(1920, 1080);
        pivra::diag::log("net: GET https://user:secret@api.example.com/v1/chat?key=abc#part done");
        // Ten idle minutes of heartbeats after it: one line, the request stays.
        for (int i = 1; i <= 120; ++i) pivra::diag::log_repeat("heartbeat phase=Idle", fmt::format("heartbeat #{} phase=Idle", i));
        force_segfault();
      },
      ended_by_the_fault, "");
  Record r = only_pending_record(files_in("pending"));
  EXPECT_EQ(r.keys, kRecordKeys);
  EXPECT_TRUE(r.text.starts_with("{\n  \"event_id\": \"")) << "two-space indentation, one key per line";
  EXPECT_FALSE(r.text.ends_with("\n"));
  EXPECT_EQ(r.str("crash_type"), crash::kCrashType);
  EXPECT_EQ(r.str("panic_message"), "fatal signal SIGSEGV at address 0x0");
  const auto* location = r.value.get("panic_location");
  EXPECT_TRUE(location && location->is_null());
  EXPECT_EQ(r.str("event_id").substr(r.str("event_id").find('-') + 1), r.str("session_id").substr(r.str("session_id").find('-') + 1));
  const auto* screen = r.value.get("screen_size")->as_array();
  ASSERT_TRUE(screen && screen->size() == 2);
  EXPECT_EQ(u64(&(*screen)[0]), 1920u);
  EXPECT_EQ(u64(&(*screen)[1]), 1080u);
  EXPECT_GT(u64(r.value.get("memory_bytes")), 0u);
  EXPECT_NE(r.str("backtrace").find("force_segfault"), std::string::npos) << r.str("backtrace");
  bool found = false;
  std::string last;
  for (const auto& crumb : *r.value.get("breadcrumbs")->as_array()) {
    const std::string line = *crumb.as_string();
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    EXPECT_EQ(line.find("key=abc"), std::string::npos) << line;
    if (line.ends_with(" net: GET https://api.example.com/v1/chat#part done")) found = true;
    last = line;
  }
  EXPECT_TRUE(found) << r.text;
  EXPECT_NE(last.find(" heartbeat #120 phase=Idle (120 in a row since +"), std::string::npos) << last;
}

// A block freed twice, which the allocator finds while it holds its arena's
// lock: it aborts in there, the lock held.
[[gnu::noinline]] void free_twice() {
  void* volatile block = std::malloc(4000);  // past the per-thread caches: freed under the arena's lock
  void* volatile after = std::malloc(64);    // so that the block is not merged into the free top
  std::free(block);
  std::free(block);
  std::free(after);
}

// The handler allocates nothing and takes no lock: a fault inside the
// allocator, with its lock held, still leaves a whole record with named
// frames, and the process ends (an alarm ends a handler that hangs, which
// the test then reports).
TEST_F(CrashRoot, AFaultInsideTheAllocatorWithItsLockHeldStillLeavesTheRecordAndEnds) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator reports the double free itself";
#endif
  pivra::settings::AdvancedSettings advanced;
  EXPECT_EXIT(
      {
        crash::init(advanced);
        // The allocator locks its arenas once the process has had a second thread.
        std::thread([] {}).join();
        ::alarm(30);
        free_twice();
      },
      [](int status) { return ended_by_fault(status, SIGABRT); }, "");
  Record r = only_pending_record(files_in("pending"));
  EXPECT_EQ(r.keys, kRecordKeys);
  EXPECT_EQ(r.str("panic_message"), "fatal signal SIGABRT");
  const std::string backtrace = r.str("backtrace");
  EXPECT_NE(backtrace.find("abort+0x"), std::string::npos) << "the C library's frames by its dynamic symbols\n"
                                                             << backtrace;
  EXPECT_NE(backtrace.find("free_twice"), std::string::npos) << "the test's own frame\n" << backtrace;
}

// Frames named from the load map and the symbol tables: a function of this
// program by its full symbol table, one of the C library by its dynamic
// one, a return address as the call before it, and an address no file holds
// not at all.
TEST(CrashFrameNames, AddressesAreNamedByTheirObjectsSymbols) {
  const auto address = [](auto* f) { return reinterpret_cast<std::uintptr_t>(reinterpret_cast<void*>(f)); };
  int on_the_stack = 0;
  const crash::FrameAddress frames[] = {
      {address(&force_segfault) + 3, true},
      // The library's own address, not a stub of this program's that calls it.
      {reinterpret_cast<std::uintptr_t>(::dlsym(RTLD_DEFAULT, "write")), true},
      {address(&free_twice) + 5, false},
      {reinterpret_cast<std::uintptr_t>(&on_the_stack), true},
  };
  crash::FrameName names[std::size(frames)];
  crash::name_frames(frames, std::size(frames), names);
  EXPECT_NE(std::string_view(names[0].name).find("force_segfault"), std::string_view::npos) << names[0].name;
  EXPECT_EQ(names[0].offset, 3u);
  EXPECT_NE(std::string_view(names[1].name).find("write"), std::string_view::npos) << names[1].name;
  EXPECT_EQ(names[1].offset, 0u);
  EXPECT_NE(std::string_view(names[2].name).find("free_twice"), std::string_view::npos) << names[2].name;
  EXPECT_EQ(names[2].offset, 5u);
  EXPECT_STREQ(names[3].name, "");
}

TEST_F(CrashRoot, AnUncaughtExceptionRecordsItsTextAndOnlyOneRecord) {
  pivra::settings::AdvancedSettings advanced;
  EXPECT_EXIT(
      {
        crash::init(advanced);
        std::thread([] { throw std::runtime_error("the \"edit\" list\nbroke"); }).join();
      },
      ::testing::KilledBySignal(SIGABRT), "the \"edit\" list");  // the previous handler still speaks
  Record r = only_pending_record(files_in("pending"));
  EXPECT_EQ(r.keys, kRecordKeys);
  EXPECT_EQ(r.str("panic_message"), "the \"edit\" list\nbroke");
  const auto* screen = r.value.get("screen_size")->as_array();
  ASSERT_TRUE(screen && screen->size() == 2);
  EXPECT_EQ(u64(&(*screen)[0]), 0u);  // before the screen size was noted
  EXPECT_EQ(u64(&(*screen)[1]), 0u);
}

TEST_F(CrashRoot, SwitchedOffNothingIsRecorded) {
  pivra::settings::AdvancedSettings advanced;
  advanced.crash_reporting = false;
  EXPECT_EXIT(
      {
        crash::init(advanced);
        force_segfault();
      },
      ended_by_the_fault, "");
  EXPECT_TRUE(files_in("pending").empty());
  crash::init(advanced);
  EXPECT_TRUE(was_logged("crash: disabled"));
}

TEST_F(CrashRoot, PendingRecordsAreJsonFilesInDescendingOrder) {
  write_record("panic-a-1.json");
  write_record("panic-b-1.json");
  write_record("notes.txt");
  write_record(".json");
  write_record("panic-c-1.json.part");
  EXPECT_EQ(crash::pending_artifacts(),
            (std::vector<fs::path>{root_ / "pending" / "panic-b-1.json", root_ / "pending" / "panic-a-1.json"}));
  fs::remove_all(root_);
  EXPECT_TRUE(crash::pending_artifacts().empty());
}

TEST_F(CrashRoot, UploadsMoveRecordsOnSuccessAndKeepThemOtherwise) {
  pivra::net::testing::HttpServer server;
  write_record("panic-a-1.json", record_text("a-1"));
  write_record("panic-b-1.json", record_text("b-1"));

  crash::upload_all(crash::pending_artifacts(), server.url("/fail"));
  EXPECT_EQ(files_in("pending").size(), 2u);
  const std::string failed = pivra::http::HttpError{pivra::http::HttpError::Kind::status, 500, {}, "boom"}.message();
  EXPECT_TRUE(was_logged("crash: upload " + (root_ / "pending" / "panic-b-1.json").string() + " failed: " + failed));

  crash::upload_all(crash::pending_artifacts(), server.url("/moved"));
  EXPECT_EQ(files_in("pending").size(), 2u);  // a redirect is not an upload, and is not followed
  EXPECT_EQ(server.requests().size(), 4u);

  crash::upload_all(crash::pending_artifacts(), server.url("/hello"));
  EXPECT_TRUE(files_in("pending").empty());
  EXPECT_EQ(files_in("uploaded"),
            (std::vector<fs::path>{root_ / "uploaded" / "panic-a-1.json", root_ / "uploaded" / "panic-b-1.json"}));
  EXPECT_TRUE(was_logged("crash: uploaded " + (root_ / "uploaded" / "panic-b-1.json").string()));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 6u);
  for (std::size_t i : {4u, 5u}) {
    const auto& request = requests[i];
    EXPECT_TRUE(request.line.starts_with("POST /hello ")) << request.line;
    const std::string type = request.headers.at("content-type");
    ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=")) << type;
    const std::string boundary = type.substr(type.find('=') + 1);
    const std::string id = i == 4 ? "b-1" : "a-1";  // b first: descending order
    EXPECT_EQ(request.body,
              "--" + boundary + "\r\nContent-Disposition: form-data; name=\"upload_file_minidump\"; filename=\"panic-" +
                  id + ".json\"\r\nContent-Type: application/json\r\n\r\n" + record_text(id) + "\r\n--" +
                  boundary + "--\r\n");
  }
}

TEST_F(CrashRoot, OnlyTheHandlersOwnRecordsAreSentAndOnlyAFewPerStart) {
  pivra::net::testing::HttpServer server;
  // Planted: a link to a secret that even reads as a record, a file past the
  // largest record, a FIFO (reading it would wait for a writer), a folder,
  // and JSON files that are not crash records.
  const fs::path secret = state_ / "id_ed25519";
  ASSERT_TRUE(pivra::base::replace_file(secret, record_text("secret", "PRIVATE KEY")));
  fs::create_directories(root_ / "pending");
  fs::create_symlink(secret, root_ / "pending" / "panic-l-1.json");
  write_record("panic-h-1.json", record_text("huge", std::string(crash::kMaxRecordBytes, 'x')));
  ASSERT_EQ(::mkfifo((root_ / "pending" / "panic-f-1.json").c_str(), 0600), 0);
  fs::create_directories(root_ / "pending" / "panic-d-1.json");
  write_record("panic-j-1.json", R"({"event_id": "j-1"})");
  write_record("panic-k-1.json", "not json");
  write_record("panic-t-1.json", record_text("t-1").replace(record_text("t-1").find("native_panic"), 12, "other"));
  // More of the handler's own records than one start sends.
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < crash::kMaxUploadsPerStart + 3; ++i) {
    ids.push_back(fmt::format("a-{:02}", i));
    write_record("panic-" + ids.back() + ".json", record_text(ids.back()));
  }

  crash::upload_all(crash::pending_artifacts(), server.url("/hello"));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), crash::kMaxUploadsPerStart);
  for (const auto& request : requests) {
    EXPECT_EQ(request.body.find("PRIVATE KEY"), std::string::npos);
    EXPECT_LT(request.body.size(), crash::kMaxRecordBytes);
  }
  // The newest records went first; the three oldest wait.
  EXPECT_EQ(files_in("pending"), (std::vector<fs::path>{root_ / "pending" / "panic-a-00.json",
                                                         root_ / "pending" / "panic-a-01.json",
                                                         root_ / "pending" / "panic-a-02.json"}));
  EXPECT_TRUE(was_logged("crash: 3 more records wait for a later start"));
  for (const char* planted : {"panic-l-1.json", "panic-h-1.json", "panic-f-1.json", "panic-d-1.json",
                              "panic-j-1.json", "panic-k-1.json", "panic-t-1.json"}) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(root_ / "rejected" / planted))) << planted;
    const std::string prefix = "crash: " + (root_ / "pending" / planted).string() + " is not sent (";
    const auto messages = pivra::testing::logged_messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&](const std::string& m) { return m.starts_with(prefix); }))
        << planted;
  }
  EXPECT_TRUE(fs::is_symlink(root_ / "rejected" / "panic-l-1.json"));  // the link moved, not its target
  EXPECT_TRUE(fs::exists(secret));

  crash::upload_all(crash::pending_artifacts(), server.url("/hello"));  // the next start
  EXPECT_TRUE(files_in("pending").empty());
  EXPECT_EQ(server.requests().size(), crash::kMaxUploadsPerStart + 3);
}

TEST_F(CrashRoot, ARecordWithAHugeMessageStaysWithinTheLimitAndIsSent) {
  pivra::settings::AdvancedSettings advanced;
  EXPECT_EXIT(
      {
        crash::init(advanced);
        for (int i = 0; i < 64; ++i) pivra::diag::log(std::string(64 << 10, '"'));
        std::thread([] { throw std::runtime_error(std::string(4 << 20, '\x01')); }).join();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  const auto pending = crash::pending_artifacts();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_LT(fs::file_size(pending[0]), crash::kMaxRecordBytes);
  Record r = only_pending_record(pending);
  EXPECT_EQ(r.str("panic_message"), std::string(8 << 10, '\x01'));

  pivra::net::testing::HttpServer server;
  crash::upload_all(pending, server.url("/hello"));
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(files_in("pending").empty());
}

TEST(CrashMultipart, NamesCannotBreakOutOfTheirQuotes) {
  auto form = crash::multipart_form("a\"b\r\nc.json", "x");
  EXPECT_NE(form.body.find("filename=\"a%22b%0D%0Ac.json\""), std::string::npos) << form.body;
  EXPECT_NE(crash::multipart_form("", "x").body.find("filename=\"panic.json\""), std::string::npos);
}

TEST(CrashEndpoint, OnlyHttpsUnlessTheTestsAllowTheirLocalServer) {
  struct Case {
    bool reporting;
    std::optional<std::string> url;
    bool loopback_allowed;
    std::optional<std::string> endpoint;
  };
  const Case cases[] = {
      {true, "  https://crash.example.com/upload \n", false, "https://crash.example.com/upload"},
      {false, "https://crash.example.com/upload", false, std::nullopt},
      {true, std::nullopt, false, std::nullopt},
      {true, "   ", false, std::nullopt},
      {true, "http://crash.example.com/upload", true, std::nullopt},
      {true, "http://127.0.0.1:8080/upload", false, std::nullopt},
      {true, "http://127.0.0.1:8080/upload", true, "http://127.0.0.1:8080/upload"},
      {true, "http://127.0.0.1.example.com/upload", true, std::nullopt},
  };
  for (const Case& c : cases) {
    if (c.loopback_allowed) ::setenv(crash::kAllowLoopbackHttpVariable, "1", 1);
    pivra::settings::AdvancedSettings advanced;
    advanced.crash_reporting = c.reporting;
    advanced.crash_upload_url = c.url;
    EXPECT_EQ(crash::upload_endpoint(advanced), c.endpoint) << c.url.value_or("(none)");
    ::unsetenv(crash::kAllowLoopbackHttpVariable);
  }
}

TEST(CrashScrub, UrlsLoseCredentialsAndQueries) {
  struct Case {
    std::string line;
    std::string scrubbed;
  };
  const Case cases[] = {
      {"launch: begin", "launch: begin"},
      {"http: GET https://a:b@host:8443/p?q=1 done", "http: GET https://host:8443/p done"},
      {"proxy socks5://user@10.0.0.1:1080", "proxy socks5://10.0.0.1:1080"},
      {"open https://x.example/?token=s#frag and http://y/z?k", "open https://x.example/#frag and http://y/z"},
      {"url scheme: open cobrune://record?mode=area", "url scheme: open cobrune://record"},
      {"url scheme: open cobrune:screenshot?action=copy&x=1", "url scheme: open cobrune:screenshot"},
      {"\"https://u:p@h/a?b\"", "\"https://h/a\""},
      {"file:///home/a/b.cobrune?x", "file:///home/a/b.cobrune"},
      {"http: ignoring invalid proxy", "http: ignoring invalid proxy"},
      {"crash: upload failed: 500?", "crash: upload failed: 500?"},
      {"mailto-like a@b?c", "mailto-like a@b?c"},
  };
  for (const Case& c : cases) EXPECT_EQ(crash::scrub_urls(c.line), c.scrubbed) << c.line;
}

}  // namespace
