// Start-up and idle of the built cobrune beside Flameshot's tray daemon, on
// an X session of the benchmark's own (Xvfb, openbox and the trayer tray
// host), each program with a session bus of its own as a desktop session
// gives it (the services the machine has installed activatable on it: the
// keyring, the portal, the accessibility bus):
//   - from the start until the first window is mapped: cobrune's capture
//     control bar, Flameshot's tray icon (its only window); first start in
//     fresh folders and a later start; wall time and CPU of all threads;
//   - where cobrune's later start spends that time: one more start with its
//     log on, each launch line stamped as it reaches the pipe, split into
//     the executable's loading with the settings file read, the window
//     system's opening, the event loop's first turn (the keyring is not
//     asked: the keys wait until a service needs one), the application
//     state, the capture bar built and shown, and its map;
//   - both then left alone side by side for 60 s: CPU of all their threads
//     and processes, and wake-ups a second (voluntary context switches of
//     every thread);
//   - beside them, as floors: a bare Qt window mapped, `cobrune --version`,
//     and the hand-off of a second cobrune to the running one.
// Five rounds (or the number given as the first argument), the programs'
// order alternating, each round's starts said as it ends them with the load
// average then; medians and ranges, and the load average before and after.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <atomic>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "median_range.h"
#include "model/settings/credentials.h"
#include "model/settings/settings.h"
#include "spawn.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "startup_bench: %s\n", why.c_str());
  std::exit(1);
}

// ---------------------------------------------------------------- processes

struct Child {
  pid_t pid = -1;
  explicit operator bool() const { return pid > 0; }
};

// Started with its output thrown away (and `fd3` as its descriptor 3).
Child spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int fd3 = -1) {
  return Child{pivra::bench::spawn_quiet(args, env, fd3, 3)};
}

// Started with its standard error on `err` (its other output thrown away).
Child spawn_logged(const std::vector<std::string>& args, const std::vector<std::string>& env, int err) {
  return Child{pivra::bench::spawn_quiet(args, env, err, 2)};
}

void stop(Child& c) {
  if (!c) return;
  ::kill(c.pid, SIGTERM);
  const auto deadline = Clock::now() + 5s;
  while (Clock::now() < deadline)
    if (::waitpid(c.pid, nullptr, WNOHANG) == c.pid) {
      c.pid = -1;
      return;
    }
    else std::this_thread::sleep_for(10ms);
  ::kill(c.pid, SIGKILL);
  ::waitpid(c.pid, nullptr, 0);
  c.pid = -1;
}

// A file of /proc, empty when its process has gone: a read of a process
// that ended after the open fails (ESRCH), which a stream buffer throws.
std::string proc_file(const fs::path& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char chunk[4096];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) out.append(chunk, std::size_t(n));
  ::close(fd);
  return out;
}

// The process and every process below it, from /proc.
std::vector<pid_t> tree_of(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const pid_t pid = std::atoi(e.path().filename().c_str());
    if (pid <= 0) continue;
    const std::string all = proc_file(e.path() / "stat");
    const auto close = all.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(all.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    children[parent].push_back(pid);
  }
  std::vector<pid_t> out{root};
  for (std::size_t i = 0; i < out.size(); ++i)
    for (pid_t c : children[out[i]]) out.push_back(c);
  return out;
}

// CPU (user + system, all threads, the waited-for children included) in ms.
double cpu_ms_of_process(pid_t pid) {
  const std::string all = proc_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = all.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(all.substr(close + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; fields >> field && i <= 17; ++i)
    if (i >= 14) ticks += std::stol(field);  // utime, stime, cutime, cstime
  return 1000.0 * static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double cpu_ms(pid_t root) {
  double sum = 0;
  for (pid_t p : tree_of(root)) sum += cpu_ms_of_process(p);
  return sum;
}

// Voluntary context switches (how often it woke) of every thread of the
// tree, by process and thread id.
std::map<std::pair<pid_t, pid_t>, long> switches(pid_t root) {
  std::map<std::pair<pid_t, pid_t>, long> out;
  for (pid_t p : tree_of(root)) {
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(p) / "task", ec)) {
      std::istringstream status(proc_file(task.path() / "status"));
      for (std::string line; std::getline(status, line);)
        if (line.starts_with("voluntary_ctxt_switches:"))
          out[{p, std::atoi(task.path().filename().c_str())}] = std::stol(line.substr(line.find(':') + 1));
    }
  }
  return out;
}

// The wake-ups between two looks: of the threads seen both times, and all
// of those that began in between (a thread that ended in between is lost).
long woke_between(const std::map<std::pair<pid_t, pid_t>, long>& before,
                  const std::map<std::pair<pid_t, pid_t>, long>& after) {
  long sum = 0;
  for (const auto& [thread, n] : after) {
    const auto was = before.find(thread);
    sum += n - (was == before.end() ? 0 : was->second);
  }
  return sum;
}

// ---------------------------------------------------------------- the X session

// Xvfb with openbox and trayer, on a display found with -displayfd.
class Session {
 public:
  Session() {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) fail("no pipe");
    xvfb_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"}, base_env(), p[1]);
    ::close(p[1]);
    if (!xvfb_) fail("Xvfb did not start");
    std::string number;
    pollfd fd{p[0], POLLIN, 0};
    char c;
    while (::poll(&fd, 1, 10000) > 0 && ::read(p[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(p[0]);
    if (number.empty()) fail("Xvfb gave no display");
    display_ = ":" + number;
    conn_ = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(conn_)) fail("no connection to " + display_);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    openbox_ = spawn({"openbox"}, env());
    wait_for_owner("_NET_SUPPORTING_WM_CHECK", false);
    trayer_ = spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                     "--SetDockType", "true", "--transparent", "false"},
                    env());
    wait_for_owner("_NET_SYSTEM_TRAY_S0", true);
    std::this_thread::sleep_for(500ms);  // openbox manages before it maps: let the panel settle
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(conn_);
  }
  ~Session() {
    xcb_disconnect(conn_);
    stop(trayer_);
    stop(openbox_);
    stop(xvfb_);
  }

  static std::vector<std::string> base_env() { return {"PATH=/usr/local/bin:/usr/bin:/bin"}; }
  std::vector<std::string> env() const {
    auto e = base_env();
    e.push_back("DISPLAY=" + display_);
    return e;
  }
  pid_t server_pid() const { return xvfb_.pid; }

  // Waits until a window of `pid` for which `wanted` holds is mapped (or
  // `deadline`); the time of the map. Windows are followed from their creation.
  std::optional<Clock::time_point> wait_for_map(pid_t pid, const std::function<bool(int w, int h)>& wanted,
                                                Clock::time_point deadline) {
    while (Clock::now() < deadline) {
      while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_)) {
        const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> hold(ev, &std::free);
        const auto type = ev->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
          const auto* c = reinterpret_cast<xcb_create_notify_event_t*>(ev);
          const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
          xcb_change_window_attributes(conn_, c->window, XCB_CW_EVENT_MASK, &mask);
          xcb_flush(conn_);
          followed_.insert(c->window);
          if (viewable(c->window) && owned(c->window, pid, wanted)) return Clock::now();
        } else if (type == XCB_MAP_NOTIFY) {
          const auto* m = reinterpret_cast<xcb_map_notify_event_t*>(ev);
          if (m->event == m->window && followed_.contains(m->window) && owned(m->window, pid, wanted))
            return Clock::now();
        }
      }
      pollfd fd{xcb_get_file_descriptor(conn_), POLLIN, 0};
      ::poll(&fd, 1, 20);
    }
    return std::nullopt;
  }

 private:
  void wait_for_owner(const char* atom_name, bool selection) {
    const xcb_atom_t atom = intern(atom_name);
    for (const auto deadline = Clock::now() + 15s; Clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
      if (selection) {
        std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> r(
            xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, atom), nullptr), &std::free);
        if (r && r->owner) return;
      } else {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> r(
            xcb_get_property_reply(conn_, xcb_get_property(conn_, 0, root_, atom, XCB_ATOM_WINDOW, 0, 1), nullptr),
            &std::free);
        if (r && xcb_get_property_value_length(r.get()) == 4) return;
      }
    }
    fail(std::string("no owner of ") + atom_name);
  }
  xcb_atom_t intern(const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
        xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, std::strlen(name), name), nullptr), &std::free);
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }
  bool viewable(xcb_window_t w) {
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> r(
        xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, w), nullptr), &std::free);
    return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
  }
  bool owned(xcb_window_t w, pid_t pid, const std::function<bool(int, int)>& wanted) {
    static const xcb_atom_t net_wm_pid = intern("_NET_WM_PID");
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> r(
        xcb_get_property_reply(conn_, xcb_get_property(conn_, 0, w, net_wm_pid, XCB_ATOM_CARDINAL, 0, 1), nullptr),
        &std::free);
    if (!r || xcb_get_property_value_length(r.get()) != 4) return false;
    if (static_cast<pid_t>(*static_cast<std::uint32_t*>(xcb_get_property_value(r.get()))) != pid) return false;
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> g(
        xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, w), nullptr), &std::free);
    return g && wanted(g->width, g->height);
  }

  Child xvfb_, openbox_, trayer_;
  std::string display_;
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = 0;
  std::set<xcb_window_t> followed_;
};

// A session bus of its own for one program: dbus-daemon with the session's
// configuration, its address read from the descriptor it prints it on.
class SessionBus {
 public:
  explicit SessionBus(const std::vector<std::string>& env) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) fail("no pipe");
    daemon_ = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"}, env, p[1]);
    ::close(p[1]);
    if (!daemon_) fail("dbus-daemon did not start");
    pollfd fd{p[0], POLLIN, 0};
    char c;
    while (::poll(&fd, 1, 10000) > 0 && ::read(p[0], &c, 1) == 1 && c != '\n') address_ += c;
    ::close(p[0]);
    if (address_.empty()) fail("dbus-daemon gave no address");
  }
  ~SessionBus() { stop(daemon_); }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  std::string variable() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }

 private:
  Child daemon_;
  std::string address_;
};

// ---------------------------------------------------------------- the programs

struct Program {
  std::string name;
  std::vector<std::string> args;
  std::function<bool(int, int)> target;  // the window whose map ends the start
};

// HOME and XDG folders of its own under `root`.
std::vector<std::string> folders_env(const Session& x, const fs::path& root, const SessionBus& bus) {
  for (const char* f : {"home", "data", "config", "state", "runtime"}) fs::create_directories(root / f);
  fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  auto e = x.env();
  e.push_back("HOME=" + (root / "home").string());
  e.push_back("XDG_DATA_HOME=" + (root / "data").string());
  e.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
  e.push_back("XDG_STATE_HOME=" + (root / "state").string());
  e.push_back("XDG_RUNTIME_DIR=" + (root / "runtime").string());
  e.push_back("QT_QPA_PLATFORM=xcb");
  e.push_back(bus.variable());
  return e;
}

struct Start {
  double wall_ms = 0;
  double cpu_ms = 0;
};

// Starts `p`, waits for its window; it is left running in `c`.
Start start(Session& x, const Program& p, const std::vector<std::string>& env, Child& c) {
  const auto t0 = Clock::now();
  c = spawn(p.args, env);
  if (!c) fail(p.name + " did not start");
  const auto mapped = x.wait_for_map(c.pid, p.target, t0 + 30s);
  if (!mapped) fail(p.name + " mapped no window");
  return {std::chrono::duration<double, std::milli>(*mapped - t0).count(), cpu_ms(c.pid)};
}

// From the start until it exited with status 0.
Start until_exit(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  const auto t0 = Clock::now();
  Child c = spawn(args, env);
  int status = 0;
  rusage usage{};
  ::wait4(c.pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(args[0] + " ended with status " + std::to_string(status));
  return {std::chrono::duration<double, std::milli>(Clock::now() - t0).count(),
          (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0};
}

// The launch lines of cobrune's log in the order they come; each ends the
// phase named beside it, the first counted from the start, the map ending
// the last one.
struct Phase {
  const char* line;
  const char* name;
};
constexpr Phase kPhases[] = {
    {"launch: settings read", "loaded, the settings file read"},
    {"launch: window system open", "window system opened"},
    {"launch: begin", "event loop's first turn (the keyring not asked)"},
    {"launch: state ready", "application state made"},
    {"launch: capture control bar ready", "capture bar built and shown"},
};
constexpr std::size_t kPhaseCount = std::size(kPhases) + 1;  // and the map

// Sets the verbose log of the settings in `config` on or off.
void set_verbose_log(const fs::path& config, bool on) {
  pivra::settings::MemoryCredentialStore none;
  pivra::settings::Settings s = pivra::settings::Settings::load_from(config, none);
  s.advanced.verbose_log = on;
  if (!s.save_to(config, none)) fail("cannot write the settings in " + config.string());
}

// A later start with the log on: how long each phase took, in ms.
std::vector<double> traced_start(Session& x, const Program& p, const std::vector<std::string>& env,
                                 const fs::path& config) {
  set_verbose_log(config, true);
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) fail("no pipe");
  const auto t0 = Clock::now();
  Child c = spawn_logged(p.args, env, pipe[1]);
  ::close(pipe[1]);
  if (!c) fail(p.name + " did not start");
  // Each line stamped as it arrives, on a thread of its own while the map is awaited.
  std::vector<std::pair<Clock::time_point, std::string>> lines;
  std::atomic<bool> done{false};
  std::mutex mutex;
  std::thread reader([&] {
    std::string pending;
    char buffer[4096];
    for (pollfd fd{pipe[0], POLLIN, 0}; !done;) {
      if (::poll(&fd, 1, 50) <= 0) continue;
      const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
      if (n <= 0) break;
      const auto now = Clock::now();
      pending.append(buffer, std::size_t(n));
      std::lock_guard lock(mutex);
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
        lines.emplace_back(now, pending.substr(0, end));
    }
  });
  const auto mapped = x.wait_for_map(c.pid, p.target, t0 + 30s);
  std::this_thread::sleep_for(500ms);  // the lines written before the map have arrived
  done = true;
  reader.join();
  ::close(pipe[0]);
  stop(c);
  set_verbose_log(config, false);
  if (!mapped) fail(p.name + " mapped no window");

  std::vector<double> out;
  Clock::time_point from = t0;
  for (const Phase& phase : kPhases) {
    const auto it = std::find_if(lines.begin(), lines.end(),
                                 [&](const auto& l) { return l.second.find(phase.line) != std::string::npos; });
    if (it == lines.end()) fail(std::string("no \"") + phase.line + "\" in the log of " + p.name);
    out.push_back(std::chrono::duration<double, std::milli>(it->first - from).count());
    from = it->first;
  }
  out.push_back(std::chrono::duration<double, std::milli>(*mapped - from).count());
  return out;
}

struct Idle {
  double cpu_percent = 0;
  double wakeups_per_s = 0;
};

// ---------------------------------------------------------------- report

void line(const std::string& what, const char* unit, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("  %-52s median %8.1f %-10s range %8.1f .. %8.1f\n", what.c_str(), v[v.size() / 2], unit, v.front(),
              v.back());
}

// One line per figure of the samples: what, suffix, unit and the field.
template <class Sample>
struct Figure {
  const char* suffix;
  const char* unit;
  double Sample::*field;
};

template <class Sample>
void report(const std::string& what, const std::vector<Sample>& samples, std::initializer_list<Figure<Sample>> figures) {
  for (const Figure<Sample>& f : figures) {
    std::vector<double> v;
    for (const Sample& s : samples) v.push_back(s.*f.field);
    line(what + f.suffix, f.unit, v);
  }
}

void starts(const std::string& what, const std::vector<Start>& s) {
  report<Start>(what, s, {{", wall", "ms", &Start::wall_ms}, {", CPU", "ms", &Start::cpu_ms}});
}

void idles(const std::string& what, const std::vector<Idle>& s) {
  report<Idle>(what, s, {{", CPU", "% of a core", &Idle::cpu_percent}, {", wake-ups", "a second", &Idle::wakeups_per_s}});
}

int qt_floor(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget w;
  w.resize(600, 64);
  w.show();
  return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--qt-floor") return qt_floor(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string cobrune = COBRUNE_PATH;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  constexpr auto kIdle = 60s;

  std::printf("load average before: %s\n", pivra::bench::load_average().c_str());
  Session x;
  // cobrune's first window is its capture control bar (its tray icon is 22 px
  // square, its home window is built hidden and large).
  const Program ours{"cobrune", {cobrune}, [](int w, int h) { return w >= 100 && h >= 30 && h < 200; }};
  const Program peer{"flameshot", {"flameshot"}, [](int, int) { return true; }};
  const Program floor{"Qt window", {self, "--qt-floor"}, [](int w, int) { return w >= 100; }};

  std::map<std::string, std::vector<Start>> first, later;
  std::vector<Start> qt, version, handoff;
  std::map<std::string, std::vector<Idle>> idle;
  std::vector<std::vector<double>> phases(kPhaseCount);
  for (int run = 0; run < rounds; ++run) {
    char pattern[] = "/tmp/pivra-startup-XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    std::map<std::string, std::vector<std::string>> env;
    std::map<std::string, std::unique_ptr<SessionBus>> buses;
    std::vector<const Program*> order{&ours, &peer};
    if (run % 2) std::reverse(order.begin(), order.end());
    for (const Program* p : order) {
      buses[p->name] = std::make_unique<SessionBus>(x.env());
      env[p->name] = folders_env(x, root / p->name, *buses[p->name]);
    }

    for (const Program* p : order) {  // fresh folders: each one's first start
      Child c;
      first[p->name].push_back(start(x, *p, env[p->name], c));
      std::this_thread::sleep_for(1s);
      stop(c);
    }
    std::map<std::string, Child> running;
    for (const Program* p : order) {  // a later start, then left running
      later[p->name].push_back(start(x, *p, env[p->name], running[p->name]));
      std::this_thread::sleep_for(1s);
    }
    // Each round as it ends its starts, with the machine's load then (it is shared).
    std::printf("round %d (%s first), load average %s: first start cobrune %.1f ms, flameshot %.1f ms; "
                "later start cobrune %.1f ms, flameshot %.1f ms\n",
                run + 1, order.front()->name.c_str(), pivra::bench::load_average().c_str(),
                first["cobrune"].back().wall_ms, first["flameshot"].back().wall_ms, later["cobrune"].back().wall_ms,
                later["flameshot"].back().wall_ms);
    std::fflush(stdout);
    handoff.push_back(until_exit({cobrune, "cobrune://open-home"}, env["cobrune"]));
    std::this_thread::sleep_for(5s);  // what the start and the hand-off began settles

    std::map<std::string, std::pair<double, std::map<std::pair<pid_t, pid_t>, long>>> at;
    for (auto& [name, c] : running) at[name] = {cpu_ms(c.pid), switches(c.pid)};
    std::this_thread::sleep_for(kIdle);
    const double seconds = std::chrono::duration<double>(kIdle).count();
    for (auto& [name, c] : running) {
      const double cpu = cpu_ms(c.pid) - at[name].first;
      const long woke = woke_between(at[name].second, switches(c.pid));
      idle[name].push_back({cpu / 10.0 / seconds, static_cast<double>(woke) / seconds});
      stop(c);
    }
    const auto took = traced_start(x, ours, env["cobrune"], root / "cobrune" / "config" / "cobrune");
    for (std::size_t i = 0; i < kPhaseCount; ++i) phases[i].push_back(took[i]);

    Child q;
    qt.push_back(start(x, floor, x.env(), q));
    stop(q);
    version.push_back(until_exit({cobrune, "--version"}, x.env()));
    fs::remove_all(root);
  }

  std::printf("start-up until the first window is mapped, %d rounds (Xvfb, openbox, trayer, a session bus each)\n",
              rounds);
  starts("cobrune, first start: the capture bar", first["cobrune"]);
  starts("flameshot, first start: the tray icon", first["flameshot"]);
  starts("cobrune, later start: the capture bar", later["cobrune"]);
  starts("flameshot, later start: the tray icon", later["flameshot"]);
  starts("floor: a bare Qt window", qt);
  starts("floor: cobrune --version", version);
  starts("a second cobrune handing a link over", handoff);
  std::printf("where a later start of cobrune spends it (its log's launch lines as they arrive)\n");
  for (std::size_t i = 0; i < kPhaseCount; ++i)
    line(i < std::size(kPhases) ? kPhases[i].name : "capture bar mapped", "ms", phases[i]);
  std::printf("left alone side by side for %lld s after a later start\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kIdle).count()));
  idles("cobrune (capture bar up)", idle["cobrune"]);
  idles("flameshot (tray daemon)", idle["flameshot"]);
  std::printf("load average after: %s\n", pivra::bench::load_average().c_str());
  return 0;
}
