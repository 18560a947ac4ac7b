#pragma once
// The audio preview's player: a thread that plays the converter's mixed
// samples from a pipe as one stream on the sound server's default output
// ("Cobrune preview"), and the clock of what the device has played of them.
// Stopped, the stream ends at once, what it had queued unheard; a server that
// cannot be reached ends the clock without a time, and the pipe is let go so
// that the converter ends too. A pipe queued behind the one playing is
// played on from the sample after its last, in the same stream (the sound
// of the clip after a cut), so that neither the sound nor its clock stops
// at the change. A player started held opens its stream and fills it, and
// is heard once play() is called: the sound of a paused editor kept ready
// for Play.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "base/unique_fd.h"
#include "ui/preview/audio_clock.h"

namespace pivra::capture::audio {
class PulsePlayback;
}

namespace pivra::preview {

class AudioPlayer final : public AudioClock {
 public:
  // Starts the thread that reads `samples` (48 kHz 16-bit stereo) to its end.
  static std::shared_ptr<AudioPlayer> start(base::UniqueFd samples, bool held = false);
  AudioReading read() const override;
  void skip_to(double played_ms) override;
  // A player started held plays; a player that plays already plays on.
  // Whether its stream had been given samples by then (it is heard within
  // a few milliseconds).
  bool play();
  void stop();
  // Plays `samples` once the pipes before it have ended; false when the
  // player has ended already (the pipe is then let go).
  bool queue(base::UniqueFd samples);
  // Lets go of the pipes queued that have not started playing; gives how
  // many (the last ones queued).
  std::size_t unqueue();
  // The pipe playing now: 0 the first, 1 the first queued behind it, and so
  // on. The pipes before it have played to their end.
  std::size_t pipe() const { return pipe_.load(); }
  // The stream failed before the pipes' end: the sound server went away
  // or refused it. (A pipe's end, whatever ended its writer, is none.)
  bool failed() const { return failed_.load(); }
  // Since when the player has been waiting for the pipe playing to give
  // more; none while it is not waiting on it.
  std::optional<std::chrono::steady_clock::time_point> waiting_since() const;

 private:
  void run(base::UniqueFd samples);
  void wake_read();  // the server read the stream, or stop()
  std::atomic<bool> stop_{false};
  bool held_ = false;  // set before the thread starts; play() lets it go (under the mutex)
  std::atomic<bool> ended_{false};
  std::atomic<bool> failed_{false};
  // When the read of the pipe waited on now began (steady clock ticks); 0 while none is.
  std::atomic<std::chrono::steady_clock::rep> reading_since_{0};
  std::atomic<bool> given_{false};  // samples were given to the stream
  std::atomic<double> skip_to_{0};  // ms of the sound to leave out before it is heard
  std::atomic<std::uint64_t> skipped_bytes_{0};  // of it left out so far, counted in whole bytes
  std::atomic<std::size_t> pipe_{0};
  // The stream plays the sound from where it was told (a stream read late
  // after its start was left out has had that written over): its time counts.
  std::atomic<bool> joined_{false};
  std::mutex read_mutex_;  // the stream's first read wakes the thread through these
  std::condition_variable read_;
  bool read_woken_ = false;
  mutable std::mutex mutex_;
  std::condition_variable let_go_;  // a held player's play(), or stop()
  std::shared_ptr<capture::audio::PulsePlayback> output_;  // while it plays
  std::deque<base::UniqueFd> queued_;                      // played after the current pipe
  bool reading_ = true;                                    // false once it takes no more pipes
};

}  // namespace pivra::preview
