#include "capture/iphone/ios_native.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

void copy_error(char* err, int32_t len, std::string_view message) {
  if (err == nullptr || len <= 0) return;
  const auto n = std::min(message.size(), static_cast<std::size_t>(len - 1));
  std::memcpy(err, message.data(), n);
  err[n] = '\0';
}

}  // namespace

extern "C" {

void pivra_ios_allow_screen_capture_devices(void) {}
void pivra_ios_warmup_devices(void) {}

int32_t pivra_ios_list_devices(uint8_t* /*entries*/, int32_t /*max*/) { return 0; }

PivraIosCapture* pivra_ios_capture_start(const char* device_id, PivraIosFrameCallback on_frame, void* /*ctx*/,
                                         char* err, int32_t err_len) {
  if (device_id == nullptr || on_frame == nullptr) {
    copy_error(err, err_len, "no device id or no callback");
    return nullptr;
  }
  copy_error(err, err_len, "iPhone and iPad screens cannot be recorded on Linux");
  return nullptr;
}

bool pivra_ios_capture_is_running(const PivraIosCapture* /*handle*/) { return false; }
void pivra_ios_capture_stop(PivraIosCapture* /*handle*/) {}

}  // extern "C"
