// The built executable, started as a user would start it, in folders of its
// own (HOME and every XDG folder temporary): desktop integration on the first
// start and nothing changed by the second, a second copy handing its URL to
// the running one, a second copy without URLs bringing the running one
// forward, SIGTERM quitting cleanly, and a crash recorded, kept while the
// endpoint fails and uploaded at the next start; a start that finds no
// display to open says so and ends with an error, not as a crash.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/replace_file.h"
#include "base/testing/fault_exit.h"
#include "base/testing/temp_dir.h"
#include "base/testing/wait_for.h"
#include "cobrune_child.h"
#include "json/value.h"
#include "net/testing/local_peers.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using pivra::testing::Cobrune;
using pivra::testing::exited_with;

// What a shell command prints, its last line feed left out.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Whether the window that has the focus is one of the process's.
bool focus_is_with(pid_t pid) {
  const std::string active = output_of("xdotool getactivewindow 2>/dev/null");
  if (active.empty()) return false;
  const std::string windows = "\n" + output_of(fmt::format("xdotool search --pid {} 2>/dev/null", pid)) + "\n";
  return windows.find("\n" + active + "\n") != std::string::npos;
}

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = 30s) {
  return pivra::testing::wait_for(condition, timeout, 50ms);
}

std::map<fs::path, fs::file_time_type> snapshot(const fs::path& root) {
  std::map<fs::path, fs::file_time_type> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[e.path()] = e.last_write_time();
  return out;
}

class CobruneProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("COBRUNE"), nullptr);
    (void)pivra::testing::own_folders_env(root_);
    write_settings("");
  }

  // settings.json with verbose logging (the lines the test waits for go to
  // standard error) and `advanced` members of the test's own.
  void write_settings(const std::string& advanced) {
    fs::create_directories(root_ / "config" / "cobrune");
    ASSERT_TRUE(pivra::base::replace_file(root_ / "config" / "cobrune" / "settings.json",
                                          R"({"advanced": {"verbose_log": true)" + advanced + "}}"));
  }
  std::vector<std::string> env() const {
    std::vector<std::string> e = pivra::testing::own_folders_env(root_);
    e.push_back("PIVRA_TEST_CRASH_UPLOAD_LOOPBACK=1");
    return e;
  }
  fs::path pending() const { return root_ / "state" / "cobrune" / "logs" / "crashes" / "pending"; }
  fs::path uploaded() const { return root_ / "state" / "cobrune" / "logs" / "crashes" / "uploaded"; }
  std::vector<fs::path> files_in(const fs::path& folder) const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path());
    return out;
  }
  pivra::testing::TempDir temp_;
  const fs::path root_ = temp_.path();
};

TEST_F(CobruneProcess, StartsIntegratesHandsOffAndQuitsOnSigterm) {
  Cobrune first(env(), {});
  ASSERT_TRUE(first.wait_for_line("---- app launched ----")) << first.output();
  // The integration follows the first window, beside the running application.
  ASSERT_TRUE(first.wait_for_line("launch: desktop integration done")) << first.output();

  const fs::path entry = root_ / "data" / "applications" / "app.vantrel.cobrune.desktop";
  auto text = pivra::base::read_file(entry);
  ASSERT_TRUE(text) << first.output();
  EXPECT_NE(text->find(fmt::format("\nExec={} %u\n", std::getenv("COBRUNE"))), std::string::npos) << *text;
  EXPECT_TRUE(fs::exists(root_ / "data" / "icons" / "hicolor" / "256x256" / "apps" / "app.vantrel.cobrune.png"));
  // The real xdg-mime and update-desktop-database registered the handler.
  auto mimeapps = pivra::base::read_file(root_ / "config" / "mimeapps.list");
  ASSERT_TRUE(mimeapps) << first.output();
  EXPECT_NE(mimeapps->find("x-scheme-handler/cobrune=app.vantrel.cobrune.desktop"), std::string::npos) << *mimeapps;
  EXPECT_TRUE(fs::exists(root_ / "data" / "applications" / "mimeinfo.cache"));

  const auto data_before = snapshot(root_ / "data");
  const auto config_before = snapshot(root_ / "config");
  const auto started = Clock::now();
  Cobrune second(env(), {"cobrune://record?mode=area"});
  EXPECT_TRUE(exited_with(second.wait(), 0)) << second.output();
  EXPECT_LT(Clock::now() - started, 3s);
  EXPECT_TRUE(first.wait_for_line("url scheme: open cobrune://record?mode=area")) << first.output();
  EXPECT_EQ(second.output().find("launch: begin"), std::string::npos) << "the second copy starts nothing";
  EXPECT_EQ(snapshot(root_ / "data"), data_before);
  EXPECT_EQ(snapshot(root_ / "config"), config_before);

  first.signal(SIGTERM);
  EXPECT_TRUE(exited_with(first.wait(), 0)) << first.output();
  EXPECT_NE(first.output().find("quit: begin"), std::string::npos);
  EXPECT_FALSE(fs::exists(root_ / "runtime" / "cobrune" / "instance.sock"));

  // With the first copy gone, the next start runs on its own again; SIGINT
  // and a hang-up (the terminal or the session gone) quit it as SIGTERM does.
  for (const int sig : {SIGINT, SIGHUP}) {
    SCOPED_TRACE(sigabbrev_np(sig));
    Cobrune third(env(), {"cobrune://record"});
    ASSERT_TRUE(third.wait_for_line("---- app launched ----")) << third.output();
    third.signal(sig);
    EXPECT_TRUE(exited_with(third.wait(), 0)) << third.output();
    EXPECT_NE(third.output().find(fmt::format("quit: signal {} ({})", sig, sigabbrev_np(sig))), std::string::npos)
        << third.output();
    EXPECT_NE(third.output().find("quit: begin"), std::string::npos) << third.output();
  }
}

// The desktop entry started again while the application runs, after another
// application took the focus: the running copy comes to the front.
TEST_F(CobruneProcess, ASecondStartWithoutLinksBringsTheRunningCopyForward) {
  Cobrune first(env(), {});
  ASSERT_TRUE(first.wait_for_line("---- app launched ----")) << first.output();
  ASSERT_EQ(std::system(fmt::format("timeout 20 xdotool search --sync --onlyvisible --pid {} >/dev/null", first.pid()).c_str()),
            0);

  const pivra::testing::ChildProgram cover(
      {"xmessage", "-name", "pivra-cover", "-geometry", "+0+0", "another application"});
  ASSERT_TRUE(eventually([&] {
    const std::string active = output_of("xdotool getactivewindow getwindowname 2>/dev/null");
    return active == "pivra-cover" || active == "xmessage";
  })) << output_of("xdotool getactivewindow getwindowname");
  ASSERT_FALSE(focus_is_with(first.pid()));

  const std::size_t before = first.output().size();
  Cobrune second(env(), {});
  EXPECT_TRUE(exited_with(second.wait(), 0)) << second.output();
  EXPECT_TRUE(first.wait_for_line("single-instance: handoff from pid=", 10s, before)) << first.output();
  EXPECT_TRUE(eventually([&] { return focus_is_with(first.pid()); }))
      << "the focus stayed with " << output_of("xdotool getactivewindow getwindowname");

  first.signal(SIGTERM);
  EXPECT_TRUE(exited_with(first.wait(), 0)) << first.output();
}

// The setup lines in their order, then Ctrl+Q typed into the capture control bar.
TEST_F(CobruneProcess, LaunchesInTheSetupOrderAndQuitsOnCtrlQ) {
  Cobrune app(env(), {});
  ASSERT_TRUE(app.wait_for_line("launch: editor prewarmed")) << app.output();
  const std::vector<std::string> order{
      "launch: settings read", "launch: window system open", "launch: begin",
      "launch: state ready", "launch: capture control bar ready", "launch: screen=",
      "---- app launched ----", "launch: editor prewarmed",
  };
  std::size_t at = 0;
  for (const std::string& line : order) {
    const std::size_t found = app.output().find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " after " << at << ":\n" << app.output();
    at = found;
  }
  // Nothing on the way to the first window needs a key: the keyring (which
  // the session bus may have to start) is not asked at all while idle.
  EXPECT_EQ(app.output().find("credentials read"), std::string::npos) << app.output();
  EXPECT_EQ(app.output().find("credential store"), std::string::npos) << app.output();
  // The capture control bar (the one window shown while idle) takes the
  // focus when it opens; XTest types into it.
  ASSERT_EQ(std::system(fmt::format("timeout 10 xdotool search --sync --onlyvisible --pid {} >/dev/null", app.pid()).c_str()),
            0);
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(std::system("xdotool key ctrl+q"), 0) << app.output();
  EXPECT_TRUE(exited_with(app.wait(), 0)) << app.output();
  EXPECT_NE(app.output().find("quit: begin"), std::string::npos) << app.output();
  EXPECT_EQ(app.output().find("quit: terminate stalled"), std::string::npos) << "a normal termination";
}

TEST_F(CobruneProcess, ACrashIsKeptWhileTheEndpointFailsAndUploadedAtALaterStart) {
  pivra::net::testing::HttpServer server;
  write_settings(fmt::format(R"(, "crash_upload_url": "{}")", server.url("/fail")));
  {
    Cobrune crashing(env(), {});
    ASSERT_TRUE(crashing.wait_for_line("---- app launched ----")) << crashing.output();
    crashing.signal(SIGSEGV);
    auto status = crashing.wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(pivra::testing::ended_by_fault(*status, SIGSEGV)) << crashing.output();
  }
  const auto records = files_in(pending());
  ASSERT_EQ(records.size(), 1u);
  auto record = pivra::json::parse_str(pivra::base::read_file(records[0]).value_or(""));
  ASSERT_TRUE(record);
  std::vector<std::string> keys;
  for (const auto& member : *record->as_object()) keys.push_back(member.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"event_id", "session_id", "timestamp", "crash_type", "app_version",
                                            "git_sha", "os_version", "arch", "cpu", "gpu", "memory_bytes", "locale",
                                            "screen_size", "panic_message", "panic_location", "backtrace",
                                            "breadcrumbs"}));
  EXPECT_EQ(*record->get("panic_message")->as_string(), "fatal signal SIGSEGV");
  bool launched = false;
  for (const auto& crumb : *record->get("breadcrumbs")->as_array())
    launched = launched || crumb.as_string()->ends_with(" launch: begin");
  EXPECT_TRUE(launched);

  {
    Cobrune failing(env(), {});
    EXPECT_TRUE(failing.wait_for_line("crash: upload " + records[0].string() + " failed: ")) << failing.output();
    failing.signal(SIGTERM);
    EXPECT_TRUE(exited_with(failing.wait(), 0));
  }
  EXPECT_EQ(files_in(pending()), records);

  write_settings(fmt::format(R"(, "crash_upload_url": "{}")", server.url("/hello")));
  {
    Cobrune uploading(env(), {});
    EXPECT_TRUE(uploading.wait_for_line("crash: uploaded ")) << uploading.output();
    uploading.signal(SIGTERM);
    EXPECT_TRUE(exited_with(uploading.wait(), 0));
  }
  EXPECT_TRUE(files_in(pending()).empty());
  EXPECT_EQ(files_in(uploaded()), (std::vector<fs::path>{uploaded() / records[0].filename()}));
  EXPECT_EQ(server.requests().size(), 2u);
}

// Without a display it can open (none named, an X display that is not
// there, a Wayland socket that is not there) it says why on standard error
// and ends with status 1: no abort, no crash record left for upload.
TEST_F(CobruneProcess, AStartWithoutADisplaySaysSoAndEndsWithAnError) {
  struct Case {
    const char* name;
    std::vector<std::string> session;  // the display variables set
  };
  const Case cases[] = {
      {"no display named", {}},
      {"an X display that is not there", {"DISPLAY=:4711"}},
      {"a Wayland display that is not there",
       {"WAYLAND_DISPLAY=" + (root_ / "runtime" / "wayland-9").string(), "XDG_SESSION_TYPE=wayland"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> e;
    for (const std::string& v : env())
      if (!v.starts_with("DISPLAY=") && !v.starts_with("XAUTHORITY=") && !v.starts_with("XDG_SESSION_TYPE=") &&
          !v.starts_with("QT_QPA_PLATFORM="))
        e.push_back(v);
    e.insert(e.end(), c.session.begin(), c.session.end());
    Cobrune app(e, {});
    const auto status = app.wait(20s);
    ASSERT_TRUE(status) << app.output();
    EXPECT_TRUE(exited_with(status, 1)) << "wait status " << *status << ":\n" << app.output();
    EXPECT_NE(app.output().find("cobrune: cannot open a display"), std::string::npos) << app.output();
    EXPECT_TRUE(files_in(pending()).empty()) << app.output();
  }
}

}  // namespace
