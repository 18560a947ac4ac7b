#pragma once
// The recognisers themselves: Tesseract for text, zxing-cpp for QR codes.
// They run in the text recognition module (cobrune-ocr.so, ocr_native.h),
// loaded the first time something is recognised; the rest of the
// application calls vision_ocr.h, which reaches them through the module.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "capture/error.h"
#include "recognize/ocr_layout.h"

namespace pivra::recognize::vision_ocr {

std::expected<OcrLayout, capture::CaptureError> read_text_layout(std::span<const std::uint8_t> pixels,
                                                                 std::uint32_t width, std::uint32_t height);
std::expected<OcrLayout, capture::CaptureError> read_qr_layout(std::span<const std::uint8_t> pixels,
                                                               std::uint32_t width, std::uint32_t height);
void load_engines();
// The folder the engines read their language data from.
std::string engine_data_folder();

}  // namespace pivra::recognize::vision_ocr
