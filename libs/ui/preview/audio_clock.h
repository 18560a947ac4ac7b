#pragma once
// Where the sound of a playing preview is: how much of it the sound device
// has played. The picture follows this rather than the wall clock, so that
// it stays with the sound however late the sound started or however the
// device's buffer drifts.

#include <optional>

namespace pivra::preview {

struct AudioReading {
  // Of the preview's sound since its start, as played (output time, what a
  // late start left out counted in); none until the device has started playing it.
  std::optional<double> played_ms;
  // The sound finished or failed: no more time comes from it.
  bool ended = false;
};

class AudioClock {
 public:
  virtual ~AudioClock() = default;
  // From the UI thread, as often as it likes.
  virtual AudioReading read() const = 0;
  // The picture has gone on `played_ms` without a sound that is late to
  // start: when it starts, it leaves out that much of its beginning (the
  // latest figure given), so that it is heard where the picture is. Once
  // it is heard it plays on. A sound that stops gaining on a picture that
  // moves on (its samples come no faster than it plays, on a loaded
  // machine) starts where it is, behind the picture, rather than never.
  virtual void skip_to(double played_ms) = 0;
};

}  // namespace pivra::preview
