#pragma once
// Text and QR-code recognition on a BGRA image in memory (Tesseract with
// English and Simplified Chinese data, zxing-cpp). Synchronous, any thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "capture/error.h"
#include "recognize/ocr_layout.h"

namespace pivra::recognize {

using capture::CaptureError;

namespace vision_ocr {

// `pixels`: rows of width * 4 bytes, top row first. Boxes come back in the
// coordinates of this image.
std::expected<OcrLayout, CaptureError> recognize_layout(std::span<const std::uint8_t> pixels,
                                                        std::uint32_t width, std::uint32_t height);
std::expected<OcrLayout, CaptureError> recognize_qr_layout(std::span<const std::uint8_t> pixels,
                                                           std::uint32_t width,
                                                           std::uint32_t height);

// Loads the engines a first recognition reads with (Latin, then mixed
// Chinese and English), so that it finds them ready; they are released after
// the pool's idle period as usual. Blocks: call it off the UI thread.
void warm_up();

// The folder the engines read their language data from; empty when the
// text recognition module cannot be loaded.
std::string data_folder();

// How long a loaded engine may stay unused before it is released (60 s
// unless set), and how many are loaded now, lent out or idle.
void set_engine_idle_period(std::chrono::milliseconds period);
std::size_t loaded_engines();
// Where the engines read the memory available (bytes); more than one engine
// per language set loads only while 512 MB are. Empty: the system's figure.
void set_engine_memory_source(std::function<std::optional<std::uint64_t>()> source);
// What the loaded engines may hold together, in bytes (64 MB unless set);
// each language set gets one engine whatever the budget.
void set_engine_memory_budget(std::uint64_t bytes);

// Exposed for tests: how a payload is broken into lines at a code.
// `x`, `y`, `code_width`: the code's pixel box; `width`, `height`: the image.
std::vector<OcrLine> layout_qr_payload(std::string_view payload, float x, float y,
                                       float code_width, float width, float height);

// Exposed for tests: the bordered, enlarged canvas that both recognisers read.
struct PreparedImage {
  std::vector<std::uint8_t> bgra;
  std::uint32_t width = 0;  // canvas size after enlarging
  std::uint32_t height = 0;
  std::uint32_t input_width = 0;
  std::uint32_t input_height = 0;
  std::uint32_t border = 16;
  std::uint32_t scale = 1;
};
std::expected<PreparedImage, CaptureError> prepare_image(std::span<const std::uint8_t> pixels,
                                                         std::uint32_t width,
                                                         std::uint32_t height,
                                                         const char* too_small_message);

}  // namespace vision_ocr

// The recognised text as plain text, lines joined with line feeds.
std::expected<std::string, CaptureError> recognize_text(std::span<const std::uint8_t> pixels,
                                                        std::uint32_t width, std::uint32_t height);

}  // namespace pivra::recognize
