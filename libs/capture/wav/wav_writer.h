#pragma once
// Writes one 16-bit PCM WAV file on its own thread from sample blocks that
// arrive over a channel (audio_mic.wav, audio_sys.wav). The 44-byte header is
// written with placeholder sizes (36 and 0) and patched when every sender is
// gone. A stream whose data outgrows the 32-bit size fields (about 6 hours of
// 48 kHz stereo) is finished as RF64: a "ds64" chunk after "WAVE" holds the
// 64-bit sizes and the 32-bit fields read 0xFFFFFFFF.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/channel.h"

namespace pivra::wav {

using base::channel;
using base::Receiver;
using base::Sender;

using SampleBlock = std::vector<std::int16_t>;  // interleaved for the file's channel count

struct WavError {
  enum class Kind : std::uint8_t { Io, Panicked };
  Kind kind = Kind::Io;
  std::string text;  // "audio writer thread panicked" for Panicked
  // An Io failure's errno, its file, and for a refused write the bytes that
  // did not reach the disk.
  int code = 0;
  std::filesystem::path file{};
  std::uint64_t unwritten = 0;

  const std::string& message() const { return text; }
};

inline constexpr std::size_t kHeaderBytes = 44;
// The most data bytes the plain header can describe (RIFF size = 36 + data).
inline constexpr std::uint64_t kMaxPlainDataBytes = 0xFFFFFFFFull - 36;

class WavWriter {
 public:
  // Starts the writer thread; returns at once. `rf64_above` is the data size
  // beyond which the file is finished as RF64 (tests lower it).
  static std::expected<WavWriter, WavError> spawn(std::filesystem::path path, std::uint32_t sample_rate,
                                                  std::uint16_t channels, Receiver<SampleBlock> blocks,
                                                  std::uint64_t rf64_above = kMaxPlainDataBytes);

  WavWriter(WavWriter&&) noexcept = default;
  WavWriter& operator=(WavWriter&&) noexcept = default;
  // An unfinished writer is finished, its error discarded.
  ~WavWriter();

  // Waits for the thread (every sender must be gone) and gives the number of
  // data bytes written, or the thread's first I/O error.
  std::expected<std::uint64_t, WavError> finish() &&;

 private:
  WavWriter() = default;
  std::jthread thread_;
  std::future<std::expected<std::uint64_t, WavError>> result_;
};

// Turns the plain WAV file open on `fd` (`file_size` bytes, `data_bytes` of
// 16-bit samples after a 44-byte header) into RF64: everything after "WAVE"
// moves 36 bytes on to make room for the "ds64" chunk. False with errno set
// when the file could not be read or written.
bool convert_to_rf64(int fd, std::uint64_t file_size, std::uint64_t data_bytes, std::uint16_t channels);

// The 44-byte header for `data_bytes` of samples.
std::string wav_header(std::uint32_t sample_rate, std::uint16_t channels, std::uint32_t riff_size,
                       std::uint32_t data_size);

}  // namespace pivra::wav
