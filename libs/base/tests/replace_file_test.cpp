#include "base/replace_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"

namespace fs = std::filesystem;
using pivra::base::read_file;
using pivra::base::ReadOptions;
using pivra::base::ReplaceOptions;
using pivra::base::replace_file;
using pivra::base::UniqueFd;
using namespace std::chrono_literals;

namespace {

class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The many-save tests run in memory where there is a tmpfs: there fsync
    // costs nothing, and the race is the same.
    std::string tmpl = fs::is_directory("/dev/shm") ? "/dev/shm/pivra-replace-XXXXXX"
                                                    : "/tmp/pivra-replace-XXXXXX";
    dir_ = ::mkdtemp(tmpl.data());
  }
  void TearDown() override {
    pivra::base::testing::set_write_function(nullptr);
    fs::remove_all(dir_);
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }
  fs::path dir_;
};

TEST_F(ReplaceFileTest, WritesNewFileAndReplacesOldOneKeepingItsMode) {
  fs::path target = dir_ / "edit.json";
  ASSERT_TRUE(replace_file(target, "first"));
  EXPECT_EQ(*read_file(target), "first");
  ::chmod(target.c_str(), 0600);

  ASSERT_TRUE(replace_file(target, "second, longer"));
  EXPECT_EQ(*read_file(target), "second, longer");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(entries(), 1u) << "no temporary file may be left behind";
}

TEST_F(ReplaceFileTest, UsesTheNamedTemporaryFile) {
  fs::path target = dir_ / "history.json";
  // A stale temporary from an earlier crash is overwritten, not appended to.
  ASSERT_TRUE(replace_file(dir_ / ".history.json.tmp", "stale stale stale"));
  ASSERT_TRUE(replace_file(target, "{}", {.temp_name = ".history.json.tmp"}));
  EXPECT_EQ(*read_file(target), "{}");
  EXPECT_FALSE(fs::exists(dir_ / ".history.json.tmp"));
}

ssize_t short_then_full(int fd, const void* data, size_t size) {
  static int calls = 0;
  if (++calls == 1) return ::write(fd, data, size < 3 ? size : 3);
  errno = ENOSPC;
  return -1;
}

TEST_F(ReplaceFileTest, FailedWriteLeavesOldFileIntact) {
  fs::path target = dir_ / "settings.json";
  ASSERT_TRUE(replace_file(target, "old contents"));
  pivra::base::testing::set_write_function(&short_then_full);
  auto r = replace_file(target, "new contents that never fully land");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, std::errc::no_space_on_device);
  EXPECT_NE(r.error().message().find("No space left on device"), std::string::npos);
  pivra::base::testing::set_write_function(nullptr);
  EXPECT_EQ(*read_file(target), "old contents");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(ReplaceFileTest, MissingFolderAndMissingFileAreErrors) {
  auto w = replace_file(dir_ / "nope" / "x.json", "x");
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().code, std::errc::no_such_file_or_directory);
  auto r = read_file(dir_ / "absent.json");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, std::errc::no_such_file_or_directory);
}

// The payload saver `who` writes in save `n`: the two savers' documents have
// different lengths, so bytes of one inside the other's file show.
std::string payload(int who, int n) {
  return "{\"saver\": " + std::to_string(who) + ", \"save\": " + std::to_string(n) + ", \"pad\": \"" +
         std::string(static_cast<std::size_t>(who == 0 ? 8 : 40), 'x') + "\"}";
}

bool is_whole_payload(const std::string& text) {
  for (int who : {0, 1})
    for (int n = 0; n < 5; ++n)
      if (text == payload(who, n)) return true;
  return false;
}

TEST_F(ReplaceFileTest, TwoSaversOfOneFileNeverBreakIt) {
  const fs::path target = dir_ / "edit.json";
  const ReplaceOptions options{.temp_name = ".edit.json.tmp"};
  std::atomic<int> failed{0};
  for (int round = 0; round < 2000; ++round) {
    auto saver = [&](int who) {
      for (int n = 0; n < 5; ++n)
        if (!replace_file(target, payload(who, n), options)) ++failed;
    };
    std::thread a(saver, 0), b(saver, 1);
    a.join();
    b.join();
    ASSERT_EQ(failed.load(), 0) << "round " << round;
    auto text = read_file(target);
    ASSERT_TRUE(text) << "round " << round;
    ASSERT_TRUE(is_whole_payload(*text)) << "round " << round << ": " << *text;
  }
  EXPECT_EQ(entries(), 1u);
}

TEST_F(ReplaceFileTest, SaversInTwoProcessesTakeTurns) {
  const fs::path target = dir_ / "edit.json";
  std::vector<pid_t> children;
  for (int who : {0, 1}) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int bad = 0;
      for (int i = 0; i < 2000; ++i)
        if (!replace_file(target, payload(who, i % 5), {.temp_name = ".edit.json.tmp"})) ++bad;
      ::_exit(bad == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed";
  }
  EXPECT_TRUE(is_whole_payload(*read_file(target)));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(ReplaceFileTest, ASaveRemovesTheTemporariesACrashLeft) {
  for (const char* name : {".edit.json.tmp", ".edit.json.Ab12Cd.tmp", ".settings.json.xY34zW.tmp",
                           ".other.json.Ab12Cd.tmp", "notes.tmp", ".edit.json.toolong.tmp"})
    ASSERT_TRUE(replace_file(dir_ / name, "left by a crash"));
  ASSERT_TRUE(replace_file(dir_ / "edit.json", "{}", {.temp_name = ".edit.json.tmp"}));
  ASSERT_TRUE(replace_file(dir_ / "settings.json", "{}"));
  for (const char* gone : {".edit.json.tmp", ".edit.json.Ab12Cd.tmp", ".settings.json.xY34zW.tmp"})
    EXPECT_FALSE(fs::exists(dir_ / gone)) << gone;
  // Names of other files, or not of our pattern, are not ours to remove.
  for (const char* kept : {".other.json.Ab12Cd.tmp", "notes.tmp", ".edit.json.toolong.tmp"})
    EXPECT_TRUE(fs::exists(dir_ / kept)) << kept;
}

TEST_F(ReplaceFileTest, ALinkedFileIsWrittenThroughWhenAsked) {
  fs::create_directories(dir_ / "dotfiles");
  const fs::path real = dir_ / "dotfiles" / "settings.json";
  ASSERT_TRUE(replace_file(real, "old"));
  ::chmod(real.c_str(), 0640);
  fs::create_symlink("dotfiles/settings.json", dir_ / "settings.json");

  ASSERT_TRUE(replace_file(dir_ / "settings.json", "new", {.temp_name = {}, .new_file_mode = 0644, .keep_mode = true, .follow_link = true}));
  EXPECT_TRUE(fs::is_symlink(dir_ / "settings.json"));
  EXPECT_EQ(*read_file(real), "new");
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(ReplaceFileTest, AForcedModeNeverTouchesTheFileALinkNames) {
  const fs::path other = dir_ / "other";
  ASSERT_TRUE(replace_file(other, "someone else's"));
  ::chmod(other.c_str(), 0644);
  fs::create_symlink(other, dir_ / "settings.json.bak");
  ASSERT_TRUE(replace_file(dir_ / "settings.json.bak", "copy", {.temp_name = {}, .new_file_mode = 0600, .keep_mode = false}));
  struct stat st {};
  ASSERT_EQ(::lstat((dir_ / "settings.json.bak").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(*read_file(other), "someone else's");
  ASSERT_EQ(::stat(other.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(ReplaceFileTest, ReadsOnlyRegularFilesUnderTheCap) {
  ASSERT_TRUE(replace_file(dir_ / "big.json", std::string(5000, ' ')));
  ASSERT_EQ(::mkfifo((dir_ / "fifo.json").c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder.json");
  fs::create_symlink(dir_ / "big.json", dir_ / "link.json");
  struct Case {
    fs::path path;
    ReadOptions options;
    std::errc code;
  } cases[] = {
      {"/dev/zero", {}, std::errc::invalid_argument},
      {dir_ / "fifo.json", {}, std::errc::invalid_argument},  // and does not wait for a writer
      {dir_ / "folder.json", {}, std::errc::is_a_directory},
      {dir_ / "big.json", {.max_bytes = 4999}, std::errc::file_too_large},
      {dir_ / "link.json", {.follow_link = false}, std::errc::too_many_symbolic_link_levels},
  };
  for (const Case& c : cases) {
    auto r = read_file(c.path, c.options);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().code, c.code) << c.path << ": " << r.error().message();
    EXPECT_NE(r.error().message().find(c.path.string()), std::string::npos) << r.error().message();
  }
  EXPECT_EQ(read_file(dir_ / "big.json", {.max_bytes = 5000})->size(), 5000u);
  EXPECT_EQ(read_file(dir_ / "link.json")->size(), 5000u);
}

// The mode of the lock file while a save holds it, seen from inside the save.
std::string g_lock_path;
int g_lock_mode = -1;
ssize_t write_noting_lock_mode(int fd, const void* data, size_t size) {
  struct stat st {};
  g_lock_mode = ::lstat(g_lock_path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
  return ::write(fd, data, size);
}

TEST_F(ReplaceFileTest, TheLockIsAPrivateFileInsideTheFolderGoneAfterTheSave) {
  g_lock_path = (dir_ / pivra::base::kSaveLockName).string();
  pivra::base::testing::set_write_function(&write_noting_lock_mode);
  ASSERT_TRUE(replace_file(dir_ / "edit.json", "{}"));
  EXPECT_EQ(g_lock_mode, 0600);
  EXPECT_FALSE(fs::exists(fs::symlink_status(g_lock_path)));
  EXPECT_EQ(entries(), 1u);
}

// Anyone who can open a folder can flock it; a save no longer cares.
TEST_F(ReplaceFileTest, AHolderOfTheFolderItselfNoLongerStopsASave) {
  UniqueFd folder(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_EQ(::flock(folder.get(), LOCK_EX), 0);
  auto save = std::async(std::launch::async, [&] { return bool(replace_file(dir_ / "edit.json", "{}")); });
  const bool done = save.wait_for(30s) == std::future_status::ready;
  folder.reset();  // lets a save that waits for it finish, so that the test ends either way
  EXPECT_TRUE(done) << "the save waited for the folder's flock";
  EXPECT_TRUE(save.get());
}

TEST_F(ReplaceFileTest, ASaveWaitsForTheLockABoundedTimeThenFailsBusy) {
  ASSERT_TRUE(replace_file(dir_ / "edit.json", "old"));
  UniqueFd holder(::open((dir_ / pivra::base::kSaveLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);

  const auto start = std::chrono::steady_clock::now();
  auto busy = replace_file(dir_ / "edit.json", "new", {.lock_wait = 300ms});
  ASSERT_FALSE(busy);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_TRUE(pivra::base::is_busy(busy.error())) << busy.error().message();
  EXPECT_EQ(busy.error().message(),
            "failed to lock " + dir_.string() + ": another save has held it for more than 300 ms");
  EXPECT_EQ(*read_file(dir_ / "edit.json"), "old");

  // Let go while a save waits: it goes ahead.
  auto waiting = std::async(std::launch::async, [&] { return replace_file(dir_ / "edit.json", "new", {.lock_wait = 60s}); });
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  holder.reset();
  auto saved = waiting.get();
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(*read_file(dir_ / "edit.json"), "new");
}

TEST_F(ReplaceFileTest, APlantedLockFileIsRefusedAndNeverFollowed) {
  const fs::path lock = dir_ / pivra::base::kSaveLockName;
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::errc code;
  } cases[] = {
      {"a link", [&] { fs::create_symlink(dir_ / "victim", lock); }, std::errc::too_many_symbolic_link_levels},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, std::errc::operation_not_permitted},
      {"a folder", [&] { fs::create_directory(lock); }, std::errc::is_a_directory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    auto r = replace_file(dir_ / "edit.json", "{}", {.lock_wait = 100ms});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, c.code) << r.error().message();
    EXPECT_NE(r.error().message().find(lock.string()), std::string::npos) << r.error().message();
    EXPECT_FALSE(fs::exists(dir_ / "victim"));
    EXPECT_FALSE(fs::exists(dir_ / "edit.json"));
    fs::remove(lock);
  }
  // A lock file of another user, where the tests may make one.
  UniqueFd(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (::chown(lock.c_str(), 65534, 65534) == 0) {
    auto r = replace_file(dir_ / "edit.json", "{}", {.lock_wait = 100ms});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "failed to lock " + dir_.string() + ": " + lock.string() + " is not this user's lock file");
  }
}

TEST_F(ReplaceFileTest, PrivateFoldersAreTheUsersOwn) {
  const fs::path bundle = dir_ / "Videos" / "Take.cobrune";
  ASSERT_TRUE(pivra::base::create_private_folder(bundle));
  struct stat st {};
  ASSERT_EQ(::stat(bundle.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat((dir_ / "Videos").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0077, 0u) << "the folder around it keeps the usual mode";

  fs::create_directory(dir_ / "old.cobrune");
  ::chmod((dir_ / "old.cobrune").c_str(), 0755);
  ASSERT_TRUE(pivra::base::create_private_folder(dir_ / "old.cobrune"));
  ASSERT_EQ(::stat((dir_ / "old.cobrune").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);  // an existing bundle keeps its mode, and saves as before
  EXPECT_TRUE(replace_file(dir_ / "old.cobrune" / "edit.json", "{}"));
}

}  // namespace
