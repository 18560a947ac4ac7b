// Start-up of the built cobrune under X (needs DISPLAY): wall time and CPU
// (all threads) from the start until the event loop runs and the setup step
// logged "---- app launched ----" (no window is shown at start yet), and of a
// second copy from its start until it handed its URL to the running one and
// exited. Beside them, as floors: a bare QApplication that reaches its event
// loop, and `cobrune --version` (the same executable loaded and ended).
// Three runs each in fresh temporary XDG folders; medians and ranges.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Sample {
  double wall_ms = 0;
  double cpu_ms = 0;
};

struct Child {
  pid_t pid = -1;
  int err = -1;
};

Child spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, p[1], 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> a = args, e = env;
  std::vector<char*> av, ev;
  for (auto& s : a) av.push_back(s.data());
  av.push_back(nullptr);
  for (auto& s : e) ev.push_back(s.data());
  ev.push_back(nullptr);
  Child c;
  if (::posix_spawn(&c.pid, av[0], &actions, nullptr, av.data(), ev.data()) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  ::close(p[1]);
  c.err = p[0];
  return c;
}

bool wait_for_text(int fd, const std::string& text) {
  std::string seen;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
    if (seen.find(text) != std::string::npos) return true;
  }
  return false;
}

// CPU of every thread of a running process so far, from /proc.
double cpu_ms_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(all.substr(all.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return 1000.0 * static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// From the start until the child writes `ready` to standard error; it is left running.
Sample until_ready(Child& c, const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& ready) {
  const auto start = Clock::now();
  c = spawn(args, env);
  if (!wait_for_text(c.err, ready)) {
    std::fprintf(stderr, "%s did not get ready\n", args[0].c_str());
    std::exit(1);
  }
  Sample s;
  s.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  s.cpu_ms = cpu_ms_of(c.pid);
  return s;
}

// From the start until the child has exited.
Sample until_exit(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  const auto start = Clock::now();
  Child c = spawn(args, env);
  int status = 0;
  rusage usage{};
  ::wait4(c.pid, &status, 0, &usage);
  Sample s;
  s.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  s.cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
  ::close(c.err);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s ended with status %d\n", args[0].c_str(), status);
    std::exit(1);
  }
  return s;
}

void stop(Child& c) {
  ::kill(c.pid, SIGTERM);
  ::waitpid(c.pid, nullptr, 0);
  ::close(c.err);
}

void report(const char* what, std::vector<Sample> samples) {
  auto line = [&](const char* unit, auto pick) {
    std::vector<double> v;
    for (const Sample& s : samples) v.push_back(pick(s));
    std::sort(v.begin(), v.end());
    std::printf("  %-58s %s median %7.1f ms  range %7.1f .. %7.1f ms\n", what, unit, v[v.size() / 2], v.front(),
                v.back());
  };
  line("wall", [](const Sample& s) { return s.wall_ms; });
  line("cpu ", [](const Sample& s) { return s.cpu_ms; });
}

// Temporary HOME and XDG folders with verbose logging on, so that the
// setup step's line reaches standard error.
std::vector<std::string> fresh_env(const fs::path& root) {
  for (const char* f : {"home", "data", "config/cobrune", "state", "runtime"}) fs::create_directories(root / f);
  fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  std::ofstream(root / "config" / "cobrune" / "settings.json") << R"({"advanced": {"verbose_log": true}})";
  std::vector<std::string> env{"HOME=" + (root / "home").string(),       "XDG_DATA_HOME=" + (root / "data").string(),
                               "XDG_CONFIG_HOME=" + (root / "config").string(),
                               "XDG_STATE_HOME=" + (root / "state").string(),
                               "XDG_RUNTIME_DIR=" + (root / "runtime").string(), "QT_QPA_PLATFORM=xcb",
                               "PATH=/usr/local/bin:/usr/bin:/bin"};
  for (const char* keep : {"DISPLAY", "XAUTHORITY"})
    if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
  return env;
}

int qt_floor(int argc, char** argv) {
  QApplication app(argc, argv);
  QTimer::singleShot(0, [] { std::fprintf(stderr, "qt floor ready\n"); });
  return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--qt-floor") return qt_floor(argc, argv);
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "startup_bench needs DISPLAY (an X server such as Xvfb)\n");
    return 1;
  }
  const std::string cobrune = COBRUNE_PATH;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<Sample> fresh, later, floor, handoff, version;
  for (int run = 0; run < 3; ++run) {
    char pattern[] = "/tmp/pivra-startup-XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    const auto env = fresh_env(root);
    Child c;
    fresh.push_back(until_ready(c, {cobrune}, env, "---- app launched ----"));
    stop(c);
    later.push_back(until_ready(c, {cobrune}, env, "---- app launched ----"));
    handoff.push_back(until_exit({cobrune, "cobrune://record?mode=area"}, env));
    stop(c);
    floor.push_back(until_ready(c, {self, "--qt-floor"}, env, "qt floor ready"));
    stop(c);
    version.push_back(until_exit({cobrune, "--version"}, env));
    fs::remove_all(root);
  }
  std::printf("start-up, three runs each (event loop ready: no window is shown at start yet)\n");
  report("cobrune, first start (desktop integration included)", fresh);
  report("cobrune, later start (nothing to integrate)", later);
  report("bare QApplication to its event loop (floor)", floor);
  std::printf("hand-off of a second copy\n");
  report("cobrune cobrune://record?mode=area until it exited", handoff);
  report("cobrune --version (floor: load and exit)", version);
  return 0;
}
