#include "ui/preview/play_decoder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/child_process.h"
#include "base/diag.h"
#include "base/kept_threads.h"
#include "base/never_destroyed.h"
#include "base/pipe_signal.h"
#include "base/self_command.h"
#include "base/thread_name.h"
#include "base/thread_raise/thread_raise.h"
#include "media/frame_seeker.h"
#include "ui/preview/play_frames.h"
#include "ui/preview/process_state.h"

namespace pivra::preview {
namespace {

using namespace std::chrono_literals;

// Before each frame's pixels on the decoder's standard output.
struct FrameHeader {
  std::uint64_t n = 0;  // the output frame it is
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What the stream follows, on the decoder's standard input whenever it
// changes, and how many frames the reader has handed on: the decoder
// writes a frame once every one before it is handed on, so that what it
// runs ahead is the channel's ring, as on a thread, and not a pipe full of
// small frames made at a box or a moment gone by. Smaller than PIPE_BUF, so
// that each is written whole and a reader never sees part of one.
struct Follow {
  static constexpr std::uint64_t kNotFollowed = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t due_ms = kNotFollowed;
  std::uint64_t box = 0;  // width << 32 | height
  std::uint64_t handed_on = 0;
  bool operator==(const Follow&) const = default;
};
static_assert(sizeof(Follow) <= PIPE_BUF);

// The largest frame a decoder may announce: a box of 16384 × 16384.
constexpr std::uint32_t kMostSide = 16384;
// The pipe of the frames holds a frame of a 720p box or so at once, so that
// the decoder hands a frame over in a few writes rather than sixty.
constexpr int kFramePipeBytes = 1 << 20;
// How often the reader looks at what the stream follows while no frame comes.
constexpr std::chrono::milliseconds kFollowEvery = 10ms;

base::SelfCommand decoder_command{kPlayDecoderOption};

std::uint64_t pack(std::pair<std::uint32_t, std::uint32_t> box) { return std::uint64_t{box.first} << 32 | box.second; }

// Writes all of `bytes`; false once the reader is gone (EPIPE) or on an error.
bool write_all(int fd, const void* from, std::size_t bytes) {
  const auto* at = static_cast<const std::uint8_t*>(from);
  while (bytes > 0) {
    const ssize_t n = ::write(fd, at, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    bytes -= static_cast<std::size_t>(n);
  }
  return true;
}

template <typename T>
bool parse(std::string_view text, T& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size();
}

// ---- the decoding process

// The frames to this process's standard output; what the stream follows
// from its standard input, read without waiting whenever it is asked for.
class PipeOutput final : public PlayOutput {
 public:
  PipeOutput(std::uint32_t width, std::uint32_t height) : box_{width, height} {
    ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
  }
  bool gone() override {
    refresh();
    return gone_;
  }
  std::pair<std::uint32_t, std::uint32_t> box() override {
    refresh();
    return box_;
  }
  std::optional<std::uint64_t> due_ms() override {
    refresh();
    return due_;
  }
  bool put(media::FrameSeeker& movie, media::HeldFrame which, std::uint32_t w, std::uint32_t h,
           std::uint64_t n) override {
    pixels_.resize(std::size_t{w} * h * 4);
    if (!movie.scale_held(which, media::ScaleQuality::fast, w, h, pixels_)) {
      diag::warn("play decoder: cannot scale a frame");
      return false;
    }
    // The frame before this one handed on first (see Follow).
    while (!gone_ && handed_on_ < written_) {
      pollfd in{STDIN_FILENO, POLLIN, 0};
      if (::poll(&in, 1, -1) < 0 && errno != EINTR) return false;
      refresh();
    }
    if (gone_) return false;
    const FrameHeader header{n, w, h};
    if (!write_all(STDOUT_FILENO, &header, sizeof header) || !write_all(STDOUT_FILENO, pixels_.data(), pixels_.size()))
      return false;
    ++written_;
    return true;
  }

 private:
  // Takes every Follow that has come, keeping the last; the end of the
  // input is the reader gone.
  void refresh() {
    Follow follow;
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, &follow, sizeof follow);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) gone_ = true;
      if (n != static_cast<ssize_t>(sizeof follow)) return;
      due_ = follow.due_ms == Follow::kNotFollowed ? std::nullopt : std::optional(follow.due_ms);
      handed_on_ = follow.handed_on;
      if (follow.box != 0) box_ = {static_cast<std::uint32_t>(follow.box >> 32), static_cast<std::uint32_t>(follow.box)};
    }
  }

  std::pair<std::uint32_t, std::uint32_t> box_;
  std::optional<std::uint64_t> due_;
  bool gone_ = false;
  std::uint64_t written_ = 0, handed_on_ = 0;
  std::vector<std::uint8_t> pixels_;
};

// ---- the reader in this process

// A decoding process that owes a frame (the one before it is in the
// channel) is replaced once it has sent none for a few frames while doing
// no work (see OwedOutput): stopped, or asleep in the kernel on a stalled
// disk or a frozen cgroup, where it held the picture until a 2-s limit.
// One that works (a slow start, a hurried catch-up, which still sends a
// frame a few times a second) is given seconds.
// A stream replaces this many decoders at most; the next one lost ends it,
// as a decoder that dies at the same place again and again would not get
// past it.
constexpr unsigned kMostReplaced = 3;
// How long a decoder that closed its output is given to end by itself
// before it is killed.
constexpr std::chrono::milliseconds kEndGrace = 2s;

// How a decoder's frames stopped coming.
enum class Ending : std::uint8_t {
  done,      // it sent the stream to its end, or could not read the movie
  lost,      // it died (killed, crashed) or stopped: a new one goes on
  nobody,    // the stream was let go
  garbled,   // it sent what no decoder sends
};

struct Reader {
  VideoRequest r;
  VideoPlan plan;
  std::vector<std::string> command;  // before the stream's own arguments
  std::optional<base::ChildProcess> child;
  base::BoundedSender<PreviewFrame> sender;
  std::shared_ptr<FramePool> pool;
  std::optional<Follow> told = std::nullopt;  // the last Follow written to this decoder
  std::uint64_t handed_on = 0;  // frames this decoder sent into the channel
  std::uint64_t first = 0;      // the output frame this decoder's first one is
  std::uint64_t next = 0;       // the output frame after the last one sent
  unsigned replaced = 0;
  std::chrono::steady_clock::time_point owed_since = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point spawned_at = owed_since;  // of this decoder
  OwedOutput owes = {};

  Follow now() const {
    Follow follow;
    if (r.due_ms) follow.due_ms = std::min(r.due_ms->load(std::memory_order_relaxed), Follow::kNotFollowed - 1);
    follow.box = pack(box());
    follow.handed_on = handed_on;
    return follow;
  }

  std::pair<std::uint32_t, std::uint32_t> box() const { return r.size ? r.size->get() : std::pair{r.width, r.height}; }

  // A decoder for the output frames from `first` on: the same stream moved
  // on, its own frames counted from 0.
  std::expected<base::ChildProcess, std::error_code> spawn() const {
    const std::uint64_t start_ms = frame_time_ms(r, plan, first);
    const std::uint64_t seek_ms = plan.seek_ms + (start_ms - r.start_ms);
    const auto [w, h] = box();
    std::vector<std::string> argv = command;
    argv.insert(argv.end(), {r.media.string(), fmt::format("{}", start_ms), fmt::format("{}", seek_ms),
                             fmt::format("{}", plan.fps), fmt::format("{}", plan.rate),
                             plan.frames ? fmt::format("{}", *plan.frames - first) : std::string("-"),
                             fmt::format("{}", w), fmt::format("{}", h)});
    auto spawned = base::ChildProcess::spawn(
        argv, {.in = base::Stdio::pipe, .out = base::Stdio::pipe, .err = base::Stdio::pipe, .new_session = true});
    if (!spawned) return spawned;
    log_stderr("preview video", *spawned);
    (void)::fcntl(spawned->out().get(), F_SETPIPE_SZ, kFramePipeBytes);
    (void)::fcntl(spawned->in().get(), F_SETFL, ::fcntl(spawned->in().get(), F_GETFL) | O_NONBLOCK);
    return spawned;
  }

  // Tells the decoder what changed. A full pipe (the decoder busy with a
  // frame) leaves it for the next look.
  void tell() {
    const Follow follow = now();
    if (told == follow) return;
    const ssize_t n = ::write(child->in().get(), &follow, sizeof follow);
    if (n == static_cast<ssize_t>(sizeof follow)) told = follow;
    else if (n < 0 && errno == EPIPE) base::take_pipe_signal();
  }

  // Whether the decoder, owing a frame or the rest of one, is lost.
  bool lost_now() {
    const std::optional<std::string> why = owes.lost(child->pid(), owed_since);
    if (!why) return false;
    diag::log(fmt::format("preview video: the decoding process owed a frame for {} ms ({}) after frame {}",
                          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - owed_since).count(),
                          *why, next));
    return true;
  }

  // Waits for the decoder's output, telling it what changed meanwhile: none
  // once there is some; why the frames stopped otherwise.
  std::optional<Ending> wait_for_output() {
    for (;;) {
      if (sender.receiver_gone()) return Ending::nobody;
      tell();
      pollfd out{child->out().get(), POLLIN, 0};
      const int ready = ::poll(&out, 1, static_cast<int>(kFollowEvery.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return Ending::done;
      if (ready > 0) return std::nullopt;
      if (lost_now()) return Ending::lost;
    }
  }

  // Reads all of `bytes` of the decoder's output: a decoder stopped or hung
  // within a frame is lost as one between frames is.
  std::optional<Ending> read_output(void* to, std::size_t bytes) {
    auto* at = static_cast<std::uint8_t*>(to);
    while (bytes > 0) {
      if (auto ending = wait_for_output()) return ending;
      const ssize_t n = ::read(child->out().get(), at, bytes);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Ending::done;
      at += n;
      bytes -= static_cast<std::size_t>(n);
    }
    return std::nullopt;
  }

  // One frame from the decoder into the channel; none once it sent it.
  std::optional<Ending> next_frame() {
    FrameHeader header;
    if (auto ending = read_output(&header, sizeof header)) return ending;
    if (header.width == 0 || header.height == 0 || header.width > kMostSide || header.height > kMostSide) {
      diag::log(fmt::format("preview video: the decoder sent a frame of {}x{}", header.width, header.height));
      return Ending::garbled;
    }
    PreviewFrame frame;
    frame.pixels = pool->take(std::size_t{header.width} * header.height * 4);
    // Cut short, the frame is let go: its decoder ended or was lost within it.
    if (auto ending = read_output(frame.pixels.data(), frame.pixels.size())) return ending;
    frame.generation = r.generation;
    frame.time_ms = frame_time_ms(r, plan, first + header.n);
    frame.width = header.width;
    frame.height = header.height;
    frame.pool = pool;
    if (!sender.send(std::move(frame))) return Ending::nobody;
    // What Play's first picture waited for, when the stream was not started ahead.
    if (++handed_on == 1)
      diag::log(fmt::format("preview video: the decoding process's first frame {} ms after its start",
                            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - spawned_at).count()));
    next = first + header.n + 1;
    owed_since = std::chrono::steady_clock::now();
    return std::nullopt;
  }

  // Why a decoder whose output ended did so: it ended by itself (0 once the
  // stream is done, 1 for a movie it cannot read, 2 for arguments it cannot
  // read; none of them mends with another decoder) or was killed.
  Ending ended() {
    const auto deadline = std::chrono::steady_clock::now() + kEndGrace;
    std::optional<base::ExitStatus> status;
    while (!status) {
      auto polled = child->try_wait();
      if (!polled) return Ending::done;
      status = *polled;
      if (status) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        diag::log("preview video: the decoding process closed its output and went on: stopped");
        return Ending::lost;
      }
      std::this_thread::sleep_for(5ms);
    }
    if (WIFEXITED(status->raw)) return Ending::done;
    diag::log(fmt::format("preview video: the decoding process ended ({}) after frame {}", status->text(), next));
    return Ending::lost;
  }

  // The frames from the decoder until it ends, is let go or is lost.
  Ending follow_decoder() {
    for (;;) {
      const std::optional<Ending> ending = next_frame();
      if (!ending) continue;
      return *ending == Ending::done ? ended() : *ending;
    }
  }

  // The first output frame a new decoder starts from: the one after the
  // last sent, or the one due now when the playhead has gone past it.
  std::uint64_t resume_at() const {
    std::uint64_t at = next;
    if (r.due_ms) {
      const std::uint64_t due = r.due_ms->load(std::memory_order_relaxed);
      if (due > r.start_ms) {
        const double frames = static_cast<double>(due - r.start_ms) * static_cast<double>(plan.fps) /
                              (1000.0 * static_cast<double>(plan.rate));
        at = std::max(at, static_cast<std::uint64_t>(frames));
      }
    }
    return at;
  }

  void run() {
    base::block_pipe_signal();
    for (;;) {
      const Ending ending = follow_decoder();
      // Ended by itself or not, the decoder is killed and reaped apart.
      preview::kill(child);
      if (ending != Ending::lost) return;
      first = resume_at();
      if (plan.frames && first >= *plan.frames) return;
      if (replaced == kMostReplaced) {
        diag::log(fmt::format("preview video: {} decoding processes lost, the stream of {} stops at {} ms",
                              replaced + 1, r.media.string(), frame_time_ms(r, plan, next)));
        if (r.lost) r.lost->store(true, std::memory_order_relaxed);
        return;
      }
      ++replaced;
      auto spawned = spawn();
      if (!spawned) {
        diag::log(fmt::format("preview video: no new decoding process ({})", spawned.error().message()));
        if (r.lost) r.lost->store(true, std::memory_order_relaxed);
        return;
      }
      diag::log(fmt::format("preview video: a new decoding process goes on from {} ms", frame_time_ms(r, plan, first)));
      child = std::move(*spawned);
      told.reset();
      handed_on = 0;
      owed_since = spawned_at = std::chrono::steady_clock::now();
    }
  }
};

// The threads the streams' readers run on ("pivra-play-read"), each raised
// once as it starts: every stream kept ready, played or started again needs
// a reader.
base::KeptThreads& reader_threads() {
  // Each frame passes there on its way to the screen.
  static base::NeverDestroyed<base::KeptThreads> kept("pivra-play-read", [] { base::raise_current_thread(); });
  return kept.get();
}

}  // namespace

void use_play_decoder(std::vector<std::string> command) {
  decoder_command.set(std::move(command));
}

int run_play_decoder(int argc, char** argv) {
  // A reader that went away gives EPIPE on the next write, which ends the stream.
  ::signal(SIGPIPE, SIG_IGN);
  base::set_current_thread_name("pivra-play");
  // <option> <media> <start ms> <seek ms> <fps> <rate> <frames or -> <width> <height>
  if (argc != 10) {
    std::fputs("play decoder: wrong number of arguments\n", stderr);
    return 2;
  }
  VideoRequest r;
  VideoPlan plan;
  r.media = argv[2];
  const std::string_view frames = argv[7];
  std::uint64_t limit = 0;
  if (!parse(argv[3], r.start_ms) || !parse(argv[4], plan.seek_ms) || !parse(argv[5], plan.fps) ||
      !parse(argv[6], plan.rate) || (frames != "-" && !parse(frames, limit)) || !parse(argv[8], r.width) ||
      !parse(argv[9], r.height) || !(plan.fps > 0) || !(plan.rate > 0)) {
    std::fputs("play decoder: arguments it cannot read\n", stderr);
    return 2;
  }
  if (frames != "-") plan.frames = limit;
  r.rate = plan.rate;
  auto movie = media::FrameSeeker::open(r.media, kPlayDecodeThreads);
  if (!movie) {
    diag::warn(fmt::format("{}: {}", r.media.string(), movie.error().message()));
    return 1;
  }
  PipeOutput out(r.width, r.height);
  play_into(r, plan, *movie, out);
  return 0;
}

std::optional<int> play_decoder_entry(int argc, char** argv) {
  return decoder_command.entry(argc, argv, run_play_decoder);
}

std::optional<base::BoundedReceiver<PreviewFrame>> play_frames_in_decoder(const VideoRequest& r, const VideoPlan& plan,
                                                                          std::size_t ring) {
  std::vector<std::string> command = decoder_command.get();
  if (command.empty()) return std::nullopt;
  auto [sender, receiver] = base::bounded_channel<PreviewFrame>(ring);
  auto reader = std::make_shared<Reader>(
      Reader{r, plan, std::move(command), std::nullopt, std::move(sender), std::make_shared<FramePool>(ring + 2)});
  auto child = reader->spawn();
  if (!child) {
    diag::log(fmt::format("preview video: no decoding process ({}), decoding here", child.error().message()));
    return std::nullopt;
  }
  reader->child = std::move(*child);
  reader_threads().run([reader] { reader->run(); });
  return std::move(receiver);
}

}  // namespace pivra::preview
