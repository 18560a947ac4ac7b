// cobrune-ocr.so: the text and QR-code recognisers (Tesseract, zxing-cpp),
// loaded by recognize/ocr_native.cpp on first use. It links its libraries
// into itself with their symbols kept inside; only the entries below are
// exported.

#include "base/native_module.h"
#include "recognize/ocr_native.h"

namespace {

using namespace pivra::recognize;

constexpr OcrNative kOcr{
    .read_text_layout = &vision_ocr::read_text_layout,
    .read_qr_layout = &vision_ocr::read_qr_layout,
    .load_engines = &vision_ocr::load_engines,
    .engine_data_folder = &vision_ocr::engine_data_folder,
    .set_idle_period = &engine_pool::set_idle_period,
    .loaded_engines = &engine_pool::loaded_engines,
    .set_available_memory = &engine_pool::set_available_memory,
    .set_memory_budget = &engine_pool::set_memory_budget,
};

}  // namespace

// The module's own copy of the diagnostic log hands its lines to the process's.
PIVRA_MODULE_ENTRY void pivra_ocr_module_attach_v1(const pivra::native::Host* host) {
  pivra::native::forward_log_to_host(host);
}

PIVRA_MODULE_ENTRY const void* pivra_ocr_native_v1() { return &kOcr; }
