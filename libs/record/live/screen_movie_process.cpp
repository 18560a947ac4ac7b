#include "record/live/screen_movie_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "base/child_process.h"
#include "base/diag.h"
#include "base/diag_forward.h"
#include "base/pipe_signal.h"
#include "base/self_command.h"
#include "base/thread_name.h"
#include "base/thread_raise/thread_raise.h"
#include "capture/desktop_scale.h"
#include "capture/x11/window_cover.h"
#include "i18n/manager.h"

namespace pivra::live {
namespace {

using namespace std::chrono_literals;

// The process says it lives every kAliveEvery; one silent for kSilentLimit
// (stopped, frozen in the kernel, hung) is taken for lost.
constexpr auto kAliveEvery = 250ms;
constexpr int kSilentLimitMs = 3000;
// How long the process is given to come up and to open its codec, to stop
// its grab and to finish its movie (a drain beside a hog takes a second or
// two): one that lives but does not get there is killed.
constexpr auto kAnswerLimit = 30s;
constexpr auto kStopLimit = 10s;
constexpr auto kFinishLimit = 60s;

base::SelfCommand movie_command{kScreenMovieOption};

// One line of text, a newline inside it made a space.
std::string one_line(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

// Writes all of `line`; false once the reader is gone.
bool write_line(int fd, std::string_view line) {
  std::string out = fmt::format("{}\n", line);
  const char* at = out.data();
  std::size_t left = out.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0 && errno == EPIPE) base::take_pipe_signal();
      return false;
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Splits what arrives on a pipe into lines.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // The next whole line; none at the end of the input or, with a limit, when
  // nothing came within it (`timed_out` then set).
  std::optional<std::string> next(int limit_ms = -1, bool* timed_out = nullptr) {
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      pollfd in{fd_, POLLIN, 0};
      const int ready = ::poll(&in, 1, limit_ms);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        if (timed_out) *timed_out = true;
        return std::nullopt;
      }
      char chunk[4096];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

// The first word of a line and the rest after its space.
std::pair<std::string_view, std::string_view> split_word(std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return {line, {}};
  return {line.substr(0, space), line.substr(space + 1)};
}

template <typename T>
bool parse(std::string_view text, T& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size();
}

// The words of a line's rest.
std::vector<std::string_view> words(std::string_view rest) {
  std::vector<std::string_view> out;
  while (!rest.empty()) {
    auto [word, tail] = split_word(rest);
    if (!word.empty()) out.push_back(word);
    rest = tail;
  }
  return out;
}

std::string rect_words(const capture::CaptureRect& r) {
  return fmt::format("{} {} {} {}", r.x, r.y, r.width, r.height);
}

std::optional<capture::CaptureRect> parse_rect(std::string_view rest) {
  const auto w = words(rest);
  if (w.size() != 4) return std::nullopt;
  auto number = [](std::string_view t) { return std::strtod(std::string(t).c_str(), nullptr); };
  return capture::CaptureRect{number(w[0]), number(w[1]), number(w[2]), number(w[3])};
}

// The source as words, and back.
std::string source_words(const capture::CaptureSource& source) {
  struct Visit {
    std::string operator()(const capture::DisplaySource& d) const { return fmt::format("display {}", d.index); }
    std::string operator()(const capture::WindowSource& w) const { return fmt::format("window {}", w.window); }
    std::string operator()(const capture::AreaSource& a) const {
      return fmt::format("area {} {} {} {}", a.x, a.y, a.width, a.height);
    }
    std::string operator()(const capture::IosDeviceSource&) const { return "device"; }
  };
  return std::visit(Visit{}, source);
}

std::optional<capture::CaptureSource> parse_source(const std::vector<std::string_view>& w) {
  if (w.empty()) return std::nullopt;
  if (w[0] == "display" && w.size() == 2) {
    capture::DisplaySource d;
    if (parse(w[1], d.index)) return d;
  } else if (w[0] == "window" && w.size() == 2) {
    capture::WindowSource s;
    if (parse(w[1], s.window)) return s;
  } else if (w[0] == "area" && w.size() == 5) {
    capture::AreaSource a;
    if (parse(w[1], a.x) && parse(w[2], a.y) && parse(w[3], a.width) && parse(w[4], a.height)) return a;
  }
  return std::nullopt;
}

// ---- this process's side

// What the process has said so far, read on "pivra-movie-rd".
struct Heard {
  std::mutex mutex;
  std::condition_variable changed;
  bool ready = false;
  bool prepared = false;
  bool stopped = false;
  std::optional<std::string> start_answer;  // empty once started, else why it did not
  bool started = false;
  std::optional<capture::CaptureRect> rect;
  std::optional<std::string> ended;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> canvas;
  std::optional<MovieSummary> done;
  std::optional<std::string> lost;  // why its lines stopped before the finished movie
};

class ChildScreenMovie final : public ScreenMovie {
 public:
  ChildScreenMovie(base::ChildProcess child, ScreenNotices notices)
      : child_(std::move(child)), notices_(std::move(notices)) {
    reader_ = std::jthread([this] { read(); });
  }
  ~ChildScreenMovie() override {
    capture::x11::watch_covered_windows({});
    // Its input closing finishes the movie and ends it; the reader sees its output end.
    child_.in().reset();
    if (reader_.joinable()) reader_.join();
  }

  // Whether the process came up as a screen movie process.
  bool came_up() {
    if (!wait_for(kAnswerLimit, [this] { return heard_.ready; })) return false;
    // This process's windows are covered in the movie as they are in its
    // own grabs: the list as it stands, then each change (told twice where
    // one comes between the two; covering is idempotent).
    capture::x11::watch_covered_windows(
        [this](std::uint32_t window, bool covered) { (void)tell(fmt::format("cover {} {}", window, covered ? 1 : 0)); });
    for (const std::uint32_t window : capture::x11::covered_windows()) (void)tell(fmt::format("cover {} 1", window));
    return true;
  }

  void prepare(std::optional<std::pair<std::uint32_t, std::uint32_t>> canvas) override {
    if (!tell(canvas ? fmt::format("prepare {} {}", canvas->first, canvas->second) : std::string("prepare")))
      return;
    if (!wait_for(kAnswerLimit, [this] { return heard_.prepared; }))
      diag::warn("the screen movie process did not open its codec in time");
  }

  capture::CaptureResult<> start(const ScreenStart& s) override {
    const std::string line = fmt::format(
        "start {} {} {} {}", std::chrono::duration_cast<std::chrono::nanoseconds>(s.clock.origin.time_since_epoch()).count(),
        s.filter_flags, s.target_pid ? fmt::format("{}", *s.target_pid) : std::string("-"), source_words(s.source));
    // An area is given in points, and this process's scale and displays turn them into the server's
    // pixels there (a second display keeps its pixel origin in points).
    std::string displays = "displays";
    for (const capture::DesktopDisplay& d : capture::desktop_displays())
      displays += fmt::format(" {} {}", rect_words(d.points), d.scale);
    const bool told = tell(fmt::format("scale {}", capture::desktop_scale())) && tell(displays) && tell(line);
    const bool answered = told && wait_for(kAnswerLimit, [this] { return heard_.start_answer.has_value(); });
    std::lock_guard lock(heard_.mutex);
    if (answered && heard_.start_answer->empty()) return {};
    const std::string why = answered ? *heard_.start_answer
                                     : heard_.lost.value_or("the screen movie process did not start the stream");
    return std::unexpected(capture::CaptureError::other(why));
  }

  std::optional<capture::CaptureRect> capture_rect() const override {
    std::lock_guard lock(heard_.mutex);
    return heard_.rect;
  }

  std::optional<std::string> ended() const override {
    std::lock_guard lock(heard_.mutex);
    return heard_.ended;
  }

  void stop_window_follow() override { (void)tell("unfollow"); }

  capture::CaptureResult<> stop() override {
    if (tell("stop")) wait_or_kill(kStopLimit, "stop its grab", [this] { return heard_.stopped; });
    return {};
  }

  std::expected<MovieSummary, std::string> finish() override {
    wait_or_kill(kFinishLimit, "finish its movie", [this] { return heard_.done.has_value(); });
    std::lock_guard lock(heard_.mutex);
    if (heard_.done) return *heard_.done;
    // Lost: the failure was told as it happened; the movie keeps its complete fragments.
    MovieSummary summary;
    summary.canvas = heard_.canvas;
    return summary;
  }

 private:
  // Waits for `condition` (under the lock) or the process lost; false when
  // it did not come to hold.
  template <typename Condition>
  bool wait_for(std::optional<std::chrono::seconds> limit, Condition condition) {
    std::unique_lock lock(heard_.mutex);
    const auto done = [&] { return condition() || heard_.lost.has_value(); };
    if (limit) {
      heard_.changed.wait_for(lock, *limit, done);
    } else {
      heard_.changed.wait(lock, done);
    }
    return condition();
  }

  template <typename Condition>
  void wait_or_kill(std::chrono::seconds limit, std::string_view what, Condition condition) {
    if (wait_for(limit, condition)) return;
    if (!wait_for(std::chrono::seconds(0), [this] { return heard_.lost.has_value(); })) {
      diag::warn(fmt::format("the screen movie process did not {} in {} s: killed", what, limit.count()));
      child_.kill();
    }
    (void)wait_for(std::nullopt, condition);
  }

  bool tell(std::string_view line) {
    base::block_pipe_signal();
    return child_.in() && write_line(child_.in().get(), line);
  }

  void read() {
    base::set_current_thread_name("pivra-movie-rd");
    // Each frame's notice passes here on its way to the events database.
    base::raise_current_thread();
    LineReader lines(child_.out().get());
    std::string why;
    for (;;) {
      bool silent = false;
      auto line = lines.next(kSilentLimitMs, &silent);
      if (line) {
        hear(*line);
        continue;
      }
      if (!silent) break;
      why = fmt::format("no answer for {} s", kSilentLimitMs / 1000);
      diag::warn(fmt::format("the screen movie process gave {}: killed", why));
      child_.kill();
    }
    const auto status = child_.wait();
    std::lock_guard lock(heard_.mutex);
    if (!heard_.done) {
      if (why.empty()) why = status ? status->text() : status.error().message();
      diag::warn(fmt::format("the screen movie process ended before its movie was finished ({})", why));
      heard_.lost = why;
      if (heard_.started && notices_.fail)
        notices_.fail(TakeStop::failed(manager::t_with_str("error-screen-recorder-lost", "why", why), false));
    }
    heard_.changed.notify_all();
  }

  void hear(std::string_view line) {
    const auto [word, rest] = split_word(line);
    if (word == "frame") {
      const auto w = words(rest);
      VideoNotice notice;
      if (w.size() != 2 || !parse(w[0], notice.index) || !parse(w[1], notice.t_ns)) return;
      notices_.frame_counter->store(notice.index + 1);
      notices_.samples->send(notice);
      return;
    }
    if (word == "log") {
      // Its log is this process's: one file, one ring of breadcrumbs.
      const auto [warning, text] = split_word(rest);
      (warning == "1" ? diag::warn : diag::log)(text);
      return;
    }
    if (word == "usage") {
      diag::log(fmt::format("screen movie process: {}", rest));
      return;
    }
    if (word == "fail") {
      const auto [disk, text] = split_word(rest);
      if (notices_.fail) notices_.fail(TakeStop::failed(std::string(text), disk == "1"));
      return;
    }
    std::lock_guard lock(heard_.mutex);
    if (word == "ready") {
      heard_.ready = true;
    } else if (word == "prepared") {
      heard_.prepared = true;
    } else if (word == "started") {
      heard_.started = true;
      heard_.start_answer = "";
    } else if (word == "start-failed") {
      heard_.start_answer = rest.empty() ? std::string("the screen stream did not start") : std::string(rest);
    } else if (word == "rect") {
      heard_.rect = parse_rect(rest);
    } else if (word == "canvas") {
      const auto w = words(rest);
      std::pair<std::uint32_t, std::uint32_t> size;
      if (w.size() == 2 && parse(w[0], size.first) && parse(w[1], size.second)) heard_.canvas = size;
    } else if (word == "ended") {
      heard_.ended = std::string(rest);
    } else if (word == "stopped") {
      heard_.stopped = true;
    } else if (word == "done") {
      heard_.done = summary_of(rest);
    }
    heard_.changed.notify_all();
  }

  // "done <w> <h> <codec> <dropped> <ok|failed|disk-full> <text>", the size "- -" when no frame set the movie up.
  MovieSummary summary_of(std::string_view rest) const {
    MovieSummary summary;
    auto take = [&rest] {
      auto [word, tail] = split_word(rest);
      rest = tail;
      return word;
    };
    const auto w = take(), h = take();
    std::pair<std::uint32_t, std::uint32_t> size;
    if (parse(w, size.first) && parse(h, size.second)) summary.canvas = size;
    summary.codec = std::string(take());
    (void)parse(take(), summary.dropped);
    const auto result = take();
    if (result != "ok") summary.failed = TakeStop::failed(std::string(rest), result == "disk-full");
    return summary;
  }

  base::ChildProcess child_;
  ScreenNotices notices_;
  mutable Heard heard_;
  std::jthread reader_;
};

// ---- the screen movie process

// Its standard output, written from the stream's sink and its own thread.
class Answers {
 public:
  void say(std::string_view line) {
    std::lock_guard lock(mutex_);
    if (!gone_ && !write_line(STDOUT_FILENO, line)) gone_ = true;
  }

 private:
  std::mutex mutex_;
  bool gone_ = false;
};

// Frame notices out as they come, and a sign of life with the rectangle and
// the stream's end between them, on "pivra-movie-say".
class Teller {
 public:
  Teller(Answers& answers, SampleQueue samples, std::weak_ptr<EncoderSlot> slot)
      : answers_(answers), samples_(std::move(samples)), slot_(std::move(slot)) {
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  }
  void follow(capture::backend::ScreenStream* stream) {
    std::lock_guard lock(mutex_);
    stream_ = stream;
  }
  // Every notice sent before the grab stopped is said once this returns.
  void flush() {
    flush_asked_.store(true);
    std::unique_lock lock(mutex_);
    flushed_cv_.wait(lock, [this] { return flushed_; });
  }

 private:
  void run(std::stop_token stop) {
    base::set_current_thread_name("pivra-movie-say");
    base::raise_current_thread();
    std::optional<capture::CaptureRect> rect;
    std::optional<std::string> ended;
    while (!stop.stop_requested()) {
      const bool flushing = flush_asked_.load();
      auto notice = samples_->recv_for(kAliveEvery);
      while (notice) {
        say_frame(*notice);
        notice = samples_->try_recv();
      }
      std::lock_guard lock(mutex_);
      if (flushing && !flushed_) {
        flushed_ = true;
        flushed_cv_.notify_all();
      }
      if (stream_) {
        if (auto now = stream_->capture_rect(); now && now != rect) {
          rect = now;
          answers_.say(fmt::format("rect {}", rect_words(*rect)));
        }
        if (auto now = stream_->ended(); now && !ended) {
          ended = now;
          answers_.say(fmt::format("ended {}", one_line(*ended)));
        }
      }
      answers_.say("alive");
    }
  }

  void say_frame(const SampleNotice& notice) {
    const auto* video = std::get_if<VideoNotice>(&notice);
    if (!video) return;
    // Weak: the movie's finish takes the slot once no sink holds it.
    if (auto slot = slot_.lock(); slot && !canvas_said_) {
      std::lock_guard lock(slot->mutex);
      if (slot->encoder) {
        if (auto size = slot->encoder->dimensions()) {
          answers_.say(fmt::format("canvas {} {}", size->first, size->second));
          canvas_said_ = true;
        }
      }
    }
    answers_.say(fmt::format("frame {} {}", video->index, video->t_ns));
  }

  Answers& answers_;
  SampleQueue samples_;
  std::weak_ptr<EncoderSlot> slot_;
  bool canvas_said_ = false;
  std::atomic<bool> flush_asked_ = false;
  std::mutex mutex_;
  std::condition_variable flushed_cv_;
  bool flushed_ = false;
  capture::backend::ScreenStream* stream_ = nullptr;
  std::jthread thread_;
};

std::optional<ScreenStart> parse_start(std::string_view rest) {
  const auto w = words(rest);
  if (w.size() < 4) return std::nullopt;
  std::int64_t origin_ns = 0;
  ScreenStart start;
  if (!parse(w[0], origin_ns) || !parse(w[1], start.filter_flags)) return std::nullopt;
  if (w[2] != "-") {
    std::int32_t pid = 0;
    if (!parse(w[2], pid)) return std::nullopt;
    start.target_pid = pid;
  }
  auto source = parse_source({w.begin() + 3, w.end()});
  if (!source) return std::nullopt;
  start.source = *source;
  start.clock = capture::SessionClock{capture::MonoInstant(std::chrono::nanoseconds(origin_ns))};
  return start;
}

std::string summary_words(const MovieSummary& s) {
  const std::string size = s.canvas ? fmt::format("{} {}", s.canvas->first, s.canvas->second) : std::string("- -");
  const std::string result = !s.failed ? "ok" : s.failed->disk_full() ? "disk-full" : "failed";
  return fmt::format("{} {} {} {} {}", size, s.codec.empty() ? "-" : s.codec, s.dropped, result,
                     s.failed ? one_line(s.failed->text) : std::string());
}

}  // namespace

void use_screen_movie_process(std::vector<std::string> command) {
  movie_command.set(std::move(command));
}

int run_screen_movie_process(int argc, char** argv) {
  // An application that went away gives EPIPE on the next write; its closed input then ends this.
  ::signal(SIGPIPE, SIG_IGN);
  base::set_current_thread_name("pivra-movie");
  std::uint32_t fps = 0;
  if (argc != 4 || !parse(std::string_view(argv[3]), fps) || fps == 0) {
    std::fputs("screen movie: arguments it cannot read\n", stderr);
    return 2;
  }
  // Static: the encoder's last lines may come as the movie is let go on the way out.
  static Answers answers;
  diag::forward_to([](std::string_view line, bool warning) {
    answers.say(fmt::format("log {} {}", warning ? 1 : 0, one_line(line)));
  });
  answers.say("ready");
  auto samples = std::make_shared<capture::Channel<SampleNotice>>();
  auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  FailureSink fail = [failed = std::make_shared<TakeFailure>()](TakeStop stop) {
    if (failed->set(stop)) answers.say(fmt::format("fail {} {}", stop.disk_full() ? 1 : 0, one_line(stop.text)));
  };
  InProcessScreenMovie movie(argv[2], fps, {samples, counter, fail});
  const auto& backend = capture::backend::of(capture::backend::Kind::X11);
  std::unique_ptr<capture::backend::ScreenStream> stream;
  std::optional<Teller> teller;
  teller.emplace(answers, samples, movie.slot());

  LineReader lines(STDIN_FILENO);
  for (;;) {
    const auto line = lines.next();
    // No more input (the application gone) is a stop.
    const auto [word, rest] = line ? split_word(*line) : std::pair<std::string_view, std::string_view>{"stop", {}};
    if (word == "prepare") {
      const auto w = words(rest);
      std::pair<std::uint32_t, std::uint32_t> size;
      const bool sized = w.size() == 2 && parse(w[0], size.first) && parse(w[1], size.second);
      movie.prepare(sized ? std::optional(size) : std::nullopt);
      answers.say("prepared");
    } else if (word == "start") {
      auto start = parse_start(rest);
      if (!start) {
        answers.say("start-failed the stream asked for cannot be read");
        continue;
      }
      stream = backend.make_screen(start->clock, start->filter_flags, start->target_pid);
      start->stream = stream.get();
      if (auto r = movie.start(*start); !r) {
        answers.say(fmt::format("start-failed {}", one_line(r.error().message())));
        stream.reset();
        continue;
      }
      // The rectangle from the start: a take stopped within its first sign of life has one too.
      if (auto rect = stream->capture_rect()) answers.say(fmt::format("rect {}", rect_words(*rect)));
      teller->follow(stream.get());
      answers.say("started");
    } else if (word == "scale") {
      double scale = 0;
      if (parse(rest, scale) && scale > 0) capture::set_desktop_scale(scale);
    } else if (word == "displays") {
      // Five numbers a display: its place in points and its scale.
      const auto w = words(rest);
      std::vector<capture::DesktopDisplay> list;
      for (std::size_t i = 0; i + 5 <= w.size(); i += 5) {
        capture::DesktopDisplay d;
        if (parse(w[i], d.points.x) && parse(w[i + 1], d.points.y) && parse(w[i + 2], d.points.width) &&
            parse(w[i + 3], d.points.height) && parse(w[i + 4], d.scale))
          list.push_back(d);
      }
      capture::set_desktop_displays(std::move(list));
    } else if (word == "cover") {
      const auto w = words(rest);
      std::uint32_t window = 0, covered = 0;
      if (w.size() == 2 && parse(w[0], window) && parse(w[1], covered)) capture::x11::cover_window(window, covered != 0);
    } else if (word == "unfollow") {
      movie.stop_window_follow();
    } else if (word == "stop") {
      if (auto r = movie.stop(); !r) diag::warn(fmt::format("stopping the screen stream failed: {}", r.error().message()));
      teller->flush();
      answers.say("stopped");
      break;
    }
  }
  auto summary = movie.finish();
  teller.reset();
  stream.reset();
  // What the take's grab and encoder cost, for the application's log (its own figures leave them out).
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  answers.say(fmt::format("usage CPU {:.2f} s, peak RSS {:.0f} MiB", seconds(usage.ru_utime) + seconds(usage.ru_stime),
                          double(usage.ru_maxrss) / 1024));
  if (!summary) {
    answers.say(fmt::format("done - - - 0 failed {}", one_line(summary.error())));
    return 1;
  }
  answers.say(fmt::format("done {}", summary_words(*summary)));
  return 0;
}

std::optional<int> screen_movie_entry(int argc, char** argv) {
  return movie_command.entry(argc, argv, run_screen_movie_process);
}

std::unique_ptr<ScreenMovie> spawn_screen_movie(const std::filesystem::path& movie, std::uint32_t fps,
                                               ScreenNotices notices) {
  std::vector<std::string> argv = movie_command.get();
  if (argv.empty()) return nullptr;
  argv.insert(argv.end(), {movie.string(), fmt::format("{}", fps)});
  auto child = base::ChildProcess::spawn(
      argv, {.in = base::Stdio::pipe, .out = base::Stdio::pipe, .err = base::Stdio::inherit, .new_session = true});
  if (!child) {
    diag::warn(fmt::format("no screen movie process ({}): the take grabs and encodes here", child.error().message()));
    return nullptr;
  }
  const pid_t pid = child->pid();
  auto process = std::make_unique<ChildScreenMovie>(std::move(*child), std::move(notices));
  if (!process->came_up()) {
    diag::warn("the screen movie process did not come up: the take grabs and encodes here");
    return nullptr;
  }
  diag::log(fmt::format("the take's screen grab and movie run in process {}, a session of its own", pid));
  return process;
}

}  // namespace pivra::live
