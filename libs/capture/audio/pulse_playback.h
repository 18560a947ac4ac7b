#pragma once
// One playback stream to the sound server's default output, fed from any
// thread, that says how much of what it was given the device has played:
// the clock a picture shown beside the sound follows. Runs in the sound
// server module (audio_native.h), loaded with the first stream.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "capture/audio/pulse_capture.h"

namespace pivra::capture::audio {

struct PulsePlaybackRequest {
  PulseFormat format{48000, 2, SampleFormat::s16};
  std::optional<std::string> server;  // unset: the usual lookup
  std::string stream_name = "Cobrune";
  std::chrono::milliseconds setup_timeout{5000};
  // What the server holds ahead of the device: short, so that a stop is heard at once.
  std::chrono::milliseconds buffer{150};
  // What the server needs in the stream before it reads it. A sink may come
  // to a new stream late (an idle one first plays out the silence it
  // rendered ahead, up to 2 s): a player gives it no more than this until it
  // is read (see read_yet), and then writes the sound from where its picture
  // has gone meanwhile over what the sink has not taken of it (write_over).
  // (Less, 10-40 ms, left the sink's first read after the wait short of
  // sound: the preview then went silent for much of its first second.)
  std::chrono::milliseconds prebuffer{75};
  // The stream opens held: it takes its buffer's worth and plays nothing
  // until play(), when what it holds is heard at once (a player kept ready
  // while paused, its connection, stream and first samples in place).
  bool held = false;
  // Run once when the server is first seen to have read the stream (see
  // read_yet), on whichever thread saw it and with the stream's lock held:
  // it wakes a writer waiting for that, and calls nothing of the stream.
  std::function<void()> on_read;
  // Run on the sound thread as it starts (the thread that hands the
  // server's requests to the writer and whose answers the played time
  // follows): a player makes it realtime there, as it does its writer. The
  // process's streams share that thread, kept from the first on: the hook
  // of the first request that gives one runs, once.
  std::function<void()> on_sound_thread;
};

class PulsePlayback {
 public:
  static std::expected<std::unique_ptr<PulsePlayback>, PulseFailure> open(const PulsePlaybackRequest& request);
  virtual ~PulsePlayback() = default;  // the stream stops at once, what is queued unheard
  PulsePlayback(const PulsePlayback&) = delete;
  PulsePlayback& operator=(const PulsePlayback&) = delete;

  // Queues the samples, waiting while the server's buffer is full; the
  // failure's text, if any. `stop` ends the wait early (nothing more is queued).
  virtual std::optional<std::string> write(std::span<const std::uint8_t> samples, const std::atomic<bool>& stop) = 0;
  // Waits until everything written has been played, or the stream failed.
  virtual void drain() = 0;
  // A stream opened held starts playing; the played time is asked for at
  // once rather than at the next regular report.
  virtual void play() = 0;
  // Writes `samples` in place of what the server has not taken of the
  // stream yet: what was written after that is not heard, and these are.
  // Gives how many bytes of what was written were so dropped (the played
  // time goes on over these in their place), or the failure's text. A
  // writer whose stream was read late replaces what it wrote from its start
  // with the sound from where the picture is by then.
  virtual std::expected<std::uint64_t, std::string> write_over(std::span<const std::uint8_t> samples,
                                                                 const std::atomic<bool>& stop) = 0;
  // Ends the wait of a write from another thread, so that it looks at its
  // `stop` (a held stream whose buffer is full waits for nothing else).
  virtual void wake() = 0;
  // Whether the server has read any of what was written: a sink may come to
  // a new stream late (see `prebuffer`). From any thread.
  virtual bool read_yet() = 0;
  // How much of what was written the device has played, in microseconds;
  // none until the server has reported it, and 0 until it has read some of
  // the stream, whatever its interpolated time says. From any thread.
  virtual std::optional<std::uint64_t> played_us() = 0;

 protected:
  PulsePlayback() = default;
};

}  // namespace pivra::capture::audio
