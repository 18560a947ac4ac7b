// What the application calls to recognise text and codes, run in the text
// recognition module. A module that cannot be loaded fails the recognition
// with its reason.

#include "recognize/ocr_native.h"

#include <fmt/format.h>

#include "base/diag.h"
#include "recognize/vision_ocr.h"

namespace pivra::recognize {

namespace {

std::expected<const OcrNative*, CaptureError> engines() {
  const auto table = native::get<OcrNative>(kOcrModule);
  if (!table) return std::unexpected(CaptureError::other(table.error()));
  return *table;
}

}  // namespace

namespace vision_ocr {

std::expected<OcrLayout, CaptureError> recognize_layout(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                        std::uint32_t height) {
  const auto native = engines();
  if (!native) return std::unexpected(native.error());
  return (*native)->read_text_layout(pixels, width, height);
}

std::expected<OcrLayout, CaptureError> recognize_qr_layout(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                           std::uint32_t height) {
  const auto native = engines();
  if (!native) return std::unexpected(native.error());
  return (*native)->read_qr_layout(pixels, width, height);
}

void warm_up() {
  const auto native = engines();
  if (!native) {
    diag::warn(fmt::format("ocr: {}", native.error().message()));
    return;
  }
  (*native)->load_engines();
}

std::string data_folder() {
  const auto native = engines();
  return native ? (*native)->engine_data_folder() : std::string();
}

void set_engine_idle_period(std::chrono::milliseconds period) {
  const auto native = engines();
  if (native) (*native)->set_idle_period(period);
}

void set_engine_memory_source(std::function<std::optional<std::uint64_t>()> source) {
  const auto native = engines();
  if (native) (*native)->set_available_memory(std::move(source));
}

void set_engine_memory_budget(std::uint64_t bytes) {
  const auto native = engines();
  if (native) (*native)->set_memory_budget(bytes);
}

std::size_t loaded_engines() {
  const auto native = engines();
  return native ? (*native)->loaded_engines() : 0;
}

}  // namespace vision_ocr

std::expected<std::string, CaptureError> recognize_text(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                        std::uint32_t height) {
  auto layout = vision_ocr::recognize_layout(pixels, width, height);
  if (!layout) return std::unexpected(layout.error());
  return layout->text();
}

}  // namespace pivra::recognize
