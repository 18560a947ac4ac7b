#include "ui/preview/audio_player.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/diag.h"
#include "base/kept_threads.h"
#include "base/never_destroyed.h"
#include "base/thread_raise/thread_raise.h"
#include "capture/audio/pulse_playback.h"
#include "ui/preview/preview.h"

namespace pivra::preview {

namespace {
constexpr std::size_t kBytesPerFrame = 4;  // 16-bit stereo
constexpr std::size_t kBytesPerMs = 48 * kBytesPerFrame;
constexpr std::size_t kChunk = 20 * kBytesPerMs;  // 20 ms
// How often a sound whose stream the server has not read yet leaves out
// what the picture has passed meanwhile (the server's first read wakes it
// at once): the sound at hand when it comes is then where the picture is.
constexpr std::chrono::milliseconds kLeaveOutEvery{20};

// Whether a sound not yet heard, whose samples so far all lie behind the
// picture, still gains on it. Over each stretch of at least kStretch its
// samples must come a quarter faster than the picture moves: a mix that
// comes no faster than it plays (a loaded machine) would trail the picture
// for good, every read left out whole and nothing heard to the end, so it
// starts where it is instead and the picture follows it from there. A
// picture that stands (the sound told once how far to catch up) is always
// gained on.
class Gaining {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kStretch = std::chrono::milliseconds(250);
  static constexpr double kFaster = 1.25;

  // The sound reached the picture: a stretch it falls behind again is measured from then.
  void reached() { since_.reset(); }
  bool gave_up() const { return gave_up_; }
  // At a read that left the sound at `sound_ms` of its start, the picture at `picture_ms`.
  bool still(Clock::time_point now, double picture_ms, double sound_ms) {
    if (gave_up_) return false;
    if (since_ && now - since_->at >= kStretch) {
      const double moved = picture_ms - since_->picture_ms, came = sound_ms - since_->sound_ms;
      gave_up_ = moved > 0 && came <= kFaster * moved;
      if (gave_up_) return false;
      since_.reset();
    }
    if (!since_) since_ = Mark{now, picture_ms, sound_ms};
    return true;
  }

 private:
  struct Mark {
    Clock::time_point at;
    double picture_ms, sound_ms;
  };
  std::optional<Mark> since_;  // where the stretch being measured began
  bool gave_up_ = false;
};

// The players' writers ("pivra-play-snd"), each made realtime once as it
// starts (see base::KeptThreads): every Play, seek and cut starts a player.
// The sound is the played picture's clock: a busy machine (a hog in the
// application's session above all) that kept a writer from a core for
// longer than the server's buffer would stop the sound, and the picture
// with it.
base::KeptThreads& writers() {
  static base::NeverDestroyed<base::KeptThreads> kept("pivra-play-snd", [] { base::make_current_thread_realtime(); });
  return kept.get();
}
}  // namespace

std::shared_ptr<AudioPlayer> AudioPlayer::start(base::UniqueFd samples, bool held) {
  auto player = std::make_shared<AudioPlayer>();
  player->held_ = held;
  // The job holds the player: the clock outlives the editor's hold on it
  // until the stream is let go.
  auto fd = std::make_shared<base::UniqueFd>(std::move(samples));
  writers().run([player, fd] { player->run(std::move(*fd)); });
  return player;
}

AudioReading AudioPlayer::read() const {
  if (ended_.load()) return {std::nullopt, true};
  std::shared_ptr<capture::audio::PulsePlayback> output;
  {
    std::lock_guard lock(mutex_);
    output = output_;
  }
  if (!output) return {};
  const auto us = output->played_us();
  if (!us) return {};
  // What was left out counts once the device plays: before, the sound is not heard, however far it is told to skip.
  // Nor until the sound from the picture's place is in the stream read late, in place of the start it held.
  if (*us == 0 || !joined_.load()) return {0.0, false};
  return {static_cast<double>(skipped_bytes_.load()) / kBytesPerMs + static_cast<double>(*us) / 1000.0, false};
}

void AudioPlayer::skip_to(double played_ms) { skip_to_.store(played_ms); }

std::optional<std::chrono::steady_clock::time_point> AudioPlayer::waiting_since() const {
  const auto since = reading_since_.load();
  if (since == 0) return std::nullopt;
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(since));
}

bool AudioPlayer::play() {
  std::lock_guard lock(mutex_);
  if (std::exchange(held_, false) && output_) output_->play();  // else the stream opens playing
  let_go_.notify_all();
  return given_.load();
}

void AudioPlayer::stop() {
  stop_.store(true);
  // A held stream's full buffer is not asked for more: its write waits for
  // this, not for the server's next report.
  std::lock_guard lock(mutex_);
  if (output_) output_->wake();
  let_go_.notify_all();
  wake_read();
}

void AudioPlayer::wake_read() {
  {
    std::lock_guard lock(read_mutex_);
    read_woken_ = true;
  }
  read_.notify_all();
}

bool AudioPlayer::queue(base::UniqueFd samples) {
  std::lock_guard lock(mutex_);
  if (!reading_ || stop_.load()) return false;
  queued_.push_back(std::move(samples));
  return true;
}

std::size_t AudioPlayer::unqueue() {
  std::lock_guard lock(mutex_);
  return std::exchange(queued_, {}).size();
}

void AudioPlayer::run(base::UniqueFd samples) {
  const auto started = std::chrono::steady_clock::now();
  const auto ms_since = [](std::chrono::steady_clock::time_point from) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from).count();
  };
  capture::audio::PulsePlaybackRequest request;
  request.stream_name = std::string(kAudioStreamName);
  // A late sound thread (the one the streams share) holds the clock at what
  // the server took at its last request, and the picture stands with it.
  request.on_sound_thread = [] { base::make_current_thread_realtime(); };
  // The stream's lock is held there: only this player's own wake, never its mutex (play() holds that for the stream's).
  request.on_read = [this] { wake_read(); };
  {
    std::lock_guard lock(mutex_);
    request.held = held_;
  }
  auto opened = capture::audio::PulsePlayback::open(request);
  if (!opened) {
    diag::log("preview audio: " + opened.error().message());
    failed_.store(true);
    {
      std::lock_guard lock(mutex_);
      reading_ = false;
      queued_.clear();
    }
    ended_.store(true);
    return;  // the pipe closes: the converter ends on its next write
  }
  std::shared_ptr<capture::audio::PulsePlayback> output = std::move(*opened);
  const auto opened_ms = ms_since(started);
  bool first_samples = true;
  {
    std::lock_guard lock(mutex_);
    output_ = output;
    // Let go while the stream opened held.
    if (request.held && !held_) output->play();
  }
  std::vector<std::uint8_t> buffer(kChunk);
  // The buffer holds `have` bytes read from the pipe; [from, whole) are the
  // whole sample frames among them neither given to the stream nor left out
  // yet, and the bytes after `whole` a frame the pipe cut, kept for the next read.
  std::size_t have = 0, from = 0, whole = 0;
  bool fresh = false;  // [from, whole) was just read: its pace tells whether the sound gains on the picture
  std::uint64_t written = 0;  // bytes given to the stream
  std::uint64_t skipped_at_write = 0;  // skipped_bytes_ when the stream was last given samples
  const std::uint64_t start_bytes = static_cast<std::uint64_t>(request.prebuffer.count()) * kBytesPerMs;
  Gaining gaining;  // on the picture, while the sound is left out whole
  // The next queued pipe once one has ended; false when there is none.
  const auto next_pipe = [&] {
    std::lock_guard lock(mutex_);
    if (queued_.empty() || stop_.load()) {
      reading_ = false;
      return false;
    }
    samples = std::move(queued_.front());
    queued_.pop_front();
    pipe_.fetch_add(1);
    return true;
  };
  while (!stop_.load()) {
    if (from == whole) {
      std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(whole), buffer.begin() + static_cast<std::ptrdiff_t>(have),
                buffer.begin());
      have -= whole;
      from = whole = 0;
      reading_since_.store(std::chrono::steady_clock::now().time_since_epoch().count());
      const ssize_t n = ::read(samples.get(), buffer.data() + have, buffer.size() - have);
      reading_since_.store(0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      if (n == 0) {
        // A sample frame the pipe ended inside of is no frame: joined to the
        // next pipe's first bytes it would swap the channels from there on.
        have = 0;
        if (next_pipe()) continue;
        break;
      }
      have += static_cast<std::size_t>(n);
      whole = have - have % kBytesPerFrame;
      fresh = true;
      // What Play's picture waited for, when the sound was not kept ready: it holds until the sound is heard.
      if (std::exchange(first_samples, false))
        diag::log(fmt::format("preview audio: the stream open {} ms, the mix's first samples {} ms after the start{}",
                              opened_ms, ms_since(started), request.held ? ", held" : ""));
    }
    // The server reading the stream, not its clock moving, lets the rest go
    // to it: the clock stands while the stream, its start played, runs dry.
    // Read with nothing left out since its last samples, it plays on from them.
    const bool read = output->read_yet();
    if (read && !joined_.load() && skipped_bytes_.load() == skipped_at_write) joined_.store(true);
    const bool playing = joined_.load();
    if (!playing) {
      // Not yet read and behind the picture: the start it missed is left
      // out, unless the sound has stopped gaining on the picture before
      // reaching it (then it plays on from here, behind it). A read that
      // reaches the picture leaves out what is behind it either way.
      const double picture = skip_to_.load();
      const std::uint64_t at = skipped_bytes_.load() + written;  // where [from, whole) starts in the sound
      const std::size_t size = whole - from;
      const double behind = picture - static_cast<double>(at) / kBytesPerMs;
      const bool reaches = behind <= static_cast<double>(size) / kBytesPerMs;
      if (reaches) gaining.reached();
      // Only a fresh read's pace counts: what waited for the server to read
      // the stream came no slower for it.
      const bool gains = fresh ? gaining.still(std::chrono::steady_clock::now(), picture,
                                               static_cast<double>(at + size) / kBytesPerMs)
                               : !gaining.gave_up();
      if (behind > 0 && (reaches || gains)) {
        // Counted in bytes and rounded, not cut: a start left out over
        // several reads lost a frame of it at each read.
        const std::size_t out = std::min(size, static_cast<std::size_t>(std::llround(behind * kBytesPerMs)) /
                                                   kBytesPerFrame * kBytesPerFrame);
        skipped_bytes_.store(skipped_bytes_.load() + out);
        from += out;
      }
    }
    fresh = false;
    if (from == whole) continue;
    if (!playing && !read && written >= start_bytes) {
      // Until the server reads the stream it holds no more than its start,
      // and a sink can take up to 2 s to come (see PulsePlaybackRequest::
      // prebuffer). The rest waits here, left out as the picture passes it.
      // Held, it waits for play().
      std::unique_lock lock(mutex_);
      if (held_) {
        let_go_.wait(lock, [&] { return !held_ || stop_.load(); });
      } else {
        lock.unlock();
        std::unique_lock woken(read_mutex_);
        read_.wait_for(woken, kLeaveOutEvery, [&] { return read_woken_; });
        read_woken_ = false;
      }
      continue;
    }
    if (!playing && read) {
      // Read at last, after something was left out: what the stream holds
      // from the start (played first when the sink came, a step back of as
      // much for the picture) gives way to the sound from the picture's
      // place, and the clock counts what was dropped as left out.
      const std::size_t n = whole - from;
      const auto dropped = output->write_over({buffer.data() + from, n}, stop_);
      if (!dropped) {
        diag::log("preview audio: " + dropped.error());
        failed_.store(true);
        break;
      }
      skipped_bytes_.store(skipped_bytes_.load() + *dropped);
      written = written - *dropped + n;
      from += n;
      skipped_at_write = skipped_bytes_.load();
      joined_.store(true);
      given_.store(true);
      continue;
    }
    const std::size_t n = playing ? whole - from : static_cast<std::size_t>(std::min<std::uint64_t>(whole - from, start_bytes - written));
    if (auto failed = output->write({buffer.data() + from, n}, stop_)) {
      diag::log("preview audio: " + *failed);
      failed_.store(true);
      break;
    }
    written += n;
    from += n;
    skipped_at_write = skipped_bytes_.load();
    given_.store(true);
  }
  joined_.store(true);  // a sound that ended before its stream was read plays what the stream holds
  if (!stop_.load()) output->drain();
  ended_.store(true);
  std::lock_guard lock(mutex_);
  reading_ = false;
  queued_.clear();
  output_.reset();
}

}  // namespace pivra::preview
