#include "record/region/frame_writer.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "base/utf8.h"
#include "capture/diagnostics.h"
#include "media/error_buffer.h"
#include "media/movie_native.h"
#include "media/native_module.h"
#include "media/region_writers.h"

namespace pivra::record::region_export {

using capture::log_line;

namespace {

constexpr int kErrorBufferBytes = 512;

using ErrorBuffer = std::array<char, kErrorBufferBytes>;

std::string buffer_text(const ErrorBuffer& buffer) {
  return base::c_buffer_text(buffer.data(), buffer.size());
}

CaptureError native_error(const ErrorBuffer& buffer) {
  return CaptureError::encoder(buffer_text(buffer));
}

// What differs between the three writers; the export steps are shared.
struct Writer {
  std::string_view name;  // "mp4", "webp", "gif"
  std::function<void*(const char* path, char* err)> open;
  std::function<bool(void* handle, const RegionFrame& frame, char* err)> append;
  std::function<bool(void* handle, char* err)> finish;
  std::function<void(void* handle)> release;
  std::function<void(void* handle)> abort;  // empty when the writer has none
  bool timed = false;                       // logs the time the export took
};

bool size_matches(const RegionFrame& frame) {
  std::uint64_t bytes = frame.width;
  if (frame.height != 0 && bytes > std::numeric_limits<std::uint64_t>::max() / frame.height) {
    return false;
  }
  bytes *= frame.height;
  if (bytes > std::numeric_limits<std::uint64_t>::max() / 4) {
    return false;
  }
  return bytes * 4 == frame.pixels.size();
}

// A file beside the output that becomes the output only when committed.
class TempOutput {
 public:
  explicit TempOutput(std::string_view path) : final_(std::string(path)) {
    // An empty path goes to the writer as it is, which names the fault.
    if (!path.empty()) {
      temp_ = final_.parent_path() /
              fmt::format(".{}.{}.part", final_.filename().string(), ::getpid());
    }
  }
  ~TempOutput() {
    if (!committed_ && !temp_.empty()) {
      std::error_code ignored;
      std::filesystem::remove(temp_, ignored);
    }
  }
  TempOutput(const TempOutput&) = delete;
  TempOutput& operator=(const TempOutput&) = delete;

  std::string path() const { return temp_.empty() ? final_.string() : temp_.string(); }
  std::expected<void, CaptureError> commit() {
    if (temp_.empty()) return {};
    std::error_code ec;
    std::filesystem::rename(temp_, final_, ec);
    if (ec) {
      return std::unexpected(CaptureError::encoder(
          fmt::format("could not move the finished file into place: {}", ec.message())));
    }
    committed_ = true;
    return {};
  }

 private:
  std::filesystem::path final_;
  std::filesystem::path temp_;
  bool committed_ = false;
};

std::expected<void, CaptureError> run(const Writer& writer, std::string_view path,
                                      const FrameStream& frames, const Progress& progress) {
  if (frames.count == 0 || !frames.frame_at) {
    return std::unexpected(CaptureError::encoder(fmt::format("{} needs frames", writer.name)));
  }
  if (!base::is_valid_utf8(path)) {
    return std::unexpected(CaptureError::encoder("output path is not valid UTF-8"));
  }
  if (path.find('\0') != std::string_view::npos) {
    return std::unexpected(CaptureError::encoder("output path contains a NUL byte"));
  }
  // Destroyed after the handle is released, which may still write to it.
  TempOutput output(path);
  const std::string c_path = output.path();
  ErrorBuffer err{};
  void* handle = writer.open(c_path.c_str(), err.data());
  if (handle == nullptr) {
    return std::unexpected(native_error(err));
  }
  struct Release {
    const Writer& writer;
    void* handle;
    ~Release() { writer.release(handle); }
  } release{writer, handle};
  auto cancelled = [&] {
    if (writer.abort) {
      writer.abort(handle);
    }
    return std::unexpected(CaptureError::cancelled());
  };
  const std::uint64_t first = std::min<std::uint32_t>(frames.first_percent, 99);
  const std::uint64_t n = frames.count;
  // 100 is kept for the complete file.
  auto report = [&](std::uint64_t done) {
    const auto percent = std::min<std::uint64_t>(first + (100 - first) * done / n, 99);
    return !progress || progress(static_cast<std::uint32_t>(percent));
  };
  const auto started = std::chrono::steady_clock::now();
  for (std::uint64_t i = 0; i < n; ++i) {
    if (!report(i)) {
      return cancelled();
    }
    auto frame = frames.frame_at(i);
    if (!frame) {
      return std::unexpected(frame.error());
    }
    if (!size_matches(*frame)) {
      return std::unexpected(
          CaptureError::encoder(fmt::format("{} frame size mismatch", writer.name)));
    }
    if (!writer.append(handle, *frame, err.data())) {
      return std::unexpected(native_error(err));
    }
    if (!report(i + 1)) {
      return cancelled();
    }
  }
  // Only this driver aborts the handle, and it returns right after: a failing
  // finish is never a cancellation, whatever its text says.
  if (!writer.finish(handle, err.data())) {
    return std::unexpected(native_error(err));
  }
  if (writer.timed) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now() - started);
    log_line("region export elapsed " +
             format_elapsed(static_cast<std::uint64_t>(elapsed.count())));
  }
  if (progress && !progress(100)) {
    return std::unexpected(CaptureError::cancelled());
  }
  return output.commit();
}

FrameStream stream_of(std::span<const RegionFrame> frames) {
  return {frames.size(),
          [frames](std::size_t i) -> std::expected<RegionFrame, CaptureError> { return frames[i]; },
          50};
}

int32_t dimension(std::uint32_t v) {
  return static_cast<int32_t>(std::min<std::uint32_t>(v, std::numeric_limits<int32_t>::max()));
}

int64_t clamp_time(std::uint64_t v) {
  return static_cast<int64_t>(std::min<std::uint64_t>(v, std::numeric_limits<int64_t>::max()));
}

}  // namespace

std::string format_elapsed(std::uint64_t ns) {
  struct Unit {
    std::uint64_t size;
    int digits;
    const char* suffix;
  };
  static constexpr Unit units[] = {
      {1'000'000'000, 9, "s"}, {1'000'000, 6, "ms"}, {1'000, 3, "µs"}, {1, 0, "ns"}};
  for (const Unit& u : units) {
    if (ns >= u.size || u.size == 1) {
      std::string out = fmt::format("{}", ns / u.size);
      if (const std::uint64_t rest = ns % u.size; rest != 0) {
        std::string fraction = fmt::format("{:0{}}", rest, u.digits);
        fraction.erase(fraction.find_last_not_of('0') + 1);
        out += "." + fraction;
      }
      return out + u.suffix;
    }
  }
  return "0ns";
}

namespace {

// The MP4 writer runs in the media module; one that cannot be loaded fails the open.
Writer mp4_writer(std::int32_t fps) {
  const auto native = media::native::get<media::MovieNative>();
  const media::MovieNative* calls = native ? *native : nullptr;
  std::string unavailable = native ? std::string() : native.error();
  return Writer{
      .name = "mp4",
      .open = [fps, calls, unavailable](const char* p, char* err) -> void* {
        if (calls == nullptr) {
          media::write_error(err, kErrorBufferBytes, unavailable);
          return nullptr;
        }
        return calls->region_mp4_open(p, fps, err, kErrorBufferBytes);
      },
      .append = [calls](void* h, const RegionFrame& f, char* err) {
        return calls->region_mp4_append_bgra(static_cast<PivraRegionMp4*>(h), f.pixels.data(),
                                             dimension(f.width), dimension(f.height),
                                             clamp_time(f.time_ms), f.duration_ms, err, kErrorBufferBytes);
      },
      .finish = [calls](void* h, char* err) {
        return calls->region_mp4_finish(static_cast<PivraRegionMp4*>(h), err, kErrorBufferBytes);
      },
      .release = [calls](void* h) { calls->region_mp4_free(static_cast<PivraRegionMp4*>(h)); },
      .abort = {},
      .timed = false,
  };
}

Writer webp_writer(std::uint32_t delay_ms, std::size_t frame_count) {
  const auto count = static_cast<int32_t>(
      std::min<std::size_t>(frame_count, std::numeric_limits<int32_t>::max()));
  const std::uint32_t delay = std::max<std::uint32_t>(delay_ms, 20);
  return Writer{
      .name = "webp",
      .open = [count](const char* p, char* err) -> void* {
        return pivra_region_webp_open(p, count, err, kErrorBufferBytes);
      },
      .append = [delay](void* h, const RegionFrame& f, char* err) {
        return pivra_region_webp_append_bgra(static_cast<PivraRegionWebp*>(h), f.pixels.data(),
                                             dimension(f.width), dimension(f.height),
                                             f.duration_ms != 0 ? f.duration_ms : delay, err,
                                             kErrorBufferBytes);
      },
      .finish = [](void* h, char* err) {
        return pivra_region_webp_finish(static_cast<PivraRegionWebp*>(h), err, kErrorBufferBytes);
      },
      .release = [](void* h) { pivra_region_webp_free(static_cast<PivraRegionWebp*>(h)); },
      .abort = {},
      .timed = false,
  };
}

Writer gif_writer(std::int32_t fps, std::uint8_t quality) {
  return Writer{
      .name = "gif",
      .open = [fps, quality](const char* p, char* err) -> void* {
        return pivra_region_gif_open(p, fps, quality, err, kErrorBufferBytes);
      },
      .append = [](void* h, const RegionFrame& f, char* err) {
        return pivra_region_gif_append_bgra(static_cast<PivraRegionGif*>(h), f.pixels.data(),
                                            dimension(f.width), dimension(f.height),
                                            clamp_time(f.time_ms), err, kErrorBufferBytes);
      },
      .finish = [](void* h, char* err) {
        return pivra_region_gif_finish(static_cast<PivraRegionGif*>(h), err, kErrorBufferBytes);
      },
      .release = [](void* h) { pivra_region_gif_free(static_cast<PivraRegionGif*>(h)); },
      .abort = [](void* h) { pivra_region_gif_abort(static_cast<PivraRegionGif*>(h)); },
      .timed = true,
  };
}

}  // namespace

std::expected<void, CaptureError> write_bgra_mp4(std::string_view path, std::int32_t fps,
                                                 std::span<const RegionFrame> frames,
                                                 const Progress& progress) {
  return run(mp4_writer(fps), path, stream_of(frames), progress);
}

std::expected<void, CaptureError> write_bgra_mp4(std::string_view path, std::int32_t fps,
                                                 const FrameStream& frames,
                                                 const Progress& progress) {
  return run(mp4_writer(fps), path, frames, progress);
}

std::expected<void, CaptureError> write_bgra_webp(std::string_view path, std::uint32_t delay_ms,
                                                  std::span<const RegionFrame> frames,
                                                  const Progress& progress) {
  return run(webp_writer(delay_ms, frames.size()), path, stream_of(frames), progress);
}

std::expected<void, CaptureError> write_bgra_webp(std::string_view path, std::uint32_t delay_ms,
                                                  const FrameStream& frames,
                                                  const Progress& progress) {
  return run(webp_writer(delay_ms, frames.count), path, frames, progress);
}

std::expected<void, CaptureError> write_bgra_gif(std::string_view path, std::int32_t fps,
                                                 std::uint8_t quality,
                                                 std::span<const RegionFrame> frames,
                                                 const Progress& progress) {
  return run(gif_writer(fps, quality), path, stream_of(frames), progress);
}

std::expected<void, CaptureError> write_bgra_gif(std::string_view path, std::int32_t fps,
                                                 std::uint8_t quality, const FrameStream& frames,
                                                 const Progress& progress) {
  return run(gif_writer(fps, quality), path, frames, progress);
}

}  // namespace pivra::record::region_export
