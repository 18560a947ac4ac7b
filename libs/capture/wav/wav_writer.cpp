#include "capture/wav/wav_writer.h"

#include "base/thread_name.h"
#include "base/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace pivra::wav {

namespace {

constexpr std::size_t kBufferBytes = 8192;
constexpr std::size_t kDs64ChunkBytes = 36;  // "ds64", size 28, riff, data, samples, table length
constexpr std::size_t kShiftBlock = 1 << 20;

void put_u16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put_u64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::unexpected<WavError> io_error(std::string_view what, const std::filesystem::path& path) {
  const int code = errno;
  return std::unexpected(
      WavError{WavError::Kind::Io, fmt::format("failed to {} {}: {}", what, path.string(), std::strerror(code)), code,
               path});
}

using File = base::UniqueFd;

// Writes all of `data` at `offset` (or at the file position when negative),
// repeating short writes and retrying interrupted ones.
bool write_all(int fd, const char* data, std::size_t size, off_t offset = -1) {
  while (size > 0) {
    ssize_t n = offset < 0 ? ::write(fd, data, size) : ::pwrite(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    if (offset >= 0) offset += n;
  }
  return true;
}

bool read_all(int fd, char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = ::pread(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

std::string le32(std::uint32_t v) {
  std::string s;
  put_u32(s, v);
  return s;
}


std::expected<std::uint64_t, WavError> write_file(const std::filesystem::path& path, std::uint32_t rate,
                                                  std::uint16_t channels, Receiver<SampleBlock>& blocks,
                                                  std::uint64_t rf64_above) {
  // Read access too: finishing as RF64 moves the samples within the file.
  File file(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) return io_error("create", path);
  const int fd = file.get();

  std::string buffer = wav_header(rate, channels, 36, 0);
  buffer.reserve(kBufferBytes);
  std::uint64_t written = 0;
  auto drain = [&]() -> bool {
    if (!write_all(fd, buffer.data(), buffer.size())) return false;
    written += buffer.size();
    buffer.clear();
    return true;
  };
  // A write refused (a full disk) ends the file where it is, with sizes that say so: it still plays.
  auto write_failed = [&] {
    auto error = io_error("write", path);
    struct stat st {};
    const bool sized = ::fstat(fd, &st) == 0;
    const std::uint64_t meant = written + buffer.size();
    if (sized) error.error().unwritten = meant - std::min(static_cast<std::uint64_t>(st.st_size), meant);
    if (sized && static_cast<std::uint64_t>(st.st_size) >= kHeaderBytes) {
      const std::uint64_t data = (static_cast<std::uint64_t>(st.st_size) - kHeaderBytes) / (2u * channels) * (2u * channels);
      const std::string riff = le32(static_cast<std::uint32_t>(std::min<std::uint64_t>(36 + data, 0xFFFFFFFFu)));
      const std::string sizes = le32(static_cast<std::uint32_t>(std::min<std::uint64_t>(data, 0xFFFFFFFFu)));
      (void)write_all(fd, riff.data(), 4, 4);
      (void)write_all(fd, sizes.data(), 4, 40);
      (void)::ftruncate(fd, static_cast<off_t>(kHeaderBytes + data));
    }
    return error;
  };
  while (auto block = blocks.recv()) {
    for (std::int16_t sample : *block) {
      if (buffer.size() + 2 > kBufferBytes && !drain()) return write_failed();
      put_u16(buffer, static_cast<std::uint16_t>(sample));
    }
  }
  if (!drain()) return write_failed();

  const std::uint64_t data_bytes = written - kHeaderBytes;
  if (data_bytes > rf64_above) {
    if (!convert_to_rf64(fd, written, data_bytes, channels)) return io_error("finish", path);
  } else {
    std::string riff = le32(static_cast<std::uint32_t>(36 + data_bytes));
    std::string data = le32(static_cast<std::uint32_t>(data_bytes));
    if (!write_all(fd, riff.data(), 4, 4) || !write_all(fd, data.data(), 4, 40)) return io_error("finish", path);
  }
  if (::close(file.release()) != 0) return io_error("close", path);
  return data_bytes;
}

}  // namespace

std::string wav_header(std::uint32_t sample_rate, std::uint16_t channels, std::uint32_t riff_size,
                       std::uint32_t data_size) {
  std::string h = "RIFF";
  put_u32(h, riff_size);
  h += "WAVEfmt ";
  put_u32(h, 16);
  put_u16(h, 1);
  put_u16(h, channels);
  put_u32(h, sample_rate);
  put_u32(h, sample_rate * channels * 2u);
  put_u16(h, static_cast<std::uint16_t>(channels * 2u));
  put_u16(h, 16);
  h += "data";
  put_u32(h, data_size);
  return h;
}

std::expected<WavWriter, WavError> WavWriter::spawn(std::filesystem::path path, std::uint32_t sample_rate,
                                                    std::uint16_t channels, Receiver<SampleBlock> blocks,
                                                    std::uint64_t rf64_above) {
  WavWriter w;
  std::promise<std::expected<std::uint64_t, WavError>> promise;
  w.result_ = promise.get_future();
  try {
    w.thread_ = std::jthread([path = std::move(path), sample_rate, channels, blocks = std::move(blocks),
                              rf64_above, promise = std::move(promise)]() mutable {
      // Named apart from the track's thread that starts it, which is raised and this is not.
      base::set_current_thread_name("pivra-wav-write");
      try {
        promise.set_value(write_file(path, sample_rate, channels, blocks, rf64_above));
      } catch (...) {
        promise.set_value(std::unexpected(WavError{WavError::Kind::Panicked, "audio writer thread panicked"}));
      }
    });
  } catch (const std::system_error& e) {
    return std::unexpected(WavError{WavError::Kind::Io, fmt::format("failed to start the audio writer: {}", e.what())});
  }
  return w;
}

std::expected<std::uint64_t, WavError> WavWriter::finish() && {
  if (thread_.joinable()) thread_.join();
  if (!result_.valid()) return std::unexpected(WavError{WavError::Kind::Panicked, "audio writer thread panicked"});
  return result_.get();
}

WavWriter::~WavWriter() {
  if (thread_.joinable()) thread_.join();
}

// Moves everything after "WAVE" 36 bytes on, from the end backwards so no
// byte is overwritten before it was copied, and writes the RF64 head.
bool convert_to_rf64(int fd, std::uint64_t file_size, std::uint64_t data_bytes, std::uint16_t channels) {
  std::vector<char> block(kShiftBlock);
  std::uint64_t end = file_size;
  constexpr std::uint64_t kBodyStart = 12;
  while (end > kBodyStart) {
    std::uint64_t n = std::min<std::uint64_t>(kShiftBlock, end - kBodyStart);
    std::uint64_t from = end - n;
    if (!read_all(fd, block.data(), n, static_cast<off_t>(from))) return false;
    if (!write_all(fd, block.data(), n, static_cast<off_t>(from + kDs64ChunkBytes))) return false;
    end = from;
  }
  std::string head = "RF64";
  put_u32(head, 0xFFFFFFFFu);
  head += "WAVEds64";
  put_u32(head, 28);
  put_u64(head, file_size + kDs64ChunkBytes - 8);
  put_u64(head, data_bytes);
  put_u64(head, data_bytes / (std::uint64_t{channels} * 2));
  put_u32(head, 0);  // no table entries
  if (!write_all(fd, head.data(), head.size(), 0)) return false;
  // The data chunk's own size, now 36 bytes further on.
  std::string marker = le32(0xFFFFFFFFu);
  return write_all(fd, marker.data(), marker.size(), static_cast<off_t>(40 + kDs64ChunkBytes));
}

}  // namespace pivra::wav
