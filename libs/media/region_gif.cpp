// The region GIF writer: frame times and quality mapping over the GIF encoder.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "media/error_buffer.h"
#include "media/gif_encoder.h"
#include "media/region_writers.h"

namespace {

using pivra::media::write_error;
using pivra::media::gif::Encoder;
using pivra::media::gif::Status;

constexpr std::string_view kGenericFailure = "gif encoder failed";

std::string status_text(Status status) {
  switch (status) {
    case Status::null_arg: return "gif encoder: null argument";
    case Status::invalid_state: return "gif encoder: invalid state";
    case Status::quantize_failed: return "gif encoder: quantize failed";
    case Status::compose_failed: return "gif encoder: compose failed";
    case Status::thread_lost: return "gif encoder: thread lost";
    case Status::path_not_found: return "gif encoder: path not found";
    case Status::permission_denied: return "gif encoder: permission denied";
    case Status::already_exists: return "gif encoder: already exists";
    case Status::invalid_input: return "gif encoder: invalid input";
    case Status::aborted: return "gif encoder: aborted";
    case Status::ok:
    case Status::other: break;
  }
  return std::string(kGenericFailure);
}

// BGRA to RGBA with alpha 255: recordings leave the pad byte as the X server
// wrote it, and the encoder's unchanged-row test compares whole pixels.
// Whole little-endian words through memcpy, which GCC turns into vector
// shuffles at O3 (byte by byte it does not).
__attribute__((target_clones("avx2", "default"), optimize("O3"))) void to_opaque_rgba(
    const uint8_t* __restrict bgra, uint8_t* __restrict rgba, size_t pixels) {
  static_assert(std::endian::native == std::endian::little);
  constexpr size_t kBlock = 64;
  size_t i = 0;
  for (; i + kBlock <= pixels; i += kBlock) {
    uint32_t words[kBlock];
    std::memcpy(words, bgra + i * 4, sizeof words);
    for (auto& w : words) {
      w = 0xff000000u | ((w & 0xffu) << 16) | (w & 0xff00u) | ((w >> 16) & 0xffu);
    }
    std::memcpy(rgba + i * 4, words, sizeof words);
  }
  for (; i < pixels; ++i) {
    rgba[i * 4] = bgra[i * 4 + 2];
    rgba[i * 4 + 1] = bgra[i * 4 + 1];
    rgba[i * 4 + 2] = bgra[i * 4];
    rgba[i * 4 + 3] = 255;
  }
}

// Above quality 80 the palette gets a higher ceiling. No quality dithers: on
// screen content nearest-colour remapping is closer to the source, kinder to
// LZW and cheaper than error diffusion, at the small palettes too. Against a
// quarter strength, on the bench's drawn clip and on real takes of terminals
// and a pager, quality 70 gives 0.1-0.2 dB more in a file 0.5-0.6 % smaller
// for 10-16 % less CPU, and quality 50 (fast, which dithered at 40 %) 0.2-0.3
// dB more, 0.7-2 % smaller, for 10-21 % less CPU.
int palette_quality(int q) { return q > 80 ? std::min(q + 4, 100) : q; }
constexpr int kDithering = 0;

}  // namespace

struct PivraRegionGif {
  std::unique_ptr<Encoder> encoder;
  int64_t base_time_ms = 0;
  double last_presentation_s = -1.0;
  double frame_interval_s = 0.125;
  std::atomic<bool> aborted{false};
  char last_message[256] = {};
  uint32_t frame_count = 0;

  // The encoder's callbacks point into this record: close it first.
  ~PivraRegionGif() { encoder.reset(); }

  std::string failure_text(Status status) const {
    if (last_message[0] != '\0') {
      return last_message;
    }
    return status_text(status);
  }
};

extern "C" {

PivraRegionGif* pivra_region_gif_open(const char* path, int32_t fps, int32_t quality, char* err,
                                      int32_t err_len) {
  if (path == nullptr || *path == '\0') {
    write_error(err, err_len, "gif path is empty");
    return nullptr;
  }
  const int q = std::clamp(quality, 1, 100);
  const bool fast = q < 56;
  auto encoder = Encoder::create({.width = 0, .height = 0,
                                  .quality = static_cast<uint8_t>(palette_quality(q)),
                                  .fast = fast, .repeat = 0});
  if (!encoder) {
    pivra_diag_log("region gif: the GIF encoder could not be created");
    write_error(err, err_len, "the GIF encoder could not be created");
    return nullptr;
  }
  auto handle = std::make_unique<PivraRegionGif>();
  handle->frame_interval_s = 1.0 / (fps > 0 ? fps : 8);
  PivraRegionGif* h = handle.get();
  encoder->set_progress_callback([h] { return !h->aborted.load(); });
  encoder->set_error_callback([h](std::string_view text) {
    write_error(h->last_message, sizeof h->last_message, text);
  });
  encoder->set_motion_quality(q);
  encoder->set_lossy_quality(kDithering);
  const Status status = encoder->set_file_path(path);
  if (status != Status::ok) {
    write_error(err, err_len, h->failure_text(status));
    encoder->finish();
    return nullptr;
  }
  handle->encoder = std::move(encoder);
  return handle.release();
}

bool pivra_region_gif_append_bgra(PivraRegionGif* handle, const uint8_t* bgra, int32_t width,
                                  int32_t height, int64_t time_ms, char* err, int32_t err_len) {
  if (handle == nullptr || !handle->encoder) {
    write_error(err, err_len, "gif encoder is closed");
    return false;
  }
  if (handle->aborted) {
    write_error(err, err_len, "cancelled");
    return false;
  }
  if (bgra == nullptr || width <= 0 || height <= 0) {
    write_error(err, err_len, "gif frame is empty");
    return false;
  }
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint8_t> rgba(pixels * 4);
  to_opaque_rgba(bgra, rgba.data(), pixels);
  double presentation = 0.0;
  if (handle->frame_count == 0) {
    handle->base_time_ms = time_ms;
  } else {
    presentation = static_cast<double>(time_ms - handle->base_time_ms) / 1000.0;
    if (presentation <= handle->last_presentation_s) {
      presentation = handle->last_presentation_s + handle->frame_interval_s;
    }
  }
  handle->last_message[0] = '\0';
  const Status status = handle->encoder->add_frame_rgba(
      handle->frame_count, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
      std::move(rgba), presentation);
  if (status != Status::ok) {
    write_error(err, err_len,
                status == Status::aborted ? std::string("cancelled") : handle->failure_text(status));
    return false;
  }
  handle->last_presentation_s = presentation;
  ++handle->frame_count;
  return true;
}

bool pivra_region_gif_finish(PivraRegionGif* handle, char* err, int32_t err_len) {
  if (handle == nullptr || !handle->encoder) {
    write_error(err, err_len, "gif encoder is closed");
    return false;
  }
  handle->last_message[0] = '\0';
  // The last frame shows for one frame interval, so the file lasts as long as
  // the frames' grid (not one interval less, nor the delay before it again).
  const Status status = handle->encoder->finish(handle->last_presentation_s + handle->frame_interval_s);
  handle->encoder.reset();
  if (handle->aborted || status == Status::aborted) {
    write_error(err, err_len, "cancelled");
    return false;
  }
  if (handle->frame_count == 0) {
    write_error(err, err_len, "gif needs at least one frame");
    return false;
  }
  if (status != Status::ok) {
    const std::string text = handle->failure_text(status);
    pivra_diag_log(fmt::format("region gif: {}", text).c_str());
    write_error(err, err_len, text);
    return false;
  }
  return true;
}

void pivra_region_gif_abort(PivraRegionGif* handle) {
  if (handle != nullptr) {
    handle->aborted = true;
  }
}

void pivra_region_gif_free(PivraRegionGif* handle) { delete handle; }

}  // extern "C"
