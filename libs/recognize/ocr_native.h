#pragma once
// The text recognition module's table (base/native_module.h): Tesseract and
// zxing-cpp, with the forty-odd libraries behind them (Leptonica's image
// formats, libcurl and its TLS and directory clients), are loaded the first
// time text or a code is recognised, not when the application starts.

#include "base/native_module.h"
#include "recognize/engine_pool.h"
#include "recognize/ocr_engines.h"

namespace pivra::recognize {

struct OcrNative {
  static constexpr const char* kEntry = "pivra_ocr_native_v1";
  decltype(&vision_ocr::read_text_layout) read_text_layout;
  decltype(&vision_ocr::read_qr_layout) read_qr_layout;
  decltype(&vision_ocr::load_engines) load_engines;
  decltype(&vision_ocr::engine_data_folder) engine_data_folder;
  decltype(&engine_pool::set_idle_period) set_idle_period;
  decltype(&engine_pool::loaded_engines) loaded_engines;
  decltype(&engine_pool::set_available_memory) set_available_memory;
  decltype(&engine_pool::set_memory_budget) set_memory_budget;
};

inline constexpr native::ModuleFile kOcrModule{"cobrune-ocr.so", "the text recognition module", "pivra_ocr_module_attach_v1"};

}  // namespace pivra::recognize
