#pragma once
// The WAV writer's failures as capture errors.

#include "capture/disk_space.h"
#include "capture/error.h"
#include "capture/wav/wav_writer.h"

namespace pivra::capture {

inline CaptureError wav_error(const wav::WavError& error) {
  if (error.kind == wav::WavError::Kind::Panicked) return CaptureError::encoder("audio writer thread panicked");
  if (sys::is_full_disk(error.code)) return full_disk_error(error.file, error.unwritten);
  return CaptureError::other("I/O error: " + error.message());
}

}  // namespace pivra::capture
