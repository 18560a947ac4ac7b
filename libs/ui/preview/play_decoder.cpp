#include "ui/preview/play_decoder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/child_process.h"
#include "base/diag.h"
#include "base/pipe_signal.h"
#include "base/thread_name.h"
#include "media/frame_seeker.h"
#include "ui/preview/play_frames.h"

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

std::mutex command_mutex;
std::vector<std::string> decoder_command;

std::uint64_t pack(std::pair<std::uint32_t, std::uint32_t> box) { return std::uint64_t{box.first} << 32 | box.second; }

// Reads all of `bytes`; false at the end of the pipe or on an error.
bool read_all(int fd, void* to, std::size_t bytes) {
  auto* at = static_cast<std::uint8_t*>(to);
  while (bytes > 0) {
    const ssize_t n = ::read(fd, at, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    bytes -= static_cast<std::size_t>(n);
  }
  return true;
}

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

struct Reader {
  VideoRequest r;
  VideoPlan plan;
  base::ChildProcess child;
  base::BoundedSender<PreviewFrame> sender;
  std::shared_ptr<FramePool> pool;
  std::optional<Follow> told;  // the last Follow written
  std::uint64_t handed_on = 0;  // frames sent into the channel

  Follow now() const {
    Follow follow;
    if (r.due_ms) follow.due_ms = std::min(r.due_ms->load(std::memory_order_relaxed), Follow::kNotFollowed - 1);
    follow.box = pack(r.size ? r.size->get() : std::pair{r.width, r.height});
    follow.handed_on = handed_on;
    return follow;
  }

  // Tells the decoder what changed. A full pipe (the decoder busy with a
  // frame) leaves it for the next look.
  void tell() {
    const Follow follow = now();
    if (told == follow) return;
    const ssize_t n = ::write(child.in().get(), &follow, sizeof follow);
    if (n == static_cast<ssize_t>(sizeof follow)) told = follow;
    else if (n < 0 && errno == EPIPE) base::take_pipe_signal();
  }

  // False at the end of the stream.
  bool next_frame() {
    FrameHeader header;
    if (!read_all(child.out().get(), &header, sizeof header)) return false;
    if (header.width == 0 || header.height == 0 || header.width > kMostSide || header.height > kMostSide) {
      diag::log(fmt::format("preview video: the decoder sent a frame of {}x{}", header.width, header.height));
      return false;
    }
    PreviewFrame frame;
    frame.pixels = pool->take(std::size_t{header.width} * header.height * 4);
    if (!read_all(child.out().get(), frame.pixels.data(), frame.pixels.size())) return false;
    frame.generation = r.generation;
    frame.time_ms = frame_time_ms(r, plan, header.n);
    frame.width = header.width;
    frame.height = header.height;
    frame.pool = pool;
    if (!sender.send(std::move(frame))) return false;
    ++handed_on;
    return true;
  }

  void run() {
    base::block_pipe_signal();
    for (;;) {
      if (sender.receiver_gone()) break;
      tell();
      pollfd out{child.out().get(), POLLIN, 0};
      const int ready = ::poll(&out, 1, static_cast<int>(kFollowEvery.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) break;
      if (ready == 0) continue;
      if (!next_frame()) break;
    }
    // Ended by itself or not, the decoder is killed and reaped apart.
    std::optional<base::ChildProcess> done(std::move(child));
    preview::kill(done);
  }
};

}  // namespace

void use_play_decoder(std::vector<std::string> command) {
  std::lock_guard lock(command_mutex);
  decoder_command = std::move(command);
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
  if (argc > 1 && argv[1] == kPlayDecoderOption) return run_play_decoder(argc, argv);
  // The running executable's own file, even once an update has replaced it on disk.
  use_play_decoder({"/proc/self/exe", std::string(kPlayDecoderOption)});
  return std::nullopt;
}

std::optional<base::BoundedReceiver<PreviewFrame>> play_frames_in_decoder(const VideoRequest& r, const VideoPlan& plan,
                                                                          std::size_t ring) {
  std::vector<std::string> argv;
  {
    std::lock_guard lock(command_mutex);
    argv = decoder_command;
  }
  if (argv.empty()) return std::nullopt;
  const auto [w, h] = r.size ? r.size->get() : std::pair{r.width, r.height};
  argv.insert(argv.end(), {r.media.string(), fmt::format("{}", r.start_ms), fmt::format("{}", plan.seek_ms),
                           fmt::format("{}", plan.fps), fmt::format("{}", plan.rate),
                           plan.frames ? fmt::format("{}", *plan.frames) : std::string("-"), fmt::format("{}", w),
                           fmt::format("{}", h)});
  auto child = base::ChildProcess::spawn(
      argv, {.in = base::Stdio::pipe, .out = base::Stdio::pipe, .err = base::Stdio::pipe, .new_session = true});
  if (!child) {
    diag::log(fmt::format("preview video: no decoding process ({}), decoding here", child.error().message()));
    return std::nullopt;
  }
  log_stderr("preview video", *child);
  (void)::fcntl(child->out().get(), F_SETPIPE_SZ, kFramePipeBytes);
  (void)::fcntl(child->in().get(), F_SETFL, ::fcntl(child->in().get(), F_GETFL) | O_NONBLOCK);
  auto [sender, receiver] = base::bounded_channel<PreviewFrame>(ring);
  std::thread([reader = std::make_shared<Reader>(Reader{r, plan, std::move(*child), std::move(sender),
                                                        std::make_shared<FramePool>(ring + 2), std::nullopt, 0})] {
    base::set_current_thread_name("pivra-play-read");
    reader->run();
  }).detach();
  return std::move(receiver);
}

}  // namespace pivra::preview
