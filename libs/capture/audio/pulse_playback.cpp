#include "capture/audio/pulse_client.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/never_destroyed.h"

namespace pivra::capture::audio {
namespace {

using Clock = std::chrono::steady_clock;

// The threaded loop's lock, held for a scope.
class Locked {
 public:
  explicit Locked(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~Locked() { pa_threaded_mainloop_unlock(loop_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// The threaded loop the process's playback streams share, started with the
// first and kept: its thread hands every stream's requests to its writer,
// and a player makes it realtime (a request to the desktop's service, which
// grants a user 25 in 20 s: a loop of each stream's own asked anew at every
// Play, seek and cut). The connection to the server is kept with it while it
// stays good and the environment names the same server and output (the
// default output is read from it as a connection is made).
class SoundLoop {
 public:
  // One connection to the server, let go of by its last stream.
  class Connection {
   public:
    Connection(pa_threaded_mainloop* loop, pa_context* context) : loop_(loop), context_(context) {}
    ~Connection() {
      Locked lock(loop_);
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    pa_context* context() const { return context_; }

   private:
    pa_threaded_mainloop* loop_;
    pa_context* context_;
  };

  static SoundLoop& get() {
    // Its thread runs on as the process exits.
    static base::NeverDestroyed<SoundLoop> kept;
    return kept.get();
  }

  // The loop, started; null with why where it cannot start. A hook of the
  // request runs once on its thread, the first that a request gives.
  pa_threaded_mainloop* started(const std::function<void()>& on_thread, std::string& why) {
    std::lock_guard lock(mutex_);
    if (loop_ == nullptr) {
      loop_ = pa_threaded_mainloop_new();
      if (loop_ == nullptr) {
        why = "out of memory";
        return nullptr;
      }
      pa_threaded_mainloop_set_name(loop_, "pivra-play-loop");
      if (pa_threaded_mainloop_start(loop_) < 0) {
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
        why = "the sound thread did not start";
        return nullptr;
      }
    }
    if (on_thread && !on_thread_) {
      on_thread_ = on_thread;
      Locked held(loop_);
      pa_threaded_mainloop_once_unlocked(loop_, [](pa_threaded_mainloop*, void* self) {
        static_cast<SoundLoop*>(self)->on_thread_();
      }, this);
    }
    return loop_;
  }

  // The kept connection for a stream to `server`, if it is still good and
  // the environment names what it did when it was made; else a new one,
  // connecting (its state callback signals the loop). With the loop's lock
  // held. Null with the context's error where it cannot even start to connect.
  std::shared_ptr<Connection> connection(const std::optional<std::string>& server, std::string& why) {
    const std::string key = fmt::format("{}\n{}\n{}", server.value_or(""), environment("PULSE_SERVER"),
                                        environment("PULSE_SINK"));
    std::shared_ptr<Connection> dropped;  // let go of with the lock given back
    std::lock_guard lock(mutex_);
    if (kept_ && kept_key_ == key && PA_CONTEXT_IS_GOOD(pa_context_get_state(kept_->context()))) return kept_;
    pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Cobrune");
    if (context == nullptr) {
      why = "out of memory";
      return nullptr;
    }
    auto made = std::make_shared<Connection>(loop_, context);
    pa_context_set_state_callback(context, &SoundLoop::signal, loop_);
    if (pa_context_connect(context, server ? server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      why = pa_strerror(pa_context_errno(context));
      return nullptr;
    }
    dropped = std::exchange(kept_, made);
    kept_key_ = key;
    return made;
  }

 private:
  static std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
  }
  static void signal(pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

  std::mutex mutex_;
  pa_threaded_mainloop* loop_ = nullptr;
  std::function<void()> on_thread_;  // run there once
  std::shared_ptr<Connection> kept_;
  std::string kept_key_;
};

class PulseOutput final : public PulsePlayback {
 public:
  ~PulseOutput() override {
    if (loop_ == nullptr) return;
    {
      Locked lock(loop_);
      if (stream_ != nullptr) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_latency_update_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
      }
    }
    connection_.reset();  // takes the loop's lock itself if it is the last
  }

  // Connects and sets the stream up within the request's time; the failure, if any.
  std::optional<PulseFailure> start(const PulsePlaybackRequest& r) {
    using Stage = PulseFailure::Stage;
    std::string why;
    pa_threaded_mainloop* loop = SoundLoop::get().started(r.on_sound_thread, why);
    if (loop == nullptr) return PulseFailure{Stage::connect, why};
    on_read_ = r.on_read;
    const auto deadline = Clock::now() + r.setup_timeout;
    const std::string late = fmt::format("the sound server did not answer within {} ms", r.setup_timeout.count());
    Locked lock(loop);
    connection_ = SoundLoop::get().connection(r.server, why);
    if (!connection_) return PulseFailure{Stage::connect, why};
    loop_ = loop;
    context_ = connection_->context();
    if (!wait_until([&] { return settled(pa_context_get_state(context_)); }, deadline)) return PulseFailure{Stage::connect, late};
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) return PulseFailure{Stage::connect, error()};

    const pa_sample_spec spec{r.format.format == SampleFormat::f32 ? PA_SAMPLE_FLOAT32NE : PA_SAMPLE_S16NE,
                              r.format.rate, static_cast<std::uint8_t>(r.format.channels)};
    if (!pa_sample_spec_valid(&spec)) return PulseFailure{Stage::create_stream, "invalid sample format"};
    stream_ = pa_stream_new(context_, r.stream_name.c_str(), &spec, nullptr);
    if (stream_ == nullptr) return PulseFailure{Stage::create_stream, error()};
    pa_stream_set_state_callback(stream_, &PulseOutput::signal, loop_);
    // The server asks for more as it takes what it had: the moment it took
    // it is now, whenever the played time is looked at next.
    pa_stream_set_write_callback(stream_, [](pa_stream*, std::size_t, void* self) {
      auto* output = static_cast<PulseOutput*>(self);
      output->note_taken();
      pa_threaded_mainloop_signal(output->loop_, 0);
    }, this);
    // A report of the server's read place may be the first to show it read the stream.
    pa_stream_set_latency_update_callback(stream_, [](pa_stream*, void* self) {
      static_cast<PulseOutput*>(self)->read_from();
    }, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(r.buffer.count()) * 1000, &spec));
    attr.prebuf = static_cast<std::uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(r.prebuffer.count()) * 1000, &spec));
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    // The played time interpolated between the server's reports, and never
    // running backwards: the clock that the picture follows.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                                      PA_STREAM_ADJUST_LATENCY | (r.held ? PA_STREAM_START_CORKED : 0));
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) {
      return PulseFailure{Stage::start_stream, error()};
    }
    if (!wait_until([&] { return settled(pa_stream_get_state(stream_)); }, deadline)) return PulseFailure{Stage::start_stream, late};
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) return PulseFailure{Stage::start_stream, error()};
    return std::nullopt;
  }

  std::optional<std::string> write(std::span<const std::uint8_t> samples, const std::atomic<bool>& stop) override {
    Locked lock(loop_);
    while (!samples.empty() && !stop.load()) {
      if (!good()) return error();
      const std::size_t room = pa_stream_writable_size(stream_);
      if (room == static_cast<std::size_t>(-1)) return error();
      if (room == 0) {
        pa_threaded_mainloop_wait(loop_);  // woken as the server asks for more
        continue;
      }
      const std::size_t n = std::min(room, samples.size());
      if (pa_stream_write(stream_, samples.data(), n, nullptr, 0, PA_SEEK_RELATIVE) < 0) return error();
      samples = samples.subspan(n);
      written_bytes_ += n;
      note_reading();
    }
    return std::nullopt;
  }

  std::expected<std::uint64_t, std::string> write_over(std::span<const std::uint8_t> samples,
                                                       const std::atomic<bool>& stop) override {
    std::uint64_t dropped = 0;
    {
      Locked lock(loop_);
      if (!good()) return std::unexpected(error());
      const pa_sample_spec* spec = pa_stream_get_sample_spec(stream_);
      const std::uint64_t frame = pa_frame_size(spec);
      const std::uint64_t played = pa_usec_to_bytes(played_locked().value_or(0), spec) / frame * frame;
      const std::uint64_t taken = std::max(note_taken() ? pa_usec_to_bytes(taken_us_, spec) / frame * frame : written_bytes_,
                                           read_place() / frame * frame);
      const std::uint64_t from = std::min(std::max(played, taken), written_bytes_);
      dropped = samples.empty() ? 0 : written_bytes_ - from;
      if (dropped > 0) {
        // A seek back by what is dropped, to what the server has taken: it
        // counts that as not given and asks for it again. What it has taken
        // is its read place as it tells it now: it asks for more only a
        // request's worth at a time, and the sink may have read past the
        // last. Sound written behind the read place is let go of as it comes,
        // and the server rewinds the sink over it, which then plays silence
        // there: 40-50 ms of it now and then in the first tenth of a second.
        // (Back past what it had taken, to the played place, it was so every
        // time.)
        const std::size_t room = pa_stream_writable_size(stream_);
        if (room == static_cast<std::size_t>(-1)) return std::unexpected(error());
        const std::size_t n = std::min<std::size_t>(samples.size(), dropped + room);
        if (pa_stream_write(stream_, samples.data(), n, nullptr, -static_cast<std::int64_t>(dropped), PA_SEEK_RELATIVE) < 0)
          return std::unexpected(error());
        written_bytes_ = from + n;
        samples = samples.subspan(n);
      }
    }
    if (auto failed = write(samples, stop)) return std::unexpected(std::move(*failed));
    return dropped;
  }

  void drain() override {
    Locked lock(loop_);
    if (written_bytes_ == 0 || !good()) return;
    if (!reading_from_) reading_from_ = Clock::now();  // a drain plays what is there, its prebuffer in or not
    drained_ = false;
    pa_operation* op = pa_stream_drain(
        stream_,
        [](pa_stream*, int, void* user) {
          auto* self = static_cast<PulseOutput*>(user);
          self->drained_ = true;
          pa_threaded_mainloop_signal(self->loop_, 0);
        },
        this);
    if (op == nullptr) return;
    while (!drained_ && good() && pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
    // The loop runs on past this stream: its answer may not come to a stream let go of.
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    pa_operation_unref(op);
  }

  void play() override {
    Locked lock(loop_);
    if (!good()) return;
    if (pa_operation* op = pa_stream_cork(stream_, 0, nullptr, nullptr)) pa_operation_unref(op);
    if (pa_operation* op = pa_stream_update_timing_info(stream_, nullptr, nullptr)) pa_operation_unref(op);
    note_reading();
  }

  void wake() override {
    Locked lock(loop_);
    pa_threaded_mainloop_signal(loop_, 0);
  }

  bool read_yet() override {
    Locked lock(loop_);
    return written_bytes_ > 0 && good() && read_from();
  }

  std::optional<std::uint64_t> played_us() override {
    Locked lock(loop_);
    return played_locked();
  }

 private:
  // With the loop's lock held: the played time (see played_us).
  std::optional<std::uint64_t> played_locked() {
    if (written_bytes_ == 0 || !good()) return std::nullopt;
    pa_usec_t at = 0;
    if (pa_stream_get_time(stream_, &at) < 0) return std::nullopt;  // no report from the server yet
    // A sink that sat idle has rendered up to its largest latency (2 s for
    // a null sink) of silence ahead, and one that cannot take that back
    // reads nothing of a new stream until it has played it out, whatever
    // its time or the request's worth below allow: nothing is heard yet,
    // and a picture waiting on the sound goes on by the wall clock. (Taken
    // as played, the time stood at a request's worth, 20 ms, for as long,
    // and the picture following it stood there too.)
    if (!read_from()) return 0;
    // The time is interpolated from the server's last report, and a server
    // that says it plays but takes nothing (a sink still asleep in the
    // silence it rendered before the stream came) lets it run on ahead of
    // the sound, where it then stands still until the sound catches up. The
    // device cannot have played more than the server has taken: what was
    // written less what it has not asked for again.
    //
    // What it has taken is known in leaps, a request's worth at a time: the
    // server asks for more once it has read that much since it last asked.
    // So since its latest request it has read on at the sound's rate, and at
    // most a request's worth: the device has played no more than that. (Held
    // at what it took at its requests, the time would stand still and leap;
    // taken to play from where it stood a request before, it stood back by a
    // request's worth, 20-40 ms, the picture following it behind the sound.)
    //
    // A request is timed when it comes (the write callback), not when the
    // time is looked at: looked at a while later (a busy UI thread, a clock
    // read now and then), the time would stand back by as long.
    //
    // Before the server can read the stream (held, or its prebuffer not yet
    // in) it has played nothing, whatever its own time says: that runs on
    // for a held stream on a loaded machine, and a request's worth from the
    // stream's opening made a held stream's clock say 20 ms played.
    if (note_taken()) {
      const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream_);
      const pa_usec_t request_us =
          attr != nullptr ? pa_bytes_to_usec(attr->minreq, pa_stream_get_sample_spec(stream_)) : 0;
      const Clock::time_point from = reading_from_ ? std::max(leapt_at_, *reading_from_) : Clock::now();
      const auto since = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - from).count();
      const pa_usec_t written_us = pa_bytes_to_usec(written_bytes_, pa_stream_get_sample_spec(stream_));
      at = std::min({at, taken_us_ + std::min<pa_usec_t>(static_cast<pa_usec_t>(since), request_us), written_us});
    }
    // The sink plays the first of the stream as it first reads it (after
    // the silence it rendered ahead, or taking that back), and from then on
    // no faster than time passes, but for a device's clock a little fast
    // (a tenth of a percent): what it took at once (a whole block of its
    // latency) is not played yet. (Taken as played, the time leapt by the
    // block, 20-40 ms, as the sound began after a sink's late start. At 1 %
    // faster the time ran 10-15 ms ahead of the sound in the second after a
    // late stream's start was written over: nothing else held it then.)
    const auto since_read = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - *read_at_).count();
    at = std::min<pa_usec_t>(at, static_cast<pa_usec_t>(since_read) * 1001 / 1000);
    // Never backwards, and never on by more than half again the time passed
    // since the last look: where the one way of telling hands over to the
    // other, or the server catches up after a stop, the time closes up on
    // the sound over a few frames rather than leaping by tens of
    // milliseconds, and the picture following it with it.
    const Clock::time_point looked = Clock::now();
    if (told_) {
      const auto passed = std::chrono::duration_cast<std::chrono::microseconds>(looked - told_at_).count();
      at = std::min<pa_usec_t>(at, last_us_ + static_cast<pa_usec_t>(passed) * 3 / 2);
    }
    at = std::max(at, last_us_);
    if (at > 0) told_ = true;
    last_us_ = at;
    told_at_ = looked;
    return at;
  }

  // With the loop's lock held: what the server has taken so far (what was
  // written less what it has not asked for again), and when that last grew.
  // False when the stream cannot say.
  bool note_taken() {
    const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream_);
    const std::size_t room = pa_stream_writable_size(stream_);
    if (attr == nullptr || room == static_cast<std::size_t>(-1)) return false;
    const std::uint64_t waiting = attr->tlength > room ? attr->tlength - room : 0;
    const std::uint64_t taken = written_bytes_ > waiting ? written_bytes_ - waiting : 0;
    const pa_usec_t taken_us = pa_bytes_to_usec(taken, pa_stream_get_sample_spec(stream_));
    if (taken_us != taken_us_) {
      taken_us_ = taken_us;
      leapt_at_ = Clock::now();
      if (!read_at_) noticed_read(leapt_at_);
    }
    return true;
  }

  // With the loop's lock held: the server's read place in the stream, in
  // bytes, as it answers now (0 where it does not within a few
  // milliseconds); the lock is let go meanwhile.
  std::uint64_t read_place() {
    bool answered = false;
    pa_operation* op = pa_stream_update_timing_info(
        stream_, [](pa_stream*, int, void* done) { *static_cast<bool*>(done) = true; }, &answered);
    if (op == nullptr) return 0;
    const auto until = Clock::now() + std::chrono::milliseconds(20);
    while (!answered && good() && pa_operation_get_state(op) == PA_OPERATION_RUNNING && Clock::now() < until) {
      pa_threaded_mainloop_unlock(loop_);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      pa_threaded_mainloop_lock(loop_);
    }
    // The loop runs on past this stream: its answer may not come to a stream let go of.
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    pa_operation_unref(op);
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (!answered || timing == nullptr || timing->read_index_corrupt || timing->read_index < 0) return 0;
    return static_cast<std::uint64_t>(timing->read_index);
  }

  // With the loop's lock held: whether the server has read any of the
  // stream, by its asking for more or by its latest report.
  bool read_from() {
    if (read_at_) return true;
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (note_taken() && read_at_) return true;
    if (timing != nullptr && !timing->read_index_corrupt && timing->read_index > 0) noticed_read(Clock::now());
    return read_at_.has_value();
  }

  void noticed_read(Clock::time_point at) {
    read_at_ = at;
    if (on_read_) on_read_();
  }

  // With the loop's lock held: notes when the server can begin to read the
  // stream, let go (not held) with its prebuffer in.
  void note_reading() {
    if (reading_from_ || pa_stream_is_corked(stream_) > 0) return;
    const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream_);
    if (attr != nullptr && written_bytes_ >= attr->prebuf) reading_from_ = Clock::now();
  }

  static void signal(pa_stream*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }
  static bool settled(pa_context_state_t s) { return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s); }
  static bool settled(pa_stream_state_t s) { return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s); }

  bool good() const {
    return PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) && PA_STREAM_IS_GOOD(pa_stream_get_state(stream_));
  }
  std::string error() const { return pa_strerror(pa_context_errno(context_)); }

  // With the lock held: until `done` or the deadline. The threaded loop
  // offers no timed wait, so the lock is let go briefly between looks.
  template <class Done>
  bool wait_until(Done done, Clock::time_point deadline) {
    while (!done()) {
      if (Clock::now() >= deadline) return false;
      pa_threaded_mainloop_unlock(loop_);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      pa_threaded_mainloop_lock(loop_);
    }
    return true;
  }

  pa_threaded_mainloop* loop_ = nullptr;  // the shared loop, set with the connection
  std::shared_ptr<SoundLoop::Connection> connection_;
  std::function<void()> on_read_;          // called once, as the server is first seen to read the stream
  pa_context* context_ = nullptr;  // the connection's
  pa_stream* stream_ = nullptr;
  std::uint64_t written_bytes_ = 0;  // given to the stream since it was opened
  bool drained_ = false;
  // What the server has taken and when that last grew; the last time told.
  pa_usec_t taken_us_ = 0, last_us_ = 0;
  Clock::time_point leapt_at_ = Clock::now();
  std::optional<Clock::time_point> reading_from_;  // when the server could begin to read the stream
  std::optional<Clock::time_point> read_at_;  // when the server first read some of the stream
  bool told_ = false;  // a time past 0 was told, at told_at_
  Clock::time_point told_at_ = Clock::now();
};

}  // namespace

std::expected<std::unique_ptr<PulsePlayback>, PulseFailure> open_pulse_playback(const PulsePlaybackRequest& request) {
  auto output = std::make_unique<PulseOutput>();
  if (auto failed = output->start(request)) return std::unexpected(std::move(*failed));
  return std::unique_ptr<PulsePlayback>(std::move(output));
}

}  // namespace pivra::capture::audio
