#pragma once
// The WAV writer's failures as capture errors.

#include "capture/error.h"
#include "capture/wav/wav_writer.h"

namespace pivra::capture {

inline CaptureError wav_error(const wav::WavError& error) {
  if (error.kind == wav::WavError::Kind::Panicked) return CaptureError::encoder("audio writer thread panicked");
  return CaptureError::other("I/O error: " + error.message());
}

}  // namespace pivra::capture
